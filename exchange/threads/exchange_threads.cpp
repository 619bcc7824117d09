/*
 * Runs the back-office exchange and moves its files to and from the FTP server. TExchange lets one
 * exchange, export or code upload run at a time, whichever thread asks; the upload and download
 * threads work through it. The send and receive threads use FTP directly and hold settingsLock_
 * while they work, so a reload of the settings waits for them. The configuration has to be loaded
 * before Start, because the upload and download threads decide by their mode whether to run at
 * all.
 */
#include "exchange/threads/exchange_threads.h"

#include <filesystem>

#include "base/catalogue/messages.h"
#include "base/common/helpers.h"
#include "exchange/archive/refused_archives.h"
#include "platform/ini/ini.h"
#include "platform/paths/paths.h"

// --- serialiser -----------------------------------------------------------

void TExchange::Lock() {
    // A second Lock on the same thread would wait for itself, so it throws instead. The check
    // needs no lock: only this thread ever stores its own id in owner_, so a match cannot come
    // from another one.
    if (owner_.load() == std::this_thread::get_id()) throw platform::Exception(MessageText("ThreadDownloadActive"));
    lock_.lock();
    owner_ = std::this_thread::get_id();
}

void TExchange::Unlock() {
    // The owner is cleared while the lock is still held. Done after the release, it could wipe the
    // id of the thread that took the lock next.
    owner_ = std::thread::id();
    lock_.unlock();
}

template <typename Run>
void TExchange::Locked(Run run) {
    // The lock is released on both ways out, and an exception still reaches the caller. The run
    // must not call another locked method of this object, since Lock would throw.
    Lock();
    try {
        run();
    } catch (...) {
        Unlock();
        throw;
    }
    Unlock();
}

void TExchange::RunExchange() {
    Locked([this] {
        // A missing exchange is an error here, because the caller asked for a full run; the export
        // and the code uploads simply do nothing in that case.
        if (!work_) throw platform::Exception("The back-office exchange is not available");
        work_->Exchange();
    });
}

void TExchange::ExportOnly() {
    // Before the tables are open there is nothing to export, and no lock is taken.
    if (!host_ || !host_->IsDataOpened() || !work_) return;
    Locked([this] { work_->Export(0); });
}

void TExchange::UploadCodes() {
    Locked([this] {
        if (work_) work_->UploadCodes();
    });
}

void TExchange::UploadWeightCodes() {
    Locked([this] {
        if (work_) work_->UploadWeightCodes();
    });
}

// Shared by the writer and the sender: ExportPSStatus puts the note files here and SendPressFiles
// collects them, so both have to get the folder from this function.
std::string PressStatusFolder(const std::string& exchangeFolder) { return PathJoin(exchangeFolder, "Press"); }

// --- threads --------------------------------------------------------------

TExchangeThread::~TExchangeThread() {
    // The thread has to end first, since it may be in the middle of a transfer on the connection
    // closed next.
    StopAndWait();
    Ftp.Close();
}

void TExchangeThread::LoadConfig(platform::IniFile& ini) {
    std::lock_guard<std::mutex> g(settingsLock_);
    ReadSettings(ini);
}

void TExchangeThread::Start() { Resume(); }

// Takes no lock itself: the caller must hold settingsLock_, as both LoadConfig methods that call
// it do.
void TExchangeThread::ReadSettings(platform::IniFile& ini) {
    Ftp.Server = ini.ReadString("Exchange", "Server", "");
    Ftp.User = ini.ReadString("Exchange", "User", "");
    Ftp.Password = ini.ReadString("Exchange", "Password", "");
    Ftp.ActiveMode = ini.ReadInteger("Exchange", "FtpActiveMode", 0) != 0;
    Ftp.Port = static_cast<uint16_t>(ini.ReadInteger("Exchange", "FtpPort", 21));
    Ftp.ErrorOnReceive = ini.ReadInteger("Exchange", "ErrorOnReceive", 0) != 0;
    // Also the length of the pause SendFiles makes after a failed send.
    ConnectionTimeout = ini.ReadInteger("Exchange", "ConnectionTimeout", 60000);
    ServerRootDir = ini.ReadString("Exchange", "ServerRootDir", "");
    // Remote paths are joined below this root, so an empty setting is replaced by a usable start
    // folder.
    if (ServerRootDir.empty()) ServerRootDir = "//.";
    ExportExt = ini.ReadString("Exchange", "ExportExt", "*.cab");
}

