// Goods codes through SaleEntry: the sale rules in their order, the prices a
// line gets, and what the receipt and the fiscal device see.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/catalogue/messages.h"
#include "dll_plugin.h"
#include "platform/format/format.h"
#include "tests/receipt/sale_rig.h"

using platform::Variant;

namespace {

// Type numbers the goods below are delivered with. A rule takes hold when a test puts the same
// number into the matching setting, as AlcoholWindow does with alcoholType.
enum GoodsTypes { Alcohol = 5, Tobacco = 7, Fuel = 9, PaidPlu = 10, PayCard = 11, GiftCard = 12, Ticket = 13 };

template <typename... Args>
std::string Msg(const char* key, const Args&... args) {
    // Without arguments the text is returned as it is, so a percent sign in it is not read as a
    // placeholder.
    if constexpr (sizeof...(Args) == 0) return MessageText(key);
    else return platform::FormatV(MessageText(key), args...);
}

// Fills the tables the sale rules read. Action and Tobacco rows refer to goods by id, Barcode and
// AddCode rows by code. It has to run before the rig is opened.
void DeliverGoods(SaleRig& rig) {
    // The running actions last from 14 to 16 June 2026, around the 15 June that AlcoholWindow also
    // sets, so changing the day of the rig's clock would switch them off. Dates are counted in
    // days, which makes lastYear + 30 a window that closed long ago.
    const double yesterday = Day(2026, 6, 14), tomorrow = Day(2026, 6, 16), lastYear = Day(2025, 6, 1);
    rig.Deliver("Code.dbf", {
        GoodsRow(1, "100", "Bread", 1.50),
        GoodsRow(2, "200", "Vodka", 9.99, {{"type", Alcohol}}),
        GoodsRow(3, "300", "Odd tax", 1.00, {{"tax", 3}, {"tax_pcnt", 7.0}}),
        GoodsRow(4, "400", "Denied", 1.00, {{"flags", 1 | 4}}),
        GoodsRow(5, "500", "Cigars listed", 6.00, {{"type", Tobacco}}),
        GoodsRow(6, "600", "Cigars unlisted", 6.00, {{"type", Tobacco}}),
        GoodsRow(7, "700", "Two actions", 3.00),
        GoodsRow(8, "800", "Action and standing", 5.00),
        GoodsRow(9, "900", "With linked", 2.00),
        GoodsRow(10, "1000", "Cheese", 8.00, {{"unit", 2}}),
        GoodsRow(11, "1100", "Diesel", 1.40, {{"type", Fuel}}),
        GoodsRow(12, "1200", "Bill", 0.00, {{"type", PaidPlu}}),
        GoodsRow(13, "1300", "Phone card", 0.00, {{"type", PayCard}}),
        GoodsRow(14, "1400", "Gift card", 0.00, {{"type", GiftCard}}),
        GoodsRow(15, "1500", "Concert", 12.00, {{"type", Ticket}}),
        GoodsRow(16, "1600", "Goods action", 4.00,
                 {{"apricesale", 3.50}, {"adate_from", Variant::DateTime(yesterday)},
                  {"adate_to", Variant::DateTime(tomorrow)}}),
        GoodsRow(17, "1700", "Saffron", 500.00, {{"unit", 2}}),
    });
    // Differs from the barcodes the tests pass in, so a reservation shows which of the two was
    // used.
    rig.Deliver("Barcode.dbf", {{{"code", "1300"}, {"barcode", "4750000013000"}}});
    // Row order is part of the data. Goods 7 has two running actions, and the later row, 1.80, is
    // the one that must set the price.
    rig.Deliver("Action.dbf", {
        // A tobacco row out of its window still counts when the goods is listed.
        {{"id", 5}, {"bdate_from", Variant::DateTime(lastYear)}, {"bdate_to", Variant::DateTime(lastYear + 30)},
         {"bpricesale", 5.50}, {"bpricec", 0}, {"bdiscount", 0}},
        {{"id", 6}, {"bdate_from", Variant::DateTime(yesterday)}, {"bdate_to", Variant::DateTime(tomorrow)},
         {"bpricesale", 5.00}},
        {{"id", 7}, {"bdate_from", Variant::DateTime(yesterday)}, {"bdate_to", Variant::DateTime(tomorrow)},
         {"bpricesale", 2.00}, {"bpricec", 1}, {"bdiscount", 1}},
        {{"id", 7}, {"bdate_from", Variant::DateTime(yesterday)}, {"bdate_to", Variant::DateTime(tomorrow)},
         {"bpricesale", 1.80}, {"bpricec", 0}, {"bdiscount", 1}},
        // Open-ended first, then the dated one: the dated one sets the price,
        // the open-ended one the price without the action.
        {{"id", 8}, {"bdate_from", Variant::DateTime(lastYear)}, {"bpricesale", 4.50}, {"bpricec", 1}},
        {{"id", 8}, {"bdate_from", Variant::DateTime(yesterday)}, {"bdate_to", Variant::DateTime(tomorrow)},
         {"bpricesale", 4.00}, {"bpricec", 1}},
    });
    // Goods 5 is listed here and goods 6 is not. That is why 5 sells at its action price of 5.50
    // although the dates have passed, and 6 keeps 6.00 although its action is running.
    rig.Deliver("Tobacco.dbf", {{{"id", 5}, {"overestimate", 1}}});
    rig.Deliver("AddCode.dbf", {{{"code_main", "900"}, {"code_add", "100"}, {"quantity", 1.0}, {"price", 0.10}}});
}

// One sale and what must come of it. The cases are filled in by position, so a new field belongs
// at the end with a default, or every row has to be changed.
struct Case {
    const char* name;
    const char* code;
    std::function<void(SaleRig&)> setup;
    // Absent means no scale barcode was read, which is not the same as a weight of 0: goods
    // without a weight sell as 1.000, while 0 is refused.
    std::optional<float> weight;      // a scale barcode's number
    std::string outcome;              // "true", "false" or the refusal text
    // Independent of the outcome, since some refusals come before the receipt is started and
    // others after it.
    bool opened;                      // a receipt was started
    // Left empty, it says that no line may be added, and the remaining line fields are then not
    // compared.
    const char* price = "";           // of the line added
    const char* sourcePrice = "";
    uint32_t deny = 0;
    int action = 0;
    const char* quantity = "1.000";
    // Left empty, the device calls are not checked for the case.
    const char* fiscalCalls = "";
};

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ",") + n;
    return out;
}

