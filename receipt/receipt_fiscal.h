#pragma once
// The fiscal device as the receipt sees it: the operations a receipt, its
// payments, its completion and the journal's totals call. The fiscal devices
// (devices/fiscal) implement it; the receipt reaches the program's device
// through the source the controller binds, and knows nothing else of the
// devices.
//
// Pay modes: 0 cash in the base currency, 1 .. card pay count the card pay
// types, 20 .. 19 + currency count the currencies (mode - 19).
//
// Only the GUI thread calls the device; it has no lock.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/amounts/amounts.h"

class TReceiptFiscal {
public:
    // Callback of the ForEach operations: answers false to stop the walk.
    using ForEachFn = std::function<bool(int number)>;

    virtual ~TReceiptFiscal() = default;

    // --- The receipt on the device. ---
    virtual void CloseCheck() = 0;
    virtual void PrintCheckCopy() = 0;
    virtual void CancelCheck() = 0;
    // Sends the lines of the current receipt the device has not registered.
    virtual void PrintCheckItems() = 0;
    virtual void PrintNonFiscal(const std::vector<std::string>& lines) = 0;
    virtual int GetLineWidth() = 0;
    // [Fiscal] FisPrintMode.
    virtual uint8_t PrintMode() const = 0;

    // --- Taxes, departments, pay modes and currencies. ---
    virtual TPercent GetTaxRate(int number) = 0;
    virtual bool IsTaxRate(int number, float rate) = 0;
    virtual int GetTaxCode(int number) = 0;
    // The tax contained in a gross amount: gross x rate / (100 + rate).
    virtual TSumm GetTaxRateSumm(int number, const TSumm& gross) = 0;
    virtual bool IsDepartmentValid(int number) = 0;
    virtual std::string GetCurrencyName(int number) = 0;
    virtual bool CanTakeCurrencyCash(int currency, const TSumm& delta) = 0;
    // Cash 0, each enabled card pay type, each enabled currency as 19 + n.
    virtual void ForEachPayMode(const ForEachFn& callback) = 0;
    virtual void ForEachTax(const ForEachFn& callback) = 0;
    virtual void ForEachDepartment(const ForEachFn& callback) = 0;
    virtual bool IsCardPayMode(int mode) = 0;
    virtual bool IsCurrencyPayMode(int mode) = 0;
    // Raises "IllegalPayMode" for a number that is no pay mode of the device
    // or whose name comes out empty.
    virtual std::string GetPayModeName(int mode, const TSumm& amount) = 0;
    virtual std::string GetCurrencyNameByPayMode(int mode) = 0;
    virtual double GetCurrencyRateByPayMode(int mode) = 0;
    // A currency amount times the currency's rate; other modes unchanged.
    virtual TSumm ToBaseCurrency(int mode, const TSumm& amount) = 0;
    // The letter of a pay mode or tax in the stored tables.
    static char PayModeLetter(int n) { return static_cast<char>(n + 64); }

    // --- Counters and totals. ---
    virtual int GetNextCheckNumber() = 0;
    virtual int GetShiftNumber() = 0;
    // Shift number, four characters of the serial number, the postfix.
    virtual std::string GetShiftId() = 0;
    virtual TSumm GetGrandTotal() = 0;
    virtual TSumm GetGrandTotalTax() = 0;
    virtual TSumm GetTurnover() = 0;
    virtual TSumm GetTurnoverTax() = 0;
    virtual TSumm GetTurnoverNoTax() = 0;
    virtual TSumm GetReturnTotal() = 0;
    virtual int GetCheckCount() = 0;
    virtual int GetCancelCount() = 0;
    virtual TSumm GetCancelSumm() = 0;
    virtual TSumm GetExchange() = 0;
    virtual TSumm GetInkas1() = 0;
    virtual TSumm GetInkas2() = 0;
    virtual TSumm GetInkas3() = 0;
    virtual TSumm GetCurrentCash() = 0;
    virtual TSumm GetPayModeTurnover(int mode) = 0;
    virtual TSumm GetPayModeTurnoverInBase(int mode) = 0;
    virtual TSumm GetTaxTurnover(int number) = 0;
    virtual TSumm GetTaxAmount(int number) = 0;
    virtual TSumm GetDepartTurnover(int number) = 0;
    virtual TSumm GetDepartTurnoverNoTax(int number) = 0;
};

// Where the receipt finds the program's device: the controller binds the
// fiscal devices' own (tests bind theirs). Answers the source bound before.
using TReceiptFiscalSource = std::function<TReceiptFiscal*()>;
TReceiptFiscalSource SetReceiptFiscalSource(TReceiptFiscalSource source);
// The program's device; null when there is none (or no source is bound).
TReceiptFiscal* CurrentReceiptFiscal();
// The program's device; raises "NoFiskmod" when there is none.
TReceiptFiscal& ReceiptFiscal();

// The settings flag "a fiscal module is present" ([Fiscal] FiscalPresent,
// true until the settings say otherwise). Without a module the shift
// identifier takes its four characters from "1234567890".
bool FiscalModulePresent();
void SetFiscalModulePresent(bool present);

// Fixed-length char fields exchanged with devices and libraries. Reading
// stops at the first zero byte or after n characters; writing zero-fills the
// field and copies at most n characters (n characters leave no terminator).
std::string FixedTextToString(const char* field, size_t n);
void StringToFixedText(std::string_view text, char* field, size_t n);
template <size_t N>
std::string FixedTextToString(const char (&field)[N]) {
    return FixedTextToString(field, N);
}
template <size_t N>
void StringToFixedText(std::string_view text, char (&field)[N]) {
    StringToFixedText(text, field, N);
}
