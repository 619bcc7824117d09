// The serialiser, the upload and download threads, and the send and receive
// steps against the real FTP test server.
#include "exchange/threads/exchange_threads.h"

#include <gtest/gtest.h>

#include "base/catalogue/messages.h"
#include "base/logs/logs.h"
#include "exchange_fixture.h"
#include "tests/support/recording_exchange_host.h"

using namespace exchangetest;

namespace {

// Points a client at the running test server. The port is kept there as text, so it is converted
// and narrowed to the 16 bits of the Port field.
void ConfigureFtp(TFtp& ftp) {
    const FtpServer& s = FtpServer::Get();
    ftp.Server = "127.0.0.1";
    ftp.Port = static_cast<uint16_t>(std::atoi(s.port.c_str()));
    ftp.User = s.user;
    ftp.Password = s.password;
}

// A start folder with the exchange's folders, and the logs in it.
struct Desk {
    // The folders must exist before a step lists or writes them. The logs belong to the whole
    // process, so they are moved into this test's folder, where ErrorLog reads them back.
    Desk() {
        host.start = start.path();
        host.send = start / "Send";
        host.archive = start / "Archive";
        host.exchange = start / "Temp";
        host.messages = start / "Messages";
        host.pluFile = start / "plu.ini";
        for (const std::string& d : {host.send, host.archive, host.exchange, host.messages})
            std::filesystem::create_directories(d);
        ProgramLogs().SetFolder(start.path());
    }
    // A destructor's body runs before the members are destroyed, so the shared logs have left the
    // folder by the time start goes away.
    ~Desk() { ProgramLogs().SetFolder("."); }
    std::string ErrorLog() const { return ReadFile(start / "Error.log"); }
    TempFolder start;
    RecordingExchangeHost host;
};

}  // namespace

TEST(Exchange, ARunCannotStartInsideAnother) {
    RecordingExchangeHost host;
    RecordingExchangeWork work;
    TExchange exchange;
    exchange.SetHost(&host);
    exchange.SetWork(&work);
    std::string nested;
    // Runs in the middle of the outer run, while that run holds the lock. The refusal is caught
    // here and only its text is kept, so the outer run can end normally.
    work.during = [&] {
        try {
            exchange.RunExchange();
        } catch (const platform::Exception& e) {
            nested = e.what();
        }
    };
    exchange.RunExchange();
    // A single entry shows that the nested run was refused before it reached the work.
    EXPECT_EQ(work.calls, std::vector<std::string>{"Exchange"});
    EXPECT_EQ(nested, MessageText("ThreadDownloadActive"));
    // The lock was released: the next run goes through.
    work.during = nullptr;
    // A run that throws must give the lock back too, otherwise the export after it would be
    // refused.
    work.fail = true;
    EXPECT_THROW(exchange.ExportOnly(), std::runtime_error);
    work.fail = false;
    exchange.ExportOnly();
    // The failed export is recorded as well: the exchange, the failed export and the good one make
    // 3.
    EXPECT_EQ(work.calls.size(), 3u);
}

TEST(Exchange, ExportOnlyBeforeTheTablesAreOpenDoesNothing) {
    RecordingExchangeHost host;
    host.dataOpened = false;
    RecordingExchangeWork work;
    TExchange exchange;
    exchange.SetHost(&host);
    exchange.SetWork(&work);
    exchange.Lock();   // would deadlock if ExportOnly took the lock
    // The test holds the lock itself, so returning from this call at all is part of what is
    // checked.
    exchange.ExportOnly();
    exchange.Unlock();
    EXPECT_TRUE(work.calls.empty());
}

TEST(UploadThread, ATriggerDuringAnExportStartsTheNextOne) {
    RecordingExchangeHost host;
    RecordingExchangeWork work;
    TExchange exchange;
    exchange.SetHost(&host);
    exchange.SetWork(&work);
    TUploadThread upload;
    upload.SetHost(&host);
    upload.SetExchange(&exchange);
    upload.UploadMode = 2;
    // Set before Resume, so that the first export cannot finish before the trigger arrives. The
    // trigger then falls inside a running export and has to be remembered, not merged into it.
    work.hold = true;
    upload.Resume();
    work.WaitForCalls(1);   // the export at start, held
    upload.TriggerUpload();
    work.Release();
    work.WaitForCalls(2);   // the remembered trigger
    // The thread is stopped before the calls are read, so it no longer adds to the list, and
    // before the objects it points to go out of scope.
    upload.StopAndWait();
    EXPECT_EQ(work.calls[0], "Export 0");
    EXPECT_EQ(work.calls[1], "Export 0");
}

