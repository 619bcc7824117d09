/*
 * Writes a Customer.dbf for a test and reads it back as plain text. The constructor appends the
 * given rows and closes the table, after which screens work on the folder through Path() and
 * Rows() shows what they left there. The temporary folder belongs to the object, so the object
 * must outlive the screens that use its path.
 */
#pragma once
// A local customer table in a temporary folder, filled row by row.
#include <string>
#include <vector>

#include "data/tables/customer.h"
#include "platform/localsql/localsql.h"
#include "platform/text/text.h"
#include "tests/ui/widgets/qt_test_app.h"

struct CustomerRow {
    std::string id, code, name, addr, reg_num, pvn_num;
};

class CustomerFolder {
public:
    explicit CustomerFolder(const std::vector<CustomerRow>& rows = {}) {
        TZirCustomer table;
        table.Open(folder.Path());
        table.OpenIfExists();
        // The iid is not set here: rows come back numbered from 1 in the order they were appended.
        for (const auto& r : rows) {
            table.Append();
            table.SetFieldValue("id", platform::Variant(r.id));
            table.SetFieldValue("code", platform::Variant(r.code));
            table.SetFieldValue("name", platform::Variant(r.name));
            table.SetFieldValue("addr", platform::Variant(r.addr));
            table.SetFieldValue("reg_num", platform::Variant(r.reg_num));
            table.SetFieldValue("pvn_num", platform::Variant(r.pvn_num));
            table.Post();
        }
        table.Close();
    }
    const std::string& Path() const { return folder.Path(); }

    // Every stored row as "iid|id|code|name|addr|reg_num|pvn_num", in table order.
    std::vector<std::string> Rows() const {
        platform::SqlQuery q;
        q.SetDatabaseName(folder.Path());
        q.SetSql("SELECT iid, id, code, name, addr, reg_num, pvn_num FROM Customer.dbf");
        q.Open();
        std::vector<std::string> rows;
        for (; !q.Eof(); q.Next()) {
            std::string line;
            // TrimRight drops the blanks that pad dbf character fields. An empty last field still
            // leaves its bar, as in "4|5|20|Alfa Office|Cesis|LV2|".
            for (int i = 0; i < 7; ++i) line += (i ? "|" : "") + platform::TrimRight(q.Field(i).AsString());
            rows.push_back(line);
        }
        return rows;
    }

private:
    TempFolder folder;
};
