#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/catalogue/messages.h"
#include "base/dialogs/dialogs.h"
#include "data/journal/journal.h"
#include "data/tables/code.h"
#include "base/logs/logs.h"
#include "receipt/receipt_fiscal.h"
#include "platform/base/exception.h"
#include "platform/format/format.h"
#include "platform/numbers/numbers.h"
#include "receipt/check.h"
#include "receipt/completion_links.h"
#include "receipt/receipt_fuel.h"
#include "receipt/sale_links.h"
#include "receipt/stored_amounts.h"

namespace {

struct StoredRow {
    int32_t id = 0;   // the journal row, for the filling it is bound to
    std::string code;
    double quantity = 0;
    double price = 0;
    TDiscount discount;
    bool discounted = false;   // the row has a discount of its own
    int32_t pump = 0;
    int32_t nozzle = 0;
    int32_t filling = 0;
};

struct StoredPayRow {
    int32_t mode = 0;
    int64_t baseCents = 0;
    int64_t summCents = 0;   // the amount in the row's own currency
    bool rated = false;      // a currency row: its own amount, not the base one
};

struct StoredSale {
    bool corrected = false;
    std::string card;
    int32_t subclientCode = 0;
    int32_t customerId = 0;
    int32_t subclientId = 0;
    bool rekcl = false;      // the customer was taken from the customer table
    int32_t rekclCode = 0;
    TDiscount receiptDiscount;
    std::vector<StoredRow> goods;
    std::vector<StoredPayRow> pays;
};

TSumm Money(int64_t cents) { return TSumm::OfValue(static_cast<int32_t>(cents)); }

// The stored sale of the number in the current shift's journal, with its
// goods rows and its payment rows of a positive amount.
std::optional<StoredSale> ReadStoredSale(int32_t number) {
    TZirJournal* journal = CompletionPeers().Journal();
    if (!journal) return std::nullopt;
    std::optional<StoredSale> sale;
    journal->OpenShift();
    try {
        int32_t id = -1;
        platform::dbf::Table& h = journal->Head->Table();
        for (h.First(); !h.Eof() && id < 0; h.Next()) {
            if (h.Get("Check").AsInteger() != number || h.Get("Operation").AsInteger() != HeadSale) continue;
            id = h.Get("Id").AsInteger();
            sale.emplace();
            sale->corrected = h.Get("Korekcija").AsInteger() != 0;
            sale->card = h.Get("Card").AsString();
            sale->subclientCode = platform::StrToIntDef(h.Get("Subc_code").AsString(), 0);
            sale->customerId = platform::StrToIntDef(h.Get("Customer").AsString(), 0);
            sale->subclientId = h.Get("Subclient").AsInteger();
            sale->rekcl = h.Get("Isrekcl").AsInteger() != 0;
            sale->rekclCode = h.Get("RekclCode").AsInteger();
            sale->receiptDiscount = stored::ReceiptDiscount(h.Get("Discount").AsFloat());
        }
        if (sale) {
            platform::dbf::Table& t = journal->Items->Table();
            for (t.First(); !t.Eof(); t.Next()) {
                if (t.Get("CheckId").AsInteger() != id) continue;
                const int type = t.Get("Type").AsInteger();
                if (type == 1) {
                    StoredRow row;
                    row.id = t.Get("Id").AsInteger();
                    row.code = t.Get("Code").AsString();
                    row.quantity = t.Get("Quantity").AsFloat();
                    row.price = t.Get("Price").AsFloat();
                    const double percent = t.Get("DiscPcnt").AsFloat();
                    const double money = t.Get("DiscPrice").AsFloat();
                    row.discount = stored::LineDiscount(percent, money);
                    row.discounted = percent != 0 || money != 0;
                    row.pump = t.Get("Pump").AsInteger();
                    row.nozzle = t.Get("Nozzle").AsInteger();
                    row.filling = t.Get("R_Filling").AsInteger();
                    sale->goods.push_back(row);
                } else if (type == 2 && t.Get("PriceSrc").AsFloat() > 0) {
                    StoredPayRow row;
                    row.mode = t.Get("TaxNumber").AsInteger();
                    row.baseCents = stored::Money(t.Get("PriceSrc").AsFloat()).value;
                    row.summCents = stored::Money(t.Get("Summ").AsFloat()).value;
                    row.rated = t.Get("Price").AsFloat() != 0;
                    sale->pays.push_back(row);
                }
            }
        }
    } catch (...) {
        journal->CloseShift();
        throw;
    }
    journal->CloseShift();
    return sale;
}

// Binds the stored goods row to the unpaid filling the fuel lookup found.
void WriteStoredFilling(int32_t rowId, int32_t filling) {
    TZirJournal* journal = CompletionPeers().Journal();
    if (!journal) throw platform::Exception("The sale journal is not open");
    std::lock_guard<std::recursive_mutex> lock(JournalLock());
    journal->OpenShift();
    try {
        platform::dbf::Table& t = journal->Items->Table();
        for (t.First(); !t.Eof(); t.Next()) {
            if (t.Get("Id").AsInteger() != rowId) continue;
            t.Edit();
            t.Set("R_Filling", platform::Variant(filling));
            t.Post();
            break;
        }
    } catch (...) {
        journal->CloseShift();
        throw;
    }
    journal->CloseShift();
}

// The pump of the stored row when the station has it; 0 without pumps or
// when the station has no such pump.
int32_t PumpOf(const StoredRow& row) {
    TReceiptFuel* fuel = ReceiptFuel();
    if (!fuel || row.pump == 0) return 0;
    return fuel->HasPump(row.pump) ? row.pump : 0;
}

// The volumes of the unpaid filling the receipt's last lookup matched on the pump.
std::optional<TFillingVolumes> FoundFilling(const TCheck& check, int32_t pump) {
    return ReceiptFuel()->FillingAt(pump, TFillingPlace{check.resumedFillingIsCurrent != 0, check.resumedFillingIndex});
}

// A stored goods row as a line of the receipt, with its discount; false when
// nothing was added (quantity 0, the code no longer in the goods table, or a
// tax the device does not know). Fuel goods keep their pump, nozzle and
// filling.
bool AddStoredLine(TCheck& check, const StoredRow& row, const TQuantity& quantity, int32_t filling) {
    TZirCode* goods = SaleTables().code;
    if (quantity.value == 0 || !goods || !goods->FindCode(row.code)) return false;
    const bool fuel = SaleSettings().IsFuelGoods(goods->GetType());
    TFuelPrice price;
    price.FromDouble(row.price);
    if (!check.AddResumedFillingItem(row.code, quantity, price, fuel ? row.pump : 0, fuel ? row.nozzle : 0, true,
                                     fuel ? filling : 0))
        return false;
    if (row.discounted) check.SetItemDiscount(row.discount, check.items->Count() - 1, true);
    return true;
}

// The stored sale's customer on the receipt: its fields as stored, the
// sub-client authorised again and, when the customer came from the
// customer table, that customer looked up again.
void AttachStoredCustomer(TCheck& check, const StoredSale& sale) {
    TCustomerData& customer = check.head->customer;
    customer.subclientId = sale.subclientId;
    customer.id = sale.customerId;
    customer.card.number = sale.card;
    if (sale.subclientCode > 0) {
        check.SetCustomerCardNumber(std::to_string(sale.subclientCode), platform::StrToIntDef(sale.card, 0));
        customer.subclientCode = std::to_string(sale.subclientCode);
    }
    if (sale.rekcl) customer.LocateByIdText(sale.rekclCode);
    // The receipt discount as the sale had it, whatever the card gives now.
    check.head->discount.Assign(sale.receiptDiscount);
}

}  // namespace

