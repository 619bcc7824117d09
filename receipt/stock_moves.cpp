// Stock moves of sold goods and the stock check before a sale.
#include <set>
#include <vector>

#include "base/dialogs/dialogs.h"
#include "data/tables/linked_goods.h"
#include "platform/numbers/numbers.h"
#include "receipt/check.h"
#include "receipt/refusal.h"
#include "receipt/sale_links.h"

namespace {

// Move and Rest are floats in the file; sums are formed in single precision
// and stored rounded to three decimals.
double Rounded3(float x) {
    // The trip through TQuantity does the rounding; the cast to double comes last, so the field
    // gets the rounded value.
    TQuantity q;
    q.FromFloat(x);
    return static_cast<double>(q.AsFloat());
}

// An empty field counts as 0, so a record without a Rest or Move can still be summed.
float FloatOf(const platform::Variant& v) { return v.IsNull() ? 0.0f : static_cast<float>(v.AsFloat()); }

TZirRests& Rests() {
    TZirRests* rests = SaleTables().rests;
    if (!rests) throw platform::Exception("Rests.dbf is not open");
    return *rests;
}

// Opens the stock table for one change and closes it however the change ends.
struct StockSession {
    TZirRests& rests;
    explicit StockSession(TZirRests& r) : rests(r) {
        rests.OpenIfExists();
        if (!rests.IsActive()) rests.Table().Open();
    }
    ~StockSession() { rests.Close(); }
};

}  // namespace

void TCheck::MoveStockOfCode(int32_t goodsId, const TQuantity& quantity) {
    TZirRests& rests = Rests();
    StockSession session(rests);
    platform::dbf::Table& t = rests.Table();
    if (t.Locate("Id", platform::Variant(goodsId))) {
        t.Edit();
    } else {
        t.Append();
        t.Set("Id", platform::Variant(goodsId));
        // A new record starts at Move 0 so that the shared sum below can work on it like on an
        // existing one.
        t.Set("Move", platform::Variant(0.0));
    }
    const float move = FloatOf(t.Get("Move"));
    const float q = static_cast<float>(quantity.AsFloat());
    t.Set("Move", platform::Variant(Rounded3(IsReturn() ? move + q : move - q)));
    t.Post();
}

// Moves the goods itself by the whole line quantity and then, on a sale only, its components; a
// return puts back just the goods. Each MoveStockOfCode call has its own table session, so none is
// held here.
void TCheck::MoveStockItem(TCheckItem& line) {
    MoveStockOfCode(line.code.id, line.quantity);
    if (IsReturn()) return;
    const bool control = SaleSettings().restControl > 0;
    for (const TCheckSubItem* sub : *line.subItems) {
        // Components are taken only for what the made goods' own rest did not cover.
        TQuantity q;
        q.CopyRaw(line.quantity);
        // With control on, a quantity of 5 and a rest of 2 takes components for 3, and a rest of 5
        // or more takes none. With a rest of 0 or control off, components are taken for all 5.
        if (line.rest.value > 0 && control) q = [&] {
            TQuantity d;
            d.value = line.quantity.value - line.rest.value;
            return d;
        }();
        if (q.value > 0) MoveStockOfCode(sub->goodsId, line.subItems->GetComponentQuantity(sub->goodsId, q));
    }
}

// Unlike MoveStockOfCode, this changes an existing record only: goods without one are passed over,
// and components are not touched.
void TCheck::MoveStock(TCheckItem& line) {
    TZirRests& rests = Rests();
    StockSession session(rests);
    platform::dbf::Table& t = rests.Table();
    if (!t.Locate("Id", platform::Variant(line.code.id))) return;
    t.Edit();
    const float move = FloatOf(t.Get("Move"));
    const float q = static_cast<float>(line.quantity.AsFloat());
    t.Set("Move", platform::Variant(Rounded3(IsReturn() ? move + q : move - q)));
    t.Post();
}

// Rest takes the sum and Move returns to 0 in one post, so a second run finds Move 0 and skips the
// record. Rest 10.000 with Move -3.500 becomes 6.500.
void TCheck::CloseStockMoves() {
    TZirRests& rests = Rests();
    StockSession session(rests);
    platform::dbf::Table& t = rests.Table();
    for (t.First(); !t.Eof(); t.Next()) {
        const float move = FloatOf(t.Get("Move"));
        if (move == 0) continue;
        t.Edit();
        t.Set("Rest", platform::Variant(Rounded3(FloatOf(t.Get("Rest")) + move)));
        t.Set("Move", platform::Variant(0.0));
        t.Post();
    }
}

