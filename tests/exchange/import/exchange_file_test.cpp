// The line syntax of the exchange files: splitting, conversions, the reader's
// line ends and length limit, and the writer's CR LF.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "exchange/import/exchange_file.h"
#include "platform/base/exception.h"
#include "platform/datetime/datetime.h"
#include "tests/exchange/exchange_fixture.h"

using namespace exchangefile;

TEST(ExchangeFileTest, FieldsSplitAtTabsAndMissingOnesAreEmpty) {
    std::string_view rest = "81\tA\t\tC\n";
    std::vector<std::string> fields;
    // Each call takes one field off the front of the view. Four fields are there and six are read,
    // so the last two come back empty, and the line end is not part of C.
    for (int i = 0; i < 6; ++i) fields.emplace_back(NextTabField(rest));
    EXPECT_EQ(fields, (std::vector<std::string>{"81", "A", "", "C", "", ""}));

    rest = "5;x;;";
    EXPECT_EQ(NextSemicolonField(rest), "5");
    EXPECT_EQ(NextSemicolonField(rest), "x");
    EXPECT_EQ(NextSemicolonField(rest), "");
    EXPECT_EQ(NextSemicolonField(rest), "");
    EXPECT_TRUE(rest.empty());
}

TEST(ExchangeFileTest, IntegerAndNumberConversions) {
    struct Case {
        const char* text;
        int32_t integer;
        double number;
    };
    // The lenient conversions read the leading number and ignore the rest: 2.5E-1x is 2 as an
    // integer and 0.25 as a number. Without a leading number the result is 0. A leading zero does
    // not mean octal, an exponent without digits is dropped, and inf and nan are not taken as
    // numbers.
    const Case cases[] = {
        {"081", 81, 81},      {" 81", 81, 81},     {"81a", 81, 81},   {"x81", 0, 0},
        {"", 0, 0},           {"-12", -12, -12},   {"+7", 7, 7},      {"12.75", 12, 12.75},
        {"1e3", 1, 1000},     {"2.5E-1x", 2, 0.25}, {"3e", 3, 3},     {".5", 0, 0.5},
        {"inf", 0, 0},        {"nan", 0, 0},       {"-", 0, 0},       {"2147483647", 2147483647, 2147483647.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ToInteger(c.text), c.integer);
        EXPECT_DOUBLE_EQ(ToNumber(c.text), c.number);
    }
    // Values that would wrap or overflow are refused, not bent.
    EXPECT_THROW(ToInteger("2147483648"), platform::EConvertError);
    EXPECT_THROW(ToInteger("99999999999999999999"), platform::EConvertError);
    EXPECT_THROW(ToNumber("1e999"), platform::EConvertError);
    // Too small a value becomes 0, unlike one that is too large, which throws.
    EXPECT_EQ(ToNumber("1e-999"), 0);
    // The lowest value has no positive counterpart in 32 bits, so a range check on the magnitude
    // alone would refuse it.
    EXPECT_EQ(ToInteger("-2147483648"), INT32_MIN);

    // The strict form still allows surrounding spaces and reads an empty field as 0, but refuses
    // trailing text and a lone sign.
    EXPECT_EQ(ToStrictInteger(" 42 "), 42);
    EXPECT_EQ(ToStrictInteger(""), 0);
    EXPECT_THROW(ToStrictInteger("42a"), platform::EConvertError);
    EXPECT_THROW(ToStrictInteger("-"), platform::EConvertError);
}

TEST(ExchangeFileTest, DatesAndTimes) {
    // An empty field means no date and gives 0; it is not an error.
    EXPECT_EQ(ToDate(""), 0);
    EXPECT_EQ(ToDate("20240305"), platform::EncodeDate(2024, 3, 5));
    EXPECT_EQ(ToTime("13:45:30"), platform::EncodeTime(13, 45, 30, 0));
    EXPECT_EQ(ToTime(""), 0);
    // The cases are month 13, 30 February, letters inside, and texts shorter or longer than eight
    // digits.
    for (const char* bad : {"20241305", "20240230", "2024ab05", "2024", "202403051", "x"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ToDate(bad), platform::EConvertError);
    }
    // Seconds are required, so 12:00 is refused too.
    for (const char* bad : {"1x:00:00", "25:00:00", "12:00"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ToTime(bad), platform::EConvertError);
    }
}

TEST(ExchangeFileTest, ReaderTakesBothLineEndsAndRefusesOverlongLinesWhole) {
    exchangetest::TempFolder dir;
    const std::string path = dir / "Rec";
    // Exactly at the limit and one character above it, to pin down the boundary. The CR that
    // follows the first must not count towards its length.
    const std::string limit(kMaxLineLength, 'a');
    const std::string over(kMaxLineLength + 1, 'b');
    exchangetest::WriteFile(path, "85\t1\r\n86\t2\n" + limit + "\r\n" + over + "\r\n" + std::string(2000, 'c') +
                                      "\n\nlast");
    TLineReader reader;
    ASSERT_TRUE(reader.Open(path));
    std::string line;
    std::vector<std::pair<TLineReader::Result, std::string>> got;
    for (;;) {
        auto r = reader.Next(line);
        if (r == TLineReader::End) break;
        // Eight characters are enough to tell the lines apart and keep failure messages short.
        got.emplace_back(r, line.substr(0, 8));
    }
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0], std::make_pair(TLineReader::Line, std::string("85\t1")));
    EXPECT_EQ(got[1], std::make_pair(TLineReader::Line, std::string("86\t2")));
    EXPECT_EQ(got[2].first, TLineReader::Line);   // exactly the limit, CR dropped
    EXPECT_EQ(got[3].first, TLineReader::TooLong);
    EXPECT_EQ(got[4].first, TLineReader::TooLong);   // one bad line, not four records
    EXPECT_EQ(got[5], std::make_pair(TLineReader::Line, std::string()));
    EXPECT_EQ(got[6], std::make_pair(TLineReader::Line, std::string("last")));
    // Overlong and empty lines are counted as well, so error messages that quote the number point
    // at the right line of the file.
    EXPECT_EQ(reader.LineNumber(), 7);
    // The file stops after last without a line end, which lets a caller notice a file that may be
    // cut off.
    EXPECT_FALSE(reader.LastLineEnded());

    // Rewind also starts the line count again, so the next line is number 1.
    reader.Rewind();
    ASSERT_EQ(reader.Next(line), TLineReader::Line);
    EXPECT_EQ(line, "85\t1");
    EXPECT_EQ(reader.LineNumber(), 1);
    EXPECT_FALSE(reader.Open(dir / "missing"));
}

TEST(ExchangeFileTest, WriterEndsLinesWithCrLf) {
    exchangetest::TempFolder dir;
    TLineWriter writer;
    writer.Create(dir / "out.txt");
    writer.WriteLine("a;b");
    // An empty text still produces a line, made up of CR LF alone.
    writer.WriteLine("");
    writer.Close();
    EXPECT_EQ(exchangetest::ReadFile(dir / "out.txt"), "a;b\r\n\r\n");
    // Create does not make missing folders; it throws.
    EXPECT_THROW(writer.Create(dir / "no/such/folder/out.txt"), platform::Exception);
}
