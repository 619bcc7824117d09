#include "platform/localsql/localsql.h"

#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <sys/stat.h>

#include "platform/dbf/codec.h"
#include "platform/dbf/dbf.h"
#include "platform/localsql/sqltext.h"
#include "platform/localsql/utf8.h"
#include "platform/text/text.h"

namespace platform {

using dbf::FieldInfo;
using localsql::AppendUtf8;
using localsql::FromUtf8;
using localsql::ToUtf8;

struct SqlQuery::Context {
    std::vector<std::string> paths;   // by the number the module is given
};

namespace {

// ---------------------------------------------------------------------------
// The virtual-table module over the table engine.

// The live records of a text field in key order, for a prefix search and an
// ORDER BY on that field. Keys are the texts SQLite sees (UTF-8, trailing
// blanks off), so their byte order is SQLite's own BINARY order. Built on
// first use and kept for every query of the process (a new screen over the
// goods takes the order the screen before it built) until the file changes:
// another opening of it, a write through the engine, or a change of its
// length or time by anything else.
struct OrderedKeys {
    uint64_t serial = 0;
    uint64_t generation = 0;
    uint32_t records = 0;
    struct timespec mtime{};
    off_t size = 0;
    std::string keys;                 // back to back
    std::vector<uint32_t> offsets;    // key i is keys[offsets[i], offsets[i+1])
    std::vector<uint32_t> recNos;     // in key order
    std::string_view Key(size_t i) const { return std::string_view(keys).substr(offsets[i], offsets[i + 1] - offsets[i]); }
    // Nothing was written to the file since the order was read: every
    // record in it is live and holds its key.
    bool Current(const dbf::Table& table) const {
        return table.FileSerial() == serial && table.Generation() == generation;
    }
};

// The orders of the process, by file and field.
struct OrderCache {
    std::mutex mu;
    std::map<std::pair<std::string, int>, std::shared_ptr<OrderedKeys>> orders;
};

OrderCache& Orders() {
    static OrderCache* cache = new OrderCache;   // lives as long as the process
    return *cache;
}

// `Upper(field) LIKE pattern` tested on a record's own bytes, in code page
// 1257, so that a scan hands SQLite only the rows that can match (SQLite
// still tests those). A field holding a byte whose upper case is not one
// byte of 1257 back and forth (or a zero byte) is handed over untested.
struct RawUpperLike {
    struct Letters {
        std::array<unsigned char, 256> upper{};
        std::array<bool, 256> plain{};
        Letters() {
            for (int b = 1; b < 256; ++b) {
                const std::string one(1, static_cast<char>(b));
                const std::string utf8 = ToUtf8(one);
                const std::string up = localsql::UpperUtf8(utf8);
                const std::string back = FromUtf8(up);
                plain[b] = FromUtf8(utf8) == one && back.size() == 1 && ToUtf8(back) == up;
                upper[b] = static_cast<unsigned char>(back.empty() ? 0 : back[0]);
            }
        }
    };
    static const Letters& Table() {
        static const Letters letters;
        return letters;
    }

    uint32_t offset = 0, width = 0;
    std::string pattern;    // in 1257; '%' and '_' are the wildcards
    std::string infix;      // the pattern is "%infix%" with no other wildcard
    bool infixOnly = false;
    mutable std::string upper;

    // Null when the pattern has a character 1257 lacks: then no record is
    // left out here.
    static std::unique_ptr<RawUpperLike> For(const FieldInfo& f, std::string_view utf8Pattern) {
        std::string pattern = FromUtf8(utf8Pattern);
        if (ToUtf8(pattern) != utf8Pattern || pattern.find('\0') != std::string::npos) return nullptr;
        auto raw = std::make_unique<RawUpperLike>();
        raw->offset = f.offset;
        raw->width = static_cast<uint32_t>(f.width);
        raw->upper.resize(raw->width);
        if (pattern.size() >= 2 && pattern.front() == '%' && pattern.back() == '%') {
            raw->infix = pattern.substr(1, pattern.size() - 2);
            raw->infixOnly = raw->infix.find_first_of("%_") == std::string::npos;
        }
        raw->pattern = std::move(pattern);
        return raw;
    }

    static bool Like(std::string_view p, std::string_view t) {
        size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
        while (ti < t.size()) {
            if (pi < p.size() && p[pi] == '%') {
                star = pi++;
                mark = ti;
            } else if (pi < p.size() && (p[pi] == '_' || p[pi] == t[ti])) {
                ++pi;
                ++ti;
            } else if (star != std::string_view::npos) {
                pi = star + 1;
                ti = ++mark;
            } else {
                return false;
            }
        }
        while (pi < p.size() && p[pi] == '%') ++pi;
        return pi == p.size();
    }

    bool Passes(const char* record) const {
        const auto* raw = reinterpret_cast<const unsigned char*>(record + offset);
        size_t n = width;
        while (n > 0 && (raw[n - 1] == ' ' || raw[n - 1] == 0)) --n;
        const Letters& letters = Table();
        char* up = upper.data();
        for (size_t i = 0; i < n; ++i) {
            if (!letters.plain[raw[i]]) return true;
            up[i] = static_cast<char>(letters.upper[raw[i]]);
        }
        const std::string_view text(up, n);
        if (infixOnly) return text.find(infix) != std::string_view::npos;
        return Like(pattern, text);
    }
};

struct DbfVtab : sqlite3_vtab {
    std::string path;
    // Keeps the file and its lookups open while the query is prepared.
    dbf::Table anchor;
    std::vector<std::string> columns;
    // Opened for the first UPDATE of a statement, closed at its end.
    std::unique_ptr<dbf::Table> writer;
};

struct DbfCursor : sqlite3_vtab_cursor {
    dbf::Table table;
    bool seeking = false;
    std::shared_ptr<OrderedKeys> ordered;   // walking in key order when set
    int orderedField = -1;
    size_t position = 0, end = 0;
    // In key order over a current order, the record is read only when a
    // column other than the key is asked for.
    bool moved = true;
    // A walk over the whole file reads a block of records at a time and
    // answers from it, copying nothing per record.
    bool blockScan = false;
    std::vector<char> block;
    uint32_t blockFirst = 0, blockCount = 0, blockAt = 0;
    uint32_t recordLength = 0;
    uint64_t blockGeneration = 0;
    bool eof = true;
    std::string text;
    // A block scan's test of its rows against `upper_like`, when set.
    std::unique_ptr<RawUpperLike> filter;

