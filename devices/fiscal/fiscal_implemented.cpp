/*
 * Prints receipts, copies, cancellations and service notes as text lines and keeps the day record
 * in step with them. LoadConfig, called with first set, fills record_ from the module and must run
 * before anything is printed or counted. Configuration methods and getters then work on record_ in
 * memory through small views, and CommitCheck writes the whole image back. FinishDocument joins
 * paper and record: number line, commit, then trailer. The header flag, the printed marks on items
 * and payments, and interrupted_ carry state between calls, so a receipt can be printed piece by
 * piece and resumed after a printer failure.
 */
#include "devices/fiscal/fiscal_implemented.h"

#include <cmath>

#include "base/catalogue/messages.h"
#include "base/common/helpers.h"
#include "devices/fiscal/fiscal_host.h"
#include "devices/fiscal/fiscal_module.h"
#include "devices/fiscal/fiscal_text.h"
#include "platform/format/format.h"
#include "platform/ini/ini.h"
#include "platform/numbers/numbers.h"
#include "receipt/check.h"

namespace {

// One printer prints at a time, so the flag is the process's.
bool g_headerPrinted = false;

[[noreturn]] void RangeError(const char* key, int number) {
    throw platform::Exception(platform::FormatV(MessageText(key), number));
}

// These message texts take three arguments, the bad number and both ends of the allowed range,
// while those used with RangeError take the number alone.
[[noreturn]] void ConfigRangeError(const char* key, int number, int last) {
    throw platform::Exception(platform::FormatV(MessageText(key), number, 1, last));
}

// Tax rates live in a 16-bit field of hundredths of a percent.
uint16_t TaxRateField(double rate) {
    // Adding a half before the floor rounds to the nearest hundredth: 7.126 becomes 712.6, then
    // 713.1, and is stored as 713.
    const double field = std::floor(rate * 100.0 + 0.5);
    // The negated comparison also catches NaN, which fails every ordered comparison. The test has
    // to precede the cast, because converting an out-of-range double to an integer is undefined.
    // The largest rate accepted is 655.35.
    if (!(field >= 0) || field > 65535)
        throw platform::Exception(platform::FormatV(MessageText("IllegalSummForOperation"), fiscaltext::Number(rate)));
    return static_cast<uint16_t>(field);
}

// Sets the printer's mode back to normal when a block ends, also by an error.
class NormalModeAfter {
public:
    explicit NormalModeAfter(TZirPrinter& p) : p_(p) {}
    // Mode 0 is set whatever the mode was before the block. Code that must return to its caller's
    // mode, as PrintItems does, saves and restores the mode itself.
    ~NormalModeAfter() { p_.SetPrintMode(0); }
    NormalModeAfter(const NormalModeAfter&) = delete;
    NormalModeAfter& operator=(const NormalModeAfter&) = delete;

private:
    TZirPrinter& p_;
};

}  // namespace

TFiscalImplemented::TFiscalImplemented(std::shared_ptr<platform::ModemLines> printerLines)
    : printer_(std::move(printerLines)) {}

TFiscalImplemented::~TFiscalImplemented() { FiscalModule::Free(); }

bool TFiscalImplemented::HeaderPrinted() { return g_headerPrinted; }
void TFiscalImplemented::SetHeaderPrinted(bool printed) { g_headerPrinted = printed; }

TFiscalHost& TFiscalImplemented::Host() { return FiscalHost(); }
TCheck& TFiscalImplemented::Check() { return FiscalHost().Check(); }

// ---------------------------------------------------------------- start-up

void TFiscalImplemented::LoadConfig(platform::IniFile& ini, bool first) {
    // Later loads change nothing here, so the day record in memory is not replaced by another read
    // while the program runs.
    if (!first) return;
    const std::string section = FiscalSectionName();
    bool present = ini.ReadInteger(section, "FiscalPresent", 1) != 0;
    if (Host().KalvenZirMode()) present = false;
    // This has to come before ReadRecord, which raises an error on a bad reply only while the
    // module is marked present. Without a module the reply is ignored and record_ keeps its
    // initial content.
    SetFiscalModulePresent(present);
    Host().FiscalPresentChanged(present);

    // A module a test bound in place of the library stays bound.
    if (!FiscalModule::IsBound()) FiscalModule::Bind();
    ReadRecord(FiscalModule::RunCmd("read_x", false), record_);
    if (present) RecoverAfterZ();

    serialNumber_ = FiscalModule::RunCmd("read_serial_number", false);
    chassisNumber_ = ini.ReadString("General", "Shassi", "");
    // The fallback needs serialNumber_ to be read already. It takes the first seven characters, or
    // the whole serial number if that is shorter.
    if (chassisNumber_.empty()) chassisNumber_ = GetSerialNumber().substr(0, 7);

    printer_.LoadPrinterSettings(ini);
    // PrintItems compares this value with 1 to hold back the lines of an open receipt; other
    // values let them print at once.
    fisPrintMode_ = static_cast<uint8_t>(ini.ReadInteger(section, "FisPrintMode", 0));
    SetPrintMode(fisPrintMode_);
}

