/*
 * Checks the exporter from the outside: each test writes journals or documents, runs an export and
 * compares the archive text, the delivered journals and the marks with what is expected. WriteDay
 * and WriteDocuments supply one shared set of data, and kDayExport and kDocumentExport hold the
 * text it must produce under profile type 1 with payment 1 mapped to 7. The full exchange takes
 * whole closed journals, while the upload takes single receipts and marks their lines, and several
 * tests run one after the other to see that nothing is sent twice or left out. Failure tests check
 * that nothing gets marked unless it was packed.
 */
#include <gtest/gtest.h>

#include "tests/exchange/export/export_fixture.h"
#include "tests/support/comma_locale.h"

#include <filesystem>

using namespace exporttest;

namespace {

// Sales, a return, a receipt discount, payments, an extra money line, money
// operations, a Z report and a tank operation in one closed shift; an old
// journal without Sended; the open shift; documents of every kind.
void WriteDay(ExportFixture& f, const std::string& journal) {
    {
        // False leaves out the Sended column. The block closes these tables before the next
        // journal is created.
        JournalFiles old(journal, "0011B", false);
        const int32_t h = old.Head({{"Time", At(2026, 3, 1, 0)}, {"Operation", 1}, {"Check", 5}, {"Sman", "Ann"}});
        old.Item(h, {{"Type", 1}, {"Code", "G9"}, {"Quantity", 1.0}, {"Price", 2.5}, {"PriceSrc", 2.5},
                     {"Summ", 2.5}, {"TaxId", 1}, {"TaxPcnt", 21.0}});
        old.Item(h, {{"Type", 2}, {"TaxNumber", 1}, {"Summ", 2.5}, {"PriceSrc", 2.5}});
    }
    JournalFiles day(journal, "0012A");
    auto goods = [](const char* code, double qty, double price, double summ, const char* guid, Row extra = {}) {
        Row r{{"Type", 1}, {"Code", code}, {"Quantity", qty}, {"Price", price}, {"PriceSrc", price},
              {"Summ", summ}, {"TaxId", 1}, {"TaxPcnt", 21.0}, {"ItemGuid", guid}};
        // Values in extra replace the defaults above, so a caller can override a field as well as
        // add one.
        for (auto& [k, v] : extra) r[k] = v;
        return r;
    };
    // Payment 1 is the one that the golden test maps to 7; without a map it is exported as 1.
    auto cash = [](double summ) {
        return Row{{"Type", 2}, {"TaxNumber", 1}, {"Summ", summ}, {"PriceSrc", summ}, {"Price", 1.0}};
    };
    // The memo is longer than the export takes: the golden text ends it after 20 characters, at
    // "long memo text excee".
    int32_t h = day.Head({{"Time", At(2026, 3, 2, 1)}, {"Operation", 1}, {"Check", 1}, {"Sman", "Ann"},
                          {"CheckGuid", "g1"}, {"ZetNumber", 3}, {"Memo", "long memo text exceeding twenty"}});
    day.Item(h, goods("A1", 1, 1.23, 1.23, "i1", {{"Depart", 2}}));
    day.Item(h, cash(1.23));
    h = day.Head({{"Time", At(2026, 3, 2, 2)}, {"Operation", 1}, {"Check", 2}, {"Sman", "Ann"}});
    day.Item(h, goods("A1", 2, 1.23, 2.46, "i2"));
    day.Item(h, cash(2.46));
    // Operation 2 is the return. It lowers the merged A1 line: quantity 1 + 2 - 1 = 2, sum 1.23 +
    // 2.46 - 1.23 = 2.46.
    h = day.Head({{"Time", At(2026, 3, 2, 3)}, {"Operation", 2}, {"Check", 3}, {"Sman", "Ann"}});
    day.Item(h, goods("A1", 1, 1.23, 1.23, "i3"));
    day.Item(h, cash(1.23));
    // The discount of 10 percent sits on the head alone: goods 0.5 x 10 = 5.00, less 0.50, leaves
    // 4.50, which the payment line matches.
    h = day.Head({{"Time", At(2026, 3, 2, 4)}, {"Operation", 1}, {"Check", 4}, {"Sman", "Ben"}, {"Discount", 10.0}});
    day.Item(h, goods("B1", 0.5, 10, 5, "", {{"Flags", 1}}));
    day.Item(h, {{"Type", 2}, {"TaxNumber", 3}, {"Summ", 4.5}, {"PriceSrc", 4.5}, {"Price", 1.0}, {"TavrinDk", 7},
                 {"Code", "C"}});
    // The extra money line has its own type, so it comes out as a 22 record of kind 2, with its
    // price in six decimals as 1.234560.
    day.Item(h, {{"Type", 5}, {"TaxNumber", 1}, {"Summ", 0.1}, {"PriceSrc", 0.1}, {"Price", 1.23456}, {"Code", "X5"}});
    h = day.Head({{"Time", At(2026, 3, 2, 6)}, {"Operation", 1}, {"Check", 6}, {"Sman", "Ann"}, {"CheckGuid", "g6"},
                  {"ZetNumber", 3}});
    day.Item(h, goods("A2", 1, 3, 3, ""));
    day.Item(h, cash(3));
    // This operation has its amount on the item line, 50.00. The next two carry theirs in the
    // head's Discount, 123.45 and 10.00.
    h = day.Head({{"Time", At(2026, 3, 2, 7)}, {"Operation", 3}, {"Check", 7}, {"Sman", "Ann"}});
    day.Item(h, {{"Type", 0}, {"Summ", 50.0}});
    h = day.Head({{"Time", At(2026, 3, 2, 8)}, {"Operation", 7}, {"Check", 8}, {"Sman", "Ann"},
                  {"Discount", 123.45}, {"ZetNumber", 3}});
    day.Item(h, {{"Type", 0}});
    // Gives two records: a 21 with the customer and 10.00, then a 22 of kind 4 with the customer
    // and the head's Summ, 500.
    h = day.Head({{"Time", At(2026, 3, 2, 9)}, {"Operation", 19}, {"Check", 9}, {"Sman", "Ann"},
                  {"Customer", "T1"}, {"Discount", 10.0}, {"Summ", 500.0}});
    day.Item(h, {{"Type", 0}});
    // A money operation's payment line is no money operation record.
    day.Item(h, {{"Type", 2}, {"Summ", 9.0}});

    // The upload has to include this journal and the full exchange has to leave it out, since its
    // name is set as the open shift below.
    JournalFiles open(journal, "0013C");
    h = open.Head({{"Time", At(2026, 3, 3, 0)}, {"Operation", 1}, {"Check", 1}, {"Sman", "Ann"}});
    open.Item(h, goods("A1", 1, 1.23, 1.23, "o1"));
    f.host.openShift = "0013C";
}

// Record order matters, as the whole text is compared. Within 0012A the money operations come
// first with their own times, then the merged sales, dated at midnight. Ann's cash is one line
// under her first receipt: 1.23 + 2.46 - 1.23 + 3.00 = 5.46, so receipt 6 shows no payment of its
// own. Ben's payment 3 is not in the map and stays 3, while payment 1 becomes 7. The operation
// numbers change on the way out: 7 is written as 6 and 19 as 7.
const char* const kDayExport =
    "21\t20260301 00:00:00\t5\t1\tAnn\t\t0.00\t2.50\t0.00\t2.50\t\t\t\t\t0\t0\t0\t0\t\r\n"
    "22\t1\tG9\t\t\t1.000\t\t1\t21.00\t2.500\t2.500\t0.00\t0.00\t1\t2.50\t\t\t\t0\t0.000\t0\r\n"
    "22\t3\t7\t2.50\t\t0.000000\t2.50\r\n"
    "21\t20260302 10:07:00\t7\t3\tAnn\t\t0.00\t50.00\t0.00\t50.00\t\t\t\t\t\t\t\t0\r\n"
    "21\t20260302 10:08:00\t8\t6\tAnn\t\t0.00\t123.45\t0.00\t123.45\t\t\t\t\t\t\t\t3\r\n"
    "21\t20260302 10:09:00\t9\t7\tAnn\t\t0.00\t10.00\t0.00\t10.00\tT1\t\t\t\t\t\t\t0\r\n"
    "22\t4\tT1\t\t\t500\r\n"
    "21\t20260302 00:00:00\t1\t1\tAnn\t\t0.00\t2.46\t0.00\t2.46\t\t\t\tg1\t0\t0\t0\t3\tlong memo text excee\r\n"
    "22\t1\tA1\t\t\t2.000\t\t1\t21.00\t1.230\t1.230\t0.00\t0.00\t1\t2.46\t\ti1\t\t0\t0.000\t2\r\n"
    "22\t3\t7\t5.46\t\t1.000000\t5.46\r\n"
    "21\t20260302 00:00:00\t4\t1\tBen\t\t0.00\t4.50\t0.00\t4.50\t\t\t\t\t0\t0\t0\t0\t\r\n"
    "22\t1\tB1\t\t\t0.500\t\t1\t21.00\t10.000\t10.000\t10.00\t0.50\t1\t4.50\t\t\t\t0\t0.500\t0\r\n"
    "22\t3\t3\t4.50\t7\t1.000000\t4.50\r\n"
    "22\t2\t7\t0.10\tX5\t1.234560\t0.10\r\n"
    "21\t20260302 00:00:00\t6\t1\tAnn\t\t0.00\t3.00\t0.00\t3.00\t\t\t\tg6\t0\t0\t0\t3\t\r\n"
    "22\t1\tA2\t\t\t1.000\t\t1\t21.00\t3.000\t3.000\t0.00\t0.00\t1\t3.00\t\t\t\t0\t0.000\t0\r\n";

void WriteDocuments(const std::string& folder) {
    const Variant day = Variant::DateTime(platform::EncodeDate(2026, 3, 2));
    AddDocument(folder, {{"Type", 0}, {"Number", "D1"}, {"DateDoc", day}, {"Date", At(2026, 3, 2, 60)},
                         {"Sman", "Ann"}, {"Supplier", "SUP"}, {"Summ", 12.5}, {"Quantity", 2.0}},
                {{{"Code", "A1"}, {"Quantity", 2.0}, {"Price", 6.25}}});
    // Its line has no price, so the export prints 0.0000, and in a 71 record the quantity is a
    // plain 2 where a 31 record has 2.000.
    AddDocument(folder, {{"Type", 5}, {"Number", "D2"}, {"DateDoc", day}, {"Date", At(2026, 3, 2, 61)},
                         {"Sman", "Ben"}, {"Quantity", 2.0}},
                {{{"Code", "B1"}, {"Quantity", 2.0}}});
    // A document of type 4 is neither exported nor marked, so D3 appears in no expected list.
    AddDocument(folder, {{"Type", 4}, {"Number", "D3"}, {"DateDoc", day}}, {{{"Code", "Z"}, {"Quantity", 1.0}}});
    // DateSend is already set, so D4 must not be exported. DocumentsSent still lists it, even
    // after a run that failed.
    AddDocument(folder, {{"Type", 1}, {"Number", "D4"}, {"DateDoc", day}, {"DateSend", At(2026, 3, 2, 0)}},
                {{{"Code", "Z"}, {"Quantity", 1.0}}});
    // A document without lines is still sent: its head record stands alone and it gets its mark.
    AddDocument(folder, {{"Type", 2}, {"Number", "D5"}, {"DateDoc", day}, {"Date", At(2026, 3, 2, 62)}}, {});
}

// The document type picks the record numbers: type 0 gives 30 and 31, type 5 gives 70 and 71, and
// type 2 gives 50. D3 and D4 are absent.
const char* const kDocumentExport =
    "30\tD1\t20260302\t20260302\tAnn\t\tSUP\t\t12.50\t2.000\t\r\n"
    "31\tA1\t2.000\t6.2500\t\r\n"
    "70\tD2\t20260302\t20260302\tBen\t\t\t\t0.00\t2.000\t\r\n"
    "71\tB1\t2\t0.0000\t\r\n"
    "50\tD5\t20260302\t20260302\t\t\t\t\t0.00\t0.000\t\r\n";

// Numbers of the documents with a DateSend, in table order, whether an export set it or the test
// did.
std::vector<std::string> DocumentsSent(const std::string& folder) {
    std::vector<std::string> sent;
    platform::dbf::Table t;
    t.SetDatabaseName(folder);
    t.SetTableName("document.dh");
    t.Open();
    for (t.First(); !t.Eof(); t.Next())
        if (t.Get("DateSend").AsDateTime() != 0) sent.push_back(t.Get("Number").AsString());
    return sent;
}

}  // namespace

