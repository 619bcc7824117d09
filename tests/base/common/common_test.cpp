/*
 * Runs the shared helpers for text, hex, dates, ini sections and paths on fixed inputs and
 * compares the exact results, edge cases included. Most calls depend on their arguments alone. The
 * exceptions are ParseDate, which reports bad input through a process-wide notice callback that
 * the test must take back, and the path and section helpers, which need real files in a temporary
 * folder.
 */
#include "base/common/helpers.h"
#include "base/catalogue/messages.h"

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

#include "platform/base/exception.h"
#include "platform/ini/ini.h"

using Lines = std::vector<std::string>;

namespace {
// Collects the lines in a fresh vector so that a case can be one comparison; a width of 0 means no
// wrapping.
Lines Wrap(const std::string& text, int width, bool skipEmpty = false) {
    Lines l;
    WrapText(text, l, width, skipEmpty);
    return l;
}
}  // namespace

TEST(Helpers, WrapText) {
    // The break falls before the blank, which stays at the start of the next line: with width 5,
    // "abc d" is cut back to "abc" and " def" follows.
    EXPECT_EQ(Wrap("abc def ghi", 5), (Lines{"abc", " def", " ghi"}));
    EXPECT_EQ(Wrap("abc def ghi", 0), (Lines{"abc def ghi"}));
    // A carriage return and line feed pair is one break in either order, while two line feeds
    // leave an empty line between them unless skipEmpty is set.
    EXPECT_EQ(Wrap("one\r\ntwo", 0), (Lines{"one", "two"}));
    EXPECT_EQ(Wrap("one\n\rtwo", 0), (Lines{"one", "two"}));
    EXPECT_EQ(Wrap("a\n\nb", 0), (Lines{"a", "", "b"}));
    EXPECT_EQ(Wrap("a\n\nb", 0, true), (Lines{"a", "b"}));
    // A word wider than the line is cut at the width.
    EXPECT_EQ(Wrap("abcdefgh", 3), (Lines{"abc", "def", "gh"}));
    // Empty text gives no line at all, and a break at the very end adds no empty one.
    EXPECT_EQ(Wrap("", 3), Lines{});
    EXPECT_EQ(Wrap("ab\n", 3), (Lines{"ab"}));
}

TEST(Helpers, PaddingAndTokens) {
    // The width is that of the whole result: 16 - 5 - 5 leaves six blanks, and 10 leaves none.
    EXPECT_EQ(PadToWidth("aaaaa", "bbbbb", 16), "aaaaa      bbbbb");
    EXPECT_EQ(PadToWidth("aaaaa", "bbbbb", 10), "aaaaabbbbb");
    EXPECT_EQ(ZeroPadNumber(7, 5), "00007");
    // The width is a minimum, so a longer number is not cut. It counts digits without the sign: -7
    // with width 3 takes four characters.
    EXPECT_EQ(ZeroPadNumber(123456, 5), "123456");
    EXPECT_EQ(ZeroPadNumber(-7, 3), "-007");
    std::string t = "a=b=c";
    // SplitToken returns the part before the first separator and removes both from its argument.
    // Without a separator it hands over the whole text and leaves the argument empty, so repeated
    // calls use the text up.
    EXPECT_EQ(SplitToken(t, '='), "a");
    EXPECT_EQ(t, "b=c");
    t = "abc";
    EXPECT_EQ(SplitToken(t, '='), "abc");
    EXPECT_EQ(t, "");
    // Matches are taken from the left without overlap: the first two letters become "b" and the
    // third stays. An empty search text changes nothing.
    EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    // With the empty argument the whole result is empty, not "NoSuchKey " with a gap.
    EXPECT_EQ(FormatText("NoSuchKey %s", ""), "");
    EXPECT_EQ(FormatText("Value %s!", "7"), "Value 7!");   // a key not in the catalogue is its own text
    EXPECT_EQ(UrlJoin("ftp://h/in", "a.zip"), "ftp://h/in/a.zip");
    EXPECT_EQ(UrlJoin("", "a.zip"), "a.zip");
}

TEST(Helpers, LatvianLettersForThePrinter) {
    // Every letter once, and no byte replaced twice (e with macron becomes F1,
    // which is not a letter of the table; s with caron becomes FD; c with caron
    // becomes D2 - the byte of N with cedilla - and must stay D2).
    EXPECT_EQ(ToAsciiLatvian("\xE7\xC7\xFB\xDB\xEE\xCE\xE2\xC2\xF0\xD0\xEC\xCC\xED\xCD\xEF\xCF\xFE\xDE\xE8\xC8\xF2\xD2"),
              "\xF1\xF0\xDD\xDE\xD8\xD7\xC6\xB5\xFD\xD0\xD6\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xD2\xD3\xB7\xFC");
    EXPECT_EQ(ToAsciiLatvian("abc 1"), "abc 1");
}

