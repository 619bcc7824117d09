/*
 * Carries out transfers, listings, renames and stamp queries through one libcurl easy handle or,
 * when Server begins with two backslashes, through plain file calls on a folder. An FTP request
 * takes one path: PrepareHandle resets the handle and sets the common options, the method adds its
 * own, Perform runs it and leaves its outcome in errorText_ and lastNotFound_, and RaiseLastError
 * turns a failure into an exception. Only listings use the folder set by SetCurrentDir; transfers
 * and renames take whole paths. The handle and the result fields are shared without a lock, so
 * calls on one object must not overlap.
 */
#include "exchange/transport/ftp.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/paths/paths.h"

namespace {

CURL* H(void* p) { return static_cast<CURL*>(p); }

// Several threads may open their first handle at the same moment; call_once makes the later ones
// wait until the library is initialised.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool StartsWithTwoSeparators(std::string_view s) {
    return s.size() >= 2 && (s[0] == '\\' || s[0] == '/') && (s[1] == '\\' || s[1] == '/');
}

// Every byte outside the unreserved set and '/' is escaped: names may hold
// blanks, '#', '%' or code-page letters, and none of them may change the URL.
std::string EscapePath(std::string_view path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The byte is unsigned so that a code-page letter gives a valid table index: 0xE4 becomes
    // hex[14] and hex[4], "%E4". A blank (0x20) becomes "%20".
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool HasControlCharacter(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Handed to WriteToFile through libcurl's user pointer. The failed flag lets Download see a short
// local write after the request has ended.
struct FileSink {
    FILE* file = nullptr;
    bool failed = false;
};

size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    const size_t n = size * count;
    if (std::fwrite(data, 1, n, sink->file) != n) {
        sink->failed = true;
        return 0;   // makes libcurl stop with a write error
    }
    return n;
}

size_t WriteToString(char* data, size_t size, size_t count, void* user) {
    // A listing is names only; a server that sends without end is cut off.
    auto* text = static_cast<std::string*>(user);
    // The limit is 16 MiB. Returning less than was offered makes libcurl fail the request, so
    // FindFiles raises instead of working on part of a listing.
    if (text->size() + size * count > (16u << 20)) return 0;
    text->append(data, size * count);
    return size * count;
}

size_t ReadFromFile(char* data, size_t size, size_t count, void* user) {
    const size_t n = std::fread(data, 1, size * count, static_cast<FILE*>(user));
    // fread gives 0 both at the end of the file and on an error, and libcurl takes 0 as the end of
    // the data. The abort code keeps a read error from passing as a finished upload.
    if (n == 0 && std::ferror(static_cast<FILE*>(user))) return CURL_READFUNC_ABORT;
    return n;
}

// Keeps the server's last answer line. Only answers from the server are read:
// the lines this side sends (among them PASS) are never looked at.
int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    if (type != CURLINFO_HEADER_IN) return 0;
    // The data has no terminating zero, so the length must be given. Of an answer with several
    // lines the last one that is not blank stays.
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) *static_cast<std::string*>(user) = line;
    return 0;
}

// Writes `from` to a new file beside `target` and renames it over the
// target once it is whole and on disk.
bool FsyncAndRename(const std::string& temp, const std::string& target) {
    // The caller must have closed its stream first, so that all buffered data has reached the
    // system. Syncing before the rename keeps a power cut from leaving the final name on a file
    // whose content was never stored.
    int fd = ::open(temp.c_str(), O_RDONLY);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced && std::rename(temp.c_str(), target.c_str()) == 0;
}

// For "in/update.cab" this gives "in/.update.cab.part". It stays in the target's folder because a
// rename cannot cross file systems. The name is the same for every transfer to one target, so two
// such transfers must not run at once.
std::string TemporaryBeside(const std::string& target) {
    const std::string dir = platform::ExtractFileDir(target);
    const std::string name = "." + platform::ExtractFileName(target) + ".part";
    return dir.empty() ? name : platform::JoinPath(dir, name);
}

