#pragma once
// A stock document being edited on the touch screen (goods receipt, return
// to supplier, inventory, transfer): head values, lines in entry order and
// totals, drawn into the editor's grid; and its storage in the document
// tables, with the supplier delivery notes it may answer.
#include <memory>
#include <string>
#include <vector>

#include "base/amounts/amounts.h"
#include "data/documents/document_grid.h"
#include "data/documents/document_host.h"
#include "platform/dbf/variant.h"

class TZirDataAccess;

// Stored id of a delivery-note line that has no document line yet.
constexpr int32_t kDeliveryPlaceholderId = 99999;

enum TDocumentType : uint8_t { DocReceipt = 0, DocReturn = 1, DocInventory = 2, DocTransfer = 3, DocBarcode = 5 };

struct TDocumentItem {
    int32_t StoredId = 0;
    int32_t DeliveryLineId = 0;
    uint8_t Unlisted = 0;
    std::string Code;
    std::string Name;
    TPercent TaxPercent;
    TPrice Price;
    TPriceBuy PriceBuy;
    TQuantity Quantity;

    TSumm SaleSum() const { return TBaseFinance::Multiply(Quantity, Price); }
    TSumm BuySum() const { return TBaseFinance::Multiply(Quantity, PriceBuy); }
};

class TDocument;

class TDocumentTotals {
public:
    explicit TDocumentTotals(TDocument& document) : document_(document) {}
    // With VAT: the buying sums grouped by rate, each group with its VAT
    // added and rounded to the cent. Without: the sale sums.
    TSumm Total(bool withVat) const;
    TSumm GridTotal() const;

private:
    TDocument& document_;
};

class TDocument {
public:
    TDocument(TDocumentGrid* grid, TZirDataAccess& data, TDocumentHost& host);
    ~TDocument();
    TDocument(const TDocument&) = delete;
    TDocument& operator=(const TDocument&) = delete;

    TSumm Summ;
    TQuantity Quantity;
    bool DeliveryLoaded = false;
    int32_t Id = 0;
    double DateDoc = 0;
    std::string Number;
    TDocumentTotals Totals;
    std::vector<TDocumentItem> Items;
    std::string Depart;
    TDocumentGrid* Grid;
    uint8_t GridMode = 0;   // 1 buying prices, 0 sale prices
    uint8_t Type = DocReceipt;
    bool Sent = false;

    void SetGridMode(uint8_t mode);
    bool SetDepart(const std::string& number);
    bool FindDepart(const std::string& number, std::string& name);
    std::string DepartName();
    int DepartIdOfNumber(const std::string& number);

    bool AddCode(const std::string& code, int32_t storedId, const TQuantity& quantity);
    bool AddCodeWithValues(const std::string& code, int32_t storedId, const TQuantity& quantity,
                           int32_t deliveryLineId, double priceBuy);
    bool AddDeliveryLine(const std::string& name, const std::string& code, int32_t storedId,
                         const TQuantity& quantity, int32_t deliveryLineId, double priceBuy, double vatFraction);
    int SelectedIndex() const;
    bool SetQuantity(const std::string& text);
    void DeleteSelected();
    // The caller has made the goods current in the goods table.
    bool ReplaceSelectedCode(const std::string& code);
    bool SelectedHasCode() const;
    bool SelectedIsUnlisted() const;
    bool IsEmpty() const { return Items.empty(); }
    void CheckQuantities() const;
    void Clear();

    // Storage.
    bool Save();
    void LoadStored(const std::string& number);
    void LoadHead();
    bool LocateStored(const std::string& field, const platform::Variant& value);
    void LoadDelivery(const std::string& number);
    bool LocateDelivery(const std::string& field, const platform::Variant& value);

    TZirDataAccess& Data() { return data_; }
    TDocumentHost& Host() { return host_; }

private:
    bool AddLine(const std::string& code, int32_t storedId, const TQuantity& quantity, int32_t deliveryLineId,
                 const double* priceBuy);
    void Refuse(const char* key, const std::string& code);
    void AppendItem(TDocumentItem item);
    void DrawRow(int index);
    void FixRowCount();
    void RedrawFrom(int index);
    void SaveTables();
    void SaveDeliveryNote();

    TZirDataAccess& data_;
    TDocumentHost& host_;
};

// Delivery-note status of a document type: 1 goods receipt, 2 return, 0 for
// the types that answer no delivery note.
int DeliveryStatusOf(uint8_t type);

// The delivery note of that number and status with its lines, unless its
// first line carries a Pik; false when nothing was deleted.
bool DeleteDelivery(TZirDataAccess& data, TDocumentHost& host, const std::string& number, uint8_t type);
// The delivery note and the stored document of that number and type; true
// when a stored document was deleted.
bool DeleteStoredDocument(TZirDataAccess& data, TDocumentHost& host, const std::string& number, uint8_t type);