// The window is the time when alcohol may not be sold. From 10 to 14 it refuses at 12 and sells at
// 15. A start later than the end runs over midnight: from 22 to 6 it refuses at 3 and sells at 12.
void AlcoholWindow(SaleRig& rig, int fromHour, int toHour, int nowHour) {
    rig.Settings([&](TSaleSettings& s) {
        s.alcoholType = Alcohol;
        s.alcoholFrom = platform::EncodeTime(fromHour, 0, 0, 0);
        s.alcoholTo = platform::EncodeTime(toHour, 0, 0, 0);
    });
    rig.peers->now = platform::EncodeDateTime(2026, 6, 15, nowHour, 0, 0);
}

int Started(SaleRig& rig) {
    int n = 0;
    // The search for the prefix is tied to position 0, so an event that merely contains the word
    // further on is not counted.
    for (const auto& e : rig.links.peers->events) n += e.rfind("Started", 0) == 0;
    return n;
}

// The order is a rule: the tax rate is checked before a receipt number is taken, and the line is
// printed last. A rate the device does not hold therefore leaves "IsTaxRate" as the sole call.
const char* const kOpened = "IsTaxRate,GetNextCheckNumber,PrintCheckItems";

TEST(SaleEntry, GoodsRowsThroughTheSaleRules) {
    const std::vector<Case> cases = {
        {"missing code", "999", nullptr, {}, "false", false},
        {"plain goods", "100", nullptr, {}, "true", true, "1.50", "1.50", 0, 0, "1.000", kOpened},
        {"alcohol inside a day window", "200", [](SaleRig& r) { AlcoholWindow(r, 10, 14, 12); }, {},
         Msg("AlcoholSale"), false},
        {"alcohol outside a day window", "200", [](SaleRig& r) { AlcoholWindow(r, 10, 14, 15); }, {}, "true", true,
         "9.99", "9.99", 0, 0, "1.000", kOpened},
        {"alcohol inside a window over midnight", "200", [](SaleRig& r) { AlcoholWindow(r, 22, 6, 3); }, {},
         Msg("AlcoholSale"), false},
        {"alcohol outside a window over midnight", "200", [](SaleRig& r) { AlcoholWindow(r, 22, 6, 12); }, {},
         "true", true, "9.99", "9.99", 0, 0, "1.000", kOpened},
        {"tax the device does not hold", "300", nullptr, {}, Msg("InvalidTaxPercent"), false, "", "", 0, 0, "1",
         "IsTaxRate"},
        {"sale bit", "400", nullptr, {}, Msg("SaleDeny", "Denied"), true},
        {"tobacco with its row", "500", [](SaleRig& r) { r.Settings([](TSaleSettings& s) { s.tobaccoType = Tobacco; }); },
         {}, "true", true, "5.50", "5.50", DenyPriceChange | DenyDiscount, 0, "1.000", kOpened},
        {"tobacco without its row", "600",
         [](SaleRig& r) { r.Settings([](TSaleSettings& s) { s.tobaccoType = Tobacco; }); }, {}, "true", true, "6.00",
         "6.00", 0, 0, "1.000", kOpened},
        {"two action rows: the last wins", "700", nullptr, {}, "true", true, "1.80", "3.00", DenyPriceChange, 1, "1.000",
         kOpened},
        {"action with a standing price", "800", nullptr, {}, "true", true, "4.00", "4.50", DenyDiscount, 1, "1.000", kOpened},
        {"goods action window", "1600", nullptr, {}, "true", true, "3.50", "4.00", 0, 1, "1.000", kOpened},
        {"scale weight", "1000", nullptr, 1.234f, "true", true, "8.00", "8.00", DenyQuantityChange, 0, "1.234",
         kOpened},
        {"scale weight of zero", "1000", nullptr, 0.0f, Msg("QuantityNotDefined"), true},
        {"scale weight above the maximum", "1000", nullptr, 99999.999f, Msg("TooLargeQuantity", 1000), true},
        {"weight whose sum leaves the amount range", "1700",
         [](SaleRig& r) { r.Settings([](TSaleSettings& s) { s.maxQuantity = 1000000; }); }, 100000.0f,
         Msg("TooLargeSumm"), true},
        {"fuel", "1100", [](SaleRig& r) { r.Settings([](TSaleSettings& s) { s.fuelType = Fuel; }); }, {},
         Msg("FuelSalePump"), true},
        {"paid-service key", "1200", [](SaleRig& r) { r.Settings([](TSaleSettings& s) { s.paidPLU = PaidPlu; }); },
         {}, "true", true},
        {"prepaid card", "1300", [](SaleRig& r) { r.Settings([](TSaleSettings& s) { s.payCardType = PayCard; }); },
         {}, "true", true, "5.00", "5.00", 0, 0, "1.000", kOpened},
        {"gift card", "1400", [](SaleRig& r) { r.Settings([](TSaleSettings& s) { s.giftCardType = GiftCard; }); },
         {}, "true", true, "25.00", "25.00", DenyPriceChange | DenyQuantityChange, 0, "1.000", kOpened},
        {"gift card form cancelled", "1400",
         [](SaleRig& r) {
             r.Settings([](TSaleSettings& s) { s.giftCardType = GiftCard; });
             // The form is cancelled after the receipt was started, so the case expects a started
             // receipt that ends up empty and idle.
             r.peers->giftCardOk = false;
         },
         {}, "Gift card not sold", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps settings, journal and recorded calls of one case out of
        // the next.
        SaleRig rig;
        DeliverGoods(rig);
        rig.Open();
        // Settings are changed after the tables are open and before the sale, so the rules see
        // them from the first call.
        if (c.setup) c.setup(rig);
        // The parse result holds pointers to these buffers, not copies, so they have to live until
        // SaleEntry has returned.
        char codeBuf[BARCODE_CODE_SIZE] = {}, barcodeBuf[BARCODE_BARCODE_SIZE] = {};
        BarcodeParseResult parsed{};
        parsed.code = codeBuf;
        parsed.barcode = barcodeBuf;
        if (c.weight) {
            // The flags say which parts of the barcode were read. The number has to be flagged
            // even for a weight of 0, so that the case tests a weight that was read and is zero.
            parsed.flags = BARCODE_CODE_SET | BARCODE_NUMBER_SET;
            parsed.number = *c.weight;
        }
        std::string outcome;
        try {
            // The two answers and the refusal text share one string, so a single comparison tells
            // a sale, a "not found" and each kind of refusal apart.
            outcome = rig.check.SaleEntry(c.code, "4750000000001", c.weight ? &parsed : nullptr) ? "true" : "false";
        } catch (const std::exception& e) {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(Started(rig), c.opened ? 1 : 0);
        if (*c.price) {
            // Being an ASSERT, it ends the whole test, so the cases after a failing one are not
            // run.
            ASSERT_EQ(rig.check.items->Count(), 1);
            const TCheckItem& line = *rig.check.items->Get(0);
            EXPECT_EQ(line.price.ToString(), c.price);
            EXPECT_EQ(line.code.sourcePrice.ToString(), c.sourcePrice);
            EXPECT_EQ(line.denyFlags, c.deny);
            EXPECT_EQ(line.code.actionPrice, c.action);
            EXPECT_EQ(line.quantity.ToString(), c.quantity);
            EXPECT_EQ(line.code.code, c.code);
            EXPECT_EQ(rig.check.state, CheckGoodsEntry);
        } else {
            // Also holds for refusals that came after the receipt was started: nothing may stay
            // behind that blocks the next sale.
            EXPECT_EQ(rig.check.items->Count(), 0);
            EXPECT_TRUE(rig.check.IsIdle());
        }
        if (*c.fiscalCalls) {
            // PrintMode calls are left out of the comparison.
            EXPECT_EQ(Joined(rig.fiscal->Names({"PrintMode"})), c.fiscalCalls);
        }
    }
}

class SaleEntryTest : public ::testing::Test {
protected:
    SaleEntryTest() {
        // The goods are delivered before the rig opens its tables. Tests that need other settings
        // or links change them afterwards.
        DeliverGoods(rig);
        rig.Open();
    }
    SaleRig rig;
};

TEST_F(SaleEntryTest, SecondGoodsStaysOnTheOpenReceiptAndTheShopVideoSeesEachLine) {
    ASSERT_TRUE(rig.check.SaleEntry("100", ""));
    ASSERT_TRUE(rig.check.SaleEntry("700", ""));
    EXPECT_EQ(Started(rig), 1);
    EXPECT_EQ(rig.fiscal->Count("PrintCheckItems"), 2);
    EXPECT_EQ(rig.check.items->Count(), 2);
    // The text carries the price the line was sold at, so goods 700 shows its action price of 1.80
    // and not the 3.00 from the goods table.
    EXPECT_EQ(rig.peers->Count("ShowText Bread 1.50"), 1);
    EXPECT_EQ(rig.peers->Count("ShowText Two actions 1.80"), 1);
}

TEST_F(SaleEntryTest, PaidServiceKeyAddsNoLine) {
    rig.Settings([](TSaleSettings& s) { s.paidPLU = PaidPlu; });
    // The answer is true although nothing was added: the key was recognised and handed to the
    // paid-service form.
    EXPECT_TRUE(rig.check.SaleEntry("1200", ""));
    EXPECT_EQ(rig.peers->Count("PaidServiceKey"), 1);
    EXPECT_EQ(rig.check.items->Count(), 0);
}

TEST_F(SaleEntryTest, PrepaidCardIsReservedUnderItsBarcodeAndRefusedInAReturn) {
    rig.Settings([](TSaleSettings& s) { s.payCardType = PayCard; });
    // The barcode passed in is not the one reserved: the reservation goes by the barcode the
    // Barcode table holds for goods 1300.
    ASSERT_TRUE(rig.check.SaleEntry("1300", "typed"));
    EXPECT_EQ(rig.peers->calls.front(), "ReservePayCard 7 4750000013000");
    // The line owns the reservation through `special`, which ties the reserved card to the line it
    // was sold on.
    EXPECT_NE(dynamic_cast<RecordingSalePeers::Reservation*>(rig.check.items->Get(0)->special.get()), nullptr);

    // The open receipt is turned into a return by hand. The refusal must come before the peers are
    // asked, so the count of reservations stays at one and the first line remains.
    rig.check.head->type = HeadReturn;
    try {
        rig.check.SaleEntry("1300", "");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), Msg("PayCardInvalidOperation"));
    }
    EXPECT_EQ(rig.peers->Count("ReservePayCard"), 1);
    EXPECT_EQ(rig.check.items->Count(), 1);
}

