/*
 * Turns calls on the fiscal interface into a readable log plus simple in-memory state, so a test
 * can check both what was asked of the device and what it answered. Each override goes through
 * Record first, directly or by way of Amount. Record appends the call and then runs the failure
 * set for that name, so a failing operation is logged but changes no state and returns nothing.
 * Configure calls write the same maps a test may fill by hand, and the getters read them back. The
 * scoped holder makes one such device the current one, binds the receipt source, and puts the
 * previous device back when it goes.
 */
#pragma once
// A fiscal device for tests. It keeps its tables and counters in plain
// members that a test sets, records every call (name and arguments), and can
// be told to fail any operation with a message or a FiscalException.
//
//   ScopedRecordingFiscal fiscal;            // bound as the program's device
//   fiscal->currencies[1] = {"EUR", 0.702804};
//   fiscal->FailOn("CancelCheck", "refused");
//   ... code under test ...
//   EXPECT_EQ(fiscal->Count("CancelCheck"), 1);
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/catalogue/messages.h"
#include "devices/fiscal/fiscal.h"
#include "platform/format/format.h"
#include "platform/ini/ini.h"
#include "tests/support/receipt_fiscal_source.h"

// Tax, department, card pay and currency numbers are plain map keys here. An entry that exists but
// has an empty name, or a code or rate of 0, counts as disabled, so filling a map does not by
// itself enable an item.
class RecordingFiscal : public TFiscal {
public:
    struct Call {
        std::string name;
        // The name is not part of this text: GetTaxTurnover(2) is logged with the name
        // "GetTaxTurnover" and the args "2". Calls without arguments leave it empty.
        std::string args;  // arguments joined by ',' (amounts as their text)
    };
    struct Currency {
        std::string code;
        double rate = 0;
        // Set by the test only. ServiceMoney and CloseCheck are logged without moving any cash, so
        // a balance stays as given until the test changes it.
        TSumm cash;
    };
    struct Tax {
        float rate = 0;
        int code = 0;  // above 0: enabled
    };

    // --- What the device answers. ---
    int cardPayCount = 6;
    // Upper bound for currency numbers: an entry in currencies above it stays disabled even with a
    // code and a rate.
    int currencyCount = 4;
    std::map<int, std::string> cardPays;      // named card pay types are enabled
    std::map<int, Currency> currencies;       // a code and a rate above 0: enabled
    std::map<int, Tax> taxes;
    std::map<int, std::string> departments;   // named departments are enabled
    int nextCheckNumber = 1;                  // CloseCheck counts it up
    int shiftNumber = 1;                      // ZReport counts it up
    std::string serialNumber = "ABC2345XYZ";
    std::string chassisNumber = "CH1";
    std::string identityCode = "ID1";
    int lineWidth = 40;
    bool printerReady = true;
    bool taxFlag = false;
    bool fuelSupported = false;
    bool setDateTimeAnswer = true;
    // GetGrandTotal, GetTurnover, GetInkas1 ... and the per-number totals
    // ("GetTaxTurnover(2)") answer what is stored here under their call text.
    std::map<std::string, TSumm> amounts;
    // Keyed by the bare call name. Reading goes through operator[], so a count that was not set
    // answers 0 and leaves a zero entry behind.
    std::map<std::string, int> counts;        // GetCheckCount, GetCancelCount

    // --- What happened. ---
    std::vector<Call> calls;
    // Holds only documents that had lines; a call with an empty list shows up in calls but not
    // here, so the two counts can differ.
    std::vector<std::vector<std::string>> nonFiscalDocuments;

