// The bar-system link against our stand-in library, and its reply reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "devices/barman/barman_link.h"
#include "platform/ini/ini.h"
#include "platform/text/text.h"

using namespace std::string_literals;

namespace {

// Flattens the goods into one string, so a single comparison covers names, quantities and order.
// %g drops trailing zeros: 2.5 gives "2.5" and 1.0 gives "1".
std::string Items(const std::vector<tagBaramItem>& items) {
    std::string s;
    for (const auto& i : items) {
        char q[32];
        std::snprintf(q, sizeof q, "%g", i.Quantity);
        s += (s.empty() ? "" : ";") + i.Name + "=" + q;
    }
    return s;
}

// A reply is a run of zero-terminated texts, name then quantity, of which only the first `length`
// bytes count. "Abcd", "2.5", "Xyz" and "1" take 5 + 4 + 4 + 2 = 15 bytes. With length 9, "Abcd"
// and "2" use 7, which leaves "Xy" as a name without quantity, read as 0.
TEST(BarmanReply, ReadsPairsWithinTheGivenLength) {
    struct Case {
        const char* what;
        // The s suffix keeps the embedded zero bytes, where a plain C string would end at the
        // first. The literals are split after each \0 because a digit right behind it would be
        // read as part of the octal escape.
        std::string reply;
        int32_t length;
        bool ok;
        const char* items;
    } cases[] = {
        {"two goods", "Abcd\0" "2.5\0" "Xyz\0" "1\0"s, 15, true, "Abcd=2.5;Xyz=1"},
        {"no length, old data", "Abcd\0" "2.5\0"s, 0, true, ""},
        {"negative length", "Abcd\0"s, -4, true, ""},
        {"a last text without quantity", "Abcd\0" "2\0" "Xyz\0"s, 11, true, "Abcd=2;Xyz=0"},
        {"a text cut by the length", "Abcd\0" "2\0" "Xyzzy\0"s, 9, true, "Abcd=2;Xy=0"},
        {"a quantity cut by the length", "Abcd\0" "25\0"s, 6, true, "Abcd=2"},
        {"a quantity that is no number", "Abcd\0" "abc\0" "Xyz\0" "1\0"s, 15, false, ""},
        {"a comma is no decimal separator", "Abcd\0" "2,5\0"s, 9, false, ""},
        {"an empty quantity", "Abcd\0\0"s, 6, false, ""},
    };
    for (const auto& c : cases) {
        // An entry from before shows that the list is replaced in every case, also when the reply
        // is refused and the list must end up empty.
        std::vector<tagBaramItem> items = {{"old", 9}};
        // The reader sees exactly `length` bytes: the buffer ends there.
        std::vector<char> buffer(c.reply.begin(), c.reply.begin() + std::max(0, std::min<int32_t>(c.length, static_cast<int32_t>(c.reply.size()))));
        // For lengths 0 and -4 the vector is empty and data() need not point at anything readable,
        // so the parser has to check the length before the first byte.
        EXPECT_EQ(ParseBarmanReply(buffer.data(), c.length, items), c.ok) << c.what;
        EXPECT_EQ(Items(items), c.items) << c.what;
    }
}

class BarmanLink : public ::testing::Test {
protected:
    // The variable belongs to the whole process, so it is removed here, which also happens after a
    // failed assertion.
    ~BarmanLink() override { unsetenv("TILLANT_BARMAN_REPLY"); }
    void Load(const std::string& settings) {
        // One file per test process: ctest runs the cases side by side.
        const std::string path = ::testing::TempDir() + "/barman-tapdesk-" + std::to_string(getpid()) + ".ini";
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before IniFile opens the path.
        std::ofstream(path) << settings;
        platform::IniFile ini(path);
        barman.LoadConfig(ini, TILLANT_BIN_DIR);
        std::remove(path.c_str());
    }
    TBarman barman;
};

TEST_F(BarmanLink, EachReplyKindOfTheStandIn) {
    // No [Barman] section at all: the library name checked below is the default.
    Load("");
    ASSERT_TRUE(barman.IsLoaded());
    EXPECT_EQ(barman.DllName, "Barman.dll");
    struct Case {
        const char* kind;
        int32_t result;
        const char* items;
        const char* text;   // UTF-8
    } cases[] = {
        {"goods", 0, "4750000000011=2.5;300300=1", "Operācija pabeigta veiksmīgi"},
        {"nothing", 0, "", "Operācija pabeigta veiksmīgi"},
        {"empty", 3, "", "Barman ir tukšs"},
        {"error:7", 7, "", "Kļūda datu dzēšanā"},
        {"error:9", 9, "", ""},
        {"badquantity", 1, "", "Kopēja kļūda"},
        {"dangling", 0, "100=2;300300=0", "Operācija pabeigta veiksmīgi"},
    };
    for (const auto& c : cases) {
        // Goods of an earlier call never survive into this one.
        barman.Items = {{"stale", 1}};
        // Set for each case after the library is loaded once, so the reply kind has to be read at
        // call time.
        setenv("TILLANT_BARMAN_REPLY", c.kind, 1);
        EXPECT_EQ(barman.BarmanGetRequest(), c.result) << c.kind;
        EXPECT_EQ(Items(barman.Items), c.items) << c.kind;
        // ResultText gives code page 1257, so the UTF-8 text of the table is converted before
        // comparing. Code 9 has no text and gives an empty string.
        EXPECT_EQ(barman.ResultText(), platform::Utf8ToCp1257(c.text)) << c.kind;
        EXPECT_EQ(barman.Request.Command, BARMAN_COMMAND_GET) << c.kind;
    }
}

TEST_F(BarmanLink, WithoutALibraryNothingIsCalledAndTheRequestFails) {
    struct Case {
        const char* settings;
    } cases[] = {
        {"[Barman]\nDll=\n"},
        {"[Barman]\nDll=NoSuchBar.dll\n"},
        {"[Barman]\nDll=TINYPIO.DLL\n"},   // a library without Get
    };
    for (const auto& c : cases) {
        Load(c.settings);
        EXPECT_FALSE(barman.IsLoaded()) << c.settings;
        barman.Items = {{"stale", 1}};
        EXPECT_EQ(barman.BarmanGetRequest(), BarmanLoadError) << c.settings;
        // The old goods must go even though no library was there to answer.
        EXPECT_TRUE(barman.Items.empty()) << c.settings;
        EXPECT_NE(barman.ResultText(), BarmanResultText(BarmanOk)) << c.settings;
    }
}

}  // namespace
