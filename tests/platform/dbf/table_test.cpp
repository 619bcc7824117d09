// The cursor over level 7 files: creating, writing, reading back, sharing
// one file between objects, searching.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <thread>

#include "platform/dbf/codec.h"
#include "platform/dbf/dates.h"
#include "platform/dbf/dbf.h"
#include "temp_dir.h"

using namespace platform;
using namespace platform::dbf;

namespace {

// Stored as single bytes of code page 1257, 15 in all, so it fits the 20 wide Name field. The
// literal is split after \xC2 because the b that follows is a hex digit and would be read as part
// of the escape.
const std::string kApple = "\xC2" "bols \xD0\xCD\xDB\xDE \xE2\xE7\xEE\xFB";   // "Ābols ŠĪŪŽ āēīū"

// The order is part of the contract: the golden test finds Memo at index 1 and Id at index 9 by
// their position in the header. Memo, Wide255 and Wide256 are wide enough to be stored outside the
// record, while Name stays in it.
std::vector<FieldDef> EveryType() {
    return {{"Name", FieldType::String, 20},     {"Memo", FieldType::String, 400},
            {"Wide255", FieldType::String, 255}, {"Wide256", FieldType::String, 256},
            {"Count", FieldType::Integer, 0},    {"Small", FieldType::Smallint, 0},
            {"Price", FieldType::Float, 0},      {"Day", FieldType::Date, 0},
            {"Stamp", FieldType::DateTime, 0},   {"Id", FieldType::AutoInc, 0},
            {"Flag", FieldType::Boolean, 0}};
}

// Seconds of the day become milliseconds before they are joined to the day number: 17:21:41 is
// 62501 s, so 62501000 ms.
double Stamp(int y, int mo, int d, int h, int mi, int s) {
    return JoinDateTime(DaysFromCivil(y, mo, d), (h * 3600 + mi * 60 + s) * 1000LL);
}

// The values to write and to expect back. There is no Id here, since the table numbers that field
// itself. Everything but the texts is a Variant, so that a row can also hold nulls.
struct Row {
    std::string name, memo, w255, w256;
    Variant count, small, price, day, stamp, flag;
};

// Each call builds the same rows, so a test can write one copy and compare with another. The
// golden files hold these very values: changing one here means making those files again.
std::vector<Row> Rows() {
    std::string memo;
    // Pieces of 7 and then 8 bytes are added until the text has at least 400: 52 pieces make 406,
    // and the cut leaves exactly the width of the field. The running numbers make a lost or
    // swapped part show up.
    for (int i = 0; memo.size() < 400; ++i) memo += kApple.substr(0, 5) + std::to_string(i) + ";";
    memo.resize(400);
    // The rows sit at the edges: full and empty texts, a Z as the 256th byte that a cut would
    // lose, leading blanks, the lowest Smallint, a sum that is not exactly 0.3, and a stamp of 0
    // beside a null one.
    return {
        {kApple, memo, std::string(255, 'x'), std::string(255, 'y') + "Z", Variant(-5), Variant(7), Variant(-2.5),
         Variant::DateTime(Stamp(2024, 2, 29, 0, 0, 0)), Variant::DateTime(0), Variant(true)},
        {"", "", "", "", Variant(123456), Variant(-32768), Variant(3.75), Variant(),
         Variant::DateTime(Stamp(2000, 8, 16, 17, 21, 41)), Variant(false)},
        {"  lead", "end", "a", "b", Variant(INT_MIN + 1), Variant(0), Variant(0.1 + 0.2), Variant::DateTime(1),
         Variant(), Variant()},
    };
}

// Needs an open table with the fields of EveryType. Id is left unset on purpose, so the posts
// number the records 1, 2 and 3.
void Fill(Table& t) {
    for (const Row& r : Rows()) {
        t.Append();
        t.Set("Name", Variant(r.name));
        t.Set("Memo", Variant(r.memo));
        t.Set("Wide255", Variant(r.w255));
        t.Set("Wide256", Variant(r.w256));
        t.Set("Count", r.count);
        t.Set("Small", r.small);
        t.Set("Price", r.price);
        t.Set("Day", r.day);
        t.Set("Stamp", r.stamp);
        t.Set("Flag", r.flag);
        t.Post();
    }
}

// The table is closed again before returning, so callers may read the raw bytes, open the file
// exclusively or count open files without this object being in the way.
void MakeEveryTypeTable(const std::string& folder, const std::string& name) {
    Table t;
    t.SetDatabaseName(folder);
    t.SetTableName(name);
    t.FieldDefs() = EveryType();
    t.CreateTable();
    t.Open();
    Fill(t);
    t.Close();
}

TEST(DbfTable, EveryTypeRoundTripsThroughCloseAndReopen) {
    TempDir dir;
    MakeEveryTypeTable(dir.path(), "Every.dbf");

    Table t;
    t.SetDatabaseName(dir.path());
    t.SetTableName("Every.dbf");
    t.Open();
    ASSERT_EQ(t.RecordCount(), 3u);
    ASSERT_EQ(t.FieldCount(), 11);
    // Text wider than a level 7 character field lives in the memo file.
    EXPECT_EQ(t.Field(t.FieldByName("Memo")).dbfType, 'M');
    // 255 is already too wide for a character field, so this one goes to the memo file just as 256
    // does.
    EXPECT_EQ(t.Field(t.FieldByName("Wide255")).dbfType, 'M');
    EXPECT_EQ(t.Field(t.FieldByName("Wide256")).dbfType, 'M');
    EXPECT_EQ(t.Field(t.FieldByName("Name")).dbfType, 'C');
    int n = 0;
    for (const Row& r : Rows()) {
        SCOPED_TRACE(n);
        ASSERT_FALSE(t.Eof());
        EXPECT_EQ(t.Get("Name").AsString(), r.name);
        EXPECT_EQ(t.Get("Memo").AsString(), r.memo);
        EXPECT_EQ(t.Get("Wide255").AsString(), r.w255);
        EXPECT_EQ(t.Get("Wide256").AsString(), r.w256);
        EXPECT_TRUE(t.Get("Count") == r.count);
        EXPECT_TRUE(t.Get("Small") == r.small);
        EXPECT_TRUE(t.Get("Price") == r.price) << t.Get("Price").AsString();
        // Null is compared apart from the number, because a stored 0 and no value at all must stay
        // different: the first row's Stamp is 0, the third row's is null.
        EXPECT_EQ(t.Get("Day").IsNull(), r.day.IsNull());
        EXPECT_DOUBLE_EQ(t.Get("Day").AsDateTime(), r.day.AsDateTime());
        EXPECT_EQ(t.Get("Stamp").IsNull(), r.stamp.IsNull());
        // The tolerance is in days: 1e-9 of a day is under a tenth of a millisecond, so a stamp
        // off by a single millisecond still fails.
        EXPECT_NEAR(t.Get("Stamp").AsDateTime(), r.stamp.AsDateTime(), 1e-9);
        EXPECT_EQ(t.Get("Id").AsInteger(), n + 1);
        EXPECT_TRUE(t.Get("Flag") == r.flag);
        t.Next();
        ++n;
    }
    EXPECT_TRUE(t.Eof());

    // Numbering goes on after a reopen, and the next number is known before
    // the post; a record that stores it explicitly leaves no gap behind.
    EXPECT_EQ(t.NextAutoInc("id"), 4u);
    // A field that does not number itself answers 0, which cannot be mistaken for a number since
    // numbering starts at 1.
    EXPECT_EQ(t.NextAutoInc("Name"), 0u);
    t.Append();
    t.Set("Id", Variant(static_cast<int>(t.NextAutoInc("Id"))));
    t.Post();
    EXPECT_EQ(t.Get("Id").AsInteger(), 4);
    EXPECT_EQ(t.NextAutoInc("Id"), 5u);
    // Nothing is set here, yet the post still writes a record and gives it the next number.
    t.Append();
    t.Post();
    EXPECT_EQ(t.Get("Id").AsInteger(), 5);
}

// The bytes made are taken by value because the date is overwritten before comparing; the caller's
// copy keeps the real one. A failed ASSERT leaves only this function, so the caller goes on to its
// next check.
void ExpectSameBytes(std::vector<char> made, const std::string& fixture, bool dated) {
    std::vector<char> golden = ReadBytes(std::string(TILLANT_SOURCE_DIR) + "/tests/fixtures/dbf/" + fixture);
    // Sizes come first: the loop below indexes both files by the length of one, and stops at the
    // first byte that differs.
    ASSERT_EQ(made.size(), golden.size()) << fixture;
    // Bytes 1-3 of a table hold the day of the last write.
    if (dated) std::memcpy(made.data() + 1, golden.data() + 1, 3);
    for (size_t i = 0; i < made.size(); ++i) ASSERT_EQ(made[i], golden[i]) << fixture << ": first difference at byte " << i;
}

TEST(DbfTable, GoldenFileMatchesByteForByte) {
    TempDir dir;
    MakeEveryTypeTable(dir.path(), "every_type.dbf");
    std::vector<char> made = ReadBytes(dir / "every_type.dbf");
    std::vector<char> memoMade = ReadBytes(dir / "every_type.dbt");
    // With this variable set, the files just made are also written under the given path prefix.
    // That happens before the comparison, so they are there even when it fails, ready to become
    // new golden files after an intended change of layout.
    if (const char* out = std::getenv("TILLANT_GOLDEN_OUT")) {
        WriteBytes(std::string(out) + ".dbf", made);
        WriteBytes(std::string(out) + ".dbt", memoMade);
    }
    ExpectSameBytes(made, "every_type.dbf", true);
    ExpectSameBytes(memoMade, "every_type.dbt", false);

    // The layout choices the golden files pin, spelled out.
    std::vector<char> golden = ReadBytes(std::string(TILLANT_SOURCE_DIR) + "/tests/fixtures/dbf/every_type.dbf");
    const char* h = golden.data();
    EXPECT_EQ((unsigned char)h[0], 0x8C);                          // level 7 with a memo file
    EXPECT_EQ(ReadLE32(h + 4), 3u);
    // The header length: 68 fixed bytes, 48 for each of the 11 fields and one closing byte, 597 in
    // all. It is stored low byte first.
    EXPECT_EQ((unsigned char)h[8] | (unsigned char)h[9] << 8, 68 + 48 * 11 + 1);
    EXPECT_EQ(h[28], 0);                                           // no production index
    EXPECT_EQ((unsigned char)h[29], 0xCC);                        // code page 1257
    // Reads as: if the field is a character field, its decimal count at byte 34 is 0. Other types
    // pass whatever they hold there.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(h[68 + 48 * i + 34] == 0 || h[68 + 48 * i + 32] != 'C', true) << i;
    const char* memo = h + 68 + 48 * 1;
    EXPECT_STREQ(memo, "Memo");
    EXPECT_EQ(memo[32], 'M');
    EXPECT_EQ(memo[33], 10);                                       // a block number, ten digits
    EXPECT_EQ(memo[34], 0);
    const char* id = h + 68 + 48 * 9;
    EXPECT_EQ(id[32], '+');
    // Three records were posted, so the descriptor already holds 4. This is how numbering can go
    // on after a reopen.
    EXPECT_EQ(ReadLE32(id + 42), 4u);                             // the next number
    EXPECT_EQ(golden[68 + 48 * 11], 0x0D);
    EXPECT_EQ(golden.back(), 0x1A);
    // The first record's Memo: the text starts in block 1.
    EXPECT_EQ(std::string(h + 68 + 48 * 11 + 1 + 1 + 20, 10), "0000000001");

    std::vector<char> dbt = ReadBytes(std::string(TILLANT_SOURCE_DIR) + "/tests/fixtures/dbf/every_type.dbt");
    // Block 0 is the header and block 1 the first text; the reads below reach into both.
    ASSERT_GE(dbt.size(), 1024u);
    EXPECT_EQ(dbt.size() % 512, 0u);
    // The next free block is the one right at the end of the file, so the file holds no blocks
    // beyond those counted.
    EXPECT_EQ(ReadLE32(dbt.data()), dbt.size() / 512);            // the next free block
    EXPECT_EQ((unsigned char)dbt[20] | (unsigned char)dbt[21] << 8, 512);
    // The length is given explicitly because the mark ends in a zero byte, which would otherwise
    // end the string early.
    EXPECT_EQ(std::string(dbt.data() + 512, 4), std::string("\xFF\xFF\x08\x00", 4));
    EXPECT_EQ(ReadLE32(dbt.data() + 516), 8u + 400u);              // the text and its 8 bytes
}

// Files written by earlier versions keep text wider than 255 in character
// fields, with the width's high byte in the decimal count; they still read.
TEST(DbfTable, EarlierWideCharacterFieldsStillRead) {
    TempDir dir;
    // The fixture is copied first, since this test also writes to the table.
    WriteBytes(dir / "old.dbf",
               ReadBytes(std::string(TILLANT_SOURCE_DIR) + "/tests/fixtures/dbf/wide_character_fields.dbf"));
    Table t;
    t.SetDatabaseName(dir.path());
    t.SetTableName("old.dbf");
    t.Open();
    // 400 is stored as 144 in the width byte and 1 in the decimal count: 1 * 256 + 144. For
    // Wide256 the width byte alone would say 0.
    EXPECT_EQ(t.Field(t.FieldByName("Memo")).width, 400);
    EXPECT_EQ(t.Field(t.FieldByName("Wide256")).width, 256);
    const std::vector<Row> rows = Rows();
    ASSERT_EQ(t.RecordCount(), rows.size());
    EXPECT_EQ(t.Get("Memo").AsString(), rows[0].memo);
    EXPECT_EQ(t.Get("Wide256").AsString(), rows[0].w256);
    EXPECT_TRUE(t.Get("Flag") == rows[0].flag);
    // And take writes as they were.
    t.Edit();
    // The new text fills the whole field. After the reopen it must come back complete, and Memo in
    // the same record must be as it was.
    t.Set("Wide256", Variant(std::string(256, 'q')));
    t.Post();
    t.Close();
    t.Open();
    EXPECT_EQ(t.Get("Wide256").AsString(), std::string(256, 'q'));
    EXPECT_EQ(t.Get("Memo").AsString(), rows[0].memo);
}

TEST(DbfTable, ObjectsOnOneFileSeeEachOthersPostsAtOnce) {
    TempDir dir;
    MakeEveryTypeTable(dir.path(), "Shared.dbf");
    Table a, b;
    a.SetDatabaseName(dir.path());
    a.SetTableName("Shared.dbf");
    b.SetDatabaseName(dir.path());
    b.SetTableName("SHARED.DBF");   // another spelling of the same file
    a.Open();
    b.Open();
    // Both spellings lead to one open file, and that sharing is what lets each object see the
    // other's posts without reopening.
    EXPECT_EQ(OpenFileCount(), 1u);

    // b is placed on the record before a changes it, so the later read through b shows whether a
    // record already under the cursor follows the post.
    ASSERT_TRUE(b.Locate("Count", Variant(-5)));
    ASSERT_TRUE(a.Locate("Count", Variant(-5)));
    a.Edit();
    a.Set("Name", Variant("changed"));
    a.Post();
    EXPECT_EQ(b.Get("Name").AsString(), "changed");   // b did not move

    a.Append();
    a.Set("Count", Variant(42));
    a.Post();
    EXPECT_EQ(b.RecordCount(), 4u);
    ASSERT_TRUE(b.Locate("Count", Variant(42)));
    EXPECT_EQ(b.Get("Id").AsInteger(), 4);

    // b still stands on the record with 42 that a appended, so each object has now changed what
    // the other one searches.
    b.Delete();
    EXPECT_FALSE(a.Locate("Count", Variant(42)));
    a.Close();
    b.Close();
    // The shared file is released with its last user, not its first.
    EXPECT_EQ(OpenFileCount(), 0u);
}

TEST(DbfTable, LocateFollowsPostsAndKeepsFileOrder) {
    TempDir dir;
    Table t;
    t.SetDatabaseName(dir.path());
    t.SetTableName("Code.dbf");
    t.FieldDefs() = {{"id", FieldType::Integer, 0}, {"code", FieldType::String, 20}, {"price", FieldType::Float, 0}};
    t.CreateTable();
    t.Open();
    // Id, record number and loop counter are equal here, which the checks below rely on. C7
    // belongs to records 7, 57, 107 and 157.
    for (int i = 1; i <= 200; ++i) {
        t.Append();
        t.Set("id", Variant(i));
        t.Set("code", Variant("C" + std::to_string(i % 50)));   // each code four times
        t.Set("price", Variant(i * 0.5));
        t.Post();
    }
    // The first in file order, and the others after it in order.
    ASSERT_TRUE(t.Locate("code", Variant("C7")));
    EXPECT_EQ(t.Get("id").AsInteger(), 7);
    std::vector<int> ids;
    for (bool found = t.SeekFirst(t.FieldIndex("code"), Variant("C7")); found; found = t.SeekNext())
        ids.push_back(t.Get("id").AsInteger());
    EXPECT_EQ(ids, (std::vector<int>{7, 57, 107, 157}));

    // An edit moves the record between keys; a delete drops it.
    ASSERT_TRUE(t.Locate("id", Variant(7)));
    t.Edit();
    t.Set("code", Variant("NEW"));
    t.Post();
    ASSERT_TRUE(t.Locate("code", Variant("C7")));
    EXPECT_EQ(t.Get("id").AsInteger(), 57);
    ASSERT_TRUE(t.Locate("code", Variant("NEW")));
    EXPECT_EQ(t.Get("id").AsInteger(), 7);
    // The cursor is still on the record just found, the one with id 7, so that is the record
    // deleted.
    t.Delete();
    EXPECT_FALSE(t.Locate("code", Variant("NEW")));
    t.Append();
    t.Set("id", Variant(3));
    t.Set("code", Variant("C3"));
    t.Post();
    ids.clear();
    // Record numbers are collected instead of ids because two records now have id 3. The new one
    // is number 201: the deleted record keeps its place in the file.
    for (bool found = t.SeekFirst(t.FieldIndex("code"), Variant("C3")); found; found = t.SeekNext())
        ids.push_back(t.RecNo());
    EXPECT_EQ(ids, (std::vector<int>{3, 53, 103, 153, 201}));

    // Several fields are named with semicolons and take an array with the values in the same
    // order. C12 belongs to ids 12, 62, 112 and 162, so the pairs with 62 tell whether both values
    // count.
    struct Probe {
        const char* fields;
        Variant value;
        int id;   // 0: not found
    } probes[] = {
        {"id", Variant("12"), 12},                              // a text for a number
        {"ID", Variant(12.0), 12},                              // names without regard to case
        {"price", Variant("6"), 12},
        {"code", Variant("c12"), 0},                            // values with it
        {"code", Variant("C12  "), 12},                         // trailing blanks do not count
        {"code", Variant(std::string(30, 'C')), 0},             // longer than the field
        {"id;code", Variant::Array({Variant(62), Variant("C12")}), 62},
        {"code;id", Variant::Array({Variant("C12"), Variant(62)}), 62},
        {"code;id", Variant::Array({Variant("C12"), Variant(63)}), 0},
        {"id", Variant(int64_t{1} << 40), 0},                   // outside the field's range
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.fields + std::string(" = ") + (p.value.IsArray() ? "array" : p.value.AsString()));
        bool found = t.Locate(p.fields, p.value);
        EXPECT_EQ(found, p.id != 0);
        if (found) {
            EXPECT_EQ(t.Get("id").AsInteger(), p.id);
        }
    }
    // A text that is no number is an error, unlike a number outside the field's range, which is
    // just not found. An unknown field, or one value for two fields, is an error too.
    EXPECT_THROW(t.Locate("id", Variant("twelve")), EConvertError);
    EXPECT_THROW(t.Locate("nosuch", Variant(1)), EDbfError);
    EXPECT_THROW(t.Locate("id;code", Variant(1)), EDbfError);
}

