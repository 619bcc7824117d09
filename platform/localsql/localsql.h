#pragma once
// Local SQL over the dBase tables: SQLite, with a virtual-table module over
// the table engine. A query names its tables as the system's queries do: a
// file name found in the query's folder (Code.dbf, document.di), or a path
// in double quotes. Parameters are written :NAME and bound by name. Texts
// go in and come out in code page 1257.
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/exception.h"
#include "platform/dbf/variant.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

namespace localsql {
// Settings of the SQL engine for the whole process, made before its first
// use (later calls change nothing): every query's connection makes them.
void PrepareSqlEngine();
// The functions and settings every connection of the local SQL has: Upper()
// that knows the letters of code page 1257, a LIKE that minds letter case.
// For a plain SQLite database too (the benches compare one with the other).
int AddSqlFunctions(sqlite3* db);
}  // namespace localsql

// Builds ahead (when it is not kept already) the key order of a text field
// of a table in `folder`, which a query ordered by that field, or filtered
// on the beginning of its text, walks: for a worker that readies a screen's
// list before the screen is opened. Nothing when `stop` comes first.
void PrepareKeyOrder(const std::string& folder, const std::string& table, const std::string& field,
                     const std::atomic<bool>& stop);

// An error of the SQL engine; the message carries the query text.
class ESqlError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "ESqlError"; }
};

class SqlQuery {
public:
    SqlQuery();
    ~SqlQuery();
    SqlQuery(const SqlQuery&) = delete;
    SqlQuery& operator=(const SqlQuery&) = delete;

    // The folder in which plain table names are found.
    void SetDatabaseName(std::string folder);
    const std::string& DatabaseName() const { return folder_; }
    // Replacing the text closes and unprepares the query.
    void SetSql(std::string text);
    const std::string& Sql() const { return sql_; }

    // Opens every table the text names and compiles it. Open and ExecSql
    // prepare on demand; a prepared query is opened again cheaply.
    void Prepare();
    void Unprepare();
    bool Prepared() const { return stmt_ != nullptr; }

    // Parameters by name, without regard to case (":ID" or "ID"). Values
    // stay bound until changed.
    std::vector<std::string> ParamNames();
    void SetParam(std::string_view name, const Variant& value);

    // Runs the query and stands on its first row.
    void Open();
    void Close();
    bool Active() const { return active_; }
    bool Eof() const { return eof_; }
    void Next();
    // Back to the first row (runs the query again).
    void First();

    int FieldCount() const;
    std::string FieldName(int index) const;
    int FieldIndex(std::string_view name) const;   // -1 when absent
    Variant Field(int index) const;
    Variant FieldByName(std::string_view name) const;

    // Runs a statement that returns no rows; the number of rows it changed.
    int ExecSql();

    // The plan SQLite chose, one line per step (for tests and diagnosis).
    std::vector<std::string> Plan();

    struct Context;   // what the table module needs of the query

private:
    void Connect();
    void Disconnect();
    [[noreturn]] void Fail(const std::string& what) const;
    void Step();

    std::string folder_;
    std::string sql_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::unique_ptr<Context> context_;
    bool active_ = false;
    bool eof_ = true;
    bool atFirst_ = false;
};

}  // namespace platform