TEST(UploadThread, ModesAndTheCreditSync) {
    struct Row {
        int mode;
        bool bonus, online;
        bool saveResult;
        // The expected results of one pass: exports done, credit syncs tried, and the CreditStatus
        // left behind.
        size_t exports;
        int syncs;
        uint8_t status;
    } rows[] = {
        {1, false, true, true, 1, 0, 0},  // mode 1: export, no sync
        {3, false, true, true, 1, 1, 0},  // mode 3: export and sync
        {3, false, true, false, 1, 1, 2}, // a failed sync stays visible
        {3, false, false, true, 1, 0, 0}, // offline: no sync
        {0, true, true, true, 0, 1, 0},   // bonus alone syncs without export
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("mode " + std::to_string(r.mode));
        RecordingExchangeHost host;
        host.creditOnline = r.online;
        host.saveSaleResult = r.saveResult;
        RecordingExchangeWork work;
        TExchange exchange;
        exchange.SetHost(&host);
        exchange.SetWork(&work);
        // Makes DoWork callable, so one pass runs on the test's own thread and its results can be
        // read at once, without waiting.
        struct Probe : TUploadThread {
            using TUploadThread::DoWork;
        } upload;
        upload.SetHost(&host);
        upload.SetExchange(&exchange);
        upload.UploadMode = r.mode;
        upload.BonusActive = r.bonus;
        // True in every row, the failed sync included: that failure shows only in CreditStatus,
        // which becomes 2, and does not change the result of the pass.
        EXPECT_TRUE(upload.DoWork());
        EXPECT_EQ(work.calls.size(), r.exports);
        EXPECT_EQ(host.saveSaleCalls, r.syncs);
        EXPECT_EQ(upload.CreditStatus, r.status);
    }
}

TEST(UploadThread, TriggersCountOnlyInModesTwoAndThree) {
    for (int mode : {0, 1}) {
        struct Probe : TUploadThread {
            using TUploadThread::DoWork;
        } upload;
        upload.UploadMode = mode;
        upload.TriggerUpload();
        EXPECT_TRUE(upload.DoWork()) << "mode " << mode;   // nothing remembered: sleep after the pass
        // Nothing here calls Resume, so a trigger that woke the thread in these modes would show
        // up as not suspended.
        EXPECT_TRUE(upload.Suspended());
    }
}

TEST(DownloadThread, BusyOnlyWhileTheUpdateRuns) {
    RecordingExchangeHost host;
    RecordingExchangeWork work;
    TExchange exchange;
    exchange.SetHost(&host);
    exchange.SetWork(&work);
    struct Probe : TDownloadThread {
        using TDownloadThread::DoWork;
    } download;
    download.SetHost(&host);
    download.SetExchange(&exchange);
    download.DownloadMode = 1;
    uint8_t busyInside = 0;
    // Busy is sampled from inside the work, the only moment at which it should read 1; after the
    // pass it is back to 0 and could not tell whether it was ever set.
    work.during = [&] { busyInside = download.Busy; };
    EXPECT_TRUE(download.DoWork());
    EXPECT_EQ(busyInside, 1);
    EXPECT_EQ(download.Busy, 0);
    work.fail = true;
    EXPECT_THROW(download.DoWork(), std::runtime_error);
    // Busy must fall back even when the update throws, or the thread would look occupied for good.
    EXPECT_EQ(download.Busy, 0);
    // The simplified host makes the same pass load the weight codes in place of the full ones. The
    // failed pass before it was recorded too, hence UploadCodes twice in the list.
    host.simplified = true;
    work.fail = false;
    download.DoWork();
    EXPECT_EQ(work.calls, (std::vector<std::string>{"UploadCodes", "UploadCodes", "UploadWeightCodes"}));
}