void TCheckCorection::Reset() {
    mode = 1;
    pendingStep = 0;
    pendingCause = 0;
    snapshotTaken_ = false;
    closingReturn_ = false;
    returnStarted_ = false;
    saleStarted_ = false;
    linesDone_ = 0;
    paysDone_ = 0;
    startedGuid_.clear();
    snapshotLines_.clear();
    snapshotPays_.clear();
    snapshotCustomerId_ = 0;
    snapshotDiscount_ = TDiscount();
}

bool TCheckCorection::OpenStoredCheck(int32_t number, uint8_t newMode) {
    pendingCause = 0;
    pendingStep = 0;
    if (newMode == 5) {
        mode = 5;
        return false;
    }
    if (newMode == 0) {
        // The fuel payment path: Finish returns the stored sale and sells it
        // again with what the pumps delivered.
        Reset();
        storedNumber = number;
        check_->Clear();
        mode = 0;
        returnCash = TSumm();
        paidTotal = TSumm();
        change = TSumm();
        return false;
    }
    const std::optional<StoredSale> sale = ReadStoredSale(number);
    if (!sale || sale->corrected) return false;
    Reset();
    storedNumber = number;
    check_->Clear();
    mode = newMode;
    returnCash = TSumm();
    paidTotal = TSumm();
    change = TSumm();
    check_->NewReceipt(newMode == 4 ? HeadReturn : HeadSale);
    check_->state = CheckGoodsEntry;
    const std::string numberText = std::to_string(number);
    for (const StoredRow& row : sale->goods) {
        TQuantity quantity;
        quantity.FromDouble(row.quantity);
        int32_t filling = 0;
        if (const int32_t pump = PumpOf(row); pump && check_->FindResumedFilling(numberText, pump)) {
            // A prepaid filling: the return takes back what was ordered, the
            // corrected sale what was poured.
            if (const std::optional<TFillingVolumes> found = FoundFilling(*check_, pump)) {
                if (newMode == 4) quantity = found->ordered;
                if (newMode == 3) quantity = found->done;
            }
            filling = check_->resumedFillingIndex;
        }
        AddStoredLine(*check_, row, quantity, filling);
    }
    AttachStoredCustomer(*check_, *sale);
    check_->state = CheckGoodsEntry;
    return true;
}

