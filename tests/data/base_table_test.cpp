// The base of the local table classes, over real files in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/catalogue/messages.h"
#include "base/logs/logs.h"
#include "data/base_table.h"
#include "platform/format/format.h"
#include "../platform/dbf/temp_dir.h"

using platform::Variant;

namespace {

// A class with a definition list, creating its file when missing, like the
// journal and the other tables the program creates.
const TableFieldDef kJournalFields[] = {
    {"Id", tfAutoInc, 0},        {"Check", tfInteger, 0}, {"Operation", tfInteger, 0},
    {"Time", tfDateTime, 0},     {"Day", tfDate, 0},      {"Summ", tfFloat, 0},
    {"Code", tfString, 20},      {"Memo", tfString, 400},
};

// Supplying both list getters is what lets the base create the file. GoodsTable leaves them out,
// so its CreateTable makes nothing.
class JournalTable : public TZirBaseTable {
public:
    JournalTable() : TZirBaseTable("Journal.fh") {}
    const TableFieldDef* GetFieldDefs() const override { return kJournalFields; }
    // Taken from the array itself, so a field added to kJournalFields cannot leave the count
    // behind.
    int GetFieldDefCount() const override { return static_cast<int>(std::size(kJournalFields)); }
    // The missing file is made before the base opens it. The base's Locate opens on demand, so a
    // mere search through this class can also create an empty table.
    void OpenIfExists() override {
        if (!Table().Exists()) CreateTable();
        TZirBaseTable::OpenIfExists();
    }
};

// A class without a list: its file comes from elsewhere.
class GoodsTable : public TZirBaseTable {
public:
    GoodsTable() : TZirBaseTable("Code.dbf") {}
};

class BaseTable : public ::testing::Test {
protected:
    // Adds one record per pair, in the order given, so on a new file the first pair gets Id 1.
    // Code is derived from the check: {5, 1} stores "C5". The lower-case "operation" relies on
    // field names matching in any case. The table object is gone on return, before the test goes
    // on with its own.
    void WriteJournal(std::initializer_list<std::pair<int, int>> checkAndOperation) {
        JournalTable t;
        t.Open(dir.path());
        t.OpenIfExists();
        for (auto [check, operation] : checkAndOperation) {
            t.Append();
            t.SetFieldValue("Check", Variant(check));
            t.SetFieldValue("operation", Variant(operation));
            t.SetFieldValue("Code", Variant("C" + std::to_string(check)));
            t.Post();
        }
    }

    // Builds the expected text from the catalogue, so a reworded message does not break the tests.
    std::string NotFoundText(const std::string& file) {
        return platform::Format(MessageText("FieldOrRecordNotFound"), {file});
    }