TEST(SendSteps, SendsOwnCompleteArchivesArchivesAndDeletesThem) {
    REQUIRE_FTP_SERVER();
    ServerFolder server("send-import");
    Desk desk;
    // Two files that should go and two that should stay: 00200001.cab has another prefix, and the
    // name ending in .part is an archive not yet complete.
    for (const char* n : {"00100001.cab", "00100002.cab", "00200001.cab", ".00100003.cab.part"})
        WriteFile(desk.host.send + "/" + n, n);
    TExchangeSendThread thread;
    thread.SetHost(&desk.host);
    ConfigureFtp(thread.Ftp);
    thread.ServerImportDir = server.name();
    EXPECT_TRUE(thread.SendExportFiles());
    EXPECT_EQ(thread.Status, 0);
    EXPECT_EQ(Tree(server.path()), (std::vector<std::string>{"00100001.cab", "00100002.cab"}));
    // A sent file is found in the archive and is gone from the send folder, so the next pass does
    // not send it again.
    EXPECT_EQ(Tree(desk.host.archive), (std::vector<std::string>{"00100001.cab", "00100002.cab"}));
    EXPECT_EQ(Tree(desk.host.send), (std::vector<std::string>{".00100003.cab.part", "00200001.cab"}));
}

TEST(SendSteps, ARefusedLoginMarksTheFailureAndKeepsTheFiles) {
    REQUIRE_FTP_SERVER();
    Desk desk;
    WriteFile(desk.host.send + "/00100001.cab", "x");
    TExchangeSendThread thread;
    thread.SetHost(&desk.host);
    ConfigureFtp(thread.Ftp);
    // Only the password is wrong: the server is reached and the login itself is refused.
    thread.Ftp.Password = "not-the-password";
    thread.ConnectionTimeout = 0;   // the retry wait; its length is not what is tested
    EXPECT_FALSE(thread.SendExportFiles());
    EXPECT_EQ(thread.Status, 2);
    const std::string log = desk.ErrorLog();
    EXPECT_NE(log.find("TExchangeSendThread;"), std::string::npos) << log;
    // 530 is the FTP reply for a login that was not accepted. The log has to carry the server's
    // answer but not the password that was tried.
    EXPECT_NE(log.find("530"), std::string::npos) << log;
    EXPECT_EQ(log.find("not-the-password"), std::string::npos);
    // The file stays in the send folder after the failure, so it is still there for a later
    // attempt.
    EXPECT_EQ(Tree(desk.host.send), std::vector<std::string>{"00100001.cab"});
}

TEST(SendSteps, NothingToSendConnectsToNobody) {
    Desk desk;
    TExchangeSendThread thread;
    thread.SetHost(&desk.host);
    thread.Ftp.Server = "127.0.0.1";
    thread.Ftp.Port = 1;   // nobody listens: a connection attempt would fail
    // Left as if an earlier send had failed. A pass with nothing to send must clear it to 0.
    thread.Status = 2;
    EXPECT_TRUE(thread.SendExportFiles());
    EXPECT_EQ(thread.Status, 0);
    // The second case turns the first round: now a file is waiting but no server is named, and the
    // file has to stay where it is.
    thread.Ftp.Server.clear();
    WriteFile(desk.host.send + "/00100001.cab", "x");
    EXPECT_TRUE(thread.SendExportFiles());   // no server: nothing is sent, nothing fails
    EXPECT_EQ(Tree(desk.host.send), std::vector<std::string>{"00100001.cab"});
}

TEST(SendSteps, PressStatusFilesComeFromTheirOwnFolderOnly) {
    REQUIRE_FTP_SERVER();
    ServerFolder root("send-press");
    std::filesystem::create_directories(root / "pressrv/out");
    Desk desk;
    desk.host.press = true;
    // The export file's name is excluded even inside the press folder, so Rec.txt below must stay
    // although it lies next to a real status file.
    desk.host.exportFileName = "Rec.txt";
    const std::string press = PressStatusFolder(desk.host.exchange);
    WriteFile(press + "/status1.txt", "s1");
    WriteFile(press + "/Rec.txt", "export file, never a status file");
    WriteFile(desk.host.exchange + "/220101_journal.txt", "journal text export");
    WriteFile(desk.host.exchange + "/test.txt", "update file");
    TExchangeSendThread thread;
    thread.SetHost(&desk.host);
    ConfigureFtp(thread.Ftp);
    thread.ServerRootDir = "//./" + root.name();
    EXPECT_TRUE(thread.SendPressFiles());
    // Only status1.txt goes up, and it is removed locally. The two text files directly in the
    // exchange folder are not press files and remain.
    EXPECT_EQ(Tree(root.path()), std::vector<std::string>{"pressrv/out/status1.txt"});
    EXPECT_EQ(Tree(desk.host.exchange),
              (std::vector<std::string>{"220101_journal.txt", "Press/Rec.txt", "test.txt"}));
}