TEST_F(ExportFixture, FullExchangeWritesTheGoldenFileAndMarksOnlyWhatItPacked) {
    ScopedCommaLocale comma;   // number text never follows the process locale
    // Both settings shape the golden text: this profile type sends money operations and plain
    // check numbers, and the map turns payment 1 into 7.
    host.settings.profileType = 1;
    host.settings.payMap = {{1, 7}};
    WriteDay(*this, host.journalFolder);
    WriteDocuments(host.documentFolder);

    Run(1);

    ASSERT_EQ(Archives(), std::vector<std::string>{"00700001.zip"});
    EXPECT_EQ(Unpacked("00700001.zip"), Header() + kDayExport + kDocumentExport);
    EXPECT_FALSE(exchangetest::Exists(exchange + "/Rec"));   // packed, then deleted
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"0011B.fh", "0012A.fh"}));   // the open shift waits
    // D4 was marked by WriteDocuments, the other three by this run; D3 stays unmarked.
    EXPECT_EQ(DocumentsSent(host.documentFolder), (std::vector<std::string>{"D1", "D2", "D4", "D5"}));
    EXPECT_EQ(host.wakes, 1);
    EXPECT_GT(host.locks, 0);

    // Nothing left: the header alone stays behind, no archive, the sender still woken.
    Run(1);
    // Still the archive of the first run. Unlike a packed file, the one holding only the header is
    // not deleted.
    EXPECT_EQ(Archives().size(), 1u);
    EXPECT_EQ(exchangetest::ReadFile(exchange + "/Rec"), Header());
    EXPECT_EQ(host.wakes, 2);
}

