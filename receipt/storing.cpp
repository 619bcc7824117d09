/*
 * Turns the receipt in memory, together with figures from the fiscal device, into a journal record
 * of one head and typed lines, and stores it. Store builds the record first, then takes the
 * journal lock, writes, and only then moves stock and customer turnover. The operation in the head
 * decides which head fields and lines are filled, and several fields change meaning with it. Two
 * further methods edit a head that is already in the journal, and another prepares a money
 * operation as a receipt with a single payment.
 */
#include <algorithm>
#include <climits>
#include <mutex>

#include "base/logs/logs.h"
#include "data/journal/journal.h"
#include "receipt/receipt_fiscal.h"
#include "platform/base/exception.h"
#include "platform/numbers/numbers.h"
#include "receipt/check.h"
#include "receipt/completion_links.h"
#include "receipt/journal_record.h"
#include "receipt/receipt_links.h"
#include "receipt/sale_links.h"

namespace {

using platform::Variant;

// These numbers go into the Type field of stored rows, so changing one would change how rows
// already in the journal are read.
enum : int32_t { LineMoney = 0, LineGoods = 1, LinePay = 2, LineTax = 3, LineDepart = 4, LineCash = 5 };

// A row with all 27 fields after CheckId, in the order the journal lists
// them; the writers fill in what is not 0 or empty.
TJournalRow BlankLine() {
    TJournalRow row;
    // Check and Type must stay the first two fields, because EmptyLine fills them by position and
    // not by name.
    row.Set("Check", Variant(0));
    row.Set("Type", Variant(0));
    row.Set("Code", Variant(""));
    row.Set("Barcode", Variant(""));
    for (const char* f : {"Price", "PriceSrc", "Quantity"}) row.Set(f, Variant(0.0));
    row.Set("PriceList", Variant(0));
    for (const char* f : {"DiscPcnt", "DiscPrice"}) row.Set(f, Variant(0.0));
    row.Set("TaxNumber", Variant(0));
    row.Set("TaxId", Variant(0));
    row.Set("TaxPcnt", Variant(0.0));
    row.Set("Depart", Variant(0));
    for (const char* f : {"Summ", "DiscSumm"}) row.Set(f, Variant(0.0));
    row.Set("Flags", Variant(0));
    row.Set("UnitName", Variant(""));
    row.Set("UnitId", Variant(0));
    row.Set("Summ2", Variant(0.0));
    row.Set("PriceRule", Variant(0));
    row.Set("ItemGuid", Variant(""));
    for (const char* f : {"Nozzle", "R_Filling", "Pump", "TavrinDk", "Sended"}) row.Set(f, Variant(0));
    return row;
}

TJournalRow EmptyLine(int32_t check, int32_t type) {
    // The blank row is built once and copied for each line, which saves setting 27 fields by name
    // every time.
    static const TJournalRow blank = BlankLine();
    TJournalRow row;
    // Reserving has to come before the copy: assigning into a vector with enough capacity keeps
    // that capacity, so fields added later need no new allocation.
    row.fields.reserve(40);   // room for the fields a line adds
    row.fields = blank.fields;
    row.fields[0].second = Variant(check);
    row.fields[1].second = Variant(type);
    return row;
}

// Overwrites the field where it stands, so the order from BlankLine is kept and no name appears
// twice. A name the row does not have yet goes through Set instead.
void Put(TJournalRow& row, const char* name, Variant value) {
    const std::string_view wanted(name);
    for (auto& [field, v] : row.fields)
        if (field == wanted) {
            v = std::move(value);
            return;
        }
    row.Set(name, std::move(value));
}
// Money and quantities go in as their exact amounts.
void PutAmount(TJournalRow& row, const char* name, const TBaseFinance& amount) {
    Put(row, name, TJournalRow::ExactAmount(amount));
}

// The change line lives only while the payment rows are computed.
class ChangeLine {
public:
    // The index is a position in pays, so no payment before it may be removed while this object
    // lives. It is -1 when there is no change to give.
    explicit ChangeLine(TCheck& check) : check_(check), index_(check.AddChangeLine()) {}
    // Runs on an exception as well, so a failed build does not leave the change among the
    // receipt's payments.
    ~ChangeLine() { check_.DeletePayLine(index_); }

private:
    TCheck& check_;
    int index_;
};

}  // namespace