TEST(DbfTable, CursorStatesFollowTheDatasetRules) {
    TempDir dir;
    Table t;
    t.SetDatabaseName(dir.path());
    t.SetTableName("One.dbf");
    t.FieldDefs() = {{"Date", FieldType::DateTime, 0}, {"LastOperation", FieldType::Integer, 0}};
    EXPECT_FALSE(t.Exists());
    t.CreateTable();
    EXPECT_TRUE(t.Exists());
    t.Open();
    EXPECT_TRUE(t.Bof() && t.Eof());
    // With no record to stand on, reading gives null instead of throwing; only writing and posting
    // are refused.
    EXPECT_TRUE(t.Get(0).IsNull());
    EXPECT_THROW(t.Set("Date", Variant(1.0)), EDbfError);   // not editing
    EXPECT_THROW(t.Post(), EDbfError);

    t.Edit();   // on an empty table: appends
    EXPECT_EQ(t.state(), State::Insert);
    t.Set("LastOperation", Variant(2));
    t.First();   // moving posts a changed record
    EXPECT_EQ(t.RecordCount(), 1u);
    EXPECT_TRUE(t.Bof());
    EXPECT_FALSE(t.Eof());

    t.Edit();
    t.Set("LastOperation", Variant(1));
    t.Cancel();
    EXPECT_EQ(t.Get("lastoperation").AsInteger(), 2);
    t.Next();
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.Get("LastOperation").AsInteger(), 2);   // still on the last record
    // Although Eof is set, the cursor still stands on the last record, and that is the one
    // deleted.
    t.Delete();
    EXPECT_TRUE(t.Bof() && t.Eof());
    t.Close();
    EXPECT_THROW(t.First(), EDbfError);
    t.Open();
    EXPECT_TRUE(t.Bof() && t.Eof());   // the deleted record stays hidden
    // The count includes deleted records, so it can be 1 while a walk through the table finds
    // none.
    EXPECT_EQ(t.RecordCount(), 1u);
}

