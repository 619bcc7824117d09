#pragma once
// The fiscal device as the cash desk sees it. Every fiscal operation -
// receipts, reports, service money, the device's tables and counters - goes
// through TFiscal; the built-in module and the outside driver adapters
// implement it. One instance exists per program, made by CreateFiscalDevice.
//
// Pay modes, shared by receipts, payments, reports and devices:
//   0                          cash in the base currency
//   1 .. GetCardPayCount()     card (non-cash) pay type n
//   20 .. 19 + GetCurrencyCount()  currency n = mode - 19
// Every other number is not a pay mode of the device.
//
// Only the GUI thread calls the device; it has no lock.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/amounts/amounts.h"
#include "platform/base/exception.h"
#include "platform/datetime/datetime.h"
#include "receipt/receipt_fiscal.h"

namespace platform {
class IniFile;
}

// A failed command of the fiscal module: carries the module's status.
class FiscalException : public platform::Exception {
public:
    explicit FiscalException(int status);
    int Status() const { return status_; }
    const char* ClassName() const override { return "FiscalException"; }

private:
    int status_;
};

// The receipt calls the device through TReceiptFiscal (receipt/receipt_fiscal.h);
// the operations declared there are the same ones, implemented here.
class TFiscal : public TReceiptFiscal {
public:
    TFiscal() = default;
    TFiscal(const TFiscal&) = delete;
    TFiscal& operator=(const TFiscal&) = delete;

    // --- The device operations beyond what the receipt calls (TReceiptFiscal). ---
    virtual ~TFiscal();
    virtual bool Init() = 0;
    virtual void LoadConfig(platform::IniFile& settings, bool first) = 0;
    virtual void XReport() = 0;
    virtual void ZReport() = 0;
    // Kinds 0 exchange in, 1 and 2 collection, 3 payout, 4..6 collection of
    // currency 1..3, 7..9 currency 1..3 in.
    virtual void ServiceMoney(const TSumm& amount, uint8_t kind) = 0;
    virtual bool ConfigureTaxText(const std::string& number, const std::string& rateAndCode) = 0;
    virtual bool ConfigureTax(int number, float rate, int code) = 0;
    virtual bool ConfigureDepartment(const std::string& number, const std::string& name) = 0;
    virtual bool ConfigureCurrency(const std::string& number, const std::string& codeAndRate, bool allowChange) = 0;
    virtual bool ConfigureCardPay(const std::string& number, const std::string& name) = 0;
    virtual bool IsCurrencyEnabled(int number) = 0;
    virtual std::string GetDepartmentName(int number, bool useDefault) = 0;
    virtual std::string GetCardPayName(int number) = 0;
    // currencyIndex counts from 0 (currency 1 is index 0).
    virtual std::string GetCurrencyInfoText(int currencyIndex, const TSumm& amount) = 0;
    virtual void PrintHeader() = 0;
    // Uses the dates when the day part of fromDate is not 0, else the Z numbers.
    virtual void PeriodicReport(bool full, int fromNumber, int toNumber, platform::TDateTime fromDate,
                                platform::TDateTime toDate) = 0;
    virtual bool IsPrinterReady() = 0;
    virtual void PrintCashierChange(const std::string& cashier) = 0;
    virtual void ShowOnDisplay(const std::string& line1, const std::string& line2) = 0;
    virtual void TestPinPad() = 0;
    virtual TSumm GetCurrencyCash(int currency) = 0;
    virtual bool SetDateTime(platform::TDateTime value) = 0;
    // True when the device's numbers count fiscal receipts only; false when
    // every document it commits (reports, money operations, cashier changes,
    // vouchers) takes a number from the same counter.
    virtual bool NumbersOnlyReceipts() { return true; }
    virtual bool GetTaxFlag() = 0;
    virtual void SetTaxFlag(bool value) = 0;
    virtual std::string GetSerialNumber() = 0;
    virtual int GetCardPayCount() = 0;
    virtual int GetCurrencyCount() = 0;
    virtual double GetCurrencyRate(int number) = 0;
    virtual bool IsFuelSupported() = 0;
    virtual std::string GetChassisNumber() = 0;
    virtual std::string GetIdentityCode() = 0;
    // A currency amount times the currency's rate; other modes unchanged.
    virtual TSumm ToBaseCurrency(int mode, const TSumm& amount);

    // --- Helpers of every device. ---
    // Shift number (at least four digits), four characters of the serial
    // number (positions 4 to 7, blanks on the left when short), the postfix.
    std::string GetShiftId();
    bool IsCardPayMode(int mode);
    bool IsCurrencyPayMode(int mode);
    // The tax contained in a gross amount: gross x rate / (100 + rate).
    TSumm GetTaxRateSumm(int number, const TSumm& gross);
    // Raises "IllegalPayMode" for a number that is no pay mode of the device
    // or whose name comes out empty.
    std::string GetPayModeName(int mode, const TSumm& amount);
    static std::string DefaultDepartName(int n);
    static std::string DefaultCardPayName(int n);
    static std::string DefaultCurName(int n);
    std::string GetCurrencyNameByPayMode(int mode);
    double GetCurrencyRateByPayMode(int mode);

    // [Fiscal] FisPrintMode as the implementation read it; start-up sets 1
    // when the credit clients feature is on outside the fuel profile.
    uint8_t PrintMode() const { return printMode_; }
    void SetPrintMode(uint8_t mode) { printMode_ = mode; }
    // [Fiscal] ShiftIDPostfix, set by the factory.
    const std::string& ShiftPostfix() const { return shiftPostfix_; }
    void SetShiftPostfix(std::string postfix) { shiftPostfix_ = std::move(postfix); }

private:
    uint8_t printMode_ = 0;
    std::string shiftPostfix_;
};

// The fuel-station interface of a fuel-capable device (the same object; the
// controller finds it with a dynamic_cast).
#include "fuel/model/fuel_fiscal.h"

// The kinds of device the factory can make.
enum class TFiscalKind { Implemented, External, FuelExternal };

// Makes a device of a kind; null when it cannot be made. The implementations
// register themselves here; tests bind their own device.
using TFiscalMaker = std::function<TFiscal*(TFiscalKind kind)>;
TFiscalMaker SetFiscalDeviceMaker(TFiscalMaker maker);

// The factory. The first call makes the device from [Fiscal] Dll and Fuel
// (raising "NoFiskmod" when none results) and calls Init; every call rereads
// ShiftIDPostfix and runs LoadConfig (first = true only after making it).
// Answers the program's one device, the same object on every call; the
// controller owns it (once it is freed, the next call makes a new one).
TFiscal* CreateFiscalDevice(platform::IniFile& settings);

// The program's device: the one the factory made, or one a test bound.
// Null when there is none.
TFiscal* CurrentFiscalDevice();
void SetCurrentFiscalDevice(TFiscal* device);
// The program's device; raises "NoFiskmod" when there is none.
TFiscal& FiscalDevice();

// "rate base-currency 1 currency" through the catalogue format "RateToString".
std::string RateToString(const std::string& name, double rate);
std::string BaseCurrencyName();
std::string FiscalSectionName();
