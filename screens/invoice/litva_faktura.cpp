/*
 * Fills report templates with data from the shift journal and the goods and rests tables, then
 * prints them as HTML documents. Each report follows one path: load the template, collect
 * variables and bands into a local TReportData, move both into template_ and data_, and let Run
 * show the result of Html. LoadConfig has to come first, as it supplies the template names. The
 * invoice takes two steps, PrepareInvoice and then PrintInvoice, linked by state_; the other
 * reports do everything in one call. All share template_ and data_, so a report run between the
 * two steps replaces the prepared invoice.
 */
#include "screens/invoice/litva_faktura.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

#include "base/common/helpers.h"
#include "base/dialogs/dialogs.h"
#include "data/journal/journal.h"
#include "data/tables/invoice_series.h"
#include "platform/datetime/datetime.h"
#include "platform/dbf/dbf.h"
#include "platform/ini/ini.h"
#include "platform/numbers/numbers.h"
#include "platform/text/text.h"
#include "screens/invoice/num_lituanian.h"

namespace {

std::string Money(double x) { return platform::FloatToFixed(x, 2); }
std::string Number(double x, int decimals) { return platform::FloatToFixed(x, decimals); }

// A price without its tax.
double Net(double gross, double taxPercent) { return gross / (taxPercent / 100.0 + 1.0); }

// The day and the time of day come from the same number; the time is added only on request, as in
// 05.03.2024 14:07:09.
std::string DateText(double day, bool withTime) {
    const platform::DateParts d = platform::DecodeDate(day);
    char b[64];
    std::snprintf(b, sizeof b, "%02d.%02d.%04d", d.day, d.month, d.year);
    std::string text = b;
    if (withTime) {
        const platform::TimeParts t = platform::DecodeTime(day);
        std::snprintf(b, sizeof b, " %02d:%02d:%02d", t.hour, t.minute, t.second);
        text += b;
    }
    return text;
}

// The goods table, looked up by code.
class Goods {
public:
    explicit Goods(const std::string& folder) {
        table_.SetDatabaseName(folder);
        table_.SetTableName("Code.dbf");
        // A missing goods table is not an error: the table stays inactive, both lookups return
        // false, and each report decides what to do without a name.
        if (table_.Exists()) table_.Open();
    }
    ~Goods() { table_.Close(); }
    bool Find(const std::string& code) {
        return table_.Active() && table_.Locate("code", platform::Variant(code));
    }
    bool FindId(int32_t id) { return table_.Active() && table_.Locate("id", platform::Variant(id)); }
    // Reads the record the last lookup stopped at, so call it only after Find or FindId returned
    // true.
    std::string Text(const char* field) { return platform::TrimRight(table_.Get(table_.FieldIndex(field)).AsString()); }

private:
    platform::dbf::Table table_;
};

// Keeps the shift open for just as long as the object lives. The destructor closes it on an early
// return or an exception too, so the reports need no closing code of their own.
struct Journal {
    TZirJournal journal;
    Journal(const std::string& folder, const std::function<std::string()>& shift) {
        // The shift source and the folder must be set before OpenShift, which needs them to find
        // the shift's files.
        journal.SetShiftSource(shift);
        journal.SetFolder(folder);
        journal.OpenShift();
    }
    ~Journal() { journal.CloseShift(); }
    TZirJournalHead& Head() { return *journal.Head; }
    TZirJournalItems& Items() { return *journal.Items; }
};

}  // namespace

TLitvaFaktura::TLitvaFaktura() = default;
TLitvaFaktura::~TLitvaFaktura() = default;

// A template name missing from the ini file stays empty, and LoadTemplate then raises an error
// when that report is asked for, not here.
void TLitvaFaktura::LoadConfig(platform::IniFile& ini) {
    invoiceTemplate_ = ini.ReadString("FastReport", "ReportSaleInvoice", "");
    salesTemplate_ = ini.ReadString("FastReport", "ReportSales", "");
    restsTemplate_ = ini.ReadString("FastReport", "ReportSaleOver", "");
    series_ = ini.ReadString("FastReport", "InvoiceSerial", "AAA");
    counterFrom_ = ini.ReadInteger("FastReport", "InvoiceCounterFrom", 0);
    counterTo_ = ini.ReadInteger("FastReport", "InvoiceCounterTo", 0);
    firmName_ = ini.ReadString("FastReport", "FirmName", "See in ini file ");
    firmAddress_ = ini.ReadString("FastReport", "FirmAddress", "See in ini file ");
    firmRegAddress_ = ini.ReadString("FastReport", "FirmRegAddress", "See in ini file ");
    firmCode_ = ini.ReadString("FastReport", "FirmCode", "See in ini file ");
    firmRequisites_ = ini.ReadString("FastReport", "FirmRequisites", "See in ini file ");
}

