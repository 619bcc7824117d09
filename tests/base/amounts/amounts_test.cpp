/*
 * Pins down the fixed-point arithmetic of the money, quantity and discount types, whose value is a
 * whole number of their smallest decimal unit. Most tests run a table of rows through one
 * operation and compare these raw integers, so a rounding slip of a single unit shows. The rules
 * that recur are rounding half away from zero, an exception instead of a wrapped result, and a
 * target left unchanged when an operation fails. Text is read and written with a decimal point
 * whatever the locale.
 */
#include "base/amounts/amounts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/catalogue/messages.h"

#include "platform/base/exception.h"
#include "tests/support/comma_locale.h"

namespace {

// These helpers take the raw integer, not the amount: Q(1005) is 1.005 with three decimals,
// S(1234) is 12.34 with two.
TQuantity Q(int32_t v) { TQuantity q; q.value = v; return q; }
TSumm S(int32_t v) { return TSumm::OfValue(v); }
TPrice P(int32_t v) { TPrice p; p.value = v; return p; }

}  // namespace

TEST(Amounts, AssignRescalesHalfAwayFromZero) {
    struct Row { int32_t quantity; int32_t cents; };
    // Going from three decimals to two divides by ten: 1005 is 100.5 cents and becomes 101, -5 is
    // half a cent below zero and becomes -1, while 4 falls to 0.
    const Row rows[] = {{1005, 101}, {-1005, -101}, {-1000, -100}, {1004, 100}, {-1004, -100}, {4, 0}, {-5, -1}};
    for (const auto& r : rows) {
        TSumm s;
        s.Assign(Q(r.quantity));
        EXPECT_EQ(s.value, r.cents) << r.quantity;
    }
    TQuantity q;
    // The other way only adds a digit, 12.34 to 12.340, so nothing is rounded.
    q.Assign(S(1234));
    EXPECT_EQ(q.value, 12340);
}

TEST(Amounts, MultiplyGivesMoneyRoundedToTheCent) {
    struct Row { int32_t price; int32_t quantity; int32_t cents; };
    // The raw product is divided by 1000 to return to cents: 199 * 333 = 66267 gives 66, and 1 *
    // 500 is a tie that gives 1. The last row needs 64 bits on the way, yet its result just fits.
    const Row rows[] = {{250, 3000, 750}, {1, 499, 0}, {1, 500, 1}, {-1, 500, -1}, {199, 333, 66},
                        {2147483647, 1000, 2147483647}};
    for (const auto& r : rows) EXPECT_EQ(TBaseFinance::Multiply(P(r.price), Q(r.quantity)).value, r.cents);
    try {
        // A factor of 1.001 takes the largest sum past 32 bits.
        TBaseFinance::Multiply(S(2147483647), Q(1001));
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(std::string(e.what()).empty(), false);
    }
    // The other corner of the range, and a product that needs all 64 bits.
    EXPECT_THROW(TBaseFinance::Multiply(S(-2147483647 - 1), Q(-2147483647 - 1)), platform::Exception);
    // Whole numbers brought up to cents: more than 64 bits before the check.
    TBaseFinance whole = TBaseFinance::CreateWithDecimals(0);
    whole.value = 2147483647;
    EXPECT_THROW(TBaseFinance::Multiply(whole, whole), platform::Exception);
    whole.value = 3;
    // The result is in cents even when neither factor has decimals: 3 * 3 = 9 whole units, so 900.
    EXPECT_EQ(TBaseFinance::Multiply(whole, whole).value, 900);
}

TEST(Amounts, TextForms) {
    struct Row { int32_t value; int32_t decimals; const char* text; };
    // With -5 the whole part is zero, so the sign has to come from the value itself. The smallest
    // 32-bit number has no positive counterpart, so it cannot simply be negated before printing.
    const Row rows[] = {{1234, 2, "12.34"}, {5, 2, "0.05"}, {0, 2, "0.00"}, {-5, 2, "-0.05"}, {1, 3, "0.001"},
                        {0, 4, "0.0000"}, {-1, 2, "-0.01"}, {-2147483647 - 1, 2, "-21474836.48"}};
    for (const auto& r : rows) {
        TBaseFinance v = TBaseFinance::CreateWithDecimals(r.decimals);
        v.value = r.value;
        EXPECT_EQ(v.ToString(), r.text);
    }
    TSumm s;
    // Spaces around the number are accepted, and a third decimal is rounded away from zero on a
    // tie: 1.235 gives 124 and -1.235 gives -124.
    s.FromString(" 1.235 ");
    EXPECT_EQ(s.value, 124);
    s.FromString("-1.235");
    EXPECT_EQ(s.value, -124);
    EXPECT_THROW(s.FromString("1,5"), platform::EConvertError);
    EXPECT_THROW(s.FromString(""), platform::EConvertError);
    EXPECT_EQ(s.value, -124);  // unchanged by the failures
    // Works from the -1.24 that survived the failed reads: -124 + 24 = -100.
    s.AddString("0.24");
    EXPECT_EQ(s.value, -100);
}

