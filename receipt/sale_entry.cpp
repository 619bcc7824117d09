// Adding goods: a goods code becomes a receipt line.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/dialogs/dialogs.h"
#include "data/tables/code.h"
#include "data/tables/linked_goods.h"
#include "receipt/receipt_fiscal.h"
#include "dll_plugin.h"
#include "platform/numbers/numbers.h"
#include "receipt/check.h"
#include "receipt/policy/apply_policy.h"
#include "data/policy/policy.h"
#include "receipt/refusal.h"
#include "receipt/sale_links.h"

namespace {

// An amount above a whole-number limit; the limit may be beyond what the
// amount itself can hold.
bool Above(const TBaseFinance& amount, int32_t limit) {
    // Widened to 64 bits before multiplying: with a scale of 1000, a limit of 3,000,000 gives
    // 3,000,000,000, more than 32 bits hold. An amount exactly at the limit is not above it.
    return static_cast<int64_t>(amount.value) > static_cast<int64_t>(limit) * amount.scale;
}

// One row of the action table.
struct ActionRow {
    // Both dates are day numbers compared with Today(). A to of 0 marks a standing row, one
    // without an end.
    double from = 0;
    double to = 0;
    double price = 0;
    bool priceChange = false;
    bool discount = false;
};

// The action rows of the goods last asked for. Both action steps of one
// line read the same rows, so the table is read once per line.
struct ActionRows {
    // Cleared to force a fresh read, even when the same goods are asked for again.
    bool valid = false;
    int32_t goodsId = 0;
    std::vector<ActionRow> rows;
};
ActionRows g_actionRows;

// The reference points into the shared cache, so a call for other goods overwrites what it shows.
// valid stays false while the rows are read, so an exception midway cannot leave a half-filled
// list in use. Without an action table the cached list is empty.
const std::vector<ActionRow>& ActionRowsOf(int32_t goodsId) {
    if (g_actionRows.valid && g_actionRows.goodsId == goodsId) return g_actionRows.rows;
    g_actionRows.valid = false;
    g_actionRows.rows.clear();
    TZirCodeAction* table = SaleTables().action;
    if (table) {
        platform::dbf::Table& t = table->Table();
        if (!t.Active()) t.Open();
        const int id = t.FieldByName("id");
        const int from = t.FieldByName("bdate_from");
        const int to = t.FieldByName("bdate_to");
        const int price = t.FieldByName("bpricesale");
        const int priceChange = t.FieldByName("bpricec");
        const int discount = t.FieldByName("bdiscount");
        // A null field counts as 0, so an empty bdate_to makes a standing row and an empty flag
        // means not allowed.
        auto num = [&](int f) {
            const platform::Variant v = t.Get(f);
            return v.IsNull() ? 0.0 : v.AsFloat();
        };
        for (bool more = t.SeekFirst(id, platform::Variant(goodsId)); more; more = t.SeekNext())
            g_actionRows.rows.push_back({num(from), num(to), num(price), num(priceChange) != 0, num(discount) != 0});
    }
    g_actionRows.goodsId = goodsId;
    g_actionRows.valid = true;
    return g_actionRows.rows;
}

// Overwrites the price and both permissions together, so when several rows apply to a line the
// last one in table order decides all three.
void TakeRow(TCheckItem& line, const ActionRow& row) {
    line.code.sourcePrice.FromDouble(row.price);
    line.SetPriceChangeAllowed(row.priceChange);
    line.SetDiscountAllowed(row.discount);
}

// The time of day is dropped so that a row ending today still applies until midnight.
double Today() { return platform::DateOf(SalePeers().Now()); }

double DateField(const platform::Variant& v) { return v.IsNull() ? 0.0 : v.AsDateTime(); }

// A line is never appended with a quantity the desk cannot take: not above
// zero, above the maximum, or one whose sum leaves the amount range.
void CheckLineLimits(TCheckItem& line) {
    if (line.quantity.value <= 0) RefuseWith("QuantityNotDefined");
    const int32_t maxQuantity = SaleSettings().maxQuantity;
    if (Above(line.quantity, maxQuantity)) RefuseWith("TooLargeQuantity", maxQuantity);
    // The sum itself is not needed; the call is made for the refusal it raises when the sum leaves
    // the amount range.
    line.GetSum();
}

TZirCode& Goods() {
    TZirCode* code = SaleTables().code;
    if (!code) RefuseWith("CodeNotFound", std::string());
    return *code;
}

}  // namespace