bool TCheckCorection::SnapshotCurrent() {
    if (snapshotTaken_) return true;
    snapshotLines_.clear();
    snapshotPays_.clear();
    for (int i = 0; i < check_->items->Count(); ++i) {
        const TCheckItem& from = *check_->items->Get(i);
        if (from.deleted) continue;
        auto line = std::make_unique<TCheckItem>();
        line->Assign(from);
        line->fillingId = from.fillingId;
        snapshotLines_.push_back(std::move(line));
    }
    for (int i = 0; i < check_->pays->Count(); ++i) {
        const TCheckPayItem& pay = *check_->pays->Get(i);
        if (!pay.deleted) snapshotPays_.emplace_back(pay.payMode.mode, pay.amount);
    }
    const TCustomerData& customer = check_->head->customer;
    snapshotSubclientCode_ = platform::StrToIntDef(customer.subclientCode, 0);
    snapshotCard_ = platform::StrToIntDef(customer.card.number, 0);
    snapshotCustomerId_ = customer.loaded ? customer.id : 0;
    snapshotDiscount_.Assign(check_->head->discount);
    snapshotTaken_ = true;
    return true;
}

bool TCheckCorection::SameReceipt() const {
    return !check_->IsIdle() && check_->items->Count() > 0 && check_->head->checkGuid == startedGuid_;
}

bool TCheckCorection::ReturnStored() {
    if (!(returnStarted_ && SameReceipt())) {
        if (!BuildReturn()) return false;
        startedGuid_ = check_->head->checkGuid;
        returnStarted_ = true;
    }
    // A return whose completion failed before its fiscal close is completed
    // as it stands when Finish runs again: what the device printed of it
    // stays printed.
    closingReturn_ = true;
    try {
        check_->CompleteReceipt();
    } catch (...) {
        closingReturn_ = false;
        throw;
    }
    closingReturn_ = false;
    return true;
}

