/*
 * Tests a library that keeps operations and a tree of roles in an encrypted XML file and answers
 * what a role may do. The fixture gives each test its own temporary folder; Loaded encrypts the
 * sample rules into it, Open loads the library and Initialize reads the file. Edits go through the
 * exports and are saved at once, so the tests check the answers, the bytes on disk and the answers
 * of a second load. Snapshot turns a whole state into text, which lets tests compare the rules
 * before and after a reload or a failed save.
 */
#include "libs/include/roleward.h"
#include "libs/roleward/rules_cipher.h"
#include "platform/text/text.h"
#include "tests/libs/plugin_library.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The library must fall back to this passphrase when the environment names none: SetUp clears the
// variable, and WriteRules encrypts with this one by default.
constexpr const char* kPassphrase = "mintVob27q";
constexpr const char* kOk = "The operation completed successfully.";

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the
// library can read the file at once.
void WriteBytes(const fs::path& path, const std::string& data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// The library's exports on a fresh load, beside a temporary folder that
// holds the rules file.
struct Exports {
    explicit Exports(const std::string& file) : lib(file) {}
    // Must stay the first member: the pointers below are set in declaration order through lib.Get.
    PluginLibrary lib;
// Makes a member with the export's own name, its type taken from the global declaration and its
// address looked up by that name as text.
#define EXPORT(name) decltype(&::name) name = lib.Get<decltype(&::name)>(#name)
    EXPORT(Initialize);
    EXPORT(Validate);
    EXPORT(Value);
    EXPORT(OperationCount);
    EXPORT(OperationName);
    EXPORT(OperationType);
    EXPORT(OperationValue);
    EXPORT(RoleCount);
    EXPORT(RoleName);
    EXPORT(RoleOperationCount);
    EXPORT(RoleOperationName);
    EXPORT(RoleOperationValue);
    EXPORT(AddOperation);
    EXPORT(EditOperation);
    EXPORT(DeleteOperation);
    EXPORT(AddOpRole);
    EXPORT(EditOpRole);
    EXPORT(DeleteOpRole);
    EXPORT(AddRole);
    EXPORT(EditRole);
    EXPORT(DeleteRole);
    EXPORT(GetLastError);
    EXPORT(GetErrorMessage);
#undef EXPORT
    std::string Error() { return GetErrorMessage(0); }
};

class Roleward : public ::testing::Test {
protected:
    void SetUp() override {
        // A value left in the environment by the shell or an earlier test would make the library
        // decrypt with another passphrase.
        unsetenv("TILLANT_RULES_PASSPHRASE");
        char dirTemplate[] = "/tmp/roleward-XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        dir = dirTemplate;
        rules = dir / "Rules.dat";
        fixture = ReadBytes(fs::path(TILLANT_SOURCE_DIR) / "tests/fixtures/roleward/rules.xml");
        ASSERT_FALSE(fixture.empty());
    }
    void TearDown() override {
        r.reset();
        fs::remove_all(dir);
    }

    // Writes rules text (UTF-8 here, code page 1257 in the file) encrypted.
    void WriteRules(const std::string& utf8, const char* passphrase = kPassphrase) {
        WriteBytes(rules, roleward::EncryptRules(passphrase, platform::Utf8ToCp1257(utf8)));
    }
    std::string DecryptedFile() { return roleward::DecryptRules(kPassphrase, ReadBytes(rules)); }

    // Assigning to r destroys the earlier Exports, so a reference from a former Open or Loaded
    // must not be used after this.
    Exports& Open() {
        r = std::make_unique<Exports>("libroleward.so");
        return *r;
    }
    Exports& Loaded() {
        WriteRules(fixture);
        Open().Initialize(rules.c_str());
        EXPECT_EQ(r->GetLastError(), 0) << r->Error();
        return *r;
    }

    fs::path dir, rules;
    std::string fixture;
    std::unique_ptr<Exports> r;
};

// The answer starts from the operation's own value and is replaced by each override met on the way
// down the path. Discount is false at A and true in A.B; Refund is true in A, which A.B inherits
// and A.D turns to false. A..B stops after A and so answers as A does.
TEST_F(Roleward, ValidateResolvesDeepestOverride) {
    Exports& x = Loaded();
    // The letter after a split literal such as "\xE2" "bele" is a hex digit; joined, it would be
    // read as part of the escape.
    const struct {
        const char* operation;
        const char* path;
        int allowed;
        const char* error;
    } cases[] = {
        {"Discount", "A.B", 1, kOk},
        {"Discount", "A", 0, kOk},
        {" discount ", " a.b ", 1, kOk},
        {"Refund", "A", 1, kOk},            // override in A only
        {"Refund", "A.B", 1, kOk},          // ... holds below A
        {"Refund", "A.D", 0, kOk},          // a deeper override wins
        {"Discount", "A..B", 0, kOk},       // the walk ends at the empty element
        {"Drawer", "A", 1, kOk},            // type and value compared trimmed, any case
        {"Drawer", "kasiere \xE2" "bele", 0, kOk},  // Latvian letters fold too
        {"Discount", "A.C", 0, "Role A.C not found."},
        {"Discount", "", 0, "Role  not found."},
        {"Discount", ".A", 0, "Role .A not found."},
        {"Greeting", "A", 0, "Operation type is not bool."},
        {"nope", "A", 0, "Operation NOPE not defined."},
        {"Broken", "A", 0, "Incorrect operation's type."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " @ " + c.path);
        EXPECT_EQ(x.Validate(c.operation, c.path), c.allowed);
        EXPECT_EQ(x.GetLastError(), std::string(c.error) == kOk ? 0 : 1);
        EXPECT_EQ(x.Error(), c.error);
    }
}

TEST_F(Roleward, ValueIsTheUpperCaseText) {
    Exports& x = Loaded();
    EXPECT_STREQ(x.Value("Greeting", "A"), "ABC");
    EXPECT_STREQ(x.Value("greeting", "A.B"), "LABDIEN");
    EXPECT_EQ(x.GetLastError(), 0);
    // A null pointer marks both kinds of failure, a wrong type and an unknown role; the message
    // tells them apart.
    EXPECT_EQ(x.Value("Discount", "A"), nullptr);
    EXPECT_EQ(x.Error(), "Operation type is not string.");
    EXPECT_EQ(x.Value("Greeting", "Z"), nullptr);
    EXPECT_EQ(x.Error(), "Role Z not found.");

    // Long values are cut to the 255 characters of the buffer.
    std::string longValue(300, 'q');
    x.AddOperation("Long", "string", longValue.c_str());
    EXPECT_EQ(std::string(x.Value("Long", "A")), std::string(255, 'Q'));
}

// The cipher itself does not notice a wrong passphrase: it yields other bytes, and the XML reader
// then refuses them, hence the XML message expected in the last row.
TEST_F(Roleward, FailedLoadLeavesNoRules) {
    const struct {
        const char* name;
        std::string fileText;   // UTF-8; empty: no file at all
        const char* passphrase;
        std::string error;      // start of the expected message
    } cases[] = {
        {"missing file", "", kPassphrase, "Cannot open file \""},
        {"not XML", "rules here", kPassphrase, "XML: "},
        {"cut XML", "<rules><operations>", kPassphrase, "XML: "},
        {"other root", "<policy><operations/></policy>", kPassphrase, "XML: Object area <RULES> not found."},
        {"another passphrase", fixture, "other", "XML: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Exports& x = Loaded();
        ASSERT_EQ(x.Validate("Discount", "A.B"), 1);
        if (c.fileText.empty()) fs::remove(rules);
        else WriteRules(c.fileText, c.passphrase);
        x.Initialize(rules.c_str());
        EXPECT_EQ(x.GetLastError(), 1);
        EXPECT_EQ(x.Error().substr(0, c.error.size()), c.error);
        // The earlier rules are gone too.
        EXPECT_EQ(x.Validate("Discount", "A.B"), 0);
        EXPECT_EQ(x.Error(), "Object not initialized.");
        EXPECT_EQ(x.OperationCount(), 0);
        x.AddRole("", "X");
        EXPECT_EQ(x.Error(), "Object not initialized.");
    }
}

TEST_F(Roleward, QueriesBeforeInitializeFail) {
    Exports& x = Open();
    EXPECT_EQ(x.GetLastError(), 0);
    EXPECT_EQ(x.Validate("Discount", "A"), 0);
    EXPECT_EQ(x.GetLastError(), 1);
    EXPECT_EQ(x.Error(), "Object not initialized.");
    EXPECT_EQ(x.Value("Greeting", "A"), nullptr);
    // Names come back as an empty text when there is nothing to give, unlike Value, which returns
    // null.
    EXPECT_STREQ(x.OperationName(0), "");
    EXPECT_EQ(x.RoleCount(""), 0);
}

// Operations count from 0, but roles and role operations from 1, so index 0 gives an empty text
// there. Texts come back as stored, with their blanks and case, though paths are matched trimmed
// and in either case.
TEST_F(Roleward, EnumerationGivesStoredTexts) {
    Exports& x = Loaded();
    EXPECT_EQ(x.OperationCount(), 5);
    EXPECT_STREQ(x.OperationName(0), "Discount");
    EXPECT_STREQ(x.OperationType(2), "string");
    EXPECT_STREQ(x.OperationValue(4), " True");
    EXPECT_STREQ(x.OperationName(5), "");
    EXPECT_STREQ(x.OperationName(-1), "");
    EXPECT_EQ(x.RoleCount(""), 2);
    EXPECT_STREQ(x.RoleName("", 2), " Kasiere \xC2" "bele ");
    EXPECT_EQ(x.RoleCount("a"), 2);
    EXPECT_STREQ(x.RoleName("A", 2), "D");
    EXPECT_STREQ(x.RoleName("A", 3), "");
    EXPECT_STREQ(x.RoleName("A", 0), "");
    EXPECT_EQ(x.RoleCount("A.C"), 0);
    EXPECT_EQ(x.RoleOperationCount("A.B"), 2);
    EXPECT_STREQ(x.RoleOperationName("A.B", 2), "Greeting");
    EXPECT_STREQ(x.RoleOperationValue("A.B", 1), "True");
    EXPECT_STREQ(x.RoleOperationValue("A.B", 3), "");
    EXPECT_EQ(x.RoleOperationCount(""), 0);
}

// Every answer the library can give, to compare two states.
std::string Snapshot(Exports& x) {
    std::ostringstream s;
    const char* ops[] = {"Discount", "Refund", "Greeting", "Drawer", "Broken", "Till"};
    const char* paths[] = {"A", "A.B", "A.C", "A.D", "A.B.E", "Kasiere \xC2" "bele"};
    for (const char* op : ops)
        for (const char* path : paths) {
            // The operands of << run from left to right since C++17, so Error gives the message of
            // the Validate just before it.
            s << op << '@' << path << '=' << int(x.Validate(op, path)) << ' ' << x.Error();
            const char* v = x.Value(op, path);
            s << " '" << (v ? v : "null") << "' " << x.Error() << '\n';
        }
    for (int i = 0; i < x.OperationCount(); ++i)
        s << x.OperationName(i) << '|' << x.OperationType(i) << '|' << x.OperationValue(i) << '\n';
    // Walks the role tree from the empty path with a stack instead of recursion; the last child
    // pushed is visited first, so equal rules give the same order in both snapshots.
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        std::string path = pending.back();
        pending.pop_back();
        s << '[' << path << ']';
        for (int i = 1; i <= x.RoleOperationCount(path.c_str()); ++i)
            s << ' ' << x.RoleOperationName(path.c_str(), i) << '=' << x.RoleOperationValue(path.c_str(), i);
        s << '\n';
        for (int i = 1; i <= x.RoleCount(path.c_str()); ++i)
            pending.push_back(path.empty() ? x.RoleName("", i) : path + "." + x.RoleName(path.c_str(), i));
    }
    return s.str();
}

TEST_F(Roleward, EditsAreSavedAndReadBack) {
    Exports& x = Loaded();
    x.AddRole("A", "C");
    EXPECT_EQ(x.GetLastError(), 0);
    // The new role has no override, so 0 comes from above it; before AddRole the same call failed
    // because the role was not found.
    EXPECT_EQ(x.Validate("Discount", "A.C"), 0);
    EXPECT_EQ(x.GetLastError(), 0);
    x.AddRole("A.B", "E");
    x.AddOpRole("A.B.E", "Discount", "false");
    x.AddOperation("Till", "string", "k\xE2" "rt\xE2");   // "kārtā" in code page 1257
    x.AddOpRole("A.D", "Till", "x");
    x.EditOpRole("A.B", "Greeting", "sveiki");
    x.DeleteOpRole("A", "Refund");
    x.EditOperation("Broken", "Broken", "bool", "true");
    x.EditRole("A.D", "D2");
    EXPECT_EQ(x.Validate("Discount", "A.B.E"), 0);
    EXPECT_STREQ(x.Value("Till", "A.B"), "K\xC2" "RT\xC2");
    EXPECT_STREQ(x.Value("Greeting", "A.B"), "SVEIKI");
    EXPECT_EQ(x.Validate("Refund", "A.B"), 0);
    EXPECT_EQ(x.Validate("Broken", "A"), 1);
    EXPECT_EQ(x.RoleCount("A.D2"), 0);
    // A renamed role keeps its place: still second, before the C added earlier in this test.
    EXPECT_STREQ(x.RoleName("A", 2), "D2");

    // Taken now, since Open below destroys the object x refers to.
    std::string before = Snapshot(x);
    std::string text = DecryptedFile();
    // The cipher keeps the length: no padding and no header is added to the text.
    EXPECT_EQ(fs::file_size(rules), text.size());
    EXPECT_NE(text.find("k\xE2" "rt\xE2"), std::string::npos) << "the file holds code page 1257";

    // The settings may spell the path with '\\' and in another case.
    std::string spelled = (dir / "RULES.DAT").string();
    std::replace(spelled.begin(), spelled.end(), '/', '\\');
    Exports& again = Open();
    again.Initialize(spelled.c_str());
    ASSERT_EQ(again.GetLastError(), 0) << again.Error();
    EXPECT_EQ(Snapshot(again), before);
    // Nothing is left beside the rules file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(Roleward, DeletesReachEveryDepth) {
    Exports& x = Loaded();
    // Given in lower case, the name still matches, and the overrides in A and in the deeper A.D go
    // with the operation.
    x.DeleteOperation("refund");
    EXPECT_EQ(x.OperationCount(), 4);
    EXPECT_EQ(x.RoleOperationCount("A"), 0);
    EXPECT_EQ(x.RoleOperationCount("A.D"), 0);
    EXPECT_EQ(x.Validate("Refund", "A"), 0);
    EXPECT_EQ(x.Error(), "Operation REFUND not defined.");

    x.DeleteRole("A.B");
    EXPECT_EQ(x.RoleCount("A"), 1);
    x.DeleteRole("");
    EXPECT_EQ(x.RoleCount(""), 0);
    EXPECT_EQ(x.Validate("Discount", "A"), 0);
    EXPECT_EQ(x.Error(), "Role A not found.");

    Exports& again = Open();
    again.Initialize(rules.c_str());
    EXPECT_EQ(again.OperationCount(), 4);
    EXPECT_EQ(again.RoleCount(""), 0);
}

TEST_F(Roleward, EditsOnMissingElementsChangeNothing) {
    Exports& x = Loaded();
    std::string file = ReadBytes(rules);
    // An edit that finds nothing to act on is not an error: GetLastError stays 0 and the file
    // keeps its bytes.
    x.AddRole("A.Z", "Q");
    x.AddOpRole("Q", "Discount", "true");
    x.EditOpRole("A", "Discount", "true");   // A has no Discount override
    x.DeleteOpRole("A.B", "Refund");
    x.EditOperation("Nope", "N", "bool", "true");
    x.EditRole("", "X");                     // the roles element has no name
    x.DeleteRole("A.Z");
    EXPECT_EQ(x.GetLastError(), 0);
    EXPECT_EQ(ReadBytes(rules), file);
}

TEST_F(Roleward, FailedSaveIsReportedAndKeepsTheOldFile) {
    Exports& x = Loaded();
    std::string file = ReadBytes(rules);
    fs::path moved = dir.string() + "-moved";
    // With the folder moved away, no file can be created at the path the library holds, so the
    // save has to fail.
    fs::rename(dir, moved);
    x.AddRole("", "New");
    EXPECT_EQ(x.GetLastError(), 1);
    EXPECT_EQ(x.Error().rfind("Cannot create file \"" + rules.string() + "\"", 0), 0u) << x.Error();
    fs::rename(moved, dir);
    EXPECT_EQ(ReadBytes(rules), file);
}

// An edit whose save fails changes nothing: what the library answers
// afterwards is what the file on disk holds.
TEST_F(Roleward, FailedSaveLeavesTheRulesInMemoryAsTheyWere) {
    Exports& x = Loaded();
    const std::string before = Snapshot(x);
    const int operations = x.OperationCount();
    fs::path moved = dir.string() + "-moved";
    fs::rename(dir, moved);
    x.AddRole("A", "New");
    x.AddOperation("Extra", "bool", "true");
    x.EditOpRole("A.B", "Greeting", "changed");
    x.DeleteOperation("Refund");
    x.EditRole("A.D", "D2");
    x.DeleteRole("A.B");
    EXPECT_EQ(x.GetLastError(), 1);
    fs::rename(moved, dir);
    EXPECT_EQ(Snapshot(x), before);
    EXPECT_EQ(x.OperationCount(), operations);
    EXPECT_EQ(x.Validate("Refund", "A"), 1) << x.Error();

    // The next edit that saves writes the old rules and that edit only.
    x.AddRole("A", "Later");
    ASSERT_EQ(x.GetLastError(), 0) << x.Error();
    Exports& again = Open();
    again.Initialize(rules.c_str());
    // B, D and Later: a fourth would mean that the failed AddRole of New was saved after all.
    EXPECT_EQ(again.RoleCount("A"), 3);
    EXPECT_STREQ(again.RoleName("A", 3), "Later");
    EXPECT_EQ(again.OperationCount(), operations);
}

// Every byte of code page 1257 but the terminator, defined there or not,
// comes back as it was given after a save and a fresh load.
TEST_F(Roleward, NamesKeepTheirBytesThroughASave) {
    // R, then the 254 bytes from 1 to 255 without the dot, make 255 characters. Among them are
    // quotes, angle brackets, ampersands and control characters, many of which XML text cannot
    // hold as they are.
    std::string name = "R";
    for (int b = 1; b < 256; ++b)
        if (b != '.') name += static_cast<char>(b);   // '.' separates role path steps
    const std::string value = "V" + name.substr(1);   // 255 bytes: what the exports hand back whole
    Exports& x = Loaded();
    x.AddRole("", name.c_str());
    x.AddOperation(name.c_str(), "string", value.c_str());
    x.AddOpRole(name.c_str(), name.c_str(), value.c_str());
    ASSERT_EQ(x.GetLastError(), 0) << x.Error();

    Exports& again = Open();
    again.Initialize(rules.c_str());
    ASSERT_EQ(again.GetLastError(), 0) << again.Error();
    // A new operation goes to the end, counted from 0; the new role below is also last, but roles
    // count from 1.
    const int operation = again.OperationCount() - 1;
    EXPECT_EQ(again.OperationName(operation), name);
    EXPECT_EQ(again.OperationType(operation), std::string("string"));
    EXPECT_EQ(again.OperationValue(operation), value);
    EXPECT_EQ(again.RoleName("", again.RoleCount("")), name);
    EXPECT_EQ(again.RoleOperationName(name.c_str(), 1), name);
    EXPECT_EQ(again.RoleOperationValue(name.c_str(), 1), value);
}

// The cipher done by the openssl command line, outside the library: a file
// it encrypted loads, and a file the library saved decrypts with it.
TEST_F(Roleward, FilesOfAnIndependentCipherToolAreRead) {
    const std::string tool = std::string(TILLANT_SOURCE_DIR) + "/tests/libs/roleward/openssl_rules_cipher.sh";
    auto runTool = [&](const char* mode, const fs::path& in, const fs::path& out) {
        // Paths are quoted for the shell, but the passphrase is not, so it has to stay one plain
        // word.
        std::string command = "'" + tool + "' " + mode + " " + kPassphrase + " '" + in.string() + "' '" +
                              out.string() + "'";
        return std::system(command.c_str());
    };
    const std::string text = platform::Utf8ToCp1257(fixture);
    const fs::path plain = dir / "plain.xml";
    // A text with a partial last block, and one of whole blocks only.
    for (std::string padded : {text, text + std::string(16 - text.size() % 16, '\n')}) {
        SCOPED_TRACE(padded.size());
        WriteBytes(plain, padded);
        ASSERT_EQ(runTool("enc", plain, rules), 0);
        // For a text of 1000 bytes the second round adds 16 - 8 = 8 line ends, giving 1008, which
        // is 63 blocks of 16; the encrypted size must equal the text's in both rounds.
        ASSERT_EQ(fs::file_size(rules), padded.size());
        Exports& x = Open();
        x.Initialize(rules.c_str());
        ASSERT_EQ(x.GetLastError(), 0) << x.Error();
        EXPECT_EQ(x.Validate("Discount", "A.B"), 1);
        EXPECT_EQ(x.Validate("Drawer", "kasiere \xE2" "bele"), 0);
        EXPECT_EQ(x.GetLastError(), 0) << x.Error();

        x.AddRole("", "\xC2" "bols");   // "Ābols"
        ASSERT_EQ(x.GetLastError(), 0) << x.Error();
        const fs::path back = dir / "back.xml";
        ASSERT_EQ(runTool("dec", rules, back), 0);
        EXPECT_EQ(ReadBytes(back), DecryptedFile());
        EXPECT_NE(ReadBytes(back).find("name=\"\xC2" "bols\""), std::string::npos) << ReadBytes(back);
        fs::remove(back);
    }
    fs::remove(plain);
}

TEST_F(Roleward, PassphraseComesFromTheEnvironmentWhenSet) {
    // Set before the library is loaded, and it has to hold for both directions: the sample is read
    // with it, and the save after AddRole is decrypted with it.
    setenv("TILLANT_RULES_PASSPHRASE", "site key", 1);
    WriteRules(fixture, "site key");
    Exports& x = Open();
    x.Initialize(rules.c_str());
    EXPECT_EQ(x.GetLastError(), 0) << x.Error();
    x.AddRole("", "New");
    EXPECT_NE(roleward::DecryptRules("site key", ReadBytes(rules)).find("New"), std::string::npos);
    unsetenv("TILLANT_RULES_PASSPHRASE");
}

// A writer killed in the middle of saving leaves the old rules or the new
// ones, never a torn file.
TEST_F(Roleward, KilledWriterNeverTearsTheFile) {
    std::string big = fixture;
    std::string many;
    // 3000 more roles make each save longer, so the kill is more likely to fall inside one.
    for (int i = 0; i < 3000; ++i) many += "<role name=\"R" + std::to_string(i) + "\"/>";
    big.replace(big.find("</roles>"), 0, many);
    WriteRules(big);
    for (int round = 0; round < 8; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child loads the library itself and loops without end, so it does not fall through
        // into the parent's part of the test; SIGKILL is what stops it.
        if (child == 0) {
            Exports x("libroleward.so");
            x.Initialize(rules.c_str());
            for (int i = 0;; ++i) {
                x.AddRole("A", ("N" + std::to_string(i)).c_str());
                x.DeleteRole(("A.N" + std::to_string(i)).c_str());
            }
        }
        // Waits 30 to 149 ms, a different time in each round, to hit different moments of the
        // writing.
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + 17 * round));
        kill(child, SIGKILL);
        // Reaps the child, so the writer is gone before the file is read.
        waitpid(child, nullptr, 0);
        Exports& x = Open();
        x.Initialize(rules.c_str());
        ASSERT_EQ(x.GetLastError(), 0) << "round " << round << ": " << x.Error();
        EXPECT_EQ(x.Validate("Discount", "A.B"), 1);
        // The fixture's 2 top roles and the 3000 added; the child works below A, so this holds for
        // the old and the new rules alike.
        EXPECT_EQ(x.RoleCount(""), 3002);
    }
}

}  // namespace
