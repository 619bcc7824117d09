#pragma once
// Finding the tables a query names, so that each can be opened and put in
// place under a name SQLite accepts ("Code.dbf" would read as a schema and
// a table, a quoted path as a plain identifier).
#include <string>
#include <string_view>
#include <vector>

namespace platform::localsql {

struct TableRef {
    std::string name;     // as written, quotes removed: "Code.dbf", "/data/x.ft"
    size_t begin = 0;     // the span of the reference in the text
    size_t end = 0;
    bool hasAlias = false;
    bool target = false;  // UPDATE, INSERT INTO or DELETE FROM names it
};

std::vector<TableRef> FindTableRefs(std::string_view sql);

// The text with each `Upper(column) LIKE <parameter or string>` that stands
// as a condition of its own written as `upper_like(column, <same>)`: the
// same answer, in a form a table can test on its rows while it reads them.
// Anything the rewrite could change the meaning of (an operator binding
// tighter than LIKE beside it, an ESCAPE, a BETWEEN's bound) stays as written.
std::string RewriteUpperLike(std::string_view sql);

}  // namespace platform::localsql
