// The exchange run: receiving the archive, the steps and their failures, the
// numbers of outgoing archives, and a replace step killed at any moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <random>

#include "base/common/helpers.h"
#include "data/table_replace.h"
#include "exchange/import/import_data.h"
#include "exchange/transport/ftp.h"
#include "platform/text/text.h"
#include "tests/exchange/import/import_fixture.h"

using importtest::Goods;
using importtest::ImportFixture;

namespace {

// The ASSERT macros leave only this function, which is why it returns void. A caller goes on after
// a failure here, though the test is then marked as failed.
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    int err = 0;
    // ZIP_TRUNCATE drops the content of an archive already at that path, so the new one holds just
    // the given entries.
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, text] : entries) {
        // The source points into the text and makes no copy, and libzip reads it only in
        // zip_close. The entries must therefore live until the end of the function.
        zip_source_t* src = zip_source_buffer(zip, text.data(), text.size(), 0);
        // ZIP_FL_ENC_RAW stores the name bytes as given. This lets a test write a name such as
        // "../Rec".
        ASSERT_GE(zip_file_add(zip, name.c_str(), src, ZIP_FL_ENC_RAW), 0) << name;
    }
    ASSERT_EQ(zip_close(zip), 0);
}

// These three lines let a goods line find its tax and unit. Tests that check a line number count
// on there being exactly three.
const std::string kTables = "86\t1\tA\t21\n85\t1\tkg\t3\n89\t1\t1\tpw\n";

}  // namespace

// A leftover import file and a fresh archive are there at once. The archive wins, both files are
// gone afterwards, and the overwriting is reported as one ReceiveCAB error without stopping the
// run.
TEST_F(ImportFixture, FullExchangeImportsTheReceivedFileOverALeftoverAndExports) {
    WriteImport(kTables + Goods(1, "OLD", "1"));
    // The callback takes the place of the transport and drops the archive into the exchange
    // folder. The entry is called data.txt, so the import does not depend on the name inside the
    // archive.
    host.receiveAll = [&] { WriteZip(exchange + "/import.zip", {{"data.txt", kTables + Goods(2, "NEW", "2")}}); };
    TImportData run(ex, host);
    run.Exchange();
    EXPECT_EQ(Live("code.dbf", {"code"}), std::vector<std::string>{"NEW"});
    EXPECT_FALSE(exchangetest::Exists(exchange + "/import.zip"));
    EXPECT_FALSE(exchangetest::Exists(exchange + "/Rec"));
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0].first, "ReceiveCAB");
    // The steps must be announced in this order: the export comes after the new tables are in
    // place.
    EXPECT_EQ(host.progress->steps,
              (std::vector<std::string>{"ExchangeStepReceiveFromServer", "ExchangeStepImport",
                                        "ExchangeStepImportCopyFiles", "ExchangeStepExportJournal",
                                        "ExchangeStepExportDocuments"}));
    EXPECT_EQ(host.exports, std::vector<int>{1});
    EXPECT_TRUE(host.shown.empty());
    EXPECT_EQ(host.progress->progress.back().first, 2);
}

