// Payments: what AddPayment adds or refuses, and what a refusal leaves.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "base/catalogue/messages.h"
#include "platform/format/format.h"
#include "tests/receipt/pay_rig.h"

namespace {

// Turns a throw into its message so a test can compare it with the expected text. An empty result
// means nothing was thrown; whatever f returns is dropped, so a call that merely returns false
// looks the same as an accepted one. Exceptions not derived from std::exception pass through.
std::string Refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The completion peers' calls about gift cards.
std::vector<std::string> GiftCardCalls(const RecordingCompletionPeers& peers) {
    // Keeps the calls in the order they were made, so a comparison also proves the sequence, for
    // example a refund before a release.
    std::vector<std::string> out;
    for (const std::string& c : peers.calls)
        if (c.find("GiftCard") != std::string::npos) out.push_back(c);
    return out;
}

// Writes each payment line as mode:amount, separated by spaces, with a star on voided lines.
// Voided lines are listed too, so "1:4.00* 0:6.00 1:-4.00*" shows the whole history; a receipt
// without payments gives an empty string.
std::string Amounts(TCheck& check) {
    std::string out;
    for (int i = 0; i < check.pays->Count(); ++i) {
        const TCheckPayItem& p = *check.pays->Get(i);
        if (!out.empty()) out += " ";
        out += std::to_string(p.payMode.mode) + ":" + p.amount.ToString() + (p.deleted ? "*" : "");
    }
    return out;
}

// One row of the limits table. The pays list must hold at least one entry, because the last one is
// the payment under test and is taken with back().
struct PayCase {
    const char* name;
    bool isReturn;
    const char* drawer;                  // GetCurrentCash
    std::vector<std::pair<int, const char*>> pays;  // all but the last are accepted
    std::string refusal;                 // of the last payment; empty: accepted
    // Empty means no payment line stands, and then the receipt is also expected to be still in
    // goods entry.
    const char* after;                   // the payment lines afterwards
};

TEST(AddPayment, AddsOrRefusesByTheLimits) {
    // All amounts are held against one goods line of 10.00. The rig's currency counts double: 2.00
    // and 3.00 merge to 5.00, worth exactly 10.00, so no change is due, while 2.00 and 4.00 make
    // 12.00 and need 2.00 from an empty drawer. Two cards of 5.00 and 7.00 exceed the items by
    // 2.00. On a return, a drawer holding exactly the amount is enough.
    const PayCase cases[] = {
        {"empty text pays the rest", false, "0.00", {{1, "4.00"}, {0, ""}}, "", "1:4.00 0:6.00"},
        {"cash above the total is change from the drawer", false, "50.00", {{0, "100.00"}}, "", "0:100.00"},
        {"currency change the drawer cannot give", false, "0.00", {{20, "25.00"}}, MessageText("LowCashToChange"),
         ""},
        {"card above the items", false, "0.00", {{1, "5.00"}, {2, "7.00"}}, MessageText("TooManyCardPay"),
         "1:5.00"},
        {"currency payments merge", false, "0.00", {{20, "2.00"}, {20, "3.00"}}, "", "20:5.00"},
        {"a merged currency is held against the drawer", false, "0.00", {{20, "2.00"}, {20, "4.00"}},
         MessageText("LowCashToChange"), "20:2.00"},
        {"return paid out beyond the drawer", true, "5.00", {{0, "10.00"}}, MessageText("LowCashToChange"), ""},
        {"return within the drawer", true, "10.00", {{0, "10.00"}}, "", "0:10.00"},
    };
    for (const PayCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig per case, so that payments, drawer and recorded device calls do not carry
        // over.
        PayRig rig;
        if (c.isReturn) rig.check.head->type = HeadReturn;
        rig.Line("100", 10.00);
        TSumm drawer;
        drawer.SetText(c.drawer);
        rig.fiscal->amounts["GetCurrentCash"] = drawer;
        // Written as i + 1 < size because size() is unsigned; the last payment is left for the
        // check below.
        for (size_t i = 0; i + 1 < c.pays.size(); ++i)
            ASSERT_TRUE(rig.check.AddPayment(c.pays[i].first, c.pays[i].second));
        // Earlier accepted payments may already have sent the goods lines, so a refusal is judged
        // by the count not growing rather than by it being zero.
        const int sentBefore = rig.fiscal->Count("PrintCheckItems");
        EXPECT_EQ(Refusal([&] { rig.check.AddPayment(c.pays.back().first, c.pays.back().second); }), c.refusal);
        EXPECT_EQ(Amounts(rig.check), c.after);
        if (!c.refusal.empty()) {
            EXPECT_EQ(rig.fiscal->Count("PrintCheckItems"), sentBefore);
        }
        // An accepted payment moves the receipt to the payment state. A refused first payment must
        // leave it in goods entry, while a refused second one stays in payment because the first
        // line still stands.
        EXPECT_EQ(rig.check.state, c.after[0] ? CheckPayment : CheckGoodsEntry);
    }
}

TEST(AddPayment, FullyPaidFollowsTheSignOfTheReceipt) {
    PayRig rig;
    rig.Line("100", 10.00);
    rig.check.AddPayment(0, "9.99");
    EXPECT_FALSE(rig.check.IsFullyPaid());
    rig.check.AddPayment(0, "0.01");
    EXPECT_TRUE(rig.check.IsFullyPaid());

    PayRig back;
    back.check.head->type = HeadReturn;
    back.Line("100", 10.00);
    // The drawer gets 100.00, since cash on a return is paid out and would be refused beyond what
    // the drawer holds.
    back.fiscal->amounts["GetCurrentCash"] = TSumm::OfValue(10000);
    back.check.AddPayment(0, "4.00");
    EXPECT_FALSE(back.check.IsFullyPaid());
    back.check.AddPayment(0, "");
    // Payments on a return are entered and kept as positive amounts; the empty text was resolved
    // to the remaining 6.00.
    EXPECT_EQ(Amounts(back.check), "0:4.00 0:6.00");
    EXPECT_TRUE(back.check.IsFullyPaid());
}

TEST(AddPayment, BonusPaymentsUseTheRealAmountAndOnlyOnce) {
    PayRig rig;
    rig.completion.Settings([](TCompletionSettings& s) { s.bonusFeature = true; });
    rig.Line("100", 10.00);
    // Without a customer card key there is no balance to pay from, so the payment is refused first
    // for the missing customer.
    EXPECT_EQ(Refusal([&] { rig.check.AddPayment(7, "1.00"); }), "Klients nav atrasts");

    rig.check.head->customer.card.key = "K1";
    rig.completion->bonusBalance = 5.00;
    // The empty text is the whole rest (10.00), above the balance.
    EXPECT_EQ(Refusal([&] { rig.check.AddPayment(7, ""); }), "Bonus karetes atlikums ir zemāk par apmakses summu");
    EXPECT_EQ(rig.check.head->customer.bonusPaid, 0);
    // A line refused by the card limit leaves the flag clear.
    EXPECT_EQ(Refusal([&] { rig.check.AddPayment(7, "20.00"); }), "Bonus karetes atlikums ir zemāk par apmakses summu");
    // 20.00 broke both limits before and the balance message won. With 50.00 on the card the
    // balance check passes, and the card limit against the 10.00 receipt gets its turn.
    rig.completion->bonusBalance = 50.00;
    EXPECT_EQ(Refusal([&] { rig.check.AddPayment(7, "20.00"); }), MessageText("TooManyCardPay"));
    EXPECT_EQ(rig.check.head->customer.bonusPaid, 0);

    EXPECT_TRUE(rig.check.AddPayment(7, "3.00"));
    EXPECT_EQ(rig.check.head->customer.bonusPaid, 1);
    EXPECT_EQ(Refusal([&] { rig.check.AddPayment(7, "1.00"); }), "Divas apmaksas no vienas bonus kartes nav atļautas");

    rig.completion->offline = true;
    // Clears the mark of the accepted payment; otherwise the refusal of a second bonus payment
    // could hide the connection error.
    rig.check.head->customer.bonusPaid = 0;
    EXPECT_EQ(Refusal([&] { rig.check.AddPayment(7, "1.00"); }), MessageText("KeyErrorTCP_TESTCONNECTION"));
    EXPECT_EQ(Amounts(rig.check), "7:3.00");
}

// Here the payment text is the card number, not an amount. The line pays the smaller of the
// nominal and the rest: 25.00 against 10.00 pays 10.00, and 5.00 pays 5.00. A card of type 1 is
// booked under the second pay type, so entering mode 3 leaves a line of mode 4.
TEST(AddPayment, ProfileGiftCardPaysUpToItsNominal) {
    struct {
        float nominal;
        int type;
        double validUntil;     // days after the rig's clock
        std::string outcome;   // the line or the refusal
    } cases[] = {
        {25.00f, 0, 1, "3:10.00"},
        {5.00f, 0, 1, "3:5.00"},
        {5.00f, 1, 1, "4:5.00"},
        // Valid until midnight of today: already over at noon.
        {5.00f, 0, -0.5, "derīga termiņš ir beidzies"},
    };
    for (const auto& c : cases) {
        PayRig rig;
        rig.completion.Settings([](TCompletionSettings& s) {
            s.tavrinPayType = 3;
            s.tavrinPayTypeSecond = 4;
        });
        rig.Line("100", 10.00);
        rig.completion->profileCard = TProfileGiftCard{c.nominal, c.type, rig.peers->now + c.validUntil};
        const std::string refusal = Refusal([&] { rig.check.AddPayment(3, "123"); });
        EXPECT_EQ(refusal.empty() ? Amounts(rig.check) : refusal, c.outcome);
        if (refusal.empty()) {
            EXPECT_EQ(rig.check.pays->Get(0)->cardValue, 123);
        }
    }
    // No profile card is set on this rig, so the lookup finds nothing.
    PayRig rig;
    rig.completion.Settings([](TCompletionSettings& s) { s.tavrinPayType = 3; });
    rig.Line("100", 10.00);
    EXPECT_EQ(Refusal([&] { rig.check.AddPayment(3, "123"); }), "Karte nav atrasta");
}

TEST(AddPayment, NotStoredOnlyWhileAnAcceptedPayModeSixStands) {
    PayRig rig;
    rig.completion.Settings([](TCompletionSettings& s) { s.oilProfile = true; });
    rig.fiscal->cardPays[6] = "Fleet";
    rig.Line("100", 10.00);
    // 12.00 is above the 10.00 receipt. The head type may change only once the line is accepted,
    // so a refusal must leave it a plain sale.
    EXPECT_EQ(Refusal([&] { rig.check.AddPayment(6, "12.00"); }), MessageText("TooManyCardPay"));
    EXPECT_EQ(rig.check.head->type, HeadSale);
    ASSERT_TRUE(rig.check.AddPayment(6, "10.00"));
    EXPECT_EQ(rig.check.head->type, 15);

    TestGrid grid;
    rig.check.grid = &grid;
    grid.selected = 1 + 1;  // the first payment row under one goods row
    ASSERT_TRUE(rig.check.VoidSelectedPayLine());
    // Voiding the only mode 6 line has to give the head its sale type back.
    EXPECT_EQ(rig.check.head->type, HeadSale);
}

TEST(VoidSelectedPayLine, LeavesTwoVoidedLinesAndRollsBackTheTerminal) {
    PayRig rig;
    rig.Line("100", 10.00);
    rig.check.AddPayment(1, "4.00");
    rig.check.AddPayment(0, "6.00");
    TestGrid grid;
    rig.check.grid = &grid;
    // With one goods line, row 1 is the goods and row 2 the first payment, here the card payment
    // of 4.00.
    grid.selected = 1 + 1;
    ASSERT_TRUE(rig.check.VoidSelectedPayLine());
    // The original keeps its place and is marked; its negative counterpart is appended at the end,
    // marked as well. The pair adds nothing to the paid total, which stays at the cash 6.00.
    EXPECT_EQ(Amounts(rig.check), "1:4.00* 0:6.00 1:-4.00*");
    EXPECT_EQ(rig.check.GetPaidTotal().ToString(), "6.00");
    EXPECT_EQ(rig.completion->Count("BankRollBack"), 1);
    // Voided already, or not a payment row.
    EXPECT_FALSE(rig.check.VoidSelectedPayLine());
    grid.selected = 1;
    EXPECT_FALSE(rig.check.VoidSelectedPayLine());
}

// The gift card the form holds for a payment is held exactly as long as the
// payment's line stands: whatever keeps the line off the receipt releases
// it, and the form is told what the line pays (the rest for an empty text).
TEST(GiftCardPayment, TheHeldCardGoesWithItsLine) {
    struct Case {
        const char* name;
        const char* amount;
        // Prepares the failure after the goods line is entered and before the payment; null when
        // the case needs none.
        std::function<void(PayRig&)> fail;
        const char* lines;
        std::vector<std::string> calls;
    };
    // The form runs before the amount is checked, so 15.00 on a 10.00 receipt has a card in hand
    // that must be released. A cancelled form hands over no card, hence no release call.
    const Case cases[] = {
        {"the rest", "", nullptr, "6:10.00", {"ExecuteGiftCardPay 10.00"}},
        {"more than the receipt", "15.00", nullptr, "", {"ExecuteGiftCardPay 15.00", "ReleaseGiftCard GC-1"}},
        {"the device fails as the lines are sent", "4.00",
         [](PayRig& r) { r.fiscal->FailOn("PrintCheckItems", "paper out"); }, "",
         {"ExecuteGiftCardPay 4.00", "ReleaseGiftCard GC-1"}},
        {"the form cancelled", "4.00", [](PayRig& r) { r.completion->giftCardFormResult = "cancelled"; }, "",
         {"ExecuteGiftCardPay 4.00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PayRig rig;
        rig.completion.Settings([](TCompletionSettings& s) { s.giftCardFeature = true; });
        rig.fiscal->cardPays[6] = "Gift";
        rig.Line("100", 10.00);
        if (c.fail) c.fail(rig);
        // The message is not compared; the lines left and the calls made are what count.
        Refusal([&] { rig.check.AddPayment(6, c.amount); });
        EXPECT_EQ(Amounts(rig.check), c.lines);
        EXPECT_EQ(GiftCardCalls(*rig.completion.peers), c.calls);
        if (*c.lines) {
            EXPECT_EQ(rig.check.pays->Get(0)->giftCard.number, "GC-1");
        }
    }
}

// A voided gift-card line releases its card; one a failed completion had
// charged gives the money back first, and stays when the server refuses.
TEST(GiftCardPayment, AVoidedLineReleasesItsCard) {
    for (bool charged : {false, true}) {
        SCOPED_TRACE(charged ? "charged by a failed completion" : "held");
        PayRig rig;
        rig.completion.Settings([](TCompletionSettings& s) { s.giftCardFeature = true; });
        rig.fiscal->cardPays[6] = "Gift";
        rig.Line("100", 10.00);
        ASSERT_TRUE(rig.check.AddPayment(6, "4.00"));
        ASSERT_TRUE(rig.check.AddPayment(0, "6.00"));
        if (charged) {
            // The completion fails only at closing, after the gift card has been charged, so the
            // line stands with its money already taken.
            rig.fiscal->FailOn("CloseCheck", "paper out");
            EXPECT_THROW(rig.check.CompleteReceipt(), platform::Exception);
            // Makes the server refuse the refund the void will ask for.
            rig.completion->giftCardPayError = "offline";
        }
        TestGrid grid;
        rig.check.grid = &grid;
        grid.selected = 1 + 1;
        // Drops the form call and any charge made so far, so the expected list holds only what
        // voiding does.
        rig.completion->calls.clear();
        if (charged) {
            EXPECT_EQ(Refusal([&] { rig.check.VoidSelectedPayLine(); }), "offline");
            // A refused refund leaves the line unmarked and adds no negative one, so the same row
            // can be voided again once the server answers.
            EXPECT_EQ(Amounts(rig.check), "6:4.00 0:6.00");
            rig.completion->giftCardPayError.clear();
        }
        ASSERT_TRUE(rig.check.VoidSelectedPayLine());
        EXPECT_EQ(Amounts(rig.check), "6:4.00* 0:6.00 6:-4.00*");
        std::vector<std::string> expected = {"ReleaseGiftCard GC-1"};
        // The first refund is the refused attempt, the second the successful one. The card is
        // released once, after its money is back.
        if (charged) expected = {"GiftCardPay GC-1 -4.00", "GiftCardPay GC-1 -4.00", "ReleaseGiftCard GC-1"};
        EXPECT_EQ(GiftCardCalls(*rig.completion.peers), expected);
    }
}

TEST(PrePayments, NumbersAreUniqueAndPayTheReceipt) {
    PayRig rig;
    // Builds the 24-byte prepayment record: the number from byte 0, a 32-bit mode at 16 and a
    // float amount at 20. The array starts zeroed, so a number of up to 15 characters stays
    // terminated.
    auto record = [](const char* number, int32_t mode, float amount) {
        std::array<unsigned char, 24> r{};
        std::memcpy(r.data(), number, std::strlen(number));
        std::memcpy(r.data() + 16, &mode, 4);
        std::memcpy(r.data() + 20, &amount, 4);
        return r;
    };
    // Stands in for an unfinished receipt, which the first prepayment must clear away.
    rig.Line("999", 1.00);
    const auto a = record("T1", 0, 6.00f), b = record("T2", 1, 6.00f);
    ASSERT_TRUE(rig.check.AddPrePayItem(a.data()));
    EXPECT_EQ(rig.check.items->Count(), 0) << "the first prepayment starts a new receipt";
    // The same number T1 again is refused, so one prepayment cannot count twice.
    EXPECT_FALSE(rig.check.AddPrePayItem(a.data()));
    ASSERT_TRUE(rig.check.AddPrePayItem(b.data()));
    rig.Line("100", 10.00);
    ASSERT_TRUE(rig.check.PayByPrePays());
    // The last mode pays only the rest.
    EXPECT_EQ(Amounts(rig.check), "0:6.00 1:4.00");

    PayRig poor;
    poor.check.AddPrePayItem(a.data());
    poor.Line("100", 10.00);
    // 6.00 prepaid does not cover 10.00, so paying fails and the operator gets one info dialog.
    EXPECT_FALSE(poor.check.PayByPrePays());
    EXPECT_EQ(poor.dialogs->Count("info"), 1);
}

}  // namespace
