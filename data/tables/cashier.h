#pragma once
// The cashier table (Sman.dbf), whose record data is hex text holding ten
// values, and the one-record end-of-day table (SmanLogin.dbf).
#include <cstdint>
#include <string>

#include "data/base_table.h"
#include "data/tables/defined_table.h"
#include "platform/datetime/datetime.h"

class TTableSettings;

namespace platform {
class IniFile;
}

class TZirSman : public TZirBaseTable {
public:
    explicit TZirSman(const TTableSettings* state = nullptr);
    // Binds the folder, opens Sman.dbf (raising when it is missing) and
    // forgets the values parsed so far.
    void Open(const std::string& folder) override;
    // A reopened file may hold other cashiers at the same record numbers.
    void OpenIfExists() override;

    // Decodes the current record's data once per record.
    void ParseData();

    std::string GetCode();
    std::string GetPassword();
    std::string GetName();
    std::string GetRole();
    bool GetPriceChangeAllowed();
    bool GetReturnAllowed();
    std::string GetMaxDiscount();
    // Empty unless [General] PrintSureName is set.
    std::string GetSurname();
    std::string GetCardNumber();
    std::string GetCardKey();

    // The first cashier with the code (records that do not decode are
    // skipped) has exactly this password.
    bool CheckLogin(const std::string& code, const std::string& password);
    // A cashier whose card key is the text; that record becomes current.
    bool FindByCard(const std::string& card);

private:
    const TTableSettings* state_;
    int data_ = -1;
    uint32_t parsedRecord_ = 0;
    std::string code_, password_, name_, role_, maxDiscount_, surname_, cardNumber_, cardKey_;
    bool priceChangeAllowed_ = false;
    bool returnAllowed_ = false;
};

class TSmanLogin : public TZirDefinedTable {
public:
    enum : int32_t { LastExchange = 1, LastZReport = 2 };

    TSmanLogin();
    // Reads [General] SmanLogin, then opens in the folder.
    void OpenWithSettings(const std::string& folder, const platform::IniFile& ini);
    // Binds the folder, creates a missing file and opens it.
    void Open(const std::string& folder) override;

    void MarkExchange();
    void MarkZReport();
    // The setting is on and the last end-of-day operation was a Z report.
    bool IsZReportLast();
    // When the last end-of-day operation happened; 0 when none did.
    platform::TDateTime GetDate();

    bool Flag() const { return flag_; }

private:
    void Mark(int32_t operation);
    platform::Variant ReadField(const char* name);

    bool flag_ = false;
};
