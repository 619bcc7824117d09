#pragma once
// The fiscal device over an outside fiscal-printer driver: a library named by
// [Fiscal] Dll whose CreateObject hands out the driver object (fiscaldrv.h).
// Every fiscal operation becomes one or more calls on that object; every
// non-zero driver result becomes a FiscalDriverError with the driver's own
// text. The adapter keeps the device tables the program configured (tax
// groups, departments, card pay types, currencies) so that most queries need
// no driver call, and copies the receipt numbers and times the driver reports
// back into the current receipt (its host's).
//
// GUI thread only; the driver is never called from another thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/fiscal/fiscal.h"
#include "devices/fiscal/fiscal_host.h"
#include "fiscaldrv.h"
#include "platform/base/exception.h"
#include "platform/dynlib/dynlib.h"

class TCheck;

// A non-zero answer of the driver: the catalogue text "FiscalModuleError"
// with the code and the driver's text.
class FiscalDriverError : public platform::Exception {
public:
    FiscalDriverError(int code, const char* driverText);
    int Code() const { return code_; }
    const char* ClassName() const override { return "FiscalDriverError"; }

private:
    int code_;
};

// What the adapter needs of the cash desk beyond what every fiscal device
// takes from its host (TFiscalHost: the receipt, the cashier, money
// operations, the customer's lines): the drawer, the bank terminal's lines
// and whether the station sells fuel. The controller binds its own (over its
// TCashDrawer, TBankTerminal and fuel subsystem); until then the adapter has
// no drawer, no bank lines and no fuel subsystem.
class TExternalFiscalPeers {
public:
    virtual ~TExternalFiscalPeers() = default;
    // The station has a fuel subsystem (card pay 6 is then sent as 8).
    virtual bool HasFuelSubsystem() { return false; }
    virtual void OpenCashDrawer() {}
    // The bank terminal's receipt lines collected for this sale.
    virtual std::vector<std::string> BankReceiptLines() { return {}; }
};

// The peers of every adapter that was given none; null restores the idle ones.
// Answers the ones bound before.
std::shared_ptr<TExternalFiscalPeers> SetExternalFiscalPeers(std::shared_ptr<TExternalFiscalPeers> peers);
TExternalFiscalPeers& ExternalFiscalPeers();

class TFiscalExternal : public TFiscal {
public:
    // Without a host or peers the process-wide ones (SetFiscalHost,
    // SetExternalFiscalPeers) serve, as they are bound at each call.
    explicit TFiscalExternal(std::shared_ptr<TFiscalHost> host = nullptr,
                             std::shared_ptr<TExternalFiscalPeers> peers = nullptr);
    ~TFiscalExternal() override;

    bool Init() override { return true; }
    // Binds the driver (first load, or when none is bound): [Fiscal]
    // FisPrintMode, Dll, FiscalCommentAttribute; raises "IllegalFiskmod" when
    // no usable driver results. Every load rereads the CHECKHEAD lines and
    // the [CheckCopies] rules.
    void LoadConfig(platform::IniFile& settings, bool first) override;
    void CloseCheck() override;
    void PrintCheckCopy() override;
    void CancelCheck() override;
    void PrintCheckItems() override;
    void XReport() override;
    void ZReport() override;
    void ServiceMoney(const TSumm& amount, uint8_t kind) override;
    bool ConfigureTaxText(const std::string& number, const std::string& rateAndCode) override;
    bool ConfigureTax(int number, float rate, int code) override;
    bool ConfigureDepartment(const std::string& number, const std::string& name) override;
    bool ConfigureCurrency(const std::string& number, const std::string& codeAndRate, bool allowChange) override;
    bool ConfigureCardPay(const std::string& number, const std::string& name) override;
    bool IsCurrencyEnabled(int number) override;
    TPercent GetTaxRate(int number) override;
    std::string GetDepartmentName(int number, bool useDefault) override;
    std::string GetCardPayName(int number) override;
    std::string GetCurrencyInfoText(int currencyIndex, const TSumm& amount) override;
    std::string GetCurrencyName(int number) override;
    bool CanTakeCurrencyCash(int currency, const TSumm& delta) override;
    void PrintHeader() override;
    bool IsDepartmentValid(int number) override;
    bool IsTaxRate(int number, float rate) override;
    int GetTaxCode(int number) override;
    void PeriodicReport(bool full, int fromNumber, int toNumber, platform::TDateTime fromDate,
                        platform::TDateTime toDate) override;
    bool IsPrinterReady() override;
    void PrintNonFiscal(const std::vector<std::string>& lines) override;
    void PrintCashierChange(const std::string& cashier) override;
    int GetLineWidth() override;
    void ShowOnDisplay(const std::string& line1, const std::string& line2) override;
    void ForEachPayMode(const ForEachFn& callback) override;
    void ForEachTax(const ForEachFn& callback) override;
    void ForEachDepartment(const ForEachFn& callback) override;
    void TestPinPad() override {}
    TSumm GetCurrencyCash(int currency) override;
    bool SetDateTime(platform::TDateTime value) override;
    int GetNextCheckNumber() override;
    int GetShiftNumber() override;
    bool GetTaxFlag() override;
    void SetTaxFlag(bool value) override;
    std::string GetSerialNumber() override;
    TSumm GetGrandTotal() override;
    TSumm GetGrandTotalTax() override;
    TSumm GetTurnover() override;
    TSumm GetTurnoverTax() override;
    TSumm GetTurnoverNoTax() override;
    TSumm GetReturnTotal() override;
    int GetCheckCount() override;
    int GetCancelCount() override;
    TSumm GetCancelSumm() override;
    TSumm GetExchange() override;
    TSumm GetInkas1() override;
    TSumm GetInkas2() override;
    TSumm GetInkas3() override;
    TSumm GetCurrentCash() override;
    TSumm GetPayModeTurnover(int mode) override;
    TSumm GetPayModeTurnoverInBase(int mode) override;
    TSumm GetTaxTurnover(int number) override;
    TSumm GetTaxAmount(int number) override;
    TSumm GetDepartTurnover(int number) override;
    TSumm GetDepartTurnoverNoTax(int number) override;
    int GetCardPayCount() override;
    int GetCurrencyCount() override;
    double GetCurrencyRate(int number) override;
    // True with a fuel view; otherwise raises "FiscalUnsupportedFeature_Fuel".
    bool IsFuelSupported() override;
    std::string GetChassisNumber() override;
    std::string GetIdentityCode() override;

