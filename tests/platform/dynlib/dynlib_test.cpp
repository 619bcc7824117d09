/*
 * Checks how a configured library name is turned into a file, and how that file is loaded,
 * searched for symbols, moved and unloaded. The fixture copies one built probe library under
 * several names into a fresh folder, so the tests differ just in the name or folder they ask for.
 * Since the copies hold the same code, the counter behind Initialize shows whether two loaded
 * copies share state.
 */
#include "platform/dynlib/dynlib.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using platform::DynLib;
using platform::FindLibrary;

namespace {

const fs::path kProbe = fs::path(TILLANT_BIN_DIR) / "libDynProbe.so";

class DynLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        char t[] = "/tmp/dynlib-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir = t;
        fs::create_directory(dir / "Plugins");
        fs::copy_file(kProbe, dir / "libscale.so");
        // This copy has no lib prefix, so it is reached through the bare name.
        fs::copy_file(kProbe, dir / "Parser.so");
        fs::copy_file(kProbe, dir / "Plugins" / "libTicket.so");
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string In(const std::string& name) { return (dir / name).string(); }
    fs::path dir;
};

TEST_F(DynLibTest, ConfiguredNameMapsToAFileInTheFolder) {
    const struct {
        const char* name;
        const char* file;   // "" when nothing may be found
    } cases[] = {
        {"Scale.dll", "libscale.so"},
        {"SCALE", "libscale.so"},
        {"Parser.DLL", "Parser.so"},        // no lib-prefixed file: the bare name
        {"parser.so", "Parser.so"},
        {"Plugins\\Ticket.dll", "Plugins/libTicket.so"},
        {" Scale.dll ", "libscale.so"},
        {"Missing.dll", ""},
        {"", ""},
        // Names the system has in its own library path are not found here.
        {"m.dll", ""},
        {"libc.so.6", ""},
        {"pthread", ""},
    };
    // FindLibrary and Load must agree on each row: an empty path goes with a failed load and a
    // non-empty error text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expect = *c.file ? In(c.file) : "";
        EXPECT_EQ(FindLibrary(c.name, dir.string()), expect);
        DynLib lib;
        EXPECT_EQ(lib.Load(c.name, dir.string()), !expect.empty());
        EXPECT_EQ(lib.IsLoaded(), !expect.empty());
        if (expect.empty()) {
            EXPECT_FALSE(lib.Error().empty());
        }
    }
}

TEST_F(DynLibTest, AbsolutePathIsUsedAsItIs) {
    // The folder argument plays no part once the name is absolute.
    EXPECT_EQ(FindLibrary(In("Parser.so"), "/elsewhere"), In("Parser.so"));
    // Letter case is not ignored in an absolute path, unlike in names looked up in the folder.
    EXPECT_EQ(FindLibrary(In("parser.so"), dir.string()), "");
    EXPECT_EQ(FindLibrary("C:\\Tapdesk\\Scale.dll", dir.string()), "");
}

TEST_F(DynLibTest, ProgramFolderIsTheDefault) {
    DynLib lib;
    // With no folder given, the lower-case name with .dll still leads to libDynProbe.so.
    ASSERT_TRUE(lib.Load("dynprobe.dll")) << lib.Error();
    EXPECT_EQ(lib.Path(), kProbe.string());
}

TEST_F(DynLibTest, LibrariesKeepTheirSymbolsApart) {
    DynLib a, b;
    ASSERT_TRUE(a.Load("Scale.dll", dir.string()));
    ASSERT_TRUE(b.Load("Parser.dll", dir.string()));
    auto initA = a.Function<int (*)()>("Initialize");
    auto initB = b.Function<int (*)()>("Initialize");
    ASSERT_TRUE(initA && initB);
    EXPECT_NE(reinterpret_cast<void*>(initA), reinterpret_cast<void*>(initB));
    // The first copy counts 1, then 2. The second starts again at 1, which it could not do if both
    // names were bound to one counter.
    EXPECT_EQ(initA(), 1);
    EXPECT_EQ(initA(), 2);
    EXPECT_EQ(initB(), 1);
    EXPECT_EQ(a.Symbol("GetErrorMessage"), nullptr);
    EXPECT_EQ(a.Symbol(nullptr), nullptr);

    // Moving hands the loaded library over and leaves the source unloaded, so just one object is
    // left to unload it.
    DynLib moved = std::move(a);
    EXPECT_FALSE(a.IsLoaded());
    EXPECT_TRUE(moved.IsLoaded());
    moved.Unload();
    EXPECT_FALSE(moved.IsLoaded());
    EXPECT_EQ(moved.Symbol("Initialize"), nullptr);
}

TEST_F(DynLibTest, FileThatIsNoLibraryFailsWithReason) {
    fs::remove(dir / "libscale.so");
    { std::FILE* f = std::fopen(In("libscale.so").c_str(), "w"); std::fputs("not a library", f); std::fclose(f); }
    DynLib lib;
    // The name still resolves to a file here, so the failure comes from loading it, and the error
    // has to name that file.
    EXPECT_FALSE(lib.Load("Scale.dll", dir.string()));
    EXPECT_NE(lib.Error().find("libscale.so"), std::string::npos) << lib.Error();
}

}  // namespace