    const char* Record() const { return block.data() + size_t(blockAt) * recordLength; }
    uint32_t BlockRecNo() const { return blockFirst + blockAt + 1; }
};

// Reads the block of records from file record `index` on.
void LoadBlock(DbfCursor* cursor, uint32_t index) {
    cursor->recordLength = cursor->table.RecordLength();
    const uint32_t per = std::max<uint32_t>(1, (256u << 10) / std::max<uint32_t>(1, cursor->recordLength));
    cursor->blockGeneration = cursor->table.Generation();
    cursor->blockCount = cursor->table.ReadRecords(index, per, cursor->block);
    cursor->blockFirst = index;
    cursor->blockAt = 0;
}

// From the cursor's place on to the first live record, block after block.
void SettleBlock(DbfCursor* cursor) {
    const uint32_t length = cursor->recordLength;
    for (;;) {
        while (cursor->blockAt < cursor->blockCount &&
               (cursor->block[size_t(cursor->blockAt) * length] == '*' ||
                (cursor->filter && !cursor->filter->Passes(cursor->Record()))))
            ++cursor->blockAt;
        if (cursor->blockAt < cursor->blockCount || cursor->blockCount == 0) break;
        LoadBlock(cursor, cursor->blockFirst + cursor->blockCount);
    }
    cursor->eof = cursor->blockAt >= cursor->blockCount;
}

// A write to the file since the block was read: read on from the same record.
void RefreshBlock(DbfCursor* cursor) {
    if (cursor->blockGeneration != cursor->table.Generation()) LoadBlock(cursor, cursor->blockFirst + cursor->blockAt);
}

// A text field's value as SQLite takes it: trailing blanks off, UTF-8. It
// is handed over ended by a zero byte, so that SQLite need not end it again
// (with a second copy) when a function reads it.
void ResultText(DbfCursor* cursor, sqlite3_context* ctx, const char* raw, size_t n) {
    // Blanks off the end, eight at a time while they come in eights.
    for (uint64_t w; n >= 8 && (std::memcpy(&w, raw + n - 8, 8), w == 0x2020202020202020ull);) n -= 8;
    while (n > 0 && (raw[n - 1] == ' ' || raw[n - 1] == 0)) --n;
    if (cursor->text.size() < 3 * n + 1) cursor->text.resize(3 * n + 1);
    char* out = cursor->text.data();
    bool zero = false;
    const size_t length = localsql::Utf8Into(out, std::string_view(raw, n), &zero);
    out[length] = 0;
    sqlite3_result_text(ctx, out, zero ? static_cast<int>(length) : -1, SQLITE_TRANSIENT);
}

// idxNum of the plans in key order: kOrdered + field walks the whole table,
// kOrderedLike + field the keys that begin as a LIKE pattern does. Smaller
// positive numbers are equality lookups (field + 1).
constexpr int kOrdered = 1 << 20;
constexpr int kOrderedLike = 2 << 20;
// Added to an equality lookup (field + 1) whose rows SQLite does not check again.
constexpr int kExactLookup = 1 << 19;
// kScanUpperLike + field: a scan whose records are tested against an
// `upper_like` of that field before SQLite sees them.
constexpr int kScanUpperLike = 4 << 20;
// The constraint `upper_like(field, pattern)` as the table is told of it.
constexpr int kUpperLikeOp = SQLITE_INDEX_CONSTRAINT_FUNCTION;

int Error(sqlite3_vtab* vtab, const std::string& message) {
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("%s", message.c_str());
    return SQLITE_ERROR;
}

const char* DeclaredType(const FieldInfo& f) {
    switch (f.type) {
    case dbf::FieldType::String: return "TEXT";
    case dbf::FieldType::Integer:
    case dbf::FieldType::Smallint:
    case dbf::FieldType::AutoInc: return "INTEGER";
    case dbf::FieldType::Float: return "FLOAT";
    case dbf::FieldType::Date: return "DATE";
    case dbf::FieldType::DateTime: return "TIMESTAMP";
    case dbf::FieldType::Boolean: return "BOOLEAN";
    default: return "";
    }
}

std::string Quote(const std::string& name) {
    std::string q = "\"";
    for (char c : name) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

int Connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** err) {
    auto* context = static_cast<SqlQuery::Context*>(aux);
    size_t which = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : context->paths.size();
    if (which >= context->paths.size()) {
        *err = sqlite3_mprintf("no table given");
        return SQLITE_ERROR;
    }
    auto vtab = std::make_unique<DbfVtab>();
    std::memset(static_cast<sqlite3_vtab*>(vtab.get()), 0, sizeof(sqlite3_vtab));
    vtab->path = context->paths[which];
    std::string declaration = "CREATE TABLE x(";
    try {
        vtab->anchor.SetTableName(vtab->path);
        vtab->anchor.Open();
        for (int i = 0; i < vtab->anchor.FieldCount(); ++i) {
            const FieldInfo& f = vtab->anchor.Field(i);
            vtab->columns.push_back(f.name);
            if (i) declaration += ", ";
            declaration += Quote(ToUtf8(f.name)) + " " + DeclaredType(f);
        }
    } catch (const std::exception& e) {
        *err = sqlite3_mprintf("%s", ToUtf8(e.what()).c_str());
        return SQLITE_ERROR;
    }
    declaration += ")";
    int rc = sqlite3_declare_vtab(db, declaration.c_str());
    if (rc != SQLITE_OK) {
        *err = sqlite3_mprintf("%s: %s", vtab->path.c_str(), sqlite3_errmsg(db));
        return rc;
    }
    *out = vtab.release();
    return SQLITE_OK;
}

int Disconnect(sqlite3_vtab* v) {
    delete static_cast<DbfVtab*>(v);
    return SQLITE_OK;
}

// An equality on a column is answered from the engine's lookup of that
// field; SQLite still checks each row (the lookup may return more), except
// on an integer field, where the lookup answers exactly what SQLite's
// comparison would (see ExactInteger), so that a join on an id reads no
// record to check it.
int BestIndex(sqlite3_vtab* v, sqlite3_index_info* info) {
    auto* vtab = static_cast<DbfVtab*>(v);
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ || c.iColumn < 0) continue;
        const bool exact = vtab->anchor.Active() && c.iColumn < vtab->anchor.FieldCount() &&
                           (vtab->anchor.Field(c.iColumn).dbfType == 'I' || vtab->anchor.Field(c.iColumn).dbfType == '+');
        info->aConstraintUsage[i].argvIndex = 1;
        info->aConstraintUsage[i].omit = exact ? 1 : 0;
        info->idxNum = (exact ? kExactLookup : 0) + c.iColumn + 1;
        info->idxStr = sqlite3_mprintf("lookup %s", ToUtf8(vtab->columns[c.iColumn]).c_str());
        info->needToFreeIdxStr = 1;
        info->estimatedCost = 10;
        info->estimatedRows = 4;
        return SQLITE_OK;
    }
    double rows = vtab->anchor.Active() ? vtab->anchor.RecordCount() : 1000;
    auto ordinaryText = [&](int column) {
        if (column < 0 || !vtab->anchor.Active() || column >= vtab->anchor.FieldCount()) return false;
        return vtab->anchor.Field(column).dbfType == 'C';
    };
    // A LIKE on a text field is searched from its pattern's fixed beginning
    // in key order; SQLite still checks every row against the pattern.
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_LIKE || !ordinaryText(c.iColumn)) continue;
        info->aConstraintUsage[i].argvIndex = 1;
        info->aConstraintUsage[i].omit = 0;
        info->idxNum = kOrderedLike + c.iColumn;
        info->orderByConsumed = info->nOrderBy == 1 && info->aOrderBy[0].iColumn == c.iColumn && !info->aOrderBy[0].desc;
        info->estimatedCost = 50 + rows / 100;
        info->estimatedRows = static_cast<sqlite3_int64>(rows / 100) + 1;
        return SQLITE_OK;
    }
    info->idxNum = 0;
    info->estimatedCost = 100 + rows;
    info->estimatedRows = static_cast<sqlite3_int64>(rows) + 1;
    // Rows wanted in the order of one text field come in that order, so a
    // long list shows its first rows without being sorted whole first.
    if (info->nOrderBy == 1 && !info->aOrderBy[0].desc && ordinaryText(info->aOrderBy[0].iColumn)) {
        info->idxNum = kOrdered + info->aOrderBy[0].iColumn;
        info->orderByConsumed = 1;
        return SQLITE_OK;
    }
    // A scan tests each record against an upper-cased LIKE on a text field
    // before SQLite reads its columns; SQLite tests the rows it is given again.
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || c.op != kUpperLikeOp || !ordinaryText(c.iColumn)) continue;
        info->aConstraintUsage[i].argvIndex = 1;
        info->aConstraintUsage[i].omit = 0;
        info->idxNum = kScanUpperLike + c.iColumn;
        info->idxStr = sqlite3_mprintf("upper like %s", ToUtf8(vtab->columns[c.iColumn]).c_str());
        info->needToFreeIdxStr = 1;
        info->estimatedCost = 100 + rows / 2;
        info->estimatedRows = static_cast<sqlite3_int64>(rows / 10) + 1;
        break;
    }
    return SQLITE_OK;
}