TEST(DbfTable, CreateReplacesAnyOtherSpellingAndExclusiveUseIsExclusive) {
    TempDir dir;
    MakeEveryTypeTable(dir.path(), "journal.TMP");
    Table t;
    t.SetDatabaseName(dir.path());
    t.SetTableName("journal.tmp");
    t.FieldDefs() = {{"Check", FieldType::Integer, 0}};
    t.CreateTable();
    // The old file differs only in the case of its name. Had it stayed, a later search for the
    // name in any spelling would have two files to choose from.
    EXPECT_FALSE(std::filesystem::exists(dir / "journal.TMP"));
    // Set before opening, so that it applies to this opening; closing the table gives the file
    // free again, and the object refused before can then open it.
    t.SetExclusive(true);
    t.Open();
    EXPECT_EQ(t.RecordCount(), 0u);
    Table other;
    other.SetDatabaseName(dir.path());
    other.SetTableName("journal.tmp");
    EXPECT_THROW(other.Open(), EDbfError);
    t.Close();
    other.Open();
    EXPECT_TRUE(other.Active());

    Table missing;
    missing.SetDatabaseName(dir.path());
    missing.SetTableName("Nope.dbf");
    // Caught by hand instead of with EXPECT_THROW, since the message is checked as well: it must
    // name the file that was not found.
    try {
        missing.Open();
        FAIL();
    } catch (const EDbfError& e) {
        EXPECT_NE(std::string(e.what()).find("Nope.dbf"), std::string::npos);
    }
}

