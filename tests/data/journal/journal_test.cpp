// The sale journal: a pair of tables per fiscal shift.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/logs/logs.h"
#include "data/journal/journal.h"
#include "tests/data/journal/journal_check.h"
#include "tests/data/journal/journal_writer.h"
#include "tests/data/tables/data_rig.h"
#include "tests/support/dialog_answerer.h"

using platform::Variant;
using namespace fields;

namespace {

// These tests store receipts through TZirJournal and check the result both through the journal and
// by reading the table files directly. A shift name gives the base name of a pair: one head record
// per receipt in .fh, its lines in .ft, tied by CheckId to the head's Id. A writer calls
// OpenShift, posts the head and then the lines, and ends with CloseShift, or with AbandonShift to
// take the store back. A reader names an existing pair with OpenFile and ends with Close.
const char kHeadText[] = "\nFields in sale journal not found, please do Z-report with previos version of program";
// Both texts are compared for equality behind NotFoundText, so they must match the program's
// messages letter for letter, line breaks included.
const char kItemsText[] =
    "\nFields in sale journal not found, please do Z-report with previos version of program\n"
    "or delete todays *.ft and *.fh";

class Journal : public ::testing::Test {
protected:
    Journal() {
        // The source reads the member each time it is asked, so a test changes shift just by
        // assigning a new name.
        journal.SetShiftSource([this] { return shift; });
        journal.SetFolder(dir.path());
    }

    TempFolder dir;
    ScopedDialogAnswerer dialogs;
    std::string shift = "00122345K";
    TZirJournal journal;
};

// Cuts each layout entry at its first colon, so "Memo:1:memo" becomes "Memo".
std::vector<std::string> Names(const std::vector<std::string>& layout) {
    std::vector<std::string> names;
    for (const auto& f : layout) names.push_back(f.substr(0, f.find(':')));
    return names;
}

TEST_F(Journal, TheFirstWriteCreatesThePairOfTheShift) {
    // The result is 1 although the receipt number is 5: it counts within the pair, and the lines
    // are found under CheckId 1 below.
    EXPECT_EQ(StoreReceipt(journal, 5), 1);
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"00122345K.dbt", "00122345K.fh", "00122345K.ft"}));
    EXPECT_FALSE(journal.Head->IsActive());
    EXPECT_FALSE(journal.Items->IsActive());

    // The names are spelled out here because the comparison with GetFieldDefs alone would still
    // pass if a field were renamed or moved in the definitions, the file being made from them.
    EXPECT_EQ(Names(Layout(dir.path(), "00122345K.fh")),
              (std::vector<std::string>{"Id", "Time", "Operation", "Check", "Sman", "Customer", "Card", "Discount",
                                        "Summ", "DiscSumm", "PricePolicy", "Sended", "Subclient", "Credsended",
                                        "CheckGuid", "Subc_code", "CheckMode", "Korekcija", "Isrekcl", "RekclCode",
                                        "ZetNumber", "Memo"}));
    EXPECT_EQ(Layout(dir.path(), "00122345K.fh"), LayoutOf(journal.Head->GetFieldDefs(), 22));
    EXPECT_EQ(Layout(dir.path(), "00122345K.fh").back(), "Memo:1:memo");
    EXPECT_EQ(journal.Head->GetFieldDefCount(), 22);
    EXPECT_EQ(Names(Layout(dir.path(), "00122345K.ft")),
              (std::vector<std::string>{"Id",        "CheckId",   "Check",   "Type",     "Code",     "Price",
                                        "PriceSrc",  "Quantity",  "PriceList", "DiscPcnt", "DiscPrice", "DiscSumm",
                                        "TaxNumber", "TaxId",     "TaxPcnt", "Depart",   "Summ",     "Flags",
                                        "Barcode",   "UnitName",  "UnitId",  "Summ2",    "Sended",   "PriceRule",
                                        "ItemGuid",  "Nozzle",    "R_Filling", "Pump",   "TavrinDk"}));
    EXPECT_EQ(Layout(dir.path(), "00122345K.ft"), LayoutOf(journal.Items->GetFieldDefs(), 29));

    ASSERT_TRUE(journal.OpenFile("00122345K"));
    ASSERT_TRUE(journal.Head->Locate("Check", Variant(5)));
    EXPECT_EQ(journal.Head->GetOperation(), 1);
    EXPECT_EQ(journal.Head->GetMemo(), std::string(300, 'm'));
    // StoreReceipt derives the sum from the number: 5 % 1000 + 0.5 is 5.5, which a float holds
    // exactly.
    EXPECT_DOUBLE_EQ(journal.Head->GetSumm(), 5.5);
    EXPECT_EQ(RecordCount(dir.path(), "00122345K.ft"), LinesOf(5));
    ASSERT_TRUE(journal.Items->Locate("CheckId", Variant(1)));
    EXPECT_DOUBLE_EQ(journal.Items->GetQuantity(), 1.0);
    journal.Close();
}