bool CopyFileWhole(const std::string& from, const std::string& to, std::string& error, bool& notFound) {
    notFound = false;
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) {
        // A missing folder on the way gives ENOENT as well, so share mode reports "not there" in
        // the same cases as FTP mode. Any other reason, such as missing rights, stays a real
        // failure.
        notFound = errno == ENOENT;
        error = ErrnoText(from);
        return false;
    }
    const std::string temp = TemporaryBeside(to);
    FILE* out = std::fopen(temp.c_str(), "wb");
    if (!out) {
        // The text is taken before the other file is closed, because fclose may change errno.
        error = ErrnoText(to);
        std::fclose(in);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
        if (std::fwrite(buffer.data(), 1, n, out) != n) {
            ok = false;
            break;
        }
    }
    // The loop ends with 0 on a read error too; without this check a half-read source would
    // replace the target.
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    // fclose writes out what is still buffered, so a full disk may show only here.
    if (std::fclose(out) != 0) ok = false;
    if (!ok || !FsyncAndRename(temp, to)) {
        error = ErrnoText(to);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (HasControlCharacter(name)) return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':') return false;
    return true;
}

std::vector<std::string> ParseNameListing(std::string_view listing, std::string_view mask) {
    std::vector<std::string> names;
    size_t start = 0;
    // The last line needs no line break: end is then the size of the listing, and start moves past
    // it. With the mask "*.cab", the listing "a.cab", "sub/b.cab", "c.txt" yields only "a.cab":
    // the second has a folder part and the third misses the mask.
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string_view::npos) end = listing.size();
        std::string line(listing.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        start = end + 1;
        // A server may answer with folder parts; only a plain name of a file
        // may later be joined to a local folder.
        if (IsPlainFileName(line) && platform::MatchesMask(line, mask)) names.push_back(line);
    }
    return names;
}

TFtp::TFtp(std::string agent) : agent_(std::move(agent)) {}

TFtp::~TFtp() { Close(); }

// Only backslashes select share mode; a name that begins with "//" is handled as an FTP host. The
// test is made anew at each call, so the mode follows Server when the settings change.
bool TFtp::IsLocalShare() const { return Server.size() >= 2 && Server[0] == '\\' && Server[1] == '\\'; }

// Creates the handle without touching the network. PrepareHandle calls it, so no request depends
// on an earlier Open.
void TFtp::Open() {
    if (IsLocalShare() || handle_) return;
    GlobalInit();
    handle_ = curl_easy_init();
    if (!handle_) RaiseLastError("curl_easy_init failed");
}

// Disconnect may put a fresh handle in place of the old one, so the cleanup has to come after it.
// With handle_ null, a later Open starts again.
void TFtp::Close() {
    Disconnect();
    if (handle_) curl_easy_cleanup(H(handle_));
    handle_ = nullptr;
}

void TFtp::Disconnect() {
    if (!connected_) return;
    connected_ = false;
    // The easy handle keeps its control connection alive between requests;
    // a new handle is the only way to be sure it is closed.
    if (handle_) {
        curl_easy_cleanup(H(handle_));
        // Should this give null, the Open inside the next PrepareHandle tries again and raises if
        // it fails too. currentDir_ may stay as it is, since each listing names its folder in the
        // URL.
        handle_ = curl_easy_init();
    }
}

std::string TFtp::UrlOf(std::string_view path) const {
    std::string url = "ftp://" + Server + ":" + std::to_string(Port) + "/";
    return url + EscapePath(path);
}

// Must come before a request's own options, since the reset would wipe them. Without the reset, an
// upload flag or a no-body flag from the last request would change the next one.
void TFtp::PrepareHandle(const std::string& url) {
    Open();
    CURL* c = H(handle_);
    curl_easy_reset(c);   // keeps the connection, forgets the last request's options
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERNAME, User.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, Password.c_str());
    // libcurl must not use signals for its timeouts in a program with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
    // This limits the wait for an answer to a command; the low-speed pair below limits the data
    // transfer, ending it when it averages under 1 byte a second for LowSpeedSeconds.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, LowSpeedSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, LowSpeedSeconds);
    // Changes to the target folder with one command for the whole path instead of one for each
    // level.
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent_.c_str());
    if (ActiveMode) {
        // With "-" libcurl picks the local address the server is to connect back to; null selects
        // passive mode.
        curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
    } else {
        curl_easy_setopt(c, CURLOPT_FTPPORT, nullptr);
    }
    // libcurl calls the debug function only in verbose mode, so lastResponse_ depends on this
    // option. The function also takes the place of libcurl's own output to stderr.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &lastResponse_);
}

