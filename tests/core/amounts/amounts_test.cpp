/*
 * Checks the fixed-point amounts, which hold a whole number in `value` and carry their own count
 * of decimals. The tests build operands from raw numbers and compare raw results, so the rounding
 * of each operation shows directly. A sum counts hundredths and a quantity thousandths: 1234 in a
 * sum is 12.34, and the same amount in a quantity is 12340. Binary fractions come in only where
 * conversion from floating point is itself under test.
 */
#include "core/amounts/amounts.h"

#include <gtest/gtest.h>

#include "platform/base/exception.h"
#include "tests/support/comma_locale.h"

namespace {

TQuantity Q(int32_t v) { TQuantity q; q.value = v; return q; }
TSumm S(int32_t v) { return TSumm::OfValue(v); }
TPrice P(int32_t v) { TPrice p; p.value = v; return p; }

}  // namespace

// Going from thousandths to cents drops one digit, and a tie moves away from zero on both sides:
// 1005 gives 101 and -1005 gives -101. The row -1000 shows that an exact negative amount isn't
// pushed a cent further.
TEST(Amounts, AssignRescalesHalfAwayFromZero) {
    struct Row { int32_t quantity; int32_t cents; };
    const Row rows[] = {{1005, 101}, {-1005, -101}, {-1000, -100}, {1004, 100}, {-1004, -100}, {4, 0}, {-5, -1}};
    for (const auto& r : rows) {
        TSumm s;
        s.Assign(Q(r.quantity));
        EXPECT_EQ(s.value, r.cents) << r.quantity;
    }
    TQuantity q;
    q.Assign(S(1234));
    EXPECT_EQ(q.value, 12340);
}

TEST(Amounts, MultiplyGivesMoneyRoundedToTheCent) {
    struct Row { int32_t price; int32_t quantity; int32_t cents; };
    // The raw product is divided by 1000 for the quantity's decimals: 199 * 333 = 66267 gives 66,
    // while 1 * 500 is exactly half a cent and gives 1.
    const Row rows[] = {{250, 3000, 750}, {1, 499, 0}, {1, 500, 1}, {-1, 500, -1}, {199, 333, 66},
                        {2147483647, 1000, 2147483647}};
    for (const auto& r : rows) EXPECT_EQ(TBaseFinance::Multiply(P(r.price), Q(r.quantity)).value, r.cents);
    // 2147483647 * 1001 / 1000 is about 2149631130, past 32 bits, so the call must throw. The
    // catch also checks that the exception carries a message, which EXPECT_THROW would not.
    try {
        TBaseFinance::Multiply(S(2147483647), Q(1001));
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(std::string(e.what()).empty(), false);
    }
    // The other corner of the range, and a product that needs all 64 bits.
    EXPECT_THROW(TBaseFinance::Multiply(S(-2147483647 - 1), Q(-2147483647 - 1)), platform::Exception);
}

TEST(Amounts, TextForms) {
    struct Row { int32_t value; int32_t decimals; const char* text; };
    // The smallest 32-bit value has no positive counterpart, so its text can't come from negating
    // it in 32 bits.
    const Row rows[] = {{1234, 2, "12.34"}, {5, 2, "0.05"}, {0, 2, "0.00"}, {-5, 2, "-0.05"}, {1, 3, "0.001"},
                        {0, 4, "0.0000"}, {-1, 2, "-0.01"}, {-2147483647 - 1, 2, "-21474836.48"}};
    for (const auto& r : rows) {
        TBaseFinance v = TBaseFinance::CreateWithDecimals(r.decimals);
        v.value = r.value;
        EXPECT_EQ(v.ToString(), r.text);
    }
    TSumm s;
    s.FromString(" 1.235 ");
    EXPECT_EQ(s.value, 124);
    s.FromString("-1.235");
    EXPECT_EQ(s.value, -124);
    EXPECT_THROW(s.FromString("1,5"), platform::EConvertError);
    EXPECT_THROW(s.FromString(""), platform::EConvertError);
    EXPECT_EQ(s.value, -124);  // unchanged by the failures
    s.AddString("0.24");
    EXPECT_EQ(s.value, -100);
}

TEST(Amounts, FloatsFollowTheirPrecisionRules) {
    TSumm s;
    s.FromDouble(1.005);   // its binary form is below 1.005
    EXPECT_EQ(s.value, 100);
    s.FromDouble(2.675);   // so is the double nearest 2.675 plus half a cent
    EXPECT_EQ(s.value, 267);
    // -0.125 is exact in binary, so this is a true tie at -12.5 cents.
    s.FromFloat(-0.125f);
    EXPECT_EQ(s.value, -13);
    s.value = 1000;
    s.MulFloat(0.333f);
    EXPECT_EQ(s.value, 333);
    s.FromInt(5);
    EXPECT_EQ(s.value, 500);
    EXPECT_TRUE(s.EqualsNumber(5.0));
    EXPECT_TRUE(s.LessThan(5.006));
    // Comparison works to the cent: 5.004 comes to 5.00, so it isn't greater, though plain doubles
    // would say it is.
    EXPECT_FALSE(s.LessThan(5.004));
    EXPECT_TRUE(s.IsNotGreater(5.0));
    EXPECT_TRUE(s.GreaterThan(4.994));
}

TEST(Amounts, AddChecksDecimalsButSumDoesNot) {
    TSumm s = S(100);
    EXPECT_THROW(s.Add(Q(1000)), platform::Exception);
    EXPECT_EQ(s.value, 100);
    // Sum adds the raw values without rescaling: 100 + 1000 = 1100, although the operands have
    // different decimals.
    EXPECT_EQ(TSumm::Sum(s, Q(1000)).value, 1100);
    EXPECT_EQ(TSumm::Difference(s, S(250)).value, -150);
    EXPECT_EQ(TSumm::Negate(s).value, -100);
    // Unchecked operations wrap instead of being undefined.
    TSumm big = S(2147483647);
    big.Add(S(1));
    EXPECT_EQ(big.value, -2147483647 - 1);
    TSumm m;
    // 2147483647 * 100 wraps modulo 2^32 to -100.
    m.FromInt(2147483647);
    EXPECT_EQ(m.value, -100);
}

TEST(Amounts, Discounts) {
    TDiscount percent;
    percent.SetText("10", 0);
    EXPECT_EQ(percent.ApplyTo(S(999), Q(1000)).value, 899);
    EXPECT_EQ(percent.ToString(), "10.00");

    TDiscount money;
    money.SetText("0.5", 1);
    EXPECT_EQ(money.ToString(), "0.500");
    // Kind 1 takes money off per unit: 0.50 * 3.000 = 1.50, so 999 becomes 849. Kind 0 is a
    // percentage and doesn't depend on the quantity here.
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
}

TEST(Amounts, DecimalCommaLocaleChangesNothing) {
    ScopedCommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << "no decimal-comma locale can be built here";
    TSumm s;
    s.FromString("12.34");
    EXPECT_EQ(s.value, 1234);
    EXPECT_EQ(s.ToString(), "12.34");
    EXPECT_THROW(s.FromString("12,34"), platform::EConvertError);
    TDiscount d;
    d.SetText("0.5", 1);
    EXPECT_EQ(d.ApplyTo(S(999), Q(3000)).value, 849);
}
