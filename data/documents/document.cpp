/*
 * Holds the lines of a stock document and keeps the grid showing them up to date: a change goes
 * into Items first, then the touched rows are redrawn. Ordinary lines are filled from the goods
 * record that FindCode has just made current, delivery lines from the caller's values. Line index
 * plus 1 is the grid row throughout. Without a grid the lines can still be added and totalled, but
 * none counts as selected. Totals are worked out from Items at each call.
 */
#include "data/documents/document.h"

#include "base/catalogue/messages.h"
#include "base/dialogs/dialogs.h"
#include "data/access/data_access.h"
#include "platform/datetime/datetime.h"
#include "platform/format/format.h"

namespace {

// Half away from zero, as every amount of the system rounds.
__int128 DivRound(__int128 num, __int128 den) {
    // Division cuts toward zero and the remainder takes the sign of num, hence the sign flip
    // before the test. With den 10, 25 gives 2 rest 5 and becomes 3; -25 becomes -3. den must be
    // positive.
    __int128 q = num / den;
    __int128 r = num % den;
    if (r < 0) r = -r;
    if (2 * r >= den) q += num < 0 ? -1 : 1;
    return q;
}

TSumm CheckedSumm(__int128 cents) {
    // A sum is held in 32 bits of cents, so anything above 21474836.47 is refused instead of being
    // cut to a wrong amount.
    if (cents > INT32_MAX || cents < INT32_MIN) throw platform::Exception(MessageText("TooLargeSumm"));
    return TSumm::OfValue(static_cast<int32_t>(cents));
}

bool IsTodayInGoodsDates(const TZirCode& code) {
    // Compared as whole days, so both the first and the last day count in full. If either date is
    // zero there is no period.
    const double from = platform::DateOf(code.GetADateFrom());
    const double to = platform::DateOf(code.GetADateTo());
    const double today = platform::Date();
    return from > 0 && to > 0 && today >= from && today <= to;
}

}  // namespace

// ---------------------------------------------------------------------------

TSumm TDocumentTotals::Total(bool withVat) const {
    const auto& items = document_.Items;
    if (!withVat) {
        TSumm total;
        for (auto it = items.rbegin(); it != items.rend(); ++it) total.Add(it->SaleSum());
        return total;
    }
    // Per rate in whole cents, and the VAT of each rate rounded once: the
    // total is what a supplier's invoice shows, never a float's idea of it.
    struct Turnover {
        int32_t rate;   // percent with 2 decimals
        __int128 sum;   // cents
    };
    std::vector<Turnover> entries;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        // With two decimals in the integer, 19% is 1900.
        const int32_t rate = it->TaxPercent.value;
        auto found = entries.rbegin();
        while (found != entries.rend() && found->rate != rate) ++found;
        if (found == entries.rend()) {
            entries.push_back({rate, 0});
            // Fetched again because push_back may move the entries and leave the old iterator
            // invalid; the new entry is the last one.
            found = entries.rbegin();
        }
        found->sum += it->BuySum().value;
    }
    // Two lines of 0.03 at 19% make 6 cents: 6 * 11900 / 10000 is 7.14, so 7. Rounding each line
    // by itself would give 4 + 4 = 8.
    __int128 total = 0;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        total += DivRound(it->sum * (10000 + it->rate), 10000);
    return CheckedSumm(total);
}

TSumm TDocumentTotals::GridTotal() const { return Total(document_.GridMode == 1); }

// ---------------------------------------------------------------------------

TDocument::TDocument(TDocumentGrid* grid, TZirDataAccess& data, TDocumentHost& host)
    : Totals(*this), Grid(grid), data_(data), host_(host) {}

TDocument::~TDocument() = default;

void TDocument::SetGridMode(uint8_t mode) {
    GridMode = mode;
    RedrawFrom(0);
}

bool TDocument::SetDepart(const std::string& number) {
    if (!number.empty()) {
        // The table is left as open or closed as it was found. An unknown number keeps the old
        // Depart, while an empty one clears it without a search.
        const bool wasActive = data_.Depart->IsActive();
        const bool found = data_.Depart->LocateNumber(number);
        if (!wasActive) data_.Depart->Close();
        if (!found) return false;
    }
    Depart = number;
    return true;
}