bool TFtp::Perform() {
    char buffer[CURL_ERROR_SIZE] = {0};
    // libcurl keeps this pointer, and the buffer lives only as long as this call, so it is taken
    // back right after the request.
    curl_easy_setopt(H(handle_), CURLOPT_ERRORBUFFER, buffer);
    const CURLcode code = curl_easy_perform(H(handle_));
    curl_easy_setopt(H(handle_), CURLOPT_ERRORBUFFER, nullptr);
    // A missing file, or a missing folder on the way to it (the server
    // refuses the change of folder with 550), both mean "not there".
    lastNotFound_ = code == CURLE_REMOTE_FILE_NOT_FOUND ||
                    (code == CURLE_REMOTE_ACCESS_DENIED && lastResponse_.rfind("550", 0) == 0);
    if (code == CURLE_OK) return true;
    errorText_ = curl_easy_strerror(code);
    // The buffer holds the detail of this one failure, where the text above only names the kind of
    // error. It may be empty.
    if (buffer[0] != '\0') errorText_ += std::string(" (") + buffer + ")";
    return false;
}

void TFtp::RaiseLastError(const std::string& systemText) const {
    std::string text = systemText;
    if (!IsLocalShare()) text += " " + lastResponse_;
    if (ErrorOnReceive) throw ExceptionFtp(text);
    throw platform::Exception(text);
}

// Asks for the login folder without a body, which logs in and transfers nothing. The other
// requests do not need it, as libcurl connects by itself, but Disconnect acts only after a
// successful Connect.
void TFtp::Connect() {
    if (IsLocalShare() || connected_) return;
    lastResponse_.clear();
    PrepareHandle(UrlOf(""));
    curl_easy_setopt(H(handle_), CURLOPT_NOBODY, 1L);
    if (!Perform()) RaiseLastError(errorText_);
    connected_ = true;
}

void TFtp::SetCurrentDir(const std::string& folder) {
    if (IsLocalShare()) {
        shareFolder_ = folder;
        return;
    }
    std::string dir = folder;
    // The closing slash makes libcurl take the last part as a folder to change to and not as a
    // file to fetch: "out" becomes "out/".
    if (dir.empty() || dir.back() != '/') dir += '/';
    PrepareHandle(UrlOf(dir));
    curl_easy_setopt(H(handle_), CURLOPT_NOBODY, 1L);
    if (!Perform()) RaiseLastError(errorText_);
    // Set only after the server accepted the folder, so a refused change leaves the earlier one in
    // force. Share mode checks nothing here; FindFiles looks whether the folder exists.
    currentDir_ = dir;
}

std::string TFtp::ShareFolder() const {
    if (Server == "\\\\.") return ToLocalPath(shareFolder_);
    std::string joined = platform::JoinPath(Server, shareFolder_);
    return ToLocalPath(joined);
}

std::string TFtp::ToLocalPath(std::string_view pathIn) {
    std::string path(pathIn);
    for (char& c : path)
        if (c == '\\') c = '/';
    std::string result;
    if (StartsWithTwoSeparators(path)) {
        std::string rest = path.substr(2);
        if (rest == "." || rest.rfind("./", 0) == 0) {
            // "\\.\in\a.cab" has the rest "./in/a.cab" and becomes "./in/a.cab";
            // "\\host\share\a.cab" becomes "/mnt/host/share/a.cab" when no root is set in the
            // environment.
            result = "." + rest.substr(1);
        } else {
            const char* root = std::getenv("TILLANT_SHARE_ROOT");
            result = std::string(root && *root ? root : "/mnt") + "/" + rest;
        }
    } else {
        result = path;
    }
    // Empty and "." parts mean nothing on a file system path.
    std::string clean;
    // Runs of slashes go first, so that the next loop finds each "." part between single ones:
    // "a//b/./c" becomes "a/b/./c" and then "a/b/c".
    for (size_t i = 0; i < result.size(); ++i) {
        if (result[i] == '/' && !clean.empty() && clean.back() == '/') continue;
        clean += result[i];
    }
    size_t pos;
    while ((pos = clean.find("/./")) != std::string::npos) clean.erase(pos, 2);
    return clean;
}