// The key order of a field of the table `anchor` has open at `path`, built
// anew when the file changed since the last build; null when `stop` came
// first.
std::shared_ptr<OrderedKeys> OrderedFor(const dbf::Table& anchor, const std::string& path, int field,
                                        const std::atomic<bool>* stop = nullptr) {
    struct stat st{};
    if (stat(anchor.FilePath().c_str(), &st) != 0) throw dbf::EDbfError(path + ": cannot read the file's state");
    const uint32_t records = anchor.RecordCount();
    const uint64_t generation = anchor.Generation();
    const uint64_t serial = anchor.FileSerial();
    OrderCache& cache = Orders();
    std::lock_guard<std::mutex> lock(cache.mu);
    std::shared_ptr<OrderedKeys>& slot = cache.orders[{path, field}];
    if (slot && slot->serial == serial && slot->generation == generation && slot->records == records &&
        slot->size == st.st_size && slot->mtime.tv_sec == st.st_mtim.tv_sec && slot->mtime.tv_nsec == st.st_mtim.tv_nsec)
        return slot;
    auto keys = std::make_shared<OrderedKeys>();
    keys->serial = serial;
    keys->generation = generation;
    keys->records = records;
    keys->size = st.st_size;
    keys->mtime = st.st_mtim;
    std::string unsorted;
    std::vector<uint32_t> offsets{0}, recNos;
    offsets.reserve(records + 1);
    recNos.reserve(records);
    const FieldInfo f = anchor.Field(field);
    const uint32_t length = anchor.RecordLength();
    const uint32_t per = std::max<uint32_t>(1, (1u << 20) / std::max<uint32_t>(1, length));
    std::vector<char> block;
    for (uint32_t first = 0; first < records; first += per) {
        if (stop && stop->load()) return nullptr;
        const uint32_t n = anchor.ReadRecords(first, std::min(per, records - first), block);
        for (uint32_t i = 0; i < n; ++i) {
            const char* record = block.data() + size_t(i) * length;
            if (record[0] == '*') continue;
            const char* raw = record + f.offset;
            size_t width = static_cast<size_t>(f.width);
            while (width > 0 && (raw[width - 1] == ' ' || raw[width - 1] == 0)) --width;
            AppendUtf8(unsorted, std::string_view(raw, width));
            offsets.push_back(static_cast<uint32_t>(unsorted.size()));
            recNos.push_back(first + i + 1);
        }
    }
    // Sorted by the first eight bytes as one number, the rest of the key and
    // the record's place in the file deciding between equal beginnings.
    struct Item {
        uint64_t head;
        uint32_t index;
    };
    auto key = [&](uint32_t i) { return std::string_view(unsorted).substr(offsets[i], offsets[i + 1] - offsets[i]); };
    std::vector<Item> items(recNos.size());
    for (uint32_t i = 0; i < items.size(); ++i) {
        const std::string_view k = key(i);
        uint64_t head = 0;
        for (size_t b = 0; b < 8; ++b) head = head << 8 | (b < k.size() ? static_cast<unsigned char>(k[b]) : 0);
        items[i] = {head, i};
    }
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        if (a.head != b.head) return a.head < b.head;
        const std::string_view ka = key(a.index), kb = key(b.index);
        const size_t common = std::min<size_t>(8, std::min(ka.size(), kb.size()));
        const int c = ka.substr(common).compare(kb.substr(common));
        if (c != 0) return c < 0;
        return a.index < b.index;
    });
    // Keys are stored in key order, so the range search reads them in place.
    keys->keys.reserve(unsorted.size());
    keys->offsets.reserve(items.size() + 1);
    keys->offsets.push_back(0);
    keys->recNos.reserve(items.size());
    for (const Item& item : items) {
        keys->keys += key(item.index);
        keys->offsets.push_back(static_cast<uint32_t>(keys->keys.size()));
        keys->recNos.push_back(recNos[item.index]);
    }
    slot = keys;
    return slot;
}