TEST(DbfTable, NamedIndexesServeKeySearches) {
    TempDir dir;
    MakeEveryTypeTable(dir.path(), "Keys.dbf");
    Table t;
    t.SetDatabaseName(dir.path());
    t.SetTableName("Keys.dbf");
    t.Open();
    t.AddIndex("tmp", "Count;Flag");
    EXPECT_THROW(t.AddIndex("bad", "Nosuch"), EDbfError);
    ASSERT_TRUE(t.FindKey("tmp", Variant::Array({Variant(123456), Variant(false)})));
    EXPECT_EQ(t.Get("Id").AsInteger(), 2);
    EXPECT_EQ(t.KeySearches(), 1u);
    EXPECT_THROW(t.FindKey("TMP", Variant(1)), EDbfError);
    t.DeleteIndex("tmp");
    // Empty also means that the refused index left no definition behind.
    EXPECT_TRUE(t.IndexDefs().empty());
}

// A lookup built ahead on a worker while this thread writes and searches:
// every change made meanwhile, before or after the slice the worker is in,
// is found afterwards; a builder told to stop leaves the rest to the search.
TEST(DbfTable, LookupsBuiltAheadOnAWorkerFollowTheWritesMadeMeanwhile) {
    constexpr int kRecords = 30000;
    // The first round lets the worker finish. In the second the flag is up before the worker
    // starts, so the searches have to complete the lookup themselves. Both rounds must give the
    // same answers.
    for (bool stopAtOnce : {false, true}) {
        TempDir dir;
        Table t;
        t.SetDatabaseName(dir.path());
        t.SetTableName("Code.dbf");
        t.FieldDefs() = {{"id", FieldType::Integer, 0}, {"code", FieldType::String, 20}};
        t.CreateTable();
        t.Open();
        for (int i = 0; i < kRecords; ++i) {
            t.Append();
            t.Set("id", Variant(i));
            t.Set("code", Variant("C" + std::to_string(i)));
            t.Post();
        }
        std::atomic<bool> stop{stopAtOnce};
        auto job = t.LookupBuilder("code");
        // A plain bool is enough: the worker writes it and this thread reads it only after the
        // join. The flag and the job are also used by reference, so both must live until then.
        bool whole = false;
        std::thread worker([&] { whole = job(stop); });
        // Meanwhile: keys changed at both ends, a record deleted, records
        // appended, and searches by another field and by the same one.
        for (int i : {0, 5, kRecords / 2, kRecords - 1}) {
            ASSERT_TRUE(t.Locate("id", Variant(i)));
            t.Edit();
            t.Set("code", Variant("X" + std::to_string(i)));
            t.Post();
        }
        ASSERT_TRUE(t.Locate("id", Variant(7)));
        t.Delete();
        for (int i = kRecords; i < kRecords + 100; ++i) {
            t.Append();
            t.Set("id", Variant(i));
            t.Set("code", Variant("C" + std::to_string(i)));
            t.Post();
        }
        EXPECT_TRUE(t.Locate("code", Variant("C20000")));
        worker.join();
        EXPECT_EQ(whole, !stopAtOnce);
        for (int i : {0, 5, kRecords / 2, kRecords - 1}) {
            EXPECT_FALSE(t.Locate("code", Variant("C" + std::to_string(i)))) << i;
            ASSERT_TRUE(t.Locate("code", Variant("X" + std::to_string(i)))) << i;
            EXPECT_EQ(t.Get("id").AsInteger(), i);
        }
        EXPECT_FALSE(t.Locate("code", Variant("C7")));
        // Records left alone next to the changed and deleted ones, and the first and last of those
        // appended, which came after the count the build began with or could have.
        for (int i : {1, 8, 12345, kRecords - 2, kRecords, kRecords + 99}) {
            ASSERT_TRUE(t.Locate("code", Variant("C" + std::to_string(i)))) << i;
            EXPECT_EQ(t.Get("id").AsInteger(), i);
        }
        // Once whole, the job has nothing left to do.
        std::atomic<bool> go{false};
        EXPECT_TRUE(t.LookupBuilder("code")(go));
    }
}