void TFiscalImplemented::ReadRecord(const std::string& reply, FiscalRecord& target) {
    // Only a whole image is taken, and only into a scratch record first: a
    // cut reply decoded in place would leave zeros that the next commit
    // writes back into the module.
    const std::string_view image = reply.size() >= 2 ? std::string_view(reply).substr(2) : std::string_view();
    // Each byte is two hex digits, and the first two characters of the reply are not part of the
    // image. n stays 0 unless the length fits one of the two layouts exactly, and then nothing is
    // decoded.
    size_t n = 0;
    if (image.size() == 2 * FiscalRecord::Size)
        n = FiscalRecord::Size;
    else if (image.size() == 2 * FiscalRecord::OldSize)
        n = FiscalRecord::OldSize;
    // An image of the older length fills only its first OldSize bytes; the rest keep what a fresh
    // FiscalRecord holds.
    FiscalRecord scratch;
    if (n != 0 && FiscalHexCodec::Decode(image, scratch.bytes.data(), n)) {
        target = scratch;
        return;
    }
    if (FiscalModulePresent()) throw platform::Exception(MessageText("FiscalErrStructure"));
}

// ------------------------------------------------------------ device tables

bool TFiscalImplemented::ConfigureTaxText(const std::string& number, const std::string& rateAndCode) {
    // "20,3" gives rate 20 and code 3. Without a comma the whole text is the rate and the code is
    // 0, as it is when the part after the comma is not a number.
    const size_t comma = rateAndCode.find(',');
    const double rate = platform::StrToFloat(rateAndCode.substr(0, comma));
    const int code = comma == std::string::npos ? 0 : platform::StrToIntDef(rateAndCode.substr(comma + 1), 0);
    return ConfigureTax(platform::StrToInt(number), static_cast<float>(rate), code);
}

bool TFiscalImplemented::ConfigureTax(int number, float rate, int code) {
    if (number < 1 || number > FiscalRecord::TaxCount)
        ConfigRangeError("ConfigurationIllegalTaxNumber", number, FiscalRecord::TaxCount);
    // Codes live outside the day record, so the new code takes effect even when the rate below is
    // refused.
    taxCodes_[number - 1] = code;
    const uint16_t field = TaxRateField(rate);
    TaxView tax(record_, number);
    if (tax.Rate() == field) return true;
    // False tells the caller that the rate differs but the tax already has turnover in this day
    // record. An unchanged rate has returned true above, so repeating the same configuration
    // during the day is accepted.
    if (tax.HasTurnover()) return false;
    // The view writes into record_ only. The new rate reaches the module with the next commit,
    // which stores the whole record.
    tax.SetRate(field);
    return true;
}

bool TFiscalImplemented::ConfigureDepartment(const std::string& number, const std::string& name) {
    const int n = platform::StrToInt(number);
    if (n < 1 || n > FiscalRecord::DepartCount)
        ConfigRangeError("ConfigurationIllegalDepartNumber", n, FiscalRecord::DepartCount);
    DepartView depart(record_, n);
    // Compared as it would be stored: a longer name is never equal to its
    // stored cut and would ask for a Z report at every start.
    if (depart.Name() == name.substr(0, FiscalRecord::DepartNameSize)) return true;
    if (depart.HasTurnover()) return false;
    depart.SetName(name);
    return true;
}

bool TFiscalImplemented::ConfigureCardPay(const std::string& number, const std::string& name) {
    const int n = platform::StrToInt(number);
    if (n < 1 || n > FiscalRecord::CardPayCount)
        ConfigRangeError("ConfigurationIllegalCardPayNumber", n, FiscalRecord::CardPayCount);
    CardPayView card(record_, n);
    if (card.Name() == name.substr(0, FiscalRecord::CardPayNameSize)) return true;
    // A card name can change only while the card's turnover is zero, so sums already collected
    // keep the name they were taken under.
    if (!card.Turnover().IsZero()) return false;
    card.SetName(name);
    return true;
}