// Moves the cursor to the first live record from its position in key order.
// Over a current order every record is live: it is read when a column needs it.
void SettleOrdered(DbfCursor* cursor) {
    if (cursor->ordered->Current(cursor->table)) {
        cursor->moved = false;
        cursor->eof = cursor->position >= cursor->end;
        return;
    }
    cursor->moved = true;
    while (cursor->position < cursor->end && !cursor->table.MoveTo(cursor->ordered->recNos[cursor->position]))
        ++cursor->position;
    cursor->eof = cursor->position >= cursor->end;
}

// The record of the cursor's place in key order, read now.
void MoveOrdered(DbfCursor* cursor) {
    if (cursor->moved) return;
    const uint32_t recNo = cursor->ordered->recNos[cursor->position];
    if (!cursor->table.MoveTo(recNo))
        throw dbf::EDbfError(cursor->table.TableName() + ": record " + std::to_string(recNo) + " is gone");
    cursor->moved = true;
}

// The file may have been replaced since the query was prepared (an import
// copies new tables over the old ones): then the anchor follows it.
void Refresh(DbfVtab* vtab) {
    if (vtab->anchor.Active() && !vtab->anchor.IsStale()) return;
    vtab->anchor.Close();
    vtab->anchor.Open();
    bool same = vtab->anchor.FieldCount() == static_cast<int>(vtab->columns.size());
    for (size_t i = 0; same && i < vtab->columns.size(); ++i)
        same = vtab->anchor.Field(static_cast<int>(i)).name == vtab->columns[i];
    if (!same) throw dbf::EDbfError(vtab->path + ": the table's fields changed; prepare the query again");
}

int Open(sqlite3_vtab* v, sqlite3_vtab_cursor** out) {
    auto* vtab = static_cast<DbfVtab*>(v);
    auto cursor = std::make_unique<DbfCursor>();
    try {
        Refresh(vtab);
        cursor->table.OpenShared(vtab->anchor);
    } catch (const std::exception& e) {
        return Error(v, e.what());
    }
    *out = cursor.release();
    return SQLITE_OK;
}

int CloseCursor(sqlite3_vtab_cursor* c) {
    delete static_cast<DbfCursor*>(c);
    return SQLITE_OK;
}

// The value of a constraint as the field would hold it; false when no row
// can match, or (with `scan`) when the lookup cannot be trusted to find
// every match and the whole table must be read instead.
bool ValueFor(const FieldInfo& f, sqlite3_value* value, Variant& out, bool& scan) {
    scan = f.dbfType == 'M';   // memo texts have no lookup
    if (scan) return true;
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
    case SQLITE_BLOB: return false;
    case SQLITE_INTEGER: out = Variant(static_cast<long long>(sqlite3_value_int64(value))); return true;
    case SQLITE_FLOAT:
        if (f.type == dbf::FieldType::String) {
            scan = true;   // SQLite compares its own text form of the number
            return true;
        }
        out = Variant(sqlite3_value_double(value));
        return true;
    default: {
        std::string text = FromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(value)));
        if (f.type != dbf::FieldType::String) {
            // A text compared with a numeric column counts when it reads as
            // a number.
            try {
                out = Variant(Variant(text).AsFloat());
            } catch (const EConvertError&) {
                return false;
            }
            return true;
        }
        out = Variant(std::move(text));
        return true;
    }
    }
}

