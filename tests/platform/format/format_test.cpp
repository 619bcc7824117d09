/*
 * Pins down the format language of FormatV by comparing whole results: width, precision, argument
 * indexes and number styles. Several results differ from printf, and arguments that do not fit the
 * format raise EConvertError.
 */
#include "platform/format/format.h"

#include <gtest/gtest.h>

#include "platform/base/exception.h"

using namespace platform;

TEST(Format, FormsTheMessagesUse) {
    EXPECT_EQ(FormatV("%s and %d", "a", 5), "a and 5");
    EXPECT_EQ(FormatV("%4.4d", 7), "0007");
    EXPECT_EQ(FormatV("%2.2d:%2.2d", 5, 30), "05:30");
    // Precision counts digits without the sign, so -7 takes five characters.
    EXPECT_EQ(FormatV("%4.4d", -7), "-0007");
    EXPECT_EQ(FormatV("%.2f", 1.005), "1.00");        // the binary value is below 1.005
    // 0.125 is exact in binary, a true tie, and it rounds away from zero.
    EXPECT_EQ(FormatV("%.2f", 0.125), "0.13");
    EXPECT_EQ(FormatV("%8.2f|", 3.14159), "    3.14|");
    EXPECT_EQ(FormatV("%-8.2f|", 3.14159), "3.14    |");
    EXPECT_EQ(FormatV("%6.6f", 1.5), "1.500000");
    EXPECT_EQ(FormatV("%f", 2.0), "2.00");
    // Each asterisk takes an argument before the value: width 5, precision 5, then 42.
    EXPECT_EQ(FormatV("%*.*d", 5, 5, 42), "00042");
    EXPECT_EQ(FormatV("%x", 255), "FF");
    EXPECT_EQ(FormatV("%.4x", 10), "000A");
    EXPECT_EQ(FormatV("%.3s", "abcdef"), "abc");
    EXPECT_EQ(FormatV("%5s|%-5s|", "ab", "cd"), "   ab|cd   |");
    EXPECT_EQ(FormatV("100%%"), "100%");
    EXPECT_EQ(FormatV("%n", 1234567.891), "1,234,567.89");
    EXPECT_EQ(FormatV("%e", 1234.5), "1.23450000000000E+003");
}

TEST(Format, IndexFormPicksArgumentsAndContinuesAfterThem) {
    EXPECT_EQ(FormatV("Error #%0:s:\n%1:s.", "12", "Paper"), "Error #12:\nPaper.");
    // An index also moves the position: after %0 the plain %s takes argument 1, giving b again.
    EXPECT_EQ(FormatV("%1:s %0:s %s", "a", "b"), "b a b");
}

TEST(Format, MissingOrMismatchedArgumentsRaise) {
    EXPECT_THROW(FormatV("%s %s", "a"), EConvertError);
    EXPECT_THROW(FormatV("%d", "text"), EConvertError);
    // Integers are not converted for %s or %f.
    EXPECT_THROW(FormatV("%s", 5), EConvertError);
    EXPECT_THROW(FormatV("%f", 5), EConvertError);
    EXPECT_THROW(FormatV("%5:s", "a"), EConvertError);
    EXPECT_THROW(FormatV("abc %"), EConvertError);
    EXPECT_THROW(FormatV("%q", 1), EConvertError);
}

TEST(Format, ArgumentTextIsNeverReadAsAFormat) {
    EXPECT_EQ(FormatV("[%s]", "%s%d%n%x"), "[%s%d%n%x]");
    EXPECT_EQ(FormatV("%d%%", 50), "50%");
}
