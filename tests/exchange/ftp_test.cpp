// The transport against the real FTP test server on 127.0.0.1, and share mode
// on local folders.
#include "exchange/transport/ftp.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "exchange_fixture.h"

using namespace exchangetest;

namespace {

// Sets the connection fields, so it has to run before Connect. It also overwrites the password, so
// a test that wants another one sets it afterwards. Passive mode is the default.
void Configure(TFtp& ftp, bool active = false) {
    const FtpServer& s = FtpServer::Get();
    ftp.Server = "127.0.0.1";
    ftp.Port = static_cast<uint16_t>(std::atoi(s.port.c_str()));
    ftp.User = s.user;
    ftp.Password = s.password;
    ftp.ActiveMode = active;
}

// Builds the path form the transport expects, for example //./upload/00100007.cab for a server
// folder named upload.
std::string Remote(const ServerFolder& f, const std::string& name) { return "//./" + f.name() + "/" + name; }

}  // namespace

TEST(Ftp, UploadAppearsUnderItsNameOnlyAfterTheRename) {
    REQUIRE_FTP_SERVER();
    ServerFolder server("upload");
    TempFolder local;
    // The different ending makes a cut or repeated tail visible when the 100003 bytes are
    // compared.
    WriteFile(local / "00100007.cab", std::string(100000, 'x') + "end");
    TFtp ftp("KALVEN ZIR");
    Configure(ftp);
    ftp.Connect();
    ftp.PutFile(local / "00100007.cab", Remote(server, "00100007.cab"), true);
    EXPECT_EQ(ReadFile(server / "00100007.cab"), ReadFile(local / "00100007.cab"));
    // Comparing the whole folder proves that the temporary name is gone after the rename, not just
    // that the final name exists.
    EXPECT_EQ(Tree(server.path()), std::vector<std::string>{"00100007.cab"});

    // A transfer that breaks in the middle leaves only the temporary name,
    // which the back office does not pick up.
    WriteFile(local / "dropmid.cab", std::string(300000, 'y'));
    // Nothing in this test cuts the connection; the break comes from the server side. The download
    // test below uses the same file name to get one.
    EXPECT_THROW(ftp.PutFile(local / "dropmid.cab", Remote(server, "dropmid.cab"), true), platform::Exception);
    EXPECT_FALSE(Exists(server / "dropmid.cab"));
    ftp.Disconnect();
}

TEST(Ftp, DownloadsInPassiveAndActiveMode) {
    REQUIRE_FTP_SERVER();
    ServerFolder server("modes");
    WriteFile(server / "Rec.cab", "payload");
    // Both modes get their own local folder and transport object, so a file left by the passive
    // round cannot make the active round pass.
    for (bool active : {false, true}) {
        SCOPED_TRACE(active ? "active" : "passive");
        TempFolder local;
        TFtp ftp("KALVEN ZIR");
        Configure(ftp, active);
        ftp.Connect();
        ftp.GetFile(Remote(server, "Rec.cab"), local / "Rec.cab");
        EXPECT_EQ(ReadFile(local / "Rec.cab"), "payload");
        EXPECT_EQ(Tree(local.path()), std::vector<std::string>{"Rec.cab"});
    }
}

TEST(Ftp, ABrokenDownloadLeavesTheOldFileAndNoPart) {
    REQUIRE_FTP_SERVER();
    ServerFolder server("broken");
    WriteFile(server / "dropmid.cab", std::string(400000, 'n'));
    TempFolder local;
    // The existing file has other content than the remote one, so a download that wrote straight
    // into the target would be noticed even though it failed halfway.
    WriteFile(local / "Rec.cab", "old archive");
    TFtp ftp("KALVEN ZIR");
    Configure(ftp);
    ftp.Connect();
    EXPECT_THROW(ftp.GetFile(Remote(server, "dropmid.cab"), local / "Rec.cab"), platform::Exception);
    EXPECT_EQ(ReadFile(local / "Rec.cab"), "old archive");
    // A leftover partial file under another name would show up as a second entry here.
    EXPECT_EQ(Tree(local.path()), std::vector<std::string>{"Rec.cab"});
}