// The value an integer field must hold to equal `value` as SQLite compares
// them (a text that reads as a number is that number); false when no value
// of the field can: not a whole number, out of the field's range, or the
// one number the field cannot tell from an empty one.
bool ExactInteger(sqlite3_value* value, int32_t& out) {
    int type = sqlite3_value_type(value);
    sqlite3_value* converted = nullptr;
    if (type == SQLITE_TEXT) {
        converted = sqlite3_value_dup(value);
        if (!converted) return false;
        type = sqlite3_value_numeric_type(converted);
        value = converted;
    }
    bool ok = false;
    if (type == SQLITE_INTEGER) {
        const sqlite3_int64 v = sqlite3_value_int64(value);
        ok = v > INT32_MIN && v <= INT32_MAX;
        if (ok) out = static_cast<int32_t>(v);
    } else if (type == SQLITE_FLOAT) {
        const double d = sqlite3_value_double(value);
        ok = d > INT32_MIN && d <= INT32_MAX && d == std::floor(d);
        if (ok) out = static_cast<int32_t>(d);
    }
    sqlite3_value_free(converted);
    return ok;
}

int Filter(sqlite3_vtab_cursor* c, int idxNum, const char*, int argc, sqlite3_value** argv) {
    auto* cursor = static_cast<DbfCursor*>(c);
    try {
        cursor->seeking = false;
        cursor->ordered.reset();
        cursor->moved = true;
        cursor->blockScan = false;
        cursor->filter.reset();
        if (idxNum >= kScanUpperLike) {
            // NULL matches nothing; a pattern 1257 cannot hold leaves the
            // testing to SQLite.
            if (argc > 0 && sqlite3_value_type(argv[0]) == SQLITE_NULL) {
                cursor->eof = true;
                return SQLITE_OK;
            }
            if (argc > 0) {
                const char* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
                if (text)
                    cursor->filter = RawUpperLike::For(cursor->table.Field(idxNum - kScanUpperLike),
                                                       std::string_view(text, std::strlen(text)));
            }
            cursor->blockScan = true;
            LoadBlock(cursor, 0);
            SettleBlock(cursor);
            return SQLITE_OK;
        }
        if (idxNum >= kOrdered) {
            const bool like = idxNum >= kOrderedLike;
            const int field = idxNum - (like ? kOrderedLike : kOrdered);
            auto* vtab = static_cast<DbfVtab*>(c->pVtab);
            cursor->ordered = OrderedFor(vtab->anchor, vtab->path, field);
            cursor->orderedField = field;
            const OrderedKeys& keys = *cursor->ordered;
            cursor->position = 0;
            cursor->end = keys.recNos.size();
            if (like && argc > 0 && sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
                // The pattern's beginning up to its first wildcard: every
                // match starts with it.
                std::string_view pattern(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                                         sqlite3_value_bytes(argv[0]));
                const std::string_view prefix = pattern.substr(0, pattern.find_first_of("%_"));
                size_t lo = 0, hi = keys.recNos.size();
                while (lo < hi) {
                    const size_t mid = (lo + hi) / 2;
                    if (keys.Key(mid) < prefix) lo = mid + 1; else hi = mid;
                }
                cursor->position = lo;
                size_t stop = lo;
                hi = keys.recNos.size();
                while (stop < hi) {
                    const size_t mid = (stop + hi) / 2;
                    if (keys.Key(mid).substr(0, prefix.size()) == prefix) stop = mid + 1; else hi = mid;
                }
                cursor->end = stop;
            }
            SettleOrdered(cursor);
            return SQLITE_OK;
        }
        if (idxNum > kExactLookup && argc > 0) {
            const int field = idxNum - kExactLookup - 1;
            int32_t value = 0;
            cursor->seeking = true;
            cursor->eof = !ExactInteger(argv[0], value) || !cursor->table.SeekFirst(field, Variant(value));
            return SQLITE_OK;
        }
        if (idxNum > 0 && argc > 0) {
            int field = idxNum - 1;
            Variant value;
            bool scan = false;
            if (!ValueFor(cursor->table.Field(field), argv[0], value, scan)) {
                cursor->eof = true;
                return SQLITE_OK;
            }
            if (!scan) {
                bool found = false;
                try {
                    found = cursor->table.SeekFirst(field, value);
                } catch (const EConvertError&) {
                    found = false;
                }
                cursor->seeking = true;
                cursor->eof = !found;
                return SQLITE_OK;
            }
        }
        cursor->blockScan = true;
        LoadBlock(cursor, 0);
        SettleBlock(cursor);
    } catch (const std::exception& e) {
        return Error(c->pVtab, e.what());
    }
    return SQLITE_OK;
}

int NextRow(sqlite3_vtab_cursor* c) {
    auto* cursor = static_cast<DbfCursor*>(c);
    try {
        if (cursor->blockScan) {
            RefreshBlock(cursor);
            ++cursor->blockAt;
            SettleBlock(cursor);
        } else if (cursor->ordered) {
            ++cursor->position;
            SettleOrdered(cursor);
        } else if (cursor->seeking) {
            cursor->eof = !cursor->table.SeekNext();
        } else {
            cursor->table.Next();
            cursor->eof = cursor->table.Eof();
        }
    } catch (const std::exception& e) {
        return Error(c->pVtab, e.what());
    }
    return SQLITE_OK;
}

int AtEnd(sqlite3_vtab_cursor* c) { return static_cast<DbfCursor*>(c)->eof ? 1 : 0; }