    TempDir dir;
};

TEST_F(BaseTable, LocateOpensOnDemandAndAnswersFalseForAMissingFile) {
    GoodsTable goods;
    goods.Open(dir.path());
    EXPECT_FALSE(goods.Locate("Code", Variant("1")));   // no file: false, nothing raised
    EXPECT_FALSE(goods.IsActive());
    goods.CreateTable();                                 // no list: nothing is made
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    WriteJournal({{1, 1}, {2, 1}, {2, 2}, {3, 1}});
    JournalTable journal;
    journal.Open(dir.path());
    EXPECT_FALSE(journal.IsActive());
    // The names split at the semicolon pair up by position with the array's values. The records
    // are (1,1), (2,1), (2,2), (3,1), so (2,2) is Id 3.
    ASSERT_TRUE(journal.Locate("Check;Operation", Variant::Array({Variant(2), Variant(2)})));
    EXPECT_TRUE(journal.IsActive());
    EXPECT_EQ(journal.GetFieldValue("Id").AsInteger(), 3);
    // This match lies before the current record, so a search must cover the whole table and not
    // just go on from where the last one stopped.
    ASSERT_TRUE(journal.Locate("Check;Operation", Variant::Array({Variant(2), Variant(1)})));
    EXPECT_EQ(journal.GetFieldValue("Id").AsInteger(), 2);
    // Check 3 and operation 2 both occur, but in different records. All parts must match in the
    // same one.
    EXPECT_FALSE(journal.Locate("Check;Operation", Variant::Array({Variant(3), Variant(2)})));
    ASSERT_TRUE(journal.LocateId("4"));   // a text for the integer "id"
    EXPECT_EQ(journal.GetFieldValue("Check").AsInteger(), 3);

    // A class with a list creates its missing file on the first locate.
    std::filesystem::remove(dir / "Journal.fh");
    JournalTable fresh;
    fresh.Open(dir.path());
    // False here means a new, empty table, and the table is left open. The GoodsTable case above
    // also answers false but stays closed.
    EXPECT_FALSE(fresh.Locate("Check", Variant(1)));
    EXPECT_TRUE(fresh.IsActive());
    EXPECT_EQ(fresh.Table().FieldCount(), 8);
}

TEST_F(BaseTable, OnlyAnIndexNamedExactlyLikeTheFieldServesAsKey) {
    WriteJournal({{5, 1}, {6, 1}});
    JournalTable t;
    t.Open(dir.path());
    t.OpenIfExists();
    // The index covers the right field, but its name differs from "Code" in case, so Locate must
    // not use it.
    t.Table().AddIndex("CODE", "Code");
    ASSERT_TRUE(t.Locate("Code", Variant("C6")));
    // Both ways find the same record, so only this counter tells which one was taken.
    EXPECT_EQ(t.Table().KeySearches(), 0u);   // the plain locate
    EXPECT_EQ(t.GetFieldValue("Check").AsInteger(), 6);
    t.Table().AddIndex("Code", "Code");
    ASSERT_TRUE(t.Locate("Code", Variant("C5")));
    EXPECT_EQ(t.Table().KeySearches(), 1u);   // the key search
    EXPECT_EQ(t.GetFieldValue("Check").AsInteger(), 5);
    // The key search tells "c5" from "C5", and a search that finds nothing is counted too, which
    // makes two.
    EXPECT_FALSE(t.Locate("Code", Variant("c5")));
    EXPECT_EQ(t.Table().KeySearches(), 2u);

    // Redefines the table with the first two fields only, Id and Check. Indexes have to be added
    // after the fields are defined, since this call leaves none.
    DefineTableFields(t.Table(), kJournalFields, 2);   // drops the indexes too
    EXPECT_TRUE(t.Table().IndexDefs().empty());
}

TEST_F(BaseTable, ChecksRaiseTheCatalogueTextWithTheFileName) {
    JournalTable t;
    t.Open(dir.path());
    // Index 0 is a valid field, Id, so it is the closed table that raises here.
    EXPECT_THROW(t.CheckField(0), platform::Exception);   // closed
    t.OpenIfExists();
    // The index counts from 0 in the order of the definition list, so the second field gives 1.
    // Case is ignored, and an unknown name gives -1 with no exception.
    const int check = t.FieldIndex("CHECK");
    EXPECT_EQ(check, 1);
    EXPECT_EQ(t.FieldIndex("nosuch"), -1);
    EXPECT_TRUE(t.IsEmpty());
    t.CheckField(check);   // open: fine even when empty
    try {
        // The same index just passed CheckField. CheckRecord also wants a current record, which an
        // empty table lacks.
        t.CheckRecord(check);
        // Reached only when nothing was raised; without it the test would pass silently in that
        // case.
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.what(), NotFoundText("Journal.fh"));
        EXPECT_NE(std::string(e.what()).find("Journal.fh"), std::string::npos);
    }
    // -1 is what FieldIndex gives for an unknown name, so a lookup result passed on unchecked is
    // caught here.
    EXPECT_THROW(t.CheckField(-1), platform::Exception);

    t.Append();
    t.Post();
    t.CheckRecord(check);
    EXPECT_THROW(t.CheckRecord(-1), platform::Exception);
    EXPECT_THROW(t.GetFieldValue("nosuch"), platform::dbf::EDbfError);
    // Post ended the edit begun by Append, so a write needs a new Append or Edit first.
    EXPECT_THROW(t.SetFieldValue("Check", Variant(1)), platform::dbf::EDbfError);   // not editing
}

