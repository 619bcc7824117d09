#pragma once
// Lookups kept on disk beside their table, so that a program that starts
// finds a goods code or barcode at once instead of reading the whole table
// into memory first. A lookup file is our own format (no dBase tool reads
// it): a header that names the table's state it was made from (length,
// modification time, record count, a hash of the table's header), the key
// fields and a checksum, then the arrays of the in-memory lookup as they
// are. It is mapped, not read: opening one costs the same for ten records
// as for a million.
//
// A lookup file is outside input: it is used only while the table is
// exactly as the file says; every array index read from it is checked
// before use, a chain that does not run forward or leaves its key is an
// error, and the whole file (checksum and chains) can be checked apart
// (Verify), which the program does on a worker after the start.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dbf/dbf.h"
#include "platform/dbf/key_index.h"

namespace platform::dbf {

// A lookup file that cannot be trusted: damaged, or not of this table.
class ELookupFile : public EDbfError {
public:
    using EDbfError::EDbfError;
    const char* ClassName() const override { return "ELookupFile"; }
};

// The state of a table file a lookup file was made from.
struct TableStamp {
    uint64_t size = 0;
    int64_t mtimeSec = 0;
    int64_t mtimeNsec = 0;
    uint32_t records = 0;
    uint64_t headerHash = 0;   // of the header and the field descriptors
    bool operator==(const TableStamp&) const = default;
};

// The stamp of a table file from its state and its header bytes.
TableStamp MakeTableStamp(uint64_t size, int64_t mtimeSec, int64_t mtimeNsec, uint32_t records, const char* header,
                          size_t headerLength);
// The stamp of the table file at `path` as it is on disk now (its header's
// record count); false when it cannot be read.
bool ReadTableStamp(const std::string& path, TableStamp& out);

// One key field, as the file names it and the table holds it.
struct LookupKeyField {
    std::string name;
    char type = 'C';
    int width = 0;
    int decimals = 0;
    int offset = 0;
    bool operator==(const LookupKeyField&) const = default;
};

constexpr size_t kLookupHeaderSize = 512;
constexpr size_t kLookupMaxFields = 8;

// The file beside `tablePath` that keeps its lookup by these fields, named
// after the table's file and the fields in lower case: Code.dbf by "Code"
// is Code.code.lkp, by "A;B" Code.a+b.lkp.
std::string LookupFilePath(const std::string& tablePath, const std::vector<std::string>& fieldNames);

// A fast checksum of a lookup file's arrays (not a cryptographic one), fed
// a piece at a time.
class LookupHasher {
public:
    explicit LookupHasher(uint64_t seed = 0);
    void Update(const char* data, size_t size);
    uint64_t Final() const;

private:
    void Block(const char* p);
    uint64_t lane_[4];
    char carry_[32] = {};
    size_t pending_ = 0;
    uint64_t total_ = 0;
};
uint64_t LookupChecksum(const char* data, size_t size);

// The arrays of a lookup file, in the order they are stored.
enum class LookupSection { Keys, Linked, Next, Heads };

// A lookup read from its file: the file's arrays, mapped read-only, and the
// changes the table has had since, held in memory. Searches that meet
// anything the file cannot hold raise ELookupFile.
class MappedLookup : public RecordLookup {
public:
    // Takes over a mapping of `mapSize` bytes (munmap'ed at the end); the
    // header at its start has been checked by OpenLookupFile.
    MappedLookup(void* map, size_t mapSize, int width, uint32_t records, uint32_t slots);
    ~MappedLookup() override;
    MappedLookup(const MappedLookup&) = delete;
    MappedLookup& operator=(const MappedLookup&) = delete;

    int width() const override { return width_; }
    uint32_t First(const char* key) const override;
    uint32_t After(uint32_t rec, const char* key) const override;
    void Add(uint32_t rec, const char* key, bool live) override;
    void Update(uint32_t rec, const char* key, bool live) override;
    bool FromFile() const override { return true; }
    bool KeysRepeat() const override;

    // Reads the whole file: the checksum, every slot and every chain. False,
    // with the reason, when anything is off.
    bool Verify(std::string& why) const;
    uint32_t Records() const { return records_; }
    uint32_t Slots() const { return slots_; }
    // No record differs from the file: its arrays are the lookup as it is.
    bool Unchanged() const { return changes_.empty(); }
    // The bytes of one of the file's arrays, for writing them to a new file.
    const char* Section(LookupSection section) const;

private:
    uint32_t Head(const char* key) const;                  // first record of the key's chain in the file
    uint32_t NextOf(uint32_t rec, const char* key) const;  // next record of the chain, checked
    uint32_t FirstUnchanged(uint32_t rec, const char* key) const;
    bool SameAsFile(uint32_t rec, const char* key, bool live) const;
    void Forget(uint32_t rec);
    [[noreturn]] void Damaged(const std::string& what) const;

    void* map_;
    size_t mapSize_;
    int width_;
    uint32_t records_, slots_;
    const char* keys_ = nullptr;
    const uint8_t* linked_ = nullptr;
    const uint32_t* next_ = nullptr;
    const uint32_t* heads_ = nullptr;
    uint64_t checksum_ = 0;
    size_t payloadOffset_ = 0;
    mutable int fileRepeats_ = -1;   // the file has a chain of two or more: 1, none: 0, not read yet: -1

    // Records whose key or life differs from the file (appended ones too),
    // with what they hold now, and the live ones among them by key.
    struct Change {
        std::string key;
        bool live = false;
    };
    std::unordered_map<uint32_t, Change> changes_;
    std::map<std::string, std::set<uint32_t>> liveChanges_;
};

// The layout of a lookup file of these dimensions; false when they are out
// of range (a size that would overflow).
struct LookupFileLayout {
    uint64_t keys = 0, linked = 0, next = 0, heads = 0, end = 0;
};
bool LayoutOfLookupFile(uint32_t records, int width, uint32_t slots, LookupFileLayout& out);

// Opens the lookup file at `path` for a table in the state `stamp` with
// these key fields. Null, with the reason in `why`, when there is no such
// file or it is not of that table in that state; raises ELookupFile only
// for a file it cannot read at all. `damaged` is set when the file is there
// for this table but is no lookup file as this program writes them.
std::unique_ptr<MappedLookup> OpenLookupFile(const std::string& path, const std::vector<LookupKeyField>& fields,
                                             const TableStamp& stamp, std::string& why, bool& damaged);

// The header of a lookup file, and what it says, for writers and tests.
struct LookupHeader {
    std::vector<LookupKeyField> fields;
    TableStamp stamp;
    int width = 0;
    uint32_t records = 0;
    uint32_t slots = 0;
    uint64_t checksum = 0;
};
// Writes a lookup file under a temporary name beside `path` (to be renamed
// over it) and answers that name. `fill` copies bytes [from, from + size) of
// one of the arrays into `out`; when it answers false the file is given up
// and "" is answered. Raises ELookupFile when the file cannot be written.
using LookupFiller = std::function<bool(LookupSection section, uint64_t from, size_t size, char* out)>;
std::string WriteLookupTemp(const std::string& path, LookupHeader header, const LookupFiller& fill);

void EncodeLookupHeader(const LookupHeader& header, char (&out)[kLookupHeaderSize]);
// False, with the reason, when the bytes are no header this program writes.
bool DecodeLookupHeader(const char* bytes, size_t size, LookupHeader& out, std::string& why);

}  // namespace platform::dbf
