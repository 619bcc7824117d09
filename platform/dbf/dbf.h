#pragma once
// dBase level 7 tables: the engine under the local table classes and local
// SQL. Real .dbf files that other dBase tools read; no dBase index files are
// kept (lookups use key maps held in memory, see Table::Locate, which may be
// kept in lookup files of our own beside the table, see LookupBuilder).
//
// How the logical field types of a definition list are stored:
//   String    C, the given width; wider than 254: M, a memo in the
//             table's .dbt file (files with the older wide C are read too)
//   Integer   I, 4-byte binary long        Smallint  I as well
//   Float     O, 8-byte binary double      Boolean   L
//   Date      D, "YYYYMMDD"                DateTime  @, 8-byte timestamp
//   AutoInc   +, 4-byte binary, numbered by the engine from 1
// Reading also understands N and F (numbers as text).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/exception.h"
#include "platform/dbf/variant.h"

namespace platform::dbf {

// Logical field types; the numbers are those the table definition lists store.
enum class FieldType : uint8_t {
    Unknown = 0,
    String = 1,
    Smallint = 2,
    Integer = 3,
    Boolean = 5,
    Float = 6,
    Date = 9,
    DateTime = 11,
    AutoInc = 14,
};

struct FieldDef {
    std::string name;
    FieldType type = FieldType::String;
    int size = 0;  // width of a String field, 0 for the others
};

// Index options (only the name and the fields matter to this engine).
enum IndexOption : unsigned {
    ixPrimary = 1,
    ixUnique = 2,
    ixDescending = 4,
    ixCaseInsensitive = 8,
    ixExpression = 16,
};

struct IndexDef {
    std::string name;
    std::string fields;  // "A;B"
    unsigned options = 0;
};

// One field of an open table.
struct FieldInfo {
    std::string name;
    char dbfType = 'C';       // the type letter in the file
    FieldType type = FieldType::String;
    int width = 0;
    int decimals = 0;
    int offset = 0;           // in the record, after the deletion flag
    int descriptor = 0;       // position of its descriptor in the header
};

// Errors of the engine: missing or unreadable files, bad headers, unknown
// fields, values that do not fit. The message names the file.
class EDbfError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EDbfError"; }
};

enum class State { Inactive, Browse, Edit, Insert };

// How Post leaves the record: live, or marked deleted (a record that only
// counts once something else has been written; see SetDeleted).
enum class PostAs { Live, Deleted };

struct SharedFile;

// A cursor over one table file, shaped like the dataset the table classes
// expect. Several Table objects on one file in the process share the file
// and see each other's posts at once. Not thread-safe by itself: one thread
// uses one Table at a time; different Tables on one file may live on
// different threads.
class Table {
public:
    Table();
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Where the file is: a folder and a file name. The name is found in the
    // folder without regard to case; an absolute name ignores the folder.
    void SetDatabaseName(std::string folder);
    const std::string& DatabaseName() const { return database_; }
    void SetTableName(std::string name);
    const std::string& TableName() const { return tableName_; }
    std::string FilePath() const;
    bool Exists() const;
    // Exclusive use: no other Table of the process may open the file meanwhile.
    void SetExclusive(bool exclusive) { exclusive_ = exclusive; }
    // For tables that hand out numbers or record money: while this Table
    // has the file open, every post and delete on it, through any Table of
    // the process, is on disk before it returns. Takes effect at the next Open.
    void SetDurable(bool durable) { durable_ = durable; }

    // Definitions used by CreateTable, and the named indexes of the table.
    // Index definitions live in this object (no index file is written).
    std::vector<FieldDef>& FieldDefs() { return fieldDefs_; }
    std::vector<IndexDef>& IndexDefs() { return indexDefs_; }
    void AddIndex(const std::string& name, const std::string& fields, unsigned options = 0);
    void DeleteIndex(const std::string& name);

    // Creates the file from FieldDefs (closed table only). An existing file
    // of that name, in any spelling, is replaced atomically.
    void CreateTable();

    void Open();   // positions on the first record
    // Opens the file `other` has open, without touching the disk.
    void OpenShared(const Table& other);
    // The file at the table's path is no longer the one open here: it was
    // replaced, or written by something other than this engine.
    bool IsStale() const;
    // Grows with every post and delete on the open file, through any Table
    // of the process; 0 when closed. What was read of the file at one value
    // still holds while the value stays.
    uint64_t Generation() const;
    // Tells the open file apart from every other file the process has had
    // open (another opening of the same path after it was closed too); 0
    // when closed. With Generation: what was read of the file still holds.
    uint64_t FileSerial() const;
    void Close();  // a pending edit or insert is cancelled
    bool Active() const { return file_ != nullptr; }
    State state() const { return state_; }