void TExchangeSendThread::LoadConfig(platform::IniFile& ini) {
    {
        // The lock ends with this block because the base LoadConfig takes the same mutex, and a
        // std::mutex locked twice by one thread would hang.
        std::lock_guard<std::mutex> g(settingsLock_);
        ServerImportDir = ini.ReadString("Exchange", "ServerImportDir", "");
    }
    TExchangeThread::LoadConfig(ini);
}

void TExchangeRecThread::LoadConfig(platform::IniFile& ini) {
    // Held for the whole reload, which is why ReadSettings is called below and not the base
    // LoadConfig, which would lock again. pluLock_ is taken second, in the same order as in the
    // receive steps; the reverse order could deadlock with them.
    std::unique_lock<std::mutex> settings(settingsLock_);
    ServerExportDir = ini.ReadString("Exchange", "ServerExportDir", "");
    // Emptied first, so a reload replaces the list instead of adding to it. A value of "a,b" gives
    // the two folders a and b.
    MessageDirs.clear();
    std::string dirs = ini.ReadString("Exchange", "ServerMessagesDir", "");
    while (!dirs.empty()) MessageDirs.push_back(SplitToken(dirs, ','));
    ServerSettingsDir = ini.ReadString("Exchange", "ServerSettingsDir", "");
    ServerExportFileName = ini.ReadString("Exchange", "ServerExportFileName", "");
    ServerPluFileName = ini.ReadString("Exchange", "ServerPluFileName", "");
    ServerUpdateFileName = ini.ReadString("Exchange", "ServerUpdateFileName", "update.cab");
    ReadSettings(ini);
    ServerPluAddress = ini.ReadString("Exchange", "ServerPluAddress", "");
    // The PLU server has only its own address; the login, port and modes are copied from Ftp, so
    // this has to follow ReadSettings.
    if (!ServerPluAddress.empty()) {
        std::lock_guard<std::mutex> g(pluLock_);
        PluClient.Server = ServerPluAddress;
        PluClient.User = Ftp.User;
        PluClient.Password = Ftp.Password;
        PluClient.ActiveMode = Ftp.ActiveMode;
        PluClient.Port = Ftp.Port;
        PluClient.ErrorOnReceive = Ftp.ErrorOnReceive;
    }
}

void TUploadThread::LoadConfig(platform::IniFile& ini) {
    UploadMode = ini.ReadInteger("Exchange", "UploadMode", 0);
    UploadPeriod = ini.ReadInteger("Exchange", "UploadPeriod", -1);
    BonusActive = ini.ReadInteger("Credit", "BonusActive", 0) != 0;
}

void TUploadThread::Start() {
    // With mode 0 the thread is never resumed here.
    if (UploadMode != 0) Resume();
}

void TUploadThread::TriggerUpload() {
    // Read once, so both comparisons see the same value. Modes other than 2 and 3 ignore the
    // trigger.
    const int32_t mode = UploadMode;
    if (mode != 2 && mode != 3) return;
    // Set before the wake, so a pass already under way finds the flag at its end even if the wake
    // itself is lost.
    triggered_ = true;
    Wake();
}

bool TUploadThread::DoWork() {
    // Cleared before the work starts: this pass covers triggers up to here, and a later one sets
    // the flag again.
    triggered_ = false;
    if (UploadMode != 0 && exchange_) exchange_->ExportOnly();
    if ((UploadMode == 3 || BonusActive) && host_ && host_->IsCreditOnline() && host_->IsSettingsLoaded()) {
        // 1 while the sales are being saved, then 0 for success or 2 for failure. The callback
        // lets the saving notice a request to stop.
        CreditStatus = 1;
        const bool ok = host_->ThreadSaveSale([this] { return Terminated(); });
        CreditStatus = ok ? 0 : 2;
    }
    // A trigger that came while this pass ran would be lost in the wait,
    // which starts by clearing the wake event: run again at once instead.
    return !triggered_.exchange(false);
}

