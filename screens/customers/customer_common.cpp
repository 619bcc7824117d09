/*
 * Carries the customer screens' text between code page 1257 and Qt strings, reads their settings,
 * and runs the filtered customer query into a grid. CustomerFilterSql and BindCustomerFilter work
 * as a pair: both test the filters in the same order, so the :F in the SQL and the value bound to
 * it come from the same filter. The caller binds before it opens the query, then hands it to
 * FillGridFromQuery, and GridCell turns a cell back into 1257 text.
 */
#include "screens/customers/customer_common.h"

#include <QLineEdit>
#include <QTableWidget>

#include "ui/keyboards/func_keyboard.h"
#include "base/logs/logs.h"
#include "data/tables/customer.h"
#include "platform/ini/ini.h"
#include "platform/localsql/localsql.h"
#include "platform/text/text.h"

QString CustomerUi(const std::string& text) { return QString::fromStdString(platform::Cp1257ToUtf8(text)); }

std::string CustomerText(const QLineEdit* edit) { return platform::Utf8ToCp1257(edit->text().toStdString()); }

void SetCustomerText(QLineEdit* edit, const std::string& text) { edit->setText(CustomerUi(text)); }

TCustomerScreenSettings LoadCustomerScreenSettings(const platform::IniFile& ini, std::string dataFolder,
                                                   TRegimLayoutSource* layouts, TCentralLink* link) {
    TCustomerScreenSettings s;
    s.dataFolder = std::move(dataFolder);
    s.central.Address = ini.ReadString("RestControl", "Address", "127.0.0.1");
    // The empty default makes IsSet() false on a till without this key, and the select form then
    // refuses to number, insert or update clients.
    s.central.DatabaseName = ini.ReadString("RestControl", "DatabaseName", "");
    s.central.UserName = ini.ReadString("RestControl", "UserName", "VORNSHOP");
    s.central.Password = ini.ReadString("RestControl", "Password", "");
    // A missing key counts as 1; a value other than 1 turns the editing off.
    s.customerEditAfterCard = ini.ReadInteger("General", "CustomerEditAfterCard", 1) == 1;
    s.layouts = layouts;
    s.link = link;
    return s;
}

std::string CustomerFilterSql(const TCustomerFilters& f, bool onlyRegister) {
    const std::string reg = onlyRegister ? "id = '0' AND " : "";
    if (!f.text[TCustomerFilters::Code].empty()) return " WHERE " + reg + "code LIKE :F ORDER BY code";
    static const char* const columns[] = {nullptr, "name", "addr", "reg_num"};
    // The query must select Upper(name) as UpperName, because these filters sort by that alias. A
    // name filter "ber" gives WHERE Upper(name) LIKE :F, bound as "%BER%", while a code filter
    // "12" is bound as "12%" and matches only the start of the code.
    for (int i = TCustomerFilters::Name; i <= TCustomerFilters::RegNum; ++i)
        if (!f.text[i].empty())
            return " WHERE " + reg + "Upper(" + columns[i] + ") LIKE :F ORDER BY UpperName, code";
    return onlyRegister ? " WHERE id = '0'" : " ORDER BY code";
}

void BindCustomerFilter(platform::SqlQuery& query, const TCustomerFilters& f) {
    if (!f.text[TCustomerFilters::Code].empty()) {
        query.SetParam("F", platform::Variant(f.text[TCustomerFilters::Code] + "%"));
        return;
    }
    for (int i = TCustomerFilters::Name; i <= TCustomerFilters::RegNum; ++i)
        if (!f.text[i].empty()) {
            query.SetParam("F", platform::Variant("%" + platform::UpperCase(f.text[i]) + "%"));
            return;
        }
}

void FillGridFromQuery(QTableWidget& grid, platform::SqlQuery& query, int columns) {
    grid.clearContents();
    grid.setRowCount(0);
    for (; !query.Eof(); query.Next()) {
        const int row = grid.rowCount();
        grid.insertRow(row);
        for (int c = 0; c < columns; ++c)
            grid.setItem(row, c, new QTableWidgetItem(CustomerUi(platform::TrimRight(query.Field(c).AsString()))));
    }
    // Setting the current cell from code raises no cellClicked, so a caller that shows the
    // selected row elsewhere must refresh that itself.
    if (grid.rowCount() > 0) grid.setCurrentCell(0, 1);
}

std::string GridCell(const QTableWidget& grid, int row, int column) {
    const QTableWidgetItem* item = grid.item(row, column);
    return item ? platform::Utf8ToCp1257(item->text().toStdString()) : std::string();
}

void EnsureCustomerTable(const std::string& folder) {
    TZirCustomer table;
    table.Open(folder);
    table.OpenIfExists();
    table.Close();
}

void LoadCustomerKeyboardPage(TFuncKeyboard& keyboard, TRegimLayoutSource* layouts, int regim) {
    if (!layouts) return;
    try {
        LoadRegimLayout(keyboard, *layouts, regim, false);
    } catch (const std::exception& e) {
        ProgramLogs().WriteErrorLog("Customer keyboard", e.what(), LogError, std::to_string(regim));
    }
}