int Column(sqlite3_vtab_cursor* c, sqlite3_context* ctx, int i) {
    auto* cursor = static_cast<DbfCursor*>(c);
    if (sqlite3_vtab_nochange(ctx)) return SQLITE_OK;   // an UPDATE that leaves this column alone
    try {
        if (cursor->ordered) {
            // The key of the walk is at hand in its order.
            if (i == cursor->orderedField && !cursor->moved) {
                const std::string_view key = cursor->ordered->Key(cursor->position);
                sqlite3_result_text(ctx, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
                return SQLITE_OK;
            }
            MoveOrdered(cursor);
        }
        const FieldInfo& f = cursor->table.Field(i);
        if (cursor->blockScan) {
            RefreshBlock(cursor);
            const char* raw = cursor->Record() + f.offset;
            if (f.dbfType == 'C') {
                ResultText(cursor, ctx, raw, static_cast<size_t>(f.width));
                return SQLITE_OK;
            }
            // A memo text lies in its own file: the cursor goes to the record.
            if (f.dbfType == 'M' && !cursor->table.MoveTo(cursor->BlockRecNo()))
                throw dbf::EDbfError(cursor->table.TableName() + ": record " + std::to_string(cursor->BlockRecNo()) +
                                     " is gone");
        }
        if (f.dbfType == 'M') {
            const std::string text = cursor->table.Get(i).AsString();
            cursor->text.clear();
            AppendUtf8(cursor->text, text);
            sqlite3_result_text(ctx, cursor->text.data(), static_cast<int>(cursor->text.size()), SQLITE_TRANSIENT);
            return SQLITE_OK;
        }
        if (f.dbfType == 'C') {
            const std::string_view raw = cursor->table.RawField(i);
            ResultText(cursor, ctx, raw.data(), raw.size());
            return SQLITE_OK;
        }
        const Variant v = cursor->blockScan ? dbf::DecodeField(f, cursor->Record() + f.offset) : cursor->table.Get(i);
        switch (v.type()) {
        case Variant::Type::Null: sqlite3_result_null(ctx); break;
        case Variant::Type::Bool:
        case Variant::Type::Int: sqlite3_result_int64(ctx, v.AsInt64()); break;
        default: sqlite3_result_double(ctx, v.AsFloat()); break;
        }
    } catch (const std::exception& e) {
        return Error(c->pVtab, e.what());
    }
    return SQLITE_OK;
}

int Rowid(sqlite3_vtab_cursor* c, sqlite3_int64* rowid) {
    auto* cursor = static_cast<DbfCursor*>(c);
    *rowid = cursor->blockScan                    ? cursor->BlockRecNo()
             : cursor->ordered && !cursor->moved ? cursor->ordered->recNos[cursor->position]
                                                 : cursor->table.RecNo();
    return SQLITE_OK;
}

Variant FromSqlite(sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: return Variant(static_cast<long long>(sqlite3_value_int64(value)));
    case SQLITE_FLOAT: return Variant(sqlite3_value_double(value));
    case SQLITE_TEXT: return Variant(FromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(value))));
    default: return Variant();
    }
}

// UPDATE writes through the engine, one post per changed row. Rows are
// neither added nor deleted through SQL.
int Update(sqlite3_vtab* v, int argc, sqlite3_value** argv, sqlite3_int64*) {
    auto* vtab = static_cast<DbfVtab*>(v);
    if (argc == 1) return Error(v, vtab->path + ": rows cannot be deleted through SQL");
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return Error(v, vtab->path + ": rows cannot be added through SQL");
    if (sqlite3_value_int64(argv[0]) != sqlite3_value_int64(argv[1]))
        return Error(v, vtab->path + ": the row number cannot change");
    try {
        if (!vtab->writer) {
            vtab->writer = std::make_unique<dbf::Table>();
            vtab->writer->OpenShared(vtab->anchor);
        }
        dbf::Table& t = *vtab->writer;
        if (!t.MoveTo(static_cast<uint32_t>(sqlite3_value_int64(argv[0]))))
            return Error(v, vtab->path + ": the row is gone");
        t.Edit();
        for (int i = 2; i < argc; ++i) {
            if (sqlite3_value_nochange(argv[i])) continue;
            const FieldInfo& f = t.Field(i - 2);
            Variant value = FromSqlite(argv[i]);
            if (f.dbfType == '+') {
                if (value == t.Get(i - 2)) continue;
                return Error(v, vtab->path + ": field " + f.name + " is numbered by the table");
            }
            t.Set(i - 2, value);
        }
        t.Post();
    } catch (const std::exception& e) {
        if (vtab->writer) vtab->writer->Cancel();
        return Error(v, e.what());
    }
    return SQLITE_OK;
}

int Begin(sqlite3_vtab*) { return SQLITE_OK; }

int End(sqlite3_vtab* v) {
    static_cast<DbfVtab*>(v)->writer.reset();
    return SQLITE_OK;
}

void UpperLikeFunction(sqlite3_context* ctx, int, sqlite3_value** argv);

// `upper_like` on a column of a table: a condition the table is told of.
int FindFunction(sqlite3_vtab*, int args, const char* name, void (**function)(sqlite3_context*, int, sqlite3_value**),
                 void** arg) {
    if (args != 2 || sqlite3_stricmp(name, "upper_like") != 0) return 0;
    *function = UpperLikeFunction;
    *arg = nullptr;
    return kUpperLikeOp;
}

const sqlite3_module kModule = [] {
    sqlite3_module m{};
    m.iVersion = 1;
    m.xCreate = Connect;
    m.xConnect = Connect;
    m.xBestIndex = BestIndex;
    m.xDisconnect = Disconnect;
    m.xDestroy = Disconnect;
    m.xOpen = Open;
    m.xClose = CloseCursor;
    m.xFilter = Filter;
    m.xNext = NextRow;
    m.xEof = AtEnd;
    m.xColumn = Column;
    m.xRowid = Rowid;
    m.xUpdate = Update;
    m.xBegin = Begin;
    m.xSync = Begin;
    m.xCommit = End;
    m.xRollback = End;
    m.xFindFunction = FindFunction;
    return m;
}();

// Upper() that knows the letters of code page 1257.
void UpperFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const unsigned char* text = sqlite3_value_text(argv[0]);
    if (!text) {
        sqlite3_result_null(ctx);
        return;
    }
    const size_t n = static_cast<size_t>(sqlite3_value_bytes(argv[0]));
    thread_local std::string upper;
    if (upper.size() < n + 1) upper.resize(n + 1);
    const size_t length = localsql::UpperUtf8Into(upper.data(), std::string_view(reinterpret_cast<const char*>(text), n));
    // Ended by a zero byte, as a text SQLite is to read again (by LIKE) must be.
    upper[length] = 0;
    // sqlite3_value_bytes counts to the end, strlen to the first zero byte.
    const bool zero = std::strlen(reinterpret_cast<const char*>(text)) != n;
    sqlite3_result_text(ctx, upper.data(), zero ? static_cast<int>(length) : -1, SQLITE_TRANSIENT);
}