void TDownloadThread::LoadConfig(platform::IniFile& ini) {
    DownloadMode = ini.ReadInteger("Exchange", "DownloadMode", 0);
    DownloadPeriod = ini.ReadInteger("Exchange", "DownloadPeriod", -1);
}

void TDownloadThread::Start() {
    if (DownloadMode != 0) Resume();
}

bool TDownloadThread::DoWork() {
    if (DownloadMode == 0 || !exchange_) return true;
    // Stays 1 while the codes are loaded, including the wait for the exchange lock, and goes back
    // to 0 also when the upload throws.
    Busy = 1;
    try {
        if (host_ && host_->IsSimplifiedMode())
            exchange_->UploadWeightCodes();
        else
            exchange_->UploadCodes();
    } catch (...) {
        Busy = 0;
        throw;
    }
    Busy = 0;
    return true;
}

// --- send steps -----------------------------------------------------------

struct TExchangeSendThread::Step {
    // One send job: the files in this folder that match the mask go to the remote folder and are
    // deleted locally afterwards.
    std::string localFolder;
    std::string mask;
    std::string remoteFolder;
    std::string archiveFolder;   // empty: no archive copy
    std::string skipName;        // never sent (case-sensitive)
    // Reported when the exception carries no usable text.
    const char* fallbackText;
};

bool TExchangeSendThread::DoWork() {
    // The export decides the result. Press and paid files are tried only after it succeeded, and
    // their own failure does not make the pass count as failed.
    const bool ok = SendExportFiles();
    if (ok && host_ && host_->IsPressActive()) SendPressFiles();
    if (ok && host_ && host_->IsPaidClientActive()) SendPaidFiles();
    return ok;
}

bool TExchangeSendThread::SendExportFiles() {
    if (!host_) return true;
    std::unique_lock<std::mutex> settings(settingsLock_);
    // The system code goes in front of the extension mask: code 012 with the default *.cab sends
    // 012*.cab, so archives of other systems in the folder stay where they are.
    return SendFiles({host_->SendFolder(), host_->SystemCode3() + ExportExt,
                      UrlJoin(ServerRootDir, ServerImportDir), host_->ArchiveFolder(), {},
                      "Check network connection! ftp could not connect "}, settings);
}

bool TExchangeSendThread::SendPressFiles() {
    if (!host_) return true;
    std::unique_lock<std::mutex> settings(settingsLock_);
    // No archive folder is given, so a status file is gone from the disk once it is sent. The
    // export file name is passed as the one to leave alone.
    return SendFiles({PressStatusFolder(host_->ExchangeFolder()), "*.txt", UrlJoin(ServerRootDir, "pressrv/out"), {},
                      host_->ExportFileName(), "Ps send error"}, settings);
}

bool TExchangeSendThread::SendPaidFiles() {
    if (!host_ || !host_->IsPaidClientActive()) return true;
    std::unique_lock<std::mutex> settings(settingsLock_);
    // Unlike the main export, the mask has no system code in front; the system is part of the
    // remote folder instead.
    return SendFiles({PathJoin(host_->SendFolder(), "Paid"), ExportExt,
                      UrlJoin(ServerRootDir, "vornpaid//inbox//" + host_->System()),
                      PathJoin(host_->ArchiveFolder(), "paid"), {}, "Paid send error"}, settings);
}