// Adds the change as a payment of the opposite direction and returns its index, or -1 when there
// is none. On a sale with a change of 2.50, payments of 20.00 and the added -2.50 sum to 17.50; on
// a return the sign is turned round.
int TCheck::AddChangeLine() {
    const TSumm change = GetChange();
    if (change.IsZero()) return -1;
    pays->Add(std::make_unique<TCheckPayItem>(0, IsReturn() ? change : TSumm::Negate(change)));
    return pays->Count() - 1;
}

void TCheck::DeletePayLine(int index) {
    // The range check makes the -1 from AddChangeLine a call that does nothing.
    if (index >= 0 && index < pays->Count()) pays->Delete(index);
}

// Collects the whole record without writing to the journal: the head first, then the lines of the
// operation, then the tax and department totals. The receipt is left as it was, except that the
// change stands among the payments while their rows are built.
TJournalRecord TCheck::BuildJournalRecord(bool allTaxRows) {
    TReceiptFiscal& device = GetFiscalDevice();
    TJournalRecord record;
    TJournalRow& h = record.head;
    const int32_t operation = head->type;
    const int32_t number = head->number.value;
    const TCustomerData& customer = head->customer;

    h.Set("Time", Variant::DateTime(head->dateTime));
    h.Set("Operation", Variant(operation));
    h.Set("Check", Variant(number));
    const std::string cashier = SalePeers().CashierCode();
    // The journal gets a cashier code in every case: an empty one is stored as "1".
    h.Set("Sman", Variant(cashier.empty() ? std::string("1") : cashier));
    h.Set("CheckGuid", Variant(head->checkGuid));
    if (ReceiptSettings().oskelProfile)
        h.Set("Memo", Variant(customer.documentNumber + ";" + CompletionPeers().BankReceiptText()));
    h.Set("ZetNumber", Variant(device.GetShiftNumber()));

    const bool receipt = operation == HeadSale || operation == HeadReturn;
    if (receipt) {
        h.Set("Isrekcl", Variant(static_cast<int>(customer.loaded)));
        // The customer's id goes into just one of RekclCode and Customer, and the other is set to
        // 0. Customer is written as text and RekclCode as a number.
        if (customer.loaded) {
            h.Set("RekclCode", Variant(customer.id));
            h.Set("Customer", Variant("0"));
        } else {
            h.Set("Customer", Variant(std::to_string(customer.id)));
            h.Set("RekclCode", Variant(0));
        }
        h.Set("Card", Variant(customer.card.number));
        h.SetAmount("Discount", head->discount.percent);
        h.SetAmount("Summ", GetItemsTotalSigned());
        h.SetAmount("DiscSumm", GetDiscountGroupsTotal(nullptr));
        h.Set("Subclient", Variant(customer.subclientId));
        h.Set("PricePolicy", Variant(customer.policy));
        h.Set("Subc_code", Variant(customer.subclientCode));
        h.Set("CheckMode", Variant(static_cast<int>(checkMode)));
    } else if (operation == 6 || operation == 7) {
        // For these two operations the amount fields of the head carry device totals: Discount
        // holds the turnover here and not a percent. A reader has to look at Operation before
        // using them.
        h.SetAmount("Summ", device.GetGrandTotal());
        h.SetAmount("DiscSumm", device.GetGrandTotalTax());
        h.SetAmount("Discount", device.GetTurnover());
    } else if (operation == 11) {
        h.Set("Card", Variant(CompletionPeers().CashierCard()));
    } else if (operation == 19) {
        h.Set("Customer", Variant(customer.code));
        h.SetAmount("Summ", customer.creditRest);
    }

    // Shared by the receipt's payments and the device totals per pay mode. Code and Price hold a
    // currency's name and rate, and stay blank for a mode that is not a currency.
    auto payRow = [&](int32_t mode) {
        TJournalRow row = EmptyLine(number, LinePay);
        if (device.IsCurrencyPayMode(mode)) {
            Put(row, "Code", Variant(device.GetCurrencyNameByPayMode(mode)));
            Put(row, "Price", Variant(device.GetCurrencyRateByPayMode(mode)));
        }
        // In payment rows TaxNumber holds the pay mode; in goods and tax rows it holds the tax
        // number.
        Put(row, "TaxNumber", Variant(mode));
        return row;
    };

    if (receipt) {
        for (int i = 0; i < items->Count(); ++i) {
            TCheckItem& line = *items->Get(i);
            if (line.deleted) continue;
            TJournalRow row = EmptyLine(number, LineGoods);
            Put(row, "Code", Variant(line.code.code));
            Put(row, "Barcode", Variant(line.code.barcode));
            PutAmount(row, "Price", line.price);
            PutAmount(row, "PriceSrc", line.code.sourcePrice);
            PutAmount(row, "Quantity", line.quantity);
            Put(row, "PriceList", Variant(line.priceList));
            // Both discount fields are written as they stand. On reading back,
            // stored::LineDiscount uses DiscPcnt when it is not 0 and DiscPrice otherwise, so 10
            // percent with 0.00 money returns as a percent discount.
            PutAmount(row, "DiscPcnt", line.discount.percent);
            PutAmount(row, "DiscPrice", line.discount.amount);
            Put(row, "TaxNumber", Variant(line.taxNumber));
            Put(row, "TaxId", Variant(device.GetTaxCode(line.taxNumber)));
            PutAmount(row, "TaxPcnt", device.GetTaxRate(line.taxNumber));
            Put(row, "Depart", Variant(line.depart.number));
            PutAmount(row, "Summ", line.GetDiscountedSum());
            PutAmount(row, "DiscSumm", line.GetDiscountAmount());
            Put(row, "Flags", Variant(line.GetFlags()));
            Put(row, "UnitName", Variant(line.code.unit.name));
            Put(row, "UnitId", Variant(line.code.unit.id));
            Put(row, "PriceRule", Variant(line.priceRule));
            Put(row, "ItemGuid", Variant(line.itemGuid));
            Put(row, "Nozzle", Variant(line.nozzle));
            Put(row, "R_Filling", Variant(static_cast<int32_t>(line.fillingId)));
            Put(row, "Pump", Variant(line.pump));
            Put(row, "Sended", Variant(static_cast<int>(line.sent)));
            record.lines.push_back(std::move(row));
        }
        // Must be read before the change line is added below, otherwise that line would already be
        // among the payments when the cash is summed.
        const TSumm cash = GetCashPaidTotal();
        {
            // Lives until the end of this block. The loop's count includes the line it adds, so
            // the change gets a payment row of its own.
            ChangeLine change(*this);
            for (int i = 0; i < pays->Count(); ++i) {
                const TCheckPayItem& pay = *pays->Get(i);
                if (pay.deleted) continue;
                TJournalRow row = payRow(pay.payMode.mode);
                PutAmount(row, "PriceSrc", pay.GetBaseAmount());
                PutAmount(row, "Summ", pay.amount);
                Put(row, "TavrinDk", Variant(pay.cardValue));
                Put(row, "Sended", Variant(static_cast<int>(pay.sent)));
                record.lines.push_back(std::move(row));
            }
        }
        if (!cash.IsZero()) {
            TJournalRow row = EmptyLine(number, LineCash);
            PutAmount(row, "PriceSrc", cash);
            PutAmount(row, "Summ", cash);
            record.lines.push_back(std::move(row));
        }
    } else if (operation == 3 || operation == 4 || operation == 5 || operation == 12) {
        // Only the first payment counts, which matches AddMoneyOperation adding a single one.
        // Without payments the record has a head and no money row.
        if (pays->Count() > 0) {
            TJournalRow row = EmptyLine(number, LineMoney);
            PutAmount(row, "Summ", pays->Get(0)->amount);
            record.lines.push_back(std::move(row));
        }
    } else if (operation == 6 || operation == 7) {
        // One goods row carries the device's counters in fields named for other things: PriceList
        // holds the number of checks and TaxNumber the number of cancels. The head's operation is
        // what tells it from a sold line.
        TJournalRow totals = EmptyLine(number, LineGoods);
        PutAmount(totals, "Price", device.GetTurnover());
        PutAmount(totals, "PriceSrc", device.GetTurnoverTax());
        PutAmount(totals, "Quantity", device.GetTurnoverNoTax());
        Put(totals, "PriceList", Variant(device.GetCheckCount()));
        PutAmount(totals, "DiscPcnt", device.GetReturnTotal());
        PutAmount(totals, "DiscPrice", device.GetCancelSumm());
        Put(totals, "TaxNumber", Variant(device.GetCancelCount()));
        PutAmount(totals, "TaxPcnt", device.GetInkas1());
        PutAmount(totals, "DiscSumm", device.GetInkas2());
        PutAmount(totals, "Summ", device.GetInkas3());
        PutAmount(totals, "Summ2", device.GetExchange());
        record.lines.push_back(std::move(totals));
        device.ForEachPayMode([&](int mode) {
            const TSumm turnover = device.GetPayModeTurnover(mode);
            // A mode without turnover gets no row, and the callback returns true just as it does
            // after writing one. The tax and department callbacks below work the same way.
            if (turnover.IsZero()) return true;
            TJournalRow row = payRow(mode);
            PutAmount(row, "PriceSrc", device.GetPayModeTurnoverInBase(mode));
            PutAmount(row, "Summ", turnover);
            record.lines.push_back(std::move(row));
            return true;
        });
        device.ForEachTax([&](int tax) {
            const TSumm turnover = device.GetTaxTurnover(tax);
            if (turnover.IsZero()) return true;
            TJournalRow row = EmptyLine(number, LineTax);
            Put(row, "Code", Variant(std::string(1, TReceiptFiscal::PayModeLetter(tax))));
            PutAmount(row, "Price", device.GetTaxAmount(tax));
            Put(row, "TaxNumber", Variant(tax));
            Put(row, "TaxId", Variant(device.GetTaxCode(tax)));
            PutAmount(row, "TaxPcnt", device.GetTaxRate(tax));
            PutAmount(row, "Summ", turnover);
            record.lines.push_back(std::move(row));
            return true;
        });
        device.ForEachDepartment([&](int depart) {
            const TSumm turnover = device.GetDepartTurnover(depart);
            if (turnover.IsZero()) return true;
            TJournalRow row = EmptyLine(number, LineDepart);
            Put(row, "Depart", Variant(depart));
            PutAmount(row, "Summ", turnover);
            PutAmount(row, "DiscSumm", device.GetDepartTurnoverNoTax(depart));
            record.lines.push_back(std::move(row));
            return true;
        });
    } else if (operation == 19) {
        // The amount of this operation is in the head's Summ, so its money row stays blank apart
        // from Check and Type.
        record.lines.push_back(EmptyLine(number, LineMoney));
    }

    if (receipt || allTaxRows) {
        // With no items these start values stay, and the loops below, running from INT_MAX to
        // INT_MIN, do not run at all.
        int lowTax = INT_MAX, highTax = INT_MIN, lowDepart = INT_MAX, highDepart = INT_MIN;
        // Deleted lines widen the ranges too; a number in the range whose total is zero is passed
        // over below.
        for (int i = 0; i < items->Count(); ++i) {
            const TCheckItem* line = items->Get(i);
            lowTax = std::min(lowTax, line->taxNumber);
            highTax = std::max(highTax, line->taxNumber);
            lowDepart = std::min(lowDepart, line->depart.number);
            highDepart = std::max(highDepart, line->depart.number);
        }
        // A filter of 0 means every line to the totals, so tax and
        // department 0 get no row of their own.
        for (int t = std::max(lowTax, 1); t <= highTax; ++t) {
            const TSumm total = GetItemsTotalByTax(t);
            if (total.IsZero()) continue;
            TJournalRow row = EmptyLine(number, LineTax);
            Put(row, "Code", Variant(std::string(1, TReceiptFiscal::PayModeLetter(t))));
            PutAmount(row, "Price", device.GetTaxRateSumm(t, total));
            Put(row, "TaxNumber", Variant(t));
            Put(row, "TaxId", Variant(device.GetTaxCode(t)));
            PutAmount(row, "TaxPcnt", device.GetTaxRate(t));
            PutAmount(row, "Summ", total);
            // The second argument filters by department and the third by tax; the department loop
            // below passes them the other way round.
            PutAmount(row, "DiscSumm", GetDiscountGroupsTotal(nullptr, 0, t));
            record.lines.push_back(std::move(row));
        }
        for (int d = std::max(lowDepart, 1); d <= highDepart; ++d) {
            const TSumm total = GetItemsTotalByDepart(d);
            if (total.IsZero()) continue;
            TJournalRow row = EmptyLine(number, LineDepart);
            Put(row, "Depart", Variant(d));
            PutAmount(row, "Summ", total);
            PutAmount(row, "DiscSumm", GetDiscountGroupsTotal(nullptr, d, 0));
            record.lines.push_back(std::move(row));
        }
    }
    return record;
}