bool TDocument::FindDepart(const std::string& number, std::string& name) {
    // Unlike SetDepart, this leaves the table open, and the name is read from the record just
    // found.
    if (number.empty() || !data_.Depart->LocateNumber(number)) return false;
    name = data_.Depart->GetName();
    return true;
}

std::string TDocument::DepartName() {
    std::string name;
    if (!FindDepart(Depart, name)) return {};
    return name;
}

int TDocument::DepartIdOfNumber(const std::string& number) {
    // Zero stands both for an empty number and for one that is not found.
    if (number.empty() || !data_.Depart->LocateNumber(number)) return 0;
    return data_.Depart->GetId();
}

void TDocument::Refuse(const char* key, const std::string& code) {
    SignalBeep(BeepInfo);
    host_.SetPrompt(platform::Format(MessageText(key), {code}));
}

bool TDocument::AddLine(const std::string& code, int32_t storedId, const TQuantity& quantity,
                        int32_t deliveryLineId, const double* priceBuy) {
    // A new line has to wait until the last new line has a quantity. Lines with a stored id are
    // exempt on both sides, so stored lines with zero quantity can still be loaded.
    if (storedId == 0 && !Items.empty() && Items.back().StoredId == 0 && Items.back().Quantity.value == 0) {
        Refuse("QuantityNotDefined", code);
        return false;
    }
    TZirCode& goods = *data_.Code;
    // Besides checking the code, this makes the goods current; the getters below read that record,
    // so no other goods search may come between.
    if (!goods.FindCode(code)) {
        Refuse("CodeNotFound", code);
        return false;
    }
    TDocumentItem item;
    item.Code = code;
    item.Name = goods.GetName();
    item.Price.FromDouble(goods.GetPriceSale());
    // A price from the caller wins even when it is zero, which is why it comes as a pointer.
    // Without one, the GetAPriceBuy price applies inside the goods' date period and the normal
    // buying price outside it.
    if (priceBuy)
        item.PriceBuy.FromDouble(*priceBuy);
    else
        item.PriceBuy.FromDouble(IsTodayInGoodsDates(goods) ? goods.GetAPriceBuy() : goods.GetPriceBuy());
    item.TaxPercent.FromDouble(goods.GetTaxPcnt());
    item.Quantity.Assign(quantity);
    item.StoredId = storedId;
    item.DeliveryLineId = deliveryLineId;
    AppendItem(std::move(item));
    return true;
}

bool TDocument::AddCode(const std::string& code, int32_t storedId, const TQuantity& quantity) {
    return AddLine(code, storedId, quantity, 0, nullptr);
}

bool TDocument::AddCodeWithValues(const std::string& code, int32_t storedId, const TQuantity& quantity,
                                  int32_t deliveryLineId, double priceBuy) {
    return AddLine(code, storedId, quantity, deliveryLineId, &priceBuy);
}

bool TDocument::AddDeliveryLine(const std::string& name, const std::string& code, int32_t storedId,
                                const TQuantity& quantity, int32_t deliveryLineId, double priceBuy,
                                double vatFraction) {
    TDocumentItem item;
    item.Code = code;
    item.Name = name;
    item.PriceBuy.FromDouble(priceBuy);
    item.Quantity.Assign(quantity);
    item.StoredId = storedId;
    item.DeliveryLineId = deliveryLineId;
    // The VAT arrives as a fraction: 0.19 becomes 19 percent. The goods table is not consulted
    // here, so the code need not exist there.
    item.TaxPercent.FromDouble(vatFraction * 100);
    item.Unlisted = 1;
    AppendItem(std::move(item));
    return true;
}

void TDocument::AppendItem(TDocumentItem item) {
    Items.push_back(std::move(item));
    const int index = static_cast<int>(Items.size()) - 1;
    // DrawRow may have to add the row first; FixRowCount then sets the exact count and blanks the
    // row after the last line.
    DrawRow(index);
    FixRowCount();
    if (Grid) Grid->SetRow(index + 1);
}

int TDocument::SelectedIndex() const {
    // A cursor on the blank last row gives Items.size(), and row 0 gives -1; ValidIndex turns both
    // away.
    if (Items.empty() || !Grid) return -1;
    return Grid->Row() - 1;
}

namespace {
bool ValidIndex(int index, size_t size) { return index >= 0 && static_cast<size_t>(index) < size; }
}  // namespace