    // Matches the exact name and includes calls that went on to fail, since logging comes before
    // the failure.
    int Count(const std::string& name) const {
        int n = 0;
        for (const auto& c : calls) n += c.name == name;
        return n;
    }
    // The calls with the given name, arguments only.
    std::vector<std::string> ArgsOf(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.name == name) out.push_back(c.args);
        return out;
    }
    // Names of the calls, in order, leaving out the given names (the helpers
    // ask GetCardPayCount and such often).
    std::vector<std::string> Names(const std::vector<std::string>& skip = {}) const {
        std::vector<std::string> out;
        for (const auto& c : calls) {
            bool skipped = false;
            // Once a name has matched, skipped stays true for the rest of the list, so the order
            // of the skip list does not matter.
            for (const auto& s : skip) skipped = skipped || s == c.name;
            if (!skipped) out.push_back(c.name);
        }
        return out;
    }

    // Every later call of the operation raises platform::Exception(message).
    void FailOn(const std::string& name, const std::string& message) {
        // A later setting for the same name replaces the earlier one, whether it was a message or
        // a status. The name must equal the text the override passes to Record, or the failure
        // does not fire.
        failures[name] = [message] { throw platform::Exception(message); };
    }
    // Every later call of the operation raises FiscalException(status).
    void FailWithStatus(const std::string& name, int status) {
        failures[name] = [status] { throw FiscalException(status); };
    }
    // Erasing a name that has no failure set does nothing, so it can be called without checking
    // first.
    void StopFailing(const std::string& name) { failures.erase(name); }

    // --- TFiscal ---
    bool Init() override { return Record("Init"), true; }
    void LoadConfig(platform::IniFile& settings, bool first) override {
        // Logs the file name and the first flag as "name,1" or "name,0". Nothing is read from the
        // settings, so the test's own values stay in force.
        Record("LoadConfig", settings.FileName() + "," + (first ? "1" : "0"));
    }
    void CloseCheck() override {
        Record("CloseCheck");
        // Reached only if Record did not throw, so a check that fails to close keeps its number
        // for the next try.
        ++nextCheckNumber;
    }
    void PrintCheckCopy() override { Record("PrintCheckCopy"); }
    void CancelCheck() override { Record("CancelCheck"); }
    void PrintCheckItems() override { Record("PrintCheckItems"); }
    void XReport() override { Record("XReport"); }
    void ZReport() override {
        Record("ZReport");
        // Only the shift number moves. The check number, amounts and counts keep their values, so
        // a test that expects cleared totals after the report has to reset them itself.
        ++shiftNumber;
    }
    void ServiceMoney(const TSumm& amount, uint8_t kind) override {
        // to_string takes the kind as an integer, so kind 1 is logged as the digit 1 and not as a
        // character with that code.
        Record("ServiceMoney", amount.ToString() + "," + std::to_string(kind));
    }
    bool ConfigureTaxText(const std::string& number, const std::string& rateAndCode) override {
        Record("ConfigureTaxText", number + "," + rateAndCode);
        return true;
    }
    bool ConfigureTax(int number, float rate, int code) override {
        // to_string writes a float with six decimals, so tax 1 at rate 21 with code 2 is logged as
        // "1,21.000000,2". Expected texts in tests have to use that form.
        Record("ConfigureTax", std::to_string(number) + "," + std::to_string(rate) + "," + std::to_string(code));
        taxes[number] = {rate, code};
        return true;
    }
    bool ConfigureDepartment(const std::string& number, const std::string& name) override {
        Record("ConfigureDepartment", number + "," + name);
        // stoi throws std::invalid_argument when the number text does not start with a number; by
        // then the call is already in the log.
        departments[std::stoi(number)] = name;
        return true;
    }
    bool ConfigureCurrency(const std::string& number, const std::string& codeAndRate, bool allowChange) override {
        Record("ConfigureCurrency", number + "," + codeAndRate + "," + (allowChange ? "1" : "0"));
        // "EUR,0.702804" splits into the code EUR and the rate 0.702804. Without a comma, substr
        // takes the whole text as the code and the rate becomes 0, which leaves the currency
        // disabled. The allowChange flag is logged but does not affect the result.
        const size_t comma = codeAndRate.find(',');
        // Taken by reference so that only code and rate are overwritten; cash already set for this
        // currency survives a new configuration.
        Currency& c = currencies[std::stoi(number)];
        c.code = codeAndRate.substr(0, comma);
        c.rate = comma == std::string::npos ? 0 : std::stod(codeAndRate.substr(comma + 1));
        return true;
    }
    bool ConfigureCardPay(const std::string& number, const std::string& name) override {
        Record("ConfigureCardPay", number + "," + name);
        cardPays[std::stoi(number)] = name;
        return true;
    }
    bool IsCurrencyEnabled(int number) override {
        Record("IsCurrencyEnabled", std::to_string(number));
        return Enabled(number);
    }
    TPercent GetTaxRate(int number) override {
        Record("GetTaxRate", std::to_string(number));
        auto it = taxes.find(number);
        // A missing tax and one with code 0 or below are refused alike. GetTaxCode answers 0 and
        // IsTaxRate answers false in the same cases, without throwing.
        if (it == taxes.end() || it->second.code <= 0)
            throw platform::Exception(platform::FormatV(MessageText("IllegalTaxNumber"), number));
        TPercent p;
        p.SetFloat(it->second.rate);
        return p;
    }
    std::string GetDepartmentName(int number, bool useDefault) override {
        Record("GetDepartmentName", std::to_string(number) + "," + (useDefault ? "1" : "0"));
        auto it = departments.find(number);
        std::string name = it == departments.end() ? std::string() : it->second;
        // With useDefault off, an unnamed department gives an empty string, which lets the caller
        // tell it from a named one.
        return name.empty() && useDefault ? DefaultDepartName(number) : name;
    }
    std::string GetCardPayName(int number) override {
        Record("GetCardPayName", std::to_string(number));
        auto it = cardPays.find(number);
        // Falls back to the default name for a missing entry and for an empty one, so the caller
        // cannot tell from the name whether the type is enabled.
        return it == cardPays.end() || it->second.empty() ? DefaultCardPayName(number) : it->second;
    }
    // The currency code, a blank and the amount.
    std::string GetCurrencyInfoText(int currencyIndex, const TSumm& amount) override {
        Record("GetCurrencyInfoText", std::to_string(currencyIndex) + "," + amount.ToString());
        // The argument is a zero-based index while the map and Enabled use numbers from 1, so
        // index 0 means currency 1. The error text carries the number, not the index.
        if (!Enabled(currencyIndex + 1))
            throw platform::Exception(platform::FormatV(MessageText("IllegalCurNumber"), currencyIndex + 1));
        return currencies[currencyIndex + 1].code + " " + amount.ToString();
    }
    std::string GetCurrencyName(int number) override {
        Record("GetCurrencyName", std::to_string(number));
        auto it = currencies.find(number);
        return it == currencies.end() || it->second.code.empty() ? DefaultCurName(number) : it->second.code;
    }
    bool CanTakeCurrencyCash(int currency, const TSumm& delta) override {
        Record("CanTakeCurrencyCash", std::to_string(currency) + "," + delta.ToString());
        // Enabled is tested first, so the operator[] after it finds an existing entry and adds
        // none. The sum is made in 64 bits to keep it from overflowing a narrower type. With a
        // stored value of 500, a delta of -500 gives 0 and is allowed, while -501 is refused.
        return Enabled(currency) && static_cast<int64_t>(currencies[currency].cash.value) + delta.value >= 0;
    }
    void PrintHeader() override { Record("PrintHeader"); }
    bool IsDepartmentValid(int number) override {
        Record("IsDepartmentValid", std::to_string(number));
        auto it = departments.find(number);
        return it != departments.end() && !it->second.empty();
    }
    bool IsTaxRate(int number, float rate) override {
        Record("IsTaxRate", std::to_string(number) + "," + std::to_string(rate));
        auto it = taxes.find(number);
        // Rates are floats, so they are compared within a small tolerance instead of for equality:
        // 21 against 21.001 does not match.
        return it != taxes.end() && it->second.code > 0 && std::abs(it->second.rate - rate) < 0.00001f;
    }
    int GetTaxCode(int number) override {
        Record("GetTaxCode", std::to_string(number));
        auto it = taxes.find(number);
        return it != taxes.end() && it->second.code > 0 ? it->second.code : 0;
    }
    void PeriodicReport(bool full, int fromNumber, int toNumber, platform::TDateTime fromDate,
                        platform::TDateTime toDate) override {
        Record("PeriodicReport", std::string(full ? "1" : "0") + "," + std::to_string(fromNumber) + "," +
                                     std::to_string(toNumber) + "," + std::to_string(fromDate) + "," +
                                     std::to_string(toDate));
    }
    bool IsPrinterReady() override { return Record("IsPrinterReady"), printerReady; }
    void PrintNonFiscal(const std::vector<std::string>& lines) override {
        Record("PrintNonFiscal", std::to_string(lines.size()));
        // The call above is logged with the number of lines, here 0 for an empty list, before this
        // test drops the empty document.
        if (!lines.empty()) nonFiscalDocuments.push_back(lines);
    }
    void PrintCashierChange(const std::string& cashier) override { Record("PrintCashierChange", cashier); }
    int GetLineWidth() override { return Record("GetLineWidth"), lineWidth; }
    void ShowOnDisplay(const std::string& line1, const std::string& line2) override {
        Record("ShowOnDisplay", line1 + "," + line2);
    }
    // Visits mode 0 first, then enabled card pay types under their own numbers, then enabled
    // currencies as 19 plus the number, so currency 1 is mode 20 and currency 4 is mode 23. A
    // false from the callback ends the whole walk, not just the current group. The count check
    // before cardPays[n] keeps the lookup from inserting empty entries.
    void ForEachPayMode(const ForEachFn& callback) override {
        Record("ForEachPayMode");
        if (!callback(0)) return;
        for (int n = 1; n <= cardPayCount; ++n)
            if (cardPays.count(n) && !cardPays[n].empty() && !callback(n)) return;
        for (int n = 1; n <= currencyCount; ++n)
            if (Enabled(n) && !callback(19 + n)) return;
    }
    // Goes through the map in ascending number order, skips disabled taxes and stops at the first
    // false from the callback.
    void ForEachTax(const ForEachFn& callback) override {
        Record("ForEachTax");
        for (const auto& [n, tax] : taxes)
            if (tax.code > 0 && !callback(n)) return;
    }
    void ForEachDepartment(const ForEachFn& callback) override {
        Record("ForEachDepartment");
        for (const auto& [n, name] : departments)
            if (!name.empty() && !callback(n)) return;
    }
    void TestPinPad() override { Record("TestPinPad"); }
    // Does not ask Enabled, so the cash of a currency without a rate is still reported; a number
    // with no entry gives a default TSumm.
    TSumm GetCurrencyCash(int currency) override {
        Record("GetCurrencyCash", std::to_string(currency));
        auto it = currencies.find(currency);
        return it == currencies.end() ? TSumm() : it->second.cash;
    }
    bool SetDateTime(platform::TDateTime value) override {
        Record("SetDateTime", std::to_string(value));
        return setDateTimeAnswer;
    }
    // The comma operator logs the call first and reads the member afterwards, so a failure set for
    // this name leaves before a value is returned. The other one-line getters work the same way.
    int GetNextCheckNumber() override { return Record("GetNextCheckNumber"), nextCheckNumber; }
    int GetShiftNumber() override { return Record("GetShiftNumber"), shiftNumber; }
    bool GetTaxFlag() override { return Record("GetTaxFlag"), taxFlag; }
    void SetTaxFlag(bool value) override {
        Record("SetTaxFlag", value ? "1" : "0");
        taxFlag = value;
    }
    std::string GetSerialNumber() override { return Record("GetSerialNumber"), serialNumber; }
    TSumm GetGrandTotal() override { return Amount("GetGrandTotal"); }
    TSumm GetGrandTotalTax() override { return Amount("GetGrandTotalTax"); }
    TSumm GetTurnover() override { return Amount("GetTurnover"); }
    TSumm GetTurnoverTax() override { return Amount("GetTurnoverTax"); }
    TSumm GetTurnoverNoTax() override { return Amount("GetTurnoverNoTax"); }
    TSumm GetReturnTotal() override { return Amount("GetReturnTotal"); }
    int GetCheckCount() override { return Record("GetCheckCount"), counts["GetCheckCount"]; }
    int GetCancelCount() override { return Record("GetCancelCount"), counts["GetCancelCount"]; }
    TSumm GetCancelSumm() override { return Amount("GetCancelSumm"); }
    TSumm GetExchange() override { return Amount("GetExchange"); }
    TSumm GetInkas1() override { return Amount("GetInkas1"); }
    TSumm GetInkas2() override { return Amount("GetInkas2"); }
    TSumm GetInkas3() override { return Amount("GetInkas3"); }
    TSumm GetCurrentCash() override { return Amount("GetCurrentCash"); }
    TSumm GetPayModeTurnover(int mode) override { return Amount("GetPayModeTurnover", mode); }
    TSumm GetPayModeTurnoverInBase(int mode) override { return Amount("GetPayModeTurnoverInBase", mode); }
    TSumm GetTaxTurnover(int number) override { return Amount("GetTaxTurnover", number); }
    TSumm GetTaxAmount(int number) override { return Amount("GetTaxAmount", number); }
    TSumm GetDepartTurnover(int number) override { return Amount("GetDepartTurnover", number); }
    TSumm GetDepartTurnoverNoTax(int number) override { return Amount("GetDepartTurnoverNoTax", number); }
    int GetCardPayCount() override { return Record("GetCardPayCount"), cardPayCount; }
    int GetCurrencyCount() override { return Record("GetCurrencyCount"), currencyCount; }
    double GetCurrencyRate(int number) override {
        Record("GetCurrencyRate", std::to_string(number));
        // Answers 0 for a disabled or unknown currency instead of throwing, unlike
        // GetCurrencyInfoText.
        return Enabled(number) ? currencies[number].rate : 0.0;
    }
    bool IsFuelSupported() override { return Record("IsFuelSupported"), fuelSupported; }
    std::string GetChassisNumber() override { return Record("GetChassisNumber"), chassisNumber; }
    std::string GetIdentityCode() override { return Record("GetIdentityCode"), identityCode; }
    TSumm ToBaseCurrency(int mode, const TSumm& amount) override {
        Record("ToBaseCurrency", std::to_string(mode) + "," + amount.ToString());
        // The qualified name calls the base class's conversion; an unqualified call would come
        // back to this override and recurse without end.
        return TFiscal::ToBaseCurrency(mode, amount);
    }