TEST_F(ExportFixture, TheFullExchangeShowsItsJournalStepBeforeItsDocumentStep) {
    WriteDay(*this, host.journalFolder);
    WriteDocuments(host.documentFolder);
    auto log = std::make_shared<RecordingProgress::Log>();
    // The log is shared with the test, which reads it after the run. The run is built by hand here
    // because Run offers no place to set Progress.
    RecordingProgress progress(log);
    TImportData run(ex, importHost);
    run.Progress = &progress;
    RunExport(run, host, 1);
    std::vector<int> steps;
    // Repeated reports of one step fold into a single entry, so 3, 3, 4, 4 becomes 3, 4; a return
    // to step 3 after 4 would show as a third entry.
    for (auto& [step, fraction] : log->progress)
        if (steps.empty() || steps.back() != step) steps.push_back(step);
    EXPECT_EQ(steps, (std::vector<int>{3, 4}));
    double journalDone = 0;
    // Each report overwrites the one before, so the value left is the last fraction of the journal
    // step, which must be complete.
    for (auto& [step, fraction] : log->progress)
        if (step == 3) journalDone = fraction;
    EXPECT_DOUBLE_EQ(journalDone, 1.0);
}

// Leaves the profile type at its default. The receipt number is then a 1, the four digits of the
// shift and the check in four places: shift 0012A, check 1 gives 100120001.
TEST_F(ExportFixture, AStandardShopSendsNoMoneyOperationsAndNumbersReceiptsByShift) {
    WriteDay(*this, host.journalFolder);
    Run(1);
    const std::string text = Unpacked("00700001.zip");
    EXPECT_EQ(text.find("\t3\tAnn"), std::string::npos);
    EXPECT_NE(text.find("21\t20260302 00:00:00\t100120001\t1\tAnn"), std::string::npos) << text;
    EXPECT_NE(text.find("21\t20260301 00:00:00\t100110005\t1\tAnn"), std::string::npos) << text;
}

