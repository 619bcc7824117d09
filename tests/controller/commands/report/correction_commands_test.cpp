// The correction regims, the return permission, the error regim's cancel
// and the cashier key that writes an operation record.
#include <gtest/gtest.h>

#include "controller/commands/report_commands.h"
#include "controller/state/sman.h"
#include "receipt/check_item.h"
#include "tests/controller/commands/report/report_rig.h"

namespace {

// An open receipt with one line of the price, selected on the grid.
TCheckItem& OpenReceipt(TState& s, const char* price, bool printed, uint8_t state = CheckGoodsEntry) {
    TCheck& check = *s.Check;
    // The new receipt is started first, and the state and line are then set on top of it.
    check.NewReceipt(HeadSale);
    check.state = state;
    auto line = std::make_unique<TCheckItem>();
    line->code.code = "1001";
    line->code.name = "Maize";
    line->price.SetText(price);
    line->quantity.SetText("1");
    line->printed = printed ? 1 : 0;
    // Taken before the move, which leaves line empty. The object itself stays where it is, so the
    // returned reference is good for as long as the receipt keeps the line.
    TCheckItem& added = *line;
    check.items->Add(std::move(line));
    check.RefreshGrid();
    // The discount keys work on the selected row, so the new line has to be selected before a test
    // presses them.
    check.SelectLastRow();
    return added;
}

// The printed flag decides whether the device has anything to cancel: CancelCheck is expected once
// for a printed line and not at all for an unprinted one. The program's own receipt is emptied in
// both cases.
TEST(CorrectionCommands, LeavingACorrectionCancelsTheDeviceReceiptItOpened) {
    for (bool printed : {true, false}) {
        SCOPED_TRACE(printed);
        // A fresh rig per pass keeps the CancelCheck count of one pass out of the other.
        ReportRig r;
        r.Start();
        TState& s = r.S();
        s.SetRegim(regKorekcija);
        ASSERT_EQ(s.Regim, regKorekcija);
        OpenReceipt(s, "2.00", printed, CheckPayment);
        s.Check->correction->mode = 2;
        r.Key(150);
        EXPECT_EQ(r.F().Count("CancelCheck"), printed ? 1 : 0);
        EXPECT_EQ(s.Check->items->Count(), 0);
        EXPECT_FALSE(s.Check->correction->IsActive());
        EXPECT_EQ(s.Regim, regStartCheck);
    }
}

TEST(CorrectionCommands, CorrectionDiscountsAreHeldToTheCashiersMaximum) {
    ReportRig r;
    r.Start();
    TState& s = r.S();
    // The maximum is kept as text; "10" means ten percent and an empty string switches the percent
    // key off, as the end of this test shows.
    s.Sman->MaxDiscount = "10";
    s.SetRegim(regKorekcijaCustomer);
    ASSERT_EQ(s.Regim, regKorekcijaCustomer);
    TCheckItem& line = OpenReceipt(s, "2.00", false);
    const std::string refusal = MessageText("MaxDisc") + "10%";
    // Per unit, 0.21 of 2.00 is more than 10 %.
    r.Key(155, "0.21");
    EXPECT_EQ(r.A().shown.back().text, refusal);
    EXPECT_TRUE(line.discount.amount.value == 0);
    r.Key(155, "0.20");
    EXPECT_NEAR(double(line.discount.amount.AsFloat()), 0.20, 1e-9);
    // A percent is rounded to two decimals before it is compared.
    r.A().shown.clear();
    // 10.004 becomes 10.00, which equals the maximum and passes. 10.01 keeps its second decimal
    // and is refused.
    r.Key(154, "10.004");
    EXPECT_TRUE(r.A().shown.empty());
    EXPECT_EQ(line.discount.percent.ToString(), "10.00");
    r.Key(154, "10.01");
    EXPECT_EQ(r.A().shown.back().text, refusal);
    // Without a maximum the percent key does nothing at all.
    s.Sman->MaxDiscount = "";
    r.A().shown.clear();
    r.Key(154, "50");
    EXPECT_TRUE(r.A().shown.empty());
    // Still the 10.00 accepted earlier: neither the refused 10.01 nor the ignored 50 has replaced
    // it.
    EXPECT_EQ(line.discount.percent.ToString(), "10.00");
}

// The right is checked before the question: without it the cashier gets the refusal, and with it a
// no leaves the regim unchanged.
TEST(CorrectionCommands, ReturnPermissionNeedsTheCashiersRightAndAYes) {
    ReportRig r;
    r.Start();
    TState& s = r.S();
    s.Sman->ReturnAllowed = 0;
    r.Key(147);
    EXPECT_EQ(r.A().shown.back().text, MessageText("ReturnNotAllowed"));
    s.Sman->ReturnAllowed = 1;
    r.Key(147);   // answered no
    EXPECT_EQ(s.Regim, regStartCheck);
    // Earlier presses had no answer queued, which counts as a no.
    r.A().answers = {true};
    r.Key(147);
    EXPECT_EQ(r.A().shown.back().text, MessageText("AskReturnPermissions"));
    EXPECT_EQ(s.Regim, regStep);
    EXPECT_EQ(s.Check->checkMode, 3);
    EXPECT_TRUE(s.Check->IsReturn());
}

TEST(CorrectionCommands, TheErrorRegimsCancelKeyCancelsOnTheDevice) {
    ReportRig r;
    r.Start();
    TState& s = r.S();
    // The line is marked printed so that there is a device receipt to cancel, as in the correction
    // test above.
    OpenReceipt(s, "2.00", true);
    s.SetRegim(regException);
    ASSERT_EQ(s.Regim, regException);
    r.Key(156);   // answered no
    EXPECT_EQ(r.F().Count("CancelCheck"), 0);
    // A no must leave the error regim standing, so that the key can be pressed again.
    EXPECT_EQ(s.Regim, regException);
    r.A().answers = {true};
    r.Key(156);
    EXPECT_EQ(r.F().Count("CancelCheck"), 1);
    EXPECT_EQ(s.Check->items->Count(), 0);
    EXPECT_EQ(s.Regim, regStartCheck);
}

TEST(CorrectionCommands, TheCorrectionRegimIsEnteredAndLeftByItsKeys) {
    ReportRig r;
    r.Start();
    TState& s = r.S();
    r.Key(141);
    EXPECT_EQ(s.Regim, regKorekcija2);
    // Clearing the list ensures that the beep found next was caused by the key and not left from
    // entering the regim.
    r.A().shown.clear();
    // An empty receipt number is rejected with a beep before any question is asked.
    r.Key(140, "");
    EXPECT_EQ(r.A().shown.back().kind, "beep");
    r.Key(140, "7");   // the question answered no
    EXPECT_EQ(r.A().shown.back().text, MessageText("AskComplete"));
    EXPECT_EQ(s.Regim, regKorekcija2);
    r.Key(142);
    EXPECT_EQ(s.Regim, regStartCheck);
}

// The vectors are compared element by element, so the order of the two rows is checked along with
// their content.
TEST(CorrectionCommands, TheCashierKeyWritesTheRecordBeforeTheLogin) {
    ReportRig r;
    r.Start();
    // Read before the key is pressed, so the rows are looked up in the shift that was open at that
    // moment.
    const std::string day = r.Shift();
    r.Key(146, "1");
    EXPECT_EQ(r.Rows(day), (std::vector<std::string>{"11 1 2 0.00 |", "13 1 2 0.00 |"}));
    EXPECT_EQ(r.S().Regim, regSmanPassword);
}

}  // namespace