bool TFiscalImplemented::ConfigureCurrency(const std::string& number, const std::string& codeAndRate, bool) {
    const int n = platform::StrToInt(number);
    if (n < 1 || n > FiscalRecord::CurrencyCount)
        ConfigRangeError("ConfigurationIllegalCurNumber", n, FiscalRecord::CurrencyCount);
    const size_t comma = codeAndRate.find(',');
    // The code is cut to its stored size before it is compared, for the same reason as a
    // department name. Without a comma the whole text is the code.
    const std::string code = codeAndRate.substr(0, comma).substr(0, FiscalRecord::CurrencyCodeSize);
    const std::string rateText = comma == std::string::npos ? std::string() : codeAndRate.substr(comma + 1);
    CurrencyView currency(record_, n);
    const bool codeChange = !code.empty() && code != currency.Code();
    // Without a rate in the text the stored one is kept. Rates are compared in their stored form,
    // so two spellings of one rate do not count as a change.
    const uint32_t rate = rateText.empty() ? currency.RawRate() : CurrencyView::RateOf(rateText);
    if (!codeChange && rate == currency.RawRate()) return true;
    if (!currency.Turnover().IsZero()) return false;
    // A text with the rate alone changes the rate and keeps the code.
    if (!code.empty()) currency.SetCode(code);
    currency.SetRawRate(rate);
    return true;
}

bool TFiscalImplemented::IsCurrencyEnabled(int number) {
    // The range is tested first, so no view is built for a number outside the table.
    return number >= 1 && number <= FiscalRecord::CurrencyCount && CurrencyView(record_, number).Enabled();
}

TPercent TFiscalImplemented::GetTaxRate(int number) {
    if (number < 1 || number > FiscalRecord::TaxCount) RangeError("IllegalTaxNumber", number);
    TPercent rate;
    rate.value = TaxView(record_, number).Rate();
    return rate;
}

bool TFiscalImplemented::IsTaxRate(int number, float rate) {
    if (number < 1 || number > FiscalRecord::TaxCount) return false;
    try {
        // Both sides are in hundredths, so 20.001 matches a stored 2000. A rate that cannot be
        // stored raises an error in TaxRateField and simply counts as no match.
        return TaxView(record_, number).Rate() == TaxRateField(rate);
    } catch (const platform::Exception&) {
        return false;
    }
}

int TFiscalImplemented::GetTaxCode(int number) {
    // Zero stands both for a number out of range and for a tax that was given no code.
    return number >= 1 && number <= FiscalRecord::TaxCount ? taxCodes_[number - 1] : 0;
}

bool TFiscalImplemented::IsDepartmentValid(int number) { return number >= 1 && number <= FiscalRecord::DepartCount; }

std::string TFiscalImplemented::GetDepartmentName(int number, bool useDefault) {
    if (!IsDepartmentValid(number)) RangeError("IllegalDepartNumber", number);
    const std::string name = DepartView(record_, number).Name();
    // With useDefault off, the caller gets the empty string and can tell that no name is
    // configured.
    return name.empty() && useDefault ? DefaultDepartName(number) : name;
}

std::string TFiscalImplemented::GetCardPayName(int number) {
    if (number < 1 || number > FiscalRecord::CardPayCount) RangeError("IllegalCardPayNumber", number);
    const std::string name = CardPayView(record_, number).Name();
    return name.empty() ? DefaultCardPayName(number) : name;
}

std::string TFiscalImplemented::GetCurrencyName(int number) {
    if (number < 1 || number > FiscalRecord::CurrencyCount) RangeError("IllegalCurNumber", number);
    const std::string code = CurrencyView(record_, number).Code();
    return code.empty() ? DefaultCurName(number) : code;
}

std::string TFiscalImplemented::GetCurrencyInfoText(int currencyIndex, const TSumm& amount) {
    // The index counts from 0 while the table counts from 1, so index 0 asks for currency 1. A
    // currency that is not enabled gives an empty text, not an error.
    const int n = currencyIndex + 1;
    if (n < 1 || n > FiscalRecord::CurrencyCount) RangeError("IllegalCurNumber", n);
    CurrencyView currency(record_, n);
    return currency.Enabled() ? currency.Description(amount) : std::string();
}

double TFiscalImplemented::GetCurrencyRate(int number) {
    if (number < 1 || number > FiscalRecord::CurrencyCount) return 0;
    return CurrencyView(record_, number).Rate();
}

TSumm TFiscalImplemented::GetCurrencyCash(int currency) {
    if (currency < 1 || currency > FiscalRecord::CurrencyCount) RangeError("IllegalCurNumber", currency);
    return CurrencyView(record_, currency).Cash();
}

