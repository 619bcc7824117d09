// Reports, money operations and the totals of the built-in fiscal device.
#include <cmath>

#include "base/catalogue/messages.h"
#include "base/common/helpers.h"
#include "devices/fiscal/fiscal_host.h"
#include "devices/fiscal/fiscal_implemented.h"
#include "devices/fiscal/fiscal_module.h"
#include "devices/fiscal/fiscal_text.h"
#include "platform/numbers/numbers.h"
#include "receipt/check.h"

namespace {

// Head types of the receipts that reports start.
constexpr uint8_t HeadXReport = 6, HeadShortReport = 8, HeadFullReport = 9;

// The order matters: PrintReportBody treats modes up to ModeZ as the still open day, and its range
// check runs from ModeX to ModeSum.
enum ReportMode { ModeX = 0, ModeZ = 1, ModeStoredZ = 2, ModeSum = 3 };

}  // namespace

// ------------------------------------------------------------------ totals

TSumm TFiscalImplemented::GetTaxTurnover(int number) {
    // Checked here because TaxView does no checking: number 0 would give offset 17, inside the
    // grand total.
    if (number < 1 || number > FiscalRecord::TaxCount)
        throw platform::Exception(platform::FormatV(MessageText("IllegalTaxNumber"), number));
    return TaxView(record_, number).Turnover();
}

TSumm TFiscalImplemented::GetTaxAmount(int number) {
    if (number < 1 || number > FiscalRecord::TaxCount)
        throw platform::Exception(platform::FormatV(MessageText("IllegalTaxNumber"), number));
    return TaxView(record_, number).Tax(record_.TaxFlag());
}

TSumm TFiscalImplemented::GetDepartTurnover(int number) {
    if (!IsDepartmentValid(number))
        throw platform::Exception(platform::FormatV(MessageText("IllegalDepartNumber"), number));
    return DepartView(record_, number).Turnover();
}

TSumm TFiscalImplemented::GetDepartTurnoverNoTax(int number) {
    if (!IsDepartmentValid(number))
        throw platform::Exception(platform::FormatV(MessageText("IllegalDepartNumber"), number));
    return DepartView(record_, number).Discount();
}

TSumm TFiscalImplemented::GetTurnover() {
    TSumm sum;
    for (int n = 1; n <= FiscalRecord::TaxCount; ++n) sum = TSumm::Sum(sum, GetTaxTurnover(n));
    return sum;
}

TSumm TFiscalImplemented::GetTurnoverTax() {
    TSumm sum;
    for (int n = 1; n <= FiscalRecord::TaxCount; ++n) sum = TSumm::Sum(sum, GetTaxAmount(n));
    return sum;
}

TSumm TFiscalImplemented::GetTurnoverNoTax() {
    // Answers the day's department discount totals, not turnover less tax:
    // that is what this device has always stored under this name, and the
    // back office reads the value from the journal as it is.
    TSumm sum;
    for (int n = 1; n <= FiscalRecord::DepartCount; ++n) sum = TSumm::Sum(sum, DepartView(record_, n).Discount());
    return sum;
}

TSumm TFiscalImplemented::GetGrandTotalTax() {
    // Report adds a day's tax to the stored grand tax when the Z closes, so the open day is added
    // here. With 500.00 stored and 20.00 today the answer is 520.00, and it stays so after the Z
    // moves the 20.00 over and clears the day.
    return TSumm::Sum(record_.Amount(FiscalRecord::GrandTax), GetTurnoverTax());
}

// Mode 0 is cash, 1 to 6 are card entries, and 20 to 23 are currencies 1 to 4 in their own
// currency. Any other mode answers zero instead of throwing.
TSumm TFiscalImplemented::GetPayModeTurnover(int mode) {
    if (mode == 0) {
        CashView cash(record_);
        // Works the cash takings back from the drawer: exchange put in comes off, collections
        // taken out go back on. A drawer of 150.00 with 50.00 exchange and 30.00 collected means
        // 130.00 taken. The first cast keeps the whole sum in 64 bits.
        const int64_t v = static_cast<int64_t>(cash.Current().value) - cash.Exchange().value +
                          cash.Collected(1).value + cash.Collected(2).value + cash.Collected(3).value;
        return TSumm::OfValue(static_cast<int32_t>(v));
    }
    if (mode >= 1 && mode <= FiscalRecord::CardPayCount) return CardPayView(record_, mode).Turnover();
    if (mode >= 20 && mode < 20 + FiscalRecord::CurrencyCount) return CurrencyView(record_, mode - 19).Turnover();
    return TSumm();
}