TEST_F(ExportFixture, UploadSendsEachUnsentLineOnceAndTheFullExchangeTheRest) {
    // With this mode the upload writes each receipt by itself, with its own time and number.
    host.settings.uploadMode = 2;
    // The profile type is still the default, yet operation 3 is expected below, unlike in the test
    // of the standard shop.
    host.settings.exportSpecial = true;
    WriteDay(*this, host.journalFolder);

    Run(0);
    ASSERT_EQ(Archives().size(), 1u);
    const std::string first = Unpacked(Archives()[0]);
    // Per receipt: the open shift is included, goods lines are never merged,
    // the old journal without Sended waits for the full exchange.
    EXPECT_EQ(first.find("\tG9\t"), std::string::npos);
    // o1 belongs to the open shift. Its quantity is 1.000, so it was not added to the other A1
    // sales.
    EXPECT_NE(first.find("22\t1\tA1\t\t\t1.000\t\t1\t21.00\t1.230\t1.230\t0.00\t0.00\t1\t1.23\t\to1"), std::string::npos);
    EXPECT_NE(first.find("21\t20260302 10:02:00\t100120002\t1\tAnn\t\t0.00\t2.46"), std::string::npos) << first;
    // Without merging, the return shows by itself: it goes out as operation 1 with a sum of -1.23.
    EXPECT_NE(first.find("21\t20260302 10:03:00\t100120003\t1\tAnn\t\t0.00\t-1.23"), std::string::npos) << first;
    EXPECT_NE(first.find("21\t20260302 10:07:00\t100120007\t3\tAnn"), std::string::npos) << first;
    // Fifteen lines, fourteen sent. The last is the payment line under operation 19, which is no
    // record of its own and so keeps 0.
    EXPECT_EQ(SendedMarks("0012A"), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(SendedMarks("0013C"), (std::vector<int>{1}));
    // An upload marks lines only. A journal counts as delivered after a full exchange, even when
    // all its lines have gone before.
    EXPECT_TRUE(Delivered().empty());

    // Nothing new: no second archive.
    Run(0);
    EXPECT_EQ(Archives().size(), 1u);

    // A line stored after the upload goes with the full exchange; the lines
    // already sent do not go again.
    {
        JournalFiles more(host.journalFolder, "0099Z");
        const int32_t h =
            more.Head({{"Time", At(2026, 3, 4, 0)}, {"Operation", 1}, {"Check", 1}, {"Sman", "Cid"}});
        more.Item(h, {{"Type", 1}, {"Code", "N1"}, {"Quantity", 1.0}, {"Price", 1.0}, {"Summ", 1.0}});
    }
    // Moves the open shift on, so that 0013C and 0099Z are closed and the full exchange takes them
    // too.
    host.openShift = "0100";
    Run(1);
    ASSERT_EQ(Archives().size(), 2u);
    const std::string second = Unpacked(Archives()[1]);
    EXPECT_NE(second.find("\tG9\t"), std::string::npos);
    EXPECT_NE(second.find("\tN1\t"), std::string::npos);
    // The sales of A1 were all marked by the upload, so none may appear again, though their
    // journals are listed as delivered below.
    EXPECT_EQ(second.find("\tA1\t"), std::string::npos) << second;
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"0011B.fh", "0012A.fh", "0013C.fh", "0099Z.fh"}));
}