TEST(Ftp, AMissingFileIsReportedAsAbsentOnlyWhereAskedFor) {
    REQUIRE_FTP_SERVER();
    ServerFolder server("missing");
    TempFolder local;
    WriteFile(local / "vpclient.cab", "kept");
    TFtp ftp("KALVEN ZIR");
    Configure(ftp);
    ftp.Connect();
    // Absence is an ordinary answer for this call: it returns false and leaves the local copy
    // alone. GetFile below treats the same missing file as an error.
    EXPECT_FALSE(ftp.GetFileIfPresent(Remote(server, "vpclient.cab"), local / "vpclient.cab"));
    EXPECT_EQ(ReadFile(local / "vpclient.cab"), "kept");
    EXPECT_THROW(ftp.GetFile(Remote(server, "vpclient.cab"), local / "vpclient.cab"), platform::Exception);
}

TEST(Ftp, RefusedLoginRaisesWithTheServerAnswerAndNoPassword) {
    REQUIRE_FTP_SERVER();
    // The flag selects the exception type: ExceptionFtp when it is set, a different
    // platform::Exception when it is not. The server answer has to be in the text either way.
    for (bool errorOnReceive : {false, true}) {
        TFtp ftp("KALVEN ZIR");
        Configure(ftp);
        // Set after Configure, which would otherwise put the valid password back. The distinctive
        // text lets the checks below search for it in the message.
        ftp.Password = "wrong-secret-4711";
        ftp.ErrorOnReceive = errorOnReceive;
        try {
            ftp.Connect();
            FAIL() << "the login went through";
        } catch (const ExceptionFtp& e) {
            // Reaching this handler with the flag off is a failure, and so is reaching the general
            // one with the flag on.
            EXPECT_TRUE(errorOnReceive);
            // 530 is the FTP reply code for a login that was not accepted.
            EXPECT_NE(std::string(e.what()).find("530"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("wrong-secret"), std::string::npos);
        } catch (const platform::Exception& e) {
            EXPECT_FALSE(errorOnReceive);
            EXPECT_NE(std::string(e.what()).find("530"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("wrong-secret"), std::string::npos);
        }
        EXPECT_FALSE(ftp.IsConnected());
    }
}

TEST(Ftp, ListingGivesPlainMatchingNamesOfTheCurrentFolder) {
    REQUIRE_FTP_SERVER();
    ServerFolder server("listing");
    // The mix covers the pattern 001*.cab: an upper-case extension still matches, while another
    // extension or another prefix does not.
    for (const char* n : {"00100001.cab", "00100002.CAB", "readme.txt", "00200001.cab"}) WriteFile(server / n, n);
    std::filesystem::create_directories(server / "001sub.cab");
    TFtp ftp("KALVEN ZIR");
    Configure(ftp);
    ftp.Connect();
    // FindFiles takes a pattern without a folder, so the current directory has to be set first.
    ftp.SetCurrentDir("//./" + server.name());
    std::vector<std::string> names;
    ftp.FindFiles("001*.cab", [&](const std::string& n) {
        names.push_back(n);
        return true;
    });
    // The server may list names in its own order, so they are sorted before the comparison.
    std::sort(names.begin(), names.end());
    // NLST lists folders too; a folder cannot be downloaded and fails later,
    // like on the original server.
    EXPECT_EQ(names, (std::vector<std::string>{"00100001.cab", "00100002.CAB", "001sub.cab"}));

    int calls = 0;
    // Returning false ends the listing. The first call gives 1 < 2 and goes on, the second gives 2
    // < 2 and stops, although four names match.
    ftp.FindFiles("*.cab", [&](const std::string&) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);

    EXPECT_THROW(ftp.SetCurrentDir("//./no-such-folder"), platform::Exception);
}

TEST(Ftp, RenameRefusesANameThatWouldStartAnotherCommand) {
    REQUIRE_FTP_SERVER();
    ServerFolder server("inject");
    WriteFile(server / "a.cab", "a");
    TFtp ftp("KALVEN ZIR");
    Configure(ftp);
    ftp.Connect();
    // CR LF ends a command on the FTP control connection, so the rest of this name would be read
    // as a separate DELE. The name must be refused before it is sent; a.cab still being there
    // shows that neither the rename nor the delete took place.
    EXPECT_THROW(ftp.RenameFile(Remote(server, "a.cab"), Remote(server, "b.cab\r\nDELE a.cab")), platform::Exception);
    EXPECT_TRUE(Exists(server / "a.cab"));
}

TEST(FtpShare, CopiesAndRenamesOnALocalFolder) {
    TempFolder share;
    TempFolder local;
    TFtp ftp("KALVEN ZIR");
    // The literal stands for two backslashes and a dot, which is enough to select share mode.
    ftp.Server = "\\\\.";
    ASSERT_TRUE(ftp.IsLocalShare());
    ftp.Connect();   // nothing to connect in share mode
    EXPECT_FALSE(ftp.IsConnected());

    WriteFile(local / "00100003.cab", "archive");
    std::filesystem::create_directories(share / "import");
    // The remote path mixes the slashes of the local folder with backslashes, and both have to
    // work as separators.
    ftp.PutFile(local / "00100003.cab", share.path() + "\\import\\00100003.cab", true);
    EXPECT_EQ(Tree(share.path()), std::vector<std::string>{"import/00100003.cab"});

    ftp.SetCurrentDir(share.path() + "/import");
    std::vector<std::string> names;
    ftp.FindFiles("001*.cab", [&](const std::string& n) {
        names.push_back(n);
        return true;
    });
    EXPECT_EQ(names, std::vector<std::string>{"00100003.cab"});

    ftp.GetFile(share.path() + "/import/00100003.cab", local / "copy.cab");
    EXPECT_EQ(ReadFile(local / "copy.cab"), "archive");
    EXPECT_FALSE(ftp.GetFileIfPresent(share.path() + "/import/none.cab", local / "none.cab"));
    try {
        ftp.GetFile(share.path() + "/import/none.cab", local / "none.cab");
        FAIL();
    } catch (const platform::Exception& e) {
        // Share mode carries the system text alone.
        EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
    }
}

TEST(FtpShare, RemotePathsMapToLocalFolders) {
    // The root applies to paths that name a host: the host becomes the first folder below it. A
    // dot as host gives a path relative to the working folder, and an absolute local path keeps
    // its place but loses doubled slashes and dot steps.
    setenv("TILLANT_SHARE_ROOT", "/srv/shares", 1);
    const struct {
        const char* remote;
        const char* local;
    } rows[] = {
        {"\\\\backoffice\\exchange\\in\\a.cab", "/srv/shares/backoffice/exchange/in/a.cab"},
        {"//./import/a.cab", "./import/a.cab"},
        {"\\\\.\\import\\a.cab", "./import/a.cab"},
        {"/data/exchange//in/./a.cab", "/data/exchange/in/a.cab"},
    };
    for (const auto& r : rows) EXPECT_EQ(TFtp::ToLocalPath(r.remote), r.local) << r.remote;
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    unsetenv("TILLANT_SHARE_ROOT");
}

TEST(Ftp, PlainFileNames) {
    // An extension is not required, and spaces and non-ASCII letters are allowed. Refused are the
    // empty name, the dot names, both kinds of separator, a drive colon and a line break.
    for (const char* ok : {"a.cab", "Rec", "ā.txt", "x y.rtf"}) EXPECT_TRUE(IsPlainFileName(ok)) << ok;
    for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "/etc/passwd", "C:x", "a\nb"})
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
}