bool TFiscalImplemented::CanTakeCurrencyCash(int currency, const TSumm& delta) {
    if (!IsCurrencyEnabled(currency)) return false;
    // The cash is widened to 64 bits before adding, so the sum cannot overflow 32 bits. With 500
    // held, a delta of -600 gives -100 and is refused, while -500 leaves zero and is allowed.
    return static_cast<int64_t>(CurrencyView(record_, currency).Cash().value) + delta.value >= 0;
}

TSumm TFiscalImplemented::ToBaseCurrency(int mode, const TSumm& amount) {
    // Currencies take payment modes from 20 up, so mode 20 is currency 1 and mode - 19 gives the
    // number. Amounts in other modes are returned as they are.
    if (mode < 20 || mode > 19 + FiscalRecord::CurrencyCount) return amount;
    return CurrencyView(record_, mode - 19).Convert(amount);
}

void TFiscalImplemented::ForEachPayMode(const ForEachFn& callback) {
    // The order is cash as mode 0, cards from 1, then currencies from 20. A callback that returns
    // false ends the whole walk, not just its group.
    if (!callback(0)) return;
    for (int n = 1; n <= FiscalRecord::CardPayCount; ++n)
        if (!callback(n)) return;
    for (int n = 20; n < 20 + FiscalRecord::CurrencyCount; ++n)
        if (!callback(n)) return;
}

void TFiscalImplemented::ForEachTax(const ForEachFn& callback) {
    for (int n = 1; n <= FiscalRecord::TaxCount; ++n)
        if (!callback(n)) return;
}

void TFiscalImplemented::ForEachDepartment(const ForEachFn& callback) {
    for (int n = 1; n <= FiscalRecord::DepartCount; ++n)
        if (!callback(n)) return;
}

int TFiscalImplemented::GetLineWidth() {
    // The mode stays at 0 after this call, so a caller that was printing in another mode has to
    // set it again.
    SetMode(0);
    // One column is held back, which leaves room for the "#" that PrintNonFiscal puts before each
    // line.
    return printer_.GetLineWidth() - 1;
}

std::string TFiscalImplemented::GetIdentityCode() { return Host().FiscalData().IdentityCode; }

// ------------------------------------------------------------------ lines

std::string TFiscalImplemented::CentreLine(const std::string& text) const {
    // On a 40-column line a text of 10 gets 15 spaces in front. A text as wide as the line or
    // wider is left unchanged.
    const int pad = (printer_.GetLineWidth() - static_cast<int>(text.size())) / 2;
    return pad > 0 ? std::string(static_cast<size_t>(pad), ' ') + text : text;
}

std::string TFiscalImplemented::TwoColumnLine(const std::string& left, const std::string& right) const {
    const int width = printer_.GetLineWidth();
    // r is how far the text reaches into its last printed line. At width 40, 30 and 25 characters
    // make 55, so r is 15 and 25 spaces are added: the text fills 80 columns and the right part
    // ends at the edge. An r of 0 means the lines are already full. The width must be above zero
    // for the remainder to be defined.
    const int r = static_cast<int>((left.size() + right.size()) % static_cast<size_t>(width));
    return r != 0 ? left + std::string(static_cast<size_t>(width - r), ' ') + right : left + right;
}

std::string TFiscalImplemented::AmountLine(const std::string& label, const TSumm& amount) const {
    // The leading space keeps label and amount apart even when the two fill the line exactly and
    // no padding is added.
    return TwoColumnLine(label, " " + amount.ToString());
}

std::string TFiscalImplemented::TaxAmountLine(const std::string& label, const TSumm& amount, int tax,
                                              const std::string& suffix) const {
    return TwoColumnLine(label, " " + amount.ToString() + PayModeLetter(tax) + suffix);
}

std::string TFiscalImplemented::RuleLine() const { return std::string(static_cast<size_t>(printer_.GetLineWidth()), '-'); }

// -------------------------------------------------------------- documents

void TFiscalImplemented::PrintDocumentHeader() {
    printer_.PrintLine(Host().FiscalData().PrefixText, false);
    // After a printer failure the interrupted receipt is closed on paper here, before the cashier
    // line of the new document. CancelCheck clears the failure flag, so this happens once per
    // failure.
    if (Host().PrintFailed()) CancelCheck();
    Line(MessageText("CheckSman") + Host().CashierName());
    Line(RuleLine());
}