bool TCheckCorection::BuildReturn() {
    check_->Clear();
    const std::optional<StoredSale> sale = ReadStoredSale(storedNumber);
    if (!sale || sale->corrected) return false;
    check_->NewReceipt(HeadReturn);
    check_->state = CheckGoodsEntry;
    AttachStoredCustomer(*check_, *sale);
    const std::string numberText = std::to_string(storedNumber);
    for (const StoredRow& row : sale->goods) {
        TQuantity quantity;
        quantity.FromDouble(row.quantity);
        // A plain correction never binds a filling; the fuel modes bind the
        // pump's unpaid filling of this receipt, in the journal too.
        int32_t filling = mode == 2 ? -1 : 0;
        if (mode != 2) {
            if (const int32_t pump = PumpOf(row); pump && check_->FindResumedFilling(numberText, pump)) {
                filling = check_->resumedFillingIndex;
                WriteStoredFilling(row.id, filling);
            }
        }
        AddStoredLine(*check_, row, quantity, filling);
    }
    // Each stored payment row is paid back with its own amount.
    int64_t paidBase = 0;
    for (const StoredPayRow& row : sale->pays) {
        if (row.mode == 0) continue;
        if (row.rated) pendingCause = 1;
        paidBase += row.baseCents;
        check_->AddPayment(row.mode, Money(row.rated ? row.summCents : row.baseCents).ToString());
    }
    const int64_t rest = static_cast<int64_t>(check_->GetItemsTotal().value) - paidBase;
    if (rest > 0) check_->AddPayment(0, Money(rest).ToString());
    check_->state = CheckPayment;
    returnCash = TSumm::Negate(check_->GetCashPaidTotal());
    paidTotal = TSumm::Negate(check_->GetPaidTotal());
    change = check_->GetChange().IsZero() ? check_->GetCashPaidTotal() : TSumm::Negate(check_->GetChange());
    return true;
}

void TCheckCorection::OnFiscalClose() {
    if (closingReturn_ || mode == 4) MarkOriginal();
}

void TCheckCorection::MarkOriginal() {
    TZirJournal* journal = CompletionPeers().Journal();
    if (!journal) throw platform::Exception("The sale journal is not open");
    std::lock_guard<std::recursive_mutex> lock(JournalLock());
    TZirJournalHead& head = *journal->Head;
    head.OpenIfExists();
    platform::dbf::Table& t = head.Table();
    for (t.First(); !t.Eof(); t.Next()) {
        if (t.Get("Check").AsInteger() != storedNumber || t.Get("Operation").AsInteger() != HeadSale) continue;
        t.Edit();
        t.Set("Korekcija", platform::Variant(1));
        t.Post();
        break;
    }
    head.Close();
}

void TCheckCorection::CopyFillingIds() {
    // Line by line, as the return was built from the same stored rows; a
    // line the cashier added or removed shifts the rows, so a filling is
    // taken only from a return line of the same pump.
    const int count = std::min(static_cast<int>(snapshotLines_.size()), check_->items->Count());
    for (int i = 0; i < count; ++i) {
        TCheckItem& line = *snapshotLines_[static_cast<size_t>(i)];
        const TCheckItem& returned = *check_->items->Get(i);
        if (line.pump == returned.pump) line.fillingId = returned.fillingId;
    }
}

bool TCheckCorection::RebuildAsSale() {
    if (mode == 4) {
        paidTotal = TSumm::Negate(check_->GetPaidTotal());
        change = check_->GetChange();
        check_->CompleteReceipt();
    } else {
        // A rebuild that stopped halfway goes on with the same receipt: what
        // the device printed of it stays printed and is not sent twice.
        if (!(saleStarted_ && SameReceipt())) {
            check_->Clear();
            check_->NewReceipt(HeadSale);
            check_->state = CheckGoodsEntry;
            startedGuid_ = check_->head->checkGuid;
            for (const auto& line : snapshotLines_) {
                auto copy = std::make_unique<TCheckItem>();
                copy->Assign(*line);
                check_->items->Add(std::move(copy));
            }
            if (snapshotSubclientCode_ > 0)
                check_->SetCustomerCardNumber(std::to_string(snapshotSubclientCode_), snapshotCard_);
            if (snapshotCustomerId_ > 0) check_->head->customer.LocateByIdText(snapshotCustomerId_);
            // Sold with the receipt discount its payments were made for.
            check_->head->discount.Assign(snapshotDiscount_);
            saleStarted_ = true;
            paysDone_ = 0;
        }
        for (; paysDone_ < snapshotPays_.size(); ) {
            const auto& [payMode, amount] = snapshotPays_[paysDone_];
            check_->AddPayment(payMode, amount.ToString());
            ++paysDone_;
            check_->GetFiscalDevice().PrintCheckItems();
        }
        check_->CompleteReceipt();
    }
    paidTotal = TSumm();
    check_->RefreshPumpFrames();
    CompletionPeers().TriggerUpload();
    return true;
}