    int FieldCount() const;
    const FieldInfo& Field(int index) const;
    int FieldIndex(std::string_view name) const;   // without regard to case; -1 when absent
    int FieldByName(std::string_view name) const;  // raises when absent

    void First();
    void Last();
    void Next();
    void Prior();
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool IsEmpty() const { return bof_ && eof_; }
    uint32_t RecNo() const;                 // physical number, from 1; 0 when none
    uint32_t RecordCount() const;           // records in the file, deleted ones too
    // The number the next appended record gets in an autoincrement field
    // left empty (0 for a closed table or another kind of field). A caller
    // that stores it explicitly can fill a record whole before its one post.
    uint32_t NextAutoInc(std::string_view field) const;
    bool MoveTo(uint32_t recNo);            // false when there is no such live record

    // Every live record in file order, its number (from 1) and its bytes
    // (the deletion flag first), read a large block at a time: a walk over a
    // whole table that copies nothing per record. The cursor stays.
    void ForEachLive(const std::function<void(uint32_t recNo, const char* record)>& visit) const;
    // The bytes of records first .. first + count - 1 (from 0; fewer at the
    // end of the file) into `out`, back to back; how many were read.
    uint32_t ReadRecords(uint32_t first, uint32_t count, std::vector<char>& out) const;
    uint32_t RecordLength() const;   // with the deletion flag; 0 when closed

    Variant Get(int field) const;
    Variant Get(std::string_view name) const { return Get(FieldByName(name)); }
    // The stored bytes of a field of the current record.
    std::string_view RawField(int field) const;
    void Set(int field, const Variant& value);
    void Set(std::string_view name, const Variant& value) { Set(FieldByName(name), value); }

    void Append();   // insert state with a blank record
    void Edit();     // edit state; on an empty table this appends
    // Writes the record; the file is never left torn. An append that fails
    // (a full disk) is taken back whole.
    void Post(PostAs as = PostAs::Live);
    void Cancel();
    void Delete();   // marks the current record deleted, moves to the next
    // Marks record recNo deleted or live again; the cursor stays where it is.
    // Memo text written before is on disk before a record becomes live.
    void SetDeleted(uint32_t recNo, bool deleted);

    // First record (in file order) whose fields equal the values: "A" with
    // one value or "A;B" with an array. Values are converted to the field's
    // type (a text for a numeric field). Exact and case-sensitive. On
    // success the record is current; on failure the position is undefined.
    bool Locate(std::string_view fields, const Variant& values);
    // The same search by the fields of a named index (exact name).
    bool FindKey(std::string_view indexName, const Variant& values);
    uint64_t KeySearches() const { return keySearches_; }
    // A job that builds the lookup Locate uses for these fields ("A" or
    // "A;B") before the first search needs it. It may run on any thread: it
    // holds the open file, not this Table, and reads a slice of records at a
    // time, so a search on this file from another thread waits for one slice
    // at most (a search by the same fields finishes the lookup itself). It
    // answers true once the lookup is whole, false when `stop` came first;
    // read errors leave it as EDbfError.
    //
    // With `keepOnDisk` the lookup is also kept in its lookup file beside
    // the table (see lookup_file.h): a lookup taken from the file is first
    // checked whole, and built again when that fails; one built (or one
    // the table's changes have left behind its file) is written to the file.
    std::function<bool(const std::atomic<bool>& stop)> LookupBuilder(std::string_view fields,
                                                                     bool keepOnDisk = false) const;
    // Takes the lookup of these fields from its lookup file, when the file
    // holds the table as it is now; searches then find records at once.
    // True when the lookup is in memory (from a file or built before).
    bool LoadLookup(std::string_view fields);
    // Builds the lookup (when needed) and writes its lookup file now; true
    // when the file holds the table as it is.
    bool SaveLookup(std::string_view fields);
    bool HasLookup(std::string_view fields) const;        // whole, in memory
    // Two live records may share a key of these fields (false: certainly
    // none do); takes or builds the lookup as a search does.
    bool KeysRepeat(std::string_view fields);
    bool LookupFromFile(std::string_view fields) const;   // and taken from its file