void TFiscalImplemented::PrintItems(bool copy) {
    TCheck& check = Check();
    // The first item's printed mark shows that the receipt has already begun on paper, so later
    // calls for the same receipt skip the header. A copy ignores the marks and prints everything.
    if (copy || (check.items->Count() > 0 && !check.items->Get(0)->printed)) {
        if (copy) {
            const uint8_t mode = printer_.PrintMode();
            SetMode(2);
            Line(CentreLine(MessageText("PrintCheckCopyHeader")));
            SetMode(mode);
        }
        // In print mode 1 an open receipt returns below with its items still unprinted, so the
        // next call gets here again; the flag then prevents a second header.
        if (!g_headerPrinted) {
            PrintDocumentHeader();
            if (check.IsReturn()) {
                const uint8_t mode = printer_.PrintMode();
                SetMode(2);
                Line(CentreLine(MessageText("PrintCheckReturnMode")));
                SetMode(mode);
            }
            // Set only after PrintDocumentHeader, which may run CancelCheck and so clear the flag.
            // If the header fails to print, the flag stays down and a retry prints it again.
            g_headerPrinted = true;
        }
    }
    // While goods are entered in this mode the lines wait for the payment.
    if (check.IsOpen() && fisPrintMode_ == 1) return;
    for (int i = 0; i < check.items->Count(); ++i) {
        TCheckItem& item = *check.items->Get(i);
        if (copy || !item.printed) PrintSaleLine(item, i);
    }
    for (int i = 0; i < check.pays->Count(); ++i) {
        TCheckPayItem& pay = *check.pays->Get(i);
        if (copy || !pay.printed) {
            // Totals go out just before the first payment line, so later payments do not repeat
            // them and a receipt without payments shows none.
            if (i == 0) PrintTotals();
            PrintPayLine(pay);
        }
    }
    g_headerPrinted = false;
}

void TFiscalImplemented::PrintSaleLine(TCheckItem& item, int index) {
    const std::string n = std::to_string(index + 1);
    const std::string indent(n.size() + 1, ' ');
    const int tax = item.taxNumber;
    // An invalid tax number is refused before any line of the item reaches the printer.
    if (tax < 1 || tax > FiscalRecord::TaxCount) RangeError("IllegalTaxNumber", tax);
    const TSumm sum = item.GetSum();
    const std::string sumText = sum.ToString();
    const std::string text = item.GetPrintText();
    std::vector<std::string> pieces;
    // The text shares its line with the number, the sum and four more columns: a space before the
    // sum, the tax letter, and a space with a one-digit department. For item 3 with sum "12.50" on
    // 40 columns, 40 - (5 + 2) - 4 leaves 29.
    WrapText(text, pieces, printer_.GetLineWidth() - static_cast<int>(sumText.size() + indent.size()) - 4, false);
    // pieces[0] is used below without a test, so there must be at least one piece.
    if (pieces.empty()) pieces.push_back(text);
    const std::string depart = " " + std::to_string(item.depart.number);

    std::vector<std::string> lines;
    std::string first = n;
    if (item.IsLinked()) first += "+";
    // An applied policy takes precedence: such an item is marked "P" even if it also has an action
    // price.
    if (item.policyApplied)
        first += "P";
    else if (item.IsActionPrice())
        first += "A";
    lines.push_back(TaxAmountLine(first + " " + pieces[0], sum, tax, depart));
    for (size_t i = 1; i < pieces.size(); ++i) lines.push_back(indent + pieces[i]);
    // A quantity equal to its scale is exactly one. The Tavrin profile leaves the "quantity x
    // price" line out in that case, while other profiles print it for any quantity but zero.
    const bool quantityLine = Host().TavrinProfile() ? item.quantity.value != item.quantity.scale
                                                     : item.quantity.value != 0;
    if (quantityLine) lines.push_back(indent + item.quantity.ToString() + " x " + item.price.ToString());
    if (!item.discount.IsZero()) {
        const std::string label =
            item.discount.kind == 1
                ? fiscaltext::Print("FiscalItemDiscountLsString", {item.discount.amount.ToString()})
                : fiscaltext::Print("FiscalItemDiscountString", {item.discount.percent.ToString()});
        lines.push_back(TaxAmountLine(indent + label, TSumm::Negate(item.GetDiscountAmount()), tax, depart));
    }
    printer_.PrintLines(lines);
    // The mark is set only after the printer call returns, so an item whose printing threw an
    // error is printed again on the retry.
    item.printed = 1;
}

