#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "platform/dbf/codec.h"
#include "platform/dbf/dbf.h"
#include "platform/dbf/key_index.h"
#include "platform/dbf/lookup_file.h"
#include "platform/text/text.h"

namespace platform::dbf {

namespace {

std::mutex gHookMutex;
RepairLog gRepairLog;
std::function<void()> gAfterRecordWrite;

void ReportRepair(const std::string& path, const std::string& message) {
    RepairLog log;
    {
        std::lock_guard<std::mutex> lock(gHookMutex);
        log = gRepairLog;
    }
    if (log) {
        log(path, message);
        return;
    }
    syslog(LOG_WARNING, "%s: %s", path.c_str(), message.c_str());
}

std::string ErrnoText(int e) { return std::strerror(e); }

void TodayDate(char out[3]) {
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    PutDate(out, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

FileIo gSystemIo;
std::atomic<FileIo*> gIo{&gSystemIo};

FileIo& Io() { return *gIo.load(std::memory_order_acquire); }

bool WriteAll(int fd, const std::string& path, const char* data, size_t size, off_t offset) {
    while (size > 0) {
        long n = Io().Write(fd, path, data, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

bool ReadAll(int fd, char* data, size_t size, off_t offset) {
    while (size > 0) {
        ssize_t n = pread(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The name as it stands in the folder, found without regard to case.
std::string ResolveInFolder(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return path;
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return path;
    std::string found;
    while (dirent* e = readdir(dir)) {
        if (SameText(e->d_name, name)) {
            found = e->d_name;
            break;
        }
    }
    closedir(dir);
    if (found.empty()) return path;
    return slash == std::string::npos ? found : path.substr(0, slash + 1) + found;
}

// The memo file beside a table: the same name with the extension .dbt
// (.DBT beside an upper-case extension), as other dBase tools look for it.
std::string MemoPathFor(const std::string& table) {
    const size_t slash = table.rfind('/');
    const size_t dot = table.rfind('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string base = hasExt ? table.substr(0, dot) : table;
    const bool upper = hasExt && dot + 1 < table.size() && table[dot + 1] >= 'A' && table[dot + 1] <= 'Z';
    return base + (upper ? ".DBT" : ".dbt");
}

// Writes a whole new file beside `target` and renames it over it.
void ReplaceFile(const std::string& target, const std::vector<char>& bytes) {
    std::string temp = target + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) throw EDbfError(target + ": cannot create the table: " + ErrnoText(errno));
    bool ok = WriteAll(fd, temp, bytes.data(), bytes.size(), 0) && fchmod(fd, 0664) == 0 && Io().Sync(fd, temp) == 0;
    int saved = errno;
    ::close(fd);
    if (!ok || rename(temp.c_str(), target.c_str()) != 0) {
        if (ok) saved = errno;
        unlink(temp.c_str());
        throw EDbfError(target + ": cannot create the table: " + ErrnoText(saved));
    }
}

}  // namespace

namespace {
uint64_t NextSerial() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}
}  // namespace

// One table file open in the process, shared by every Table on it.
struct SharedFile {
    std::mutex mu;
    std::string path;
    int fd = -1;
    bool writable = false;
    dev_t dev = 0;
    ino_t ino = 0;
    Layout layout;
    std::atomic<uint32_t> count{0};
    std::atomic<uint64_t> generation{1};
    const uint64_t serial = NextSerial();
    // Lookups by one field or by a list of fields: taken from a lookup file
    // beside the table, or built on first use or ahead of it by a builder
    // (Table::LookupBuilder), a slice at a time. A lookup being built again
    // (its file no longer fits the table) serves from `indexes` meanwhile.
    std::map<std::vector<int>, std::shared_ptr<RecordLookup>> indexes;
    struct PartialIndex {
        std::unique_ptr<KeyIndex> index;
        uint32_t done = 0;   // records read into it, from the first
    };
    std::map<std::vector<int>, PartialIndex> building;
    // Lookup files that hold this file as it is: the first change to the
    // file removes them, so none is ever found that the change made stale.
    std::vector<std::string> lookupFiles;
    std::vector<uint32_t> nextAutoInc;                 // by field
    char lastDate[3] = {0, 0, 0};
    // Length and modification time after our own last write: anything else
    // means another writer.
    uint64_t knownSize = 0;
    struct timespec knownTime {};
    int users = 0;
    bool exclusive = false;
    int durableUsers = 0;   // Tables that want every post on disk at once
    // The memo file, when the table has memo fields.
    int memoFd = -1;
    std::string memoPath;
    uint32_t memoBlock = kMemoBlock;
    uint32_t memoNext = 1;
    bool memoDirty = false;

    ~SharedFile() {
        if (fd >= 0) ::close(fd);
        if (memoFd >= 0) ::close(memoFd);
    }

    // The text stored from block `block` of the memo file.
    std::string ReadMemo(uint32_t block) const {
        if (memoFd < 0) throw EDbfError(path + ": the table has no memo file");
        struct stat st;
        if (fstat(memoFd, &st) != 0) throw EDbfError(memoPath + ": " + ErrnoText(errno));
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        const uint64_t at = static_cast<uint64_t>(block) * memoBlock;
        auto bad = [&](const char* what) {
            return EDbfError(memoPath + ": memo block " + std::to_string(block) + " " + what);
        };
        if (at + 8 > size) throw bad("lies past the end of the file");
        char h[8];
        if (!ReadAll(memoFd, h, 8, static_cast<off_t>(at))) throw bad("cannot be read");
        std::string text;
        if (static_cast<unsigned char>(h[0]) == 0xFF && static_cast<unsigned char>(h[1]) == 0xFF && h[2] == 0x08 &&
            h[3] == 0) {
            const uint32_t length = ReadLE32(h + 4);
            if (length < 8 || at + length > size) throw bad("has a length that does not fit the file");
            text.resize(length - 8);
            if (!ReadAll(memoFd, text.data(), text.size(), static_cast<off_t>(at + 8))) throw bad("cannot be read");
            return text;
        }
        // The older form: the text runs to an end mark.
        const uint64_t room = std::min<uint64_t>(size - at, 1u << 20);
        text.resize(room);
        if (!ReadAll(memoFd, text.data(), text.size(), static_cast<off_t>(at))) throw bad("cannot be read");
        size_t end = text.find(kEndOfFile);
        if (end != std::string::npos) text.resize(end);
        return text;
    }

    size_t RecordOffset(uint32_t index) const {
        return layout.headerLength + static_cast<size_t>(index) * layout.recordLength;
    }

    void Read(uint32_t first, uint32_t n, char* out) const {
        if (!ReadAll(fd, out, static_cast<size_t>(n) * layout.recordLength, RecordOffset(first)))
            throw EDbfError(path + ": cannot read records: " + ErrnoText(errno ? errno : EIO));
    }

    // Under mu.
    int KeyWidthOf(const std::vector<int>& fields) const {
        int width = 0;
        for (int f : fields) width += KeyWidth(layout.fields[f]);
        return width;
    }

    void KeyOfRecord(const std::vector<int>& fields, const char* rec, char* key) const {
        for (int i : fields) {
            const FieldInfo& f = layout.fields[i];
            MakeKey(f, rec + f.offset, key);
            key += KeyWidth(f);
        }
    }

    // Under mu: the table's lookup of these fields; taken from its lookup
    // file or built now when it is missing (finishing what a builder has begun).
    RecordLookup& IndexFor(const std::vector<int>& fields) {
        auto it = indexes.find(fields);
        if (it != indexes.end()) return *it->second;
        if (!building.count(fields) && LoadLookupFile(fields)) return *indexes[fields];
        ExtendIndex(fields, UINT32_MAX);
        return *indexes[fields];
    }

    std::vector<std::string> NamesOf(const std::vector<int>& fields) const {
        std::vector<std::string> names;
        for (int f : fields) names.push_back(layout.fields[f].name);
        return names;
    }

    std::vector<LookupKeyField> KeyFieldsOf(const std::vector<int>& fields) const {
        std::vector<LookupKeyField> out;
        for (int i : fields) {
            const FieldInfo& f = layout.fields[i];
            out.push_back({f.name, f.dbfType, f.width, f.decimals, f.offset});
        }
        return out;
    }

    // Under mu: the state of the file a lookup file of it must name.
    bool StampNow(TableStamp& out) const {
        struct stat st;
        if (fstat(fd, &st) != 0) return false;
        std::vector<char> head(layout.headerLength);
        if (!ReadAll(fd, head.data(), head.size(), 0)) return false;
        out = MakeTableStamp(static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec, count.load(),
                             head.data(), head.size());
        return true;
    }

    // Under mu: takes the lookup of these fields from its file when the
    // file holds the table as it is now.
    bool LoadLookupFile(const std::vector<int>& fields) {
        TableStamp stamp;
        if (ChangedByOthers() || !StampNow(stamp)) return false;
        const std::string file = LookupFilePath(path, NamesOf(fields));
        std::string why;
        bool damaged = false;
        std::unique_ptr<MappedLookup> lookup;
        try {
            lookup = OpenLookupFile(file, KeyFieldsOf(fields), stamp, why, damaged);
        } catch (const EDbfError& e) {
            why = e.what();
            damaged = true;
        }
        if (!lookup) {
            if (damaged) ReportRepair(file, "the lookup file cannot be used (" + why + "); the lookup is built from the table");
            return false;
        }
        indexes[fields] = std::move(lookup);
        if (std::find(lookupFiles.begin(), lookupFiles.end(), file) == lookupFiles.end()) lookupFiles.push_back(file);
        return true;
    }

    // Under mu: a lookup file that proved wrong is dropped with its file;
    // the lookup is built from the table again.
    void DropLookup(const std::vector<int>& fields, const std::string& why) {
        const std::string file = LookupFilePath(path, NamesOf(fields));
        indexes.erase(fields);
        lookupFiles.erase(std::remove(lookupFiles.begin(), lookupFiles.end(), file), lookupFiles.end());
        ::unlink(file.c_str());
        ReportRepair(file, why + "; the file was removed and the lookup is built from the table");
    }

    // Under mu, before every change of the file.
    void ForgetLookupFiles() {
        for (const std::string& file : lookupFiles) ::unlink(file.c_str());
        lookupFiles.clear();
    }

    // Under mu: raises ELookupFile unless record `rec` is live and holds `key`
    // (what a lookup file answered); it is then read into `out`.
    void CheckAnswer(const std::vector<int>& fields, uint32_t rec, const std::string& key, std::vector<char>& out) const {
        if (rec >= count.load()) throw ELookupFile(path + ": the lookup file names record " + std::to_string(rec) + " of " +
                                                   std::to_string(count.load()));
        out.resize(layout.recordLength);
        Read(rec, 1, out.data());
        std::vector<char> held(key.size());
        KeyOfRecord(fields, out.data(), held.data());
        if (out[0] == kDeleted || std::memcmp(held.data(), key.data(), key.size()) != 0)
            throw ELookupFile(path + ": the lookup file names record " + std::to_string(rec + 1) +
                              " for a key the record does not hold");
    }

    // Under mu: reads up to `most` more records into the lookup being built;
    // once it covers every record it becomes the table's lookup, and true
    // is answered. Appends made meanwhile are read by a later slice, changes
    // to records already read go in through Reindex. `again` builds a new
    // lookup beside one that serves meanwhile.
    bool ExtendIndex(const std::vector<int>& fields, uint32_t most, bool again = false) {
        auto it = building.find(fields);
        if (it == building.end()) {
            if (indexes.count(fields) && !again) return true;
            PartialIndex fresh;
            fresh.index = std::make_unique<KeyIndex>(KeyWidthOf(fields));
            fresh.index->Reserve(count.load());
            it = building.emplace(fields, std::move(fresh)).first;
        }
        PartialIndex& partial = it->second;
        KeyIndex& index = *partial.index;
        const uint32_t n = count.load();
        const uint32_t chunk = std::max<uint32_t>(1, (1u << 20) / layout.recordLength);
        std::vector<char> buf;
        std::vector<char> key(index.width());
        while (partial.done < n && most > 0) {
            const uint32_t m = std::min({chunk, n - partial.done, most});
            buf.resize(static_cast<size_t>(m) * layout.recordLength);
            Read(partial.done, m, buf.data());
            for (uint32_t i = 0; i < m; ++i) {
                const char* rec = buf.data() + static_cast<size_t>(i) * layout.recordLength;
                KeyOfRecord(fields, rec, key.data());
                index.Add(partial.done + i, key.data(), rec[0] != kDeleted);
            }
            partial.done += m;
            most -= m;
        }
        if (partial.done < n) return false;
        indexes[fields] = std::shared_ptr<RecordLookup>(std::move(partial.index));
        building.erase(it);
        return true;
    }

    // Under mu: keeps the built lookups in step with a written record.
    void Reindex(uint32_t index, const char* rec, bool appended) {
        std::vector<char> key;
        for (auto& [fields, partial] : building) {
            if (index >= partial.done) continue;   // its slice is still to come
            key.resize(partial.index->width());
            KeyOfRecord(fields, rec, key.data());
            partial.index->Update(index, key.data(), rec[0] != kDeleted);
        }
        for (auto& [fields, lookup] : indexes) {
            key.resize(lookup->width());
            KeyOfRecord(fields, rec, key.data());
            if (appended)
                lookup->Add(index, key.data(), rec[0] != kDeleted);
            else
                lookup->Update(index, key.data(), rec[0] != kDeleted);
        }
    }

    [[noreturn]] void Fail(const std::string& what) const {
        throw EDbfError(path + ": " + what + ": " + ErrnoText(errno ? errno : EIO));
    }

    // Under mu, before the first write: a file that says it has a
    // production index would leave that index stale for other tools, as
    // this engine keeps none. The flag goes, and the log says so.
    void BeforeWrite() {
        if (!layout.mdxFlag) return;
        const char zero = 0;
        if (!WriteAll(fd, path, &zero, 1, kMdxFlagOffset)) Fail("cannot write the header");
        layout.mdxFlag = 0;
        ReportRepair(path, "the table said it had a production index, which this program does not keep up to date; "
                           "the flag was cleared");
    }

    // Under mu: an append that failed half-way (a full disk) is taken back,
    // so the file ends after its last counted record as before.
    [[noreturn]] void FailAppend(off_t at, const std::string& what) {
        const int saved = errno ? errno : EIO;
        const char end = kEndOfFile;
        char head[4];
        WriteLE32(head, count.load());
        // In place first (no new space needed), then the tail goes.
        WriteAll(fd, path, head, 4, 4);
        if (Io().Truncate(fd, path, at + 1) == 0) WriteAll(fd, path, &end, 1, at);
        NoteOwnWrite();
        errno = saved;
        Fail(what);
    }

    // Under mu: marks record `index` (from 0) deleted or live. A record made
    // live never points at memo text that is not on disk.
    void Mark(uint32_t index, bool deleted) {
        BeforeWrite();
        ForgetLookupFiles();
        if (!deleted && memoDirty) {
            if (Io().Sync(memoFd, memoPath) != 0) Fail("cannot flush the memo file to disk");
            memoDirty = false;
        }
        std::vector<char> rec(layout.recordLength);
        Read(index, 1, rec.data());
        rec[0] = deleted ? kDeleted : kLive;
        if (!WriteAll(fd, path, rec.data(), 1, RecordOffset(index))) Fail("cannot mark a record");
        Reindex(index, rec.data(), false);
        NoteOwnWrite();
        generation++;
    }

    // Under mu, after a post or a delete.
    void SyncIfDurable() {
        if (durableUsers == 0 || !writable) return;
        if (memoDirty) {
            if (Io().Sync(memoFd, memoPath) != 0) Fail("cannot flush the memo file to disk");
            memoDirty = false;
        }
        if (Io().Sync(fd, path) != 0) Fail("cannot flush the table to disk");
    }

    // Under mu, after every write.
    void NoteOwnWrite() {
        struct stat st;
        if (fstat(fd, &st) == 0) {
            knownSize = st.st_size;
            knownTime = st.st_mtim;
        }
    }

    // Under mu.
    bool ChangedByOthers() const {
        struct stat st;
        if (fstat(fd, &st) != 0) return true;
        return static_cast<uint64_t>(st.st_size) != knownSize || st.st_mtim.tv_sec != knownTime.tv_sec ||
               st.st_mtim.tv_nsec != knownTime.tv_nsec;
    }
};

namespace {

struct Registry {
    std::mutex mu;
    std::map<std::pair<dev_t, ino_t>, std::shared_ptr<SharedFile>> files;
};

Registry& TheRegistry() {
    static Registry* r = new Registry;   // lives as long as the process
    return *r;
}

// Reads and checks the header of an open file descriptor.
Layout ReadLayout(const std::string& path, int fd, uint64_t size) {
    std::vector<char> head(kHeaderSize);
    if (size < kHeaderSize || !ReadAll(fd, head.data(), kHeaderSize, 0))
        throw EDbfError(path + ": not a dBase table (the header is cut)");
    uint32_t length = HeaderLengthOf(head.data());
    if (length > kHeaderSize && length <= size) {
        head.resize(length);
        if (!ReadAll(fd, head.data(), length, 0)) throw EDbfError(path + ": the header is cut");
    }
    return ParseHeader(path, head, size);
}

// The number of whole records, checking the records that the header count
// does not cover yet (a crash between a record write and the count write).
uint32_t WholeRecords(const std::string& path, int fd, const Layout& l, uint64_t size) {
    uint64_t whole = (size - l.headerLength) / l.recordLength;
    if (whole > 0xFFFFFFFFull) whole = 0xFFFFFFFFull;
    if (whole <= l.count) return static_cast<uint32_t>(whole);
    uint32_t n = l.count;
    char flag;
    while (n < whole) {
        if (!ReadAll(fd, &flag, 1, l.headerLength + static_cast<off_t>(n) * l.recordLength))
            throw EDbfError(path + ": cannot read records: " + ErrnoText(errno ? errno : EIO));
        if (flag != kLive && flag != kDeleted) break;
        ++n;
    }
    return n;
}

std::string RepairText(uint32_t counted, uint32_t whole, uint64_t size, uint64_t expected) {
    std::string text = "the header counted " + std::to_string(counted) + " records, the file holds " +
                       std::to_string(whole) + " whole records";
    if (size > expected) text += "; " + std::to_string(size - expected) + " bytes after them were dropped";
    else if (size + 1 == expected) text += "; the end mark was restored";
    return text + "; repaired";
}

// A file that someone changed in place without this engine (a copy over
// the live file): its count or length no longer match what we hold.
bool RewrittenBehindUs(SharedFile& sf) {
    std::lock_guard<std::mutex> lock(sf.mu);
    return sf.ChangedByOthers();
}

// What follows the last whole record may be dropped only when an append
// cut short explains it: part of one record and the end mark, or end marks
// and zero bytes that some tools leave. Anything more would drop records
// that merely look damaged: the file is refused as it is.
void RequireTornAppend(const std::string& path, int fd, const Layout& l, uint64_t from, uint64_t size) {
    const uint64_t tail = size - from;
    if (tail <= static_cast<uint64_t>(l.recordLength) + 1) return;
    auto refuse = [&]() {
        throw EDbfError(path + ": " + std::to_string(tail) + " bytes follow the last whole record, more than an " +
                        "interrupted write leaves; the file is not repaired");
    };
    if (tail > (1u << 20)) refuse();
    std::vector<char> bytes(tail);
    if (!ReadAll(fd, bytes.data(), bytes.size(), static_cast<off_t>(from)))
        throw EDbfError(path + ": cannot read records: " + ErrnoText(errno ? errno : EIO));
    for (char c : bytes)
        if (c != kEndOfFile && c != 0) refuse();
}

// Reads the header of a newly opened file, repairs a count that disagrees
// with the records on disk, and reads the autoincrement counters.
void LoadFile(SharedFile& sf, int fd, uint64_t size) {
    const std::string& path = sf.path;
    sf.layout = ReadLayout(path, fd, size);
    const Layout& l = sf.layout;
    uint32_t whole = WholeRecords(path, fd, l, size);
    uint64_t expected = l.headerLength + static_cast<uint64_t>(whole) * l.recordLength + 1;
    char last = 0;
    bool endMark = size == expected && ReadAll(fd, &last, 1, expected - 1) && last == kEndOfFile;
    if (size > expected) RequireTornAppend(path, fd, l, expected - 1, size);
    if (whole != l.count || !endMark) {
        std::string text = RepairText(l.count, whole, size, expected);
        if (sf.writable) {
            // The count first: it never covers more than the whole records.
            char count[4];
            WriteLE32(count, whole);
            char end = kEndOfFile;
            if (!WriteAll(fd, path, count, 4, 4) || Io().Truncate(fd, path, expected - 1) != 0 ||
                !WriteAll(fd, path, &end, 1, expected - 1) || Io().Sync(fd, path) != 0)
                throw EDbfError(path + ": cannot repair the table: " + ErrnoText(errno));
        } else {
            text = "the header counted " + std::to_string(l.count) + " records, the file holds " +
                   std::to_string(whole) + " whole records; read-only, not repaired";
        }
        ReportRepair(path, text);
    }
    sf.count = whole;
    sf.NoteOwnWrite();
    bool memo = false;
    for (const FieldInfo& f : l.fields) memo = memo || f.dbfType == 'M';
    if (memo) {
        sf.memoPath = ResolveInFolder(MemoPathFor(path));
        sf.memoFd = ::open(sf.memoPath.c_str(), (sf.writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (sf.memoFd < 0)
            throw EDbfError(path + ": its memo file " + sf.memoPath + " cannot be opened: " + ErrnoText(errno));
        char h[32];
        if (!ReadAll(sf.memoFd, h, sizeof h, 0)) throw EDbfError(sf.memoPath + ": not a memo file (the header is cut)");
        const uint32_t block = static_cast<unsigned char>(h[20]) | static_cast<unsigned char>(h[21]) << 8;
        sf.memoBlock = block == 0 ? kMemoBlock : block;
        sf.memoNext = ReadLE32(h);
        if (sf.memoBlock < 32 || sf.memoNext == 0)
            throw EDbfError(sf.memoPath + ": not a memo file (block length " + std::to_string(sf.memoBlock) + ")");
    }
    sf.nextAutoInc.assign(l.fields.size(), 0);
    std::vector<char> desc(kDescriptorSize);
    for (size_t i = 0; i < l.fields.size(); ++i) {
        if (l.fields[i].dbfType != '+') continue;
        if (!ReadAll(fd, desc.data(), kDescriptorSize, l.fields[i].descriptor))
            throw EDbfError(path + ": the header is cut");
        sf.nextAutoInc[i] = std::max<uint32_t>(1, ReadLE32(desc.data() + kAutoIncOffset));
    }
}

}  // namespace

void SetRepairLog(RepairLog log) {
    std::lock_guard<std::mutex> lock(gHookMutex);
    gRepairLog = std::move(log);
}

void SetAfterRecordWriteHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(gHookMutex);
    gAfterRecordWrite = std::move(hook);
}

long FileIo::Write(int fd, const std::string&, const char* data, size_t size, long long offset) {
    return pwrite(fd, data, size, static_cast<off_t>(offset));
}

int FileIo::Truncate(int fd, const std::string&, long long length) { return ftruncate(fd, static_cast<off_t>(length)); }

int FileIo::Sync(int fd, const std::string&) { return fdatasync(fd); }

// The flushes handed out by FlushLater and not yet done or dropped: they
// call Io() whenever they run, so the file layer is not swapped under them.
std::mutex gLaterMu;
std::condition_variable gLaterDone;
int gLaterLive = 0;
// The files with records that a MakeLiveLater call still has to make live,
// and how many such calls each has.
std::map<std::pair<dev_t, ino_t>, int> gLiveLater;

// Returns once no MakeLiveLater call on the file is pending.
void WaitForLiveLater(dev_t dev, ino_t ino) {
    std::unique_lock<std::mutex> later(gLaterMu);
    gLaterDone.wait(later, [&] { return gLiveLater.find({dev, ino}) == gLiveLater.end(); });
}

void SetFileIo(FileIo* io) {
    std::unique_lock<std::mutex> lock(gLaterMu);
    gLaterDone.wait(lock, [] { return gLaterLive == 0; });
    gIo.store(io ? io : &gSystemIo, std::memory_order_release);
}

size_t OpenFileCount() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mu);
    return r.files.size();
}

// ---------------------------------------------------------------------------

Table::Table() = default;

Table::~Table() {
    try {
        Close();
    } catch (...) {
    }
}

void Table::SetDatabaseName(std::string folder) {
    if (Active()) Fail("cannot change the folder of an open table");
    database_ = std::move(folder);
}

void Table::SetTableName(std::string name) {
    if (Active()) Fail("cannot change the name of an open table");
    for (char& c : name)
        if (c == '\\') c = '/';
    tableName_ = std::move(name);
}

std::string Table::FilePath() const {
    std::string path = !tableName_.empty() && tableName_[0] == '/' ? tableName_ : JoinPath(database_, tableName_);
    return ResolveInFolder(path);
}

bool Table::Exists() const {
    struct stat st;
    return !tableName_.empty() && stat(FilePath().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void Table::Fail(const std::string& message) const {
    throw EDbfError((tableName_.empty() ? std::string("table") : tableName_) + ": " + message);
}

void Table::AddIndex(const std::string& name, const std::string& fields, unsigned options) {
    for (const IndexDef& d : indexDefs_)
        if (d.name == name) Fail("index " + name + " exists already");
    if (Active()) {
        size_t start = 0;
        while (start <= fields.size()) {
            size_t end = fields.find(';', start);
            if (end == std::string::npos) end = fields.size();
            FieldByName(Trim(fields.substr(start, end - start)));
            start = end + 1;
        }
    }
    indexDefs_.push_back({name, fields, options});
}

void Table::DeleteIndex(const std::string& name) {
    for (auto it = indexDefs_.begin(); it != indexDefs_.end(); ++it) {
        if (it->name == name) {
            indexDefs_.erase(it);
            return;
        }
    }
    Fail("index " + name + " not found");
}

void Table::CreateTable() {
    if (Active()) Fail("cannot create a table that is open");
    if (tableName_.empty()) Fail("no table name");
    const std::string existing = FilePath();
    const std::string target = !tableName_.empty() && tableName_[0] == '/' ? tableName_ : JoinPath(database_, tableName_);
    std::vector<char> bytes = BuildEmptyFile(target, fieldDefs_);
    TodayDate(bytes.data() + 1);

    // Written beside the target and renamed over it: a reader never sees a
    // half-made file, and Tables still holding the old file keep reading it.
    // The memo file goes first, so a table never points at a missing one.
    if (NeedsMemo(fieldDefs_)) {
        const std::string memo = MemoPathFor(target);
        std::string base = memo.substr(memo.rfind('/') == std::string::npos ? 0 : memo.rfind('/') + 1);
        base.resize(base.size() - 4);
        const std::string oldMemo = ResolveInFolder(memo);   // the same file under another spelling
        ReplaceFile(memo, BuildEmptyMemo(base));
        if (oldMemo != memo) unlink(oldMemo.c_str());
    }
    ReplaceFile(target, bytes);
    // The new name is on disk too, not only the bytes behind it.
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    if (existing != target) unlink(existing.c_str());   // the same table under another spelling
}

void Table::Open() {
    if (Active()) return;
    if (tableName_.empty()) Fail("no table name");
    const std::string path = FilePath();
    bool writable = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        writable = false;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        if (errno == ENOENT) throw EDbfError(path + ": the table does not exist");
        throw EDbfError(path + ": cannot open the table: " + ErrnoText(errno));
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EDbfError(path + ": not a table file");
    }

    // A store that left its last step to another thread is seen whole.
    WaitForLiveLater(st.st_dev, st.st_ino);

    Registry& reg = TheRegistry();
    std::unique_lock<std::mutex> regLock(reg.mu);
    auto key = std::make_pair(st.st_dev, st.st_ino);
    std::shared_ptr<SharedFile> shared;
    try {
        auto it = reg.files.find(key);
        if (it != reg.files.end()) {
            if (it->second->exclusive || exclusive_)
                throw EDbfError(path + ": the table is in use" + (it->second->exclusive ? " exclusively" : ""));
            if (!RewrittenBehindUs(*it->second)) shared = it->second;
            // Otherwise the Tables holding the old state keep it; new ones
            // start from what is on disk now.
        }
        if (!shared) {
            // The size read before the registry's lock may be old by now:
            // another Table may have appended and closed meanwhile, and a
            // load from the old size would take its records for a torn tail.
            if (fstat(fd, &st) != 0) throw EDbfError(path + ": cannot read the table: " + ErrnoText(errno));
            shared = std::make_shared<SharedFile>();
            shared->dev = st.st_dev;
            shared->ino = st.st_ino;
            shared->path = path;
            shared->writable = writable;
            shared->fd = fd;
            fd = -1;
            LoadFile(*shared, shared->fd, st.st_size);
            reg.files[key] = shared;
        }
    } catch (...) {
        if (fd >= 0) ::close(fd);
        throw;
    }
    if (fd >= 0) ::close(fd);
    shared->users++;
    shared->exclusive = exclusive_;
    regLock.unlock();

    Attach(std::move(shared));
}

// Starts using a shared file: browsing, on the first record.
void Table::Attach(std::shared_ptr<SharedFile> file) {
    file_ = std::move(file);
    durableAttached_ = durable_;
    if (durableAttached_) {
        std::lock_guard<std::mutex> lock(file_->mu);
        file_->durableUsers++;
    }
    state_ = State::Browse;
    record_.assign(file_->layout.recordLength, 0);
    edit_.assign(file_->layout.recordLength, 0);
    block_.clear();
    blockCount_ = 0;
    blockBytes_ = 0;
    recordIndex_ = -1;
    First();
}

void Table::Close() {
    if (!file_) return;
    state_ = State::Inactive;
    if (durableAttached_) {
        std::lock_guard<std::mutex> lock(file_->mu);
        file_->durableUsers--;
        durableAttached_ = false;
    }
    Registry& reg = TheRegistry();
    {
        std::lock_guard<std::mutex> lock(reg.mu);
        if (--file_->users == 0) {
            file_->exclusive = false;
            auto it = reg.files.find({file_->dev, file_->ino});
            if (it != reg.files.end() && it->second == file_) reg.files.erase(it);
        }
    }
    file_.reset();
    current_ = -1;
    bof_ = eof_ = true;
    recordIndex_ = -1;
    block_.clear();
    blockCount_ = 0;
    seekFields_.clear();
    seekKeys_.clear();
}

void Table::OpenShared(const Table& other) {
    if (Active()) return;
    if (!other.file_) Fail("cannot share a closed table");
    {
        Registry& reg = TheRegistry();
        std::lock_guard<std::mutex> lock(reg.mu);
        if (other.file_->exclusive) throw EDbfError(other.file_->path + ": the table is in use exclusively");
        other.file_->users++;
    }
    database_ = other.database_;
    tableName_ = other.tableName_;
    Attach(other.file_);
}

uint64_t Table::Generation() const { return file_ ? file_->generation.load() : 0; }

uint64_t Table::FileSerial() const { return file_ ? file_->serial : 0; }

bool Table::IsStale() const {
    if (!file_) return false;
    struct stat st;
    if (stat(FilePath().c_str(), &st) != 0 || st.st_dev != file_->dev || st.st_ino != file_->ino) return true;
    std::lock_guard<std::mutex> lock(file_->mu);
    return file_->ChangedByOthers();
}

void Table::RequireActive(const char* what) const {
    if (!file_) Fail(std::string("cannot ") + what + " a closed table");
}

// Moving away from a record that is being edited posts it when something
// was changed, as the dataset the table classes know does.
void Table::RequireBrowse(const char* what) {
    RequireActive(what);
    if (state_ == State::Edit || state_ == State::Insert) {
        if (modified_)
            Post();
        else
            Cancel();
    }
}

int Table::FieldCount() const { return file_ ? static_cast<int>(file_->layout.fields.size()) : 0; }

const FieldInfo& Table::Field(int index) const {
    if (!file_ || index < 0 || index >= FieldCount()) Fail("field index " + std::to_string(index) + " out of range");
    return file_->layout.fields[index];
}

int Table::FieldIndex(std::string_view name) const {
    if (!file_) return -1;
    const auto& fields = file_->layout.fields;
    for (size_t i = 0; i < fields.size(); ++i)
        if (SameText(fields[i].name, name)) return static_cast<int>(i);
    return -1;
}

int Table::FieldByName(std::string_view name) const {
    int i = FieldIndex(name);
    if (i < 0) Fail("field '" + std::string(name) + "' not found");
    return i;
}

uint32_t Table::RecordCount() const { return file_ ? file_->count.load() : 0; }

uint32_t Table::NextAutoInc(std::string_view field) const {
    if (!file_) return 0;
    const int index = FieldIndex(field);
    if (index < 0 || file_->layout.fields[index].dbfType != '+') return 0;
    std::lock_guard<std::mutex> lock(file_->mu);
    return file_->nextAutoInc[index];
}

uint32_t Table::RecNo() const {
    if (!file_ || current_ < 0) return 0;
    if (state_ == State::Insert) return 0;
    return static_cast<uint32_t>(current_ + 1);
}

// Loads record `index` as the current record's bytes.
void Table::Fetch(uint32_t index, bool sequential) const {
    const uint32_t length = file_->layout.recordLength;
    const uint64_t gen = file_->generation.load();
    if (sequential) {
        if (blockGeneration_ != gen || index < blockFirst_ || index >= blockFirst_ + blockCount_) {
            // The first read of a walk is small, as an open moves to the
            // first record and most writers go no further; each further
            // read doubles, up to 64 KB.
            blockBytes_ = blockBytes_ == 0 ? (4u << 10) : std::min<uint32_t>(blockBytes_ * 2, 64u << 10);
            uint32_t count = file_->count.load();
            uint32_t per = std::max<uint32_t>(1, blockBytes_ / length);
            uint32_t n = std::min(per, count - index);
            block_.resize(static_cast<size_t>(n) * length);
            file_->Read(index, n, block_.data());
            blockFirst_ = index;
            blockCount_ = n;
            blockGeneration_ = gen;
        }
        std::memcpy(record_.data(), block_.data() + static_cast<size_t>(index - blockFirst_) * length, length);
    } else {
        file_->Read(index, 1, record_.data());
    }
    recordIndex_ = index;
    recordGeneration_ = gen;
}

// Another Table on the file posted: read the current record again.
void Table::Refresh() const {
    if (state_ == State::Browse && current_ >= 0 &&
        (recordIndex_ != current_ || recordGeneration_ != file_->generation.load()))
        Fetch(static_cast<uint32_t>(current_), false);
}

bool Table::MoveForward(int64_t from) {
    uint32_t count = file_->count.load();
    for (int64_t i = from; i < count; ++i) {
        Fetch(static_cast<uint32_t>(i), true);
        if (record_[0] != kDeleted) {
            current_ = i;
            return true;
        }
    }
    return false;
}

bool Table::MoveBackward(int64_t from) {
    uint32_t count = file_->count.load();
    if (from >= count) from = static_cast<int64_t>(count) - 1;
    for (int64_t i = from; i >= 0; --i) {
        Fetch(static_cast<uint32_t>(i), false);
        if (record_[0] != kDeleted) {
            current_ = i;
            return true;
        }
    }
    return false;
}

void Table::First() {
    RequireBrowse("move in");
    bof_ = true;
    if (MoveForward(0)) {
        eof_ = false;
    } else {
        current_ = -1;
        eof_ = true;
    }
}

void Table::Last() {
    RequireBrowse("move in");
    eof_ = true;
    if (MoveBackward(static_cast<int64_t>(file_->count.load()) - 1)) {
        bof_ = false;
    } else {
        current_ = -1;
        bof_ = true;
    }
}

void Table::Next() {
    RequireBrowse("move in");
    if (eof_) return;
    int64_t here = current_;
    if (MoveForward(current_ + 1)) {
        bof_ = false;
    } else {
        current_ = here;
        eof_ = true;
    }
}

void Table::Prior() {
    RequireBrowse("move in");
    if (bof_) return;
    int64_t here = current_;
    if (current_ > 0 && MoveBackward(current_ - 1)) {
        eof_ = false;
    } else {
        current_ = here;
        bof_ = true;
    }
}

bool Table::MoveTo(uint32_t recNo) {
    RequireBrowse("move in");
    if (recNo == 0 || recNo > file_->count.load()) return false;
    int64_t here = current_;
    Fetch(recNo - 1, false);
    if (record_[0] == kDeleted) {
        current_ = here;
        recordIndex_ = -1;
        return false;
    }
    current_ = recNo - 1;
    bof_ = eof_ = false;
    return true;
}

uint32_t Table::RecordLength() const { return file_ ? file_->layout.recordLength : 0; }

uint32_t Table::ReadRecords(uint32_t first, uint32_t count, std::vector<char>& out) const {
    RequireActive("read");
    const uint32_t total = file_->count.load();
    const uint32_t n = first >= total ? 0 : std::min(count, total - first);
    out.resize(static_cast<size_t>(n) * file_->layout.recordLength);
    if (n > 0) file_->Read(first, n, out.data());
    return n;
}

void Table::ForEachLive(const std::function<void(uint32_t recNo, const char* record)>& visit) const {
    RequireActive("read");
    const uint32_t length = file_->layout.recordLength;
    const uint32_t count = file_->count.load();
    const uint32_t per = std::max<uint32_t>(1, (1u << 20) / length);
    std::vector<char> block;
    for (uint32_t first = 0; first < count; first += per) {
        const uint32_t n = ReadRecords(first, std::min(per, count - first), block);
        for (uint32_t i = 0; i < n; ++i) {
            const char* record = block.data() + static_cast<size_t>(i) * length;
            if (record[0] != kDeleted) visit(first + i + 1, record);
        }
    }
}

Variant Table::Get(int field) const {
    const FieldInfo& f = Field(field);
    const bool editing = state_ == State::Edit || state_ == State::Insert;
    if (!editing) {
        if (current_ < 0) return {};
        Refresh();
    }
    const char* raw = (editing ? edit_.data() : record_.data()) + f.offset;
    if (f.dbfType != 'M') return DecodeField(f, raw);
    if (editing)
        for (const auto& [i, text] : memoEdits_)
            if (i == field) return Variant(text);
    uint32_t block;
    if (!ReadMemoNumber(raw, block)) return Variant(std::string());
    return Variant(file_->ReadMemo(block));
}

std::string_view Table::RawField(int field) const {
    const FieldInfo& f = Field(field);
    if (state_ == State::Edit || state_ == State::Insert) return {edit_.data() + f.offset, static_cast<size_t>(f.width)};
    if (current_ < 0) return {};
    Refresh();
    return {record_.data() + f.offset, static_cast<size_t>(f.width)};
}

void Table::Set(int field, const Variant& value) {
    const FieldInfo& f = Field(field);
    if (state_ != State::Edit && state_ != State::Insert) Fail("not in edit or insert mode");
    if (f.dbfType == '+' && state_ == State::Edit) Fail("field " + f.name + " is numbered by the table");
    if (f.dbfType == 'M') {
        std::string text = value.IsNull() ? std::string() : value.AsString();
        for (auto& [i, pending] : memoEdits_) {
            if (i == field) {
                pending = std::move(text);
                modified_ = true;
                return;
            }
        }
        memoEdits_.emplace_back(field, std::move(text));
        modified_ = true;
        return;
    }
    EncodeField(f, value, edit_.data() + f.offset, tableName_);
    modified_ = true;
}

void Table::Append() {
    RequireBrowse("append to");
    if (!file_->writable) Fail("the table is read-only");
    BlankRecord(file_->layout, edit_.data());
    memoEdits_.clear();
    // record_ holds the record to go back to on Cancel.
    state_ = State::Insert;
    modified_ = false;
}

void Table::Edit() {
    RequireActive("edit");
    if (state_ == State::Edit || state_ == State::Insert) return;
    if (current_ < 0) {
        Append();
        return;
    }
    if (!file_->writable) Fail("the table is read-only");
    Refresh();
    edit_ = record_;
    memoEdits_.clear();
    state_ = State::Edit;
    modified_ = false;
}

void Table::Cancel() {
    memoEdits_.clear();
    if (state_ == State::Edit || state_ == State::Insert) state_ = State::Browse;
}

void Table::Post(PostAs as) {
    RequireActive("post to");
    if (state_ != State::Edit && state_ != State::Insert) Fail("not in edit or insert mode");
    SharedFile& sf = *file_;
    const Layout& l = sf.layout;
    std::lock_guard<std::mutex> lock(sf.mu);
    sf.BeforeWrite();
    sf.ForgetLookupFiles();
    char today[3];
    TodayDate(today);
    WriteMemos(sf);
    edit_[0] = as == PostAs::Deleted ? kDeleted : kLive;
    if (state_ == State::Insert) {
        const uint32_t index = sf.count.load();
        if (index == 0xFFFFFFFFu) Fail("the table is full");
        // Autoincrement fields: the next value goes to the header first, so
        // a crash can leave a gap in the numbers but never a number twice.
        std::vector<uint32_t> next = sf.nextAutoInc;
        for (size_t i = 0; i < l.fields.size(); ++i) {
            const FieldInfo& f = l.fields[i];
            if (f.dbfType != '+') continue;
            char* raw = edit_.data() + f.offset;
            if (IsNullField(f, raw)) {
                if (next[i] > 0x7FFFFFFFu) Fail("field " + f.name + " has run out of numbers");
                EncodeLong(static_cast<int32_t>(next[i]), raw);
                next[i]++;
            } else {
                int32_t v = DecodeLong(raw);
                if (v >= 0 && static_cast<uint32_t>(v) >= next[i]) next[i] = static_cast<uint32_t>(v) + 1;
            }
            if (next[i] != sf.nextAutoInc[i]) {
                char b[4];
                WriteLE32(b, next[i]);
                if (!WriteAll(sf.fd, sf.path, b, 4, f.descriptor + kAutoIncOffset)) sf.Fail("cannot write the header");
                sf.nextAutoInc[i] = next[i];
            }
        }
        // The record and the end mark, then the count that covers them.
        std::vector<char> out(edit_.begin(), edit_.end());
        out.push_back(kEndOfFile);
        const off_t at = static_cast<off_t>(sf.RecordOffset(index));
        if (!WriteAll(sf.fd, sf.path, out.data(), out.size(), at)) sf.FailAppend(at, "cannot write a record");
        {
            std::function<void()> hook;
            {
                std::lock_guard<std::mutex> h(gHookMutex);
                hook = gAfterRecordWrite;
            }
            if (hook) hook();
        }
        char head[7];
        std::memcpy(head, today, 3);
        WriteLE32(head + 3, index + 1);
        if (!WriteAll(sf.fd, sf.path, head, 7, 1)) sf.FailAppend(at, "cannot write the header");
        std::memcpy(sf.lastDate, today, 3);
        sf.count = index + 1;
        sf.Reindex(index, edit_.data(), true);
        current_ = index;
    } else {
        if (!WriteAll(sf.fd, sf.path, edit_.data(), edit_.size(), sf.RecordOffset(static_cast<uint32_t>(current_))))
            sf.Fail("cannot write a record");
        if (std::memcmp(sf.lastDate, today, 3) != 0) {
            if (!WriteAll(sf.fd, sf.path, today, 3, 1)) sf.Fail("cannot write the header");
            std::memcpy(sf.lastDate, today, 3);
        }
        sf.Reindex(static_cast<uint32_t>(current_), edit_.data(), false);
    }
    sf.NoteOwnWrite();
    sf.generation++;
    record_ = edit_;
    recordIndex_ = current_;
    recordGeneration_ = sf.generation.load();
    memoEdits_.clear();
    state_ = State::Browse;
    bof_ = eof_ = false;
    // The record is in place; a failed sync is reported, the post stands.
    sf.SyncIfDurable();
}

// Under the file's lock: each memo text of the pending edit goes to new
// blocks at the end of the memo file, and the record takes their number.
void Table::WriteMemos(SharedFile& sf) {
    for (const auto& [field, text] : memoEdits_) {
        const FieldInfo& f = sf.layout.fields[field];
        char* raw = edit_.data() + f.offset;
        if (text.empty()) {
            std::memset(raw, ' ', f.width);
            continue;
        }
        const std::vector<char> blocks = BuildMemoBlocks(text, sf.memoBlock);
        const uint32_t first = sf.memoNext;
        const uint64_t n = blocks.size() / sf.memoBlock;
        if (first + n > 0xFFFFFFFFull) Fail("the memo file is full");
        const off_t at = static_cast<off_t>(first) * sf.memoBlock;
        if (!WriteAll(sf.memoFd, sf.memoPath, blocks.data(), blocks.size(), at)) {
            const int saved = errno;
            Io().Truncate(sf.memoFd, sf.memoPath, at);
            errno = saved;
            sf.Fail("cannot write to the memo file");
        }
        char b[4];
        WriteLE32(b, static_cast<uint32_t>(first + n));
        if (!WriteAll(sf.memoFd, sf.memoPath, b, 4, 0)) sf.Fail("cannot write to the memo file");
        sf.memoNext = static_cast<uint32_t>(first + n);
        sf.memoDirty = true;
        WriteMemoNumber(first, raw);
    }
}

void Table::SetDeleted(uint32_t recNo, bool deleted) {
    RequireActive("delete from");   // a pending edit stays pending
    if (!file_->writable) Fail("the table is read-only");
    SharedFile& sf = *file_;
    std::lock_guard<std::mutex> lock(sf.mu);
    if (recNo == 0 || recNo > sf.count.load()) Fail("no record " + std::to_string(recNo));
    sf.Mark(recNo - 1, deleted);
    sf.SyncIfDurable();
}

std::function<bool()> Table::MakeLiveLater(std::vector<uint32_t> recNos) {
    RequireActive("make records live in");
    if (!file_->writable) Fail("the table is read-only");
    {
        std::lock_guard<std::mutex> lock(file_->mu);
        for (uint32_t recNo : recNos)
            if (recNo == 0 || recNo > file_->count.load()) Fail("no record " + std::to_string(recNo));
    }
    // Until the call is done or dropped, opens of the file wait for it, and
    // the file layer is not swapped under it.
    const auto key = std::make_pair(file_->dev, file_->ino);
    {
        std::lock_guard<std::mutex> later(gLaterMu);
        ++gLaterLive;
        ++gLiveLater[key];
    }
    std::shared_ptr<void> pending(nullptr, [key](void*) {
        std::lock_guard<std::mutex> later(gLaterMu);
        if (--gLiveLater[key] == 0) gLiveLater.erase(key);
        --gLaterLive;
        gLaterDone.notify_all();
    });
    return [sf = file_, recNos = std::move(recNos), pending] {
        try {
            {
                std::lock_guard<std::mutex> lock(sf->mu);
                for (uint32_t recNo : recNos) sf->Mark(recNo - 1, false);
            }
            return Io().Sync(sf->fd, sf->path) == 0;
        } catch (...) {
            return false;
        }
    };
}

void Table::WaitForLater() const {
    if (file_) WaitForLiveLater(file_->dev, file_->ino);
}

void Table::Delete() {
    RequireBrowse("delete from");
    if (current_ < 0) Fail("cannot delete from an empty table");
    if (!file_->writable) Fail("the table is read-only");
    SharedFile& sf = *file_;
    {
        std::lock_guard<std::mutex> lock(sf.mu);
        sf.BeforeWrite();
        sf.ForgetLookupFiles();
        char flag = kDeleted;
        uint32_t index = static_cast<uint32_t>(current_);
        if (!WriteAll(sf.fd, sf.path, &flag, 1, sf.RecordOffset(index))) sf.Fail("cannot delete a record");
        Refresh();
        record_[0] = kDeleted;
        sf.Reindex(index, record_.data(), false);
        sf.NoteOwnWrite();
        sf.generation++;
        sf.SyncIfDurable();
    }
    int64_t here = current_;
    if (MoveForward(here + 1)) {
        bof_ = eof_ = false;
    } else if (MoveBackward(here - 1)) {
        eof_ = true;
        bof_ = false;
    } else {
        current_ = -1;
        bof_ = eof_ = true;
    }
}

void Table::Flush() {
    RequireActive("flush");
    if (!file_->writable) return;
    {
        std::lock_guard<std::mutex> lock(file_->mu);
        if (file_->memoDirty) {
            if (Io().Sync(file_->memoFd, file_->memoPath) != 0) file_->Fail("cannot flush the memo file to disk");
            file_->memoDirty = false;
        }
    }
    if (Io().Sync(file_->fd, file_->path) != 0) file_->Fail("cannot flush the table to disk");
}

std::function<bool()> Table::FlushLater() {
    RequireActive("flush");
    if (!file_->writable) return [] { return true; };
    std::lock_guard<std::mutex> lock(file_->mu);
    if (file_->memoDirty) {
        if (Io().Sync(file_->memoFd, file_->memoPath) != 0) file_->Fail("cannot flush the memo file to disk");
        file_->memoDirty = false;
    }
    // A descriptor of its own: the table may be closed before the call.
    const int fd = ::fcntl(file_->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) file_->Fail("cannot flush the table to disk");
    {
        std::lock_guard<std::mutex> later(gLaterMu);
        ++gLaterLive;
    }
    std::shared_ptr<const int> own(new int(fd), [](const int* p) {
        ::close(*p);
        delete p;
        std::lock_guard<std::mutex> later(gLaterMu);
        if (--gLaterLive == 0) gLaterDone.notify_all();
    });
    return [own, path = file_->path] { return Io().Sync(*own, path) == 0; };
}

// ---------------------------------------------------------------------------
// Searches

bool Table::PrepareSearch(std::string_view fields, const Variant& values, std::vector<int>& idx,
                          std::vector<std::string>& keys) const {
    idx.clear();
    size_t start = 0;
    while (start <= fields.size()) {
        size_t end = fields.find(';', start);
        if (end == std::string_view::npos) end = fields.size();
        idx.push_back(FieldByName(Trim(fields.substr(start, end - start))));
        start = end + 1;
    }
    std::vector<Variant> list;
    if (values.IsArray()) list = values.Items();
    else list.push_back(values);
    if (list.size() != idx.size())
        Fail("a search on " + std::to_string(idx.size()) + " fields got " + std::to_string(list.size()) + " values");
    keys.assign(idx.size(), {});
    bool possible = true;
    for (size_t i = 0; i < idx.size(); ++i)
        if (!ProbeKey(file_->layout.fields[idx[i]], list[i], keys[i], tableName_)) possible = false;
    return possible;
}

// The first matching live record: at the start of the file (first) or
// after the current record. Every list of fields has its own lookup, so a
// search on several fields is one look-up as well.
bool Table::SearchFrom(const std::vector<int>& fields, const std::vector<std::string>& keys, bool first) {
    SharedFile& sf = *file_;
    std::lock_guard<std::mutex> lock(sf.mu);
    std::string key;
    for (const std::string& k : keys) key += k;
    for (bool retried = false;; retried = true) {
        RecordLookup& index = sf.IndexFor(fields);
        uint32_t rec;
        try {
            rec = first || current_ < 0 ? index.First(key.data())
                                        : index.After(static_cast<uint32_t>(current_), key.data());
            // What a lookup file answers is read at once, and must hold the key.
            if (rec != RecordLookup::kNone && index.FromFile()) {
                sf.CheckAnswer(fields, rec, key, record_);
                recordIndex_ = rec;
                recordGeneration_ = sf.generation.load();
                current_ = rec;
                bof_ = eof_ = false;
                return true;
            }
        } catch (const ELookupFile& e) {
            if (retried) throw;
            sf.DropLookup(fields, e.what());
            continue;
        }
        if (rec == RecordLookup::kNone) return false;
        current_ = rec;
        recordIndex_ = -1;   // read on first use
        bof_ = eof_ = false;
        return true;
    }
}

std::vector<int> Table::FieldList(std::string_view fields) const {
    std::vector<int> idx;
    size_t start = 0;
    while (start <= fields.size()) {
        size_t end = fields.find(';', start);
        if (end == std::string_view::npos) end = fields.size();
        idx.push_back(FieldByName(Trim(fields.substr(start, end - start))));
        start = end + 1;
    }
    return idx;
}

namespace {

constexpr uint32_t kSlice = 8192;

// Builds the lookup a slice at a time under the file's lock; `again` builds
// a new one beside the one that serves meanwhile.
bool BuildInSlices(SharedFile& file, const std::vector<int>& idx, const std::atomic<bool>& stop, bool again) {
    while (!stop.load()) {
        std::lock_guard<std::mutex> lock(file.mu);
        if (file.ExtendIndex(idx, kSlice, again)) return true;
        again = false;   // begun: the next slices go on with it
    }
    return false;
}

// A lookup taken from a file is read whole once (checksum, slots, chains);
// one that fails is dropped with its file.
void VerifyFileLookup(SharedFile& file, const std::vector<int>& idx) {
    std::shared_ptr<RecordLookup> held;
    {
        std::lock_guard<std::mutex> lock(file.mu);
        auto it = file.indexes.find(idx);
        if (it == file.indexes.end() || !it->second->FromFile()) return;
        held = it->second;
    }
    // The file's arrays never change; what the table changed since is kept
    // apart, under the lock.
    std::string why;
    if (static_cast<const MappedLookup&>(*held).Verify(why)) return;
    std::lock_guard<std::mutex> lock(file.mu);
    auto it = file.indexes.find(idx);
    if (it != file.indexes.end() && it->second == held) file.DropLookup(idx, "the lookup file is damaged: " + why);
}

// Writes the file's lookup of these fields to its lookup file, unless a
// lookup file holds the table as it is already. A lookup taken from an
// older file, that the table's changes have left behind, is built again
// first (it serves meanwhile). False when nothing was written.
bool SaveLookupFile(SharedFile& file, const std::vector<int>& idx, const std::atomic<bool>& stop) {
    std::shared_ptr<RecordLookup> held;
    LookupHeader header;
    std::string path;
    uint64_t generation = 0;
    for (;;) {
        if (stop.load()) return false;
        bool again = false;
        {
            std::lock_guard<std::mutex> lock(file.mu);
            auto it = file.indexes.find(idx);
            if (it == file.indexes.end() || file.ChangedByOthers() || !file.StampNow(header.stamp)) return false;
            held = it->second;
            path = LookupFilePath(file.path, file.NamesOf(idx));
            if (held->FromFile()) {
                if (std::find(file.lookupFiles.begin(), file.lookupFiles.end(), path) != file.lookupFiles.end())
                    return false;   // its file is the table as it is
                const auto& mapped = static_cast<const MappedLookup&>(*held);
                // Changes that left every key as it was (prices) need only a
                // new stamp; others a lookup built again.
                again = !(mapped.Unchanged() && mapped.Records() == file.count.load());
            }
            if (!again) {
                header.fields = file.KeyFieldsOf(idx);
                header.width = held->width();
                if (held->FromFile()) {
                    const auto& mapped = static_cast<const MappedLookup&>(*held);
                    header.records = mapped.Records();
                    header.slots = mapped.Slots();
                } else {
                    const auto& built = static_cast<const KeyIndex&>(*held);
                    header.records = built.Records();
                    header.slots = static_cast<uint32_t>(built.Slots().size());
                }
                if (header.records != file.count.load()) return false;
                generation = file.generation.load();
                break;
            }
        }
        if (!BuildInSlices(file, idx, stop, true)) return false;
    }
    const RecordLookup* source = held.get();
    const std::string temp = WriteLookupTemp(path, header, [&](LookupSection section, uint64_t from, size_t size, char* out) {
        if (stop.load()) return false;
        std::lock_guard<std::mutex> lock(file.mu);
        auto it = file.indexes.find(idx);
        // A change meanwhile spoils the copy: it is given up.
        if (file.generation.load() != generation || it == file.indexes.end() || it->second.get() != source) return false;
        const char* bytes = nullptr;
        if (source->FromFile()) {
            bytes = static_cast<const MappedLookup*>(source)->Section(section);
        } else {
            const auto& built = static_cast<const KeyIndex&>(*source);
            switch (section) {
            case LookupSection::Keys: bytes = built.Keys().data(); break;
            case LookupSection::Linked: bytes = reinterpret_cast<const char*>(built.Linked().data()); break;
            case LookupSection::Next: bytes = reinterpret_cast<const char*>(built.NextArray().data()); break;
            case LookupSection::Heads: bytes = reinterpret_cast<const char*>(built.Slots().data()); break;
            }
        }
        std::memcpy(out, bytes + from, size);
        return true;
    });
    if (temp.empty()) return false;
    std::lock_guard<std::mutex> lock(file.mu);
    auto it = file.indexes.find(idx);
    if (file.generation.load() != generation || it == file.indexes.end() || it->second.get() != source ||
        file.ChangedByOthers() || rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    if (std::find(file.lookupFiles.begin(), file.lookupFiles.end(), path) == file.lookupFiles.end())
        file.lookupFiles.push_back(path);
    return true;
}

}  // namespace

std::function<bool(const std::atomic<bool>&)> Table::LookupBuilder(std::string_view fields, bool keepOnDisk) const {
    RequireActive("build a lookup of");
    const std::vector<int> idx = FieldList(fields);
    // The job holds the file, not this Table: it may run on another thread
    // and outlive the Table's own use of the file.
    return [file = file_, idx, keepOnDisk](const std::atomic<bool>& stop) {
        if (keepOnDisk) VerifyFileLookup(*file, idx);
        if (!BuildInSlices(*file, idx, stop, false)) return false;
        if (keepOnDisk) {
            try {
                SaveLookupFile(*file, idx, stop);
            } catch (const EDbfError& e) {
                // The lookup is whole in memory; only the next start pays for the missing file.
                ReportRepair(file->path, e.what());
            }
        }
        return true;
    };
}

bool Table::LoadLookup(std::string_view fields) {
    RequireActive("load a lookup of");
    const std::vector<int> idx = FieldList(fields);
    std::lock_guard<std::mutex> lock(file_->mu);
    if (file_->indexes.count(idx)) return true;
    return !file_->building.count(idx) && file_->LoadLookupFile(idx);
}

bool Table::HasLookup(std::string_view fields) const {
    if (!file_) return false;
    const std::vector<int> idx = FieldList(fields);
    std::lock_guard<std::mutex> lock(file_->mu);
    return file_->indexes.count(idx) > 0;
}

bool Table::KeysRepeat(std::string_view fields) {
    RequireActive("search in");
    const std::vector<int> idx = FieldList(fields);
    std::lock_guard<std::mutex> lock(file_->mu);
    return file_->IndexFor(idx).KeysRepeat();
}

bool Table::LookupFromFile(std::string_view fields) const {
    if (!file_) return false;
    const std::vector<int> idx = FieldList(fields);
    std::lock_guard<std::mutex> lock(file_->mu);
    auto it = file_->indexes.find(idx);
    return it != file_->indexes.end() && it->second->FromFile();
}

bool Table::SaveLookup(std::string_view fields) {
    RequireActive("save a lookup of");
    const std::vector<int> idx = FieldList(fields);
    const std::atomic<bool> never{false};
    VerifyFileLookup(*file_, idx);
    if (!BuildInSlices(*file_, idx, never, false)) return false;
    SaveLookupFile(*file_, idx, never);
    std::lock_guard<std::mutex> lock(file_->mu);
    return std::find(file_->lookupFiles.begin(), file_->lookupFiles.end(),
                     LookupFilePath(file_->path, file_->NamesOf(idx))) != file_->lookupFiles.end();
}

bool Table::Locate(std::string_view fields, const Variant& values) {
    RequireBrowse("search in");
    std::vector<int> idx;
    std::vector<std::string> keys;
    if (!PrepareSearch(fields, values, idx, keys)) return false;
    return SearchFrom(idx, keys, true);
}

bool Table::FindKey(std::string_view indexName, const Variant& values) {
    RequireBrowse("search in");
    for (auto it = indexDefs_.rbegin(); it != indexDefs_.rend(); ++it) {
        if (it->name == indexName) {
            ++keySearches_;
            std::vector<int> idx;
            std::vector<std::string> keys;
            if (!PrepareSearch(it->fields, values, idx, keys)) return false;
            return SearchFrom(idx, keys, true);
        }
    }
    Fail("index " + std::string(indexName) + " not found");
}

bool Table::SeekFirst(int field, const Variant& value) {
    RequireBrowse("search in");
    Field(field);
    seekFields_.assign(1, field);
    seekKeys_.assign(1, {});
    if (!ProbeKey(file_->layout.fields[field], value, seekKeys_[0], tableName_)) {
        seekFields_.clear();
        return false;
    }
    return SearchFrom(seekFields_, seekKeys_, true);
}

bool Table::SeekNext() {
    RequireBrowse("search in");
    if (seekFields_.empty()) return false;
    return SearchFrom(seekFields_, seekKeys_, false);
}

}  // namespace platform::dbf