TEST_F(ExportFixture, AReceiptStillBeingStoredIsNeitherSentNorMarked) {
    host.settings.uploadMode = 2;
    JournalFiles day(host.journalFolder, "0012A");
    const int32_t stored = day.Head({{"Time", At(2026, 3, 2, 0)}, {"Operation", 1}, {"Check", 1}, {"Sman", "A"}});
    day.Item(stored, {{"Type", 1}, {"Code", "S"}, {"Quantity", 1.0}, {"Price", 1.0}, {"Summ", 1.0}});
    // The head is written as deleted while its item line is live, so the exporter has to look at
    // the head before it takes the line.
    const int32_t pending =
        day.Head({{"Time", At(2026, 3, 2, 1)}, {"Operation", 1}, {"Check", 2}, {"Sman", "A"}}, true);
    day.Item(pending, {{"Type", 1}, {"Code", "P"}, {"Quantity", 1.0}, {"Price", 1.0}, {"Summ", 1.0}});

    Run(0);
    const std::string text = Unpacked(Archives().at(0));
    EXPECT_NE(text.find("\tS\t"), std::string::npos);
    EXPECT_EQ(text.find("\tP\t"), std::string::npos);
    // The 0 matters as much as the missing text: a mark set now would keep the receipt from being
    // sent once its head is live.
    EXPECT_EQ(SendedMarks("0012A"), (std::vector<int>{1, 0}));
}

