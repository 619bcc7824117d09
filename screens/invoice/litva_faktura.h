#pragma once
// The Lithuanian VAT invoice of a stored sale receipt, and the two day
// reports (sales by goods, stock rests). The templates are HTML files of ours
// named in [FastReport]; the filled report is a text document handed to the
// printer (the print dialog, or a PDF in tests).
#include <functional>
#include <string>

#include "screens/invoice/report_template.h"

class QTextDocument;
namespace platform {
class IniFile;
}

class TLitvaFaktura {
public:
    TLitvaFaktura();
    virtual ~TLitvaFaktura();

    // Reads [FastReport]: templates, the invoice series and range, the firm.
    virtual void LoadConfig(platform::IniFile& ini);

    // Where things are; set by the controller.
    std::string StartFolder = ".";       // templates are named relative to it
    std::string DataFolder = ".";        // Code.dbf, Rests.dbf, LitvaFaktura.dbf
    std::string JournalFolder = ".";
    std::function<std::string()> ShiftName;   // the current shift's journal name
    std::string IdentityCode;                 // the fiscal settings' identity code
    std::function<double()> LastEndOfDay;     // when the last end-of-day happened (0: never)
    // Hands a filled report to the printer. Default: the print dialog.
    std::function<void(QTextDocument&)> Output;
    // Opens a template for editing. Default: says that no designer is available.
    std::function<void(const std::string& templatePath)> Designer;

    void SetCheckNumber(int number) { checkNumber_ = number; }
    void SetBuyer(const std::string& name, const std::string& address, const std::string& regNumber,
                  const std::string& vatNumber);
    // True when the sale receipt was found in the current shift and the
    // invoice filled; the invoice number is taken only then, as the last step.
    bool PrepareInvoice();
    // Raises "Check not found" unless an invoice is prepared.
    void PrintInvoice();
    void DesignInvoice();
    void PrintSalesReport(bool design);
    void PrintRestsReport(bool design);

    int State() const { return state_; }
    const TReportData& Data() const { return data_; }
    // The prepared report as HTML (UTF-8).
    std::string Html() const;

private:
    std::string TemplatePath(const std::string& name) const;
    std::string LoadTemplate(const std::string& name) const;
    void Run(const std::string& templateName, bool design);

    std::string invoiceTemplate_, salesTemplate_, restsTemplate_;
    std::string series_ = "AAA";
    int32_t counterFrom_ = 0, counterTo_ = 0;
    std::string firmName_, firmAddress_, firmRegAddress_, firmCode_, firmRequisites_;
    std::string buyerName_, buyerAddress_, buyerRegNumber_, buyerVat_;
    int checkNumber_ = 0;
    int state_ = 0;
    std::string template_;   // of the prepared report
    TReportData data_;
};