// The three runs share one host and its records are not cleared, so the counts add up: two exports
// after the second run, and still two after the third, which stops early.
TEST_F(ImportFixture, ReceiveFailures) {
    // No archive came: nothing to unpack, the leftover file is imported.
    WriteImport(kTables + Goods(1, "LEFT", "1"));
    {
        TImportData run(ex, host);
        run.Exchange();
    }
    EXPECT_EQ(Live("code.dbf", {"code"}), std::vector<std::string>{"LEFT"});
    EXPECT_TRUE(host.errors.empty());
    // A missing archive is an ordinary run and leaves this flag alone. The next run, where
    // receiving throws, must set it.
    EXPECT_FALSE(host.importRunningCleared);

    // Another failure is reported and the run goes on.
    host.receiveAll = [] { throw platform::Exception("server gone"); };
    WriteImport(kTables + Goods(2, "NEXT", "1"));
    {
        TImportData run(ex, host);
        run.Exchange();
    }
    EXPECT_EQ(Live("code.dbf", {"code"}), std::vector<std::string>{"NEXT"});
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], std::make_pair(std::string("ReceiveCAB"), std::string("server gone")));
    EXPECT_TRUE(host.importRunningCleared);
    EXPECT_EQ(host.progress->messages, std::vector<std::string>{"server gone"});
    EXPECT_EQ(host.exports.size(), 2u);

    // A transport failure that must stop the run: no import, no export.
    host.receiveAll = [] { throw ExceptionFtp("refused"); };
    WriteImport(kTables + Goods(3, "NEVER", "1"));
    {
        TImportData run(ex, host);
        run.Exchange();
    }
    // The goods of the second run are still live because the third run never reached the import.
    EXPECT_EQ(Live("code.dbf", {"code"}), std::vector<std::string>{"NEXT"});
    // The message reaches the host in code page 1257, so the expected text is converted from UTF-8
    // before comparing.
    EXPECT_EQ(host.shown, std::vector<std::string>{platform::Utf8ToCp1257("Kļūda savienošanā ar FTP serveri.")});
    EXPECT_EQ(host.exports.size(), 2u);
    // The import file is not used up by a stopped run and stays for a later one.
    EXPECT_TRUE(exchangetest::Exists(exchange + "/Rec"));
}

// An archive that cannot be taken (no archive at all, a hostile entry name)
// is set aside, logged and told with its name; the run goes on to the export.
TEST_F(ImportFixture, ARefusedArchiveIsSetAsideAndTheRunGoesOn) {
    // The first archive cannot be opened at all. The second is a well-formed archive whose entry
    // name leads out of the exchange folder.
    const std::function<void()> broken[] = {
        [&] { exchangetest::WriteFile(exchange + "/import.zip", "PK this is no archive"); },
        [&] { WriteZip(exchange + "/import.zip", {{"../Rec", "85\t1\tkg\n"}}); },
    };
    for (size_t i = 0; i < std::size(broken); ++i) {
        SCOPED_TRACE(i);
        host.receiveAll = broken[i];
        WriteImport(kTables + Goods(1, "A", "1"));
        host.shown.clear();
        // The flag and the shown messages are reset for each round. The exports are not, so they
        // must number i + 1.
        host.importRunningCleared = false;
        TImportData run(ex, host);
        run.Exchange();
        // The archive must leave its place, or the next run would meet the same one again.
        EXPECT_FALSE(exchangetest::Exists(exchange + "/import.zip"));
        EXPECT_TRUE(exchangetest::Exists(exchange + "/Refused/import.zip"));
        // This is where the entry "../Rec" would land if its name were followed.
        EXPECT_FALSE(exchangetest::Exists(root / "Rec"));
        const std::string told = "The archive import.zip was refused and set aside: ";
        ASSERT_EQ(host.shown.size(), 1u);
        // rfind with position 0 tests for a beginning. The text after it gives the reason, which
        // differs between the two archives.
        EXPECT_EQ(host.shown[0].rfind(told, 0), 0u) << host.shown[0];
        ASSERT_FALSE(host.errors.empty());
        EXPECT_EQ(host.errors.back().first, "ReceiveCAB");
        // The log, the message shown to the user and the progress window must all carry the same
        // text.
        EXPECT_EQ(host.errors.back().second, host.shown[0]);
        EXPECT_EQ(host.progress->messages.back(), host.shown[0]);
        EXPECT_TRUE(host.importRunningCleared);
        EXPECT_EQ(host.exports.size(), i + 1);
    }
}