void TFtp::FindFiles(std::string_view mask, const std::function<bool(const std::string&)>& callback) {
    // The names are collected in full before the first callback, so a callback may itself download
    // or rename through this object, which reuses the same handle.
    std::vector<std::string> names;
    if (IsLocalShare()) {
        const std::string folder = platform::ResolveCase(ShareFolder());
        if (!platform::DirectoryExists(folder)) return;
        platform::ForEachFileName(folder, mask, [&](const std::string& name) {
            if (platform::FileExists(platform::JoinPath(folder, name))) names.push_back(name);
            return true;
        });
    } else {
        std::string listing;
        PrepareHandle(UrlOf(currentDir_.empty() ? "" : currentDir_));
        curl_easy_setopt(H(handle_), CURLOPT_DIRLISTONLY, 1L);
        curl_easy_setopt(H(handle_), CURLOPT_WRITEFUNCTION, WriteToString);
        curl_easy_setopt(H(handle_), CURLOPT_WRITEDATA, &listing);
        // An empty folder lists nothing and is no failure (the server's
        // "no files" answer is one libcurl takes as an empty listing); a
        // listing that breaks or is refused is one, and must not read as
        // "nothing there".
        if (!Perform()) RaiseLastError(errorText_);
        names = ParseNameListing(listing, mask);
    }
    for (const std::string& name : names)
        if (!callback(name)) break;
}

