#include "platform/text/text.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Text, LatvianLettersRoundTrip) {
    // "Ābele ēdīs ūdeni, Šķūņa Ļoti Ņ" as UTF-8 and as code page 1257 bytes.
    const std::string utf8 = "\xC4\x80" "bele \xC4\x93" "d\xC4\xAB" "s \xC5\xAB" "deni";
    const std::string cp = "\xC2" "bele \xE7" "d\xEE" "s \xFB" "deni";
    EXPECT_EQ(Utf8ToCp1257(utf8), cp);
    EXPECT_EQ(Cp1257ToUtf8(cp), utf8);
    for (int b = 0; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        std::string back = Utf8ToCp1257(Cp1257ToUtf8(one));
        // Unassigned bytes come back as '?', every other byte as itself.
        if (Cp1257ToUtf8(one) == "\xEF\xBF\xBD") EXPECT_EQ(back, "?");
        else EXPECT_EQ(back, one) << b;
    }
}

TEST(Text, UnmappableAndMalformedInputNeverStopsConversion) {
    EXPECT_EQ(Utf8ToCp1257("a\xE4\xB8\xAD" "b"), "a?b");     // a Chinese letter
    EXPECT_EQ(Utf8ToCp1257("a\xC4" "b"), "a?b");              // a cut sequence
    EXPECT_EQ(Utf8ToCp1257("ab\xC4"), "ab?");                 // cut at the end
}

TEST(Text, CaseFoldingKnowsBalticLetters) {
    EXPECT_EQ(UpperCase("\xE2\xE7\xEE\xFB\xF0\xEC\xED\xEF\xFE\xE8\xF2" "abc"),
              "\xC2\xC7\xCE\xDB\xD0\xCC\xCD\xCF\xDE\xC8\xD2" "ABC");
    EXPECT_EQ(LowerCase("\xC2\xD7" "Z"), "\xE2\xD7" "z");   // the multiplication sign stays
    EXPECT_EQ(UpperCase("\xF7\xDF"), "\xF7\xDF");           // division sign and sharp s stay
    EXPECT_TRUE(SameText("\xE2" "bols", "\xC2" "BOLS"));
    EXPECT_FALSE(SameText("abc", "abd"));
}

TEST(Text, TrimCutsBlanksAndControls) {
    EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a "), "  a");
    EXPECT_EQ(Trim("   "), "");
}
