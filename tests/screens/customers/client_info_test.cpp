/*
 * Checks which customer details the info frame shows and when it hides them. A test fills the
 * customer held by a fake source, calls ShowClient and reads the labels. The source hands out a
 * reference to that one customer, so a change made between two calls is there for the next one to
 * pick up. The frame has to refill its labels on ShowClient(true) and leave them alone on
 * ShowClient(false).
 */
#include "screens/customers/frame_client_info.h"

#include <QLabel>

#include "receipt/customer.h"
#include "screens/customers/customer_hosts.h"
#include "tests/ui/widgets/qt_test_app.h"

namespace {

struct FakeSource : TClientInfoSource {
    TCustomerData customer;
    bool fuel = false;
    const TCustomerData& ReceiptCustomer() override { return customer; }
    bool HasFuelSubsystem() override { return fuel; }
};

std::string Text(const QLabel* l) { return l->text().toStdString(); }

}  // namespace

TEST(ClientInfo, ShowsTheReceiptCustomerAndHidesWithoutTouchingTheTexts) {
    FakeSource source;
    QWidget tab;
    auto* frame = new TFrameClientInfo(&tab, source);
    TCustomerData& c = source.customer;
    c.code = "C7";
    // The literal is split because a hex escape takes every hex digit that follows, and the b of
    // bols is one.
    c.name = "SIA \xC2" "bols";
    c.address = "R\xE2ga";
    c.regCode.SetText("LV4000");
    c.subclientCode = "S1";
    c.memo = "Auto 12";
    c.card.number = "9001";
    c.card.discount.SetNumber(5, 1);
    // The amounts differ from one another so that a label fed from the wrong field fails its
    // check.
    c.monthLimit = TSumm::OfValue(100000);
    c.monthSales = TSumm::OfValue(2550);
    c.dayLimit = TSumm::OfValue(5000);
    c.daySales = TSumm::OfValue(0);
    c.checkLimit = TSumm::OfValue(1999);
    c.creditRest = TSumm::OfValue(-1250);
    c.bonusStart = TSumm::OfValue(305);
    c.policyName = "Policy";
    c.allowedPaysText = "Cash";
    c.creditFlags = 16;
    frame->ShowClient(true);
    EXPECT_FALSE(tab.isHidden());
    EXPECT_EQ(Text(frame->ClientName), "SIA \xC4\x80" "bols");   // UTF-8 on screen
    EXPECT_EQ(Text(frame->ClientRegCode), "LV4000");
    EXPECT_EQ(Text(frame->FuelCode), "S1");
    EXPECT_EQ(Text(frame->FuelMemo), "Auto 12");
    EXPECT_EQ(Text(frame->CardNumber), "9001");
    // Discount and amounts are compared with the value's own ToString(), so the test fixes which
    // field feeds which label and leaves the number format open.
    EXPECT_EQ(Text(frame->CardDiscount), c.card.discount.ToString());
    EXPECT_EQ(Text(frame->textMonthLimit), c.monthLimit.ToString());
    EXPECT_EQ(Text(frame->textMonthSales), c.monthSales.ToString());
    EXPECT_EQ(Text(frame->textCheckLimit), c.checkLimit.ToString());
    EXPECT_EQ(Text(frame->textCredRest), c.creditRest.ToString());
    EXPECT_EQ(Text(frame->textBonus), c.bonusStart.ToString());
    EXPECT_EQ(Text(frame->textPolicyName), "Policy");
    EXPECT_EQ(Text(frame->textPaysName), "Cash");
    EXPECT_FALSE(frame->AutoCredit->isHidden());
    EXPECT_FALSE(frame->CardDiscount->isHidden());

    c.creditFlags = 1;   // another flag: no automatic credit
    frame->ShowClient(true);
    EXPECT_TRUE(frame->AutoCredit->isHidden());

    // The new name must not appear, because hiding leaves the labels as the last ShowClient(true)
    // filled them.
    c.name = "Changed";
    frame->ShowClient(false);
    EXPECT_TRUE(tab.isHidden());
    EXPECT_EQ(Text(frame->ClientName), "SIA \xC4\x80" "bols");
}

TEST(ClientInfo, AFuelStationNeverShowsTheCardDiscount) {
    FakeSource source;
    source.fuel = true;
    // With a discount set, the hidden label is due to the fuel flag and not to an empty value.
    source.customer.card.discount.SetNumber(3, 1);
    TFrameClientInfo frame(nullptr, source);
    frame.ShowClient(true);
    EXPECT_TRUE(frame.CardDiscount->isHidden());
    EXPECT_TRUE(frame.LabelCardDiscount->isHidden());
}