bool TFtp::Download(const std::string& remote, const std::string& localIn, bool& notFound) {
    notFound = false;
    const std::string local = platform::ResolveCase(platform::ToNativePath(localIn));
    if (IsLocalShare()) {
        std::string error;
        if (CopyFileWhole(platform::ResolveCase(ToLocalPath(remote)), local, error, notFound)) return true;
        errorText_ = error;
        return false;
    }
    // The temporary file is opened before the server is asked, so a local folder that cannot be
    // written fails without a transfer.
    const std::string temp = TemporaryBeside(local);
    FileSink sink;
    sink.file = std::fopen(temp.c_str(), "wb");
    if (!sink.file) {
        errorText_ = ErrnoText(local);
        return false;
    }
    PrepareHandle(UrlOf(remote));
    curl_easy_setopt(H(handle_), CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(H(handle_), CURLOPT_WRITEDATA, &sink);
    bool ok = Perform();
    notFound = !ok && lastNotFound_;
    // A late write error counts even when the transfer went well. If the transfer itself failed,
    // its text is kept, as it names the first cause.
    if (std::fclose(sink.file) != 0 || sink.failed) {
        if (ok) errorText_ = ErrnoText(local);
        ok = false;
    }
    if (ok && !FsyncAndRename(temp, local)) {
        errorText_ = ErrnoText(local);
        ok = false;
    }
    if (!ok) std::remove(temp.c_str());
    return ok;
}

void TFtp::GetFile(const std::string& remote, const std::string& local) {
    bool notFound = false;
    if (!Download(remote, local, notFound)) RaiseLastError(errorText_);
}

bool TFtp::GetFileIfPresent(const std::string& remote, const std::string& local) {
    bool notFound = false;
    if (Download(remote, local, notFound)) return true;
    if (notFound) return false;
    // This call never returns, so the function needs no value here.
    RaiseLastError(errorText_);
}

TRemoteStamp TFtp::FileStamp(const std::string& remote) {
    TRemoteStamp stamp;
    if (IsLocalShare()) {
        struct stat st {};
        if (::stat(platform::ResolveCase(ToLocalPath(remote)).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            stamp.size = static_cast<int64_t>(st.st_size);
            stamp.time = static_cast<int64_t>(st.st_mtime);
        }
        return stamp;
    }
    // Only the file's details are asked for, not its content. Size and time are filled in
    // independently, so a stamp may hold one of them and still not count as Known.
    PrepareHandle(UrlOf(remote));
    curl_easy_setopt(H(handle_), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(H(handle_), CURLOPT_FILETIME, 1L);
    if (!Perform()) return stamp;
    curl_off_t size = -1;
    curl_off_t time = -1;
    if (curl_easy_getinfo(H(handle_), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) == CURLE_OK && size >= 0)
        stamp.size = static_cast<int64_t>(size);
    if (curl_easy_getinfo(H(handle_), CURLINFO_FILETIME_T, &time) == CURLE_OK && time >= 0)
        stamp.time = static_cast<int64_t>(time);
    return stamp;
}

void TFtp::PutFile(const std::string& localIn, const std::string& remote, bool throughTemporary) {
    const std::string local = platform::ResolveCase(platform::ToNativePath(localIn));
    // "in/sale.cab" travels as "in/sale.$$$", so a reader looking for "*.cab" does not meet a
    // half-sent file.
    const std::string target = throughTemporary ? platform::ChangeFileExt(remote, TempExtension()) : remote;
    if (IsLocalShare()) {
        std::string error;
        bool notFound = false;
        if (!CopyFileWhole(local, ToLocalPath(target), error, notFound)) RaiseLastError(error);
    } else {
        FILE* in = std::fopen(local.c_str(), "rb");
        if (!in) RaiseLastError(ErrnoText(local));
        struct stat st {};
        ::fstat(fileno(in), &st);
        PrepareHandle(UrlOf(target));
        curl_easy_setopt(H(handle_), CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(H(handle_), CURLOPT_READFUNCTION, ReadFromFile);
        curl_easy_setopt(H(handle_), CURLOPT_READDATA, in);
        curl_easy_setopt(H(handle_), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
        const bool ok = Perform();
        // Closed before the result is looked at, because RaiseLastError throws and nothing else
        // would close the file.
        std::fclose(in);
        if (!ok) RaiseLastError(errorText_);
    }
    if (throughTemporary) RenameFile(target, remote);
}

void TFtp::RenameFile(const std::string& oldPath, const std::string& newPath) {
    if (IsLocalShare()) {
        const std::string from = platform::ResolveCase(ToLocalPath(oldPath));
        const std::string to = platform::ResolveCase(ToLocalPath(newPath));
        if (std::rename(from.c_str(), to.c_str()) != 0) RaiseLastError(ErrnoText(from));
        return;
    }
    // A line break in a name would start a command of its own on the control
    // connection.
    if (HasControlCharacter(oldPath) || HasControlCharacter(newPath)) RaiseLastError("Invalid file name");
    // Renamed from inside the old name's folder, so relative paths mean the
    // same as for the transfers whatever folder an earlier request left.
    const std::string dir = platform::ExtractFileDir(oldPath);
    // For "in/a.$$$" to "in/a.cab" the URL names the folder "in/" and the commands are "RNFR
    // a.$$$" and "RNTO a.cab". The server needs them in this order, one right after the other.
    const bool sameFolder = platform::ExtractFileDir(newPath) == dir;
    const std::string from = "RNFR " + (sameFolder ? platform::ExtractFileName(oldPath) : oldPath);
    const std::string to = "RNTO " + (sameFolder ? platform::ExtractFileName(newPath) : newPath);
    curl_slist* commands = curl_slist_append(nullptr, from.c_str());
    commands = curl_slist_append(commands, to.c_str());
    PrepareHandle(UrlOf(dir.empty() ? "" : dir + "/"));
    curl_easy_setopt(H(handle_), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(H(handle_), CURLOPT_POSTQUOTE, commands);
    const bool ok = Perform();
    // libcurl does not copy the list, so it has to live until the request is done. The handle
    // still points to it afterwards, until the reset in the next PrepareHandle.
    curl_slist_free_all(commands);
    if (!ok) RaiseLastError(errorText_);
}
