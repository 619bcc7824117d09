#pragma once
// A barcode document binds a barcode the shop does not know yet to a goods
// code: one pair, drawn in the barcode form's grid, stored as a document of
// type 5 (which the back-office export sends) and in the local barcode
// table, so that the next scan finds it at once.
#include <functional>
#include <string>
#include <vector>

#include "data/documents/document_grid.h"
#include "data/documents/document_host.h"

class TZirDataAccess;

struct TDocumentBarcodeItem {
    std::string Code;
    std::string Barcode;
};

class TDocumentBarcodeItems {
public:
    // Opens the goods lookup; true with the chosen code, false when cancelled.
    using SelectCode = std::function<bool(std::string& code)>;

    TDocumentBarcodeItems(TDocumentGrid* grid, TZirDataAccess& data, TDocumentHost& host);

    // Only into an empty list: the document holds one pair.
    void AddBarcode(const std::string& barcode);
    void SetCode(std::string code, const SelectCode& select);
    int SelectedIndex() const;
    const TDocumentBarcodeItem& Get(int index) const { return items_.at(static_cast<size_t>(index)); }
    int Count() const { return static_cast<int>(items_.size()); }
    void DrawRow(int index);
    void FixRowCount();
    void Clear();
    // Writes the pairs that have a goods code; nothing when none has. All
    // or nothing: a failure takes back what was written.
    void Save();

private:
    std::vector<TDocumentBarcodeItem> items_;
    TDocumentGrid* grid_;
    TZirDataAccess& data_;
    TDocumentHost& host_;
};
