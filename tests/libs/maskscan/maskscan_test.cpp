/*
 * Checks the label parser of libmaskscan.so: a comma-separated mask list goes in through
 * Initialize, then Parse matches a text against it and fills a BarcodeParseResult with flags,
 * code, barcode and number. The fixture's Scan runs Parse and returns the flags, while the tests
 * read the other fields and GetLastError afterwards. Initialize has to come before Parse, and its
 * masks stay in force until the next call, so table tests call it again for each row. The locale
 * test loads the library itself, after switching the process locale.
 */
#include "libs/include/maskscan.h"
#include "tests/libs/plugin_library.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// The parser through its exports, on a fresh load of the library, with the
// result buffers sized exactly as the program allocates them so that a write
// past their end is caught.
class Maskscan : public ::testing::Test {
protected:
    // Must stay the first member: members are initialized in declaration order, and the four
    // pointers below are looked up through it and point into its mapping.
    PluginLibrary lib{"libmaskscan.so"};
    decltype(&::Initialize) initialize = lib.Get<decltype(&::Initialize)>("Initialize");
    decltype(&::Parse) parse = lib.Get<decltype(&::Parse)>("Parse");
    decltype(&::GetLastError) lastError = lib.Get<decltype(&::GetLastError)>("GetLastError");
    decltype(&::GetErrorMessage) errorMessage = lib.Get<decltype(&::GetErrorMessage)>("GetErrorMessage");

    std::unique_ptr<char[]> code{new char[BARCODE_CODE_SIZE]()};
    std::unique_ptr<char[]> barcode{new char[BARCODE_BARCODE_SIZE]()};
    // Declared after the two buffers because it keeps their raw pointers. The odd starting flags
    // and the negative number make it visible whether Parse wrote a field.
    BarcodeParseResult result{0x7F, code.get(), barcode.get(), 0, -1.0f};

    int Scan(const char* text) {
        parse(text, &result);
        return result.flags;
    }
};

TEST_F(Maskscan, ScaleLabelGivesCodeAndWeight) {
    initialize("21CCCCCKKDDD-");
    // 21 matches as literals, CCCCC takes 12345, KK takes 01 and DDD takes 250, giving 01.250, and
    // the dash passes over the final 3.
    EXPECT_EQ(Scan("2112345012503"), BARCODE_CODE_SET | BARCODE_NUMBER_SET);
    EXPECT_EQ(lastError(), 0);
    EXPECT_STREQ(result.code, "12345");
    EXPECT_FLOAT_EQ(result.number, 1.25f);
}

struct MaskCase {
    const char* name;
    const char* masks;
    const char* text;
    int flags;
    const char* code;
    const char* barcode;
};

TEST_F(Maskscan, FirstFittingMaskDecodes) {
    // Masks are tried from left to right. For 2154321 the first mask fails at its literal 0, so
    // the second one supplies the code. In the last row the dashes pass over 1, 2 and 4, leaving 3
    // for C and 5 for B.
    const MaskCase cases[] = {
        {"second mask fits", "20BBBBBBBBBBB,21CCCCC", "2154321", BARCODE_CODE_SET, "54321", ""},
        {"first mask fits", "20BBBBBBBBBBB,21CCCCC", "2012345678901", BARCODE_BARCODE_SET, "", "12345678901"},
        {"escaped placeholder is literal", "\\C1CC", "C123", BARCODE_CODE_SET, "23", ""},
        {"escape must match", "\\C1CC", "D123", 0, "", ""},
        {"literals keep letter case", "abCC", "AB12", 0, "", ""},
        {"lower-case letters are literals", "cCC", "c12", BARCODE_CODE_SET, "12", ""},
        {"text shorter than mask", "21CCCCCKKDDD-", "21123", BARCODE_CODE_SET, "123", ""},
        {"text longer than mask", "21CC", "2112999", BARCODE_CODE_SET, "12", ""},
        {"no mask fits", "20CCCCC,21CCCCC", "2254321", 0, "", ""},
        {"empty pieces dropped", ",,AC,,ZB", "ZX", BARCODE_BARCODE_SET, "", "X"},
        {"no placeholders", "X,Y", "Y", 0, "", ""},
        {"dash skips", "--C-B", "12345", BARCODE_CODE_SET | BARCODE_BARCODE_SET, "3", "5"},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        initialize(c.masks);
        // Clears what the previous row left, so an expected empty part cannot be confused with an
        // old one.
        code[0] = barcode[0] = '\0';
        EXPECT_EQ(Scan(c.text), c.flags);
        EXPECT_EQ(lastError(), 0);
        EXPECT_STREQ(result.code, c.code);
        EXPECT_STREQ(result.barcode, c.barcode);
    }
}

TEST_F(Maskscan, NumberPartThatDoesNotReadLeavesNumberFlagClear) {
    initialize("99CKKK");
    // C takes 1 and KKK takes 250. This has to succeed first, or there would be no earlier number
    // for the second scan to leave behind.
    ASSERT_EQ(Scan("991250"), BARCODE_CODE_SET | BARCODE_NUMBER_SET);
    EXPECT_FLOAT_EQ(result.number, 250.0f);
    // The next label's weight is unreadable: the caller must not sell 250 again.
    EXPECT_EQ(Scan("992abc"), BARCODE_CODE_SET);
    EXPECT_EQ(lastError(), 0);
    EXPECT_STREQ(result.code, "2");
}

