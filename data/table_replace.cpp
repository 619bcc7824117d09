#include "data/table_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/common/durable_file.h"
#include "platform/base/exception.h"
#include "platform/dbf/dbf.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"

namespace {

[[noreturn]] void Fail(const std::string& what, int error) {
    throw platform::Exception(what + ": " + std::strerror(error ? error : EIO));
}

// What a replace killed half way left behind (only this process replaces
// tables, one at a time).
void RemoveLeftovers(const std::string& folder, const std::string& name) {
    std::vector<std::string> leftovers;
    platform::ForEachFileName(folder, "." + name + ".??????", [&](const std::string& file) {
        leftovers.push_back(platform::JoinPath(folder, file));
        return true;
    });
    for (const std::string& file : leftovers) ::unlink(file.c_str());
}

// Writes the source's bytes into a new hidden file in `folder`; its path.
std::string CopyToTemporary(const std::string& source, const std::string& folder, const std::string& name) {
    RemoveLeftovers(folder, name);
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) Fail(source + ": cannot read the file", errno);
    std::string temp = platform::JoinPath(folder, "." + name + ".XXXXXX");
    int out = mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        Fail(platform::JoinPath(folder, name) + ": cannot create the new file", e);
    }
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    int error = 0;
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (n > 0 && !WriteAll(out, buffer.data(), static_cast<size_t>(n)))) {
            ok = false;
            error = errno;
            break;
        }
        if (n == 0) break;
    }
    if (ok && (fchmod(out, 0664) != 0 || fsync(out) != 0)) {
        ok = false;
        error = errno;
    }
    ::close(in);
    if (::close(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        Fail(platform::JoinPath(folder, name) + ": cannot write the new file", error);
    }
    return temp;
}

void MoveInPlace(const std::string& temp, const std::string& folder, const std::string& name) {
    const std::string given = platform::JoinPath(folder, name);
    const std::string existing = platform::ResolveCase(given);
    // The live file keeps its spelling; other spellings of it would shadow it.
    const std::string target = platform::FileExists(existing) ? existing : given;
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        Fail(target + ": cannot replace the file", e);
    }
    std::vector<std::string> others;
    platform::ForEachFileName(folder, "*", [&](const std::string& file) {
        if (platform::SameText(file, name) && platform::JoinPath(folder, file) != target)
            others.push_back(platform::JoinPath(folder, file));
        return true;
    });
    for (const std::string& other : others) ::unlink(other.c_str());
    SyncFolder(folder);
}

// Puts `source` in the place of `name` in `folder`: moved there when it
// lies on the same file system and `move` is set, copied otherwise.
void PlaceFile(const std::string& source, const std::string& folder, const std::string& name, bool move) {
    if (move) {
        int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) Fail(source + ": cannot read the file", errno);
        // Written without forcing each record to disk: forced once here,
        // before it takes the live file's place.
        const bool synced = ::fsync(fd) == 0;
        const int error = errno;
        struct stat from {}, to {};
        const bool sameDevice =
            ::fstat(fd, &from) == 0 && ::stat(folder.c_str(), &to) == 0 && from.st_dev == to.st_dev;
        ::close(fd);
        if (!synced) Fail(source + ": cannot write the file to disk", error);
        if (sameDevice) {
            RemoveLeftovers(folder, name);
            std::string temp = platform::JoinPath(folder, "." + name + ".XXXXXX");
            int tfd = mkostemp(temp.data(), O_CLOEXEC);
            if (tfd < 0) Fail(platform::JoinPath(folder, name) + ": cannot create the new file", errno);
            ::close(tfd);
            if (::rename(source.c_str(), temp.c_str()) == 0) {
                MoveInPlace(temp, folder, name);
                return;
            }
            const int e = errno;
            ::unlink(temp.c_str());
            if (e != EXDEV) Fail(source + ": cannot move the file", e);
        }
    }
    MoveInPlace(CopyToTemporary(source, folder, name), folder, name);
}

// The memo file beside a table file (any spelling), or "" when it has none.
std::string MemoOf(const std::string& table) {
    const size_t dot = table.rfind('.');
    const size_t slash = table.rfind('/');
    const std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? table.substr(0, dot) : table;
    const std::string memo = platform::ResolveCase(base + ".dbt");
    return platform::FileExists(memo) ? memo : std::string();
}

std::string MemoName(const std::string& name) {
    const size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ".dbt";
}

void PlaceTable(const std::string& source, const std::string& folder, const std::string& name, bool move) {
    {
        // Never put something in place that the engine could not open.
        platform::dbf::Table check;
        check.SetTableName(source);
        check.Open();
        check.Close();
    }
    // The memo file first: the live table never points into a memo file
    // that lacks its texts (the new memo file holds the live one's blocks
    // too, see SeedMemoFile), and the table then switches in one rename.
    const std::string memo = MemoOf(source);
    if (!memo.empty()) PlaceFile(memo, folder, MemoName(name), move);
    PlaceFile(source, folder, name, move);
}

}  // namespace

void ReplaceTableFile(const std::string& source, const std::string& folder, const std::string& name) {
    PlaceTable(source, folder, name, false);
}

void MoveTableFile(const std::string& source, const std::string& folder, const std::string& name) {
    PlaceTable(source, folder, name, true);
}

void CopyTableFiles(const std::string& source, const std::string& target) {
    const std::string memo = MemoOf(source);
    if (!memo.empty()) {
        const size_t dot = target.rfind('.');
        CopyFileAtomically(memo, (dot == std::string::npos ? target : target.substr(0, dot)) + ".dbt");
    }
    CopyFileAtomically(source, target);
}

bool SeedMemoFile(const std::string& liveTable, const std::string& newTable) {
    const std::string live = MemoOf(liveTable);
    const std::string fresh = MemoOf(newTable);
    if (live.empty() || fresh.empty()) return false;
    CopyFileAtomically(live, fresh);
    return true;
}

void CopyFileAtomically(const std::string& source, const std::string& target) {
    const std::string folder = platform::ExtractFileDir(target);
    const std::string name = platform::ExtractFileName(target);
    MoveInPlace(CopyToTemporary(source, folder.empty() ? "." : folder, name), folder.empty() ? "." : folder, name);
}
