// Return mode, negating a line, reloading a stored sale as a return, and
// the customer card lookups of the receipt.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include <string>

#include "base/catalogue/messages.h"
#include "tests/receipt/pay_rig.h"

namespace {

// Writes the payments as mode:amount in the order they were added, so one comparison covers count,
// order and amounts. A card payment of 10.00 followed by 5.00 in cash reads "1:10.00 0:5.00"; a
// receipt without payments gives an empty text.
std::string Pays(TCheck& check) {
    std::string out;
    for (int i = 0; i < check.pays->Count(); ++i) {
        const TCheckPayItem& p = *check.pays->Get(i);
        out += (out.empty() ? "" : " ") + std::to_string(p.payMode.mode) + ":" + p.amount.ToString();
    }
    return out;
}

std::string Lines(TCheck& check) {
    std::string out;
    for (int i = 0; i < check.items->Count(); ++i) {
        const TCheckItem& l = *check.items->Get(i);
        out += (out.empty() ? "" : " ") + l.code.code + "x" + l.quantity.ToString() + "@" + l.price.ToString();
    }
    return out;
}

TEST(ReturnMode, SwitchesOnlyBetweenReceipts) {
    PayRig rig;
    rig.Line("100", 1.00);
    // With a line on the open receipt the switch is refused by an exception, and the line and the
    // sale mode must both survive it.
    EXPECT_THROW(rig.check.SetReturnMode(true), platform::Exception);
    EXPECT_EQ(rig.check.items->Count(), 1);
    EXPECT_FALSE(rig.check.IsReturn());

    // The state is set by hand to stand for a finished receipt; its line is still there. Switching
    // return mode on then starts a new receipt, which is why the count below is 0.
    rig.check.state = CheckCompleted;
    rig.check.SetReturnMode(false);  // nothing open: nothing happens
    rig.check.SetReturnMode(true);
    EXPECT_TRUE(rig.check.IsReturn());
    EXPECT_EQ(rig.check.state, CheckGoodsEntry);
    EXPECT_EQ(rig.check.items->Count(), 0);
    try {
        rig.check.SetReturnMode(false);
        ADD_FAILURE() << "switched off while a return is open";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(std::string(e.what()), MessageText("CantSwitchFromReturnMode"));
    }
}

// Two calls bring 3.000 to -3.000 and back. After that one obstacle at a time is put in place and
// taken away again, so each refusal has a single cause: a printed line, a deleted line, then a
// receipt already in payment.
TEST(NegateLastItemQuantity, TurnsTheSignOfAnEditableLastLineOnly) {
    PayRig rig;
    rig.Line("100", 2.00, 3);
    ASSERT_TRUE(rig.check.NegateLastItemQuantity());
    EXPECT_EQ(rig.check.items->Last()->quantity.ToString(), "-3.000");
    ASSERT_TRUE(rig.check.NegateLastItemQuantity());
    EXPECT_EQ(rig.check.items->Last()->quantity.ToString(), "3.000");
    rig.check.items->Last()->printed = 1;
    EXPECT_FALSE(rig.check.NegateLastItemQuantity());
    rig.check.items->Last()->printed = 0;
    rig.check.items->Last()->deleted = 1;
    EXPECT_FALSE(rig.check.NegateLastItemQuantity());
    rig.check.items->Last()->deleted = 0;
    rig.check.state = CheckPayment;
    EXPECT_FALSE(rig.check.NegateLastItemQuantity());
}

// Gives the tests a sale in the journal that can be taken back. Store builds it through the
// receipt itself and then empties the receipt, so whatever a test finds in it later has come from
// the stored rows.
class StoredSale : public ::testing::Test {
protected:
    // A stored sale 1: goods 100 (2 x 5.00) and 200 (5.00), paid 10.00 by
    // card and 5.00 in cash; then an empty receipt.
    void Store(double cash, const char* card) {
        rig.Deliver("Code.dbf", {GoodsRow(1, "100", "Bread", 5.00), GoodsRow(2, "200", "Milk", 5.00),
                                 GoodsRow(3, "300", "Diesel", 1.40, {{"type", 9}})});
        // The goods table is closed and opened again after a delivery, so that the receipt works
        // with the newly written file.
        rig.code.Close();
        rig.Open();
        rig.Line("100", 5.00, 2);
        rig.Line("200", 5.00);
        // An empty card text stands for a sale without a card row, so AddPayment is not called for
        // the card at all.
        if (*card) rig.check.AddPayment(1, card);
        rig.check.AddPayment(0, std::to_string(cash));
        // Storing has to come before Clear, which empties the receipt. The completed state then
        // lets a return be opened, as it does between two receipts.
        rig.check.StoreReceipt(true);
        rig.check.Clear();
        rig.check.state = CheckCompleted;
        rig.fiscal->amounts["GetCurrentCash"] = TSumm::OfValue(100000);
    }
    PayRig rig;
};

// The payments come back with the lines, card before cash as they were stored, and together cover
// 2 x 5.00 + 5.00 = 15.00. The receipt therefore stands in payment and not in goods entry.
TEST_F(StoredSale, ReloadsAsAReturnWithItsPayments) {
    Store(5.00, "10.00");
    ASSERT_TRUE(rig.check.LoadStoredAsReturn("1"));
    EXPECT_TRUE(rig.check.IsReturn());
    EXPECT_EQ(rig.check.state, CheckPayment);
    EXPECT_EQ(Lines(rig.check), "100x2.000@5.00 200x1.000@5.00");
    EXPECT_EQ(Pays(rig.check), "1:10.00 0:5.00");
}

TEST_F(StoredSale, CashOnlyAndDeletedGoodsPayTheRemainingLinesInCash) {
    // 20.00 in cash is handed over for goods worth 15.00, so a return that copied the stored
    // payment would give back too much.
    Store(20.00, "");
    // Goods 200 is gone from the new goods table, so its line cannot be returned. What remains is
    // 2 x 5.00, and the cash follows it: 10.00, neither the 20.00 handed over nor the 15.00 sold.
    rig.Deliver("Code.dbf", {GoodsRow(1, "100", "Bread", 5.00)});
    rig.code.Close();
    rig.Open();
    ASSERT_TRUE(rig.check.LoadStoredAsReturn("1"));
    EXPECT_EQ(Lines(rig.check), "100x2.000@5.00");
    EXPECT_EQ(Pays(rig.check), "0:10.00");
}

TEST_F(StoredSale, ANumberNotStoredOrAFuelLineLeavesTheReceiptAsItWas) {
    Store(5.00, "10.00");
    EXPECT_FALSE(rig.check.LoadStoredAsReturn("2"));
    EXPECT_EQ(rig.check.state, CheckCompleted);
    EXPECT_FALSE(rig.check.IsReturn());

    // Goods 300 was delivered with type 9, so this setting is what makes it fuel.
    rig.Settings([](TSaleSettings& s) { s.fuelType = 9; });
    rig.check.NewReceipt(HeadSale);
    // The number is set by hand so that the second sale is stored under 2, the number that was not
    // found above.
    rig.check.head->number.value = 2;
    rig.check.state = CheckGoodsEntry;
    rig.Line("100", 5.00);
    rig.Line("300", 1.40, 10);
    rig.check.AddPayment(0, "");
    rig.check.StoreReceipt(true);
    rig.check.Clear();
    rig.check.state = CheckCompleted;
    // Every row is checked before a line is added: the fuel line comes
    // second, and still nothing is added.
    EXPECT_FALSE(rig.check.LoadStoredAsReturn("2"));
    EXPECT_EQ(rig.check.items->Count(), 0);
    EXPECT_EQ(rig.check.state, CheckCompleted);
}

// The result is a text: empty when the card was taken, otherwise the message for the cashier. K9
// is no card at all, and K2 belongs to customer 6, who is not among the known customers; both give
// the same message. K1 belongs to customer 5 and brings its discount to the receipt.
TEST(FindCustomerCard, TakesTheCardOnlyWithItsCustomer) {
    PayRig rig;
    rig.links.tables->currentCard.discount = 10;
    rig.completion->cards = {{"K1", 5}, {"K2", 6}};
    rig.completion->customers = {5};
    rig.Line("100", 10.00);

    EXPECT_EQ(rig.check.FindCustomerCard("K9"), MessageText("CardNotFound"));
    EXPECT_EQ(rig.check.FindCustomerCard("K2"), MessageText("CardNotFound"));
    EXPECT_TRUE(rig.check.head->discount.IsZero()) << "a card without its customer changes nothing";
    EXPECT_EQ(rig.check.FindCustomerCard("K1"), "");
    EXPECT_FALSE(rig.check.head->discount.IsZero());

    // With the clients feature outside the fuel profile: the local tables.
    PayRig clients;
    // The clients feature alone does not lead to the credit check: CheckClient is not called, and
    // the card is found as before.
    clients.completion->clientsActive = true;
    clients.completion->cards = {{"K1", 5}};
    clients.completion->customers = {5};
    EXPECT_EQ(clients.check.FindCustomerCard("K1"), "");
    EXPECT_EQ(clients.completion->Count("CheckClient"), 0);

    // In the fuel profile the credit check answers; the cashier declines.
    PayRig fuel;
    // No local cards are set up for this receipt, so an answer from the local tables would be "not
    // found". The text expected is the one for the cashier's refusal, and the customer stays
    // empty.
    fuel.completion.Settings([](TCompletionSettings& s) { s.oilProfile = true; });
    fuel.completion->clientsActive = true;
    fuel.completion->checkClientResult = "";
    fuel.dialogs->answers = {false};
    EXPECT_EQ(fuel.check.FindCustomerCard("K1"), "Atcelt");
    EXPECT_EQ(fuel.check.head->customer.name, "");

    // K1 was accepted above, so the payment just added is what makes the same card unacceptable
    // now.
    rig.check.AddPayment(0, "");
    EXPECT_EQ(rig.check.FindCustomerCard("K1"), MessageText("CardIllegalRegim"));
}

TEST(CustomerPrintLines, BackslashNBreaksTheLine) {
    PayRig rig;
    EXPECT_EQ(rig.check.GetCustomerPrintLines(), nullptr);
    // The name holds a backslash followed by the letter n, two characters and not a line break;
    // splitting there is what the test is about.
    rig.check.head->customer.name = "Alpha\\nBeta";
    auto lines = rig.check.GetCustomerPrintLines();
    ASSERT_NE(lines, nullptr);
    std::string joined;
    // The bar after each entry makes "Alpha|Beta" possible only when the two halves are separate,
    // neighbouring lines. A search is used because other lines may stand around them.
    for (const auto& l : *lines) joined += l + "|";
    EXPECT_NE(joined.find("Alpha|Beta"), std::string::npos) << joined;
}

TEST(DiscountKeys, DoNothingUnderACustomerPolicy) {
    PayRig rig;
    TestGrid grid;
    rig.check.grid = &grid;
    rig.Line("100", 10.00);
    // Grid row 1 goes with item 0 of the receipt, the one whose discount is checked below.
    grid.selected = 1;
    // Under a policy other than 0 the key is ignored silently: no discount and no message. With
    // policy 0 the same key takes 1.00 off 10.00, and a discount of 20.00, more than the line is
    // worth, brings up a message.
    rig.check.head->customer.policy = 3;
    rig.check.SetItemDiscountMoney(1.00f);
    EXPECT_TRUE(rig.check.items->Get(0)->discount.IsZero());
    EXPECT_EQ(rig.dialogs->Count("info"), 0);
    rig.check.head->customer.policy = 0;
    rig.check.SetItemDiscountMoney(1.00f);
    EXPECT_EQ(rig.check.items->Get(0)->GetDiscountedSum().ToString(), "9.00");
    rig.check.SetItemDiscountMoney(20.00f);
    EXPECT_EQ(rig.dialogs->Count("info"), 1);
}

}  // namespace