TEST(DbfTable, ThreadsAppendingThroughTheirOwnObjectsLoseNothing) {
    TempDir dir;
    {
        // The scope ends this object before the threads start, so each writer opens the file for
        // itself.
        Table t;
        t.SetDatabaseName(dir.path());
        t.SetTableName("Items.dbf");
        t.FieldDefs() = {{"Id", FieldType::AutoInc, 0}, {"Thread", FieldType::Integer, 0}};
        t.CreateTable();
    }
    auto writer = [&](int which) {
        Table t;
        t.SetDatabaseName(dir.path());
        t.SetTableName("Items.dbf");
        t.Open();
        for (int i = 0; i < 200; ++i) {
            t.Append();
            t.Set("Thread", Variant(which));
            t.Post();
            // The answer is not needed. The search is there so that lookups are built and used
            // while the other thread appends.
            t.Locate("Thread", Variant(which));
        }
    };
    std::thread a(writer, 1), b(writer, 2);
    a.join();
    b.join();
    Table t;
    t.SetDatabaseName(dir.path());
    t.SetTableName("Items.dbf");
    t.Open();
    EXPECT_EQ(t.RecordCount(), 400u);
    // One place for each number from 1 to 400; place 0 stays unused and is skipped in the count.
    std::vector<bool> seen(401);
    for (t.First(); !t.Eof(); t.Next()) seen[t.Get("Id").AsInteger()] = true;
    // 400 records filling 400 different places means that no number was given twice and none was
    // left out.
    EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), true), 400);
}

}  // namespace