// The card is reserved before the quantity is checked, so a later refusal has to give it back.
// With a maximum of 0 even the usual quantity of 1.000 is too much, and the release must name the
// same barcode that was reserved.
TEST_F(SaleEntryTest, ARefusalAfterTheReservationReleasesIt) {
    rig.Settings([](TSaleSettings& s) {
        s.payCardType = PayCard;
        s.maxQuantity = 0;   // every line is refused after the card was reserved
    });
    EXPECT_THROW(rig.check.SaleEntry("1300", ""), platform::Exception);
    EXPECT_EQ(rig.peers->Count("ReservePayCard"), 1);
    EXPECT_EQ(rig.peers->Count("ReleasePayCard 4750000013000"), 1);
    EXPECT_EQ(rig.check.items->Count(), 0);
}

TEST_F(SaleEntryTest, TicketCarriesItsNumberAndTheGoodsPrice) {
    rig.Settings([](TSaleSettings& s) {
        s.mTicketType = Ticket;
        s.system = "K1";
    });
    // Bread goes first so that the ticket is the second line, item 1, which is the one read below.
    ASSERT_TRUE(rig.check.SaleEntry("100", ""));
    ASSERT_TRUE(rig.check.SaleEntry("1500", ""));
    auto* ticket = dynamic_cast<TMTicket*>(rig.check.items->Get(1)->special.get());
    ASSERT_NE(ticket, nullptr);
    EXPECT_EQ(ticket->name, "Concert");
    // The number begins with the text from the `system` setting.
    EXPECT_EQ(ticket->number, "K1-00000001-1");
    EXPECT_EQ(ticket->price.ToString(), "12.00");
}