namespace {

// The live heads of the shift: operation, number and correction mark.
std::vector<std::string> Heads(PayRig& rig) {
    std::vector<std::string> out;
    rig.journal.OpenShift();
    platform::dbf::Table& h = rig.journal.Head->Table();
    for (h.First(); !h.Eof(); h.Next())
        out.push_back(std::to_string(h.Get("Operation").AsInteger()) + "/" + std::to_string(h.Get("Check").AsInteger()) +
                      (h.Get("Korekcija").AsInteger() ? " corrected" : ""));
    rig.journal.CloseShift();
    return out;
}

// Correcting a sale makes two more receipts: a return of the whole original and a new sale of what
// the cashier left on the screen. The original of 15.00 is paid in three parts, 4.00, 6.00 and
// 5.00, to show that the return keeps them apart and does not merge the two cards.
TEST_F(StoredSale, CorrectionReturnsEachPaymentRowAndSellsTheEditedReceipt) {
    rig.fiscal->cardPays[2] = "Card 2";
    rig.fiscal->amounts["GetCurrentCash"] = TSumm::OfValue(100000);
    rig.Deliver("Code.dbf", {GoodsRow(1, "100", "Bread", 5.00), GoodsRow(2, "200", "Milk", 5.00)});
    rig.code.Close();
    rig.Open();
    rig.Line("100", 5.00, 2);
    rig.Line("200", 5.00);
    rig.check.AddPayment(1, "4.00");
    rig.check.AddPayment(2, "6.00");
    rig.check.AddPayment(0, "5.00");
    // Check numbers start at 1 here, so the return becomes 2 and the edited sale 3 in the heads
    // compared below.
    rig.fiscal->nextCheckNumber = 1;
    rig.check.CompleteReceipt();

    ASSERT_TRUE(rig.check.CorrectByNumber("1"));
    EXPECT_EQ(Lines(rig.check), "100x2.000@5.00 200x1.000@5.00");
    // The edit touches the new sale alone, now 5.00 + 5.00 = 10.00. The return still pays back the
    // full 15.00.
    rig.check.items->Get(0)->quantity.FromDouble(1);  // the cashier's change
    rig.check.AddPayment(0, "");
    ASSERT_TRUE(rig.check.correction->Finish());
    EXPECT_FALSE(rig.check.correction->IsActive());
    EXPECT_EQ(Heads(rig), (std::vector<std::string>{"1/1 corrected", "2/2", "1/3"}));
    // The return paid each card row back with its own amount.
    rig.journal.OpenShift();
    // Collects the payment rows of check 2, the return. In these rows TaxNumber holds the payment
    // mode, so "2:6.00" is 6.00 back to card 2.
    std::vector<std::string> returnPays;
    platform::dbf::Table& t = rig.journal.Items->Table();
    for (t.First(); !t.Eof(); t.Next())
        if (t.Get("Check").AsInteger() == 2 && t.Get("Type").AsInteger() == 2)
            returnPays.push_back(std::to_string(t.Get("TaxNumber").AsInteger()) + ":" +
                                 platform::FormatV("%.2f", t.Get("Summ").AsFloat()));
    rig.journal.CloseShift();
    EXPECT_EQ(returnPays, (std::vector<std::string>{"1:4.00", "2:6.00", "0:5.00"}));

    // A sale already marked as corrected is refused with a message, and the device count stays at
    // three: the sale, its return and the new sale.
    EXPECT_FALSE(rig.check.CorrectByNumber("1"));
    EXPECT_EQ(rig.dialogs->Count("info"), 1);
    EXPECT_EQ(rig.fiscal->Count("CloseCheck"), 3);
}

}  // namespace

