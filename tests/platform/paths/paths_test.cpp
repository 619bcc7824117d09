/*
 * Checks path handling for names written with backslashes, drive letters and careless case, on a
 * system that uses slashes and tells case apart. Splitting and joining work on text alone, while
 * the case-blind lookup needs real files and builds them in a temporary folder.
 */
#include "platform/paths/paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <stdexcept>

#include <unistd.h>

using namespace platform;

namespace {
// mkdtemp writes the final name over the X characters, so the template must be a writable array.
// The returned pointer aims into it and is copied into the string before the array goes away.
std::string TempDir() {
    char tmpl[] = "/tmp/paths_test_XXXXXX";
    return mkdtemp(tmpl);
}
}  // namespace

TEST(Paths, NamesFromTheSettings) {
    EXPECT_EQ(ToNativePath("Data\\Code.dbf"), "Data/Code.dbf");
    EXPECT_TRUE(IsAbsolutePath("/x"));
    EXPECT_TRUE(IsAbsolutePath("\\Data"));
    EXPECT_TRUE(IsAbsolutePath("D:\\Data"));
    EXPECT_FALSE(IsAbsolutePath("Data\\x"));
    EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
    EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
    EXPECT_EQ(ExtractFileDir("/a/b/c.txt"), "/a/b");
    EXPECT_EQ(ExtractFileName("/a/b/c.txt"), "c.txt");
    // The dot belongs to the folder, so the file has no extension.
    EXPECT_EQ(ExtractFileExt("/a/b.d/c"), "");
    EXPECT_EQ(ChangeFileExt("/a/tillant", ".ENG"), "/a/tillant.ENG");
    EXPECT_EQ(ChangeFileExt("/a/tillant.exe", ".ENG"), "/a/tillant.ENG");
}

TEST(Paths, FilesAreFoundWithoutRegardToCase) {
    std::string d = TempDir();
    ASSERT_TRUE(ForceDirectories(d + "/Data/Sub"));
    std::ofstream(d + "/Data/Code.dbf") << "x";
    EXPECT_EQ(ResolveCase(d + "/data/code.DBF"), d + "/Data/Code.dbf");
    EXPECT_EQ(ResolveCase(d + "\\DATA\\Code.dbf"), d + "/Data/Code.dbf");
    // A file that does not exist keeps the spelling given, in the folder found.
    EXPECT_EQ(ResolveCase(d + "/data/New.dbf"), d + "/Data/New.dbf");
    // Names are matched as far as they exist; from the first missing one on, the given spelling
    // stays.
    EXPECT_EQ(ResolveCase(d + "/data/sub/x/y"), d + "/Data/Sub/x/y");
    std::set<std::string> seen;
    ForEachFileName(d + "/Data", "*.DBF", [&](const std::string& n) { seen.insert(n); return true; });
    EXPECT_EQ(seen, std::set<std::string>{"Code.dbf"});
    EXPECT_THROW(ForEachFileName(d + "/Data", "*", [](const std::string&) -> bool { throw std::runtime_error("x"); }),
                 std::runtime_error);
    // The deepest entries go first, because rmdir removes only empty folders.
    std::remove((d + "/Data/Code.dbf").c_str());
    rmdir((d + "/Data/Sub").c_str());
    rmdir((d + "/Data").c_str());
    rmdir(d.c_str());
}

TEST(Paths, MasksMatchLikeTheOtherSystem) {
    EXPECT_TRUE(MatchesMask("20261217_Portpack.log", "*portpack.log"));
    EXPECT_TRUE(MatchesMask("abc", "a?c"));
    // "*.*" also takes a name without a dot, as on Windows.
    EXPECT_TRUE(MatchesMask("noext", "*.*"));
    EXPECT_FALSE(MatchesMask("abc", "a?"));
    EXPECT_TRUE(MatchesMask("a.b.c", "*.c"));
    EXPECT_TRUE(MatchesMask("*star", "*")) << "a '*' in the name is a plain character";
    EXPECT_TRUE(MatchesMask("a*b.txt", "a*.txt"));
    EXPECT_FALSE(MatchesMask("*x", "*y"));
}

TEST(Paths, ProgramFileIsKnown) {
    EXPECT_FALSE(ProgramFile().empty());
    EXPECT_EQ(ProgramFolder(), ExtractFileDir(ProgramFile()));
}
