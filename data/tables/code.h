#pragma once
// The goods base: Code.dbf with its barcode table (Barcode.dbf) and unit
// table (Unit.dbf). The back-office import delivers all three; Code.dbf alone
// is created empty by the program in the simplified selling mode.
#include <cstdint>
#include <memory>
#include <string>

#include "data/base_table.h"
#include "data/tables/unit.h"

class TTableSettings;

class TZirBarcode : public TZirBaseTable {
public:
    TZirBarcode();
    // Binds the folder, opens Barcode.dbf (raising when it is missing) and
    // finds its fields.
    void Open(const std::string& folder) override;
    std::string GetBarcode() const;
    std::string GetCode() const;

private:
    int barcode_ = -1;
    int code_ = -1;
};

class TZirUnit : public TZirBaseTable {
public:
    TZirUnit();
    void Open(const std::string& folder) override;
    // The unit record with this id; false when there is none.
    bool LocateUnit(int32_t id);
    int32_t GetId() const;
    std::string GetName() const;
    int32_t GetDec() const;

private:
    int id_ = -1;
    int name_ = -1;
    int dec_ = -1;
};

class TZirCode : public TZirBaseTable {
public:
    explicit TZirCode(const TTableSettings* state = nullptr);
    ~TZirCode() override;

    // Binds the folder and opens Code.dbf (raising when missing); outside the
    // simplified selling mode also the barcode and unit tables, which raise
    // the same way. In the simplified mode a missing Code.dbf is created first.
    void Open(const std::string& folder) override;
    void Close() override;
    // Creates a missing Code.dbf, opens it, then opens the barcode and unit
    // tables when their files exist.
    void OpenIfExists() override;
    const TableFieldDef* GetFieldDefs() const override;
    int GetFieldDefCount() const override;
    // The goods, barcode and unit tables are all open.
    bool IsActive() const override;

    bool FindCode(const std::string& code);
    // The goods of a barcode: true only when the barcode and its goods are found.
    bool FindBarcode(const std::string& barcode);
    // The first barcode of the goods in the barcode table's order, or "".
    std::string BarcodeOfCode(const std::string& code);

    // Fields of the current goods record.
    int32_t GetId() const;
    std::string GetCode() const;
    std::string GetName() const;
    std::string GetCheckNameField() const;
    // The name printed on the receipt: with [General] IsUseCodeShortName the
    // short name, or the name when the short one is empty; otherwise the name.
    std::string GetCheckName() const;
    double GetPriceSale() const;
    double GetPriceBuy() const;
    double GetAPriceSale() const;
    double GetAPriceBuy() const;
    int32_t GetUnitId() const;
    // The goods' unit from Unit.dbf; three decimals and no name when the
    // unit is not there.
    TUnit GetUnit();
    int32_t GetTax() const;
    double GetTaxPcnt() const;
    double GetADateFrom() const;
    double GetADateTo() const;
    std::string GetSupplier() const;
    std::string GetSupplierId() const;
    int32_t GetType() const;
    int32_t GetFlags() const;
    double GetSale() const;

    TZirBarcode& Barcode() { return *barcode_; }
    TZirUnit& Unit() { return *unit_; }

private:
    void FindFields();
    platform::Variant Value(int index) const;

    const TTableSettings* state_;
    int id_ = -1, code_ = -1, name_ = -1, checkName_ = -1, priceSale_ = -1, priceBuy_ = -1, unitField_ = -1,
        tax_ = -1, taxPcnt_ = -1, aDateFrom_ = -1, aDateTo_ = -1, aPriceSale_ = -1, aPriceBuy_ = -1,
        supplier_ = -1, type_ = -1, flags_ = -1, supplierId_ = -1, sale_ = -1;
    std::unique_ptr<TZirBarcode> barcode_;
    std::unique_ptr<TZirUnit> unit_;
};
