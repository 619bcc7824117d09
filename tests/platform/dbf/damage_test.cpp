// Files that are not tables, and tables left damaged by a crash.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/dbf/codec.h"
#include "platform/dbf/dbf.h"
#include "temp_dir.h"

using namespace platform;
using namespace platform::dbf;

namespace {

// One flag byte, the four-byte Id and the ten characters of Name: 15 bytes.
constexpr int kRecordLength = 1 + 4 + 10;
// A 68-byte start, two field descriptors of 48 bytes and the byte that ends the field list: 165.
// With three records and the end mark, the undamaged file is 165 + 45 + 1 = 211 bytes.
constexpr int kHeaderLength = 68 + 48 * 2 + 1;

// A table of three records: Id (autoincrement), Name C(10).
std::vector<char> ThreeRecords(const TempDir& dir) {
    Table t;
    t.SetDatabaseName(dir.path());
    t.SetTableName("base.dbf");
    t.FieldDefs() = {{"Id", FieldType::AutoInc, 0}, {"Name", FieldType::String, 10}};
    t.CreateTable();
    t.Open();
    for (const char* name : {"one", "two", "three"}) {
        t.Append();
        t.Set("Name", Variant(name));
        t.Post();
    }
    t.Close();
    std::vector<char> bytes = ReadBytes(dir / "base.dbf");
    // Only the bytes are kept; each test writes its own damaged copy under another name.
    std::filesystem::remove(dir / "base.dbf");
    return bytes;
}

// Walks the table from the first record and leaves it at the end.
std::vector<std::string> Names(Table& t) {
    std::vector<std::string> names;
    for (t.First(); !t.Eof(); t.Next()) names.push_back(t.Get("Name").AsString());
    return names;
}

// The function changes the bytes of a good file in place, so each case differs from a readable
// table by just the damage it names.
struct Bad {
    const char* name;
    std::function<void(std::vector<char>&)> damage;
};

class NotATable : public ::testing::TestWithParam<Bad> {};

// Opening must fail before anything is repaired. The file is compared byte for byte, the repair
// log must stay silent, and no file may remain open after the exception.
TEST_P(NotATable, GivesAnErrorNamingTheFileAndNeverWritesToIt) {
    TempDir dir;
    std::vector<char> bytes = ThreeRecords(dir);
    GetParam().damage(bytes);
    WriteBytes(dir / "bad.dbf", bytes);
    // The log callback is set for the whole process and refers to this local counter, so it is
    // removed before the counter goes out of scope.
    int logged = 0;
    SetRepairLog([&](const std::string&, const std::string&) { ++logged; });

    Table t;
    t.SetDatabaseName(dir.path());
    t.SetTableName("bad.dbf");
    try {
        t.Open();
        FAIL() << "opened";
    } catch (const EDbfError& e) {
        EXPECT_NE(std::string(e.what()).find(dir / "bad.dbf"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(ReadBytes(dir / "bad.dbf"), bytes);
    EXPECT_EQ(logged, 0);
    EXPECT_EQ(OpenFileCount(), 0u);
    SetRepairLog(nullptr);
}

// Bytes 4 to 7 hold the record count, 8 and 9 the header length, low byte first, and 10 the low
// byte of the record length. In LongWithWrongWidth the two widths change from 4 and 10 to 5 and 9:
// the sum still matches the record length, so only the check of the width itself can refuse the
// file.
INSTANTIATE_TEST_SUITE_P(
    Files, NotATable,
    ::testing::Values(
        Bad{"Empty", [](auto& b) { b.clear(); }},
        Bad{"Text", [](auto& b) { b.assign(std::begin("code;name;price\n1;a;2\n"), std::end("code;name;price\n1;a;2\n")); }},
        Bad{"HeaderCutShort", [](auto& b) { b.resize(40); }},
        Bad{"HeaderCutInDescriptors", [](auto& b) { b.resize(100); }},
        Bad{"OlderLevel", [](auto& b) { b[0] = 0x03; }},
        Bad{"FieldsDoNotAddUp", [](auto& b) { b[10] = kRecordLength + 1; }},
        Bad{"NoEndOfFieldList", [](auto& b) { b[kHeaderLength - 1] = 'X'; }},
        Bad{"UnknownFieldType", [](auto& b) { b[68 + 48 + 32] = 'Q'; }},
        Bad{"LongWithWrongWidth", [](auto& b) { b[68 + 33] = 5; b[68 + 48 + 33] = 9; }},
        Bad{"HeaderLengthTooSmall", [](auto& b) { b[8] = 20; b[9] = 0; }},
        // A length that does not end at the field list: every record would
        // read shifted, and a repair would count from it.
        Bad{"HeaderLengthPastTheFields", [](auto& b) { b[8] = kHeaderLength + kRecordLength; }},
        // Records after a damaged one: not what a cut append leaves, and a
        // repair would drop them all.
        Bad{"DamagedRecordBeforeMoreRecords",
            [](auto& b) {
                // The count covers just the first record, and the flag byte of the second is made
                // invalid while the third is still whole.
                b[4] = 1;
                b[kHeaderLength + kRecordLength] = 'X';
            }},
        Bad{"HeaderLengthIsTheFileSize",
            [](auto& b) {
                // The size, 211, fits in the low byte, so the high byte becomes 0. Such a header
                // would leave no room for the records that are there.
                b[8] = static_cast<char>(b.size() & 0xFF);
                b[9] = static_cast<char>(b.size() >> 8);
            }}),
    [](const auto& info) { return std::string(info.param.name); });

struct Damage {
    const char* name;
    std::function<void(std::vector<char>&)> damage;
    std::vector<std::string> names;   // what opens
};

class DamagedTable : public ::testing::TestWithParam<Damage> {};

// Unlike the files above, these can be put right from what is left: whole records are kept, an
// incomplete one is dropped, and the repair is logged once and written back.
TEST_P(DamagedTable, OpensWithEveryWholeRecordAndIsRepairedOnce) {
    TempDir dir;
    std::vector<char> bytes = ThreeRecords(dir);
    GetParam().damage(bytes);
    WriteBytes(dir / "t.dbf", bytes);
    std::vector<std::string> log;
    SetRepairLog([&](const std::string& path, const std::string& text) { log.push_back(path + ": " + text); });

    Table t;
    t.SetDatabaseName(dir.path());
    t.SetTableName("t.dbf");
    t.Open();
    EXPECT_EQ(Names(t), GetParam().names);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(dir / "t.dbf"), std::string::npos);
    t.Close();

    // The file now agrees with itself: the count, the length, the end mark.
    const uint32_t n = static_cast<uint32_t>(GetParam().names.size());
    std::vector<char> fixed = ReadBytes(dir / "t.dbf");
    EXPECT_EQ(ReadLE32(fixed.data() + 4), n);
    // Three records give 211 bytes and two give 196, so any leftover of a cut record or junk after
    // the end mark would show here.
    EXPECT_EQ(fixed.size(), kHeaderLength + n * kRecordLength + 1u);
    EXPECT_EQ(fixed.back(), 0x1A);

    t.Open();
    t.Append();
    t.Set("Name", Variant("next"));
    t.Post();
    // The surviving records hold the Ids 1 to n, so a new one must lie above them. It is not
    // pinned to n + 1, because a dropped record may already have used that number.
    EXPECT_GT(t.Get("Id").AsInteger(), static_cast<int>(n));
    // Opening again must add no log entry: the first repair has to have reached the file.
    EXPECT_EQ(log.size(), 1u);
    SetRepairLog(nullptr);
}

// The count in the header is not trusted over the records: it is corrected upwards from 2 and
// downwards from 5. LastRecordCut takes off the end mark and 7 more bytes, leaving 8 of the third
// record's 15, so two names remain.
INSTANTIATE_TEST_SUITE_P(
    Crashes, DamagedTable,
    ::testing::Values(
        // A record written, the count not: the record is whole and kept.
        Damage{"RecordAheadOfCount", [](auto& b) { b[4] = 2; }, {"one", "two", "three"}},
        Damage{"PartialRecordAtTheEnd",
               [](auto& b) {
                   // The end mark gives way to the first 7 bytes of a fourth record: its flag, an
                   // Id of 4 and two letters of the name.
                   b.pop_back();
                   b.insert(b.end(), {' ', '\x80', 0, 0, 4, 'f', 'o'});
               },
               {"one", "two", "three"}},
        Damage{"LostEndMark", [](auto& b) { b.pop_back(); }, {"one", "two", "three"}},
        Damage{"CountAheadOfRecords", [](auto& b) { b[4] = 5; }, {"one", "two", "three"}},
        Damage{"LastRecordCut", [](auto& b) { b.resize(b.size() - 1 - kRecordLength / 2); }, {"one", "two"}},
        Damage{"JunkAfterEndMark", [](auto& b) { b.insert(b.end(), 20, '\x1A'); }, {"one", "two", "three"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DamagedTable, ReadOnlyFileOpensWithItsWholeRecordsUntouched) {
    TempDir dir;
    std::vector<char> bytes = ThreeRecords(dir);
    // A count of 9 over three records would call for a repair, which a file without write
    // permission cannot take. Reading still works from the whole records, and appending is
    // refused.
    bytes[4] = 9;
    WriteBytes(dir / "ro.dbf", bytes);
    std::filesystem::permissions(dir / "ro.dbf", std::filesystem::perms::owner_read);
    // Root may write in spite of the permissions, so the case cannot be set up there.
    if (access((dir / "ro.dbf").c_str(), W_OK) == 0) GTEST_SKIP() << "running as root";
    SetRepairLog([](const std::string&, const std::string&) {});
    Table t;
    t.SetDatabaseName(dir.path());
    t.SetTableName("ro.dbf");
    t.Open();
    EXPECT_EQ(Names(t).size(), 3u);
    EXPECT_THROW(t.Append(), EDbfError);
    EXPECT_EQ(ReadBytes(dir / "ro.dbf"), bytes);
    SetRepairLog(nullptr);
}

// A writer killed after a record's bytes reached the file and before the
// header count did.
TEST(DamagedTable, WriterKilledBetweenRecordAndCountLosesNoWholeRecord) {
    TempDir dir;
    {
        // The inner block ends this table object before the fork; the child and later the parent
        // each open the file on their own.
        Table t;
        t.SetDatabaseName(dir.path());
        t.SetTableName("journal.fh");
        t.FieldDefs() = {{"Id", FieldType::AutoInc, 0}, {"Check", FieldType::Integer, 0},
                         {"Memo", FieldType::String, 400}};
        t.CreateTable();
    }
    // The pipe lets the parent wait until the child has reached the exact point at which it is to
    // be killed.
    int pipeFd[2];
    ASSERT_EQ(pipe(pipeFd), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFd[0]);
        Table t;
        t.SetDatabaseName(dir.path());
        t.SetTableName("journal.fh");
        t.Open();
        int written = 0;
        // The hook runs after a record's bytes are written and before the count is. On the fifth
        // record it never returns, so the file holds five records and a count of 4.
        SetAfterRecordWriteHook([&] {
            if (++written == 5) {
                char c = 'k';
                (void)!write(pipeFd[1], &c, 1);
                // pause returns after a handled signal, so the loop keeps the child from going on
                // to write the count.
                for (;;) pause();   // killed here
            }
        });
        for (int i = 1; i <= 10; ++i) {
            t.Append();
            t.Set("Check", Variant(i));
            t.Set("Memo", Variant(std::string(400, static_cast<char>('a' + i))));
            t.Post();
        }
        // _exit keeps the forked copy from carrying on with the parent's test run.
        _exit(3);   // never reached
    }
    // Once the parent's copy of the write end is closed, a child that dies early makes the read
    // return 0 and the test fail instead of hanging.
    close(pipeFd[1]);
    char c = 0;
    ASSERT_EQ(read(pipeFd[0], &c, 1), 1);
    // SIGKILL cannot be caught, so no destructor or exit handler in the child gets to complete the
    // header.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(pipeFd[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    std::vector<char> bytes = ReadBytes(dir / "journal.fh");
    EXPECT_EQ(ReadLE32(bytes.data() + 4), 4u);   // the count lagged

    int logged = 0;
    SetRepairLog([&](const std::string&, const std::string&) { ++logged; });
    Table t;
    t.SetDatabaseName(dir.path());
    t.SetTableName("journal.fh");
    t.Open();
    EXPECT_EQ(logged, 1);
    std::vector<int> checks;
    for (t.First(); !t.Eof(); t.Next()) {
        checks.push_back(t.Get("Check").AsInteger());
        // Each memo is filled with its own letter, 400 times f for record 5, so a record that is
        // only partly there or shifted would not match.
        EXPECT_EQ(t.Get("Memo").AsString(), std::string(400, static_cast<char>('a' + checks.back())));
        EXPECT_EQ(t.Get("Id").AsInteger(), checks.back());
    }
    EXPECT_EQ(checks, (std::vector<int>{1, 2, 3, 4, 5}));
    t.Append();
    t.Post();
    // The number after the recovered fifth record is 6: the repair must carry the autoincrement
    // value forward too, or the new record would share an Id.
    EXPECT_EQ(t.Get("Id").AsInteger(), 6);
    SetRepairLog(nullptr);
}

}  // namespace