TEST_F(ImportFixture, BadLinesShowOnTheProgressWindow) {
    WriteImport(kTables + "81\t1\tA\tA\tA\t1\t1\t1\t1\tnodate\n");
    TImportData run(ex, host);
    run.Exchange();
    ASSERT_EQ(host.progress->messages.size(), 1u);
    // The three lines of kTables come first, so the bad goods line is number 4. Only the beginning
    // is compared, as the rest is the text of the error.
    EXPECT_EQ(host.progress->messages[0].rfind("Data recive error at line 4: ", 0), 0u) << host.progress->messages[0];
}

// A name is the system code filled up to three digits, a number of five digits and an extension by
// kind. In the first case system 7 has 12 in Send and 20 in Archive, so the next name is 007 +
// 00021 + .zip. The file numbered 99 belongs to system 008 and does not count.
TEST_F(ImportFixture, ArchiveNumbersNeverRepeat) {
    struct Case {
        const char* name;
        std::string system;
        int kind;
        std::vector<std::string> send, archive;
        std::string expected;
    };
    const Case cases[] = {
        {"past the highest in Send and Archive", "7", 1, {"00700003.zip", "00700012.zip", "00800099.zip"},
         {"00700020.zip"}, "00700021.zip"},
        {"both empty", "7", 1, {}, {}, "00700001.zip"},
        {"a number part that is no number counts 0", "7", 1, {"007x.zip"}, {}, "00700001.zip"},
        {"a long system code is used whole", "12345", 0, {"1234500004.cab"}, {}, "1234500005.cab"},
        {"another kind has no extension", "7", 2, {"00700002"}, {}, "00700003"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(ex.send);
        std::filesystem::remove_all(ex.archive);
        // The last number is also kept in this file. Left in place, it would carry the number of
        // one case into the next.
        std::filesystem::remove(root / "ArchiveNumber.txt");
        for (auto& n : c.send) exchangetest::WriteFile(ex.send + "/" + n, "");
        for (auto& n : c.archive) exchangetest::WriteFile(ex.archive + "/" + n, "");
        // Send must exist even when the case puts no file there. Archive may be missing, which the
        // numbering has to accept.
        platform::ForceDirectories(ex.send);
        ex.system = c.system;
        ex.archiveKind = c.kind;
        TImportData run(ex, host);
        EXPECT_EQ(run.ExchangeArchiveName(), ex.send + "/" + c.expected);
    }
    // Once Send and Archive are emptied the stored number still moves on.
    std::filesystem::remove_all(ex.send);
    std::filesystem::remove_all(ex.archive);
    TImportData run(ex, host);
    // The last case took number 3, so the stored number leads to 4. No file is created under that
    // name, yet the next call gives 5: the number moves on by the call itself.
    EXPECT_EQ(run.ExchangeArchiveName(), ex.send + "/00700004");
    EXPECT_EQ(run.ExchangeArchiveName(), ex.send + "/00700005");
}

// The goods and barcode lookups of the live tables, whether taken from
// their files or built, find every row's key at its first record.
static void ExpectLookupsAsTables(const std::string& data) {
    for (const auto& [file, field] : {std::pair<const char*, const char*>{"code.dbf", "code"}, {"barcode.dbf", "barcode"}}) {
        platform::dbf::Table scan, t;
        scan.SetDatabaseName(data);
        scan.SetTableName(file);
        scan.Open();
        t.SetDatabaseName(data);
        t.SetTableName(file);
        t.Open();
        // The result is ignored on purpose: the checks below must hold whether the lookup was read
        // from its file or built here.
        t.LoadLookup(field);
        std::map<std::string, uint32_t> first;
        // emplace keeps the first entry of a key, so a repeated key stands for its first record,
        // which is also where Locate has to stop.
        for (scan.First(); !scan.Eof(); scan.Next()) first.emplace(scan.Get(field).AsString(), scan.RecNo());
        for (const auto& [key, rec] : first) {
            ASSERT_TRUE(t.Locate(field, platform::Variant(key))) << file << " " << key;
            EXPECT_EQ(t.RecNo(), rec) << file << " " << key;
        }
        // A key that no record has must be refused, not answered with a nearby record.
        EXPECT_FALSE(t.Locate(field, platform::Variant(std::string("none"))));
    }
}

// The import writes the lookups of the new goods and barcode tables beside
// them: the next opening takes them at once.
TEST_F(ImportFixture, TheNewGoodsTablesComeWithTheirLookups) {
    std::string text = kTables;
    // Goods 1 to 50 get the codes A1 to A50 and the barcodes 11 to 150, all different, so each key
    // has one record.
    for (int i = 1; i <= 50; ++i) text += Goods(i, "A" + std::to_string(i), "1") + "82\t" + std::to_string(i) + "\t1" + std::to_string(i) + "\t\n";
    Import(text);
    for (const auto& [file, field] : {std::pair<const char*, const char*>{"code.dbf", "code"}, {"barcode.dbf", "barcode"}}) {
        platform::dbf::Table t;
        t.SetDatabaseName(data);
        t.SetTableName(file);
        t.Open();
        EXPECT_TRUE(t.LoadLookup(field)) << file;
        // LoadLookup succeeding does not tell where the lookup came from. This one shows that it
        // was read from the file beside the table and not built from the records.
        EXPECT_TRUE(t.LookupFromFile(field)) << file;
    }
    ExpectLookupsAsTables(data);
    // Nothing of them is left in the exchange folder.
    for (const auto& entry : std::filesystem::directory_iterator(exchange))
        EXPECT_NE(entry.path().extension(), ".lkp") << entry.path();
}

// The replace step killed at any moment leaves each live table either the
// old one or the new one, whole.
TEST_F(ImportFixture, AKilledImportLeavesEveryTableOldOrNewAndWhole) {
    // The two imports differ in row count and in the first letter of each code, so a mixed or cut
    // table fits neither. The cashiers' texts differ in length, so their places in the memo file
    // differ too.
    std::string a = kTables, b = kTables;
    for (int i = 0; i < 40; ++i) {
        a += "89\tA" + std::to_string(100 + i) + "\tA" + std::to_string(100 + i) + "\tpassword\tName\n";
        b += "89\tB" + std::to_string(200 + i) + "\tB" + std::to_string(200 + i) + "\tother\tName\n";
    }
    for (int i = 1; i <= 300; ++i) a += Goods(i, "A" + std::to_string(i), "1") + "82\t" + std::to_string(i) + "\t1" + std::to_string(i) + "\t\n";
    for (int i = 1; i <= 200; ++i) b += Goods(i, "B" + std::to_string(i), "2") + "82\t" + std::to_string(i) + "\t2" + std::to_string(i) + "\t\n";
    // The live tables start out whole with set A, so even a kill before the first replacement
    // leaves something valid to find.
    Import(a);

    auto check = [&](const std::string& file, const std::string& column, const std::string& prefixA,
                     const std::string& prefixB) {
        const auto rows = Live(file, {column});
        // Both conditions are needed: the count finds a cut table, the prefix one with rows of
        // both sets.
        const bool isA = rows.size() == 300 && std::all_of(rows.begin(), rows.end(), [&](auto& r) { return r.rfind(prefixA, 0) == 0; });
        const bool isB = rows.size() == 200 && std::all_of(rows.begin(), rows.end(), [&](auto& r) { return r.rfind(prefixB, 0) == 0; });
        EXPECT_TRUE(isA || isB) << file << " holds " << rows.size() << " rows";
    };
    // A fixed seed gives the same series of waits in each run of the test, though the moment of
    // the kill still depends on the machine.
    std::mt19937 random(20241217);
    for (int round = 0; round < 6; ++round) {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child imports without end, B first and then A, and never returns to the test code.
        // It ends by the kill or by _exit, which skips destructors and the framework's closing
        // work that belong to the parent.
        if (child == 0) {
            close(pipeFds[0]);
            for (int i = 0;; ++i) {
                Import(i % 2 ? a : b);
                const char done = 'x';
                if (write(pipeFds[1], &done, 1) != 1) _exit(1);
            }
        }
        // The parent must close its writing end. Otherwise a read would wait forever after the
        // child died, instead of returning 0 and failing the assertion.
        close(pipeFds[1]);
        // Wait for some imports to finish, then kill the next one at a
        // point that varies from round to round.
        const int imports = 1 + static_cast<int>(random() % 3);
        char c;
        for (int i = 0; i < imports; ++i) ASSERT_EQ(read(pipeFds[0], &c, 1), 1);
        // volatile keeps the compiler from removing the loop, which is there only to pass time.
        volatile uint64_t spin = 0;
        for (uint64_t n = random() % 40000000; n > 0; --n) spin = spin + 1;
        // SIGKILL cannot be caught, so the child gets no chance to finish a write or to tidy up.
        kill(child, SIGKILL);
        int status = 0;
        // The tables may be read only once the child is really gone, and waiting also clears its
        // process entry.
        waitpid(child, &status, 0);
        close(pipeFds[0]);
        check("code.dbf", "code", "A", "B");
        check("barcode.dbf", "barcode", "1", "2");
        ExpectLookupsAsTables(data);
        // Both sets hold the same single unit, so this table has one right content whichever
        // import was stopped.
        EXPECT_EQ(Live("unit.dbf", {"id", "name"}), std::vector<std::string>{"1|kg"});
        // The cashiers' data lies in the memo file: each row reads its own text.
        for (const std::string& row : Live("sman.dbf", {"code", "data"})) {
            const size_t bar = row.find('|');
            // Each cashier's text begins with his own code and a comma. A table row paired with a
            // wrong memo file would show another text or none.
            EXPECT_EQ(HexDecodeText(row.substr(bar + 1)).rfind(HexDecodeText(row.substr(0, bar)) + ",", 0), 0u) << row;
        }
    }
}

// The replace step alone, on tables large enough that a kill lands in the
// middle of writing one: the live table is always one of the two, whole.
TEST_F(ImportFixture, AKilledReplaceNeverLeavesATornTable) {
    // Builds a goods table with the codes prefix1, prefix2 and so on. The name of 40 letters fills
    // out the records so that writing the file takes longer.
    auto make = [&](const std::string& folder, int rows, const std::string& prefix) {
        platform::ForceDirectories(folder);
        platform::dbf::Table t;
        t.SetDatabaseName(folder);
        t.SetTableName("code.dbf");
        DefineTableFields(t, kCodeLayout, 21);
        t.CreateTable();
        t.Open();
        for (int i = 1; i <= rows; ++i) {
            t.Append();
            t.Set("id", i);
            t.Set("code", prefix + std::to_string(i));
            t.Set("name", std::string(40, 'n'));
            t.Post();
        }
        t.Close();
    };
    const std::string a = root / "A", b = root / "B";
    make(a, 9000, "A");
    make(b, 6000, "B");
    // The first replacement spells the name with a capital and the later ones do not. That
    // difference is what the check of the file spelling below relies on.
    ReplaceTableFile(a + "/code.dbf", data, "Code.dbf");
    std::mt19937 random(1217);
    for (int round = 0; round < 20; ++round) {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeFds[0]);
            for (int i = 0;; ++i) {
                // The sources are used again in every round, so the replacement must leave them in
                // place and unchanged.
                ReplaceTableFile((i % 2 ? a : b) + "/code.dbf", data, "code.dbf");
                const char done = 'x';
                if (write(pipeFds[1], &done, 1) != 1) _exit(1);
            }
        }
        close(pipeFds[1]);
        char c;
        for (int i = 1 + static_cast<int>(random() % 2); i > 0; --i) ASSERT_EQ(read(pipeFds[0], &c, 1), 1);
        volatile uint64_t spin = 0;
        // The wait is far shorter than in the test above, because a turn of this child replaces
        // one file and does not run a whole import.
        for (uint64_t n = random() % 2000000; n > 0; --n) spin = spin + 1;
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(pipeFds[0]);
        const auto rows = Live("code.dbf", {"code"});
        // The first row tells which table is live. An empty table gives '?', is then expected to
        // have 6000 rows, and so fails on the count.
        const char first = rows.empty() ? '?' : rows.front()[0];
        const size_t expected = first == 'A' ? 9000 : 6000;
        ASSERT_EQ(rows.size(), expected) << "round " << round;
        EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [&](const std::string& r) { return r[0] == first; }));
        // The live file keeps its spelling, no second spelling appears, and
        // the killed run's leftover is cleared by the next replace.
        const auto files = exchangetest::Tree(data);
        const auto hidden = std::count_if(files.begin(), files.end(), [](const std::string& n) { return n[0] == '.'; });
        EXPECT_EQ(files.size() - static_cast<size_t>(hidden), 2u);   // the table and its memo file
        // A killed run may leave one hidden file. More than one would mean that leftovers pile up
        // over the rounds.
        EXPECT_LE(hidden, 1);
    }
}