TEST_F(Journal, ANewShiftStartsANewPair) {
    StoreReceipt(journal, 1);
    StoreReceipt(journal, 2);
    shift = "00132345K";   // after a Z report
    // Receipt number 1 is used again without a clash, and the new pair starts its own count at 1.
    EXPECT_EQ(StoreReceipt(journal, 1), 1);
    EXPECT_EQ(RecordCount(dir.path(), "00122345K.fh"), 2);
    EXPECT_EQ(RecordCount(dir.path(), "00132345K.fh"), 1);
    EXPECT_EQ(RecordCount(dir.path(), "00122345K.ft"), LinesOf(1) + LinesOf(2));
    EXPECT_EQ(journal.Head->FileMask(), dir.path() + "/*.fh");
}

TEST_F(Journal, OpenFileNeverCreatesAPair) {
    StoreReceipt(journal, 1);
    TZirJournal reader;   // a private instance of the export
    reader.SetFolder(dir.path());
    // The reader has no shift source; OpenFile takes the name as given. The three files counted
    // below are still those of the first store, so the failed open made none.
    EXPECT_FALSE(reader.OpenFile("0012ABCD"));
    EXPECT_FALSE(reader.Head->IsActive());
    EXPECT_FALSE(reader.Items->IsActive());
    EXPECT_EQ(dir.Files().size(), 3u);
    // The memo file is copied along with the pair, since the head table keeps its Memo texts
    // there.
    std::filesystem::copy_file(dir / "00122345K.dbt", dir / "0012ABCD.dbt");
    std::filesystem::copy_file(dir / "00122345K.fh", dir / "0012ABCD.fh");
    std::filesystem::copy_file(dir / "00122345K.ft", dir / "0012ABCD.ft");
    EXPECT_TRUE(reader.OpenFile("0012ABCD"));
    EXPECT_EQ(reader.Head->Table().TableName(), "0012ABCD.fh");
    EXPECT_EQ(reader.Items->Table().TableName(), "0012ABCD.ft");
    EXPECT_EQ(reader.Head->GetCheck(), 1);
    EXPECT_THROW(TZirJournal().OpenShift(), platform::Exception);   // no fiscal device to name the shift
}

