// The receipt's rows on its grid and the line operations behind the keys:
// voiding, marks, the department of the last line, the tax test line and
// scale labels.
#include <algorithm>
#include <exception>

#include "data/tables/code.h"
#include "receipt/receipt_fiscal.h"
#include "platform/numbers/numbers.h"
#include "platform/text/text.h"
#include "receipt/check.h"
#include "receipt/refusal.h"
#include "receipt/sale_links.h"

namespace {

constexpr uint32_t kDeniedColour = 0xFF0000;
constexpr uint32_t kSelectionColour = 0xB6CAEA;  // red 182, green 202, blue 234

}  // namespace

// Builds the row afresh from the line without touching the grid, so a changed line shows only
// after ShowItemRow is called for it.
TGridRow TCheck::ItemRowOf(int index) {
    TCheckItem& line = *items->Get(index);
    TGridRow row;
    row.cells[2] = line.GetDiscountedSum().ToString();
    row.struckOut = line.deleted != 0;
    // Rows and departments count from 1, while DepartKeyCode takes a number from 0: index 2 in
    // department 1 starts with "3(" and asks for key 0.
    row.cells[0] = platform::IntToStr(index + 1) + "(" + TSaleSettings::DepartKeyCode(line.depart.number - 1) + ")" +
                   line.GetDisplayText();
    row.cells[1] = line.GetText();
    // Outside this profile the colours keep the defaults of TGridRow, even for a line that may not
    // be sold.
    if (SaleSettings().fuelStationProfile) {
        if (!line.IsSaleAllowed()) {
            row.textColour = kDeniedColour;
            row.selectionColour = kDeniedColour;
        } else {
            row.selectionColour = kSelectionColour;
        }
    }
    return row;
}

// Payments follow the lines in one numbering: with 3 lines, row 4 is payment 1. A row below the
// line count would give a negative payment index.
TGridRow TCheck::PayRowOf(int row) {
    TCheckPayItem& pay = *pays->Get(row - items->Count());
    TGridRow content;
    content.cells[0] = pay.deleted ? "*" : "";
    content.cells[1] = pay.GetText();
    content.cells[2] = pay.GetBaseAmount().ToString();
    return content;
}

void TCheck::ShowItemRow(int index) {
    if (grid) grid->SetRow(index + 1, ItemRowOf(index));
}

void TCheck::ShowPayRow(int row) {
    if (grid) grid->SetRow(row + 1, PayRowOf(row));
}

// Rows are drawn from the first one the grid does not have yet, so a new
// line costs one row, not a redraw of the receipt.
void TCheck::AddGridItemRows() {
    if (!grid) return;
    // The grid keeps one row above the lines and a spare one below. With 2 lines drawn it has 4
    // rows, so drawing starts at index 2, fills the spare row 3 and grows the grid to 5.
    for (int i = std::max(grid->RowCount() - 2, 0); i < items->Count(); ++i) {
        ShowItemRow(i);
        grid->SetRowCount(i + 3);
    }
}

void TCheck::ShowPayRows() {
    if (!grid) return;
    const int last = items->Count() + pays->Count();
    // Goes on from the rows already drawn, so the item rows must be there first.
    for (int r = std::max(grid->RowCount() - 2, 0); r < last; ++r) {
        ShowPayRow(r);
        grid->SetRowCount(r + 3);
    }
}

void TCheck::SetGridRowCount() {
    if (!grid) return;
    const int used = items->Count() + pays->Count();
    // Unlike the loops above, this can also shrink the grid when fewer rows are in use.
    grid->SetRowCount(used + 2);
    grid->ResetRowHeight(used + 1);
}

void TCheck::RefreshGrid() {
    if (!grid) return;
    // Items must come before payments: with item rows still missing, ShowPayRows would start below
    // the line count and ask for a negative payment index.
    AddGridItemRows();
    ShowPayRows();
    SetGridRowCount();
}

void TCheck::SelectLastRow() {
    // The last row is the spare one, so the last filled row is one above it: 3 lines make 5 rows,
    // and row 3 is selected.
    if (grid) grid->SelectRow(grid->RowCount() - 2);
}

// The voided line stays, and a copy with the opposite quantity is added at the end: 2 is answered
// by -2. Appending keeps the indexes of earlier lines, which parentIndex depends on.
void TCheck::StornoLine(int index) {
    TCheckItem& line = *items->Get(index);
    line.deleted = 1;
    auto copy = std::make_unique<TCheckItem>();
    copy->Assign(line);
    copy->quantity.value = -copy->quantity.value;
    items->Add(std::move(copy));
}