TEST(Amounts, FloatsFollowTheirPrecisionRules) {
    TSumm s;
    s.FromDouble(1.005);   // its binary form is below 1.005
    EXPECT_EQ(s.value, 100);
    s.FromDouble(2.675);   // so is the double nearest 2.675 plus half a cent
    EXPECT_EQ(s.value, 267);
    // -0.125 is exact in binary, so this is a true tie and goes away from zero to -13.
    s.FromFloat(-0.125f);
    EXPECT_EQ(s.value, -13);
    s.value = 1000;
    s.MulFloat(0.333f);
    EXPECT_EQ(s.value, 333);
    s.FromInt(5);
    EXPECT_EQ(s.value, 500);
    EXPECT_TRUE(s.EqualsNumber(5.0));
    // Differences under half a cent do not count: 5.006 is larger than 5.00, but 5.004 is taken as
    // equal to it.
    EXPECT_TRUE(s.LessThan(5.006));
    EXPECT_FALSE(s.LessThan(5.004));
    EXPECT_TRUE(s.IsNotGreater(5.0));
    EXPECT_TRUE(s.GreaterThan(4.994));
}

TEST(Amounts, AddChecksDecimalsButSumDoesNot) {
    TSumm s = S(100);
    // One has two decimals and the other three, so Add refuses and s stays at 100.
    EXPECT_THROW(s.Add(Q(1000)), platform::Exception);
    EXPECT_EQ(s.value, 100);
    // Sum adds the raw integers as they are, 100 + 1000 = 1100, although the amounts are 1.00 and
    // 1.000.
    EXPECT_EQ(TSumm::Sum(s, Q(1000)).value, 1100);
    EXPECT_EQ(TSumm::Difference(s, S(250)).value, -150);
    EXPECT_EQ(TSumm::Negate(s).value, -100);
}