void TFiscalImplemented::PrintTotals() {
    TCheck& check = Check();
    Line(RuleLine());
    auto groups = check.GetDiscountGroups();
    if (groups && groups->Count() > 0) {
        // The group sums are added up in 64 bits, and the discount is turned negative only when it
        // is printed.
        int64_t base = 0, discount = 0;
        for (int i = 0; i < groups->Count(); ++i) {
            const tagTotalDiscountItem& g = *groups->Get(i);
            const std::string label = fiscaltext::Print(
                "CheckTotalDiscountItem", {g.discount.percent.ToString(), g.baseSum.ToString()});
            Line(TaxAmountLine(label, TSumm::Negate(g.discountSum), g.taxNumber, " " + std::to_string(g.depart)));
            base += g.baseSum.value;
            discount += g.discountSum.value;
        }
        Line(RuleLine());
        Line(AmountLine(MessageText("CheckTotalSource"), check.GetItemsTotalAllLines()));
        const std::string label = fiscaltext::Print(
            "CheckTotalDiscount", {check.head->discount.ToString(), fiscaltext::Money(base)});
        Line(AmountLine(label, TSumm::OfValue(static_cast<int32_t>(-discount))));
    }
    {
        // The block limits mode 2 to the total line. The tax lines after it print in mode 0 again.
        NormalModeAfter normal(printer_);
        SetMode(2);
        Line(AmountLine(MessageText("CheckTotalSumm"), check.GetItemsTotalSigned()));
    }
    for (int n = 1; n <= FiscalRecord::TaxCount; ++n) {
        const TSumm total = check.GetItemsTotalByTax(n);
        if (total.IsZero()) continue;
        const uint16_t rate = TaxView(record_, n).Rate();
        // The tax is treated as part of the total: if it comes to 20.00 on a total of 120.00, the
        // second line shows the remaining 100.00. Taxes without turnover on this receipt are
        // skipped above.
        const TSumm tax = TaxIncluded(total, rate);
        const std::string rateText = fiscaltext::Money(rate);
        const char letter = PayModeLetter(n);
        Line(AmountLine(fiscaltext::Print("CheckTaxOborot", {letter, rateText, total.ToString()}), tax));
        Line(AmountLine(fiscaltext::Print("CheckBezTaxOborot", {letter, rateText}),
                        TSumm::Difference(total, tax)));
    }
}

void TFiscalImplemented::PrintPayLine(TCheckPayItem& pay) {
    const std::string label = MessageText(Check().IsReturn() ? "CheckPayRefundItem" : "CheckPayItem") + " " +
                              GetPayModeName(pay.payMode.mode, pay.amount);
    // The label is built from the amount as paid, while the right column shows it converted to the
    // base currency.
    Line(AmountLine(label, ToBaseCurrency(pay.payMode.mode, pay.amount)));
    pay.printed = 1;
}

void TFiscalImplemented::PrintChange() {
    NormalModeAfter normal(printer_);
    SetMode(2);
    const TSumm change = Check().GetChange();
    // A negative change is shown as a positive amount under its own label, and zero prints
    // nothing.
    if (change.value > 0)
        Line(AmountLine(MessageText("CheckChange"), change));
    else if (change.value < 0)
        Line(AmountLine(MessageText("CheckGotMoney"), TSumm::Negate(change)));
}

// The length is given because the command contains a zero byte; built from the literal alone, the
// string would end after its second character.
void TFiscalImplemented::OpenDrawer() { printer_.PrintLine(std::string("\x1bp\x00\x18\xfa", 5), false); }

void TFiscalImplemented::PrintTrailer() {
    NormalModeAfter normal(printer_);
    SetMode(0);
    const TFiscalData& data = Host().FiscalData();
    Line(fiscaltext::Print("CheckIdentityCode", {data.IdentityCode}));
    // The document kind selects both this line and the footer below, so isFiscalDocument_ has to
    // be set before the trailer is printed.
    Line(fiscaltext::Print(isFiscalDocument_ ? "CheckFiscalNumber" : "CheckNonFiscalNumber",
                           {serialNumber_, chassisNumber_}));
    Line(CentreLine(MessageText("CheckZirVersion")));
    SetMode(2);
    printer_.PrintLines(isFiscalDocument_ ? data.FiscalFooter : data.NonFiscalFooter);
}

void TFiscalImplemented::FinishDocument(const ApplyFn* commit, const std::function<void()>& afterCommit) {
    const std::vector<std::string> customer = Host().CustomerPrintLines(GetLineWidth());
    if (!customer.empty()) {
        Line(RuleLine());
        printer_.PrintLines(customer);
        Line(RuleLine());
    }
    SetMode(0);
    const TCheckHead& head = *Check().head;
    // A document that is committed carries the number the commit gives it.
    // The head's number is that only when the head was started for this
    // document; a non-fiscal document or a cashier change printed after
    // another one would otherwise show the number already used.
    TCheckNumber number = head.number;
    // CommitCheck adds the same 1 to the counter, so with a counter of 41 the paper shows 42 and
    // 42 is stored. Without a commit, as for a copy, the head's own number is printed.
    if (commit != nullptr) number.value = record_.DocumentCounter() + 1;
    Line(fiscaltext::Print(isFiscalDocument_ ? "CheckNumberAndTime" : "CheckNonFiscalNumberAndTime",
                           {number.ToString(), platform::DateTimeToStr(head.dateTime)}));
    // The number line is printed before the commit, so a printer failure up to this point leaves
    // the document unstored and it can be tried again.
    if (commit != nullptr) CommitCheck(*commit);
    // The document is stored: what follows is paper and the drawer, and a
    // failure of it must not turn a stored document into a failed one.
    try {
        if (afterCommit) afterCommit();
        PrintTrailer();
        printer_.PrintLines(Host().FiscalData().HeaderLines);
    } catch (...) {
    }
}

