// Changing the last line and the receipt discount: refusals leave the line
// as it was; the limits hold at their edges.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/catalogue/messages.h"
#include "platform/format/format.h"
#include "tests/receipt/sale_rig.h"

namespace {

// Without arguments the catalogue text is taken as it stands and never run through the formatter,
// so a percent sign in it would do no harm.
template <typename... Args>
std::string Msg(const char* key, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) return MessageText(key);
    else return platform::FormatV(MessageText(key), args...);
}

class LineChanges : public ::testing::Test {
protected:
    LineChanges() {
        // Bread takes whole quantities only, so 1.500 is refused for it. Cheese, with unit 2,
        // takes three decimals: 0.755 is accepted and 0.7555 is not.
        rig.Deliver("Code.dbf", {GoodsRow(1, "100", "Bread", 1.50), GoodsRow(2, "200", "Cheese", 8.00, {{"unit", 2}})});
        rig.Open();
    }
    TCheckItem& Last() { return *rig.check.items->Last(); }
    SaleRig rig;
};

// What a refusal must leave as it was.
std::string Snapshot(TCheck& check) {
    // The separators keep neighbouring values from running together, and the receipt's discount
    // and state are included because a refused change must not move those either.
    const TCheckItem& l = *check.items->Last();
    return l.quantity.ToString() + "|" + l.price.ToString() + "|" + l.discount.ToString() + "|" +
           std::to_string(l.discount.kind) + "|" + std::to_string(l.denyFlags) + "|" + check.head->discount.ToString() +
           "|" + std::to_string(check.state);
}

// One refused change. setup may be empty and runs after the sale; change must throw, and text is
// the whole message expected.
struct Refusal {
    const char* name;
    std::function<void(SaleRig&)> setup;
    std::function<void(TCheck&)> change;
    std::string text;
};