// Every operation that can leave 32 bits, once just inside the limit and once
// past it. Past it the operation raises "TooLargeSumm" and the target keeps
// what it held; nothing wraps into a wrong sign.
TEST(Amounts, NoOperationWrapsPastTheLimit) {
    constexpr int32_t kMax = 2147483647;
    // Written as a subtraction because 2147483648 does not fit in an int and the minus sign would
    // be applied only afterwards.
    constexpr int32_t kMin = -2147483647 - 1;
    struct Row {
        const char* name;
        int32_t fits;                                  // the result just inside the limit
        std::function<int32_t()> inside;
        std::function<void(TBaseFinance&)> past;       // applied to a target holding 7
        // Needed for Assign, which overflows only when it rescales: 214748365 cents fit as money,
        // but ten times that, 2147483650, is past the limit as a quantity.
        bool onQuantity = false;                       // the target is a quantity, not money
    };
    // The static operations return a new amount, so their rows store it in t.value themselves;
    // when they raise, that store is not reached. FromInt shows the limit in whole units: 21474836
    // gives 2147483600 cents, while 21474837 would give 2147483700.
    const Row rows[] = {
        {"FromString", kMax, [] { TSumm t; t.FromString("21474836.47"); return t.value; },
         [](TBaseFinance& t) { t.FromString("30000000"); }},
        {"FromString negative", kMin, [] { TSumm t; t.FromString("-21474836.48"); return t.value; },
         [](TBaseFinance& t) { t.FromString("-21474836.49"); }},
        {"AddString", kMax, [] { TSumm t = S(kMax - 1); t.AddString("0.01"); return t.value; },
         [](TBaseFinance& t) { t.AddString("21474836.47"); }},
        {"FromFloat", 2000000000, [] { TSumm t; t.FromFloat(20000000.0f); return t.value; },
         [](TBaseFinance& t) { t.FromFloat(30000000.0f); }},
        {"FromDouble", kMax, [] { TSumm t; t.FromDouble(21474836.47); return t.value; },
         [](TBaseFinance& t) { t.FromDouble(21474836.48); }},
        {"FromInt", 2147483600, [] { TSumm t; t.FromInt(21474836); return t.value; },
         [](TBaseFinance& t) { t.FromInt(21474837); }},
        {"Assign to more decimals", 2147483000, [] { TQuantity t; t.Assign(S(214748300)); return t.value; },
         [](TBaseFinance& t) { t.Assign(S(214748365)); }, true},
        {"Add", kMax, [] { TSumm t = S(kMax - 7); t.Add(S(7)); return t.value; },
         [](TBaseFinance& t) { t.Add(S(kMax)); }},
        {"Add negative", kMin, [] { TSumm t = S(kMin + 7); t.Add(S(-7)); return t.value; },
         [](TBaseFinance& t) { TSumm n = S(-8); n.Add(S(kMin)); t.value = n.value; }},
        {"MulFloat", 2000000000, [] { TSumm t = S(1000000000); t.MulFloat(2.0f); return t.value; },
         [](TBaseFinance& t) { t.MulFloat(1e9f); }},
        {"AddFloat", 2000000007, [] { TSumm t = S(7); t.AddFloat(20000000.0f); return t.value; },
         [](TBaseFinance& t) { t.AddFloat(30000000.0f); }},
        {"Sum", kMax, [] { return TSumm::Sum(S(kMax - 1), S(1)).value; },
         [](TBaseFinance& t) { t.value = TSumm::Sum(S(kMax), S(1)).value; }},
        {"Difference", kMin, [] { return TSumm::Difference(S(kMin + 1), S(1)).value; },
         [](TBaseFinance& t) { t.value = TSumm::Difference(S(kMin), S(1)).value; }},
        {"Negate", -kMax, [] { return TSumm::Negate(S(kMax)).value; },
         [](TBaseFinance& t) { t.value = TSumm::Negate(S(kMin)).value; }},
        {"Multiply", kMax, [] { return TBaseFinance::Multiply(S(kMax), Q(1000)).value; },
         [](TBaseFinance& t) { t.value = TBaseFinance::Multiply(S(kMax), Q(1001)).value; }},
    };
    // Taken from the message catalogue, so the test does not depend on the wording.
    const std::string tooLarge = MessageText("TooLargeSumm");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.inside(), r.fits);
        TSumm money = S(7);
        TQuantity quantity = Q(7);
        // The cast gives both branches a common type, and target refers to the object itself, so a
        // changed value would be seen below.
        TBaseFinance& target = r.onQuantity ? static_cast<TBaseFinance&>(quantity) : money;
        try {
            r.past(target);
            // Unlike FAIL, this does not leave the test, so the remaining rows still run.
            ADD_FAILURE() << "no exception, value " << target.value;
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.what(), tooLarge);
        }
        EXPECT_EQ(target.value, 7);
    }
    // Comparisons never raise: a number past the range is simply larger.
    EXPECT_TRUE(S(kMax).LessThan(1e12));
    EXPECT_TRUE(S(kMin).GreaterThan(-1e12));
    EXPECT_FALSE(S(kMax).EqualsNumber(1e12));
    // A percent discount past 100 that would overflow the sum raises too.
    TDiscount surcharge;
    // A discount of minus 200 percent adds twice the sum, so the result would be three times kMax.
    surcharge.SetText("-200", 0);
    EXPECT_THROW(surcharge.ApplyTo(S(kMax), Q(1000)), platform::Exception);
}

