/*
 * Keeps one barcode and goods code pair in step with the form's grid, then stores it. AddBarcode
 * starts the pair, SetCode completes it once the goods are found, and Save writes a document head,
 * its line and a barcode record. The tables know no transactions, so Save collects an undo step
 * after each Post and runs them backwards on failure. The grid may be null; then nothing is drawn
 * or selected.
 */
#include "data/documents/barcode_document.h"

#include <functional>

#include "base/dialogs/dialogs.h"
#include "data/access/data_access.h"
#include "data/documents/document.h"
#include "platform/datetime/datetime.h"

using platform::Variant;

TDocumentBarcodeItems::TDocumentBarcodeItems(TDocumentGrid* grid, TZirDataAccess& data, TDocumentHost& host)
    : grid_(grid), data_(data), host_(host) {}

void TDocumentBarcodeItems::AddBarcode(const std::string& barcode) {
    if (!items_.empty()) return;
    items_.push_back({"", barcode});
    DrawRow(0);
    FixRowCount();
    if (grid_) grid_->SetRow(1);
}

void TDocumentBarcodeItems::SetCode(std::string code, const SelectCode& select) {
    // An empty code asks the chooser, if one is given; a cancelled choice leaves it empty and the
    // search below decides.
    if (code.empty() && select) {
        std::string chosen;
        if (select(chosen)) code = chosen;
    }
    if (!data_.Code->FindCode(code)) {
        ShowInfo("Code not found");
        return;
    }
    const int index = SelectedIndex();
    if (index < 0 || index >= Count()) return;
    items_[static_cast<size_t>(index)].Code = code;
    DrawRow(index);
}

int TDocumentBarcodeItems::SelectedIndex() const {
    // Grid row 1 shows pair 0. Row 0 gives -1 and the blank last row gives Count(), so callers
    // must check both bounds.
    if (items_.empty() || !grid_) return -1;
    return grid_->Row() - 1;
}

void TDocumentBarcodeItems::DrawRow(int index) {
    if (!grid_) return;
    const int row = index + 1;
    if (grid_->RowCount() < row + 1) grid_->SetRowCount(row + 1);
    const auto& item = items_[static_cast<size_t>(index)];
    grid_->SetCell(0, row, std::to_string(index + 1));
    grid_->SetCell(1, row, item.Code);
    grid_->SetCell(2, row, item.Barcode);
    grid_->FitRowHeight(row, 2);
}

void TDocumentBarcodeItems::FixRowCount() {
    if (!grid_) return;
    // Row 0, one row per pair and a blank one at the end: one pair makes 3 rows, and row 2 is
    // blanked.
    const int rows = Count() + 2;
    grid_->SetRowCount(rows);
    for (int c = 0; c < 3; ++c) grid_->SetCell(c, rows - 1, "");
    grid_->SetDefaultRowHeight(rows - 1);
}

void TDocumentBarcodeItems::Clear() {
    items_.clear();
    FixRowCount();
}

void TDocumentBarcodeItems::Save() {
    std::vector<const TDocumentBarcodeItem*> pairs;
    for (const auto& item : items_)
        if (!item.Code.empty()) pairs.push_back(&item);
    // With no complete pair the method ends before the lock, so no upload is triggered either.
    if (pairs.empty()) return;
    // The line's quantity field carries the barcode as a number: a barcode
    // that is none is refused before anything is written.
    for (const auto* pair : pairs) (void)Variant(pair->Barcode).AsFloat();

    // The guard lives until the method returns, so the undo steps run under it too.
    TExchangeLockGuard lock(host_);
    TZirDocument& document = *data_.Document;
    // The goods base's own barcode table: a pair written through it is
    // found by the very next scan. It stays as open as it was.
    TZirBarcode& barcodes = data_.Code->Barcode();
    const bool barcodesWereOpen = barcodes.IsActive();
    if (!barcodesWereOpen) barcodes.OpenIfExists();
    std::vector<std::function<void()>> undo;
    try {
        document.Open();
        auto& head = document.Head().Table();
        head.Append();
        head.Set("Number", Variant("1"));
        head.Set("DateDoc", Variant::DateTime(0));
        head.Set("Date", Variant::DateTime(platform::Now()));
        head.Set("DateSend", Variant::DateTime(0));
        head.Set("Type", Variant(static_cast<int>(DocBarcode)));
        head.Post();
        // Read after Post, because the lines and the undo step refer to the stored head by this
        // number.
        const int32_t id = head.Get("Id").AsInteger();
        undo.push_back([&document, id] {
            if (document.Head().Table().Locate("Id", Variant(id))) document.Head().Table().Delete();
        });
        auto& lines = document.Items().Table();
        for (const auto* pair : pairs) {
            lines.Append();
            lines.Set("DocumentId", Variant(id));
            lines.Set("Code", Variant(pair->Code));
            lines.Set("Quantity", Variant(pair->Barcode));
            lines.Post();
            const int32_t lineId = lines.Get("Id").AsInteger();
            undo.push_back([&document, lineId] {
                if (document.Items().Table().Locate("Id", Variant(lineId))) document.Items().Table().Delete();
            });
            // Thrown inside the try, so the head and line already posted are taken back.
            if (!barcodes.IsActive()) throw platform::Exception("Barcode.dbf: the table is not open");
            auto& b = barcodes.Table();
            b.Append();
            b.Set("code", Variant(pair->Code));
            b.Set("barcode", Variant(pair->Barcode));
            b.Post();
            // The record number marks exactly this row, even when another holds the same pair.
            const uint32_t recNo = b.RecNo();
            undo.push_back([&barcodes, recNo] { barcodes.Table().SetDeleted(recNo, true); });
        }
    } catch (...) {
        // Newest first: barcode, line, head. Each step has its own try, so one that fails does not
        // stop the rest, and the final throw still passes on the first error.
        for (auto it = undo.rbegin(); it != undo.rend(); ++it) try {
                (*it)();
            } catch (...) {
            }
        document.Close();
        if (!barcodesWereOpen) barcodes.Close();
        throw;
    }
    document.Close();
    if (!barcodesWereOpen) barcodes.Close();
    // Reached only when everything is written and the document tables are closed.
    host_.TriggerUpload();
}