TEST_F(Journal, AFileOfAnOlderVersionStopsTheProgram) {
    struct Case {
        const char* file;
        const char* text;
    } cases[] = {{"00122345K.fh", kHeadText}, {"00122345K.ft", kItemsText}};
    for (const Case& c : cases) {
        TempFolder other;
        journal.SetFolder(other.path());
        // The pointers themselves are compared, which works because each case holds the address of
        // the very array named here. The casts give both branches one common type.
        TZirJournalTable& table = c.text == kHeadText ? static_cast<TZirJournalTable&>(*journal.Head)
                                                      : static_cast<TZirJournalTable&>(*journal.Items);
        // The same layout without its last field.
        std::vector<platform::dbf::FieldDef> defs;
        // Stops one short of the end: the head file gets 21 of its 22 fields and lacks Memo, the
        // items file gets 28 of 29 and lacks TavrinDk.
        for (int i = 0; i + 1 < table.GetFieldDefCount(); ++i) {
            const TableFieldDef& d = table.GetFieldDefs()[i];
            defs.push_back({d.name, static_cast<platform::dbf::FieldType>(d.type), d.size});
        }
        MakeTable(other.path(), c.file, defs);
        dialogs->shown.clear();
        journal.OpenShift();
        // First the message, then the request to terminate. The answerer only records them, so the
        // test runs on and can try the second file.
        ASSERT_EQ(dialogs->shown.size(), 2u) << c.file;
        EXPECT_EQ(dialogs->shown[0].text, NotFoundText(c.file) + c.text);
        EXPECT_EQ(dialogs->shown[1].kind, "terminate");
        // The pair is closed before the next round points the journal at another folder.
        journal.CloseShift();
    }
}

TEST_F(Journal, GuardedLenientAndDirectAccessors) {
    // A head file without Card: Card and every field looked up after it stay absent.
    std::vector<platform::dbf::FieldDef> defs;
    for (int i = 0; i < journal.Head->GetFieldDefCount(); ++i) {
        const TableFieldDef& d = journal.Head->GetFieldDefs()[i];
        // Fields keep their order, so Id to Customer come before the gap, and Discount, Summ and
        // the rest are in the file but behind it.
        if (std::string(d.name) != "Card") defs.push_back({d.name, static_cast<platform::dbf::FieldType>(d.type), d.size});
    }
    MakeTable(dir.path(), shift + ".fh", defs);
    journal.OpenShift();
    TZirJournalHead& head = *journal.Head;
    head.Append();
    head.SetTime(45000);        // guarded, looked up before the gap
    head.SetCheck(3);
    head.SetCard("1234");       // lenient: nothing happens
    head.SetSumm(9.5f);         // lenient, looked up after the gap: nothing happens
    // Absent fields read through lenient getters give an empty text or zero, so the two ignored
    // writes above leave no sign except these values.
    EXPECT_EQ(head.GetCard(), "");
    EXPECT_EQ(head.GetSumm(), 0);
    EXPECT_THROW(head.SetDiscount(1), platform::Exception);   // guarded, absent
    try {
        head.GetMemo();   // direct, absent: raises instead of reading position -1
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.what(), NotFoundText(shift + ".fh"));
    }
    EXPECT_THROW(head.SetZetNumber(1), platform::Exception);
    head.Post();
    journal.CloseShift();
    // The record is stored all the same: absent fields do not stop Post.
    EXPECT_EQ(RecordCount(dir.path(), shift + ".fh"), 1);

    // Before any open every position is absent.
    TZirJournal fresh;
    fresh.SetShiftSource([this] { return shift; });
    fresh.SetFolder(dir.path());
    // A shift source and a folder are not enough; field positions are looked up when a table is
    // opened. Lenient getters then answer with zero or false, guarded setters raise.
    EXPECT_THROW(fresh.Head->SetTime(1), platform::Exception);
    EXPECT_EQ(fresh.Head->GetSumm(), 0);
    EXPECT_FALSE(fresh.Items->HasSended());
    EXPECT_FALSE(fresh.Items->GetSended());
    EXPECT_THROW(fresh.Items->SetSended(true), platform::Exception);
    EXPECT_THROW(fresh.Head->SetCheckGuid("x"), platform::Exception);
}