private:
    // The order matters: the call is stored before the failure runs, so a test can see that a
    // refused operation was attempted. Overrides call this before they change any state, which
    // keeps a failed operation free of side effects.
    void Record(const std::string& name, const std::string& args = {}) {
        calls.push_back({name, args});
        auto it = failures.find(name);
        if (it != failures.end()) it->second();
    }
    // Logs nothing, so overrides can use it without adding calls the code under test did not make.
    // It uses find, so asking about an unknown number does not create an entry.
    bool Enabled(int number) {
        auto it = currencies.find(number);
        return number >= 1 && number <= currencyCount && it != currencies.end() && !it->second.code.empty() &&
               it->second.rate > 0;
    }
    TSumm Amount(const std::string& name) {
        Record(name);
        auto it = amounts.find(name);
        return it == amounts.end() ? TSumm() : it->second;
    }
    // The log keeps name and number apart, but the stored answer is looked up under both together:
    // number 2 of GetTaxAmount is read from "GetTaxAmount(2)". A key that was not set gives a
    // default TSumm.
    TSumm Amount(const std::string& name, int number) {
        Record(name, std::to_string(number));
        auto it = amounts.find(name + "(" + std::to_string(number) + ")");
        return it == amounts.end() ? TSumm() : it->second;
    }

    std::map<std::string, std::function<void()>> failures;
};

// A RecordingFiscal bound as the program's device for the life of the object.
class ScopedRecordingFiscal {
public:
    // The previous device is read before the fake replaces it. Swapping the two would save the
    // fake itself and leave the program pointing at a destroyed object later.
    ScopedRecordingFiscal() : previous_(CurrentFiscalDevice()) {
        SetCurrentFiscalDevice(&fake);
        BindReceiptFiscalSource();
    }
    // Runs before the members are destroyed, so the program stops pointing at the fake while it
    // still exists. Nested scopes unwind in reverse order, each restoring the one outside it.
    ~ScopedRecordingFiscal() { SetCurrentFiscalDevice(previous_); }
    // Not copyable, because a copy would restore the previous device a second time when it is
    // destroyed.
    ScopedRecordingFiscal(const ScopedRecordingFiscal&) = delete;
    ScopedRecordingFiscal& operator=(const ScopedRecordingFiscal&) = delete;

    RecordingFiscal* operator->() { return &fake; }
    RecordingFiscal& operator*() { return fake; }
    RecordingFiscal fake;

private:
    // Not owned; the device it points to has to outlive this object, since the destructor makes it
    // current again.
    TFiscal* previous_;
};