bool TCheckCorection::ReopenStoredAsSale() {
    // Whatever happens, the pumps of the receipt and of the stored sale are
    // let go and the upload hears of the receipts stored so far.
    struct Release {
        TCheck& check;
        std::vector<int32_t> pumps;
        ~Release() {
            try {
                check.ReleasePumps();
                if (TReceiptFuel* fuel = ReceiptFuel())
                    for (int32_t number : pumps) fuel->ReleaseOrder(number);
            } catch (const std::exception& e) {
                ProgramLogs().WriteErrorLog("CheckComplete", e.what(), LogError);
            }
            CompletionPeers().TriggerUpload();
        }
    } release{*check_, {}};

    // The sale is marked corrected by now (its return exists): it is read
    // all the same.
    const std::optional<StoredSale> sale = ReadStoredSale(storedNumber);
    if (!sale) return false;
    for (const StoredRow& row : sale->goods)
        if (row.pump != 0) release.pumps.push_back(row.pump);
    // A reopening that stopped halfway goes on with the same receipt from
    // the row it stopped at, so nothing the device printed is sent twice.
    if (!(saleStarted_ && SameReceipt())) {
        check_->Clear();
        check_->NewReceipt(HeadSale);
        check_->state = CheckGoodsEntry;
        startedGuid_ = check_->head->checkGuid;
        AttachStoredCustomer(*check_, *sale);
        saleStarted_ = true;
        linesDone_ = 0;
        paysDone_ = 0;
    }
    TZirCode* goods = SaleTables().code;
    for (; linesDone_ < sale->goods.size(); ++linesDone_) {
        const StoredRow& row = sale->goods[linesDone_];
        TQuantity quantity;
        quantity.FromDouble(row.quantity);
        if (const int32_t pump = PumpOf(row)) {
            // What the pump delivered on the prepaid order is sold.
            if (const std::optional<TFillingVolumes> slot = ReceiptFuel()->FillingAt(pump, TFillingPlace{false, row.filling}))
                quantity = slot->done;
        }
        if (quantity.value == 0 || !goods || !goods->FindCode(row.code)) continue;
        if (SaleSettings().IsFuelGoods(goods->GetType())) {
            TFuelPrice price;
            price.FromDouble(row.price);
            if (!check_->AddFuelItem(row.code, quantity, price, row.pump, row.nozzle, row.filling, 0)) continue;
            if (row.discounted) check_->SetItemDiscount(row.discount, check_->items->Count() - 1, true);
        } else {
            // The stored line as it was sold, not a new sale of the goods:
            // no second stock check, reservation or question.
            AddStoredLine(*check_, row, quantity, 0);
        }
    }
    if (!check_->GetItemsTotal().IsZero()) {
        // The cash paid back by the return pays in cash again; each other
        // stored row pays its own amount, the last of them what is left, so
        // two card rows never each pay the whole receipt.
        size_t lastOther = sale->pays.size();
        for (size_t i = 0; i < sale->pays.size(); ++i) {
            const int32_t m = sale->pays[i].mode;
            if (m != 0 && (m < 20 || m > 22)) lastOther = i;
        }
        for (; paysDone_ < sale->pays.size(); ++paysDone_) {
            const StoredPayRow& row = sale->pays[paysDone_];
            if (row.mode == 0) {
                if (check_->GetCashPaidTotal().IsZero() && returnCash.value > 0)
                    check_->AddPayment(0, returnCash.ToString());
            } else if (row.mode >= 20 && row.mode <= 22) {
                check_->AddPayment(row.mode, Money(row.summCents).ToString());
            } else {
                const int64_t rest = check_->GetRestToPay().value;
                const int64_t amount = paysDone_ == lastOther ? rest : std::min(rest, row.baseCents);
                if (amount > 0) check_->AddPayment(row.mode, Money(amount).ToString());
            }
        }
    }
    check_->state = CheckPayment;
    paidTotal = TSumm();
    change = TSumm();
    check_->CompleteReceipt();
    return true;
}