bool TDocument::SetQuantity(const std::string& text) {
    const int index = SelectedIndex();
    if (!ValidIndex(index, Items.size())) return false;
    // Parsed into a separate value, so if SetText throws, the line keeps its old quantity.
    TQuantity q;
    q.SetText(text);
    Items[index].Quantity = q;
    DrawRow(index);
    return true;
}

void TDocument::DeleteSelected() {
    const int index = SelectedIndex();
    if (!ValidIndex(index, Items.size())) return;
    // A line with a stored id stays in Items with zero quantity, so the id is not lost, and
    // CheckQuantities accepts it. A line never stored is simply removed.
    if (Items[index].StoredId != 0) {
        Items[index].Quantity.value = 0;
    } else {
        Items.erase(Items.begin() + index);
        FixRowCount();
    }
    // After a removal the lines below have moved up, so they are redrawn with new numbers.
    RedrawFrom(index);
}

bool TDocument::ReplaceSelectedCode(const std::string& code) {
    const int index = SelectedIndex();
    if (!ValidIndex(index, Items.size())) return true;
    Items[index].Code = code;
    Items[index].Name = data_.Code->GetName();
    DrawRow(index);
    return true;
}

bool TDocument::SelectedHasCode() const {
    const int index = SelectedIndex();
    return ValidIndex(index, Items.size()) && Items[index].Code != "0";
}

bool TDocument::SelectedIsUnlisted() const {
    const int index = SelectedIndex();
    return ValidIndex(index, Items.size()) && Items[index].Unlisted == 1;
}

void TDocument::CheckQuantities() const {
    // Runs from the end, so the last offending line is the one reported, by the number shown in
    // the grid. The decrement inside the test keeps the unsigned index from wrapping below zero.
    for (size_t i = Items.size(); i-- > 0;)
        if (Items[i].Quantity.value == 0 && Items[i].StoredId == 0)
            throw platform::Exception(platform::Format(MessageText("DocumentItemEmpty"), {static_cast<int>(i + 1)}));
}

void TDocument::Clear() {
    Items.clear();
    FixRowCount();
    if (Grid) {
        for (int c = 0; c < 5; ++c) Grid->SetCell(c, 1, "");
        Grid->SetRow(1);
    }
    // Zero marks the document as not stored yet. Number, Depart, DateDoc and Type are not reset
    // here.
    Id = 0;
    Sent = false;
}

void TDocument::DrawRow(int index) {
    if (!Grid) return;
    const TDocumentItem& item = Items[index];
    const int row = index + 1;
    // Only ever grows the grid; shrinking is left to FixRowCount.
    if (Grid->RowCount() < row + 1) Grid->SetRowCount(row + 1);
    Grid->SetCell(0, row, std::to_string(index + 1));
    Grid->SetCell(1, row, item.Name);
    Grid->FitRowHeight(row, 1);
    Grid->SetCell(2, row, item.Quantity.ToString());
    if (GridMode == 1) {
        Grid->SetCell(3, row, item.PriceBuy.ToString());
        Grid->SetCell(4, row, item.BuySum().ToString());
    } else {
        Grid->SetCell(3, row, item.Price.ToString());
        Grid->SetCell(4, row, item.SaleSum().ToString());
    }
}

void TDocument::FixRowCount() {
    if (!Grid) return;
    // Three lines make 5 rows: row 0, rows 1 to 3 and the blank row 4, which may still hold the
    // text of a removed line until it is cleared below.
    const int rows = static_cast<int>(Items.size()) + 2;
    Grid->SetRowCount(rows);
    for (int c = 0; c < 5; ++c) Grid->SetCell(c, rows - 1, "");
    Grid->SetDefaultRowHeight(rows - 1);
}

void TDocument::RedrawFrom(int index) {
    for (int i = index; i < static_cast<int>(Items.size()); ++i) DrawRow(i);
    // Applies when the last line was removed: with 3 lines and index 2 deleted, 2 remain and the
    // cursor goes to row 2, the new last line. When no line is left, the cursor is not moved.
    if (Grid && index == static_cast<int>(Items.size()) && index > 0) Grid->SetRow(index);
}

// The status is not the type's own number: a receipt is type 0 but status 1, so the two must not
// be mixed.
int DeliveryStatusOf(uint8_t type) {
    if (type == DocReceipt) return 1;
    if (type == DocReturn) return 2;
    return 0;
}