TEST_F(ExportFixture, DayTotalsStayExactBeyondSinglePrecision) {
    JournalFiles day(host.journalFolder, "0012A");
    // 1000 sales of 199.99: 199,990.00, well past what a float holds to the cent.
    for (int i = 1; i <= 1000; ++i) {
        // The remainder keeps the times between 10:00 and 19:59, so all receipts fall on one day
        // and merge.
        const int32_t h = day.Head({{"Time", At(2026, 3, 2, i % 600)}, {"Operation", 1}, {"Check", i}, {"Sman", "A"}});
        day.Item(h, {{"Type", 1}, {"Code", "X"}, {"Quantity", 1.0}, {"Price", 199.99}, {"PriceSrc", 199.99},
                     {"Summ", 199.99}});
        day.Item(h, {{"Type", 2}, {"TaxNumber", 1}, {"Summ", 199.99}, {"PriceSrc", 199.99}});
    }
    Run(1);
    const std::string text = Unpacked(Archives().at(0));
    // As a float, 199.99 is about 199.9900055. A thousand of those added unrounded make
    // 199990.0055, which prints as 199990.01, so each line must be rounded to cents before it is
    // added.
    EXPECT_NE(text.find("\t0.00\t199990.00\t0.00\t199990.00\t"), std::string::npos) << text;
    EXPECT_NE(text.find("\t1000.000\t"), std::string::npos);
    // No payment map is set, so payment 1 stays 1; the lines have no Price, hence 0.000000.
    EXPECT_NE(text.find("22\t3\t1\t199990.00\t\t0.000000\t199990.00"), std::string::npos) << text;
    // The scratch table holds the same sums, stored once.
    platform::dbf::Table tmp;
    // The exporter leaves this table in the exchange folder after the run. All 1000 receipts have
    // to come down to two rows, one for the goods and one for the payment.
    tmp.SetDatabaseName(exchange);
    tmp.SetTableName("journal.tmp");
    tmp.Open();
    std::vector<std::string> rows;
    for (tmp.First(); !tmp.Eof(); tmp.Next())
        rows.push_back(tmp.Get("Type").AsString() + " " +
                       exportfile::FixedText(exportfile::FromDouble(tmp.Get("Summ").AsFloat(), 2), 2));
    EXPECT_EQ(rows, (std::vector<std::string>{"1 199990.00", "2 199990.00"}));
}

TEST_F(ExportFixture, AnOverLongJournalNameIsRecordedUnderAStableKey) {
    const std::string base = "0012-very-long-shift-name";
    {
        JournalFiles day(host.journalFolder, base);
        const int32_t h = day.Head({{"Time", At(2026, 3, 2, 0)}, {"Operation", 1}, {"Check", 1}, {"Sman", "A"}});
        day.Item(h, {{"Type", 1}, {"Code", "S"}, {"Quantity", 1.0}, {"Price", 1.0}, {"Summ", 1.0}});
    }
    Run(1);
    ASSERT_EQ(Delivered().size(), 1u);
    // The list holds the 15-character key in place of the 28-character file name. The second run
    // has to compute the same key again, or it would send the journal once more.
    EXPECT_EQ(Delivered()[0], exportfile::JournalKey(base + ".fh"));
    EXPECT_EQ(Delivered()[0].size(), 15u);
    ASSERT_EQ(host.errors.size(), 1u);
    // The one error reported must give the full name, since the key alone does not tell which
    // journal it was.
    EXPECT_NE(host.errors[0].second.find(base), std::string::npos);
    Run(1);
    EXPECT_EQ(Archives().size(), 1u);   // not sent again
}

TEST_F(ExportFixture, AFailedPackMarksNothingAndTheNextRunSendsItAll) {
    WriteDay(*this, host.journalFolder);
    WriteDocuments(host.documentFolder);
    ex.archiveKind = 7;   // no such archive kind: the pack fails
    EXPECT_THROW(Run(1), platform::Exception);
    EXPECT_TRUE(Archives().empty());
    EXPECT_TRUE(Delivered().empty());
    // D4 had its date before the run, so this list means that the run marked nothing.
    EXPECT_TRUE(DocumentsSent(host.documentFolder) == std::vector<std::string>{"D4"});
    // The unpacked export file stays behind, and the next run has to start it afresh: the exact
    // comparison at the end would fail if old text remained in it.
    EXPECT_TRUE(exchangetest::Exists(exchange + "/Rec"));
    EXPECT_EQ(host.wakes, 0);

    ex.archiveKind = 1;
    // Set only now, so the second run writes other text than the failed one did, and the golden
    // text must match the new settings alone.
    host.settings.profileType = 1;
    host.settings.payMap = {{1, 7}};
    Run(1);
    EXPECT_EQ(Unpacked(Archives().at(0)), Header() + kDayExport + kDocumentExport);
}