// Expects the settings lock held and, after a failed send, returns with it released. True also
// means there was nothing to send or no server is set; false means the send failed and the pause
// has already been made.
bool TExchangeSendThread::SendFiles(const Step& step, std::unique_lock<std::mutex>& settings) {
    if (Ftp.Server.empty()) return true;
    std::vector<std::string> names;
    // The folder as it is spelt on disk (the Z report writes Send/paid).
    const std::string folder = platform::ResolveCase(step.localFolder);
    try {
        // The names are collected before anything is sent, so deleting files below does not
        // disturb the listing. Files that appear later wait for the next pass.
        ForEachFile(
            PathJoin(folder, step.mask),
            [&](const std::string& name, std::vector<std::string>& list) {
                if (name != step.skipName && platform::FileExists(PathJoin(folder, name)))
                    list.push_back(name);
                return true;
            },
            names);
    } catch (const std::exception&) {
        names.clear();   // a folder that cannot be listed has nothing to send
    }
    if (names.empty()) {
        Status = 0;
        return true;
    }
    Status = 1;
    try {
        Ftp.Connect();
        for (const std::string& name : names) {
            // A stop takes effect between files, so a transfer already begun is completed; the
            // files left over stay in the folder.
            if (Terminated()) break;
            const std::string local = PathJoin(folder, name);
            Ftp.PutFile(local, UrlJoin(step.remoteFolder, name), true);
            if (!step.archiveFolder.empty()) {
                const std::string archive = platform::ResolveCase(step.archiveFolder);
                std::error_code ec;   // a failed archive copy does not stop the send
                if (platform::DirectoryExists(archive))
                    std::filesystem::copy_file(local, PathJoin(archive, name),
                                               std::filesystem::copy_options::overwrite_existing, ec);
            }
            // Reached only when PutFile did not throw. If the second of three files fails, the
            // first is already gone and the other two stay for the next attempt, so nothing sent
            // is sent twice.
            std::remove(local.c_str());
        }
        Status = 0;
        Ftp.Disconnect();
        return true;
    } catch (const std::exception& e) {
        Ftp.Disconnect();
        Status = 2;
        std::string text = e.what();
        if (text.size() < 2) text = step.fallbackText;
        OnError(ClassName(), text);
        // Copied while the lock is still held, which is then released so that LoadConfig need not
        // sit out the pause. A stop request skips the wait.
        const int32_t wait = ConnectionTimeout;
        settings.unlock();
        if (!Terminated()) WaitForWake(wait);
        return false;
    }
}

// --- receive steps --------------------------------------------------------

void TExchangeRecThread::FindOnServer(TFtp& client, const std::string& folder, const std::string& mask,
                                      const std::function<bool(const std::string&)>& callback) {
    // The callback gets bare names and has to build the full remote path itself; it returns true
    // to see the next name and false to end the search.
    client.SetCurrentDir(UrlJoin(ServerRootDir, folder));
    client.FindFiles(mask, callback);
}

void TExchangeRecThread::FetchFirst(TFtp& client, const std::string& folder, const std::string& mask,
                                    const std::string& local) {
    FindOnServer(client, folder, mask, [&](const std::string& name) {
        client.GetFile(UrlJoin(UrlJoin(ServerRootDir, folder), name), local);
        return false;
    });
}

void TExchangeRecThread::FetchArchive(const std::string& folder, const std::string& mask, const std::string& local) {
    const std::string exchange = host_->ExchangeFolder();
    FindOnServer(Ftp, folder, mask, [&](const std::string& name) {
        const std::string remote = UrlJoin(UrlJoin(ServerRootDir, folder), name);
        // The stamp is read before the download. If the file on the server is replaced in between,
        // the older stamp is noted, and the new file will not be taken for the one it belongs to.
        const TRemoteStamp stamp = Ftp.FileStamp(remote);
        // A refused archive the server still holds unchanged is passed over.
        if (IsArchiveSetAside(exchange, name, stamp)) return true;
        Ftp.GetFile(remote, local);
        NoteArchiveOrigin(local, name, stamp);
        return false;
    });
}

void TExchangeRecThread::ReceiveAll() {
    // The steps rely on this lock and on the open connection and take neither themselves. One that
    // throws ends the run, and the later ones are not tried; ReceiveMessages handles its own
    // errors.
    std::lock_guard<std::mutex> settings(settingsLock_);
    if (Ftp.Server.empty()) return;
    Ftp.Connect();
    try {
        ReceivePaidClient();
        ReceiveExportFiles();
        ReceivePluFiles();
        ReceiveMessages();
        ReceivePressSettings();
        ReceivePressFiles();
    } catch (...) {
        Ftp.Disconnect();
        throw;
    }
    Ftp.Disconnect();
}

void TExchangeRecThread::ReceiveExportFile() {
    std::lock_guard<std::mutex> settings(settingsLock_);
    if (Ftp.Server.empty() || !host_) return;
    Ftp.Connect();
    try {
        // The update archive is looked up by its own name but stored under the name of the full
        // export, so whoever reads the received archive needs to know only one name.
        FetchArchive(ServerExportDir, ServerUpdateFileName, PathJoin(host_->ExchangeFolder(), ServerExportFileName));
    } catch (...) {
        Ftp.Disconnect();
        throw;
    }
    Ftp.Disconnect();
}