bool TCheckCorection::Finish() {
    bool ok = true;
    switch (mode) {
        case 1:
            return false;
        case 0:
            if (pendingStep) {
                // The return is done; only the new sale is left.
                ReopenStoredAsSale();
                pendingStep = 0;
                break;
            }
            if (!ReturnStored()) {
                // Nothing was returned, so there is nothing to continue.
                Reset();
                return false;
            }
            // From the fiscal close of the return on, the return is never
            // repeated: a failed reopening stays pending.
            pendingStep = 2;
            if (pendingCause) break;
            ok = ReopenStoredAsSale();
            pendingStep = 0;
            break;
        case 2:
        case 3:
            if (pendingStep) {
                // A rebuild that failed stays pending: the next Finish runs
                // it again, never the return.
                RebuildAsSale();
                pendingStep = 0;
                break;
            }
            SnapshotCurrent();
            if (!ReturnStored()) return false;
            // The return is closed and stored: only the new sale is left.
            pendingStep = 3;
            if (pendingCause) {
                if (mode == 3) {
                    pendingStep = 1;
                    return true;
                }
                CopyFillingIds();
                break;
            }
            CopyFillingIds();
            RebuildAsSale();
            pendingStep = 0;
            break;
        case 4:
            RebuildAsSale();
            break;
        case 5:
            break;
        default:
            ok = false;
    }
    check_->head->type = HeadSale;
    if (!pendingStep) Reset();
    check_->state = CheckCompleted;
    CompletionPeers().TriggerUpload();
    return ok;
}

namespace {

bool OpenForCorrection(TCheck& check, const std::string& numberText, uint8_t mode) {
    const int32_t number = platform::StrToIntDef(numberText, 0);
    if (check.correction->OpenStoredCheck(number, mode)) return true;
    ShowInfo(platform::FormatV(MessageText("CorectionCheckNumber"), numberText));
    return false;
}

}  // namespace

bool TCheck::CorrectByNumber(const std::string& numberText) {
    if (!OpenForCorrection(*this, numberText, 2)) {
        correction->Reset();
        return false;
    }
    RefreshGrid();
    return true;
}

bool TCheck::CorrectFuelReceipt(const std::string& numberText) { return OpenForCorrection(*this, numberText, 3); }

bool TCheck::ReturnFuelReceipt(const std::string& numberText) { return OpenForCorrection(*this, numberText, 4); }

bool TCheckFuel::HasFuelLines() const {
    for (int i = 0; i < check_->items->Count(); ++i) {
        const TCheckItem* line = check_->items->Get(i);
        if (!line->deleted && line->HasFuelLink()) return true;
    }
    return false;
}

bool TCheckFuel::HasNonFuelLines() const {
    for (int i = 0; i < check_->items->Count(); ++i) {
        const TCheckItem* line = check_->items->Get(i);
        if (!line->deleted && !line->HasFuelLink()) return true;
    }
    return false;
}

bool TCheckFuel::IsResumedFillingInReceipt(const std::string& numberText, int32_t selectedPump) const {
    const int64_t number = platform::StrToIntDef(numberText, -1);
    for (int i = 0; i < check_->items->Count(); ++i) {
        const TCheckItem* line = check_->items->Get(i);
        if (line->deleted || line->pump != selectedPump) continue;
        if (static_cast<int64_t>(line->fillingId) + 1 == number) {
            ShowInfo("Resumed filling already exist in the current check. ");
            return true;
        }
    }
    return false;
}
