#pragma once
// The built-in fiscal device: the day record kept in the fiscal memory
// module, every document composed here as text lines for the receipt
// printer. The module only stores records; layout, arithmetic and numbering
// are done by this class.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/fiscal/fiscal.h"
#include "devices/fiscal/fiscal_record.h"
#include "devices/printers/zir_printer.h"

class TCheck;
class TCheckItem;
class TCheckPayItem;
class TFiscalHost;

class TFiscalImplemented : public TFiscal {
public:
    using ApplyFn = std::function<void(TFiscalImplemented&)>;

    explicit TFiscalImplemented(std::shared_ptr<platform::ModemLines> printerLines = nullptr);
    ~TFiscalImplemented() override;

    bool Init() override { return true; }
    void LoadConfig(platform::IniFile& ini, bool first) override;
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
    bool IsPrinterReady() override { return printer_.IsReady(); }
    void PrintNonFiscal(const std::vector<std::string>& lines) override;
    void PrintCashierChange(const std::string& cashier) override;
    int GetLineWidth() override;
    void ShowOnDisplay(const std::string&, const std::string&) override {}
    void ForEachPayMode(const ForEachFn& callback) override;
    void ForEachTax(const ForEachFn& callback) override;
    void ForEachDepartment(const ForEachFn& callback) override;
    void TestPinPad() override;
    TSumm GetCurrencyCash(int currency) override;
    bool SetDateTime(platform::TDateTime) override { return true; }
    int GetNextCheckNumber() override { return record_.DocumentCounter() + 1; }
    bool NumbersOnlyReceipts() override { return false; }
    int GetShiftNumber() override { return record_.ZReports() + 1; }
    bool GetTaxFlag() override { return record_.TaxFlag(); }
    void SetTaxFlag(bool value) override { record_.SetTaxFlag(value); }
    std::string GetSerialNumber() override { return serialNumber_; }
    TSumm GetGrandTotal() override { return record_.Amount(FiscalRecord::GrandTotal); }
    TSumm GetGrandTotalTax() override;
    TSumm GetTurnover() override;
    TSumm GetTurnoverTax() override;
    TSumm GetTurnoverNoTax() override;
    TSumm GetReturnTotal() override { return record_.Amount(FiscalRecord::Returns); }
    int GetCheckCount() override { return record_.U16(FiscalRecord::CheckCount); }
    int GetCancelCount() override { return record_.I32(FiscalRecord::CancelCount); }
    TSumm GetCancelSumm() override { return record_.Amount(FiscalRecord::CancelSumm); }
    TSumm GetExchange() override { return CashView(record_).Exchange(); }
    TSumm GetInkas1() override { return CashView(record_).Collected(1); }
    TSumm GetInkas2() override { return CashView(record_).Collected(2); }
    TSumm GetInkas3() override { return CashView(record_).Collected(3); }
    TSumm GetCurrentCash() override { return CashView(record_).Current(); }
    TSumm GetPayModeTurnover(int mode) override;
    TSumm GetPayModeTurnoverInBase(int mode) override;
    TSumm GetTaxTurnover(int number) override;
    TSumm GetTaxAmount(int number) override;
    TSumm GetDepartTurnover(int number) override;
    TSumm GetDepartTurnoverNoTax(int number) override;
    int GetCardPayCount() override { return FiscalRecord::CardPayCount; }
    int GetCurrencyCount() override { return FiscalRecord::CurrencyCount; }
    double GetCurrencyRate(int number) override;
    bool IsFuelSupported() override { return false; }
    std::string GetChassisNumber() override { return chassisNumber_; }
    std::string GetIdentityCode() override;
    TSumm ToBaseCurrency(int mode, const TSumm& amount) override;

    // The day record as the device holds it, and the printer (for tests and
    // the reports).
    const FiscalRecord& Record() const { return record_; }
    TZirPrinter& Printer() { return printer_; }
    // Decodes a record image (the reply of read_x, or of read_z_on_number
    // after its first comma) into target. Only a whole image of the current
    // or the older length is taken; anything else raises
    // "FiscalErrStructure" while the module is marked present, and leaves
    // target as it was.
    static void ReadRecord(const std::string& reply, FiscalRecord& target);

    // The process-wide "header printed" flag of the receipt printout.
    static bool HeaderPrinted();
    static void SetHeaderPrinted(bool printed);

private:
    struct Interrupted {
        TSumm total;
        bool counts = false;
    };

    TFiscalHost& Host();
    TCheck& Check();
    void Line(const std::string& text) { printer_.PrintLine(text, true); }
    void SetMode(uint8_t mode) { printer_.SetPrintMode(mode); }
    std::string CentreLine(const std::string& text) const;
    std::string TwoColumnLine(const std::string& left, const std::string& right) const;
    std::string AmountLine(const std::string& label, const TSumm& amount) const;
    std::string TaxAmountLine(const std::string& label, const TSumm& amount, int tax, const std::string& suffix) const;
    std::string RuleLine() const;

    void PrintDocumentHeader();
    void PrintItems(bool copy);
    void PrintSaleLine(TCheckItem& item, int index);
    void PrintTotals();
    void PrintPayLine(TCheckPayItem& pay);
    void PrintChange();
    void OpenDrawer();
    void PrintTrailer();
    // Customer block, number line, the commit (when one is given), then
    // afterCommit, trailer and next header.
    void FinishDocument(const ApplyFn* commit, const std::function<void()>& afterCommit = {});
    void CommitCheck(const ApplyFn& apply);
    void WriteRecord(const char* command);
    void ApplyReceipt();
    void CountCancelled(const TSumm& total);
    void NotePrintFailure();
    void Report(bool z);
    void PrintReportBody(FiscalRecord& record, int mode);
    void CheckMoney(const TSumm& amount, uint8_t kind);
    void ApplyMoney(const TSumm& amount, uint8_t kind);
    int ReadBlocks();
    FiscalRecord ReadStoredZ(int number);
    int FindZByDateOrNumber(int number, platform::TDateTime date, int blocks);
    void RecoverAfterZ();

    uint8_t fisPrintMode_ = 0;
    int taxCodes_[FiscalRecord::TaxCount] = {};
    TZirPrinter printer_;
    std::string serialNumber_;
    std::string chassisNumber_;
    FiscalRecord record_;
    FiscalRecord saved_;
    uint8_t isFiscalDocument_ = 0;
    // Set inside a Z commit once the module has stored the closed day.
    bool zStored_ = false;
    // The receipt a printer failure interrupted, counted as cancelled by the
    // next document header.
    Interrupted interrupted_;
};