TSumm TFiscalImplemented::GetPayModeTurnoverInBase(int mode) {
    if (mode >= 20 && mode < 20 + FiscalRecord::CurrencyCount)
        return CurrencyView(record_, mode - 19).TurnoverInBase();
    return GetPayModeTurnover(mode);
}

// --------------------------------------------------------- X and Z reports

void TFiscalImplemented::XReport() { Report(false); }
void TFiscalImplemented::ZReport() { Report(true); }

// Prints the body from the record as it stands and leaves any change of the record to the function
// handed to FinishDocument. For an X that function does nothing; for a Z it numbers, totals,
// stores and clears the day.
void TFiscalImplemented::Report(bool z) {
    isFiscalDocument_ = 0;
    if (!z) Check().NewReceipt(HeadXReport);
    PrintDocumentHeader();
    OpenDrawer();
    PrintReportBody(record_, z ? ModeZ : ModeX);
    const ApplyFn nothing = [](TFiscalImplemented&) {};
    const ApplyFn closeDay = [](TFiscalImplemented& self) {
        FiscalRecord& r = self.record_;
        r.SetU16(FiscalRecord::ZCount, static_cast<uint16_t>(r.ZReports() + 1));
        int64_t dayTax = 0;
        // The day's tax has to reach the grand tax before the write and the reset: afterwards the
        // tax sums are zero.
        for (int n = 1; n <= FiscalRecord::TaxCount; ++n) dayTax += TaxView(r, n).Tax(r.TaxFlag()).value;
        r.AddAmount(FiscalRecord::GrandTax, dayTax);
        self.WriteRecord("write_z,BE");
        // The module holds the closed day under this Z number now.
        self.zStored_ = true;
        // Cleared only after write_z has been given the full sums. RecoverAfterZ deals with a run
        // that ends before the cleared record is written.
        r.DayReset();
    };
    FinishDocument(z ? &closeDay : &nothing);
}