bool TCheck::CheckStock(TCheckItem& line, const std::string& quantityText, bool newLine) {
    const TSaleSettings& settings = SaleSettings();
    if (settings.tavrinProfile || settings.restControl <= 0 || IsReturn() || settings.IsServiceGoods(line.code.type))
        return true;
    TSalePeers& peers = SalePeers();
    const std::string depart = platform::IntToStr(settings.ownDepartId);
    TZirRests& rests = Rests();
    peers.RefreshCentralRests({line.code.id}, depart);
    const float rest = rests.GetRest(line.code.id);
    // MoveStockItem later reads this rest to work out what the components must cover.
    line.rest.FromFloat(rest);

    TQuantity wanted;
    if (quantityText.empty()) wanted.FromInt(1);
    else wanted.SetText(quantityText);
    const bool hasComponents = line.subItems->Count() > 0;

    bool allowed = true;
    // Without this case a rest of 0 and a wanted quantity of 0 would pass, since 0 - 0 is not
    // below 0.
    if (rest == 0 && !hasComponents) {
        allowed = false;
    } else {
        float w = static_cast<float>(wanted.AsFloat());
        for (const TCheckItem* other : *items)
            if (!other->deleted && other->code.id == line.code.id) w += static_cast<float>(other->quantity.AsFloat());
        // The loop has counted this line's old quantity, which the wanted one replaces. With a
        // rest of 10, another line of 4 and this line going from 3 to 5, w is 5 + 4 + 3 - 3 = 9
        // and the sale passes.
        if (!newLine) w -= static_cast<float>(line.quantity.AsFloat());
        if (rest - w < 0) {
            if (!hasComponents) {
                allowed = false;
            } else {
                std::vector<int32_t> components;
                std::set<int32_t> seen;
                for (const TCheckSubItem* sub : *line.subItems)
                    if (seen.insert(sub->goodsId).second) components.push_back(sub->goodsId);
                peers.RefreshCentralRests(components, depart);
                for (int32_t c : components) {
                    // The same sum as w, made for one component: what this line wants plus what
                    // the undeleted lines use, less this line's old share. The first component
                    // that falls short decides.
                    float need = static_cast<float>(line.subItems->GetComponentQuantity(c, wanted).AsFloat());
                    for (const TCheckItem* other : *items)
                        if (!other->deleted) need += static_cast<float>(other->subItems->GetComponentQuantity(c).AsFloat());
                    if (!newLine) need -= static_cast<float>(line.subItems->GetComponentQuantity(c).AsFloat());
                    if (rests.GetRest(c) - need < 0) {
                        allowed = false;
                        break;
                    }
                }
            }
        }
    }
    // A setting of 1 leaves the decision to the cashier; with a higher one the refusal stands.
    if (!allowed && settings.restControl == 1) {
        TSumm restText;
        restText.FromFloat(rest);
        allowed = AskYesNo(platform::FormatV(MessageText("RestSaleDeny"), line.GetName(),
                                             line.code.code + "\n" + restText.ToString() + "\nTurpinat?"));
    }
    return allowed;
}

void TCheck::ShowRestSaleDeny(const TCheckItem& line) {
    SignalBeep(BeepInfo);
    RefuseWith("RestSaleDeny", line.GetName(), line.code.code);
}

void TCheck::CopyComponents(TCheckItem& line) {
    TZirSubCodes* subCodes = SaleTables().subCodes;
    if (!subCodes) return;
    // The line's goods are not compared with the records, so the table must already hold the
    // components of just these goods.
    for (const tagZirSubCodesItem* record : subCodes->Items()) {
        try {
            auto sub = std::make_unique<TCheckSubItem>();
            sub->goodsId = record->id_child;
            sub->quantity.FromDouble(static_cast<double>(record->quantity.AsFloat()));
            sub->norm.FromDouble(static_cast<double>(record->norma.AsFloat()));
            line.subItems->Add(std::move(sub));
        } catch (const std::exception&) {
            // A component that cannot be copied is left out; the rest still count.
        }
    }
}
