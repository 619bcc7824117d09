/*
 * Checks the conversions between calendar parts, texts, Unix time and a date held as one double.
 * The whole part counts days from 30.12.1899 and the fraction is the time of day, so encoding,
 * decoding and formatting must agree on both. Impossible dates and times throw instead of rolling
 * over into the next day or month.
 */
#include "platform/datetime/datetime.h"

#include <gtest/gtest.h>

#include "platform/base/exception.h"

using namespace platform;

TEST(DateTime, DaysCountFromTheZeroDate) {
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(EncodeDate(1970, 1, 1), 25569.0);
    EXPECT_DOUBLE_EQ(EncodeDate(2000, 2, 29), 36585.0);
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 29), -1.0);
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
}

TEST(DateTime, RoundTripsDatesAndTimes) {
    for (int y : {1900, 1999, 2000, 2024, 2100})
        for (int m = 1; m <= 12; ++m) {
            // The last day of each month just before midnight is where a rounding error would
            // spill into the next day. 1900 and 2100 have no 29 February, 2000 and 2024 do.
            TDateTime v = EncodeDateTime(y, m, DaysInMonth(y, m), 23, 59, 58, 999);
            DateParts d = DecodeDate(v);
            TimeParts t = DecodeTime(v);
            EXPECT_EQ(d.year, y);
            EXPECT_EQ(d.month, m);
            EXPECT_EQ(d.day, DaysInMonth(y, m));
            EXPECT_EQ(t.hour, 23);
            EXPECT_EQ(t.minute, 59);
            EXPECT_EQ(t.second, 58);
            EXPECT_EQ(t.msec, 999);
        }
    // Sunday counts as 1, so Thursday is 5.
    EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 17)), 5);  // a Thursday
}

TEST(DateTime, FixedPositionTexts) {
    TDateTime v = EncodeDateTime(2007, 3, 5, 8, 4, 9, 7);
    EXPECT_EQ(DateToStr(v), "05.03.2007");
    EXPECT_EQ(TimeToStr(v), "08:04:09");
    EXPECT_EQ(FormatDateTime("yyyymmdd", v), "20070305");
    EXPECT_EQ(FormatDateTime("hh:mm", v), "08:04");        // minutes after an hour
    EXPECT_EQ(FormatDateTime("yymmddhhnnsszzz", v), "070305080409007");
    EXPECT_EQ(FormatDateTime("d.m.yy 'at' h", v), "5.3.07 at 8");
    EXPECT_EQ(DateTimeToStr(kZeroDate), "30.12.1899 00:00:00");
}

TEST(DateTime, UnixTimeRoundTrip) {
    TDateTime v = EncodeDateTime(2026, 6, 1, 12, 30, 0);
    EXPECT_NEAR(FromUnixLocal(ToUnixLocal(v)), v, 1e-9);
    // time() drops the fraction of a second and the clock is read twice, hence two seconds of
    // tolerance.
    EXPECT_LT(std::abs(FromUnixLocal(std::time(nullptr)) - Now()), 2.0 / 86400);
}
