#pragma once
// Pieces the customer screens share: text crossing to the widgets, the local
// customer query filled into a grid, and the keyboards bound to one display.
#include <array>
#include <memory>
#include <string>

#include <QString>

#include "links/central/rests.h"

class QLineEdit;
class QTableWidget;
class QWidget;
class TFuncKeyboard;
class TRegimLayoutSource;

namespace platform {
class IniFile;
class SqlQuery;
}

QString CustomerUi(const std::string& text);
std::string CustomerText(const QLineEdit* edit);
void SetCustomerText(QLineEdit* edit, const std::string& text);

// What the customer screens need of the settings.
struct TCustomerScreenSettings {
    std::string dataFolder = ".";   // the folder of Customer.dbf
    // [RestControl] Address (default "127.0.0.1") and DatabaseName (default
    // empty: no central client database) with the central credentials.
    TCentralDbSettings central{"127.0.0.1", "", "VORNSHOP", ""};
    bool customerEditAfterCard = true;   // [General] CustomerEditAfterCard
    TRegimLayoutSource* layouts = nullptr;   // the controller's regim layouts
    // The link to the central database the desk shares (its limit, and what
    // it knows of a database that stopped answering); null: the form keeps
    // one of its own.
    TCentralLink* link = nullptr;
};

// The settings as the program's ini file holds them: [RestControl] Address,
// DatabaseName (empty: no central client database), UserName, Password, and
// [General] CustomerEditAfterCard.
TCustomerScreenSettings LoadCustomerScreenSettings(const platform::IniFile& ini, std::string dataFolder,
                                                   TRegimLayoutSource* layouts, TCentralLink* link = nullptr);

// The four list filters; a filter key sets one and empties the other three.
struct TCustomerFilters {
    enum { Code, Name, Address, RegNum };
    std::array<std::string, 4> text;
    void Set(int which, const std::string& value) {
        for (auto& t : text) t.clear();
        text[which] = value;
    }
    void Clear() { Set(Code, ""); }
};

// The WHERE and ORDER BY of the customer queries for the filters, with the
// typed text bound as :F (never spliced into the text). `onlyRegister` keeps
// the rows whose id is "0"; `registerOrder` lists them unfiltered in table order.
std::string CustomerFilterSql(const TCustomerFilters& filters, bool onlyRegister);
void BindCustomerFilter(platform::SqlQuery& query, const TCustomerFilters& filters);

// Fills the grid from the open query, one column a field, and selects the first row.
void FillGridFromQuery(QTableWidget& grid, platform::SqlQuery& query, int columns);
std::string GridCell(const QTableWidget& grid, int row, int column);

// Makes sure Customer.dbf exists in the folder, so the list queries find it.
void EnsureCustomerTable(const std::string& folder);

// Loads a regim's page into a keyboard; a layout that cannot be built leaves
// the keyboard empty rather than failing the screen.
void LoadCustomerKeyboardPage(TFuncKeyboard& keyboard, TRegimLayoutSource* layouts, int regim);