TEST(Amounts, Discounts) {
    TDiscount percent;
    percent.SetText("10", 0);
    // 9.99 less 10 percent is 8.991, which rounds to 8.99.
    EXPECT_EQ(percent.ApplyTo(S(999), Q(1000)).value, 899);
    EXPECT_EQ(percent.ToString(), "10.00");

    TDiscount money;
    money.SetText("0.5", 1);
    EXPECT_EQ(money.ToString(), "0.500");
    // A money discount is taken per unit: 0.50 * 3.000 = 1.50, and 9.99 - 1.50 = 8.49.
    EXPECT_EQ(money.ApplyTo(S(999), Q(3000)).value, 849);
    EXPECT_EQ(money.DiscountOf(S(999), Q(3000)).value, 150);
    EXPECT_EQ(percent.DiscountOf(S(200), Q(1000)).value, 20);

    // SetText keeps the other part; SetNumber clears it.
    TDiscount d;
    d.SetText("10", 0);
    d.SetText("5", 1);
    EXPECT_EQ(d.percent.value, 1000);
    EXPECT_EQ(d.kind, 1);
    d.SetNumber(5, 1);
    EXPECT_EQ(d.percent.value, 0);
    EXPECT_EQ(d.amount.value, 5000);

    TDiscount e;
    e.Assign(d);
    EXPECT_TRUE(e.Equals(d));
    EXPECT_FALSE(e.IsZero());
    EXPECT_TRUE(TDiscount().IsZero());

    // Any kind but 0 is a money discount, and zero by its amount.
    TDiscount kind2;
    kind2.SetText("10", 0);
    kind2.kind = 2;
    // The 10 percent is still stored, but under kind 2 only the amount counts, and that is zero.
    EXPECT_TRUE(kind2.IsZero());
    kind2.amount.SetText("0.5");
    EXPECT_FALSE(kind2.IsZero());
    EXPECT_EQ(kind2.ApplyTo(S(999), Q(3000)).value, 849);
    TDiscount set2;
    set2.SetText("0.5", 2);
    EXPECT_EQ(set2.amount.value, 500);
    EXPECT_EQ(set2.ToString(), "0.500");
    // kind2 still holds its 10 percent and set2 holds none, so Equals leaves out the part that the
    // kind does not use.
    EXPECT_TRUE(set2.Equals(kind2));
    set2.SetNumber(0.25f, 2);
    EXPECT_EQ(set2.amount.value, 250);
    EXPECT_EQ(set2.percent.value, 0);

    // A value that does not read keeps the discount whole, kind and all.
    TDiscount kept;
    kept.SetText("10", 0);
    // The kind may change only after the value has been read, or the old 10 percent would be left
    // behind under a money kind.
    EXPECT_THROW(kept.SetText("abc", 1), platform::EConvertError);
    // This one reads as a number, but with three decimals it is 99999999000, past 32 bits.
    EXPECT_THROW(kept.SetText("99999999", 1), platform::Exception);
    EXPECT_EQ(kept.kind, 0);
    EXPECT_EQ(kept.percent.value, 1000);
}

// Discounts are exact and round half away from zero, whatever the binary
// form of the percent or the amount would give.
TEST(Amounts, DiscountsRoundTiesAwayFromZero) {
    struct Row { const char* discount; uint8_t kind; int32_t sum; int32_t quantity; int32_t after; };
    // For a percent the remainder is rounded, not the discount: 1.25 less 10 percent is 1.125, so
    // 1.13; rounding the discount to 0.13 would leave 1.12. For money the discount is rounded,
    // after multiplying by the quantity: 0.333 * 3 = 0.999 becomes 1.00 and leaves 9.00, where
    // rounding per unit would take off only 0.99.
    const Row rows[] = {
        {"10", 0, 125, 1000, 113},      // 1.125 is a tie
        {"10", 0, -125, -1000, -113},   // and away from zero below it
        {"10", 0, 999, 1000, 899},
        {"33.33", 0, 300, 1000, 200},   // 2.0001
        {"12.5", 0, 4, 1000, 4},        // 0.035 is a tie: 0.04
        {"50", 0, 1, 1000, 1},          // 0.005 is a tie: 0.01
        {"0.005", 1, 100, 1000, 99},    // half a cent off is a cent
        {"0.005", 1, -100, -1000, -99},
        {"0.333", 1, 1000, 3000, 900},  // 0.999 off
        {"0.5", 1, 999, 3000, 849},
    };
    for (const Row& r : rows) {
        TDiscount d;
        d.SetText(r.discount, r.kind);
        EXPECT_EQ(d.ApplyTo(S(r.sum), Q(r.quantity)).value, r.after) << r.discount << " on " << r.sum;
        // DiscountOf has to agree with ApplyTo to the cent, so that the two add up to the sum: 113
        // + 12 = 125.
        EXPECT_EQ(d.DiscountOf(S(r.sum), Q(r.quantity)).value, r.sum - r.after) << r.discount << " on " << r.sum;
    }
}

TEST(Amounts, DecimalCommaLocaleChangesNothing) {
    ScopedCommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << "no decimal-comma locale can be built here";
    TSumm s;
    s.FromString("12.34");
    EXPECT_EQ(s.value, 1234);
    EXPECT_EQ(s.ToString(), "12.34");
    // The comma is still refused, even where the locale writes numbers with one.
    EXPECT_THROW(s.FromString("12,34"), platform::EConvertError);
    TDiscount d;
    d.SetText("0.5", 1);
    // Discount text has to ignore the locale too: were 0.5 cut off at the point, nothing would be
    // taken off 9.99.
    EXPECT_EQ(d.ApplyTo(S(999), Q(3000)).value, 849);
}