namespace {

// The disk is full: what is on it can be rewritten, nothing can be added.
class NoRoomToGrow : public platform::dbf::FileIo {
public:
    // Lets a write through when it ends within the file's present size and refuses it otherwise.
    // In a file of 100 bytes, 10 bytes at offset 90 are written, but 10 at offset 95 would end at
    // 105 and fail. A file whose size cannot be read counts as full too. Failure is reported as
    // the system call would do it, with -1 and errno set.
    long Write(int fd, const std::string& path, const char* data, size_t size, long long offset) override {
        struct stat st;
        if (fstat(fd, &st) == 0 && offset + static_cast<long long>(size) <= st.st_size)
            return FileIo::Write(fd, path, data, size, offset);
        errno = ENOSPC;
        return -1;
    }
};

TEST_F(StoredSale, AReturnWhoseStoreFailsStillMarksTheSaleAsReturned) {
    Store(10.00, "5.00");
    ASSERT_TRUE(rig.check.ReturnFuelReceipt("1"));
    rig.check.AddPayment(0, "");
    {
        // The replacement is a local object, so the default file access has to be restored before
        // this block ends. Heads and the second return below also need normal writes.
        NoRoomToGrow disk;
        platform::dbf::SetFileIo(&disk);
        rig.check.correction->Finish();
        platform::dbf::SetFileIo(nullptr);
    }
    // Store does not close a check on the device, so this one is the return: it was completed
    // there although the journal could not take it.
    EXPECT_EQ(rig.fiscal->Count("CloseCheck"), 1);
    // Setting the mark rewrites an existing record and fits on the full disk, while the return's
    // own head would have to be appended and is absent.
    EXPECT_EQ(Heads(rig), (std::vector<std::string>{"1/1 corrected"}));
    EXPECT_EQ(unstored::Waiting(rig.dir.path()).size(), 1u) << "the return waits for the next start";
    // The mark alone has to stop a second return, as the first one is not in the journal yet. The
    // device must not be asked again.
    EXPECT_FALSE(rig.check.ReturnFuelReceipt("1"));
    EXPECT_EQ(rig.fiscal->Count("CloseCheck"), 1);
}

}  // namespace