TEST(Helpers, HexCodecLowNibbleFirst) {
    EXPECT_EQ(HexEncodeText("\x4A"), "A4");
    // "1" is 31 and "2" is 32 in hex, so with the nibbles swapped they read 13 and 23.
    EXPECT_EQ(HexEncodeText("12"), "1323");
    EXPECT_EQ(HexEncodeText("\x4A\x31"), "A413");
    EXPECT_EQ(HexDecodeText("A4"), "\x4A");
    EXPECT_EQ(HexDecodeText("a413"), "\x4A\x31");
    // The explicit length 3 is needed because the text begins with a zero byte, which would end a
    // plain literal.
    EXPECT_EQ(HexDecodeText(HexEncodeText(std::string("\0\xFF\x10", 3))), std::string("\0\xFF\x10", 3));
    EXPECT_EQ(HexDecodeText(""), "");
    // Odd lengths and characters that are not hex digits raise instead of giving a partial result.
    for (const char* bad : {"G", "A", "1G", "A45", "  "}) EXPECT_THROW(HexDecodeText(bad), platform::Exception) << bad;
}

TEST(Helpers, DatesAndTimes) {
    EXPECT_TRUE(IsValidHHMM("0959"));
    EXPECT_FALSE(IsValidHHMM("2400"));
    EXPECT_FALSE(IsValidHHMM("959"));
    EXPECT_FALSE(IsValidHHMM("09x9"));
    EXPECT_EQ(DateText(0), "-");
    // The added half is noon; DateText ignores the time part.
    EXPECT_EQ(DateText(platform::EncodeDate(2026, 12, 17) + 0.5), "17.12.2026");
    EXPECT_EQ(DateFromYYYYMMDD("20070305"), platform::EncodeDate(2007, 3, 5));
    EXPECT_EQ(DateFromYYYYMMDD(""), 0);
    EXPECT_THROW(DateFromYYYYMMDD("2007xx05"), platform::EConvertError);
    EXPECT_DOUBLE_EQ(TimeFromHHMMSS("08:04:09"), platform::EncodeTime(8, 4, 9, 0));

    std::string notice;
    // The callback refers to the local notice, so it has to be taken back at the end, before that
    // string goes.
    SetInvalidDateNotice([&](const std::string& t) { notice = t; });
    TDateTime d = -1;
    // The short year 7 is read as 2007, four digits stand as written, and a missing year means the
    // current one.
    EXPECT_TRUE(ParseDate("5.3.7", d));
    EXPECT_EQ(d, platform::EncodeDate(2007, 3, 5));
    EXPECT_TRUE(ParseDate("5.3.1999", d));
    EXPECT_EQ(d, platform::EncodeDate(1999, 3, 5));
    EXPECT_TRUE(ParseDate("5.3", d));
    EXPECT_EQ(platform::DecodeDate(d).year, platform::DecodeDate(platform::Now()).year);
    // 42 is a marker: a rejected date must leave the caller's variable untouched.
    d = 42;
    EXPECT_FALSE(ParseDate("31.2.2024", d));
    EXPECT_EQ(d, 42);
    EXPECT_EQ(notice, MessageText("InvalidDate"));
    notice.clear();
    EXPECT_FALSE(ParseDate("x.1.2024", d));
    EXPECT_FALSE(notice.empty());
    SetInvalidDateNotice(nullptr);
}

TEST(Helpers, SectionPairsAndProgramPaths) {
    char tmpl[] = "/tmp/helpers_test_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    // The temporary stream is closed at the end of the statement, so IniFile finds the complete
    // text.
    std::ofstream(dir + "/Tapdesk.ini") << "[CardPayMap]\n7=21,A\nEmpty=\n7=dup\nbad=1\nx=2\n";
    platform::IniFile ini(dir + "/Tapdesk.ini");
    std::vector<std::string> seen;
    // The section is found in spite of its different case. The callback gets neither the entry
    // without a value nor the second 7, and an exception for "bad" does not keep "x" from being
    // read.
    bool all = ReadSectionPairs(ini, "cardpaymap", [&](const std::string& n, const std::string& v) {
        if (n == "bad") throw platform::Exception("bad line");
        seen.push_back(n + "|" + v);
        return n != "x";
    });
    EXPECT_FALSE(all);
    EXPECT_EQ(seen, (std::vector<std::string>{"7|21,A", "x|2"}));
    // A missing section yields true because the callback, which would answer false, is never
    // called.
    EXPECT_TRUE(ReadSectionPairs(ini, "Missing", [](const std::string&, const std::string&) { return false; }));

    // An existing file comes back in its real spelling. Data/Code.dbf does not exist, so there
    // just the backslash changes. A drive letter or leading slash makes a path absolute and keeps
    // the folder from being put in front.
    EXPECT_EQ(ResolveProgramPath(dir, "tapdesk.INI"), dir + "/Tapdesk.ini");
    EXPECT_EQ(ResolveProgramPath(dir, "Data\\Code.dbf"), dir + "/Data/Code.dbf");
    EXPECT_EQ(ResolveProgramPath(dir, "D:\\Data"), "D:/Data");
    EXPECT_EQ(ResolveProgramPath(dir, "/abs/x"), "/abs/x");

    std::vector<std::string> files;
    ForEachFile(dir + "/*.INI", [](const std::string& n, std::vector<std::string>& l) { l.push_back(n); return true; },
                files);
    EXPECT_EQ(files, std::vector<std::string>{"Tapdesk.ini"});
    // rmdir removes an empty folder only, so the file goes first.
    unlink((dir + "/Tapdesk.ini").c_str());
    rmdir(dir.c_str());
}
