// The back-office exchange on the whole program against the FTP test server:
// the cash the export tells, press notes below the root folder, an archive
// the desk refuses, the exchange threads' passes at start, a listing that
// fails, and the archive library's texts. The controller, its threads and
// the exchange are the program's own; only the fiscal device records.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "data/access/data_access.h"
#include "exchange/archive/compress.h"
#include "exchange/threads/exchange_threads.h"
#include "platform/dbf/dbf.h"
#include "receipt/journal_record.h"
#include "tests/controller/commands/report/report_rig.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/support/file_watch.h"

namespace {

namespace fs = std::filesystem;
using exchangetest::FtpServer;
using exchangetest::ReadFile;
using exchangetest::ServerFolder;
using exchangetest::Tree;
using exchangetest::WriteFile;

// [Exchange] for the test server, below a root folder of the test's own.
std::string ExchangeIni(const ServerFolder& root, const std::string& more = {}) {
    const FtpServer& s = FtpServer::Get();
    return "[Exchange]\nServer=127.0.0.1\nFtpPort=" + s.port + "\nUser=" + s.user + "\nPassword=" + s.password +
           "\nServerRootDir=//./" + root.name() + "\nServerImportDir=import\nConnectionTimeout=0\n" + more;
}

// Every entry of every ZIP archive in the folder, in name order, as one text.
std::string ZipContents(const std::string& folder) {
    std::string text;
    for (const std::string& name : Tree(folder)) {
        int err = 0;
        zip_t* zip = zip_open((folder + "/" + name).c_str(), ZIP_RDONLY, &err);
        if (!zip) continue;
        for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
            zip_file_t* in = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
            char buffer[4096];
            for (zip_int64_t n; in && (n = zip_fread(in, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
            if (in) zip_fclose(in);
        }
        zip_discard(zip);
    }
    return text;
}

// A ZIP archive of one entry.
void WriteZip(const std::string& path, const std::string& entry, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    int err = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(zip, nullptr);
    zip_source_t* source = zip_source_buffer(zip, text.data(), text.size(), 0);
    ASSERT_GE(zip_file_add(zip, entry.c_str(), source, ZIP_FL_ENC_RAW), 0);
    ASSERT_EQ(zip_close(zip), 0);
}

// A cabinet of one file "Rec" holding the text, packed as the back office does.
std::string CabOf(const std::string& text) {
    TempFolder work;
    WriteFile(work.File("Rec"), text);
    TCompress cab(0, work.Path());
    cab.Contents().push_back(work.File("Rec"));
    cab.SetArchiveName(work.File("out.cab"));
    cab.Pack();
    return ReadFile(work.File("out.cab"));
}

// A goods record of the exchange file: code, name, price.
std::string GoodsLine(int id, const std::string& code, const std::string& price) {
    return "81\t" + std::to_string(id) + "\t" + code + "\tName " + code + "\tN" + code + "\t1.10\t" + price +
           "\t1\t1\t\t\t0\t0\t3\t0\n";
}

// The goods codes of a table file, read by a table object of the test's own.
bool TableHolds(const std::string& folder, const std::string& table, const std::string& field,
                const std::string& value) {
    platform::dbf::Table t;
    t.SetDatabaseName(folder);
    t.SetTableName(table);
    try {
        t.Open();
    } catch (const std::exception&) {
        return false;
    }
    for (t.First(); !t.Eof(); t.Next())
        if (platform::Trim(t.Get(field).AsString()) == value) return true;
    return false;
}

int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The texts of the information boxes the program showed.
std::vector<std::string> Shown(const ActingAnswerer& answerer) {
    std::vector<std::string> out;
    for (const auto& s : answerer.shown)
        if (s.kind == "info") out.push_back(s.text);
    return out;
}

// A desk that sells: the cashier sells from StartCheck (no prepayment
// panel first), the Z report is the boss's; more of Tapdesk.ini.
ProgramRig::Options Selling(const std::string& extraIni) {
    return ProgramRig::With([&](ProgramRig::Options& o) {
        const std::string panel = "name=\"nopaypanel\" type=\"bool\" value=\"true\"";
        o.rulesXml.replace(o.rulesXml.find(panel), panel.size(), "name=\"nopaypanel\" type=\"bool\" value=\"false\"");
        o.extraIni = extraIni;
    });
}

// The rig's cashiers and goods 1001 (0.85) at the device's tax rate.
void WriteSellableTables(const std::string& data) {
    demo::WriteTables(data, {{"Sman.dbf", {demo::Cashier("2", "", "Boss", "boss")}},
                             {"Code.dbf",
                              {{{"id", platform::Variant(1)},
                                {"code", platform::Variant("1001")},
                                {"name", platform::Variant("Maize")},
                                {"price_sale", platform::Variant(0.85)},
                                {"tax", platform::Variant(1)},
                                {"tax_pcnt", platform::Variant(21.0)}}}},
                             {"Tax.dbf", {{{"id", platform::Variant(1)}, {"percent", platform::Variant(21.0)},
                                           {"order", platform::Variant(1)}}}}});
}

// A sale of goods 1001 (0.85) paid with `cash`.
void SellOne(ReportRig& r, const std::string& cash) {
    r.Key(5, "1001");
    ASSERT_EQ(r.S().Check->items->Count(), 1) << ::testing::PrintToString(Shown(r.A()));
    r.Key(23);
    r.Key(25, cash);
    ASSERT_EQ(r.S().Regim, regStartCheck) << ::testing::PrintToString(Shown(r.A()));
}

// The sale, and its return paid out in cash.
void SellAndReturn(ReportRig& r, const std::string& cash) {
    SellOne(r, cash);
    r.A().answers = {true};
    r.Key(9);
    ASSERT_TRUE(r.S().Check->IsReturn());
    r.Key(5, "1001");
    r.Key(23);
    r.Key(25, "0.85");
    ASSERT_EQ(r.S().Regim, regStartCheck);
}

// ---- the cash the export tells ------------------------------------------------------

// The journal keeps a return's cash row negative already: the export keeps
// that sign, so cash handed less net cash is the change the day gave.
TEST(ExportCash, AReturnsCashPaidOutIsNoTakings) {
    REQUIRE_FTP_SERVER();
    struct Row {
        const char* name;
        int uploadMode;
        std::vector<std::string> lines;   // cash lines the back office must find
    };
    const Row rows[] = {
        // 5.00 handed for 0.85 (4.15 change), 0.85 paid out: 4.15 handed on the day, net cash 0.
        {"the day's line after the Z", 0, {"\n22\t2\t0\t4.15\t", "\n22\t3\t0\t0.00\t"}},
        // One record per receipt: the return's cash line is negative like its goods and payment.
        {"each receipt's own record", 2, {"\n22\t2\t0\t5.00\t", "\n22\t2\t0\t-0.85\t", "\n22\t3\t0\t-0.85\t"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ServerFolder root("exchange-flow-cash");
        fs::create_directories(root / "import");
        ReportRig r(Selling(ExchangeIni(root, "ExportExt=*.zip\nUploadMode=" + std::to_string(row.uploadMode) + "\n")));
        r.prepare = [](RecordingFiscal& f) { f.amounts["GetCurrentCash"] = TSumm::OfValue(10000); };
        WriteSellableTables(r.rig.dir.File("Data"));
        r.Start();
        FileWatch server({root.path()});
        ASSERT_NO_FATAL_FAILURE(SellAndReturn(r, "5.00"));
        if (row.uploadMode == 0) {
            r.A().answers = {true, true, true};
            r.Key(41);
        }
        // The day's check record, or both receipts' records, reached the back office.
        std::string sent;
        ASSERT_TRUE(server.Until([&] {
            sent = ZipContents(root / "import");
            return Occurrences(sent, "\n21\t") >= (row.uploadMode == 0 ? 1 : 2);
        }));
        for (const std::string& line : row.lines) EXPECT_NE(sent.find(line), std::string::npos) << line << sent;
    }
}

// ---- press delivery notes ----------------------------------------------------------

TEST(PressNotes, AreFetchedFromBelowTheRootFolderAndImported) {
    REQUIRE_FTP_SERVER();
    ServerFolder root("exchange-flow-press");
    WriteFile(root / "pressrv/in/n1.txt", "12;N1;5/3/2024;2;10.5;2.1;1;P1;4750P1;Title P1;5;0;1.5;21;7.5;1.58\n");
    ProgramRig rig(ProgramRig::With([&](ProgramRig::Options& o) {
        o.general = "System=7\n";
        o.extraIni = ExchangeIni(root) + "[Firms]\nGazetoServiceCode=203\n";
    }));
    WriteFile(rig.dir.File("system.ini"), "12=7\n");
    rig.Start();
    rig.Key(3, "2");
    rig.Key(71);
    EXPECT_TRUE(TableHolds(rig.dir.File("Data"), "psh.dbf", "Pprnum", "N1"));
    EXPECT_TRUE(TableHolds(rig.dir.File("Data"), "psi.dbf", "Pik", "P1"));
    EXPECT_EQ(rig.Read("Error.log").find("ReceiveCAB"), std::string::npos) << rig.Read("Error.log");
}

// ---- an archive the desk refuses ------------------------------------------------------

// A broken archive on the server is refused, told with its name and set
// aside; the day still reaches the back office, and the same file is not
// fetched again. A new archive under that name is.
TEST(RefusedArchive, IsSetAsideAndTheDayStillReachesTheBackOffice) {
    REQUIRE_FTP_SERVER();
    ServerFolder root("exchange-flow-refused");
    fs::create_directories(root / "import");
    const std::string good = CabOf("100\n" + GoodsLine(9, "9009", "2.50"));
    WriteFile(root / "export/001.cab", good.substr(0, good.size() / 2));
    ReportRig r(Selling(ExchangeIni(root, "ServerExportDir=export\nServerExportFileName=001.cab\n")));
    WriteSellableTables(r.rig.dir.File("Data"));
    r.Start();
    r.A().shown.clear();   // the login's own notices
    TState& s = r.S();
    ASSERT_NO_FATAL_FAILURE(SellOne(r, "1.00"));
    r.A().answers = {true, true, true};
    r.Key(41);

    const std::string refused = "The archive 001.cab was refused and set aside: ";
    EXPECT_EQ(Occurrences(r.rig.Read("Error.log"), refused), 1) << r.rig.Read("Error.log");
    const std::vector<std::string> shown = Shown(r.A());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind(refused, 0), 0u) << shown[0];
    EXPECT_EQ(ReadFile(s.ExchangeFolder() + "/Refused/001.cab"), good.substr(0, good.size() / 2));
    EXPECT_TRUE(fs::exists(root / "export/001.cab")) << "the server keeps what it published";
    // The Z's export was packed: the send thread has it on the server, or
    // still in Send (it leaves Send only once it is on the server).
    EXPECT_TRUE(!Tree(root / "import").empty() || !Tree(s.SendFolder()).empty());

    // The next exchange passes the same file over.
    r.Key(71);
    EXPECT_EQ(Occurrences(r.rig.Read("Error.log"), refused), 1);
    EXPECT_EQ(Shown(r.A()).size(), 1u);
    EXPECT_FALSE(s.DataAccess->Code->FindCode("9009"));

    // The back office publishes a whole one: it is fetched and imported.
    WriteFile(root / "export/001.cab", good);
    r.Key(71);
    EXPECT_TRUE(s.DataAccess->Code->FindCode("9009"));
    EXPECT_EQ(Shown(r.A()).size(), 1u);
}

// ---- the threads' passes at start ---------------------------------------------------------

// What the exchange threads do once at start needs the tables and the press
// and prepaid links: the first pass comes after the settings load, with no
// wake-up from a sale, an export or a Z.
TEST(StartUpPasses, RunOnceTheSettingsAreLoaded) {
    REQUIRE_FTP_SERVER();
    struct Row {
        const char* name;
        std::string settings;   // more of [Exchange]
        std::function<void(const std::string& start, ServerFolder& root)> before;
        std::function<bool(const std::string& start, ServerFolder& root)> done;
    };
    const std::vector<Row> rows = {
        {"a press status file is sent", "",
         [](const std::string& start, ServerFolder& root) {
             WriteFile(start + "/Temp/Press/status1.txt", "s1");
             fs::create_directories(root / "pressrv/out");
         },
         [](const std::string&, ServerFolder& root) { return fs::exists(root / "pressrv/out/status1.txt"); }},
        {"a prepaid file is sent", "",
         [](const std::string& start, ServerFolder& root) {
             WriteFile(start + "/Send/paid/00700001.cab", "paid");
             fs::create_directories(root / "vornpaid/inbox/7");
         },
         [](const std::string&, ServerFolder& root) { return fs::exists(root / "vornpaid/inbox/7/00700001.cab"); }},
        {"the direct goods update runs",
         "DownloadMode=1\nDownloadPeriod=-1\nExportExt=*.zip\nServerExportDir=export\nServerExportFileName=001.zip\n",
         [](const std::string&, ServerFolder& root) {
             WriteZip(root / "export/001.zip", "Rec", GoodsLine(9, "9009", "2.50"));
         },
         [](const std::string& start, ServerFolder&) { return TableHolds(start + "/Data", "Code.dbf", "code", "9009"); }},
        {"the upload exports what waited", "UploadMode=2\nExportExt=*.zip\n",
         [](const std::string& start, ServerFolder& root) {
             fs::create_directories(root / "import");
             // A receipt the last run closed on the device but never stored.
             TJournalRecord waiting;
             waiting.head.Set("Operation", platform::Variant(1));
             waiting.head.Set("Check", platform::Variant(41));
             waiting.head.Set("CheckGuid", platform::Variant("0123456789ABCDEF0123456789ABCDEF"));
             TJournalRow goods;
             goods.Set("Type", platform::Variant(1));
             goods.Set("Code", platform::Variant("1001"));
             goods.Set("Quantity", platform::Variant(1.0));
             goods.Set("Price", platform::Variant(0.85));
             goods.Set("Summ", platform::Variant(0.85));
             waiting.lines.push_back(goods);
             ASSERT_TRUE(unstored::Keep(start + "/Data", waiting));
         },
         [](const std::string&, ServerFolder& root) {
             return ZipContents(root / "import").find("\n22\t1\t1001\t") != std::string::npos;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ServerFolder root("exchange-flow-start");
        ProgramRig rig(ProgramRig::With([&](ProgramRig::Options& o) {
            o.general = "System=7\n";
            o.extraIni = ExchangeIni(root, row.settings) + "[Firms]\nGazetoServiceCode=203\n[VornPaid]\nActive=1\n";
        }));
        row.before(rig.dir.Path(), root);
        FileWatch changes({rig.dir.Path(), root.path()});
        rig.Start();
        EXPECT_TRUE(changes.Until([&] { return row.done(rig.dir.Path(), root); }))
            << "server: " << ::testing::PrintToString(Tree(root.path()));
    }
}

// ---- a listing that fails ----------------------------------------------------------

// A folder the server cannot list is a receive failure, logged, and the run
// goes on; it never reads as "nothing there".
TEST(FailedListing, IsAReceiveFailureNotAnEmptyFolder) {
    REQUIRE_FTP_SERVER();
    ServerFolder root("exchange-flow-droplist");
    WriteFile(root / "droplist/001.cab", "not fetched");
    ProgramRig rig(ProgramRig::With([&](ProgramRig::Options& o) {
        o.extraIni = ExchangeIni(root, "ServerExportDir=droplist\nServerExportFileName=001.cab\n");
    }));
    rig.Start();
    rig.Key(3, "2");
    rig.Key(71);
    const std::string log = rig.Read("Error.log");
    EXPECT_NE(log.find("ReceiveCAB"), std::string::npos) << log;
    EXPECT_NE(log.find("425"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(rig.S().ExchangeFolder() + "/001.cab"));
    EXPECT_EQ(Shown(*rig.answerer), std::vector<std::string>{}) << "the run went on";
}

// ---- the archive library's texts ----------------------------------------------------------

// The cabinet library speaks UTF-8 (its file names in typographic quotes);
// the cashier's box shows program text, code page 1257.
TEST(ArchiveTexts, ReachTheCashierInTheProgramsCodePage) {
    ReportRig r(Selling(""));
    WriteFile(r.rig.dir.File("Send"), "a file where the Send folder belongs");
    WriteSellableTables(r.rig.dir.File("Data"));
    r.Start();
    r.A().shown.clear();   // the login's own notices
    ASSERT_NO_FATAL_FAILURE(SellOne(r, "1.00"));
    r.A().answers = {true, true, true};
    r.Key(41);
    const std::vector<std::string> shown = Shown(r.A());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("\x93"), std::string::npos) << shown[0];   // “ in code page 1257
    EXPECT_EQ(shown[0].find("\xE2\x80"), std::string::npos) << shown[0];
}

}  // namespace