// Collects the report as lines and prints them in one go. It reads the record passed in, not
// record_, so the open day, a stored Z and a merged sum share one layout. Totals run in 64 bits
// because several 32-bit fields can add up past their range.
void TFiscalImplemented::PrintReportBody(FiscalRecord& record, int mode) {
    if (mode < ModeX || mode > ModeSum)
        throw platform::Exception(platform::FormatV(MessageText("IllegalReportMode"), mode));
    std::vector<std::string> lines;
    auto amount = [&](const std::string& label, int64_t cents) {
        lines.push_back(TwoColumnLine(label, " " + fiscaltext::Money(cents)));
    };
    switch (mode) {
    case ModeZ:
        // The open day has not been counted yet, so its number is one above the stored count;
        // ModeStoredZ prints the count as it is.
        lines.push_back(CentreLine(fiscaltext::Print("ZBodyHead", {record.ZReports() + 1})));
        break;
    case ModeX:
        lines.push_back(CentreLine(MessageText("XBodyHead")));
        break;
    case ModeStoredZ:
        lines.push_back(RuleLine());
        lines.push_back(CentreLine(fiscaltext::Print("ZBodyHead", {record.ZReports()})));
        break;
    default:
        lines.push_back(RuleLine());
        break;
    }
    amount(MessageText("XBodyGT"), record.I32(FiscalRecord::GrandTotal));
    const bool flag = record.TaxFlag();
    int64_t turnover = 0, tax = 0;
    for (int n = 1; n <= FiscalRecord::TaxCount; ++n) {
        TaxView group(record, n);
        turnover += group.Turnover().value;
        tax += group.Tax(flag).value;
    }
    const int64_t grandTax = record.I32(FiscalRecord::GrandTax);
    // A closed day's grand tax already includes its own tax, and a sum takes over the last day's
    // grand tax; only the open day still has to be added.
    amount(MessageText("XBodyGTTax"), mode <= ModeZ ? grandTax + tax : grandTax);
    amount(MessageText("XBodyTurnover"), turnover);
    amount(MessageText("XBodyTurnoverTax"), tax);
    amount(MessageText("XBodyTurnoverNoTax"), turnover - tax);
    amount(MessageText("XBodyReturn"), record.I32(FiscalRecord::Returns));
    lines.push_back(TwoColumnLine(MessageText("XBodyCheckCount"), std::to_string(record.U16(FiscalRecord::CheckCount))));
    lines.push_back(TwoColumnLine(MessageText("XBodyCancelCount"), std::to_string(record.I32(FiscalRecord::CancelCount))));
    amount(MessageText("XBodyCancelSumm"), record.I32(FiscalRecord::CancelSumm));

    bool first = true;
    for (int n = 1; n <= FiscalRecord::TaxCount; ++n) {
        TaxView group(record, n);
        if (group.Turnover().IsZero()) continue;
        if (first) {
            lines.emplace_back();
            lines.push_back(MessageText("XBodyTaxTurnoverHead"));
            first = false;
        }
        const std::string label = fiscaltext::Print(
            "XBodyTaxTurnover", {std::string(1, PayModeLetter(n)), fiscaltext::Money(group.Rate()), group.Turnover().ToString()});
        amount(label, group.Tax(flag).value);
    }

    int64_t departTurnover = 0, departDiscount = 0;
    first = true;
    for (int n = 1; n <= FiscalRecord::DepartCount; ++n) {
        DepartView depart(record, n);
        if (!depart.HasTurnover()) continue;
        if (first) {
            lines.push_back(RuleLine());
            lines.push_back(MessageText("XBodyDepartTurnoverHead"));
            lines.push_back(RuleLine());
            first = false;
        }
        const std::string name = depart.Name().empty() ? DefaultDepartName(n) : depart.Name();
        const int64_t gross = static_cast<int64_t>(depart.Turnover().value) + depart.Discount().value;
        lines.push_back(fiscaltext::PrintWhole("XBodyDepartTurnover",
                                               {n, name, fiscaltext::Money(gross), depart.Discount().ToString(),
                                                depart.Turnover().ToString()},
                                               {2, 3, 4}));
        departTurnover += depart.Turnover().value;
        departDiscount += depart.Discount().value;
    }
    if (!first) {
        lines.push_back(RuleLine());
        lines.push_back(fiscaltext::PrintWhole("XBodyDepartTurnoverTotal",
                                               {fiscaltext::Money(departTurnover + departDiscount),
                                                fiscaltext::Money(departDiscount), fiscaltext::Money(departTurnover)},
                                               {0, 1, 2}));
    }

    lines.emplace_back();
    lines.push_back(MessageText("XBodyPayHead"));
    int64_t cards = 0;
    for (int n = 1; n <= FiscalRecord::CardPayCount; ++n) {
        CardPayView card(record, n);
        if (card.Turnover().IsZero()) continue;
        amount(card.Name().empty() ? DefaultCardPayName(n) : card.Name(), card.Turnover().value);
        cards += card.Turnover().value;
    }
    // Cash is what the departments took less the cards, currencies included.
    amount(MessageText("PayModeCash"), departTurnover - cards);

    int64_t currencyTotal = 0;
    first = true;
    for (int n = 1; n <= FiscalRecord::CurrencyCount; ++n) {
        CurrencyView currency(record, n);
        if (currency.Turnover().IsZero()) continue;
        if (first) {
            lines.emplace_back();
            lines.push_back(MessageText("XBodyCurHead"));
            first = false;
        }
        const std::string name = currency.Code().empty() ? DefaultCurName(n) : currency.Code();
        // Turnover shows the base amount as booked, whereas collected and remaining cash are
        // converted at the record's present rate, so the three need not agree after a rate change.
        // A sum record has no rate left to convert with.
        if (mode != ModeSum) {
            amount(fiscaltext::Print("XBodyCurTurnover",
                                     {name, currency.Turnover().ToString(), RateToString(name, currency.Rate())}),
                   currency.TurnoverInBase().value);
            amount(fiscaltext::Print("CurrInkas", {name, currency.Collected().ToString()}),
                   currency.Convert(currency.Collected()).value);
            amount(fiscaltext::Print("CurrencyCash", {name, currency.Cash().ToString()}),
                   currency.Convert(currency.Cash()).value);
            currencyTotal += currency.TurnoverInBase().value;
        } else {
            // The sum record keeps the base-currency amount in the rate field.
            const int64_t base = static_cast<int32_t>(currency.RawRate());
            // The cast to int32_t above brings back a negative sum: -500 cents sits in the
            // unsigned field as 4294966796.
            lines.push_back(TwoColumnLine(
                fiscaltext::Print("FiscalShortBodyCurTurnover", {name, currency.Turnover().ToString()}),
                fiscaltext::Money(base)));
            currencyTotal += base;
        }
    }
    if (!first) amount(fiscaltext::Print("XBodyCurTurnoverInBaseCur", {BaseCurrencyName()}), currencyTotal);

    CashView cash(record);
    lines.emplace_back();
    amount(MessageText("Exchange"), cash.Exchange().value);
    amount(MessageText("Inkas1"), cash.Collected(1).value);
    amount(MessageText("Inkas2"), cash.Collected(2).value);
    amount(MessageText("Inkas3"), cash.Collected(3).value);
    // Merge adds up the drawer contents of the merged days, which is no real drawer balance, so a
    // sum leaves this line out.
    if (mode != ModeSum) amount(MessageText("CurrentCash"), cash.Current().value);
    printer_.PrintLines(lines);

    if (mode == ModeStoredZ) {
        TCheckNumber number;
        number.value = record.DocumentCounter();
        Line(fiscaltext::Print("CheckNonFiscalNumberAndTime",
                               {number.ToString(), platform::DateTimeToStr(record.DateTime())}));
    }
}