void TExchangeRecThread::ReceivePlu() {
    // Same lock order as in LoadConfig: settings first, then the PLU client.
    std::lock_guard<std::mutex> settings(settingsLock_);
    std::lock_guard<std::mutex> g(pluLock_);
    if (ServerPluAddress.empty() || !host_) return;
    PluClient.Connect();
    try {
        FetchFirst(PluClient, ServerSettingsDir, ServerPluFileName, host_->PluPageFile());
    } catch (...) {
        PluClient.Disconnect();
        throw;
    }
    PluClient.Disconnect();
}

void TExchangeRecThread::ReceivePaidClient() {
    if (!host_ || !host_->IsPaidClientActive() || !host_->IsPaidClientExchange()) return;
    // The client's archive is optional on the server: none there is no failure.
    Ftp.GetFileIfPresent(UrlJoin(UrlJoin(ServerRootDir, "vornpaid/outbox"), "vpclient.cab"),
                         host_->ProgramPath("vpclient.cab"));
}

void TExchangeRecThread::ReceiveExportFiles() {
    if (ServerExportFileName.empty() || !host_) return;
    FetchArchive(ServerExportDir, ServerExportFileName, PathJoin(host_->ExchangeFolder(), ServerExportFileName));
}

void TExchangeRecThread::ReceivePluFiles() {
    if (!host_) return;
    {
        // ReceiveAll already holds the settings lock here. This one covers only the separate PLU
        // client and is released before the main server is asked.
        std::lock_guard<std::mutex> g(pluLock_);
        if (!ServerPluAddress.empty()) {
            PluClient.Connect();
            try {
                FetchFirst(PluClient, ServerSettingsDir, ServerPluFileName, host_->PluPageFile());
            } catch (...) {
                PluClient.Disconnect();
                throw;
            }
            PluClient.Disconnect();
        }
    }
    // The main server's copy is fetched last, so it is the one that stays.
    if (!ServerPluFileName.empty()) FetchFirst(Ftp, ServerSettingsDir, ServerPluFileName, host_->PluPageFile());
}

void TExchangeRecThread::ReceiveMessages() {
    if (!host_) return;
    const std::string messages = host_->MessagesFolder();
    try {
        for (const std::string& folder : MessageDirs) {
            // All matching messages are fetched, not just the first, and each keeps its name in
            // the messages folder.
            FindOnServer(Ftp, folder, "*.rtf", [&](const std::string& name) {
                Ftp.GetFile(UrlJoin(UrlJoin(ServerRootDir, folder), name), PathJoin(messages, name));
                return true;
            });
        }
    } catch (const std::exception&) {
        // Messages are a courtesy: a missing folder ends this step quietly.
    }
}

void TExchangeRecThread::ReceivePressSettings() {
    if (!host_ || !host_->IsPressActive()) return;
    Ftp.GetFileIfPresent(UrlJoin(ServerRootDir, "/pressrv/settings/system.ini"),
                         UrlJoin(host_->ProgramFolder(), "system.ini"));
}

void TExchangeRecThread::ReceivePressFiles() {
    if (!host_ || !host_->IsPressActive()) return;
    const std::string exchange = host_->ExchangeFolder();
    // Fetched from the folder the listing looked in, below the root folder
    // like every other remote path.
    const std::string folder = UrlJoin(ServerRootDir, "/pressrv/in/");
    FindOnServer(Ftp, "/pressrv/in/", "*.txt", [&](const std::string& name) {
        // Each note file is downloaded to the same scratch name and then appended to temp.out, so
        // several deliveries end up in one file. Binary mode keeps line ends and accented letters
        // as they came.
        const std::string copy = UrlJoin(exchange, "$.$");
        Ftp.GetFile(UrlJoin(folder, name), copy);
        FILE* in = std::fopen(copy.c_str(), "rb");
        FILE* out = std::fopen(UrlJoin(exchange, "temp.out").c_str(), "ab");
        if (in && out) {
            // Copied in blocks, writing just the bytes read: a file of 1200 bytes goes over as
            // 512, 512 and 176.
            char buffer[512];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, n, out);
        }
        if (in) std::fclose(in);
        if (out) std::fclose(out);
        return true;
    });
}