// In the simplified mode a found code only gets its label printed and no receipt line is made.
// False means the code was not found.
bool TCheck::SaleEntry(const std::string& code, const std::string& barcode, const BarcodeParseResult* parsed) {
    if (SaleSettings().kalvenZirMode) {
        if (!SaleTables().code || !SaleTables().code->FindCode(code)) return false;
        PrintGoodsLabel(code, {});
        return true;
    }
    return AddGoodsItem(code, barcode, parsed);
}

// Reads the row the goods table stands on, so the caller must have found the goods first. Both end
// days count. With both dates null, to is 0 and today is later, so the answer is false.
bool TCheck::IsTodayInGoodsDates() {
    TZirCode& goods = Goods();
    const double today = Today();
    const double from = DateField(goods.GetFieldValue("adate_from"));
    const double to = DateField(goods.GetFieldValue("adate_to"));
    return platform::DateOf(from) <= today && today <= platform::DateOf(to);
}

// On day 45000 a row from 44990 to 45010 takes the first branch and marks the line as an action
// price. A standing row from 44000 to 0 fails that test and takes the second, which sets the price
// without the mark. With allRows set, the remaining rows are taken that way too, whatever their
// dates.
bool TCheck::ApplyPriceAction(TCheckItem& line, bool allRows) {
    const double today = Today();
    bool applied = false;
    for (const ActionRow& row : ActionRowsOf(line.code.id)) {
        if (row.from <= today && today <= row.to) {
            TakeRow(line, row);
            line.code.actionPrice = 1;
            applied = true;
        } else if (allRows || (row.from <= today && row.to == 0)) {
            TakeRow(line, row);
            applied = true;
        }
    }
    return applied;
}

// Looks at standing rows only and leaves the action mark alone; it finds the regular price behind
// a dated action.
void TCheck::ApplyStandingPrice(TCheckItem& line) {
    const double today = Today();
    for (const ActionRow& row : ActionRowsOf(line.code.id))
        if (row.from <= today && row.to == 0) TakeRow(line, row);
}