// After a store: the local turnover of the customer and the stock moves of
// the profiles that keep stock. Neither may undo the store; a failure is logged.
void TCheck::AfterStoreMoves() {
    TCheck& check = *this;
    if (check.head->type != HeadSale && check.head->type != HeadReturn) return;
    // One try spans both the stock and the turnover, so a failure in a stock move also ends the
    // remaining moves and the turnover update.
    try {
        const TSaleSettings& sale = SaleSettings();
        if (SaleTables().rests)
            for (int i = 0; i < check.items->Count(); ++i) {
                TCheckItem& line = *check.items->Get(i);
                // When UpdateStockMove returns true, the local move is skipped, so the line is not
                // moved a second time. It is not called for deleted lines.
                if (line.deleted || SalePeers().UpdateStockMove(check, line)) continue;
                if (sale.tavrinProfile || sale.fuelStationProfile) check.MoveStockItem(line);
            }
        std::vector<TTurnoverPayment> payments;
        for (int i = 0; i < check.pays->Count(); ++i) {
            const TCheckPayItem* pay = check.pays->Get(i);
            if (!pay->deleted) payments.push_back({pay->payMode.mode, static_cast<double>(pay->amount.AsFloat())});
        }
        CompletionPeers().UpdateLocalTurnover(check.head->customer.id, payments, check.IsReturn());
    } catch (const std::exception& e) {
        ProgramLogs().WriteErrorLog("CheckComplete", e.what(), LogError);
    }
}

