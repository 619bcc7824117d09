/*
 * Checks that opening the cash drawer sends exactly one pulse through the port library, and that
 * no call is recorded when the setting, the library or one of its exports is missing. The
 * fixture's probe loads TINYPIO.DLL beside the drawer and reads the record of calls kept inside
 * that library. A test writes its settings, passes them to LoadConfig, checks IsReady and only
 * then calls Open.
 */
#include "devices/cashdrawer/cash_drawer.h"
#include "platform/dynlib/dynlib.h"
#include "platform/paths/paths.h"
#include "platform/ini/ini.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class CashDrawer : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char t[] = "/tmp/drawer-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir = t;
        ASSERT_TRUE(probe.Load("TINYPIO.DLL"));
        // The record lives in the library and not in the fixture, so calls of an earlier test in
        // the same process could otherwise show up in this one.
        probe.Function<void (*)()>("TinyPioStandInReset")();
    }
    void TearDown() override { fs::remove_all(dir); }

    platform::IniFile Settings(const std::string& text) {
        std::ofstream(dir / "Tapdesk.ini", std::ios::trunc) << text;
        return platform::IniFile((dir / "Tapdesk.ini").string());
    }
    std::string Calls() { return probe.Function<const char* (*)()>("TinyPioStandInCalls")(); }

    fs::path dir;
    platform::DynLib probe;
};

TEST_F(CashDrawer, OneOpeningIsOnePulseOfAtLeastAHundredMilliseconds) {
    TCashDrawer drawer;
    auto ini = Settings("[CashDrawer]\nUseExternal=1\n");
    drawer.LoadConfig(ini);
    ASSERT_TRUE(drawer.IsReady());
    drawer.Open();

    EXPECT_EQ(Calls(), "OpenTinyPort -> 1\nWriteByte(1,0x40B9,8)\nWriteByte(1,0x40B9,0)\nCloseTinyPort(1)\n");
    int32_t ports[4], values[4];
    int64_t ns[4];
    // There is room for four writes though two are expected, so an extra write would show in the
    // returned count.
    ASSERT_EQ(probe.Function<int32_t (*)(int32_t*, int32_t*, int64_t*, int32_t)>("TinyPioStandInWrites")(
                  ports, values, ns, 4),
              2);
    EXPECT_EQ(ports[0], 0x40B9);
    EXPECT_EQ(values[0], 8);
    EXPECT_EQ(values[1], 0);
    // A slow machine makes the pulse longer, never shorter.
    EXPECT_GE(ns[1] - ns[0], 100 * 1000000LL);
}

TEST_F(CashDrawer, WithoutSettingLibraryOrExportTheDrawerStaysSilent) {
    const struct {
        const char* settings;
        const char* library;
    } cases[] = {
        {"[CashDrawer]\nUseExternal=0\n", "TINYPIO.DLL"},
        {"", "TINYPIO.DLL"},
        {"[CashDrawer]\nUseExternal=1\n", "Missing.dll"},
        {"[CashDrawer]\nUseExternal=1\n", "TINYPIO-without-WriteByte.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + c.library);
        // Makes sure the library file is really there. Otherwise this case would only repeat the
        // one with the missing library.
        if (std::string(c.library).find("without") != std::string::npos) {
            ASSERT_FALSE(platform::FindLibrary(c.library, platform::ProgramFolder()).empty());
        }
        TCashDrawer drawer(c.library);
        auto ini = Settings(c.settings);
        drawer.LoadConfig(ini);
        EXPECT_FALSE(drawer.IsReady());
        drawer.Open();
        EXPECT_EQ(Calls(), "");
    }
}

}  // namespace
