/*
 * Keeps a table's lookup in a file and searches it there. WriteLookupTemp writes the arrays behind
 * a 512-byte header, hashes them on the way and puts the header in last; OpenLookupFile compares
 * that header with the table's present stamp and key fields, then maps the file into a
 * MappedLookup. A search goes from a hash slot along a chain of rising record numbers and is
 * merged with the changes made since, which live in memory. Writer, opener and reader take their
 * offsets from LayoutOfLookupFile. MappedLookup does no locking: table.cpp calls it under the
 * file's mutex, except for Verify, which reads the mapping alone.
 */
#include "platform/dbf/lookup_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "platform/dbf/codec.h"

namespace platform::dbf {

// The next and heads arrays are used in place through pointers into the mapping, so there is no
// step at which their bytes could be swapped.
static_assert(std::endian::native == std::endian::little, "lookup files hold their numbers in the machine's order");

namespace {

constexpr char kMagic[8] = {'T', 'L', 'K', 'P', 'F', 'I', 'L', 'E'};
constexpr uint32_t kFormatVersion = 1;
// Eight entries from offset 80 end at 80 + 8 * 48 = 464, inside the 512-byte header.
constexpr size_t kFieldEntry = 48;
constexpr size_t kFieldsAt = 80;
constexpr uint32_t kNone = RecordLookup::kNone;

uint64_t Get64(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
void Put64(char* p, uint64_t v) { std::memcpy(p, &v, 8); }
uint32_t Get32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Put32(char* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Rounds up to a multiple of 8: 527 becomes 528, while 528 stays as it is.
uint64_t Align8(uint64_t v) { return (v + 7) & ~uint64_t(7); }

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

std::string LookupFilePath(const std::string& tablePath, const std::vector<std::string>& fieldNames) {
    const size_t slash = tablePath.rfind('/');
    const size_t dot = tablePath.rfind('.');
    // A dot in a folder name is no extension: "/data.v1/Code" by "Id" gives
    // "/data.v1/Code.id.lkp", not a file cut off at "/data".
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    std::string path = hasExt ? tablePath.substr(0, dot) : tablePath;
    path += '.';
    for (size_t i = 0; i < fieldNames.size(); ++i) {
        if (i) path += '+';
        std::string name = Lower(fieldNames[i]);
        // A field name is no path: anything but letters, digits and '_' is left out.
        for (char c : name)
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') path += c;
    }
    return path + ".lkp";
}

// With the default seed of 0 the lanes start at these non-zero values; from zero, a run of zero
// words would leave a lane at zero.
LookupHasher::LookupHasher(uint64_t seed)
    : lane_{seed ^ 0x243F6A8885A308D3ull, seed ^ 0x13198A2E03707344ull, seed ^ 0xA4093822299F31D0ull,
            seed ^ 0x082EFA98EC4E6C89ull} {}

void LookupHasher::Block(const char* p) {
    // Four lanes over 8-byte words, so the multiplications overlap.
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    for (int k = 0; k < 4; ++k) {
        lane_[k] = (lane_[k] ^ Get64(p + 8 * k)) * kMul;
        // The product carries a changed bit only upwards; this brings the high bits down for the
        // next round. Both steps can be undone (the factor is odd), so a change confined to one
        // word cannot vanish from its lane.
        lane_[k] ^= lane_[k] >> 29;
    }
}

// The result does not depend on how the data is cut into pieces. Two calls of 20 bytes: the first
// leaves 20 in carry_, the second fills it with 12, hashes that block and keeps the other 8.
void LookupHasher::Update(const char* data, size_t size) {
    total_ += size;
    if (pending_ > 0) {
        const size_t take = std::min(size, sizeof carry_ - pending_);
        std::memcpy(carry_ + pending_, data, take);
        pending_ += take;
        data += take;
        size -= take;
        // The piece is used up here. Going on would set pending_ to 0 and lose the bytes gathered
        // so far.
        if (pending_ < sizeof carry_) return;
        Block(carry_);
        pending_ = 0;
    }
    for (; size >= 32; data += 32, size -= 32) Block(data);
    std::memcpy(carry_, data, size);
    pending_ = size;
}

uint64_t LookupHasher::Final() const {
    // Zero bytes in the tail change nothing below, so the length has to tell "ab" from "ab"
    // followed by a zero byte.
    uint64_t tail = total_;
    for (size_t i = 0, shift = 0; i < pending_; ++i, shift = (shift + 8) & 63)
        tail ^= static_cast<uint64_t>(static_cast<unsigned char>(carry_[i])) << shift;
    uint64_t h = tail * 0x9E3779B97F4A7C15ull;
    for (uint64_t l : lane_) {
        h = (h ^ l) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    return h;
}

// Verify compares this one-call result with the sum WriteLookupTemp gathered in pieces, so both
// must start from the same seed.
uint64_t LookupChecksum(const char* data, size_t size) {
    LookupHasher hasher;
    hasher.Update(data, size);
    return hasher.Final();
}

TableStamp MakeTableStamp(uint64_t size, int64_t mtimeSec, int64_t mtimeNsec, uint32_t records, const char* header,
                          size_t headerLength) {
    return TableStamp{size, mtimeSec, mtimeNsec, records, LookupChecksum(header, headerLength)};
}

// Reads the fixed part first to learn how long the whole header is, then reads that length again
// from the start for the hash. A short read counts as failure, and `out` is then left as it was.
bool ReadTableStamp(const std::string& path, TableStamp& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    char first[kHeaderSize];
    bool ok = fstat(fd, &st) == 0 && pread(fd, first, sizeof first, 0) == static_cast<ssize_t>(sizeof first);
    if (ok) {
        std::vector<char> header(HeaderLengthOf(first));
        ok = !header.empty() && pread(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
        if (ok)
            out = MakeTableStamp(static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                                 ReadLE32(first + 4), header.data(), header.size());
    }
    ::close(fd);
    return ok;
}

// Each array starts on a multiple of 8. With 3 records, width 5 and 16 slots: keys at 512, linked
// at 528, next at 536, heads at 552, end at 616. A width of at most 65536 and a 32-bit record
// count keep the sums far below the 64-bit limit. A count equal to kNone is refused because that
// value ends a chain.
bool LayoutOfLookupFile(uint32_t records, int width, uint32_t slots, LookupFileLayout& out) {
    if (width <= 0 || width > 1 << 16 || records == kNone) return false;
    out.keys = kLookupHeaderSize;
    out.linked = Align8(out.keys + uint64_t(records) * uint64_t(width));
    out.next = Align8(out.linked + records);
    out.heads = Align8(out.next + uint64_t(records) * 4);
    out.end = out.heads + uint64_t(slots) * 4;
    return out.end <= SIZE_MAX;
}

void EncodeLookupHeader(const LookupHeader& h, char (&out)[kLookupHeaderSize]) {
    // Clears the gaps and the unused field entries too, and leaves a zero after each name: at most
    // 31 of its 32 bytes are copied, and DecodeLookupHeader refuses a name without an end.
    std::memset(out, 0, sizeof out);
    std::memcpy(out, kMagic, 8);
    Put32(out + 8, kFormatVersion);
    Put32(out + 12, kLookupHashVersion);
    Put32(out + 16, static_cast<uint32_t>(h.width));
    Put32(out + 20, h.records);
    Put32(out + 24, h.slots);
    Put32(out + 28, static_cast<uint32_t>(h.fields.size()));
    Put64(out + 32, h.stamp.size);
    Put64(out + 40, static_cast<uint64_t>(h.stamp.mtimeSec));
    Put64(out + 48, static_cast<uint64_t>(h.stamp.mtimeNsec));
    Put32(out + 56, h.stamp.records);
    Put64(out + 64, h.stamp.headerHash);
    Put64(out + 72, h.checksum);
    for (size_t i = 0; i < h.fields.size() && i < kLookupMaxFields; ++i) {
        char* f = out + kFieldsAt + i * kFieldEntry;
        std::memcpy(f, h.fields[i].name.data(), std::min<size_t>(h.fields[i].name.size(), 31));
        f[32] = h.fields[i].type;
        Put32(f + 36, static_cast<uint32_t>(h.fields[i].width));
        Put32(f + 40, static_cast<uint32_t>(h.fields[i].decimals));
        Put32(f + 44, static_cast<uint32_t>(h.fields[i].offset));
    }
}

bool DecodeLookupHeader(const char* b, size_t size, LookupHeader& h, std::string& why) {
    if (size < kLookupHeaderSize) {
        why = "the header is cut";
        return false;
    }
    if (std::memcmp(b, kMagic, 8) != 0) {
        why = "it is no lookup file";
        return false;
    }
    if (Get32(b + 8) != kFormatVersion || Get32(b + 12) != kLookupHashVersion) {
        why = "it is of another version";
        return false;
    }
    // A stored width above the int range turns negative here and is refused by LayoutOfLookupFile
    // below. `h` is filled before the checks are over, so it means nothing when false is answered.
    h.width = static_cast<int>(Get32(b + 16));
    h.records = Get32(b + 20);
    h.slots = Get32(b + 24);
    const uint32_t fields = Get32(b + 28);
    h.stamp.size = Get64(b + 32);
    h.stamp.mtimeSec = static_cast<int64_t>(Get64(b + 40));
    h.stamp.mtimeNsec = static_cast<int64_t>(Get64(b + 48));
    h.stamp.records = Get32(b + 56);
    h.stamp.headerHash = Get64(b + 64);
    h.checksum = Get64(b + 72);
    if (fields == 0 || fields > kLookupMaxFields) {
        why = "it names " + std::to_string(fields) + " key fields";
        return false;
    }
    // Searches wrap with `& (slots - 1)`, which reaches every slot only for a power of two: 16 &
    // 15 is 0, but 24 & 23 is 16.
    if (h.slots < 16 || (h.slots & (h.slots - 1)) != 0) {
        why = "its slot count " + std::to_string(h.slots) + " is no power of two";
        return false;
    }
    h.fields.clear();
    for (uint32_t i = 0; i < fields; ++i) {
        const char* f = b + kFieldsAt + i * kFieldEntry;
        if (std::memchr(f, 0, 32) == nullptr) {
            why = "a field name is not ended";
            return false;
        }
        LookupKeyField field;
        field.name = f;
        field.type = f[32];
        field.width = static_cast<int>(Get32(f + 36));
        field.decimals = static_cast<int>(Get32(f + 40));
        field.offset = static_cast<int>(Get32(f + 44));
        h.fields.push_back(field);
    }
    // Computed for its range check alone; OpenLookupFile works the offsets out again.
    LookupFileLayout layout;
    if (!LayoutOfLookupFile(h.records, h.width, h.slots, layout)) {
        why = "its sizes are out of range";
        return false;
    }
    return true;
}

// A file left behind by a change of the table is ordinary and leaves `damaged` false;
// LoadLookupFile logs only the damaged ones. The stamp is therefore compared before the length and
// key width.
std::unique_ptr<MappedLookup> OpenLookupFile(const std::string& path, const std::vector<LookupKeyField>& fields,
                                             const TableStamp& stamp, std::string& why, bool& damaged) {
    damaged = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ENOENT ? "there is none" : ErrnoText();
        return nullptr;
    }
    // Closes the descriptor on every way out, the throw included. A mapping stays valid after its
    // descriptor is closed.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "it is not a file";
        damaged = true;
        return nullptr;
    }
    char bytes[kLookupHeaderSize];
    const ssize_t got = st.st_size >= static_cast<off_t>(kLookupHeaderSize) ? pread(fd, bytes, sizeof bytes, 0) : 0;
    LookupHeader h;
    if (got != static_cast<ssize_t>(sizeof bytes) || !DecodeLookupHeader(bytes, sizeof bytes, h, why)) {
        if (got != static_cast<ssize_t>(sizeof bytes)) why = "the header is cut";
        damaged = true;
        return nullptr;
    }
    // Another table state or other key fields: a file of the past, not damage.
    if (h.fields != fields || !(h.stamp == stamp)) {
        why = "it was made from the table as it was before";
        return nullptr;
    }
    // The width is worked out from the table's own fields, since a wrong one in the header would
    // shift every key after the first.
    int width = 0;
    for (const LookupKeyField& f : fields) {
        FieldInfo info;
        info.dbfType = f.type;
        info.width = f.width;
        width += KeyWidth(info);
    }
    LookupFileLayout layout;
    // The exact length matters: the arrays are read without further bounds on the mapping, and
    // touching a page past the file's end would kill the process with SIGBUS.
    if (h.width != width || h.records != stamp.records || !LayoutOfLookupFile(h.records, h.width, h.slots, layout) ||
        static_cast<uint64_t>(st.st_size) != layout.end) {
        why = "its length or key width does not fit its header";
        damaged = true;
        return nullptr;
    }
    void* map = mmap(nullptr, static_cast<size_t>(layout.end), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) throw ELookupFile(path + ": cannot map the lookup file: " + ErrnoText());
    auto lookup = std::make_unique<MappedLookup>(map, static_cast<size_t>(layout.end), h.width, h.records, h.slots);
    return lookup;
}

std::string WriteLookupTemp(const std::string& path, LookupHeader header, const LookupFiller& fill) {
    LookupFileLayout layout;
    if (!LayoutOfLookupFile(header.records, header.width, header.slots, layout))
        throw ELookupFile(path + ": a lookup of these sizes cannot be kept in a file");
    // mkstemp puts the final name into this string. The same folder means the same file system,
    // which the caller's rename needs.
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) throw ELookupFile(path + ": cannot write the lookup file: " + ErrnoText());
    bool done = false;
    std::string failure;
    try {
        // The order must follow the rising offsets of the layout, as `written` only moves forward.
        const struct {
            LookupSection section;
            uint64_t at, size;
        } sections[] = {
            {LookupSection::Keys, layout.keys, uint64_t(header.records) * uint64_t(header.width)},
            {LookupSection::Linked, layout.linked, header.records},
            {LookupSection::Next, layout.next, uint64_t(header.records) * 4},
            {LookupSection::Heads, layout.heads, uint64_t(header.slots) * 4},
        };
        constexpr size_t kChunk = 1 << 20;
        std::vector<char> buf(kChunk);
        LookupHasher hasher;
        // The header's place is skipped and filled last, when the checksum is known. Until then
        // the file starts with zeros, not with the magic bytes, and would be refused.
        uint64_t written = kLookupHeaderSize;
        // Continues after short writes, and hashes just what goes to disk. `written` moves on once
        // the whole piece is out, so `off` counts from the piece's start.
        auto put = [&](const char* data, size_t size) {
            for (size_t off = 0; off < size;) {
                const ssize_t n = pwrite(fd, data + off, size - off, static_cast<off_t>(written + off));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) throw ELookupFile(path + ": cannot write the lookup file: " + ErrnoText());
                off += static_cast<size_t>(n);
            }
            hasher.Update(data, size);
            written += size;
        };
        bool stopped = false;
        for (const auto& section : sections) {
            if (stopped) break;
            // At most 7 bytes of padding. They go through `put` because Verify hashes everything
            // after the header, gaps included.
            if (written < section.at) {
                const char zeros[8] = {};
                put(zeros, static_cast<size_t>(section.at - written));
            }
            // The filler in table.cpp takes the file's mutex for each call, so pieces of 1 MiB let
            // other users of the table in between.
            for (uint64_t from = 0; from < section.size && !stopped; from += kChunk) {
                const size_t size = static_cast<size_t>(std::min<uint64_t>(kChunk, section.size - from));
                if (!fill(section.section, from, size, buf.data())) stopped = true;
                else put(buf.data(), size);
            }
        }
        if (!stopped) {
            header.checksum = hasher.Final();
            char head[kLookupHeaderSize];
            EncodeLookupHeader(header, head);
            // mkstemp creates the file for its owner alone; the mode is widened so that other
            // users can open the lookup too.
            if (pwrite(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) || fchmod(fd, 0664) != 0)
                throw ELookupFile(path + ": cannot write the lookup file: " + ErrnoText());
            done = true;
        }
    } catch (...) {
        ::close(fd);
        unlink(temp.c_str());
        throw;
    }
    ::close(fd);
    if (!done) {
        unlink(temp.c_str());
        return {};
    }
    return temp;
}

// ---------------------------------------------------------------------------

MappedLookup::MappedLookup(void* map, size_t mapSize, int width, uint32_t records, uint32_t slots)
    : map_(map), mapSize_(mapSize), width_(width), records_(records), slots_(slots) {
    LookupFileLayout layout;
    // The answer can be ignored: OpenLookupFile has accepted the same numbers. The casts below
    // rely on the offsets being multiples of 8 in a page-aligned mapping.
    LayoutOfLookupFile(records, width, slots, layout);
    const char* base = static_cast<const char*>(map);
    keys_ = base + layout.keys;
    linked_ = reinterpret_cast<const uint8_t*>(base + layout.linked);
    next_ = reinterpret_cast<const uint32_t*>(base + layout.next);
    heads_ = reinterpret_cast<const uint32_t*>(base + layout.heads);
    checksum_ = Get64(base + 72);
    payloadOffset_ = kLookupHeaderSize;
}

MappedLookup::~MappedLookup() { munmap(map_, mapSize_); }

void MappedLookup::Damaged(const std::string& what) const { throw ELookupFile("the lookup file " + what); }

// Starts at the key's home slot and steps on with wrap-around: with 16 slots, 15 is followed by 0.
// An empty slot ends the search; a tomb does not, as the key may lie beyond it. Counting the
// probes ends the loop even when no slot is empty.
uint32_t MappedLookup::Head(const char* key) const {
    const uint32_t mask = slots_ - 1;
    uint32_t s = static_cast<uint32_t>(KeyHash(key, width_)) & mask;
    for (uint32_t probes = 0; probes < slots_; ++probes, s = (s + 1) & mask) {
        const uint32_t h = heads_[s];
        if (h == KeyIndex::kEmpty) return kNone;
        if (h == KeyIndex::kTomb) continue;
        if (h >= records_ || !linked_[h]) Damaged("names record " + std::to_string(h) + " in slot " + std::to_string(s));
        // Widened before multiplying: record 70,000,000 at width 64 lies beyond the 32-bit range.
        if (std::memcmp(keys_ + size_t(h) * width_, key, width_) == 0) return h;
    }
    return kNone;
}

// `rec` must be below records_. Demanding that the chain climbs means that a damaged file cannot
// send a search round in a loop.
uint32_t MappedLookup::NextOf(uint32_t rec, const char* key) const {
    const uint32_t n = next_[rec];
    if (n == kNone) return kNone;
    if (n <= rec || n >= records_ || !linked_[n] || std::memcmp(keys_ + size_t(n) * width_, key, width_) != 0)
        Damaged("chains record " + std::to_string(n) + " after record " + std::to_string(rec));
    return n;
}

// The first record of the file's chain for `key` after `rec` (from the
// start when rec is kNone) whose key and life the table has kept since.
uint32_t MappedLookup::FirstUnchanged(uint32_t rec, const char* key) const {
    uint32_t r;
    // When the file has `rec` in this key's chain, the walk goes on from there. Otherwise (an
    // appended record, or one that had another key) it starts at the head and passes over records
    // up to `rec`. With chain 2, 5, 9 and `rec` 6 it answers 9; with 5 changed and `rec` 2, also
    // 9.
    if (rec != kNone && rec < records_ && linked_[rec] && std::memcmp(keys_ + size_t(rec) * width_, key, width_) == 0) {
        r = NextOf(rec, key);
    } else {
        r = Head(key);
        while (r != kNone && rec != kNone && r <= rec) r = NextOf(r, key);
    }
    while (r != kNone && changes_.count(r)) r = NextOf(r, key);
    return r;
}

// The lower of two candidates: the file's first unchanged record and the first changed one now
// holding the key. If the file says 5 and record 3 has since taken the key, the answer is 3. This
// counts on kNone being greater than any record number.
uint32_t MappedLookup::First(const char* key) const {
    uint32_t best = FirstUnchanged(kNone, key);
    auto it = liveChanges_.find(std::string(key, width_));
    if (it != liveChanges_.end() && !it->second.empty()) best = std::min(best, *it->second.begin());
    return best;
}

uint32_t MappedLookup::After(uint32_t rec, const char* key) const {
    if (rec == kNone) return kNone;
    uint32_t best = FirstUnchanged(rec, key);
    auto it = liveChanges_.find(std::string(key, width_));
    if (it != liveChanges_.end()) {
        // Strictly after `rec`, so a changed record that is the current one is not found again.
        auto next = it->second.upper_bound(rec);
        if (next != it->second.end()) best = std::min(best, *next);
    }
    return best;
}

bool MappedLookup::KeysRepeat() const {
    // Changes since the file are not weighed: they may repeat a key.
    if (!changes_.empty()) return true;
    if (fileRepeats_ < 0) {
        // Must be 0 before the loop, whose condition would stop at once on -1. The result is kept
        // for good, as the file's arrays do not change.
        fileRepeats_ = 0;
        for (uint32_t r = 0; r < records_ && !fileRepeats_; ++r) fileRepeats_ = linked_[r] && next_[r] != kNone;
    }
    return fileRepeats_ != 0;
}

bool MappedLookup::SameAsFile(uint32_t rec, const char* key, bool live) const {
    if (rec >= records_) return !live;   // an appended record that is not live is in no chain
    if ((linked_[rec] != 0) != live) return false;
    // Two deleted states are the same whatever their keys, since neither is in a chain.
    return !live || std::memcmp(keys_ + size_t(rec) * width_, key, width_) == 0;
}

// The key in changes_ is needed to find the entry in liveChanges_, so changes_ is erased last.
void MappedLookup::Forget(uint32_t rec) {
    auto it = changes_.find(rec);
    if (it == changes_.end()) return;
    if (it->second.live) {
        auto byKey = liveChanges_.find(it->second.key);
        if (byKey != liveChanges_.end()) {
            byKey->second.erase(rec);
            if (byKey->second.empty()) liveChanges_.erase(byKey);
        }
    }
    changes_.erase(it);
}

// The old entry goes first, or the record would still be found under its former key. A record that
// returns to its file state leaves nothing behind: key A to B and back to A makes Unchanged true
// again.
void MappedLookup::Update(uint32_t rec, const char* key, bool live) {
    Forget(rec);
    if (SameAsFile(rec, key, live)) return;
    Change& change = changes_[rec];
    change.key.assign(key, width_);
    change.live = live;
    if (live) liveChanges_[change.key].insert(rec);
}

// An appended record that is deleted leaves no entry, so Unchanged can hold although the table has
// grown; SaveLookupFile compares Records() with the table's count as well.
void MappedLookup::Add(uint32_t rec, const char* key, bool live) { Update(rec, key, live); }

const char* MappedLookup::Section(LookupSection section) const {
    switch (section) {
    case LookupSection::Keys: return keys_;
    case LookupSection::Linked: return reinterpret_cast<const char*>(linked_);
    case LookupSection::Next: return reinterpret_cast<const char*>(next_);
    case LookupSection::Heads: return reinterpret_cast<const char*>(heads_);
    }
    return nullptr;
}

// Reads the mapping and none of the changes, so a worker can run it while the table is in use. The
// checksum shows that the bytes are as written; the walk after it shows that they form a lookup
// that searches can follow.
bool MappedLookup::Verify(std::string& why) const {
    const char* base = static_cast<const char*>(map_);
    if (LookupChecksum(base + payloadOffset_, mapSize_ - payloadOffset_) != checksum_) {
        why = "its checksum does not match its contents";
        return false;
    }
    const uint32_t mask = slots_ - 1;
    std::vector<uint8_t> seen(records_, 0);
    uint64_t chained = 0;
    bool empty = false;
    for (uint32_t s = 0; s < slots_; ++s) {
        const uint32_t h = heads_[s];
        if (h == KeyIndex::kEmpty) {
            empty = true;
            continue;
        }
        if (h == KeyIndex::kTomb) continue;
        if (h >= records_ || !linked_[h]) {
            why = "slot " + std::to_string(s) + " names record " + std::to_string(h);
            return false;
        }
        const char* key = keys_ + size_t(h) * width_;
        // The slot lies where a search for its key comes: no empty slot
        // between the key's home and it.
        for (uint32_t at = static_cast<uint32_t>(KeyHash(key, width_)) & mask; at != s; at = (at + 1) & mask)
            if (heads_[at] == KeyIndex::kEmpty) {
                why = "slot " + std::to_string(s) + " cannot be reached by its key";
                return false;
            }
        for (uint32_t r = h; r != kNone;) {
            // Links climb, so a chain cannot meet itself; a record seen before means that two
            // slots or two chains lead to it.
            if (seen[r]) {
                why = "record " + std::to_string(r) + " is in two chains";
                return false;
            }
            seen[r] = 1;
            ++chained;
            const uint32_t n = next_[r];
            if (n != kNone && (n <= r || n >= records_ || !linked_[n] ||
                               std::memcmp(keys_ + size_t(n) * width_, key, width_) != 0)) {
                why = "record " + std::to_string(r) + " chains record " + std::to_string(n);
                return false;
            }
            r = n;
        }
    }
    if (!empty && slots_ > 0) {
        why = "no slot is empty";
        return false;
    }
    uint64_t linked = 0;
    for (uint32_t r = 0; r < records_; ++r) linked += linked_[r] != 0;
    // Each chained record was found marked and was counted once, so equal totals mean that no
    // marked record is out of reach. With 10 marked and 9 chained, one could not be found by its
    // key.
    if (linked != chained) {
        why = std::to_string(linked) + " records are marked chained, " + std::to_string(chained) + " are in chains";
        return false;
    }
    return true;
}

}  // namespace platform::dbf