namespace {

TZirJournal& JournalOrRaise() {
    TZirJournal* journal = CompletionPeers().Journal();
    if (!journal) throw platform::Exception("The sale journal is not open");
    return *journal;
}

// The record is built before the lock is taken, so other threads wait only for the writing and the
// moves. The mutex is recursive, so a thread that already holds it may store a receipt without
// blocking itself.
void Store(TCheck& check, bool openJournal, bool allTaxRows) {
    const TJournalRecord record = check.BuildJournalRecord(allTaxRows);
    std::lock_guard<std::recursive_mutex> lock(JournalLock());
    TZirJournal& journal = JournalOrRaise();
    if (openJournal) {
        record.Store(journal);
    } else {
        record.WriteTo(journal);
    }
    // Reached only when the write did not throw, so stock and turnover do not change for a receipt
    // that was not stored. The lock is still held here.
    check.AfterStoreMoves();
}

}  // namespace

void TCheck::StoreReceipt(bool openJournal) { Store(*this, openJournal, false); }

void TCheck::StoreReceiptAll() { Store(*this, true, true); }

// Marks the record the head table stands on after opening; nothing here searches for a particular
// receipt.
void TCheck::MarkCorrected() {
    TZirJournal& journal = JournalOrRaise();
    TZirJournalHead& h = *journal.Head;
    h.OpenIfExists();
    h.Table().Edit();
    h.SetFieldValue("Korekcija", Variant(1));
    h.Table().Post();
    h.Close();
}

// Changes only the time. Unlike MarkCorrected it does not open or close the table, so the caller
// must have it open and standing on this receipt's head.
void TCheck::UpdateStoredHead() {
    TZirJournal& journal = JournalOrRaise();
    TZirJournalHead& h = *journal.Head;
    h.Table().Edit();
    h.SetTime(head->dateTime);
    h.Table().Post();
}

// Makes the current receipt a money operation with one payment, replacing what it held. The kind
// is an index into the table: kind 3 gives operation 12, and a kind of 7 or more gives 0. For
// operations 3, 4, 5 and 12 BuildJournalRecord stores the payment as a money row.
void TCheck::AddMoneyOperation(uint8_t kind, const TSumm& amount) {
    static const uint8_t operations[] = {3, 4, 5, 12, 16, 17, 18};
    Clear();
    NewReceipt(kind < std::size(operations) ? operations[kind] : 0);
    pays->Add(std::make_unique<TCheckPayItem>(static_cast<int32_t>(kind), amount));
}