// Only digits and the point the mask inserts make a number; a label that
// carries anything else there must not sell a quantity read from part of it.
TEST_F(Maskscan, NumberIsDigitsWithTheInsertedPointOnly) {
    const struct {
        const char* mask;
        const char* text;
        // Zero doubles as the marker for a refused text, so a row cannot expect a genuine reading
        // of zero.
        float number;  // 0: flag 8 stays clear
    } cases[] = {
        {"KKKKK", "01250", 1250.0f},  {"KKDDD", "01250", 1.25f},   {"DDD", "250", 0.25f},
        {"KKKKK", "12a45", 0},        {"KKKKK", "nan00", 0},       {"KKKKK", "inf00", 0},
        {"KKKKK", "-1250", 0},        {"KKKKK", "+1250", 0},       {"KKKKK", "1e300", 0},
        {"KKKKK", " 1250", 0},        {"KKKKK", "12.50", 0},       {"KKDDD", "1.250", 0},
        {"KKDDD", "12e-5", 0},        {"KKKKK", "0x1F0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " " + c.text);
        initialize(c.mask);
        // A value no row can yield, so the refused rows also prove that Parse leaves the number
        // untouched.
        result.number = -1.0f;
        int flags = Scan(c.text);
        EXPECT_EQ(lastError(), 0);
        if (c.number == 0) {
            EXPECT_EQ(flags, 0);
            EXPECT_EQ(result.number, -1.0f);
        } else {
            EXPECT_EQ(flags, BARCODE_NUMBER_SET);
            EXPECT_FLOAT_EQ(result.number, c.number);
        }
    }
}

TEST_F(Maskscan, ParseBeforeInitializeFails) {
    // The flags start as 0x7F, so a zero here shows that a failing Parse clears them too.
    EXPECT_EQ(Scan("2112345012503"), 0);
    EXPECT_EQ(lastError(), 1);
    EXPECT_STREQ(errorMessage(1), "Error parse barcode.");
    EXPECT_STREQ(errorMessage(7), "Error parse barcode.");
    EXPECT_EQ(errorMessage(0), nullptr);
    // An empty list is a list: nothing fits, nothing fails.
    initialize("");
    EXPECT_EQ(Scan("2112345012503"), 0);
    EXPECT_EQ(lastError(), 0);
}

TEST_F(Maskscan, PartsLongerThanTheirBuffersAreRefused) {
    const struct {
        char placeholder;
        // The largest part that fits: one character of each buffer goes to the terminating zero,
        // and a number part may have 19 digits.
        size_t fits;
    } parts[] = {{'C', BARCODE_CODE_SIZE - 1}, {'B', BARCODE_BARCODE_SIZE - 1}, {'K', 19}};
    for (auto part : parts) {
        SCOPED_TRACE(part.placeholder);
        // One character more than fits. The shorter mask ignores the last 7, while the longer mask
        // takes it and is refused with error 1.
        std::string text(part.fits + 1, '7');
        initialize(std::string(part.fits, part.placeholder).c_str());
        EXPECT_NE(Scan(text.c_str()), 0);
        // From the second round on, this also shows that the error left by the previous round does
        // not persist.
        EXPECT_EQ(lastError(), 0);
        initialize(std::string(part.fits + 1, part.placeholder).c_str());
        EXPECT_EQ(Scan(text.c_str()), 0);
        EXPECT_EQ(lastError(), 1);
    }
}

// The number reads with '.' whatever decimal point the process locale has.
TEST(MaskscanLocale, DecimalCommaLocaleDoesNotChangeTheNumber) {
    // A writable array, since mkdtemp replaces the X characters in place.
    char dirTemplate[] = "/tmp/maskscan-locale-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    std::filesystem::path dir = dirTemplate;
    std::string cmd = "localedef -i lv_LV -f UTF-8 " + (dir / "lv_LV.UTF-8").string() + " >/dev/null 2>&1";
    bool built = std::system(cmd.c_str()) == 0;
    // Has to precede setlocale, which looks in this folder for the locale just built.
    setenv("LOCPATH", dir.c_str(), 1);
    bool set = built && std::setlocale(LC_ALL, "lv_LV.UTF-8") != nullptr;
    if (!set || std::string(std::localeconv()->decimal_point) != ",") {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "no decimal-comma locale can be built here";
    }
    {
        // Loaded only now, so the library runs entirely under the comma locale. The inner block
        // unloads it before the locale is put back.
        PluginLibrary lib{"libmaskscan.so"};
        auto initialize = lib.Get<decltype(&::Initialize)>("Initialize");
        auto parse = lib.Get<decltype(&::Parse)>("Parse");
        char code[BARCODE_CODE_SIZE] = {}, barcode[BARCODE_BARCODE_SIZE] = {};
        BarcodeParseResult result{0, code, barcode, 0, 0};
        initialize("21CCCCCKKDDD-");
        parse("2112345012503", &result);
        EXPECT_EQ(result.flags, BARCODE_CODE_SET | BARCODE_NUMBER_SET);
        EXPECT_STREQ(code, "12345");
        EXPECT_FLOAT_EQ(result.number, 1.25f);
    }
    // The locale belongs to the whole process, so later tests would otherwise inherit the decimal
    // comma.
    std::setlocale(LC_ALL, "C");
    std::filesystem::remove_all(dir);
}

}  // namespace
