// Lookups kept in files beside their table: taken at once when they hold
// the table as it is, kept in step with the table's changes, never used for
// another state of the table, and never trusted when damaged (the searches
// still answer as the table does).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "platform/dbf/codec.h"
#include "platform/dbf/dbf.h"
#include "platform/dbf/key_index.h"
#include "platform/dbf/lookup_file.h"
#include "temp_dir.h"

using namespace platform;
using namespace platform::dbf;

namespace {

constexpr int kRecords = 3000;

// Codes with repeats (chains of several records), some records deleted.
std::string CodeOf(int i) { return "C" + std::to_string(i % 1000); }

void MakeGoods(const std::string& folder) {
    Table t;
    t.SetDatabaseName(folder);
    t.SetTableName("Code.dbf");
    t.FieldDefs() = {{"id", FieldType::Integer, 0}, {"code", FieldType::String, 20}};
    t.CreateTable();
    t.Open();
    for (int i = 0; i < kRecords; ++i) {
        t.Append();
        t.Set("id", Variant(i));
        t.Set("code", Variant(CodeOf(i)));
        t.Post(i % 7 == 3 ? PostAs::Deleted : PostAs::Live);
    }
}

// Every live record by code, read straight from the file.
std::map<std::string, std::vector<uint32_t>> Scan(const std::string& folder) {
    Table t;
    t.SetDatabaseName(folder);
    t.SetTableName("Code.dbf");
    t.Open();
    std::map<std::string, std::vector<uint32_t>> out;
    for (t.First(); !t.Eof(); t.Next()) out[t.Get("code").AsString()].push_back(t.RecNo());
    return out;
}

// What the searches of `t` answer for each code of the reference, and for
// codes nobody has.
void ExpectSearchesAsScan(Table& t, const std::map<std::string, std::vector<uint32_t>>& expected) {
    const int field = t.FieldByName("code");
    for (const auto& [code, recs] : expected) {
        std::vector<uint32_t> found;
        for (bool ok = t.SeekFirst(field, Variant(code)); ok; ok = t.SeekNext()) {
            found.push_back(t.RecNo());
            EXPECT_EQ(t.Get("code").AsString(), code);
        }
        EXPECT_EQ(found, recs) << code;
        ASSERT_TRUE(t.Locate("code", Variant(code))) << code;
        EXPECT_EQ(t.RecNo(), recs.front());
    }
    for (const char* none : {"C3", "C1000", "", "nothing"})
        if (!expected.count(none)) {
            EXPECT_FALSE(t.Locate("code", Variant(std::string(none)))) << none;
        }
}

struct RepairLogged {
    std::vector<std::string> lines;
    RepairLogged() { SetRepairLog([this](const std::string& path, const std::string& text) { lines.push_back(path + ": " + text); }); }
    ~RepairLogged() { SetRepairLog(nullptr); }
};

TEST(LookupFile, TakenAtOnceAndKeptInStepWithTheTablesChanges) {
    TempDir dir;
    MakeGoods(dir.path());
    const std::string file = dir / "Code.code.lkp";
    {
        Table t;
        t.SetDatabaseName(dir.path());
        t.SetTableName("code.DBF");   // the file is found in any spelling, the lookup file beside it
        t.Open();
        EXPECT_FALSE(t.LoadLookup("code"));
        ASSERT_TRUE(t.SaveLookup("code"));
        EXPECT_FALSE(t.LookupFromFile("code"));   // the one built stays
    }
    ASSERT_TRUE(std::filesystem::exists(file));

    Table t, other;
    t.SetDatabaseName(dir.path());
    t.SetTableName("Code.dbf");
    t.Open();
    ASSERT_TRUE(t.LoadLookup("Code"));
    EXPECT_TRUE(t.LookupFromFile("code"));
    ExpectSearchesAsScan(t, Scan(dir.path()));

    // Changes through another object on the same file: a key changed, a
    // chain's head deleted, a deleted record live again, appends to an old
    // chain and a new key. The first change removes the file, which no
    // longer holds the table.
    other.OpenShared(t);
    ASSERT_TRUE(other.Locate("id", Variant(5)));
    other.Edit();
    other.Set("code", Variant(std::string("NEW5")));
    other.Post();
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_TRUE(other.Locate("id", Variant(1)));
    other.Delete();
    other.SetDeleted(4, false);   // id 3, deleted when made
    for (int i = 0; i < 3; ++i) {
        other.Append();
        other.Set("id", Variant(kRecords + i));
        other.Set("code", Variant(i == 2 ? std::string("C-new") : CodeOf(1)));
        other.Post();
    }
    ASSERT_TRUE(other.Locate("id", Variant(2006)));
    other.Edit();
    other.Set("code", Variant(CodeOf(2006)));   // the same key: nothing changes for the lookup
    other.Post();
    EXPECT_TRUE(t.LookupFromFile("code"));
    ExpectSearchesAsScan(t, Scan(dir.path()));

    // Saved again: built anew (the lookup from the old file serves meanwhile),
    // and the next opening takes the new file.
    ASSERT_TRUE(t.SaveLookup("code"));
    t.Close();
    other.Close();
    Table again;
    again.SetDatabaseName(dir.path());
    again.SetTableName("Code.dbf");
    again.Open();
    ASSERT_TRUE(again.LoadLookup("code"));
    ExpectSearchesAsScan(again, Scan(dir.path()));
}

// Changes that leave every key as it was (prices) only stamp the file anew.
TEST(LookupFile, ChangesThatKeepEveryKeyStampTheFileAgain) {
    TempDir dir;
    MakeGoods(dir.path());
    {
        Table t;
        t.SetDatabaseName(dir.path());
        t.SetTableName("Code.dbf");
        t.Open();
        ASSERT_TRUE(t.SaveLookup("code"));
    }
    Table t;
    t.SetDatabaseName(dir.path());
    t.SetTableName("Code.dbf");
    t.Open();
    ASSERT_TRUE(t.LoadLookup("code"));
    ASSERT_TRUE(t.Locate("id", Variant(11)));
    t.Edit();
    t.Set("id", Variant(-11));
    t.Post();
    ASSERT_TRUE(t.SaveLookup("code"));
    EXPECT_TRUE(t.LookupFromFile("code"));   // no new build was needed
    t.Close();
    Table again;
    again.SetDatabaseName(dir.path());
    again.SetTableName("Code.dbf");
    again.Open();
    ASSERT_TRUE(again.LoadLookup("code"));
    ExpectSearchesAsScan(again, Scan(dir.path()));
}

// The table changed behind the file's back: the file is not used, and is
// not reported as damage (it is only old).
TEST(LookupFile, AFileOfAnotherStateOfTheTableIsNotUsed) {
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> changes = {
        {"a record appended by another tool",
         [](const std::string& path) {
             std::vector<char> bytes = ReadBytes(path);
             const uint32_t count = ReadLE32(bytes.data() + 4);
             const uint16_t length = static_cast<uint16_t>(static_cast<unsigned char>(bytes[10]) | bytes[11] << 8);
             std::vector<char> record(bytes.end() - 1 - length, bytes.end() - 1);
             std::memcpy(record.data() + 5, "C999 ", 5);
             bytes.insert(bytes.end() - 1, record.begin(), record.end());
             WriteLE32(bytes.data() + 4, count + 1);
             WriteBytes(path, bytes);
         }},
        {"a key changed in place, length and count kept",
         [](const std::string& path) {
             std::vector<char> bytes = ReadBytes(path);
             const uint16_t header = static_cast<uint16_t>(static_cast<unsigned char>(bytes[8]) | bytes[9] << 8);
             std::memcpy(bytes.data() + header + 1 + 4, "ZZZ  ", 5);
             WriteBytes(path, bytes);
         }},
        {"only the modification time", [](const std::string& path) {
             struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 5}};
             utimensat(AT_FDCWD, path.c_str(), times, 0);
         }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        TempDir dir;
        MakeGoods(dir.path());
        {
            Table t;
            t.SetDatabaseName(dir.path());
            t.SetTableName("Code.dbf");
            t.Open();
            ASSERT_TRUE(t.SaveLookup("code"));
        }
        change(dir / "Code.dbf");
        RepairLogged log;
        Table t;
        t.SetDatabaseName(dir.path());
        t.SetTableName("Code.dbf");
        t.Open();
        EXPECT_FALSE(t.LoadLookup("code"));
        ExpectSearchesAsScan(t, Scan(dir.path()));
        EXPECT_FALSE(t.LookupFromFile("code"));
        EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    }
}