// Upper(text) LIKE pattern, answered as the two would answer it: NULL when
// either is NULL, LIKE's own rules (case-sensitive here, '%' and '_', which
// takes one character) through SQLite's GLOB with the pattern translated.
void UpperLikeFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const unsigned char* pattern = sqlite3_value_text(argv[1]);
    const int patternBytes = sqlite3_value_bytes(argv[1]);
    if (patternBytes > sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    const unsigned char* text = sqlite3_value_text(argv[0]);
    if (!text || !pattern) return;
    // Both are read to their first zero byte, as LIKE reads them.
    const std::string_view source(reinterpret_cast<const char*>(text));
    thread_local std::string upper, glob;
    if (upper.size() < source.size() + 1) upper.resize(source.size() + 1);
    upper[localsql::UpperUtf8Into(upper.data(), source)] = 0;
    glob.clear();
    for (const unsigned char* p = pattern; *p; ++p) {
        switch (*p) {
        case '%': glob += '*'; break;
        case '_': glob += '?'; break;
        case '*': glob += "[*]"; break;
        case '?': glob += "[?]"; break;
        case '[': glob += "[[]"; break;
        default: glob += static_cast<char>(*p);
        }
    }
    sqlite3_result_int(ctx, sqlite3_strglob(glob.c_str(), upper.c_str()) == 0);
}

bool OnlyBlanks(const char* tail) {
    for (; tail && *tail; ++tail)
        if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';') return false;
    return true;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StemOf(const std::string& path) {
    std::string name = BaseName(path);
    size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

// ---------------------------------------------------------------------------

SqlQuery::SqlQuery() = default;

SqlQuery::~SqlQuery() { Disconnect(); }

void SqlQuery::SetDatabaseName(std::string folder) {
    if (folder != folder_) Disconnect();
    folder_ = std::move(folder);
}

void SqlQuery::SetSql(std::string text) {
    if (text == sql_) return;
    Disconnect();
    sql_ = std::move(text);
}

void SqlQuery::Fail(const std::string& what) const {
    throw ESqlError(what + " [" + sql_ + "]");
}

namespace localsql {

void PrepareSqlEngine() {
    static std::once_flag once;
    // SQLite counts its memory under a lock of its own at every allocation
    // unless told not to, before its first use; nothing here reads the count.
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

int AddSqlFunctions(sqlite3* db) {
    // LIKE compares case-sensitively, as the original engine did; the
    // queries that want otherwise compare Upper() of both sides.
    int rc = sqlite3_exec(db, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "upper", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, UpperFunction,
                                        nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(db, "upper_like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                        UpperLikeFunction, nullptr, nullptr, nullptr);
    return rc;
}

}  // namespace localsql

void PrepareKeyOrder(const std::string& folder, const std::string& table, const std::string& field,
                     const std::atomic<bool>& stop) {
    dbf::Table t;
    t.SetDatabaseName(folder);
    t.SetTableName(table);
    const std::string path = t.FilePath();
    t.Open();
    OrderedFor(t, path, t.FieldByName(field), &stop);
}

void SqlQuery::Connect() {
    if (db_) return;
    localsql::PrepareSqlEngine();
    context_ = std::make_unique<Context>();
    if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        Disconnect();
        Fail("cannot start the SQL engine: " + message);
    }
    if (sqlite3_create_module_v2(db_, "dbf", &kModule, context_.get(), nullptr) != SQLITE_OK ||
        localsql::AddSqlFunctions(db_) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db_);
        Disconnect();
        Fail("cannot start the SQL engine: " + message);
    }
}

void SqlQuery::Disconnect() {
    active_ = false;
    eof_ = true;
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    context_.reset();
}

void SqlQuery::Prepare() {
    if (stmt_) return;
    if (sql_.empty()) Fail("no query text");
    Connect();
    // Each table the text names becomes a virtual table "tN"; a table
    // without an alias keeps its file name's stem as one (Code.dbf: Code).
    const std::string sql = localsql::RewriteUpperLike(sql_);
    std::vector<localsql::TableRef> refs = localsql::FindTableRefs(sql);
    std::map<std::string, std::string> byPath;
    std::map<std::string, int> stems;
    for (const auto& ref : refs) stems[UpperCase(StemOf(ref.name))]++;
    std::string text;
    size_t at = 0;
    for (const auto& ref : refs) {
        dbf::Table probe;
        std::string name = ref.name;
        for (char& ch : name)
            if (ch == '\\') ch = '/';
        probe.SetDatabaseName(folder_);
        probe.SetTableName(name);
        // A name without an extension is a dBase table.
        if (!probe.Exists() && StemOf(name).size() == BaseName(name).size()) {
            probe.SetTableName(name + ".dbf");
            if (!probe.Exists()) probe.SetTableName(name);
        }
        std::string path = probe.FilePath();
        if (!probe.Exists()) Fail(path + ": the table does not exist");
        auto it = byPath.find(path);
        if (it == byPath.end()) {
            std::string vname = "t";
            vname += std::to_string(byPath.size() + 1);
            context_->paths.push_back(path);
            std::string create = "CREATE VIRTUAL TABLE temp." + vname + " USING dbf(" +
                                 std::to_string(context_->paths.size() - 1) + ")";
            char* err = nullptr;
            if (sqlite3_exec(db_, create.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
                std::string message = err ? FromUtf8(err) : sqlite3_errmsg(db_);
                sqlite3_free(err);
                Disconnect();
                Fail(message);
            }
            it = byPath.emplace(path, vname).first;
        }
        text += ToUtf8(sql.substr(at, ref.begin - at));
        text += it->second;
        std::string stem = StemOf(name);
        if (!ref.hasAlias && !ref.target && !stem.empty() && stems[UpperCase(stem)] == 1)
            text += " AS " + Quote(ToUtf8(stem));
        at = ref.end;
    }
    text += ToUtf8(sql.substr(at));
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &stmt_, &tail) != SQLITE_OK) {
        std::string message = FromUtf8(sqlite3_errmsg(db_));
        Disconnect();
        Fail(message);
    }
    if (!stmt_ || !OnlyBlanks(tail)) {
        Disconnect();
        Fail("one statement at a time");
    }
}

void SqlQuery::Unprepare() { Disconnect(); }

std::vector<std::string> SqlQuery::ParamNames() {
    Prepare();
    std::vector<std::string> names;
    for (int i = 1; i <= sqlite3_bind_parameter_count(stmt_); ++i) {
        const char* name = sqlite3_bind_parameter_name(stmt_, i);
        names.push_back(name ? FromUtf8(name + 1) : std::string());
    }
    return names;
}

void SqlQuery::SetParam(std::string_view name, const Variant& value) {
    Prepare();
    Close();
    if (!name.empty() && name.front() == ':') name.remove_prefix(1);
    bool found = false;
    for (int i = 1; i <= sqlite3_bind_parameter_count(stmt_); ++i) {
        const char* p = sqlite3_bind_parameter_name(stmt_, i);
        if (!p || !SameText(FromUtf8(p + 1), name)) continue;
        found = true;
        int rc;
        switch (value.type()) {
        case Variant::Type::Null: rc = sqlite3_bind_null(stmt_, i); break;
        case Variant::Type::Bool:
        case Variant::Type::Int: rc = sqlite3_bind_int64(stmt_, i, value.AsInt64()); break;
        case Variant::Type::Double:
        case Variant::Type::DateTime: rc = sqlite3_bind_double(stmt_, i, value.AsFloat()); break;
        case Variant::Type::String: {
            std::string utf8 = ToUtf8(value.AsString());
            rc = sqlite3_bind_text(stmt_, i, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
            break;
        }
        default: Fail("parameter " + std::string(name) + ": a list of values cannot be bound");
        }
        if (rc != SQLITE_OK) Fail("parameter " + std::string(name) + ": " + sqlite3_errmsg(db_));
    }
    if (!found) Fail("parameter " + std::string(name) + " not found");
}

void SqlQuery::Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        eof_ = false;
        return;
    }
    eof_ = true;
    if (rc == SQLITE_DONE) return;
    std::string message = FromUtf8(sqlite3_errmsg(db_));
    sqlite3_reset(stmt_);
    active_ = false;
    Fail(message);
}