    // Called after each Z report; the fuel adapter refreshes its model here.
    virtual void AfterZReport() {}

    bool IsBound() const { return driver_ != nullptr; }
    int CommentAttribute() const { return commentAttribute_; }
    struct CopyRule {
        int payMode = 0;
        int copies = 0;
    };
    const std::vector<CopyRule>& CopyRules() const { return copyRules_; }
    const std::vector<FiscalTextLine>& HeaderLineRecords() const { return headerRecords_; }

protected:
    // 0 passes; anything else raises FiscalDriverError.
    void CheckResult(int32_t code);
    // The bound driver object; raises "IllegalFiskmod" when none is bound.
    TFiscalInterface* Driver();
    const TFiscalInterfaceTable& Ops() { return *Driver()->table; }
    TFiscalHost& Host() { return host_ ? *host_ : FiscalHost(); }
    TExternalFiscalPeers& Peers() { return peers_ ? *peers_ : ExternalFiscalPeers(); }
    // The fuel adapter asks for the driver's fuel view when it binds.
    virtual bool WantsFuelView() const { return false; }
    TFuelFiscalInterface* FuelView() const { return fuel_; }
    // Runs the driver's own close of the receipt; the fuel adapter holds
    // its tanks still around it.
    virtual void AroundDriverClose(const std::function<void()>& close) { close(); }

    void SendItem(int index);
    void PrintCashierLine();
    void CopyReplyToCheck();
    // Comment lines (each with the comment attribute) to the driver.
    void PrintComments(const std::vector<std::string>& lines);

private:
    struct TaxItem {
        int number = 0;
        double rate = 0;
        int code = 0;
    };
    struct CurrencyItem {
        int number = 0;
        std::string code;
        double rate = 0;
    };
    struct NamedItem {
        int number = 0;
        std::string name;
    };

    void Release();
    void ReadHeaderLines(platform::IniFile& settings);
    void ReadCopyRules(platform::IniFile& settings);
    void PrintCopies(int payMode);
    TSumm AmountOf(int32_t (*TFiscalInterfaceTable::*op)(TFiscalInterface*, double*));
    std::string CachedText(std::string& cache, int32_t (*TFiscalInterfaceTable::*op)(TFiscalInterface*, char*));
    int NumberOf(const std::string& text);
    void RequireTaxNumber(int number);
    void RequireDepartmentNumber(int number);
    FiscalReplyRecord& ZeroReply();

    TaxItem* FindTax(int number);
    CurrencyItem* FindCurrency(int number);
    static NamedItem* FindNamed(std::vector<NamedItem>& list, int number);

    std::shared_ptr<TFiscalHost> host_;
    std::shared_ptr<TExternalFiscalPeers> peers_;
    platform::DynLib library_;
    TFiscalInterface* driver_ = nullptr;
    TFuelFiscalInterface* fuel_ = nullptr;
    std::vector<CopyRule> copyRules_;
    std::vector<std::string> headerTexts_;
    std::vector<FiscalTextLine> headerRecords_;
    FiscalReplyRecord reply_{};
    int commentAttribute_ = 40;
    // [Fiscal] FisPrintMode as read: 1 holds the lines back during goods
    // entry. Kept apart from the device's print mode, which start-up also
    // sets for the credit clients.
    uint8_t fisPrintMode_ = 0;
    bool receiptOpened_ = false;

    std::vector<TaxItem> taxes_;
    std::vector<CurrencyItem> currencies_;
    std::vector<NamedItem> departments_;
    std::vector<NamedItem> cardPays_;
    std::string serial_;
    std::string chassis_;
    std::string identity_;
    int shiftCache_ = 0;
};

// The adapter for the factory's External kind.
TFiscal* MakeFiscalExternal();