// False means only that the code was not found; other refusals are exceptions. The line is built
// apart from the receipt and joins it in AddLine after its checks have passed, so a refused line
// never appears among the items.
bool TCheck::AddGoodsItem(const std::string& code, const std::string& barcode, const BarcodeParseResult* parsed) {
    const TSaleSettings& settings = SaleSettings();
    const TSaleTables& tables = SaleTables();
    TSalePeers& peers = SalePeers();
    // The table may have changed since the last sale of the same goods, so each entry reads its
    // action rows anew.
    g_actionRows.valid = false;

    if (!tables.code || !tables.code->FindCode(code)) return false;
    TZirCode& goods = *tables.code;
    const int32_t type = goods.GetType();
    const int32_t goodsId = goods.GetId();
    const int32_t tax = goods.GetTax();
    const std::string name = goods.GetCheckName();

    // Selling hours and tax rate are checked before NewReceipt, so these refusals do not open a
    // receipt.
    if (settings.IsAlcoholGoods(type) && !settings.IsWorkingTimeAt(peers.Now())) RefuseWith("AlcoholSale");
    TReceiptFiscal& device = GetFiscalDevice();
    if (!device.IsTaxRate(tax, static_cast<float>(goods.GetTaxPcnt()))) RefuseWith("InvalidTaxPercent");

    if (IsIdle()) {
        NewReceipt(HeadSale);
        if (tables.policy) tables.policy->ResetCache();
    }
    device.PrintCheckItems();

    // Paid services get no line here: the peer's key takes over, and true tells the caller the
    // code was dealt with.
    if (settings.IsPaidPluGoods(type)) {
        peers.PaidServiceKey();
        return true;
    }

    auto line = std::make_unique<TCheckItem>();
    line->code.type = type;
    line->code.id = goodsId;
    line->code.taxNumber = tax;
    if (tables.subCodes && tables.subCodes->Load(goodsId)) CopyComponents(*line);

    // Tells the handler below that a prepaid card is held and has to be released if a later step
    // throws.
    bool reserved = false;
    try {
        if (settings.IsFuelGoods(type)) RefuseWith("FuelSalePump");
        line->denyFlags = static_cast<uint32_t>(goods.GetFlags());
        if (!line->IsSaleAllowed()) RefuseWith("SaleDeny", name);
        line->code.code = code;
        line->code.name = name;
        // The policy is asked before any special goods takes something
        // outside (a prepaid-card reservation) that a refusal would strand.
        if (head->customer.code > "0" && tables.policy && IsItemDeniedByPolicy(*tables.policy, head->customer.policy, *line))
            ShowKeyDisabledByPolicy(*line);

        // Each kind of special goods fills its own data. A source price still at 0 after this
        // chain means no price was supplied, and the catalogue provides it below.
        if (settings.IsPayCardGoods(type)) {
            line->code.barcode = goods.BarcodeOfCode(code);
            if (IsReturn()) RefuseWith("PayCardInvalidOperation");
            std::string request;
            line->special = peers.ReservePayCard(peers.CashierCode(), line->code.barcode, request);
            reserved = line->special != nullptr;
            if (!request.empty()) line->code.sourcePrice.SetText(request);
        } else if (settings.IsMTicketGoods(type)) {
            auto ticket = std::make_unique<TMTicket>();
            ticket->name = name;
            // With system "A", receipt 15 and two lines already entered, the ticket number is
            // "A-15-2".
            ticket->number = settings.system + "-" + head->number.ToString() + "-" + platform::IntToStr(items->Count());
            ticket->price.FromDouble(goods.GetPriceSale());
            ticket->date = peers.Now();
            line->special = std::move(ticket);
            line->code.barcode = barcode;
        } else if (settings.IsGiftCardGoods(type)) {
            TGiftCardSale sale;
            std::string error;
            if (!peers.SellGiftCard(sale, error)) throw platform::Exception(error);
            line->code.sourcePrice.SetText(sale.amountText);
            line->quantity.FromInt(1);
            line->SetQuantityChangeAllowed(false);
            line->SetPriceChangeAllowed(false);
            auto card = std::make_unique<TGiftCardData>();
            card->cardId = platform::StrToIntDef(sale.cardIdText, 0);
            // Copies no more than the fixed array holds; a longer number is cut instead of running
            // past its end.
            std::memcpy(card->number, sale.cardNumberText.data(), std::min(sale.cardNumberText.size(), sizeof card->number));
            card->amount = static_cast<float>(line->code.sourcePrice.AsFloat());
            line->special = std::move(card);
        } else {
            line->code.sourcePrice.value = 0;
            line->code.barcode = barcode;
        }

        bool action = false;
        if (line->code.sourcePrice.value == 0) {
            action = IsTodayInGoodsDates();
            line->code.sourcePrice.FromDouble(action ? goods.GetAPriceSale() : goods.GetPriceSale());
        }
        if (settings.IsTobaccoGoods(type)) {
            // Tobacco takes its action rows only when the tobacco table
            // lists it; otherwise the catalogue price stands.
            if (tables.tobacco) {
                bool listed = false;
                try {
                    // The table is closed on both paths, after the lookup and when it throws.
                    listed = tables.tobacco->LocateId(goodsId);
                } catch (...) {
                    tables.tobacco->Close();
                    throw;
                }
                tables.tobacco->Close();
                if (listed) ApplyPriceAction(*line, true);
            }
        } else {
            ApplyPriceAction(*line, false);
        }
        line->code.unit = goods.GetUnit();
        // The selling price is fixed here, after the action rows had their turn, because the
        // source price may be replaced just below.
        line->price.Assign(line->code.sourcePrice);
        action = action || line->IsActionPrice();
        line->code.actionPrice = action ? 1 : 0;
        // For an action the line sells at the action price while the source price goes back to the
        // regular one. With a catalogue price of 5.00 and an action price of 4.00, price stays
        // 4.00 and sourcePrice becomes 5.00, or 4.80 if a standing row says 4.80.
        if (action) {
            line->code.sourcePrice.FromDouble(goods.GetPriceSale());
            // A separate item receives the standing row, because TakeRow would also overwrite the
            // real line's price and discount permissions.
            TCheckItem scratch;
            scratch.code.id = goodsId;
            ApplyStandingPrice(scratch);
            if (scratch.code.sourcePrice.value != 0) line->code.sourcePrice.Assign(scratch.code.sourcePrice);
        }

        // A quantity read from the barcode is locked against later change; otherwise the line
        // starts with one.
        if (parsed && (parsed->flags & BARCODE_NUMBER_SET)) {
            line->quantity.FromFloat(parsed->number);
            line->SetQuantityChangeAllowed(false);
        } else {
            line->quantity.FromInt(1);
        }
        // Runs once both price and quantity are set, since the sum depends on both.
        CheckLineLimits(*line);

        if (!CheckStock(*line, {}, true)) ShowRestSaleDeny(*line);

        line->taxNumber = tax;
        line->depart.number = settings.CodeTypeValue(type);
        peers.ShowText(line->GetName().substr(0, 16) + " " + line->GetDiscountedSum().ToString());
    } catch (...) {
        if (reserved && line->special) peers.ReleasePayCard(*line->special);
        throw;
    }

    AddLine(std::move(line));
    // Has to follow AddLine, so that the new line is among the items when the policy is applied.
    if (policyMode == 2) ApplyPricePolicy();
    RefreshGrid();
    SelectLastRow();
    return true;
}