TEST(ReceiveSteps, AFullReceiveFetchesWhatIsThereAndSkipsWhatIsOptional) {
    REQUIRE_FTP_SERVER();
    ServerFolder root("receive-all");
    WriteFile(root / "export/00100009.cab", "archive");
    WriteFile(root / "settings/plu.txt", "PLU pages");
    WriteFile(root / "msg1/hello.rtf", "message");
    WriteFile(root / "msg1/other.doc", "not a message");
    WriteFile(root / "pressrv/in/a.txt", "note a\r\n");
    WriteFile(root / "pressrv/in/b.txt", "note b\r\n");
    Desk desk;
    desk.host.press = true;
    desk.host.paid = true;
    desk.host.paidExchange = true;   // vpclient.cab is not on the server: no failure
    WriteFile(desk.host.pluFile, "old PLU pages");
    TExchangeRecThread thread;
    thread.SetHost(&desk.host);
    ConfigureFtp(thread.Ftp);
    thread.ServerRootDir = "//./" + root.name();
    thread.ServerExportDir = "export";
    // This name serves twice: as the pattern that finds 00100009.cab on the server and, unchanged,
    // as the local file name. That is why the archive is read back below from a file literally
    // called *.cab.
    thread.ServerExportFileName = "*.cab";
    thread.ServerSettingsDir = "settings";
    thread.ServerPluFileName = "plu*.txt";
    // The second folder does not exist on the server; that must not end the receive. From the
    // first one only the .rtf file is taken.
    thread.MessageDirs = {"msg1", "no-such-folder"};

    thread.ReceiveAll();
    EXPECT_FALSE(thread.Ftp.IsConnected());
    EXPECT_EQ(ReadFile(desk.host.exchange + "/*.cab"), "archive");
    // The file matched by plu*.txt replaces the old content of the host's own PLU file, whatever
    // it was called on the server.
    EXPECT_EQ(ReadFile(desk.host.pluFile), "PLU pages");
    EXPECT_EQ(Tree(desk.host.messages), std::vector<std::string>{"hello.rtf"});
    const std::string out = ReadFile(desk.host.exchange + "/temp.out");
    // The notes are joined into one file. Their order follows the server's listing, which is not
    // fixed, so both orders are accepted.
    EXPECT_TRUE(out == "note a\r\nnote b\r\n" || out == "note b\r\nnote a\r\n") << out;
    EXPECT_FALSE(Exists(desk.start / "vpclient.cab"));
    // A file that is missing on the server must not leave an empty one behind in the start folder.
    EXPECT_FALSE(Exists(desk.start / "system.ini"));
}

TEST(ReceiveSteps, ABrokenDownloadEndsTheReceiveAndLeavesNoFile) {
    REQUIRE_FTP_SERVER();
    ServerFolder root("receive-broken");
    // The test counts on the server breaking off the transfer of this file midway; the size leaves
    // room for part of it to arrive first.
    WriteFile(root / "export/dropmid.cab", std::string(300000, 'z'));
    Desk desk;
    TExchangeRecThread thread;
    thread.SetHost(&desk.host);
    ConfigureFtp(thread.Ftp);
    thread.Ftp.ErrorOnReceive = true;
    thread.ServerRootDir = "//./" + root.name();
    thread.ServerExportDir = "export";
    // No Rec.cab is on the server, so the failure has to come from the update name set next.
    thread.ServerExportFileName = "Rec.cab";
    thread.ServerUpdateFileName = "dropmid.cab";
    EXPECT_THROW(thread.ReceiveExportFile(), ExceptionFtp);
    // The part already received must not stay under either name, where it could be taken for a
    // whole archive.
    EXPECT_TRUE(Tree(desk.host.exchange).empty());
    EXPECT_FALSE(thread.Ftp.IsConnected());
}
