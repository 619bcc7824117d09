/*
 * Drives the gift card form through its key codes against a fake card server, with message boxes
 * answered automatically. Each test sets up the card the server will report, prepares the form for
 * paying or selling, sends the card number and then OK, and checks the returned text, the messages
 * and the payments held for the receipt. The rig's Pay helper runs the pay steps without a modal
 * loop; the last two tests run the form modally and queue the keys beforehand. An empty text means
 * success throughout.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <cmath>
#include <string>
#include <vector>

#include "base/catalogue/messages.h"
#include "platform/datetime/datetime.h"
#include "platform/format/format.h"
#include "screens/gift_cards/form_gift_cards.h"
#include "tests/support/dialog_answerer.h"

namespace {

// QApplication keeps a reference to the count and uses the array for as long as it lives, so these
// must outlast every rig.
int argc = 1;
char name[] = "screens_test";
char* argv[] = {name, nullptr};

// The credit server's side of a card, and the receipt's held payments.
class FakeGiftCards : public TGiftCardService {
public:
    // The card's data is filled in even when a text is returned. A sold card comes back with the
    // occupied text, which a payment must accept and a plain sale must refuse.
    std::string GiftCardInfo(tagGiftCardInfo& info) override {
        asked.push_back(info.number);
        info.id = card.id;
        info.rest = card.rest;
        info.active = card.active;
        info.sold = card.sold;
        info.saleDate = card.saleDate;
        info.validity = card.validity;
        // With no number set the card answers to whatever was asked, so most tests need not name
        // one.
        info.number = card.number.empty() ? info.number : card.number;
        // A text set by the test wins over the card's own state.
        if (!answer.empty()) return answer;
        return card.sold ? MessageText("GiftCardIsOccupied") : std::string();
    }
    bool IsOffline() override { return offline; }
    // Either the id or the number is enough to count as the same card.
    bool IsGiftCardInCheck(int32_t id, const std::string& number) override {
        for (const auto& c : held)
            if (c.id == id || c.number == number) return true;
        return false;
    }
    void AddGiftCard(const tagGiftCard& c) override { held.push_back(c); }
    bool IsReturnReceipt() override { return isReturn; }
    double MaxGiftCardSumm() override { return 10.0; }
    bool GiftCardRestAdd() override { return restAdd; }

    // A sold card with 8.00 left unless a test changes it before the form reads it.
    tagGiftCardInfo card{"17", "", 8.0, true, true, 46000.0, 2};
    std::string answer;
    bool offline = false, isReturn = false, restAdd = false;
    // Every number asked about, in order; an empty list proves that the form did not turn to the
    // server.
    std::vector<std::string> asked;
    std::vector<tagGiftCard> held;
};

// The order of the members matters: the application must exist before the form, and the form holds
// on to the server, so they are destroyed in reverse. Only one QApplication may live at a time,
// hence the separate blocks and loop bodies in tests that need several rigs.
struct GiftRig {
    QApplication app{argc, argv};
    ScopedDialogAnswerer dialogs;
    FakeGiftCards server;
    TFormGiftCards form{server};

    // Key 116 brings the card number and 62 is OK. FinishPay then gives the refusal text, or an
    // empty one when the payment is held.
    std::string Pay(const std::string& amount, const std::string& cardNumber = "GC0000000000017") {
        form.Prepare(TFormGiftCards::ModePay, amount);
        form.ProcessKey(116, cardNumber);
        form.ProcessKey(62, "");
        return form.FinishPay();
    }
    std::string LastShown() const { return dialogs.answerer->shown.empty() ? "" : dialogs.answerer->shown.back().text; }
};

}  // namespace

TEST(GiftCards, PaysFromASoldCardAndHoldsThePayment) {
    GiftRig rig;
    EXPECT_EQ(rig.Pay("5.00"), "");
    ASSERT_EQ(rig.server.held.size(), 1u);
    EXPECT_EQ(rig.server.held[0].id, 17);
    EXPECT_EQ(rig.server.held[0].number, "GC0000000000017");
    EXPECT_DOUBLE_EQ(rig.server.held[0].amount, 5.0);
    // The field shows the card's id, while the held payment carries the full number.
    EXPECT_EQ(rig.form.FieldText("TextNumber"), "17");
    EXPECT_EQ(rig.form.FieldText("LblInfo"), MessageText("GiftCardPayRegim"));
    // Sold 9 Dec 2025 (day 46000), valid six months.
    EXPECT_EQ(rig.form.FieldText("TextDate2"), platform::DateToStr(platform::EncodeDate(2026, 6, 9)));

    // A second payment from the same card in one receipt.
    EXPECT_EQ(rig.Pay("1.00"), MessageText("GiftCardDoublePay"));
    // The fake does not lower its balance, so 1.00 would still fit into 8.00: the refusal comes
    // from the held list alone.
    EXPECT_EQ(rig.server.held.size(), 1u);
}

TEST(GiftCards, RestCountsToTheCent) {
    struct Case {
        double rest;
        const char* amount;
        bool paid;
    } cases[] = {{4.996, "5.00", true}, {4.994, "5.00", false}, {5.0, "5.01", false}, {0.01, "0.01", true}};
    for (const Case& c : cases) {
        GiftRig rig;
        rig.server.card.rest = c.rest;
        const std::string result = rig.Pay(c.amount);
        EXPECT_EQ(result.empty(), c.paid) << c.rest << " / " << c.amount << ": " << result;
        if (!c.paid) {
            // The message names the rounded balance, 4.99 and not 4.994, beside the amount asked
            // for.
            EXPECT_EQ(result, platform::Format(MessageText("GiftCardLowMoney"),
                                               {std::round(c.rest * 100) / 100, std::stod(c.amount)}));
        }
    }
}

TEST(GiftCards, ReturnHoldsANegativeAmountAndTheNumberIsBounded) {
    GiftRig rig;
    rig.server.isReturn = true;
    rig.server.card.number = std::string(64, '9');
    EXPECT_EQ(rig.Pay("2.50"), "");
    ASSERT_EQ(rig.server.held.size(), 1u);
    // The server's number replaces the one typed and is cut from 64 characters to 40.
    EXPECT_EQ(rig.server.held[0].number, std::string(40, '9'));
    EXPECT_DOUBLE_EQ(rig.server.held[0].amount, -2.5);
}

TEST(GiftCards, RefusalsKeepTheFormOpen) {
    {
        GiftRig rig;   // not sold: cannot pay
        rig.server.card.sold = false;
        EXPECT_EQ(rig.Pay("1.00"), MessageText("GiftCardNotActive"));
        // A refused card does not count as read, so OK has nothing to pay from and repeats the
        // reason.
        EXPECT_FALSE(rig.form.CardRead());
        EXPECT_EQ(rig.dialogs->Count("info"), 2) << "the read and the refused OK both tell why";
        EXPECT_TRUE(rig.server.held.empty());
    }
    {
        GiftRig rig;   // the server itself refuses
        rig.server.answer = MessageText("GiftCardNotFound");
        EXPECT_EQ(rig.Pay("1.00"), MessageText("GiftCardNotFound"));
    }
    {
        GiftRig rig;   // offline: nothing is asked
        rig.server.offline = true;
        rig.form.Prepare(TFormGiftCards::ModePay, "1.00");
        rig.form.ProcessKey(116, "GC1");
        EXPECT_TRUE(rig.server.asked.empty());
        EXPECT_EQ(rig.LastShown(), MessageText("KeyErrorTCP_TESTCONNECTION"));
    }
    // The last amount is above both the maximum of 10.00 and the balance of 8.00. The amount
    // message is expected, so the amount is checked before the balance.
    for (const char* amount : {"", "0", "-1", "abc", "10.01"}) {
        GiftRig rig;
        rig.Pay(amount);
        // Zero is also what a form that was not closed reports, so the message below is what shows
        // the reason.
        EXPECT_EQ(rig.form.result(), 0) << amount;
        EXPECT_EQ(rig.LastShown(), LoadResourceText(402).empty() ? MessageText("GiftCardSummError") : LoadResourceText(402)) << amount;
    }
}

TEST(GiftCards, SaleOfASoldCardOnlyAsATopUpWithinTheMaximum) {
    GiftRig rig;
    rig.form.Prepare(TFormGiftCards::ModeSale);
    rig.form.ProcessKey(116, "GC17");
    EXPECT_EQ(rig.LastShown(), MessageText("GiftCardIsOccupied"));
    EXPECT_FALSE(rig.form.CardRead());

    rig.server.restAdd = true;   // rest 8.00, maximum 10.00
    // 8.00 + 2.01 passes the maximum by a cent, and 8.00 + 2.00 meets it exactly. The refused
    // amount goes first, so an earlier acceptance cannot be mistaken for its result.
    for (auto [amount, accepted] : {std::pair{"2.01", false}, std::pair{"2.00", true}}) {
        rig.form.Prepare(TFormGiftCards::ModeSale, amount);
        rig.form.ProcessKey(116, "GC17");
        rig.form.ProcessKey(62, "");
        EXPECT_EQ(rig.form.result() == QDialog::Accepted, accepted) << amount;
    }
    EXPECT_EQ(rig.form.GetSummText(), "2.00");
}

// Characters gather until Enter or until two ticks pass without a key. At that point 14 characters
// are taken as a card and 13 are thrown away.
TEST(GiftCards, WedgeLineWithoutEnterIsACardOnlyWhenLongEnough) {
    GiftRig rig;
    rig.form.Prepare(TFormGiftCards::ModePay, "1.00");
    for (char c : std::string("1234567890123")) rig.form.WedgeKey(c);   // 13
    rig.form.WedgeTick();
    rig.form.WedgeTick();
    EXPECT_TRUE(rig.server.asked.empty());
    for (char c : std::string("12345678901234")) rig.form.WedgeKey(c);   // 14
    rig.form.WedgeTick();
    EXPECT_TRUE(rig.server.asked.empty()) << "one tick is not enough";
    rig.form.WedgeTick();
    // Only the second line arrives, so nothing of the dropped 13 characters was left in front of
    // it.
    EXPECT_EQ(rig.server.asked, std::vector<std::string>{"12345678901234"});
    // With Enter even two characters are enough; the length counts only for a line that ends by
    // silence.
    for (char c : std::string("42")) rig.form.WedgeKey(c);
    rig.form.WedgeKey('\r');
    EXPECT_EQ(rig.server.asked.back(), "42");
}

TEST(GiftCards, SaleForTheReceiptRunsTheFormModally) {
    GiftRig rig;
    rig.server.card.sold = false;
    rig.server.card.rest = 0;
    rig.server.card.number = std::string(50, '5');
    // The cashier's keys arrive once the form is up.
    QTimer::singleShot(0, &rig.form, [&] {
        // A timer of zero fires only when the form's own event loop runs, so these keys reach a
        // form that is already waiting.
        rig.form.ProcessKey(116, "GC5");
        rig.form.SetSummText("7.50");
        rig.form.ProcessKey(62, "");
        if (rig.form.isVisible()) rig.form.done(QDialog::Rejected);   // refused: end the run, fail below
    });
    TGiftCardSale sale;
    std::string error;
    ASSERT_TRUE(SellGiftCardWithForm(rig.form, sale, error)) << error;
    EXPECT_EQ(sale.amountText, "7.50");
    EXPECT_EQ(sale.cardIdText, "17");
    // The sale cuts the number to 40 characters as the payment does.
    EXPECT_EQ(sale.cardNumberText, std::string(40, '5'));

    QTimer::singleShot(0, &rig.form, [&] { rig.form.ProcessKey(16, ""); });
    EXPECT_FALSE(SellGiftCardWithForm(rig.form, sale, error));
    EXPECT_EQ(error, MessageText("GiftCardCancel"));
}

// Esc (the dialog's own reject) is the form's cancel in both modes: a pay
// run answers the cancel text and holds nothing, a sale run reports it.
TEST(GiftCards, EscIsTheCancelKey) {
    GiftRig rig;
    // The timer fires once, so this must be called again before each modal run.
    auto escape = [&rig] {
        QTimer::singleShot(0, &rig.form, [&rig] {
            // A card is presented before Esc, so the cancel is tried on a form already in use and
            // not on an empty one.
            rig.form.ProcessKey(116, "GC0000000000017");
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&rig.form, &esc);
            if (rig.form.isVisible()) rig.form.done(QDialog::Accepted);   // Esc ignored: fail below
        });
    };
    escape();
    EXPECT_EQ(rig.form.ExecutePay("5.00"), MessageText("GiftCardCancel"));
    EXPECT_TRUE(rig.server.held.empty());
    EXPECT_EQ(rig.form.HeldCard().id, 0);

    escape();
    TGiftCardSale sale;
    std::string error;
    // In a sale this sold card is refused first, yet the error reported is the cancel and not the
    // earlier refusal.
    EXPECT_FALSE(SellGiftCardWithForm(rig.form, sale, error));
    EXPECT_EQ(error, MessageText("GiftCardCancel"));
}