TEST_F(BaseTable, ForEachRecordWalksInOrderAndStopsWhereTheCallbackSays) {
    JournalTable t;
    t.Open(dir.path());
    t.OpenIfExists();
    int calls = 0;
    // The comma expression counts the call and then returns true, which tells the walk to go on.
    auto count = [&](void*, void*) { return ++calls, true; };
    // True means no callback stopped the walk, so an empty table gives true as well.
    EXPECT_TRUE(t.ForEachRecord(count, nullptr, nullptr));
    EXPECT_EQ(calls, 0);
    // Closed while WriteJournal fills the same file through its own object. The folder set by Open
    // outlasts Close, so OpenIfExists is enough afterwards.
    t.Close();

    WriteJournal({{10, 1}, {11, 1}, {12, 1}});
    t.OpenIfExists();
    std::vector<int> seen;
    int stopAt = 11;
    // Both pointers reach the callback untouched: context is the list to fill, data the value to
    // stop at. The check is stored before it is compared, so the stopping record is in the list
    // too.
    auto until = [&](void* context, void* data) {
        EXPECT_EQ(context, &seen);
        int check = t.GetFieldValue("Check").AsInteger();
        static_cast<std::vector<int>*>(context)->push_back(check);
        return check != *static_cast<int*>(data);
    };
    // 10 returns true and 11 returns false, so 12 is never visited and the walk itself answers
    // false.
    EXPECT_FALSE(t.ForEachRecord(until, &seen, &stopAt));
    EXPECT_EQ(seen, (std::vector<int>{10, 11}));
    EXPECT_EQ(t.GetFieldValue("Check").AsInteger(), 11);   // stopped there

    // An exception from the callback must reach the caller, not be swallowed or turned into false.
    auto raises = [](void*, void*) -> bool { throw platform::Exception("stop"); };
    EXPECT_THROW(t.ForEachRecord(raises, nullptr, nullptr), platform::Exception);
}

// The values are written through one object in an inner scope and read through another, so they
// must come from the file and not from a buffer.
TEST_F(BaseTable, CreatedFromTheListEveryTypeRoundTrips) {
    // Fills the Memo field to the full width of its definition, so a cut at any shorter length
    // would show.
    const std::string memo(400, '\xDE');   // "Ž" four hundred times
    {
        JournalTable t;
        t.Open(dir.path());
        t.CreateTable();
        t.OpenIfExists();
        t.Append();
        t.SetFieldValue("Check", Variant(-7));
        // Zero is a real value and must not come back as an empty field. Operation, which is never
        // set, is the null to compare with.
        t.SetFieldValue("Time", Variant::DateTime(0));
        t.SetFieldValue("Day", Variant::DateTime(45350));
        t.SetFieldValue("Summ", Variant(-0.01));
        t.SetFieldValue("Code", Variant("\xD0\xCD" "kis"));
        t.SetFieldValue("Memo", Variant(memo));
        t.Post();
        EXPECT_EQ(t.GetFieldValue("Id").AsInteger(), 1);
    }
    JournalTable t;
    t.Open(dir.path());
    ASSERT_TRUE(t.LocateId("1"));
    EXPECT_EQ(t.GetFieldValue("Check").AsInteger(), -7);
    EXPECT_FALSE(t.GetFieldValue("Time").IsNull());
    EXPECT_EQ(t.GetFieldValue("Time").AsDateTime(), 0);
    EXPECT_EQ(t.GetFieldValue("Day").AsDateTime(), 45350);
    // Compared without a tolerance: the stored text has to give back the very same double.
    EXPECT_EQ(t.GetFieldValue("Summ").AsFloat(), -0.01);
    EXPECT_EQ(t.GetFieldValue("Code").AsString(), "\xD0\xCD" "kis");
    EXPECT_EQ(t.GetFieldValue("Memo").AsString(), memo);
    EXPECT_TRUE(t.GetFieldValue("Operation").IsNull());
}

TEST_F(BaseTable, ARepairedFileIsReportedInTheErrorLog) {
    WriteJournal({{1, 1}, {2, 1}});
    std::vector<char> bytes = ReadBytes(dir / "Journal.fh");
    // Bytes 4 to 7 of a DBF header hold the record count, low byte first. Two records were
    // written, so the header now claims one too few.
    bytes[4] = 1;   // the count lags a whole record
    WriteBytes(dir / "Journal.fh", bytes);
    // Set before the table is opened, because opening is what finds and reports the damage.
    ProgramLogs().SetFolder(dir.path());
    JournalTable t;
    t.Open(dir.path());
    // Check 2 is in the record the header no longer counts, so finding it proves the repair
    // brought it back.
    EXPECT_TRUE(t.Locate("Check", Variant(2)));
    std::ifstream in(dir / "Error.log");
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("TableRepair;error;"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("Journal.fh"), std::string::npos) << log.str();
    // The logs object is shared by the whole program, so later tests would otherwise go on logging
    // to this test's folder.
    ProgramLogs().SetFolder(".");
}

}  // namespace