// The file has 603 lines, several for each percent, so a notice per line would be far above the
// limit checked below.
TEST_F(ImportFixture, TheProgressWindowHearsOfEachPercentOnce) {
    std::string text = kTables;
    for (int i = 1; i <= 600; ++i) text += Goods(i, "G" + std::to_string(i), "1");
    WriteImport(text);
    TImportData run(ex, host);
    run.Exchange();
    int importSteps = 0;
    double last = 0;
    for (auto& [step, fraction] : host.progress->progress) {
        // The list also holds the progress of the other steps. Only the entries of the import,
        // step 1, are counted.
        if (step != 1) continue;
        ++importSteps;
        EXPECT_GE(fraction, last);
        last = fraction;
    }
    // The percents from 0 to 100 are 101 values. The lower bound makes sure that the progress
    // really moves in small steps.
    EXPECT_LE(importSteps, 101);
    EXPECT_GE(importSteps, 90);
    EXPECT_DOUBLE_EQ(last, 1.0);
}

// The moment between the two renames of a table with memo fields: the old
// table beside the new memo file still reads its own texts.
TEST_F(ImportFixture, TheOldTableReadsItsTextsFromTheNewMemoFile) {
    Import("89\t1\t1\tfirst\tAnna\n90\tK1\t1\t0\t0\t0\t0\tcard one\t0\n");
    const auto cashiers = Live("sman.dbf", {"code", "data"});
    const auto cards = Live("card.dbf", {"key", "user_data"});
    // Only the .dbf files are copied, not their memo files, because the old table has to manage
    // with the new memo file later.
    std::filesystem::copy_file(data + "/sman.dbf", root / "old_sman.dbf");
    std::filesystem::copy_file(data + "/card.dbf", root / "old_card.dbf");
    Import("89\t2\t2\tsecond\tBob\n90\tK2\t2\t0\t0\t0\t0\tcard two\t0\n");
    // The second import must have changed the cashiers. Otherwise the comparison at the end would
    // prove nothing.
    EXPECT_NE(Live("sman.dbf", {"code", "data"}), cashiers);
    // This puts back the old table and leaves the new memo file, the state after a stop between
    // the two renames. It reads correctly only if the new memo file still holds the old texts
    // where the old rows point.
    std::filesystem::copy_file(root / "old_sman.dbf", data + "/sman.dbf", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(root / "old_card.dbf", data + "/card.dbf", std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(Live("sman.dbf", {"code", "data"}), cashiers);
    EXPECT_EQ(Live("card.dbf", {"key", "user_data"}), cards);
}