void TFiscalImplemented::WriteRecord(const char* command) {
    // The hex image follows the command text directly, with no separator added, and each write
    // sends the whole record.
    FiscalModule::RunCmd(std::string(command) + FiscalHexCodec::Encode(record_.bytes.data(), FiscalRecord::Size), true);
}

void TFiscalImplemented::CommitCheck(const ApplyFn& apply) {
    // The copy is taken before the counter and date change, so a failed commit gives back the
    // document number along with the sums.
    saved_ = record_;
    TCheckHead& head = *Check().head;
    try {
        record_.bytes[FiscalRecord::Kind] = FiscalRecord::DocumentKind;
        record_.SetI32(FiscalRecord::Counter, record_.DocumentCounter() + 1);
        record_.SetDateTime(head.dateTime, head.dateTime);
        zStored_ = false;
        // The changes are made in memory before the only regular write. An error in apply
        // therefore leaves the module untouched, unless apply itself stores something there, which
        // is the case zStored_ marks.
        apply(*this);
        WriteRecord("write_x,BE");
    } catch (...) {
        if (!zStored_) {
            record_ = saved_;
            throw;
        }
        // Once a Z record is stored nothing rolls back past it: the old day
        // restored would reuse the Z number and count the day twice. The
        // cleared record stays the device's; one more write is tried, and
        // should the program end before any write succeeds, start-up
        // rebuilds the record from the stored Z.
        head.number.value = record_.DocumentCounter();
        zStored_ = false;
        // If this write succeeds, the original error is not passed on and the commit counts as
        // done. If it fails too, its error leaves the method and record_ keeps the new day.
        WriteRecord("write_x,BE");
    }
    zStored_ = false;
    head.number.value = record_.DocumentCounter();
}

void TFiscalImplemented::ApplyReceipt() {
    TCheck& check = Check();
    const TSumm total = check.GetItemsTotalSigned();
    record_.AddAmount(FiscalRecord::GrandTotal, total.value);
    // The signed total of a return is negative. A return of 500 lowers the grand total by 500, and
    // the sign is turned here so that the returns sum grows by 500.
    if (check.IsReturn()) record_.AddAmount(FiscalRecord::Returns, -static_cast<int64_t>(total.value));
    for (int n = FiscalRecord::TaxCount; n >= 1; --n) TaxView(record_, n).Add(check.GetItemsTotalByTax(n));
    for (int n = FiscalRecord::DepartCount; n >= 1; --n)
        DepartView(record_, n).Add(check.GetItemsTotalByDepart(n), check.GetDiscountTotalByDepart(n));
    CashView(record_).AddCash(check.GetPaidTotalByMode(0));
    for (int n = FiscalRecord::CardPayCount; n >= 1; --n) CardPayView(record_, n).Add(check.GetPaidTotalByMode(n));
    // Currency n is paid under mode 19 + n, the reverse of the mapping in ToBaseCurrency.
    for (int n = FiscalRecord::CurrencyCount; n >= 1; --n)
        CurrencyView(record_, n).Add(check.GetPaidTotalByMode(19 + n));
    record_.SetU16(FiscalRecord::CheckCount, static_cast<uint16_t>(record_.U16(FiscalRecord::CheckCount) + 1));
}

void TFiscalImplemented::NotePrintFailure() {
    TCheck& check = Check();
    // The reset comes first, so a return, a non-sale document or a zero total does not leave an
    // earlier receipt waiting to be counted.
    interrupted_ = {};
    if (check.IsReturn() || check.head->type != HeadSale) return;
    // The total is copied now because another receipt may be current by the time CancelCheck
    // counts this one.
    interrupted_.total = check.GetItemsTotalSigned();
    interrupted_.counts = !interrupted_.total.IsZero();
}

