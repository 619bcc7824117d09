/*
 * Checks how a scanned text becomes a barcode: a configured prefix is cut off, or else the leading
 * non-digits, and a text with nothing to cut sets no flag. The library is loaded at run time,
 * Initialize sets the prefix and Parse writes into buffers the caller owns. The prefix lives in
 * the loaded library, so each test works on its own load.
 */
#include "libs/include/prefixscan.h"
#include "tests/libs/plugin_library.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class Prefixscan : public ::testing::Test {
protected:
    // Comes first because the members below take their pointers from it; in the same way result
    // takes the addresses of the buffers declared before it.
    PluginLibrary lib{"libprefixscan.so"};
    decltype(&::Initialize) initialize = lib.Get<decltype(&::Initialize)>("Initialize");
    decltype(&::Parse) parse = lib.Get<decltype(&::Parse)>("Parse");

    std::unique_ptr<char[]> code{new char[BARCODE_CODE_SIZE]()};
    std::unique_ptr<char[]> barcode{new char[BARCODE_BARCODE_SIZE]()};
    BarcodeParseResult result{0x7F, code.get(), barcode.get(), 0, 0};

    int Scan(const std::string& text) {
        barcode[0] = '\0';
        parse(text.c_str(), &result);
        return result.flags;
    }
};

// Each row on a fresh load of the library, since a prefix cannot be unset.
TEST(PrefixscanTable, StripsConfiguredPrefixOrLeadingNonDigits) {
    // The row ]e0 shows a prefix that does not match: ]E0123 then loses just its leading
    // non-digits, ]E, and keeps the 0.
    const struct {
        const char* name;
        const char* prefix;
        const char* text;
        int flags;
        const char* barcode;
    } cases[] = {
        {"prefix then 13 digits: 11 taken", "]E0", "]E04750123456789", BARCODE_BARCODE_SET, "47501234567"},
        {"prefix then a short code", "]E0", "]E0123", BARCODE_BARCODE_SET, "123"},
        {"prefix compared with case", "]e0", "]E0123", BARCODE_BARCODE_SET, "0123"},
        {"letters before digits", "", "AB4750", BARCODE_BARCODE_SET, "4750"},
        {"begins with a digit", "", "4750", 0, ""},
        {"begins with a digit, other prefix", "]E0", "4750", 0, ""},
        {"no digit at all", "", "ABC", BARCODE_BARCODE_SET, ""},
        {"empty text", "", "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginLibrary lib{"libprefixscan.so"};
        auto initialize = lib.Get<decltype(&::Initialize)>("Initialize");
        auto parse = lib.Get<decltype(&::Parse)>("Parse");
        std::unique_ptr<char[]> barcode{new char[BARCODE_BARCODE_SIZE]()};
        // flags starts at 0x7F, so the rows expecting 0 show that Parse writes it.
        BarcodeParseResult result{0x7F, nullptr, barcode.get(), 0, 0};
        initialize(c.prefix);
        parse(c.text, &result);
        EXPECT_EQ(result.flags, c.flags);
        EXPECT_STREQ(result.barcode, c.barcode);
    }
}

TEST_F(Prefixscan, EmptyInitializeKeepsThePrefix) {
    initialize("PX");
    // Had this cleared the prefix, PXA12 would lose all its leading non-digits and give 12 instead
    // of A12.
    initialize("");
    EXPECT_EQ(Scan("PXA12"), BARCODE_BARCODE_SET);
    EXPECT_STREQ(result.barcode, "A12");
}

TEST_F(Prefixscan, LongTextIsCutToTheBuffer) {
    std::string digits(80, '5');
    EXPECT_EQ(Scan("X" + digits), BARCODE_BARCODE_SET);
    // One place of the buffer is kept for the terminator.
    EXPECT_EQ(std::string(result.barcode), digits.substr(0, BARCODE_BARCODE_SIZE - 1));
}

TEST_F(Prefixscan, ReportsNoErrors) {
    auto lastError = lib.Get<decltype(&::GetLastError)>("GetLastError");
    auto errorMessage = lib.Get<decltype(&::GetErrorMessage)>("GetErrorMessage");
    Scan("");
    EXPECT_EQ(lastError(), 0);
    EXPECT_EQ(errorMessage(1), nullptr);
}

}  // namespace
