/*
 * Exercises IniFile against real files: parsing, edits that leave other lines untouched, and
 * missing or unwritable paths. The fixture gives each test its own folder and raw access to the
 * file, so tests can set exact line endings and compare the bytes an edit leaves behind.
 */
#include "platform/ini/ini.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/exception.h"

using namespace platform;

namespace {

class IniTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ini_test_XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/Tapdesk.ini";
    }
    void TearDown() override {
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before an
    // IniFile opens it. Binary mode keeps line endings as given.
    void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string Read() {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string dir_, path_;
};

}  // namespace

TEST_F(IniTest, ReadsByTheWindowsProfileRules) {
    Write("; comment\r\n"
          "[General]\r\n"
          "  Locale = ENG  \r\n"
          "locale=LAT\r\n"                 // a duplicate key: the first wins
          "Quoted=\" spaced \"\r\n"
          "Single='x'\r\n"
          "Half=\"open\r\n"
          "Number=$10\r\n"
          "Bad=12a\r\n"
          "Flag=1\r\n"
          "[Departs]\n"                    // a bare line feed ends a line too
          "DepartsEnabled=1\n"
          "1=Food\n"
          "[GENERAL]\r\n"                  // a duplicate section: the first wins
          "Locale=RUS\r\n"
          "Extra=1\r\n"
          "[\xC2" "rija]\r\n"              // a Latvian letter in a section name
          "K=v\r\n");
    IniFile ini(path_);
    EXPECT_EQ(ini.ReadString("general", "LOCALE", "?"), "ENG");
    EXPECT_EQ(ini.ReadString("General", "Quoted", "?"), " spaced ");
    EXPECT_EQ(ini.ReadString("General", "Single", "?"), "x");
    // A quote without its partner is part of the value.
    EXPECT_EQ(ini.ReadString("General", "Half", "?"), "\"open");
    // Extra stands only in the second [GENERAL], which is ignored and not merged into the first.
    EXPECT_EQ(ini.ReadString("General", "Extra", "missing"), "missing");
    // The dollar sign marks hexadecimal, so $10 is 16.
    EXPECT_EQ(ini.ReadInteger("General", "Number", 0), 16);
    EXPECT_EQ(ini.ReadInteger("General", "Bad", -1), -1);
    EXPECT_TRUE(ini.ReadBool("General", "Flag", false));
    // The file has byte C2 and the lookup E2, the two cases of one letter in code page 1257, so
    // case folding goes beyond ASCII.
    EXPECT_EQ(ini.ReadString("\xE2" "RIJA", "k", "?"), "v");
    // A key asked for with a trailing blank finds the key without it.
    EXPECT_EQ(ini.ReadInteger("Departs", "DepartsEnabled ", 0), 1);
    EXPECT_EQ(ini.ReadString(" Departs ", "1", ""), "Food");
    auto pairs = ini.ReadSectionValues("General");
    // The section has eight key lines; the second locale is dropped, leaving seven.
    ASSERT_EQ(pairs.size(), 7u);
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"Locale", "ENG"}));
    EXPECT_EQ(ini.ReadSections().size(), 3u);
}

TEST_F(IniTest, WritesKeepTheRestOfTheFile) {
    Write("; keep me\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    IniFile ini(path_);
    // Matches the existing x in [A] despite the case; the file keeps its own spelling.
    ini.WriteString("a", "X", "5");
    // A new key goes after the section's last key, ahead of the blank line that separates it from
    // [B].
    ini.WriteString("A", "z", "new");
    ini.WriteString("C", "w", "3");
    ini.DeleteKey("B", "y");
    // Read while ini is still alive, so each change must already be on disk. [B] keeps its header
    // with no keys left.
    EXPECT_EQ(Read(), "; keep me\r\n[A]\r\nx=5\r\nz=new\r\n\r\n[B]\r\n[C]\r\nw=3\r\n");
    IniFile again(path_);
    EXPECT_EQ(again.ReadString("A", "z", ""), "new");
    again.EraseSection("A");
    EXPECT_FALSE(IniFile(path_).SectionExists("A"));
}

TEST_F(IniTest, MissingFileReadsDefaultsAndUnwritableFileRaises) {
    IniFile ini(dir_ + "/none.ini");
    EXPECT_FALSE(ini.Exists());
    EXPECT_EQ(ini.ReadString("A", "b", "def"), "def");
    // Constructing with an impossible path is accepted; the error comes at the first write.
    IniFile bad(dir_ + "/no/such/folder.ini");
    EXPECT_THROW(bad.WriteString("A", "b", "c"), Exception);
}