bool TCheck::VoidItem(int index) {
    // A negative index stands for the current row; if that is negative too, nothing is voided.
    if (index < 0) index = GetCurrentIndex();
    if (!IsOpen() || index < 0 || index >= items->Count()) return false;
    TCheckItem& line = *items->Get(index);
    // A linked line is not voided by itself; it goes together with its parent in the loop below.
    if (line.deleted || line.IsLinked()) return false;
    // Runs on success and on failure alike, so the state returns to goods entry and the device
    // prints either way. A destructor is noexcept by default, so without noexcept(false) a device
    // failure would end the program.
    struct Finally {
        TCheck& check;
        ~Finally() noexcept(false) {
            check.state = CheckGoodsEntry;
            // While a failure is already on its way out, the device's own
            // failure must not replace it.
            if (std::uncaught_exceptions() > 0) {
                try {
                    check.GetFiscalDevice().PrintCheckItems();
                } catch (...) {
                }
            } else {
                check.GetFiscalDevice().PrintCheckItems();
            }
        }
    };
    {
        Finally finally{*this};
        SalePeers().ShowItem(line.GetName().substr(0, 16), line.GetDiscountedSum().ToString());
        // Taken before any reversal is added, so the loop does not visit the copies: a parent at 0
        // with links at 1 and 2 gives count 3, and the copies go to 3, 4 and 5.
        const int count = items->Count();
        StornoLine(index);
        for (int j = index + 1; j < count; ++j) {
            TCheckItem& linked = *items->Get(j);
            if (linked.parentIndex != index || linked.deleted) continue;
            StornoLine(j);
            ShowItemRow(j);
        }
    }
    // RefreshGrid adds only missing rows, so the voided line has to be redrawn here to show as
    // struck out.
    ShowItemRow(index);
    RefreshGrid();
    return true;
}

void TCheck::ClearMarks() {
    // Only the printed marks are cleared; a voided line stays voided.
    for (TCheckItem* line : *items) line->printed = 0;
    for (TCheckPayItem* pay : *pays) pay->printed = 0;
}

void TCheck::SetLastItemDepart(const std::string& text) {
    if (!IsOpen() || items->Count() == 0) return;
    TCheckItem& line = *items->Last();
    if (line.deleted) return;
    // A department the device does not have is refused here; it would
    // otherwise reach the device as an index outside its table.
    const int number = platform::StrToIntDef(platform::Trim(text), -1);
    if (number < 1 || !GetFiscalDevice().IsDepartmentValid(number)) RefuseWith("IllegalDepartNumber", number);
    line.depart.number = number;
    ShowItemRow(items->Count() - 1);
}

// Builds a line of quantity 1 at price 1 without a goods lookup, starting a sale first if no
// receipt is in progress. The tax number is set both on the line and on its code.
void TCheck::AddTaxTestItem(const std::string& taxText) {
    if (IsIdle()) NewReceipt(HeadSale);
    auto line = std::make_unique<TCheckItem>();
    line->quantity.FromInt(1);
    line->taxNumber = platform::StrToInt(taxText);
    line->code.taxNumber = line->taxNumber;
    line->code.name = "Prece";
    line->code.actionPrice = 0;
    line->price.FromInt(1);
    AddLine(std::move(line));
    RefreshGrid();
    SelectLastRow();
}

// The goods table must already stand on the right record: price, name and dates are read from it,
// while code goes only into the barcode.
void TCheck::PrintGoodsLabel(const std::string& code, const std::string& weightText) {
    TZirCode* goods = SaleTables().code;
    if (!goods) return;
    TSalePeers& peers = SalePeers();
    TPrice price;
    price.FromDouble(goods->GetPriceSale());
    TQuantity remaining;
    remaining.SetText(weightText.empty() ? peers.ScaleWeight() : weightText);
    const std::string memo = goods->GetFieldValue("memo").AsString();
    const platform::Variant expired = goods->GetFieldValue("expired");
    const std::string weightType = goods->GetFieldValue("weighttype").AsString();
    const platform::TDateTime now = peers.Now();
    // With no value in the field, the expiry date is the label's own date.
    const platform::TDateTime expiry = now + (expired.IsNull() ? 0.0 : expired.AsFloat());
    // No label holds more than 9.999: a heavier weight is packed on several.
    while (remaining.value > 0) {
        TQuantity packed;
        // A weight of 25.000 is held as 25000 and gives labels of 9.999, 9.999 and 5.002. Zero or
        // less prints none.
        packed.value = std::min(remaining.value, 9999);
        TScaleLabel label;
        label.name = goods->GetCheckName();
        // The weight is padded to four digits, 0.050 as 0050; the limit of 9999 keeps it from
        // needing a fifth.
        label.barcode = SaleSettings().scalesBarcodePrefix + code + platform::FormatV("%4.4d", packed.value);
        label.price = price.ToString();
        label.weight = packed.ToString();
        label.sum = TBaseFinance::Multiply(price, packed).ToString();
        label.weightType = weightType;
        label.date = platform::DateToStr(now);
        label.expiryDate = platform::DateToStr(expiry);
        label.memo = memo;
        peers.PrintScaleLabel(label);
        remaining.value -= packed.value;
    }
}
