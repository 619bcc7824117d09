#include <string>
#include <vector>

#include "base/catalogue/messages.h"
#include "data/journal/journal.h"
#include "data/tables/code.h"
#include "platform/base/exception.h"
#include "platform/format/format.h"
#include "platform/numbers/numbers.h"
#include "receipt/check.h"
#include "receipt/completion_links.h"
#include "receipt/sale_links.h"
#include "receipt/stored_amounts.h"

void TCheck::SetReturnMode(bool on) {
    if (on) {
        if (IsIdle()) {
            Clear();
            NewReceipt(HeadReturn);
            state = CheckGoodsEntry;
        }
        if (!IsReturn()) throw platform::Exception(MessageText("CantSwitchReturnMode"));
    } else if (!IsIdle()) {
        throw platform::Exception(MessageText("CantSwitchFromReturnMode"));
    }
}

bool TCheck::NegateLastItemQuantity() {
    if (!IsOpen() || items->Count() == 0) return false;
    TCheckItem& line = *items->Last();
    // What the device has registered, or what was voided, no longer changes.
    if (line.deleted || line.printed) return false;
    line.quantity.value = -line.quantity.value;
    ShowItemRow(items->Count() - 1);
    SelectLastRow();
    SalePeers().ShowLine(line.GetName().substr(0, 16), line.GetDiscountedSum().ToString());
    return true;
}

namespace {

struct StoredGoods {
    std::string code;
    double quantity = 0;
    double price = 0;
    TDiscount discount;
};

struct StoredPay {
    int32_t mode = 0;
    int64_t baseCents = 0;
    std::string amountText;
};

}  // namespace

bool TCheck::LoadStoredAsReturn(const std::string& numberText) {
    const int32_t number = platform::StrToIntDef(numberText, 0);
    TZirJournal* journal = CompletionPeers().Journal();
    if (!journal) return false;

    // Everything stored is read, and every goods code checked, before the
    // receipt changes: a number that is not there, a corrected receipt or a
    // fuel line leaves the receipt as it was.
    int32_t id = -1;
    std::string card, subclientCode;
    TDiscount receiptDiscount;
    std::vector<StoredGoods> goods;
    std::vector<StoredPay> payments;
    journal->OpenShift();
    try {
        platform::dbf::Table& h = journal->Head->Table();
        for (h.First(); !h.Eof() && id < 0; h.Next()) {
            if (h.Get("Check").AsInteger() != number || h.Get("Operation").AsInteger() != HeadSale) continue;
            if (h.Get("Korekcija").AsInteger() != 0) break;
            id = h.Get("Id").AsInteger();
            card = h.Get("Card").AsString();
            subclientCode = h.Get("Subc_code").AsString();
            receiptDiscount = stored::ReceiptDiscount(h.Get("Discount").AsFloat());
        }
        if (id >= 0) {
            platform::dbf::Table& t = journal->Items->Table();
            for (t.First(); !t.Eof(); t.Next()) {
                if (t.Get("CheckId").AsInteger() != id) continue;
                const int type = t.Get("Type").AsInteger();
                if (type == 1) {
                    goods.push_back({t.Get("Code").AsString(), t.Get("Quantity").AsFloat(), t.Get("Price").AsFloat(),
                                     stored::LineDiscount(t.Get("DiscPcnt").AsFloat(), t.Get("DiscPrice").AsFloat())});
                } else if (type == 2 && t.Get("TaxNumber").AsInteger() != 0) {
                    const double rate = t.Get("Price").AsFloat();
                    const double amount = rate != 0 ? t.Get("Summ").AsFloat() : t.Get("PriceSrc").AsFloat();
                    payments.push_back({t.Get("TaxNumber").AsInteger(), stored::Money(t.Get("PriceSrc").AsFloat()).value,
                                        stored::Money(amount).ToString()});
                }
            }
        }
    } catch (...) {
        journal->CloseShift();
        throw;
    }
    journal->CloseShift();
    if (id < 0) return false;

    TZirCode* codes = SaleTables().code;
    std::vector<const StoredGoods*> found;
    for (const StoredGoods& g : goods) {
        if (!codes || !codes->FindCode(g.code)) continue;  // no longer sold: left out
        if (SaleSettings().IsFuelGoods(codes->GetType())) return false;
        found.push_back(&g);
    }

    NewReceipt(HeadReturn);
    state = CheckGoodsEntry;
    // The return's completion marks the stored sale of this number.
    correction->storedNumber = number;
    int32_t cardNumber = 0;
    if (!platform::TryStrToInt(card, cardNumber)) cardNumber = 0;
    const int32_t subclient = platform::StrToIntDef(subclientCode, 0);
    if (subclient > 0) CompletionPeers().CustomerAuthByCard(std::to_string(subclient), 1);
    head->customer.card.number = std::to_string(cardNumber);
    // The receipt discount the sale had, whatever a card attached again
    // would give today: the return pays back what the sale took.
    head->discount.Assign(receiptDiscount);

    correction->OpenStoredCheck(number, 5);
    try {
        // The stored lines as they were sold: no sale rules, no device
        // update, no filling.
        for (const StoredGoods* g : found) {
            TQuantity quantity;
            quantity.FromDouble(g->quantity);
            TFuelPrice price;
            price.FromDouble(g->price);
            if (!AddResumedFillingItem(g->code, quantity, price, 0, 0, true, 0)) continue;
            SetItemDiscount(g->discount, items->Count() - 1, true);
        }
        int64_t paidBase = 0;
        for (const StoredPay& p : payments) {
            paidBase += p.baseCents;
            AddPayment(p.mode, p.amountText);
        }
        const int64_t rest = static_cast<int64_t>(GetItemsTotal().value) - paidBase;
        if (rest > 0) AddPayment(0, TSumm::OfValue(static_cast<int32_t>(rest)).ToString());
    } catch (...) {
        correction->Reset();
        throw;
    }
    RefreshGrid();
    correction->Finish();
    state = CheckPayment;
    head->type = HeadReturn;
    // The totals the controller shows for the reloaded return.
    correction->paidTotal = GetItemsTotal();
    correction->change = GetChange().IsZero() ? TSumm::Negate(GetCashPaidTotal()) : GetChange();
    return true;
}
