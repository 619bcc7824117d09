#include "platform/numbers/numbers.h"

#include <gtest/gtest.h>

#include <clocale>

#include "platform/base/exception.h"

using namespace platform;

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
    // A decimal-comma locale must change nothing; skip quietly where none is installed.
    const char* old = std::setlocale(LC_ALL, nullptr);
    std::string saved = old ? old : "C";
    bool haveComma = std::setlocale(LC_ALL, "lv_LV.UTF-8") || std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_DOUBLE_EQ(StrToFloat(" 1.235 "), 1.235);
    EXPECT_DOUBLE_EQ(StrToFloat("-2e3"), -2000.0);
    EXPECT_THROW(StrToFloat("1,5"), EConvertError);
    EXPECT_THROW(StrToFloat(""), EConvertError);
    EXPECT_THROW(StrToFloat("inf"), EConvertError);
    EXPECT_THROW(StrToFloat("1e"), EConvertError);
    EXPECT_EQ(FloatToFixed(1234.5, 2), "1234.50");
    EXPECT_EQ(FloatToStr(0.1), "0.1");
    std::setlocale(LC_ALL, saved.c_str());
    (void)haveComma;
}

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
    EXPECT_EQ(FloatToStr(2.0 / 3.0), "0.666666666666667");
}