TEST_F(ExportFixture, AnExportFileThatCannotBeCreatedStopsTheRunWithItsMessage) {
    // Only the exporter's setting changes. The folder is never created, so opening the file itself
    // fails.
    ex.exchange = root / "missing/folder";
    try {
        Run(1);
        // Reached only when Run returns without throwing.
        FAIL();
    } catch (const platform::Exception& e) {
        // The path formatted into the catalogue text, not appended after it.
        EXPECT_EQ(std::string(e.what()), "Error create export file \"" + (root / "missing/folder/Rec") + "\"");
    }
    EXPECT_EQ(host.wakes, 0);
}

TEST(ExportTexts, NumbersDatesAndKeys) {
    struct {
        int64_t value;
        int decimals;
        const char* text;
    } fixed[] = {{0, 2, "0.00"}, {-1250, 2, "-12.50"}, {1000, 3, "1.000"}, {1234, 4, "0.1234"},
                 {5, 2, "0.05"}, {-5, 3, "-0.005"}, {19999000, 2, "199990.00"}, {7, 0, "7"}};
    // The value is an integer count of the smallest unit: -1250 with 2 decimals is -12.50. Small
    // values get their leading zeros and keep the sign, so -5 with 3 decimals is -0.005.
    for (const auto& c : fixed) EXPECT_EQ(exportfile::FixedText(c.value, c.decimals), c.text);

    // A journal written by single-precision setters still reads right ...
    EXPECT_EQ(exportfile::FromDouble(static_cast<float>(1.23456), 2), 123);
    // 0.125 is exact in binary, so this is a true tie at 12.5 cents and shows which way the
    // rounding goes.
    EXPECT_EQ(exportfile::FromDouble(static_cast<float>(0.125), 2), 13);     // half away from zero
    EXPECT_EQ(exportfile::FromDouble(static_cast<float>(-0.125), 2), -13);
    EXPECT_EQ(exportfile::FromDouble(static_cast<float>(199.99), 2), 19999);
    EXPECT_EQ(exportfile::FromDouble(0.0005, 3), 1);
    // ... and an exact one keeps its cents at any size.
    for (const auto& [value, cents] : std::vector<std::pair<double, int64_t>>{
             {3.87, 387}, {1.29, 129}, {-1.13, -113}, {199998.71, 19999871}, {-1999998.71, -199999871},
             {9876543.21, 987654321}})
        EXPECT_EQ(exportfile::FromDouble(value, 2), cents) << value;

    EXPECT_EQ(exportfile::CheckNumberText(0, "0012A", 7), "100120007");
    // Only the last three digits of the check go in: 1234 gives 0234 after the shift, and the text
    // stays nine digits long.
    EXPECT_EQ(exportfile::CheckNumberText(0, "0012A", 1234), "100120234");
    // With the other two profile types tried here the check number stands alone, without the
    // shift.
    EXPECT_EQ(exportfile::CheckNumberText(1, "0012A", 1234), "1234");
    EXPECT_EQ(exportfile::CheckNumberText(4, "0012A", 7), "7");

    EXPECT_EQ(exportfile::DateTimeText(platform::EncodeDate(2026, 3, 2) + (13 * 60 + 5) / 1440.0 + 9 / 86400.0),
              "20260302 13:05:09");

    // A name short enough for the list is used as it is; only a longer one is replaced by a key.
    EXPECT_EQ(exportfile::JournalKey("0012A.fh"), "0012A.fh");
    const std::string a = exportfile::JournalKey("0012-very-long-shift-name.fh");
    EXPECT_EQ(a, exportfile::JournalKey("0012-very-long-shift-name.fh"));
    // The names differ in one character near the end, so a key made by cutting the name short
    // would fail here.
    EXPECT_NE(a, exportfile::JournalKey("0012-very-long-shift-nam2.fh"));
    EXPECT_EQ(a.size(), 15u);
}