TEST_F(SaleEntryTest, GiftCardLineCarriesTheCardTheFormSold) {
    rig.Settings([](TSaleSettings& s) { s.giftCardType = GiftCard; });
    ASSERT_TRUE(rig.check.SaleEntry("1400", ""));
    // The cast gives null if the line carries any other kind of data, so the check after it must
    // come before the card's fields are read.
    auto* card = dynamic_cast<TGiftCardData*>(rig.check.items->Get(0)->special.get());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->cardId, 17);
    EXPECT_EQ(std::string(card->number), "GC-0001");
    EXPECT_FLOAT_EQ(card->amount, 25.0f);
}

TEST_F(SaleEntryTest, LinkedGoodsAreOfferedAndTheChosenOnesAdded) {
    // Replaces the single link from DeliverGoods with three, one of them to a code that is not in
    // the goods table. The link table is then opened again to pick them up.
    rig.Deliver("AddCode.dbf", {{{"code_main", "900"}, {"code_add", "100"}, {"quantity", 1.0}, {"price", 0.10}},
                                {{"code_main", "900"}, {"code_add", "missing"}, {"quantity", 1.0}, {"price", 0.20}},
                                {{"code_main", "900"}, {"code_add", "700"}, {"quantity", 1.0}, {"price", 0.30}}});
    rig.addCode.Open(rig.dir.path());
    ASSERT_TRUE(rig.check.SaleEntry("100", ""));
    ASSERT_TRUE(rig.check.SaleEntry("900", ""));
    EXPECT_EQ(rig.check.state, CheckLinkedGoods);
    TAddCodeItems& offered = rig.addCode.Items();
    // The link to the unknown code is still offered; it drops out when the chosen goods are added.
    ASSERT_EQ(offered.Count(), 3);
    // A quantity marks a link as chosen. The third gets none and is not added, so the receipt ends
    // with three lines: the bread, goods 900 and one linked bread.
    offered.Get(0)->quantity0.FromInt(2);
    offered.Get(1)->quantity0.FromInt(1);   // not in the goods table: skipped
    rig.check.AddLinkedItems();

    ASSERT_EQ(rig.check.items->Count(), 3);
    const TCheckItem& linked = *rig.check.items->Get(2);
    EXPECT_EQ(linked.code.code, "100");
    // Index 1 is the line of goods 900, counted from 0. The linked bread sells at the link's 0.10
    // and not at 1.50, so it has to stay a line of its own beside the first bread.
    EXPECT_EQ(linked.parentIndex, 1);
    EXPECT_EQ(linked.price.ToString(), "0.10");
    EXPECT_EQ(linked.quantity.ToString(), "2.000");
    EXPECT_TRUE(linked.IsActionPrice());
    EXPECT_EQ(linked.GetDisplayText(), "+A");
    EXPECT_EQ(rig.check.state, CheckLinkedGoods);   // the controller decides the state
}

