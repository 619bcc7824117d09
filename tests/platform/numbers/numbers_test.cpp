/*
 * Checks the conversions between numbers and text: which texts are accepted as integers or floats,
 * and how floats are written in fixed and in general form. The parsing tests expect refused text
 * to raise EConvertError or to make the Try form return false, and one test repeats float work
 * under a decimal-comma locale.
 */
#include "platform/numbers/numbers.h"

#include <gtest/gtest.h>


#include "platform/base/exception.h"
#include "platform/format/format.h"
#include "tests/support/comma_locale.h"

using namespace platform;

// Blanks are allowed in front but not behind, unlike for floats, where " 1.235 " parses. The
// limits are those of 32 bits: 2147483648 is one too many.
TEST(Numbers, IntegersParseStrictly) {
    struct Row { const char* text; bool ok; int64_t value; };
    const Row rows[] = {
        {"12", true, 12},        {"  -7", true, -7},       {"+3", true, 3},
        {"$1F", true, 31},       {"0x10", true, 16},       {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0}, {"", false, 0},          {"12 ", false, 0},
        {"1.0", false, 0},       {"abc", false, 0},        {"-", false, 0},
    };
    for (const auto& r : rows) {
        int32_t v = 0;
        EXPECT_EQ(TryStrToInt(r.text, v), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(v, r.value) << r.text;
        }
    }
    EXPECT_THROW(StrToInt("x1"), EConvertError);
    EXPECT_EQ(StrToIntDef("x", 5), 5);
}

TEST(Numbers, FloatsIgnoreTheProcessLocale) {
    // The locale lasts as long as this object. Without such a locale the test would prove nothing,
    // so it is skipped.
    ScopedCommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << "no decimal-comma locale can be built here";
    EXPECT_DOUBLE_EQ(StrToFloat(" 1.235 "), 1.235);
    EXPECT_DOUBLE_EQ(StrToFloat("-2e3"), -2000.0);
    EXPECT_THROW(StrToFloat("1,5"), EConvertError);
    EXPECT_EQ(FloatToFixed(1234.5, 2), "1234.50");
    EXPECT_EQ(FloatToStr(0.1), "0.1");
    EXPECT_EQ(FormatV("%.2f|%e", 2.5, 1.5), "2.50|1.50000000000000E+000");
}

TEST(Numbers, FloatTextIsStrict) {
    EXPECT_THROW(StrToFloat("1,5"), EConvertError);
    EXPECT_THROW(StrToFloat(""), EConvertError);
    EXPECT_THROW(StrToFloat("inf"), EConvertError);
    EXPECT_THROW(StrToFloat("1e"), EConvertError);
    EXPECT_THROW(StrToFloat("1e999999"), EConvertError);
}

// 9.995 has no exact binary form, yet its decimal digits must round up to 10.00. A negative value
// that rounds to zero loses its minus sign.
TEST(Numbers, FixedRoundsHalfAwayFromZeroOnDecimalDigits) {
    struct Row { long double v; int dec; const char* text; };
    const Row rows[] = {
        {0.125L, 2, "0.13"},  {-0.125L, 2, "-0.13"}, {2.5L, 0, "3"},      {0.004L, 2, "0.00"},
        {-0.004L, 2, "0.00"}, {9.995L, 2, "10.00"},  {0.0L, 3, "0.000"},  {123456789.0L, 2, "123456789.00"},
        {1e-10L, 2, "0.00"},  {0.5L, 0, "1"},        {99.5L, 0, "100"},
    };
    for (const auto& r : rows) EXPECT_EQ(FloatToFixed(r.v, r.dec), r.text) << static_cast<double>(r.v);
}

TEST(Numbers, GeneralFormHasFifteenDigits) {
    EXPECT_EQ(FloatToStr(1.5), "1.5");
    EXPECT_EQ(FloatToStr(-1.4985f * 3.0L), FloatToStr(static_cast<long double>(-1.4985f * 3.0L)));
    EXPECT_EQ(FloatToStr(1e20), "1E20");
    EXPECT_EQ(FloatToStr(1e-10), "1E-10");
    EXPECT_EQ(FloatToStr(0.00001), "0.00001");
    EXPECT_EQ(FloatToStr(100), "100");
    // The last of the fifteen digits is rounded, hence the 7.
    EXPECT_EQ(FloatToStr(2.0 / 3.0), "0.666666666666667");
}