namespace {

// A filling counts as resumed when the receipt holds a line from the same pump with a different
// filling number. With pump 2 and filling 41 on the line, 42 on pump 1 is another pump and 41 on
// pump 2 is the same filling, so both pass silently; 42 on pump 2 is reported with a message. Once
// deleted, the line no longer counts.
TEST(CheckFuel, TellsFuelLinesAndResumedFillings) {
    PayRig rig;
    EXPECT_FALSE(rig.check.fuel->HasFuelLines());
    EXPECT_FALSE(rig.check.fuel->HasNonFuelLines());
    rig.Line("100", 1.00);
    TCheckItem& fuel = rig.Line("300", 1.40, 10);
    fuel.pump = 2;
    fuel.fillingId = 41;
    EXPECT_TRUE(rig.check.fuel->HasFuelLines());
    EXPECT_TRUE(rig.check.fuel->HasNonFuelLines());
    EXPECT_FALSE(rig.check.fuel->IsResumedFillingInReceipt("42", 1));
    EXPECT_FALSE(rig.check.fuel->IsResumedFillingInReceipt("41", 2));
    EXPECT_EQ(rig.dialogs->Count("info"), 0);
    EXPECT_TRUE(rig.check.fuel->IsResumedFillingInReceipt("42", 2));
    EXPECT_EQ(rig.dialogs->Count("info"), 1);
    fuel.deleted = 1;
    EXPECT_FALSE(rig.check.fuel->HasFuelLines());
    EXPECT_FALSE(rig.check.fuel->IsResumedFillingInReceipt("42", 2));
}

}  // namespace