TEST_F(SaleEntryTest, SimplifiedModePrintsLabelsInsteadOfLines) {
    rig.Settings([](TSaleSettings& s) {
        s.kalvenZirMode = true;
        s.scalesBarcodePrefix = "22";
    });
    // One label holds at most 9.999, so 12.500 is split into 9.999 and 2.501. The barcode is the
    // prefix 22, the code 1000 and the weight in thousandths in four digits: 2210009999, then
    // 2210002501. The first sum is 9.999 x 8.00 = 79.992, shown as 79.99.
    rig.peers->weight = "12.500";
    EXPECT_TRUE(rig.check.SaleEntry("1000", ""));
    EXPECT_FALSE(rig.check.SaleEntry("999", ""));
    EXPECT_EQ(rig.check.items->Count(), 0);
    ASSERT_EQ(rig.peers->labels.size(), 2u);
    EXPECT_EQ(rig.peers->labels[0].barcode, "2210009999");
    EXPECT_EQ(rig.peers->labels[0].sum, "79.99");
    EXPECT_EQ(rig.peers->labels[1].barcode, "2210002501");
    EXPECT_EQ(rig.peers->labels[1].weight, "2.501");
}

TEST_F(SaleEntryTest, AWeightOfZeroPrintsNoLabel) {
    // PrintGoodsLabel is called directly here, without SaleEntry before it, so the test itself
    // looks up the goods first.
    rig.code.FindCode("1000");
    rig.check.PrintGoodsLabel("1000", "0");
    EXPECT_TRUE(rig.peers->labels.empty());
}

}  // namespace