void TLitvaFaktura::SetBuyer(const std::string& name, const std::string& address, const std::string& regNumber,
                             const std::string& vatNumber) {
    buyerName_ = name;
    buyerAddress_ = address;
    buyerRegNumber_ = regNumber;
    buyerVat_ = vatNumber;
}

std::string TLitvaFaktura::TemplatePath(const std::string& name) const { return ResolveProgramPath(StartFolder, name); }

std::string TLitvaFaktura::LoadTemplate(const std::string& name) const {
    const std::string path = TemplatePath(name);
    std::ifstream in(path, std::ios::binary);
    // An empty name is refused by itself, because the path made from it might still open, for
    // example as a folder.
    if (name.empty() || !in) throw platform::Exception("Report template not found: " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns false when the shift has no sale with the number in checkNumber_, and throws when the
// template cannot be read. The template comes first, so without it neither the journal nor the
// invoice counter is touched.
bool TLitvaFaktura::PrepareInvoice() {
    const std::string tpl = LoadTemplate(invoiceTemplate_);
    TReportData data;
    {
        Journal j(JournalFolder, ShiftName);
        // Stays -1 until the receipt is found, which the check after the scan relies on.
        int32_t headId = -1;
        double summ = 0, discount = 0;
        j.Head().ForEachRecord(
            [&](void*, void*) {
                // The operation is compared as well as the number: 1 is a sale, so a return or a
                // report head is not invoiced.
                if (j.Head().GetFieldValue("Check").AsInteger() == checkNumber_ &&
                    j.Head().GetFieldValue("Operation").AsInteger() == 1) {
                    headId = j.Head().GetFieldValue("Id").AsInteger();
                    summ = j.Head().GetFieldValue("Summ").AsFloat();
                    discount = j.Head().GetFieldValue("Discount").AsFloat();
                    return false;
                }
                return true;
            },
            nullptr, nullptr);
        if (headId < 0) return false;

        Goods goods(DataFolder);
        double taxTotal = 0;
        auto& lines = data.bands["lines"];
        auto& taxes = data.bands["taxes"];
        j.Items().ForEachRecord(
            [&](void*, void*) {
                TZirJournalItems& i = j.Items();
                // Items are tied to their receipt by the head's Id, not by the printed receipt
                // number.
                if (i.GetFieldValue("CheckId").AsInteger() != headId) return true;
                const int type = i.GetFieldValue("Type").AsInteger();
                const double tax = i.GetFieldValue("TaxPcnt").AsFloat();
                const double price = i.GetFieldValue("Price").AsFloat();
                // Type 1 is a goods line. Type 3 is a tax line, which carries the tax amount in
                // Price and its rate in TaxPcnt.
                if (type == 1) {
                    const std::string code = platform::TrimRight(i.GetFieldValue("Code").AsString());
                    const double qty = i.GetFieldValue("Quantity").AsFloat();
                    const double discSumm = i.GetFieldValue("DiscSumm").AsFloat();
                    TReportData::Row row;
                    row["Code"] = code;
                    row["CheckName"] = goods.Find(code) ? goods.Text("name") : std::string();
                    row["Qty"] = Number(qty, 3);
                    // Journal prices include tax and the invoice shows them without it: 121.00 at
                    // 21 percent gives 121 / 1.21 = 100.00.
                    row["ItemPrice"] = Money(Net(price, tax));
                    row["Merv"] = platform::TrimRight(i.GetFieldValue("UnitName").AsString());
                    row["DiscPrice"] = Money(Net(i.GetFieldValue("DiscPrice").AsFloat(), tax));
                    row["DiscPcnt"] = Number(i.GetFieldValue("DiscPcnt").AsFloat(), 2);
                    // DiscSumm is the discount of the whole line, so it is spread over the
                    // quantity before the tax comes off: a price of 10.00, quantity 4 and discount
                    // 2.00 give 9.50 a unit, or 7.85 net at 21 percent. A zero quantity keeps the
                    // plain price and avoids the division.
                    row["Pricewithdscnt"] = Money(Net(qty != 0 ? price - discSumm / qty : price, tax));
                    row["SummaNetto"] = Money(Net(i.GetFieldValue("Summ").AsFloat(), tax));
                    lines.push_back(row);
                } else if (type == 3) {
                    taxes.push_back({{"price", Money(price)}, {"tax_pcnt", Number(tax, 2)}});
                    taxTotal += price;
                }
                return true;
            },
            nullptr, nullptr);

        auto& v = data.variables;
        v["FirmName"] = firmName_;
        v["FirmAd"] = firmAddress_;
        v["FirmRegAd"] = firmRegAddress_;
        v["FirmKod"] = firmCode_;
        v["FirmRekv"] = firmRequisites_;
        v["Customer"] = buyerName_;
        v["CustomerAd"] = buyerAddress_;
        v["CustomerRegAd"] = buyerRegNumber_;
        v["CustomerPvn"] = buyerVat_;
        v["Discountpercent"] = Number(discount, 2);
        v["LitSummary"] = Money(summ);
        v["ECRNumber"] = IdentityCode;
        v["CheckNumber"] = std::to_string(checkNumber_);
        // Rounding to whole cents first keeps a binary fraction such as 12.2999 from being
        // misread: 12.30 becomes 1230, which leaves 30, so "ct" is added; 12.00 leaves 0 and gets
        // none.
        const bool cents = std::llround(summ * 100.0) % 100 != 0;
        v["Propis"] = NumLituanian(summ, "Lt.") + (cents ? "ct" : "");
        v["Date"] = DateText(platform::Date(), false);
        // The net total is the receipt total less its tax lines, not a sum of the rounded net
        // lines, so their rounding differences do not add up here.
        v["LitNetto"] = Money(summ - taxTotal);
        v["LitPVM"] = Money(taxTotal);
        v["summtax"] = Money(taxTotal);
    }
    // The number last: an invoice that could not be filled uses none.
    TLitvaFakturaState numbers;
    numbers.SetSeries(series_, counterFrom_, counterTo_);
    numbers.Open(DataFolder);
    numbers.OpenIfExists();
    data.variables["Number"] = numbers.NextNumber();
    numbers.Close();

    // The members change only now, so an error anywhere above leaves the earlier template, data
    // and state as they were.
    template_ = tpl;
    data_ = std::move(data);
    state_ = 1;
    return true;
}

std::string TLitvaFaktura::Html() const { return FillTemplate(template_, data_); }

// In design mode only the template's path is handed over and nothing is printed. Otherwise
// template_ and data_ must already be filled; templateName plays no part in printing.
void TLitvaFaktura::Run(const std::string& templateName, bool design) {
    if (design) {
        if (Designer)
            Designer(TemplatePath(templateName));
        else
            ShowInfo("Report designer is not available. The template is " + TemplatePath(templateName));
        return;
    }
    QTextDocument doc;
    doc.setHtml(QString::fromStdString(Html()));
    // When set, Output takes the finished document in place of the print dialog and the printer.
    if (Output) {
        Output(doc);
        return;
    }
    QPrinter printer;
    QPrintDialog dialog(&printer);
    if (dialog.exec() == QDialog::Accepted) doc.print(&printer);
}

// One preparation allows one print: state_ goes from 1 to 2, and a second call throws until
// PrepareInvoice succeeds again. If Run throws, state_ stays 1 and the print can be repeated.
void TLitvaFaktura::PrintInvoice() {
    if (state_ != 1) throw platform::Exception("Check not found");
    Run(invoiceTemplate_, false);
    state_ = 2;
}

// Needs no prepared invoice, but it ends the prepared state, so PrintInvoice needs a new
// PrepareInvoice afterwards.
void TLitvaFaktura::DesignInvoice() {
    Run(invoiceTemplate_, true);
    state_ = 2;
}

// Reads the journal twice: the heads give each receipt its sign, then the items are added up per
// goods code with that sign.
void TLitvaFaktura::PrintSalesReport(bool design) {
    const std::string tpl = LoadTemplate(salesTemplate_);
    TReportData data;
    {
        Journal j(JournalFolder, ShiftName);
        // Sales and returns only: the X and Z report heads have no goods, and
        // a return takes its goods back off the day.
        std::map<int32_t, int> sign;
        j.Head().ForEachRecord(
            [&](void*, void*) {
                const int op = j.Head().GetFieldValue("Operation").AsInteger();
                if (op == 1 || op == 2) sign[j.Head().GetFieldValue("Id").AsInteger()] = op == 1 ? 1 : -1;
                return true;
            },
            nullptr, nullptr);
        Goods goods(DataFolder);
        struct Total {
            std::string name;
            double quantity = 0, summ = 0;
        };
        std::map<std::string, Total> totals;
        double taxTotal = 0;
        auto& taxes = data.bands["taxes"];
        j.Items().ForEachRecord(
            [&](void*, void*) {
                TZirJournalItems& i = j.Items();
                auto s = sign.find(i.GetFieldValue("CheckId").AsInteger());
                // Items of receipts left out of the sign map are skipped.
                if (s == sign.end()) return true;
                const int type = i.GetFieldValue("Type").AsInteger();
                const double price = i.GetFieldValue("Price").AsFloat();
                if (type == 1) {
                    const std::string code = platform::TrimRight(i.GetFieldValue("Code").AsString());
                    // The sign comes from the operation alone, whatever sign the journal stored.
                    // Three sold and one returned at 2.00 give a quantity of 2.000 and a sum of
                    // 4.00.
                    const double qty = std::fabs(i.GetFieldValue("Quantity").AsFloat()) * s->second;
                    Total& t = totals[code];
                    // Goods not found in the table are listed under their code, so their sales
                    // still show.
                    if (t.name.empty()) t.name = goods.Find(code) ? goods.Text("name") : code;
                    t.quantity += qty;
                    t.summ += price * qty;
                } else if (type == 3) {
                    const double p = std::fabs(price) * s->second;
                    // Tax lines are listed one by one, those of returns as negative amounts; only
                    // taxTotal adds them up.
                    taxes.push_back({{"price", Money(p)}, {"tax_pcnt", Number(i.GetFieldValue("TaxPcnt").AsFloat(), 2)}});
                    taxTotal += p;
                }
                return true;
            },
            nullptr, nullptr);
        // The map is ordered by code as text, so the lines come out in that order, with "10"
        // before "9".
        for (const auto& [code, t] : totals)
            data.bands["lines"].push_back(
                {{"Name", t.name}, {"code", code}, {"Quantity", Number(t.quantity, 3)}, {"Summ", Money(t.summ)}});
        data.variables["summtax"] = Money(taxTotal);
        data.variables["Date"] = DateText(platform::Date(), false);
    }
    template_ = tpl;
    data_ = std::move(data);
    Run(salesTemplate_, design);
}

void TLitvaFaktura::PrintRestsReport(bool design) {
    const std::string tpl = LoadTemplate(restsTemplate_);
    TReportData data;
    const double last = LastEndOfDay ? LastEndOfDay() : 0.0;
    // Zero means no end of day is known and leaves the text empty. The time is shown only when the
    // value has a fraction: 45000.0 prints the date alone, 45000.5 the date and time.
    data.variables["Lastupdate"] = last == 0 ? std::string() : DateText(last, last != std::floor(last));
    platform::dbf::Table rests;
    rests.SetDatabaseName(DataFolder);
    rests.SetTableName("Rests.dbf");
    // Without the rests table the report still runs, only with no lines.
    if (rests.Exists()) {
        rests.Open();
        Goods goods(DataFolder);
        for (rests.First(); !rests.Eof(); rests.Next()) {
            const int32_t id = rests.Get(rests.FieldIndex("Id")).AsInteger();
            // A rest whose goods is not in the goods table has no code or name to show and is left
            // out.
            if (!goods.FindId(id)) continue;
            const double rest = rests.Get(rests.FieldIndex("Rest")).AsFloat();
            const double move = rests.Get(rests.FieldIndex("Move")).AsFloat();
            // The closing rest is the opening rest plus the movement, which may be negative: 10
            // and -3 give 7.000.
            data.bands["lines"].push_back({{"CODE", goods.Text("code")},
                                           {"NAME", goods.Text("name")},
                                           {"RESTBEGIN", Number(rest, 3)},
                                           {"MOVE", Number(move, 3)},
                                           {"RESTEND", Number(rest + move, 3)}});
        }
        rests.Close();
    }
    template_ = tpl;
    data_ = std::move(data);
    Run(restsTemplate_, design);
}