// A store that fails after its head and a line were posted leaves nothing
// a reader counts; the next store is whole. (A failed post is taken back by
// CloseShift itself: see the full-disk test.)
TEST_F(Journal, AStoreThatFailsHalfWayLeavesNoTrace) {
    ProgramLogs().SetFolder(dir.path());
    StoreReceipt(journal, 1);
    // Repeats the first steps of a store and stops with the pair still open, after the head and
    // one line. The head is posted first because the line copies its Id into CheckId. Sum, memo
    // and code follow the same rules as the receipts ReadJournalBack checks, so a leftover would
    // be reported as never stored rather than as damaged data.
    const auto halfStore = [&](int check) {
        journal.OpenShift();
        journal.Head->Append();
        journal.Head->SetCheck(check);
        journal.Head->SetSumm(check % 1000 + 0.5f);
        journal.Head->SetMemo(std::string(300, 'm'));
        journal.Head->Post();
        journal.Items->Append();
        journal.Items->SetFieldValue("CheckId", journal.Head->GetFieldValue("Id"));
        journal.Items->SetCheck(check);
        journal.Items->SetCode(LineCode(check, 0));
        journal.Items->SetQuantity(1);
        journal.Items->Post();
    };
    // The writer's own failure after two posts, taken back.
    halfStore(2);
    // Both posted records have to go: a head left behind would count as receipt 2, and a line
    // alone as one without a live head.
    journal.AbandonShift();
    EXPECT_FALSE(journal.Head->IsActive());
    // A head filled in but never posted is not stored by closing.
    journal.OpenShift();
    journal.Head->Append();
    journal.Head->SetCheck(3);
    // Receipt 3 was appended but never posted, so closing drops it instead of posting it on the
    // way out.
    journal.CloseShift();
    StoreReceipt(journal, 4);

    JournalContents j = ReadJournalBack(dir.path(), shift);
    // The empty last set allows no store that was cut short, so a trace of 2 or 3 counts as a
    // problem even if it were whole.
    CheckAllOrNothing(j, {1, 4}, {});
    EXPECT_TRUE(j.problems.empty()) << Problems(j);
    EXPECT_EQ(j.headsOf.size(), 2u);
}

TEST_F(Journal, SendedMarksOfTheLines) {
    StoreReceipt(journal, 1);
    ASSERT_TRUE(journal.OpenFile(shift));
    TZirJournalItems& items = *journal.Items;
    EXPECT_TRUE(items.HasSended());
    items.Table().Edit();
    // A stored 5 reads as true, so any nonzero number counts as a mark; SetSended(true) writes 1,
    // as the last check shows.
    items.SetFieldValue("Sended", Variant(5));
    items.Post();
    EXPECT_TRUE(items.GetSended());
    items.Table().Edit();
    items.SetSended(false);
    items.Post();
    EXPECT_FALSE(items.GetSended());
    // Each change needs its own Edit before it and Post after it; the table stays on the same
    // record throughout, so the values follow one another.
    items.Table().Edit();
    items.SetSended(true);
    items.Post();
    EXPECT_EQ(items.GetFieldValue("Sended").AsInteger(), 1);
    journal.Close();
}

TEST_F(Journal, AHeadFileTheEngineCannotReadIsLoggedAndKept) {
    ProgramLogs().SetFolder(dir.path());
    const std::string garbage = "not a table at all";
    // The temporary stream closes at the end of this statement, so the text is on file before
    // OpenShift looks at it.
    std::ofstream(dir / (shift + ".fh")) << garbage;
    journal.OpenShift();
    EXPECT_FALSE(journal.Head->IsActive());
    EXPECT_TRUE(journal.Items->IsActive());   // made anew: it was missing
    try {
        // OpenShift itself does not raise for the unreadable head. The writer is stopped here
        // instead, because with no table open the position of Time is absent.
        journal.Head->SetTime(45000);   // the writer's next guarded accessor
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.what(), NotFoundText(shift + ".fh"));
    }
    journal.CloseShift();

    std::ifstream in(dir / (shift + ".fh"));
    // The whole file is compared, so neither OpenShift nor CloseShift may replace, repair or
    // extend it.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
    std::ifstream log(dir / "Error.log");
    const std::string line(std::istreambuf_iterator<char>(log), {});
    // Only the fixed parts of the entry are searched for, the place and kind of the error and the
    // file name; the rest of the line is left open.
    EXPECT_NE(line.find(";Mainthread;CheckHead;error;;value;"), std::string::npos) << line;
    EXPECT_NE(line.find(shift + ".fh"), std::string::npos) << line;
}

}  // namespace