// The linked goods are loaded before the move, which empties line. They stay in the table object
// for AddLinkedItems, and the state records whether there are some.
void TCheck::AddLine(std::unique_ptr<TCheckItem> line) {
    TZirAddCode* linked = SaleTables().addCode;
    const bool hasLinked = linked && linked->Load(line->code.code);
    items->Add(std::move(line));
    state = hasLinked ? CheckLinkedGoods : CheckGoodsEntry;
}

// Expects the parent to be the last line and its linked goods already loaded by AddLine. One that
// is refused is reported and skipped, and the rest are still added.
void TCheck::AddLinkedItems() {
    const TSaleTables& tables = SaleTables();
    const TSaleSettings& settings = SaleSettings();
    // Taken before the loop, as Count() grows with each added line and they must all point to the
    // same parent.
    const int parent = items->Count() - 1;
    if (tables.addCode && tables.code) {
        TZirCode& goods = *tables.code;
        for (const tagAddCodeItem* record : tables.addCode->Items()) {
            if (record->quantity0.value <= 0 || !goods.FindCode(record->code_add)) continue;
            g_actionRows.valid = false;
            auto line = std::make_unique<TCheckItem>();
            try {
                line->code.code = record->code_add;
                line->code.type = goods.GetType();
                line->code.id = goods.GetId();
                line->code.taxNumber = goods.GetTax();
                line->code.name = goods.GetCheckName();
                // Price and quantity come from the link record, not the catalogue, and the line is
                // marked as an action price.
                line->code.sourcePrice.Assign(record->price);
                line->code.actionPrice = 1;
                line->price.Assign(record->price);
                line->code.unit = goods.GetUnit();
                line->quantity.Assign(record->quantity0);
                line->taxNumber = goods.GetTax();
                line->depart.number = settings.CodeTypeValue(line->code.type);
                line->parentIndex = parent;
                if (tables.subCodes && tables.subCodes->Load(line->code.id)) CopyComponents(*line);
                CheckLineLimits(*line);
                if (!CheckStock(*line, line->quantity.ToString(), true)) ShowRestSaleDeny(*line);
            } catch (const std::exception& e) {
                ShowInfo(e.what());
                continue;
            }
            // Added directly and not through AddLine, which would load the linked goods of this
            // line into the table whose Items() the loop is walking. Links of linked goods are
            // therefore not followed.
            items->Add(std::move(line));
        }
    }
    GetFiscalDevice().PrintCheckItems();
    RefreshGrid();
    SelectLastRow();
}
