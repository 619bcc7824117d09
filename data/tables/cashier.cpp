/*
 * Decodes cashier records and keeps the end-of-day mark. A cashier's values are read through
 * getters that decode the current record on demand and cache the result; the login and card
 * searches walk the table through these same getters, so a successful search ends with the found
 * cashier decoded and current. The end-of-day table is opened and closed around each mark or read,
 * and a new mark overwrites the one before.
 */
#include "data/tables/cashier.h"

#include "base/common/helpers.h"
#include "data/tables/table_settings.h"
#include "platform/ini/ini.h"
#include "platform/numbers/numbers.h"

namespace {

const TableFieldDef kSmanLoginFields[] = {
    {"Date", tfDateTime, 0},
    {"LastOperation", tfInteger, 0},
};

// Closes a table however the caller leaves.
struct CloseAfter {
    TZirBaseTable& table;
    ~CloseAfter() { table.Close(); }
};

}  // namespace

// ---------------------------------------------------------------------------

TZirSman::TZirSman(const TTableSettings* state) : TZirBaseTable("Sman.dbf"), state_(state) {}

void TZirSman::Open(const std::string& folder) {
    TZirBaseTable::Open(folder);
    table_.Open();
    data_ = FieldIndex("Data");
    // Record numbers in a dBASE table start at 1, so 0 matches no record and makes the next getter
    // decode.
    parsedRecord_ = 0;
}

void TZirSman::OpenIfExists() {
    parsedRecord_ = 0;
    TZirBaseTable::OpenIfExists();
}

void TZirSman::ParseData() {
    CheckRecord(data_);
    const uint32_t record = table_.RecNo();
    // The cache goes by record number alone: changed data in the same record is not seen until
    // another record is decoded or the table is reopened.
    if (record == parsedRecord_) return;
    std::string text = HexDecodeText(table_.Get(data_).AsString());
    // Each call takes the next value off the front of the text, so the order of these ten calls is
    // the format, and a value cannot itself hold a comma.
    std::string code = SplitToken(text, ',');
    std::string password = SplitToken(text, ',');
    std::string name = SplitToken(text, ',');
    std::string role = SplitToken(text, ',');
    const bool priceChange = platform::StrToInt(SplitToken(text, ',')) != 0;
    const bool returns = platform::StrToInt(SplitToken(text, ',')) != 0;
    std::string maxDiscount = SplitToken(text, ',');
    std::string surname = SplitToken(text, ',');
    std::string cardNumber = SplitToken(text, ',');
    std::string cardKey = SplitToken(text, ',');
    // Nothing is kept from a record that does not decode.
    code_ = std::move(code);
    password_ = std::move(password);
    name_ = std::move(name);
    role_ = std::move(role);
    priceChangeAllowed_ = priceChange;
    returnAllowed_ = returns;
    maxDiscount_ = std::move(maxDiscount);
    surname_ = tablesettings::PrintSureName(state_) ? std::move(surname) : std::string();
    cardNumber_ = std::move(cardNumber);
    cardKey_ = std::move(cardKey);
    // Set last: if record 5 fails to decode after record 4, the fields and this number both still
    // belong to record 4.
    parsedRecord_ = record;
}

std::string TZirSman::GetCode() { ParseData(); return code_; }
std::string TZirSman::GetPassword() { ParseData(); return password_; }
std::string TZirSman::GetName() { ParseData(); return name_; }
std::string TZirSman::GetRole() { ParseData(); return role_; }
bool TZirSman::GetPriceChangeAllowed() { ParseData(); return priceChangeAllowed_; }
bool TZirSman::GetReturnAllowed() { ParseData(); return returnAllowed_; }
std::string TZirSman::GetMaxDiscount() { ParseData(); return maxDiscount_; }
std::string TZirSman::GetSurname() { ParseData(); return surname_; }
std::string TZirSman::GetCardNumber() { ParseData(); return cardNumber_; }
std::string TZirSman::GetCardKey() { ParseData(); return cardKey_; }

bool TZirSman::CheckLogin(const std::string& code, const std::string& password) {
    // The callback returns true to go on and false to stop, so a full walk means that no cashier
    // has the code. After a stop the matching record is still current, and GetPassword takes its
    // value from the cache. A later cashier with the same code is not tried.
    const bool walkedToEnd = ForEachRecord(
        [&](void*, void*) {
            try {
                return GetCode() != code;
            } catch (const std::exception&) {
                return true;
            }
        },
        nullptr, nullptr);
    if (walkedToEnd) return false;
    return GetPassword() == password;
}

bool TZirSman::FindByCard(const std::string& card) {
    return !ForEachRecord(
        [&](void*, void*) {
            try {
                return GetCardKey() != card;
            } catch (const std::exception&) {
                return true;
            }
        },
        nullptr, nullptr);
}

// ---------------------------------------------------------------------------

TSmanLogin::TSmanLogin() : TZirDefinedTable("SmanLogin.dbf", kSmanLoginFields) {}

void TSmanLogin::OpenWithSettings(const std::string& folder, const platform::IniFile& ini) {
    // Only IsZReportLast looks at this setting; marks are written whether it is on or off. A plain
    // Open leaves it as it was, at first false.
    flag_ = ini.ReadInteger("General", "SmanLogin", 0) != 0;
    Open(folder);
}

void TSmanLogin::Open(const std::string& folder) {
    TZirBaseTable::Open(folder);
    OpenIfExists();
}

void TSmanLogin::Mark(int32_t operation) {
    OpenIfExists();
    CloseAfter closer{*this};
    table_.First();
    table_.Edit();   // on the empty table this appends the one record
    SetFieldValue("LastOperation", platform::Variant(operation));
    SetFieldValue("Date", platform::Variant::DateTime(platform::Now()));
    Post();
}

void TSmanLogin::MarkExchange() { Mark(LastExchange); }
void TSmanLogin::MarkZReport() { Mark(LastZReport); }

platform::Variant TSmanLogin::ReadField(const char* name) {
    OpenIfExists();
    // The returned value is built before this object closes the table, so the read happens while
    // the table is still open.
    CloseAfter closer{*this};
    if (IsEmpty()) return {};
    table_.First();
    return GetFieldValue(name);
}

bool TSmanLogin::IsZReportLast() {
    if (!flag_) return false;
    return ReadField("LastOperation").AsInteger() == LastZReport;
}

platform::TDateTime TSmanLogin::GetDate() { return ReadField("Date").AsDateTime(); }