// The .upl file holds the number up to which a journal is finished, and the next upload starts
// after it. Each sale here has one line, so head and line numbers are the same. After S1 it says
// 1. With 3 pending, 2 and 4 are sent but it stops at 2; once 3 is live, the run looks at 3 and 4
// again, sends only P3, as 4 is marked, and moves to 4.
TEST_F(ExportFixture, UploadsGoOnFromWhereTheLastOneStoppedButNeverPastAReceiptBeingStored) {
    host.settings.uploadMode = 2;
    host.openShift = "0012A";
    JournalFiles day(host.journalFolder, "0012A");
    auto sale = [&](int check, const char* code, bool pending = false) {
        const int32_t h =
            day.Head({{"Time", At(2026, 3, 2, check)}, {"Operation", 1}, {"Check", check}, {"Sman", "A"}}, pending);
        day.Item(h, {{"Type", 1}, {"Code", code}, {"Quantity", 1.0}, {"Price", 1.0}, {"Summ", 1.0}});
        return h;
    };
    auto sent = [&](size_t archive) { return Unpacked(Archives().at(archive)); };
    sale(1, "S1");
    Run(0);
    EXPECT_EQ(exchangetest::ReadFile(exchange + "/0012A.upl"), "1");

    sale(2, "S2");
    const int32_t pending = sale(3, "P3", true);
    sale(4, "S4");
    Run(0);
    EXPECT_EQ(sent(1).find("\tS1\t"), std::string::npos);
    EXPECT_NE(sent(1).find("\tS2\t"), std::string::npos);
    EXPECT_NE(sent(1).find("\tS4\t"), std::string::npos);
    EXPECT_EQ(exchangetest::ReadFile(exchange + "/0012A.upl"), "2");   // stops before the pending receipt

    day.Publish(pending);
    Run(0);
    EXPECT_NE(sent(2).find("\tP3\t"), std::string::npos);
    EXPECT_EQ(sent(2).find("\tS4\t"), std::string::npos);
    EXPECT_EQ(exchangetest::ReadFile(exchange + "/0012A.upl"), "4");
    EXPECT_EQ(SendedMarks("0012A"), (std::vector<int>{1, 1, 1, 1}));

    // Whatever the mark says, the full exchange sends every line not marked.
    {
        platform::dbf::Table items;
        items.SetDatabaseName(host.journalFolder);
        items.SetTableName("0012A.ft");
        items.Open();
        // Takes the mark off the line of S1, which lies before the position stored in the .upl
        // file.
        items.MoveTo(1);
        items.Edit();
        items.Set("Sended", 0);
        items.Post();
    }
    Run(0);
    EXPECT_EQ(Archives().size(), 3u);
    // Closes shift 0012A, so the full exchange may take it.
    host.openShift = "0013";
    Run(1);
    ASSERT_EQ(Archives().size(), 4u);
    EXPECT_NE(sent(3).find("\tS1\t"), std::string::npos);
    EXPECT_EQ(sent(3).find("\tS2\t"), std::string::npos);
    // Once the journal is delivered no upload has to resume in it, and its position file is gone.
    EXPECT_FALSE(exchangetest::Exists(exchange + "/0012A.upl"));
}

TEST_F(ExportFixture, AnExportFileThatDidNotReachTheDiskIsNeitherPackedNorMarked) {
    WriteDay(*this, host.journalFolder);
    WriteDocuments(host.documentFolder);
    // Opening the file succeeds here, unlike in the missing folder, and the error comes only with
    // the writing. As output may be buffered, it can show as late as the flush or close, so the
    // exporter must have the result of those before it packs.
    std::filesystem::create_symlink("/dev/full", exchange + "/Rec");   // every write fails: no space
    EXPECT_THROW(Run(1), std::exception);
    EXPECT_TRUE(Archives().empty());
    EXPECT_TRUE(Delivered().empty());
    // Only the date that WriteDocuments itself gave to D4, so all the documents are still there
    // for a later run.
    EXPECT_EQ(DocumentsSent(host.documentFolder), std::vector<std::string>{"D4"});
}