// Damage of every kind: the file is refused when it is opened, or its
// first wrong answer drops it, or the check of the whole file does; the
// searches answer as the table does in every case, and the job that keeps
// the lookup on disk leaves a sound file behind.
TEST(LookupFile, DamagedFilesAreNeverTrusted) {
    struct Damage {
        const char* what;
        std::function<void(std::vector<char>&, const LookupHeader&, const LookupFileLayout&)> apply;
        bool checksumMadeGood;   // so that only the structure tells
        // Until the whole file is checked, a key may be missed (never a
        // wrong record found): every answer is checked against its record.
        bool mayMissBeforeCheck = false;
    };
    auto slotOf = [](const std::vector<char>& bytes, const LookupHeader& h, const LookupFileLayout& l,
                     const std::string& code) {
        std::string key(20, ' ');
        std::memcpy(key.data(), code.data(), code.size());
        uint32_t s = static_cast<uint32_t>(KeyHash(key.data(), h.width)) & (h.slots - 1);
        for (;; s = (s + 1) & (h.slots - 1)) {
            uint32_t rec;
            std::memcpy(&rec, bytes.data() + l.heads + 4 * s, 4);
            if (rec < h.records && std::memcmp(bytes.data() + l.keys + size_t(rec) * h.width, key.data(), h.width) == 0)
                return s;
        }
    };
    auto put32 = [](std::vector<char>& bytes, uint64_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
    const std::vector<Damage> damages = {
        {"cut short", [](auto& b, auto&, auto&) { b.resize(b.size() - 100); }, false},
        {"cut inside the header", [](auto& b, auto&, auto&) { b.resize(300); }, false},
        {"not a lookup file", [](auto& b, auto&, auto&) { b[0] = 'X'; }, false},
        {"another version", [](auto& b, auto&, auto&) { b[8] = 9; }, false},
        {"a slot count that is no power of two", [&](auto& b, auto&, auto&) { put32(b, 24, 1000); }, false},
        {"a checksum that does not match", [](auto& b, auto&, const LookupFileLayout& l) { b[l.keys + 40] ^= 1; }, false,
         true},
        {"a slot naming a record past the end",
         [&](auto& b, const LookupHeader& h, const LookupFileLayout& l) { put32(b, l.heads + 4 * slotOf(b, h, l, "C17"), h.records + 5); },
         true},
        {"a chain running backwards",
         [&](auto& b, const LookupHeader& h, const LookupFileLayout& l) {
             uint32_t head;
             std::memcpy(&head, b.data() + l.heads + 4 * slotOf(b, h, l, "C17"), 4);
             put32(b, l.next + 4 * head, head);
         },
         true},
        {"a chain running into another key",
         [&](auto& b, const LookupHeader& h, const LookupFileLayout& l) {
             uint32_t head;
             std::memcpy(&head, b.data() + l.heads + 4 * slotOf(b, h, l, "C17"), 4);
             put32(b, l.next + 4 * head, head + 1);
         },
         true},
        {"a key that is not the record's",
         [&](auto& b, const LookupHeader& h, const LookupFileLayout& l) {
             uint32_t head;
             std::memcpy(&head, b.data() + l.heads + 4 * slotOf(b, h, l, "C17"), 4);
             // The head of C18's chain now claims to be C17 too.
             uint32_t other;
             std::memcpy(&other, b.data() + l.heads + 4 * slotOf(b, h, l, "C18"), 4);
             std::memcpy(b.data() + l.keys + size_t(other) * h.width, b.data() + l.keys + size_t(head) * h.width, h.width);
         },
         true, true},
        {"no empty slot",
         [&](auto& b, const LookupHeader& h, const LookupFileLayout& l) {
             for (uint32_t s = 0; s < h.slots; ++s) {
                 uint32_t v;
                 std::memcpy(&v, b.data() + l.heads + 4 * s, 4);
                 if (v == KeyIndex::kEmpty) put32(b, l.heads + 4 * s, KeyIndex::kTomb);
             }
         },
         true},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        TempDir dir;
        MakeGoods(dir.path());
        const std::string file = dir / "Code.code.lkp";
        {
            Table t;
            t.SetDatabaseName(dir.path());
            t.SetTableName("Code.dbf");
            t.Open();
            ASSERT_TRUE(t.SaveLookup("code"));
        }
        std::vector<char> bytes = ReadBytes(file);
        LookupHeader header;
        std::string why;
        ASSERT_TRUE(DecodeLookupHeader(bytes.data(), bytes.size(), header, why)) << why;
        LookupFileLayout layout;
        ASSERT_TRUE(LayoutOfLookupFile(header.records, header.width, header.slots, layout));
        damage.apply(bytes, header, layout);
        if (damage.checksumMadeGood) {
            header.checksum = LookupChecksum(bytes.data() + kLookupHeaderSize, bytes.size() - kLookupHeaderSize);
            char head[kLookupHeaderSize];
            EncodeLookupHeader(header, head);
            std::memcpy(bytes.data(), head, sizeof head);
        }
        WriteBytes(file, bytes);
        const auto expected = Scan(dir.path());

        // The searches, before any check of the whole file.
        RepairLogged log;
        {
            Table t;
            t.SetDatabaseName(dir.path());
            t.SetTableName("Code.dbf");
            t.Open();
            t.LoadLookup("code");
            if (!damage.mayMissBeforeCheck) {
                ExpectSearchesAsScan(t, expected);
            } else {
                const int field = t.FieldByName("code");
                for (const auto& [code, recs] : expected)
                    for (bool ok = t.SeekFirst(field, Variant(code)); ok; ok = t.SeekNext())
                        EXPECT_EQ(t.Get("code").AsString(), code);
            }
        }
        // The job that keeps the lookup on disk: checks the file whole first.
        {
            Table t;
            t.SetDatabaseName(dir.path());
            t.SetTableName("Code.dbf");
            t.Open();
            t.LoadLookup("code");
            std::atomic<bool> stop{false};
            EXPECT_TRUE(t.LookupBuilder("code", true)(stop));
            ExpectSearchesAsScan(t, expected);
        }
        EXPECT_FALSE(log.lines.empty());
        // What is left behind is sound: taken, and checked whole without a word.
        log.lines.clear();
        Table t;
        t.SetDatabaseName(dir.path());
        t.SetTableName("Code.dbf");
        t.Open();
        ASSERT_TRUE(t.LoadLookup("code"));
        std::atomic<bool> stop{false};
        EXPECT_TRUE(t.LookupBuilder("code", true)(stop));
        EXPECT_TRUE(t.LookupFromFile("code"));
        EXPECT_TRUE(log.lines.empty()) << log.lines.front();
        ExpectSearchesAsScan(t, expected);
    }
}

}  // namespace
