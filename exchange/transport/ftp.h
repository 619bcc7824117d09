#pragma once
// The one transport of the back-office exchange: FTP through libcurl, or, when
// the server name begins with two backslashes, the same operations as file
// copies and renames on a shared or local folder ("share mode").
//
// Nothing is retried here. Every failure raises; the text is the system's
// error text followed, in FTP mode, by a blank and the server's last answer.
// With ErrorOnReceive set the failure is an ExceptionFtp, so that the exchange
// run can tell a transport failure that must stop it from one it only logs.
//
// What the back office sees and what lands here is never torn:
//  - uploads through a temporary name appear under their final name only
//    after the rename;
//  - downloads are written to a temporary file beside the target and renamed
//    over it when whole, so a dropped transfer leaves the old file (or none).
// Credentials reach libcurl only through its user and password options,
// never inside a URL and never in a log line.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/exception.h"

class ExceptionFtp : public platform::Exception {
public:
    using platform::Exception::Exception;
    const char* ClassName() const override { return "ExceptionFtp"; }
};

// How a server file is known between runs: its size and modification time.
struct TRemoteStamp {
    int64_t size = -1;   // bytes; -1 when the server does not tell
    int64_t time = -1;   // seconds since 1970 (UTC); -1 when the server does not tell
    bool Known() const { return size >= 0 && time >= 0; }
    bool operator==(const TRemoteStamp&) const = default;
};

class TFtp {
public:
    explicit TFtp(std::string agent);
    ~TFtp();
    TFtp(const TFtp&) = delete;
    TFtp& operator=(const TFtp&) = delete;

    // Settings, filled by the owning exchange thread.
    std::string Server;
    std::string User;
    std::string Password;
    uint16_t Port = 21;
    bool ActiveMode = false;
    bool ErrorOnReceive = false;
    // A hung server must not hold the exchange lock for ever.
    long ConnectTimeoutSeconds = 30;
    long LowSpeedSeconds = 60;   // abort a transfer that moves no byte for this long

    const std::string& Agent() const { return agent_; }

    bool IsLocalShare() const;
    void Open();
    void Close();
    void Connect();
    void Disconnect();
    bool IsOpen() const { return handle_ != nullptr; }
    bool IsConnected() const { return connected_; }

    void SetCurrentDir(const std::string& folder);
    // Lists the current folder: callback(name) for each plain file name that
    // matches the mask, until it returns false. An empty listing is no
    // failure; a listing the server refuses or breaks off raises. In share
    // mode a folder that is not there lists nothing.
    void FindFiles(std::string_view mask, const std::function<bool(const std::string& name)>& callback);
    void GetFile(const std::string& remote, const std::string& local);
    // The same for a file that may be absent: false (and the local file as it
    // was) when the server has no such file; other failures raise.
    bool GetFileIfPresent(const std::string& remote, const std::string& local);
    // The size and time of a remote file (SIZE and MDTM; share mode: the
    // file's own). Never raises: what the server does not tell stays -1.
    TRemoteStamp FileStamp(const std::string& remote);
    void PutFile(const std::string& local, const std::string& remote, bool throughTemporary);
    void RenameFile(const std::string& oldPath, const std::string& newPath);

    // Share mode: the folder that listings look in.
    std::string ShareFolder() const;
    // A remote path of share mode as a local path: '\' and '/' both separate;
    // "\\." names the program's current folder, "\\host\share\..." a folder
    // below the share mount root (TILLANT_SHARE_ROOT, default /mnt).
    static std::string ToLocalPath(std::string_view path);
    static std::string TempExtension() { return ".$$$"; }
    // The last server answer of FTP mode (empty when none).
    const std::string& FtpResponseText() const { return lastResponse_; }

private:
    [[noreturn]] void RaiseLastError(const std::string& systemText) const;
    // Runs the prepared request; false when it failed (the text in errorText_).
    bool Perform();
    bool Download(const std::string& remote, const std::string& local, bool& notFound);
    std::string UrlOf(std::string_view path) const;
    void PrepareHandle(const std::string& url);

    std::string agent_;
    void* handle_ = nullptr;   // CURL*
    bool connected_ = false;
    std::string shareFolder_;
    std::string currentDir_;
    std::string lastResponse_;
    std::string errorText_;
    bool lastNotFound_ = false;
};

// True when the name of a listing entry or an archive entry is a plain file
// name that may be joined to a local folder: no folder part, no "." or "..",
// no drive, no control character.
bool IsPlainFileName(std::string_view name);

// The names of a name-only listing (one per line, CR LF or LF) that are plain
// file names matching the mask, in the server's order.
std::vector<std::string> ParseNameListing(std::string_view listing, std::string_view mask);