// ------------------------------------------------------- money operations

void TFiscalImplemented::CheckMoney(const TSumm& amount, uint8_t kind) {
    // Kinds 1 to 3 draw on the base-currency drawer, 4 to 6 on currencies 1 to 3. Kind 0 pays in
    // and needs no cover.
    if (kind >= 1 && kind <= 3) CheckCash(CashView(record_).Current(), amount);
    if (kind >= 4 && kind <= 6) CheckCash(CurrencyView(record_, kind - 3).Cash(), amount);
}

void TFiscalImplemented::ApplyMoney(const TSumm& amount, uint8_t kind) {
    if (kind == 0)
        CashView(record_).MoneyIn(amount);
    else if (kind <= 3)
        CashView(record_).Collect(kind, amount);
    else
        CurrencyView(record_, kind - 3).Collect(amount);
}

// Refuses bad input first, then registers the operation with the host, prints, and books the money
// through the function given to FinishDocument. Zero and negative amounts are refused, since a
// negative collection would pass CheckCash and add to the drawer.
void TFiscalImplemented::ServiceMoney(const TSumm& amount, uint8_t kind) {
    if (amount.value <= 0)
        throw platform::Exception(platform::FormatV(MessageText("IllegalSummForOperation"), amount.ToString()));
    // Kinds this device cannot book are refused before a receipt starts, a
    // header prints or the drawer opens.
    if (kind > 6) throw platform::Exception(MessageText("IllegalMoneyMode"));
    isFiscalDocument_ = 0;
    CheckMoney(amount, kind);
    Host().AddMoneyOperation(amount, kind);
    PrintDocumentHeader();
    OpenDrawer();
    static const char* const labels[] = {"Exchange", "Inkas1", "Inkas2", "Inkas3"};
    const std::string label = kind <= 3 ? MessageText(labels[kind])
                                        : fiscaltext::Print("CurrInkasKey", {GetCurrencyName(kind - 3)});
    // The booking comes later, so the balance to print is worked out ahead: 100.00 in the drawer
    // less a 30.00 collection prints 70.00.
    int64_t after = 0;
    if (kind == 0)
        after = static_cast<int64_t>(GetCurrentCash().value) + amount.value;
    else if (kind <= 3)
        after = static_cast<int64_t>(GetCurrentCash().value) - amount.value;
    else
        after = static_cast<int64_t>(GetCurrencyCash(kind - 3).value) - amount.value;
    Line(TwoColumnLine(label, amount.ToString()));
    Line(TwoColumnLine(MessageText("CurrentCash"), " " + fiscaltext::Money(after)));
    const ApplyFn apply = [amount, kind](TFiscalImplemented& self) {
        self.CheckMoney(amount, kind);
        self.ApplyMoney(amount, kind);
    };
    FinishDocument(&apply);
}