void TFiscalImplemented::CountCancelled(const TSumm& total) {
    // Only record_ changes here. The count reaches the module when a later commit writes the
    // record, and a rollback of that commit keeps it, since saved_ is copied afterwards.
    record_.AddAmount(FiscalRecord::CancelCount, 1);
    record_.AddAmount(FiscalRecord::CancelSumm, total.value);
}

void TFiscalImplemented::PrintCheckItems() {
    try {
        PrintItems(false);
    } catch (const ExceptionPrint&) {
        NotePrintFailure();
        throw;
    }
}

void TFiscalImplemented::CloseCheck() {
    isFiscalDocument_ = 1;
    try {
        PrintItems(false);
        TCheck& check = Check();
        bool cash = !check.GetPaidTotalByMode(0).IsZero();
        // Foreign currency goes into the drawer like cash, so any of these modes opens it. A
        // receipt paid by card alone does not.
        for (int n = 20; n < 20 + FiscalRecord::CurrencyCount; ++n) cash = cash || !check.GetPaidTotalByMode(n).IsZero();
        PrintChange();
        const ApplyFn apply = [](TFiscalImplemented& self) { self.ApplyReceipt(); };
        // The drawer opens once the receipt is stored: a retry after a failed
        // commit must not open it a second time for the same money.
        FinishDocument(&apply, [this, cash] {
            if (cash) OpenDrawer();
        });
        // A receipt that a printer failure interrupted and a retry then
        // completed is stored, not cancelled.
        interrupted_ = {};
    } catch (const ExceptionPrint&) {
        NotePrintFailure();
        throw;
    }
}

void TFiscalImplemented::CancelCheck() {
    NormalModeAfter normal(printer_);
    SetMode(2);
    // An error while counting is swallowed so that the cancellation still gets printed.
    try {
        if (Host().PrintFailed()) {
            // After a printer failure the receipt to count is the one the
            // failure interrupted, not whatever receipt is current now.
            if (interrupted_.counts) CountCancelled(interrupted_.total);
        } else {
            TCheck& check = Check();
            const TSumm total = check.GetItemsTotalSigned();
            if (!check.IsReturn() && check.head->type == HeadSale && !total.IsZero()) CountCancelled(total);
        }
    } catch (...) {
    }
    // Cleared before printing starts: if the lines below fail and the cancellation runs again with
    // the failure flag still up, the receipt is not counted twice.
    interrupted_ = {};
    // A receipt cancelled before its lines were printed leaves no header
    // behind: the next receipt prints its own.
    g_headerPrinted = false;
    Line(CentreLine(MessageText("CheckCancel")));
    // The flag drops only after the cancel line has been accepted, so a failure on that line
    // leaves the cancellation still due.
    Host().SetPrintFailed(false);
    SetMode(0);
    PrintHeader();
}

void TFiscalImplemented::PrintHeader() {
    isFiscalDocument_ = 0;
    PrintTrailer();
    printer_.PrintLines(Host().FiscalData().HeaderLines);
}

void TFiscalImplemented::PrintCheckCopy() {
    isFiscalDocument_ = 1;
    PrintItems(true);
    PrintChange();
    // No commit and no follow-up action: a copy takes no new number, adds nothing to the day's
    // sums and does not open the drawer.
    FinishDocument(nullptr);
    TCheck& check = Check();
    if (check.extraVoucher) PrintNonFiscal(*check.extraVoucher);
    Host().PrintTicketCopies();
    // Slots may be empty. Each voucher with lines is a document of its own, and PrintNonFiscal
    // commits it under its own number.
    for (auto& slot : check.vouchers)
        if (slot) PrintNonFiscal(*slot);
}

void TFiscalImplemented::PrintNonFiscal(const std::vector<std::string>& lines) {
    // An empty list leaves before anything is printed, so it uses up no document number.
    if (lines.empty()) return;
    SetMode(0);
    PrintDocumentHeader();
    SetMode(2);
    Line(CentreLine(MessageText("NoneFiscalCheckHeader")));
    SetMode(0);
    for (const std::string& line : lines) Line("#" + line);
    // The action is empty but not null, so the document is still committed: the counter and date
    // move on while the sums stay as they were.
    const ApplyFn nothing = [](TFiscalImplemented&) {};
    FinishDocument(&nothing);
}

void TFiscalImplemented::PrintCashierChange(const std::string& cashier) {
    isFiscalDocument_ = 0;
    Line(MessageText("CheckNewSman"));
    {
        NormalModeAfter normal(printer_);
        SetMode(1);
        Line(cashier);
    }
    const ApplyFn nothing = [](TFiscalImplemented&) {};
    // A cashier change is numbered and stored like a non-fiscal document, also without touching
    // the sums.
    FinishDocument(&nothing);
}
