/*
 * Handles file names as plain text and asks the file system only where existence or spelling
 * matters. The splitting and joining functions know '/' alone, so a name with '\' has to pass
 * through ToNativePath first; ResolveCase does that itself and then walks the path part by part,
 * reading a folder only when the exact spelling is not there. Failures come back as false, an
 * empty string or no callbacks, not as exceptions of this code.
 */
#include "platform/paths/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>

#include "platform/text/text.h"

namespace platform {

std::string ToNativePath(std::string_view name) {
    std::string r(name);
    for (char& c : r)
        if (c == '\\') c = '/';
    return r;
}

bool IsAbsolutePath(std::string_view name) {
    if (name.empty()) return false;
    if (name[0] == '/' || name[0] == '\\') return true;
    // Only the letter and the colon are looked at, so "C:data.txt" counts as absolute too.
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string r(folder);
    if (r.empty() || r.back() != '/') r += '/';
    r += name;
    return r;
}

// "/x" gives "/" and "x" gives "", which lets ForceDirectories tell the root from a relative name
// without a folder.
std::string ExtractFileDir(std::string_view path) {
    size_t p = path.find_last_of('/');
    if (p == std::string_view::npos) return "";
    if (p == 0) return "/";
    return std::string(path.substr(0, p));
}

std::string ExtractFileName(std::string_view path) {
    size_t p = path.find_last_of('/');
    return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string ExtractFileExt(std::string_view path) {
    std::string name = ExtractFileName(path);
    // Searching the bare name keeps a dot in a folder out of it: "a.b/c" has no extension. A name
    // such as ".profile" is all extension.
    size_t p = name.find_last_of('.');
    return p == std::string::npos ? "" : name.substr(p);
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    std::string name = ExtractFileName(path);
    size_t p = name.find_last_of('.');
    // Cuts from the last dot of the name to the end: "dir.d/file.txt" loses 4 characters and
    // leaves "dir.d/file". The new extension must bring its own dot.
    std::string base(path.substr(0, path.size() - (p == std::string::npos ? 0 : name.size() - p)));
    return base + std::string(ext);
}

bool FileExists(std::string_view path) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts.
    return stat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::string_view path) {
    struct stat st;
    return stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(std::string_view path) {
    // Trailing slashes must go first, or the parent of "a/b/" would come out as "a/b", the same
    // folder.
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty() || DirectoryExists(p)) return !p.empty();
    std::string parent = ExtractFileDir(p);
    // Creates missing parents from the top down; the recursion ends at an existing folder, at "/"
    // or at a relative name with no parent.
    if (!parent.empty() && parent != p && !ForceDirectories(parent)) return false;
    // If another process makes the folder in the meantime, mkdir fails but the second check still
    // gives true. A regular file of that name stays a failure.
    return mkdir(p.c_str(), 0777) == 0 || DirectoryExists(p);
}

namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

bool Exists(const std::string& p) {
    struct stat st;
    // lstat does not follow links, so a dangling link counts as present and keeps its spelling.
    return lstat(p.c_str(), &st) == 0;
}

// The entry of `folder` named `part` without regard to case, or "".
std::string FindEntry(const std::string& folder, const std::string& part) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) return "";
    while (dirent* e = readdir(dir.get())) {
        // If two entries differ only in case, the first one the file system lists wins.
        if (SameText(e->d_name, part)) return e->d_name;
    }
    return "";
}

}  // namespace

std::string ResolveCase(std::string_view pathIn) {
    std::string path = ToNativePath(pathIn);
    if (path.empty() || Exists(path)) return path;
    std::string result;
    size_t pos = 0;
    if (path[0] == '/') {
        result = "/";
        pos = 1;
    }
    bool resolving = true;
    // Setting pos to size() + 1 marks the end. Doubled and trailing slashes give empty parts,
    // which are skipped and so vanish from a rebuilt path.
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        std::string part = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        pos = slash == std::string::npos ? path.size() + 1 : slash + 1;
        if (part.empty()) continue;
        std::string folder = result.empty() ? "" : result;
        std::string candidate = (result.empty() || result.back() == '/') ? result + part : result + "/" + part;
        // After the first part that is not found, the rest is appended as given. With only "data"
        // on disk, "Data/New/X.txt" becomes "data/New/X.txt".
        if (resolving && part != "." && part != ".." && !Exists(candidate)) {
            std::string found = FindEntry(folder.empty() ? "." : folder, part);
            if (!found.empty())
                candidate = (result.empty() || result.back() == '/') ? result + found : result + "/" + found;
            else
                resolving = false;
        }
        result = candidate;
    }
    return result;
}

std::string ProgramFile() {
    char buf[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    return std::string(buf, n);
}

std::string ProgramFolder() { return ExtractFileDir(ProgramFile()); }

std::string CurrentFolder() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

bool MatchesMask(std::string_view name, std::string_view mask) {
    // Iterative wildcard match with back-tracking on the last '*'.
    size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        // A '*' in the mask is a wildcard even where the name holds a '*'.
        if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (m < mask.size() && (mask[m] == '?' || UpperCp1257(mask[m]) == UpperCp1257(name[n]))) {
            ++n;
            ++m;
        } else if (starM != std::string_view::npos) {
            // Lets the last '*' take one more character and tries again. For "aab" against "*ab",
            // the first try fails at the second 'a', and the retry from there matches.
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    // "*.*" also matches a name without a dot, as the other system's masks do.
    if (m + 2 == mask.size() && mask.substr(m) == ".*") return true;
    return m == mask.size();
}

void ForEachFileName(std::string_view folder, std::string_view mask,
                     const std::function<bool(const std::string&)>& callback) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : std::string(folder).c_str()));
    if (!dir) return;
    while (dirent* e = readdir(dir.get())) {
        // Copied because the entry belongs to the directory stream and may be overwritten by the
        // next readdir.
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!MatchesMask(name, mask)) continue;
        if (!callback(name)) break;
    }
}

}  // namespace platform