// ------------------------------------------------------- periodic reports

int TFiscalImplemented::ReadBlocks() { return platform::StrToInt(FiscalModule::RunCmd("read_blocks", false)); }

// Takes a block position from 1 to ReadBlocks(), not a Z number: FindZByDateOrNumber probes
// positions and reads the Z number from the record. The record text starts after the first comma
// of the reply; without a comma ReadRecord is given an empty text.
FiscalRecord TFiscalImplemented::ReadStoredZ(int number) {
    const std::string reply = FiscalModule::RunCmd("read_z_on_number," + std::to_string(number), false);
    const size_t comma = reply.find(',');
    FiscalRecord record;
    ReadRecord(comma == std::string::npos ? std::string() : reply.substr(comma + 1), record);
    return record;
}

// Answers the block position where a range starts, or 0 when there is none. A number takes
// precedence over a date; with neither, the range starts at block 1. Both searches halve the
// blocks and so need Z numbers and days that never fall from block to block.
int TFiscalImplemented::FindZByDateOrNumber(int number, platform::TDateTime date, int blocks) {
    const double day = std::floor(date);
    if (number <= 0 && day == 0) return blocks > 0 ? 1 : 0;
    int lo = 1, hi = blocks, mid = 0;
    FiscalRecord record;
    if (number > 0) {
        while (lo <= hi) {
            mid = (lo + hi) / 2;
            record = ReadStoredZ(mid);
            if (record.ZReports() > number)
                hi = mid - 1;
            else if (record.ZReports() < number)
                lo = mid + 1;
            else
                return mid;
        }
        // No exact match. If the last probe was above the number, hi fell below mid and the answer
        // is 0; if it was below, that block is answered and PeriodicReport refuses it. With Z 1 to
        // 3 stored and number 5 asked for, the probes are 2 and 3 and the answer is 3.
        return mid == 0 || mid > hi ? 0 : mid;
    }
    while (lo <= hi) {
        mid = (lo + hi) / 2;
        record = ReadStoredZ(mid);
        // An equal day moves left, so that the earliest of several Zs on the same day is found.
        if (day <= record.Day())
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    if (mid == 0) return 0;
    // The last probe may be one block short of the first day on or after the date. With days 1, 3,
    // 5 and 7 stored and day 2 wanted, the probes end on block 1, and one step forward gives block
    // 2. Running past the last block answers 0.
    while (mid <= blocks && day > record.Day()) {
        if (++mid <= blocks) record = ReadStoredZ(mid);
    }
    return mid <= blocks ? mid : 0;
}

void TFiscalImplemented::PeriodicReport(bool full, int fromNumber, int toNumber, platform::TDateTime fromDate,
                                        platform::TDateTime toDate) {
    const int blocks = ReadBlocks();
    const int start = FindZByDateOrNumber(fromNumber, fromNumber > 0 ? 0 : fromDate, blocks);
    const double toDay = std::floor(toDate);
    // Tests the upper end only; the start block settles the lower one. A toNumber above 0
    // overrides toDate, and a toDate of 0 leaves the range open.
    auto inRange = [&](const FiscalRecord& r) {
        if (toNumber > 0) return r.ZReports() <= toNumber;
        return toDay == 0 || r.Day() <= toDay;
    };
    // A range without any stored Z is answered before anything prints.
    if (start < 1) throw platform::Exception(MessageText("FiscalReportsAbsent"));
    FiscalRecord record = ReadStoredZ(start);
    // The search answers the last stored Z for a number above them all; a
    // range that begins after it holds nothing.
    if (!inRange(record) || (fromNumber > 0 && record.ZReports() < fromNumber)) throw platform::Exception(MessageText("FiscalReportsAbsent"));

    isFiscalDocument_ = 0;
    Check().NewReceipt(full ? HeadFullReport : HeadShortReport);
    PrintDocumentHeader();
    printer_.PrintLines({std::string(), CentreLine(MessageText(full ? "FiscalReportHeaderFull" : "FiscalReportHeaderShort")),
                         fiscaltext::Print("FiscalReportHeaderNumbers", {fromNumber, toNumber}),
                         fiscaltext::Print("FiscalReportHeaderDates", {DateText(fromDate), DateText(toDate)}),
                         std::string()});
    FiscalRecord sum;
    int firstZ = 0, lastZ = 0;
    platform::TDateTime firstDay = 0, lastDay = 0;
    for (int k = start; k <= blocks; ++k) {
        if (k != start) record = ReadStoredZ(k);
        // Blocks ascend, so the first one past the end finishes the report.
        if (!inRange(record)) break;
        if (full) {
            PrintReportBody(record, ModeStoredZ);
        } else {
            // Puts the day's tax into the accumulated field, where Merge adds it. Rounding per day
            // matters: two days of 0.04 at 20 percent give 0.01 tax each, 0.02 together, while the
            // tax of 0.08 is 0.01.
            if (!record.TaxFlag()) {
                for (int n = 1; n <= FiscalRecord::TaxCount; ++n) {
                    TaxView group(record, n);
                    record.SetI32(FiscalRecord::Taxes + FiscalRecord::TaxSize * static_cast<size_t>(n - 1) + 6,
                                  TaxIncluded(group.Turnover(), group.Rate()).value);
                }
            }
            // The first day seeds the sum, because Merge compares rates, names and codes and would
            // reject a filled day against an empty record.
            if (k == start) {
                sum = record;
                // The tax fields are filled by now, so the flag makes Tax() read them instead of
                // recomputing from the summed turnover.
                sum.SetTaxFlag(true);
                for (int n = 1; n <= FiscalRecord::CurrencyCount; ++n) {
                    CurrencyView currency(sum, n);
                    // From here on the field holds base cents, as Merge expects: 10.00 at a rate
                    // of 1.5 leaves 1500. The conversion runs first, while the rate is still
                    // there.
                    currency.SetRawRate(static_cast<uint32_t>(currency.Convert(currency.Turnover()).value));
                }
            } else {
                try {
                    // A failed Merge may leave the sum half changed, so the report stops and names
                    // the Z at which it failed.
                    sum.Merge(record);
                } catch (const platform::Exception&) {
                    throw platform::Exception(
                        fiscaltext::Print("FiscalReportChangedParameters", {record.ZReports()}));
                }
            }
        }
        if (firstZ == 0) {
            firstZ = record.ZReports();
            firstDay = record.Day();
        }
        lastZ = record.ZReports();
        lastDay = record.Day();
    }
    if (!full) PrintReportBody(sum, ModeSum);
    printer_.PrintLines({RuleLine(), fiscaltext::Print("FiscalReportExistNumbers", {firstZ, lastZ}),
                         fiscaltext::Print("FiscalReportExistDates", {DateText(firstDay), DateText(lastDay)}),
                         std::string()});
    const ApplyFn nothing = [](TFiscalImplemented&) {};
    FinishDocument(&nothing);
}

void TFiscalImplemented::TestPinPad() {
    std::string text;
    // The first reply is dropped; the second one, or the error text of whichever call failed, is
    // shown.
    try {
        FiscalModule::RunCmd("PINPAD_PIN,0", false);
        text = FiscalModule::RunCmd("PINPAD_READ_PIN", false);
    } catch (const std::exception& e) {
        text = e.what();
    }
    Host().ShowMessage(text);
}

void TFiscalImplemented::RecoverAfterZ() {
    // A Z report whose cleared record never reached the module (the program
    // ended between the two writes) leaves the module's record one day
    // behind its last stored Z. The stored Z, cleared, is what the record
    // should be; left alone, the next Z would reuse the number and count
    // the day twice.
    const int blocks = ReadBlocks();
    if (blocks <= 0) return;
    FiscalRecord last = ReadStoredZ(blocks);
    // Equal numbers mean the record is not behind. With Z 12 stored and 11 in record_, that day
    // still counts as open there and the record has to be replaced.
    if (last.ZReports() <= record_.ZReports()) return;
    // closeDay added the day's tax to the grand tax before write_z, so the stored Z needs only its
    // day sums cleared; DayReset keeps its number and grand totals.
    last.DayReset();
    record_ = last;
    WriteRecord("write_x,BE");
}