    // Every record equal to a value on one field, in file order.
    bool SeekFirst(int field, const Variant& value);
    bool SeekNext();

    // Forces the file's data to disk, the memo file first.
    void Flush();
    // As Flush, but the table's own file is forced by the returned call,
    // which may be made on any thread, also once the table is closed: it
    // forces what was written up to then and answers whether it could (the
    // memo file is forced now). It raises nothing; a table that cannot be
    // forced later raises here.
    std::function<bool()> FlushLater();
    // Makes the records live, as SetDeleted(recNo, false) does, and forces
    // the file to disk, by the returned call, which may be made on any
    // thread, also once the table is closed; it answers whether both went
    // through and raises nothing. Until that call is done or dropped, every
    // Table that opens the file waits for it, so a store that leaves its
    // last step to another thread is never seen half done. Raises here for
    // a record that does not exist.
    std::function<bool()> MakeLiveLater(std::vector<uint32_t> recNos);
    // Returns once no such call on this table's file is pending (for a Table
    // opened before the call was handed out).
    void WaitForLater() const;

private:
    void Attach(std::shared_ptr<SharedFile> file);
    void RequireActive(const char* what) const;
    void RequireBrowse(const char* what);
    void Fetch(uint32_t index, bool sequential) const;
    void Refresh() const;
    bool MoveForward(int64_t from);
    bool MoveBackward(int64_t from);
    bool SearchFrom(const std::vector<int>& fields, const std::vector<std::string>& keys, bool first);
    bool PrepareSearch(std::string_view fields, const Variant& values, std::vector<int>& idx,
                       std::vector<std::string>& keys) const;
    [[noreturn]] void Fail(const std::string& message) const;
    void WriteMemos(SharedFile& sf);
    std::vector<int> FieldList(std::string_view fields) const;

    std::string database_;
    std::string tableName_;
    bool exclusive_ = false;
    bool durable_ = false;
    bool durableAttached_ = false;
    std::vector<FieldDef> fieldDefs_;
    std::vector<IndexDef> indexDefs_;

    std::shared_ptr<SharedFile> file_;
    State state_ = State::Inactive;
    int64_t current_ = -1;  // record index (from 0), -1 when none
    bool bof_ = true;
    bool eof_ = true;
    // The current record as read, and as being edited.
    mutable std::vector<char> record_;
    mutable uint64_t recordGeneration_ = 0;
    mutable int64_t recordIndex_ = -1;
    std::vector<char> edit_;
    bool modified_ = false;
    // Memo texts set in the pending edit, by field; written at Post.
    std::vector<std::pair<int, std::string>> memoEdits_;
    // Read-ahead for walking the file in order.
    mutable std::vector<char> block_;
    mutable int64_t blockFirst_ = 0;
    mutable int64_t blockCount_ = 0;
    mutable uint32_t blockBytes_ = 0;   // of the last read ahead
    mutable uint64_t blockGeneration_ = 0;
    // SeekFirst/SeekNext state.
    std::vector<int> seekFields_;
    std::vector<std::string> seekKeys_;
    uint64_t keySearches_ = 0;
};

// Where repairs of damaged files are reported (a file whose record count and
// length disagreed). Without a sink they go to syslog.
using RepairLog = std::function<void(const std::string& path, const std::string& message)>;
void SetRepairLog(RepairLog log);

// Test seam: called after a record's bytes are written and before the header
// count that covers them.
void SetAfterRecordWriteHook(std::function<void()> hook);

// How the engine reaches the disk: every write, truncation and sync of a
// table or memo file goes through here. The default is the system calls;
// tests put a recorder in its place to cut the power at any write or to
// run out of space. Each call returns what the system call would (-1 with
// errno set on failure); a write may be short.
class FileIo {
public:
    virtual ~FileIo() = default;
    virtual long Write(int fd, const std::string& path, const char* data, size_t size, long long offset);
    virtual int Truncate(int fd, const std::string& path, long long length);
    virtual int Sync(int fd, const std::string& path);
};
// nullptr puts the system calls back. Not for use while tables are written;
// it waits for the flushes FlushLater handed out to be done.
void SetFileIo(FileIo* io);

// How many files the process has open through the engine (for tests).
size_t OpenFileCount();

}  // namespace platform::dbf