void SqlQuery::Open() {
    Prepare();
    Close();
    active_ = true;
    atFirst_ = true;
    Step();
}

void SqlQuery::Close() {
    if (stmt_) sqlite3_reset(stmt_);   // ends the scan; the parameters stay bound
    active_ = false;
    eof_ = true;
}

void SqlQuery::Next() {
    if (!active_ || eof_) return;
    atFirst_ = false;
    Step();
}

void SqlQuery::First() {
    if (active_ && atFirst_) return;
    Open();
}

int SqlQuery::FieldCount() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

std::string SqlQuery::FieldName(int index) const {
    if (index < 0 || index >= FieldCount()) Fail("field index " + std::to_string(index) + " out of range");
    return FromUtf8(sqlite3_column_name(stmt_, index));
}

int SqlQuery::FieldIndex(std::string_view name) const {
    for (int i = 0; i < FieldCount(); ++i)
        if (SameText(FromUtf8(sqlite3_column_name(stmt_, i)), name)) return i;
    return -1;
}

Variant SqlQuery::Field(int index) const {
    if (!active_ || eof_) Fail("no current row");
    if (index < 0 || index >= FieldCount()) Fail("field index " + std::to_string(index) + " out of range");
    const char* declared = sqlite3_column_decltype(stmt_, index);
    switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_NULL: return Variant();
    case SQLITE_INTEGER: {
        long long v = sqlite3_column_int64(stmt_, index);
        if (declared && std::strcmp(declared, "BOOLEAN") == 0) return Variant(v != 0);
        if (declared && (std::strcmp(declared, "DATE") == 0 || std::strcmp(declared, "TIMESTAMP") == 0))
            return Variant::DateTime(static_cast<double>(v));
        return Variant(v);
    }
    case SQLITE_FLOAT: {
        double v = sqlite3_column_double(stmt_, index);
        if (declared && (std::strcmp(declared, "DATE") == 0 || std::strcmp(declared, "TIMESTAMP") == 0))
            return Variant::DateTime(v);
        return Variant(v);
    }
    default: {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
        return Variant(FromUtf8(std::string_view(text, sqlite3_column_bytes(stmt_, index))));
    }
    }
}

Variant SqlQuery::FieldByName(std::string_view name) const {
    int i = FieldIndex(name);
    if (i < 0) Fail("field " + std::string(name) + " not found");
    return Field(i);
}

int SqlQuery::ExecSql() {
    Prepare();
    Close();
    int before = sqlite3_total_changes(db_);
    int rc;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        std::string message = FromUtf8(sqlite3_errmsg(db_));
        sqlite3_reset(stmt_);
        Fail(message);
    }
    sqlite3_reset(stmt_);
    return sqlite3_total_changes(db_) - before;
}

std::vector<std::string> SqlQuery::Plan() {
    Prepare();
    std::vector<std::string> lines;
    const char* text = sqlite3_sql(stmt_);
    std::string explain = std::string("EXPLAIN QUERY PLAN ") + text;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, explain.c_str(), -1, &s, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db_));
    while (sqlite3_step(s) == SQLITE_ROW) lines.push_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 3)));
    sqlite3_finalize(s);
    return lines;
}

}  // namespace platform
