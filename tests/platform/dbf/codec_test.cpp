// Field encodings of level 7 files, against byte strings from the format
// description.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/dbf/codec.h"
#include "platform/dbf/dates.h"
#include "tests/support/comma_locale.h"

using namespace platform;
using namespace platform::dbf;

namespace {

// The letter decides the encoding under test. The type is only roughly matched: texts are String,
// N without decimals is Integer, and everything else, dates and logicals included, is Float.
FieldInfo Field(char letter, int width, int decimals = 0) {
    FieldInfo f;
    f.name = "F";
    f.dbfType = letter;
    f.width = width;
    f.decimals = decimals;
    f.type = letter == 'C' ? FieldType::String : FieldType::Float;
    if (letter == 'N' && decimals == 0) f.type = FieldType::Integer;
    return f;
}

// The buffer starts as question marks, so a byte the encoder forgets to write shows up in the
// comparison.
std::string Encode(char letter, int width, const Variant& v, int decimals = 0) {
    std::string raw(width, '?');
    EncodeField(Field(letter, width, decimals), v, raw.data(), "T.dbf");
    return raw;
}

// The day number and the milliseconds since midnight are joined into one value. For 17:21:41 that
// is 62501 seconds, or 62501000 ms.
double Stamp(int y, int mo, int d, int h, int mi, int s) {
    return JoinDateTime(DaysFromCivil(y, mo, d), (h * 3600 + mi * 60 + s) * 1000LL);
}

// decimals stands last with a default so that only the number row has to give it.
struct Case {
    const char* name;
    char letter;
    int width;
    Variant value;
    std::string bytes;
    int decimals = 0;
};

class Encoding : public ::testing::TestWithParam<Case> {};

// Decoding starts from the expected bytes, not from the encoder's output, so matching errors in
// both directions cannot cancel out. Dates get a tolerance of 1e-9 day, under a tenth of a
// millisecond, because they pass through a floating point sum.
TEST_P(Encoding, WritesTheDocumentedBytesAndReadsThemBack) {
    const Case& c = GetParam();
    EXPECT_EQ(Encode(c.letter, c.width, c.value, c.decimals), c.bytes);
    Variant back = DecodeField(Field(c.letter, c.width, c.decimals), c.bytes.data());
    if (c.value.type() == Variant::Type::DateTime)
        EXPECT_NEAR(back.AsDateTime(), c.value.AsDateTime(), 1e-9);
    else
        EXPECT_TRUE(back == c.value) << back.AsString();
}

// Longs are stored high byte first with the sign bit flipped: -5 is FF FF FF FB and becomes 7F FF
// FF FB. Doubles flip the sign bit when positive (3.75, 40 0E, becomes C0 0E) and all bits when
// negative (-2.5, C0 04, becomes 3F FB). Values with zero bytes need the explicit length, or the
// string would end at the first one. The text literal is split after \xC2 because the b would be
// read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Level7, Encoding,
    ::testing::Values(
        Case{"LongZero", 'I', 4, Variant(0), std::string("\x80\x00\x00\x00", 4)},
        Case{"LongMinusFive", 'I', 4, Variant(-5), "\x7F\xFF\xFF\xFB"},
        Case{"Long123456", 'I', 4, Variant(123456), std::string("\x80\x01\xE2\x40", 4)},
        Case{"AutoIncLikeLong", '+', 4, Variant(1), std::string("\x80\x00\x00\x01", 4)},
        Case{"DoubleNegative", 'O', 8, Variant(-2.5), "\x3F\xFB\xFF\xFF\xFF\xFF\xFF\xFF"},
        Case{"DoublePositive", 'O', 8, Variant(3.75), std::string("\xC0\x0E\x00\x00\x00\x00\x00\x00", 8)},
        Case{"DoubleZeroIsNotNull", 'O', 8, Variant(0.0), std::string("\x80\x00\x00\x00\x00\x00\x00\x00", 8)},
        Case{"Timestamp", '@', 8, Variant::DateTime(Stamp(2000, 8, 16, 17, 21, 41)),
             std::string("\x42\xCC\xB2\x0E\x03\x40\x44\x00", 8)},
        Case{"Date", 'D', 8, Variant::DateTime(Stamp(2024, 2, 29, 0, 0, 0)), "20240229"},
        Case{"LogicalTrue", 'L', 1, Variant(true), "T"},
        Case{"LogicalFalse", 'L', 1, Variant(false), "F"},
        Case{"CharPadded", 'C', 6, Variant("\xC2" "b"), "\xC2" "b    "},
        Case{"NumberText", 'N', 8, Variant(-12.5), "   -12.5", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Encoding, ZeroDateTimeIsAValueAndZeroBytesAreNull) {
    // 30.12.1899 00:00 is a real timestamp, distinct from an empty field.
    std::string zero = Encode('@', 8, Variant::DateTime(0));
    // Eight zero bytes are how null is stored, so a real zero has to be written as something else.
    EXPECT_NE(zero, std::string(8, '\0'));
    Variant back = DecodeField(Field('@', 8), zero.data());
    EXPECT_FALSE(back.IsNull());
    EXPECT_EQ(back.AsDateTime(), 0);
    // Null and zero bytes must match in both directions for each of the binary types, or an empty
    // field would come back as a number after a rewrite.
    for (char letter : {'I', '+', 'O', '@'}) {
        int width = letter == 'I' || letter == '+' ? 4 : 8;
        EXPECT_TRUE(DecodeField(Field(letter, width), std::string(width, '\0').data()).IsNull()) << letter;
        EXPECT_EQ(Encode(letter, width, Variant()), std::string(width, '\0')) << letter;
    }
    // The text-based types have no zero-byte form here: blanks mean null for dates and numbers,
    // and a question mark for logicals.
    EXPECT_TRUE(DecodeField(Field('D', 8), "        ").IsNull());
    EXPECT_TRUE(DecodeField(Field('L', 1), "?").IsNull());
    EXPECT_TRUE(DecodeField(Field('N', 5), "     ").IsNull());
}

TEST(Encoding, NegativeDateTimeKeepsItsTimeOfDay) {
    // -1.25 is 29.12.1899 06:00 (the fraction counts forward from midnight).
    std::string raw = Encode('@', 8, Variant::DateTime(-1.25));
    EXPECT_DOUBLE_EQ(DecodeField(Field('@', 8), raw.data()).AsDateTime(), -1.25);
    // A date field drops the time but keeps the day: -1.25 belongs to day -1, 29.12.1899. Rounding
    // down to -2 would store the 28th.
    EXPECT_EQ(Encode('D', 8, Variant::DateTime(-1.25)), "18991229");
}

TEST(Encoding, ValuesOutsideAFieldAreRefused) {
    // 2147483648 is one more than a 32-bit long can hold.
    EXPECT_THROW(Encode('I', 4, Variant(int64_t{1} << 31)), EDbfError);
    // A number too wide for its field is an error, while a text is cut: losing a digit of 12345
    // would store a different amount.
    EXPECT_THROW(Encode('N', 4, Variant(12345)), EDbfError);
    EXPECT_THROW(Encode('I', 4, Variant("12x")), EConvertError);
    EXPECT_EQ(Encode('I', 4, Variant(" 12 ")), Encode('I', 4, Variant(12)));   // a text for a number
    EXPECT_EQ(Encode('C', 3, Variant("abcdef")), "abc");                       // texts are cut to the width
}

// With its sign bit flipped, 80 00 00 00 becomes four zero bytes, which read as null. The next
// value up is stored as 00 00 00 01 and survives the round trip.
TEST(Encoding, TheSmallestLongIsRefusedForItWouldReadAsNull) {
    EXPECT_THROW(Encode('I', 4, Variant(INT32_MIN)), EDbfError);
    EXPECT_THROW(Encode('+', 4, Variant(INT32_MIN)), EDbfError);
    EXPECT_EQ(DecodeField(Field('I', 4), Encode('I', 4, Variant(INT32_MIN + 1)).data()).AsInteger(), INT32_MIN + 1);
}

// Number text in N and F fields: what reads, and what is null, whatever
// the descriptor says about the width.
TEST(Encoding, NumberTextIsReadStrictly) {
    struct Text {
        const char* raw;
        bool reads;
        double value;
    };
    // Blanks around a number, a leading sign and a missing digit on one side of the point are
    // accepted. A comma, an exponent, a hex prefix, a blank between digits, a second point or a
    // sign or point alone make the field null, not a partly read number.
    const Text cases[] = {
        {"     12.50", true, 12.5},  {"  -0.25   ", true, -0.25},   {"+7        ", true, 7},
        {"        .5", true, 0.5},   {"       5. ", true, 5},       {"     12,50", false, 0},
        {"       nan", false, 0},    {"       inf", false, 0},     {"      1e19", false, 0},
        {"     1 000", false, 0},    {"   1.2.3  ", false, 0},     {"         -", false, 0},
        {"        --1", false, 0},   {"0x10      ", false, 0},     {"         .", false, 0},
    };
    for (const Text& t : cases) {
        const int width = static_cast<int>(std::strlen(t.raw));
        // Whether a text reads or is null must not depend on the decimals. The value is compared
        // only for two decimals, since without decimals the field is a whole number and 12.5 has
        // no exact counterpart.
        for (int decimals : {0, 2}) {
            Variant v = DecodeField(Field('N', width, decimals), t.raw);
            EXPECT_EQ(v.IsNull(), !t.reads) << '"' << t.raw << '"';
            if (t.reads && decimals) {
                EXPECT_DOUBLE_EQ(v.AsFloat(), t.value) << t.raw;
            }
        }
    }
    // Whole-number fields: the value is converted only when it fits.
    FieldInfo whole = Field('N', 9, 0);
    whole.type = FieldType::Integer;
    EXPECT_EQ(DecodeField(whole, "-99999999").AsInteger(), -99999999);
    EXPECT_TRUE(DecodeField(whole, "   1e19  ").IsNull());
    // Nothing that is not a finite number is written.
    EXPECT_THROW(Encode('N', 10, Variant(std::nan("")), 2), EDbfError);
    EXPECT_THROW(Encode('N', 10, Variant(HUGE_VAL), 2), EDbfError);
    // This one is finite, but its twenty digits cannot fit a width of 10.
    EXPECT_THROW(Encode('N', 10, Variant(1e19), 2), EDbfError);
}

TEST(Encoding, NumberTextIgnoresTheProcessLocale) {
    // The locale stays in force until the end of the test. Formatting that followed it would write
    // 12,50, which the strict reader above takes as null.
    ScopedCommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << "no decimal-comma locale can be built here";
    EXPECT_EQ(Encode('N', 8, Variant(12.5), 2), "   12.50");
    EXPECT_EQ(Encode('F', 8, Variant(-0.125), 3), "  -0.125");
    EXPECT_DOUBLE_EQ(DecodeField(Field('N', 8, 2), "   12.50").AsFloat(), 12.5);
}

TEST(Encoding, OtherReadersSpellingsOfLogicalAndText) {
    // Lower case and Y/N are accepted on reading, although the encoder writes only T and F.
    for (const char* t : {"T", "t", "Y", "y"}) EXPECT_TRUE(DecodeField(Field('L', 1), t).AsBool()) << t;
    for (const char* f : {"F", "f", "N", "n"}) EXPECT_FALSE(DecodeField(Field('L', 1), f).IsNull()) << f;
    // Zero bytes pad a text in some files.
    EXPECT_EQ(DecodeField(Field('C', 5), std::string("ab\0\0\0", 5).data()).AsString(), "ab");
}

}  // namespace