TEST_F(LineChanges, RefusalsByCatalogueKeyLeaveTheLineUnchanged) {
    auto fuel = [](SaleRig& r) {
        // A line counts as fuel when its goods type equals the configured one, so the setting and
        // the line both get 9.
        r.Settings([](TSaleSettings& s) { s.fuelType = 9; });
        r.check.items->Last()->code.type = 9;
    };
    auto printed = [](SaleRig& r) { r.check.items->Last()->printed = 1; };
    const std::vector<Refusal> cases = {
        {"quantity of a fuel line", fuel, [](TCheck& c) { c.SetItemQuantity("2"); }, Msg("ItemQuantityDisabled")},
        {"quantity of a printed line", printed, [](TCheck& c) { c.SetItemQuantity("2"); }, Msg("ItemQuantityDisabled")},
        {"quantity of a linked line", [](SaleRig& r) { r.check.items->Last()->parentIndex = 0; },
         [](TCheck& c) { c.SetItemQuantity("2"); }, Msg("ItemQuantityDisabled")},
        {"quantity change denied", [](SaleRig& r) { r.check.items->Last()->SetQuantityChangeAllowed(false); },
         [](TCheck& c) { c.SetItemQuantity("2"); }, Msg("ItemQuantityDisabled")},
        {"quantity of a prepaid card",
         [](SaleRig& r) {
             // The same pairing of setting and goods type as for fuel, but a prepaid card has its
             // own message.
             r.Settings([](TSaleSettings& s) { s.payCardType = 11; });
             r.check.items->Last()->code.type = 11;
         },
         [](TCheck& c) { c.SetItemQuantity("2"); }, Msg("PayCardQuantityDisabled")},
        {"decimals the unit has not", nullptr, [](TCheck& c) { c.SetItemQuantity("1.500"); },
         Msg("IllegalQuantityDecimalPosition")},
        {"quantity above the maximum", nullptr, [](TCheck& c) { c.SetItemQuantity("1001"); },
         Msg("TooLargeQuantity", 1000)},
        {"quantity of zero", nullptr, [](TCheck& c) { c.SetItemQuantity("0"); }, Msg("QuantityNotDefined")},
        {"negative quantity", nullptr, [](TCheck& c) { c.SetItemQuantity("-2"); }, Msg("QuantityNotDefined")},
        {"quantity whose sum leaves the range",
         [](SaleRig& r) {
             // Raised so that 2000000 passes the quantity limit and only the sum, 2000000 times
             // 20, can be refused.
             r.Settings([](TSaleSettings& s) { s.maxQuantity = 3000000; });
             r.check.items->Last()->price.FromInt(20);
         },
         [](TCheck& c) { c.SetItemQuantity("2000000"); }, Msg("TooLargeSumm")},
        {"quantity above the stock",
         [](SaleRig& r) { r.Settings([](TSaleSettings& s) { s.restControl = 2; }); },
         [](TCheck& c) { c.SetItemQuantity("2"); }, Msg("RestSaleDeny", "Bread", "100")},
        {"price of a fuel line", fuel, [](TCheck& c) { c.SetItemPriceText("2.00", false); },
         Msg("ItemQuantityDisabled")},
        {"price of a printed line", printed, [](TCheck& c) { c.SetItemPriceText("2.00", true); },
         Msg("ItemPriceDisabled")},
        {"price change denied, no right", [](SaleRig& r) { r.check.items->Last()->SetPriceChangeAllowed(false); },
         [](TCheck& c) { c.SetItemPriceText("2.00", false); }, Msg("ItemPriceDisabled")},
        {"price above the maximum", nullptr, [](TCheck& c) { c.SetItemPriceText("1000.01", false); },
         Msg("TooLargePrice", 1000)},
        {"price whose sum leaves the range",
         [](SaleRig& r) {
             // Raised for the same reason: 3000000 is now an allowed price, and its product with
             // the quantity of 1000 is what fails.
             r.Settings([](TSaleSettings& s) { s.maxPrice = 10000000; });
             r.check.items->Last()->quantity.FromInt(1000);
         },
         [](TCheck& c) { c.SetItemPriceText("3000000", false); }, Msg("TooLargeSumm")},
        {"price in payment", [](SaleRig& r) { r.check.state = CheckPayment; },
         [](TCheck& c) { c.SetItemPriceText("2.00", false); }, Msg("ItemPriceDisabled")},
        {"policy price above the maximum", nullptr, [](TCheck& c) { c.SetItemPrice(1000.5f, 0); },
         Msg("TooLargePrice", 1000)},
        {"discount of an action line", [](SaleRig& r) { r.check.items->Last()->code.actionPrice = 1; },
         [](TCheck& c) { c.SetItemDiscountText("10"); }, Msg("DiscDeny", "Bread")},
        {"discount denied", [](SaleRig& r) { r.check.items->Last()->SetDiscountAllowed(false); },
         [](TCheck& c) { c.SetItemDiscountText("10"); }, Msg("DiscDeny", "Bread")},
        {"discount with a customer policy",
         [](SaleRig& r) {
             // Puts the line under a customer policy, which rules out a typed discount even though
             // the line itself allows one.
             r.check.head->customer.subclientCode = "5";
             r.check.head->customer.policy = 3;
         },
         [](TCheck& c) { c.SetItemDiscountText("10"); }, Msg("DiscDeny", "Bread")},
        {"discount above 100 percent", nullptr, [](TCheck& c) { c.SetItemDiscountText("100.01"); },
         Msg("DiscDeny", "Bread")},
        {"receipt discount above 100 percent", nullptr, [](TCheck& c) { c.SetReceiptDiscount("150"); },
         Msg("DiscDeny", "")},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts as a new sale; an earlier one may have left the receipt in payment,
        // where goods are not accepted.
        rig.check.state = CheckEmpty;
        ASSERT_TRUE(rig.check.SaleEntry("100", ""));
        if (c.setup) c.setup(rig);
        // Taken after setup, so that only what the refused change did would show as a difference.
        const std::string before = Snapshot(rig.check);
        try {
            c.change(rig.check);
            ADD_FAILURE() << "not refused";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
        EXPECT_EQ(Snapshot(rig.check), before);
        // Sale settings outlive a case. Without this, a raised limit or a fuel type would govern
        // the cases after it.
        SetSaleSettings(TSaleSettings());
    }
}

TEST_F(LineChanges, QuantityLimitsAndUnits) {
    ASSERT_TRUE(rig.check.SaleEntry("100", ""));
    EXPECT_TRUE(rig.check.SetItemQuantity("1000"));   // exactly the maximum
    EXPECT_EQ(Last().quantity.ToString(), "1000.000");
    // The peer is told the quantity and the resulting sum: 1000 times 1.50.
    EXPECT_EQ(rig.peers->calls.back(), "QuantityText 1000 1500.00");
    EXPECT_TRUE(rig.check.SetItemQuantity("3"));      // no decimals for a whole-number unit
    EXPECT_EQ(Last().quantity.ToString(), "3.000");

    ASSERT_TRUE(rig.check.SaleEntry("200", ""));
    // Empty text makes SetItemQuantity read the scale instead.
    rig.peers->weight = "0.755";
    EXPECT_TRUE(rig.check.SetItemQuantity(""));       // the scale's weight
    EXPECT_EQ(Last().quantity.ToString(), "0.755");
    rig.peers->weight = "0.7555";
    EXPECT_THROW(rig.check.SetItemQuantity(""), platform::Exception);   // the weight passes the same test
    // The refused weight leaves the earlier one on the line.
    EXPECT_EQ(Last().quantity.ToString(), "0.755");

    rig.check.state = CheckPayment;
    // In payment a quantity change is answered with false, while a price change in the same state
    // throws.
    EXPECT_FALSE(rig.check.SetItemQuantity("2"));
}

TEST_F(LineChanges, PriceChangeOfADeniedLineNeedsTheCashiersRightOrForce) {
    ASSERT_TRUE(rig.check.SaleEntry("100", ""));
    Last().SetPriceChangeAllowed(false);
    // Neither the right nor force is given here; each of them is then shown to be enough alone.
    EXPECT_THROW(rig.check.SetItemPriceText("2.00", false), platform::Exception);
    rig.peers->priceRight = true;
    rig.check.SetItemPriceText("2.00", false);
    EXPECT_EQ(Last().price.ToString(), "2.00");
    // The right is withdrawn so that only the force argument can let the next change through.
    rig.peers->priceRight = false;
    rig.check.SetItemPriceText("2.50", true);
    EXPECT_EQ(Last().price.ToString(), "2.50");
    EXPECT_EQ(rig.peers->calls.back(), "ShowPrice 2.50 2.50");
}

TEST_F(LineChanges, LineDiscountsStayWithinTheLine) {
    ASSERT_TRUE(rig.check.SaleEntry("100", ""));
    // Exactly 100 percent is still allowed and brings the line to zero; 100.01 is refused.
    rig.check.SetItemDiscountText("100");
    EXPECT_EQ(Last().GetDiscountedSum().ToString(), "0.00");
    // Money off one unit above its price would make the line negative.
    EXPECT_FALSE(rig.check.SetItemDiscount(1.51f, 0, true, true));
    // The refused money discount has not replaced the 100 percent set before.
    EXPECT_EQ(Last().discount.percent.ToString(), "100.00");
    // With the third argument true the value is money off one unit, so 1.50 off a price of 1.50
    // leaves 0.00. With false it is a percentage.
    EXPECT_TRUE(rig.check.SetItemDiscount(1.50f, 0, true, false));
    EXPECT_EQ(Last().GetDiscountedSum().ToString(), "0.00");
    // An action line takes no discount, not even a forced one.
    Last().code.actionPrice = 1;
    // The typed form throws for an action line; this one answers false.
    EXPECT_FALSE(rig.check.SetItemDiscount(0.10f, 0, true, true));
}

TEST_F(LineChanges, ADiscountOnAPrintedLineDecidesWhetherItMayBeSold) {
    ASSERT_TRUE(rig.check.SaleEntry("100", ""));
    rig.check.SetItemDiscountText("10");
    Last().printed = 1;
    // The device already has the line with 10 percent, so 5 cannot be applied. The line keeps its
    // discount but is barred from sale because the two differ.
    EXPECT_FALSE(rig.check.SetItemDiscount(5.0f, 0, false, true));
    EXPECT_FALSE(Last().IsSaleAllowed());
    // Still answered with false, as nothing is changed, but 10 equals the printed discount and so
    // lifts the bar.
    EXPECT_FALSE(rig.check.SetItemDiscount(10.0f, 0, false, true));
    EXPECT_TRUE(Last().IsSaleAllowed());
    EXPECT_EQ(Last().discount.percent.ToString(), "10.00");
}

TEST_F(LineChanges, ReceiptDiscountOnlyWhileGoodsAreEntered) {
    // An empty receipt has nothing to discount; the call answers false and does not throw.
    EXPECT_FALSE(rig.check.SetReceiptDiscount("5"));
    ASSERT_TRUE(rig.check.SaleEntry("100", ""));
    EXPECT_TRUE(rig.check.SetReceiptDiscount("10"));
    // Accepting the discount moves the receipt on to payment, which is why the second one is
    // refused and 10 percent stays.
    EXPECT_EQ(rig.check.state, CheckPayment);
    EXPECT_EQ(rig.check.head->discount.percent.ToString(), "10.00");
    EXPECT_FALSE(rig.check.SetReceiptDiscount("20"));
    EXPECT_EQ(rig.check.head->discount.percent.ToString(), "10.00");
}

}  // namespace
