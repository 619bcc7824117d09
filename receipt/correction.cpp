#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/catalogue/messages.h"
#include "core/dialogs/dialogs.h"
#include "data/journal/journal.h"
#include "data/tables/code.h"
#include "devices/fiscal/fiscal.h"
#include "platform/base/exception.h"
#include "platform/format/format.h"
#include "platform/numbers/numbers.h"
#include "receipt/check.h"
#include "receipt/completion_links.h"
#include "receipt/sale_links.h"

namespace {

struct StoredRow {
    std::string code;
    double quantity = 0;
    double price = 0;
    double discountPercent = 0;
    double discountMoney = 0;
};

struct StoredPayRow {
    int32_t mode = 0;
    int64_t baseCents = 0;
    TSumm amount;
    bool rated = false;   // a currency row: its own amount, not the base one
};

struct StoredSale {
    bool corrected = false;
    std::string card;
    int32_t subclientCode = 0;
    int32_t customerId = 0;
    int32_t subclientId = 0;
    std::vector<StoredRow> goods;
    std::vector<StoredPayRow> pays;
};

int64_t Cents(double value) { return std::llround(static_cast<double>(static_cast<float>(value)) * 100.0); }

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
        }
        if (sale) {
            platform::dbf::Table& t = journal->Items->Table();
            for (t.First(); !t.Eof(); t.Next()) {
                if (t.Get("CheckId").AsInteger() != id) continue;
                const int type = t.Get("Type").AsInteger();
                if (type == 1) {
                    sale->goods.push_back({t.Get("Code").AsString(), t.Get("Quantity").AsFloat(),
                                           t.Get("Price").AsFloat(), t.Get("DiscPcnt").AsFloat(),
                                           t.Get("DiscPrice").AsFloat()});
                } else if (type == 2 && t.Get("PriceSrc").AsFloat() > 0) {
                    StoredPayRow row;
                    row.mode = t.Get("TaxNumber").AsInteger();
                    row.baseCents = Cents(t.Get("PriceSrc").AsFloat());
                    row.rated = t.Get("Price").AsFloat() != 0;
                    row.amount = TSumm::OfValue(
                        static_cast<int32_t>(row.rated ? Cents(t.Get("Summ").AsFloat()) : row.baseCents));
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

// A stored goods row as a line of the receipt; false when its code is no
// longer in the goods table.
bool AddStoredLine(TCheck& check, const StoredRow& row) {
    TZirCode* goods = SaleTables().code;
    if (row.quantity == 0 || !goods || !goods->FindCode(row.code)) return false;
    auto line = std::make_unique<TCheckItem>();
    line->code.id = goods->GetId();
    line->code.code = row.code;
    line->code.name = goods->GetCheckName();
    line->code.type = goods->GetType();
    line->code.sourcePrice.FromDouble(row.price);
    line->taxNumber = goods->GetTax();
    line->depart.number = SaleSettings().CodeTypeValue(line->code.type);
    line->price.FromDouble(row.price);
    line->quantity.FromDouble(row.quantity);
    if (row.discountPercent != 0)
        line->discount.SetNumber(static_cast<float>(row.discountPercent), 0);
    else if (row.discountMoney != 0)
        line->discount.SetNumber(static_cast<float>(row.discountMoney), 1);
    check.items->Add(std::move(line));
    return true;
}

void AttachStoredCustomer(TCheck& check, const StoredSale& sale) {
    TCustomerData& customer = check.head->customer;
    customer.subclientId = sale.subclientId;
    customer.id = sale.customerId;
    customer.card.number = sale.card;
    if (sale.subclientCode > 0) {
        CompletionPeers().CustomerAuthByCard(std::to_string(sale.subclientCode), 1);
        customer.subclientCode = std::to_string(sale.subclientCode);
    }
}

}  // namespace

void TCheckCorection::Reset() {
    mode = 1;
    pendingStep = 0;
    pendingCause = 0;
    snapshotTaken_ = false;
    closingReturn_ = false;
    rebuilt_ = false;
    snapshotLines_.clear();
    snapshotPays_.clear();
}

bool TCheckCorection::OpenStoredCheck(int32_t number, uint8_t newMode) {
    pendingCause = 0;
    pendingStep = 0;
    if (newMode == 5) {
        mode = 5;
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
    if (newMode == 4) AttachStoredCustomer(*check_, *sale);
    for (const StoredRow& row : sale->goods) AddStoredLine(*check_, row);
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
    snapshotTaken_ = true;
    return true;
}

bool TCheckCorection::ReturnStored() {
    check_->Clear();
    const std::optional<StoredSale> sale = ReadStoredSale(storedNumber);
    if (!sale || sale->corrected) return false;
    check_->NewReceipt(HeadReturn);
    check_->state = CheckGoodsEntry;
    AttachStoredCustomer(*check_, *sale);
    for (const StoredRow& row : sale->goods) AddStoredLine(*check_, row);
    // Each stored payment row is paid back with its own amount.
    int64_t paidBase = 0;
    for (const StoredPayRow& row : sale->pays) {
        if (row.mode == 0) continue;
        if (row.rated) pendingCause = 1;
        paidBase += row.baseCents;
        check_->AddPayment(row.mode, row.amount.ToString());
    }
    const int64_t rest = static_cast<int64_t>(check_->GetItemsTotal().value) - paidBase;
    if (rest > 0) check_->AddPayment(0, TSumm::OfValue(static_cast<int32_t>(rest)).ToString());
    check_->state = CheckPayment;
    returnCash = TSumm::Negate(check_->GetCashPaidTotal());
    paidTotal = TSumm::Negate(check_->GetPaidTotal());
    change = check_->GetChange().IsZero() ? check_->GetCashPaidTotal() : TSumm::Negate(check_->GetChange());
    closingReturn_ = true;
    check_->CompleteReceipt();
    closingReturn_ = false;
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

bool TCheckCorection::RebuildAsSale() {
    if (mode == 4) {
        paidTotal = TSumm::Negate(check_->GetPaidTotal());
        change = check_->GetChange();
        check_->CompleteReceipt();
    } else if (rebuilt_) {
        // Built and sent to the device already: only its completion is left.
        check_->CompleteReceipt();
    } else {
        check_->Clear();
        check_->NewReceipt(HeadSale);
        check_->state = CheckGoodsEntry;
        for (const auto& line : snapshotLines_) {
            auto copy = std::make_unique<TCheckItem>();
            copy->Assign(*line);
            check_->items->Add(std::move(copy));
        }
        if (snapshotSubclientCode_ > 0) check_->SetCustomerCardNumber(std::to_string(snapshotSubclientCode_), snapshotCard_);
        for (const auto& [payMode, amount] : snapshotPays_) {
            check_->AddPayment(payMode, amount.ToString());
            check_->GetFiscalDevice().PrintCheckItems();
        }
        rebuilt_ = true;
        check_->CompleteReceipt();
    }
    paidTotal = TSumm();
    CompletionPeers().TriggerUpload();
    return true;
}

bool TCheckCorection::Finish() {
    bool ok = true;
    switch (mode) {
        case 1:
            return false;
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
                if (mode == 3) return true;
                break;
            }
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
