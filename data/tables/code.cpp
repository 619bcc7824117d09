/*
 * Gives access to the goods table together with its barcode and unit tables. Opening looks up the
 * field indexes once, and the getters then read the current record through them, so a record must
 * be current first. The simplified selling mode changes how the three tables are opened: there the
 * two side tables may be absent. A barcode search goes through the barcode table to the goods
 * code, and a unit is looked up by the id in the goods record.
 */
#include "data/tables/code.h"

#include <iterator>

#include "data/tables/import_layouts.h"
#include "data/tables/table_settings.h"

// ---------------------------------------------------------------------------

TZirBarcode::TZirBarcode() : TZirBaseTable("Barcode.dbf") {}

void TZirBarcode::Open(const std::string& folder) {
    TZirBaseTable::Open(folder);
    table_.Open();
    barcode_ = FieldIndex("Barcode");
    code_ = FieldIndex("Code");
}

std::string TZirBarcode::GetBarcode() const {
    CheckRecord(barcode_);
    return table_.Get(barcode_).AsString();
}

std::string TZirBarcode::GetCode() const {
    CheckRecord(code_);
    return table_.Get(code_).AsString();
}

// ---------------------------------------------------------------------------

TZirUnit::TZirUnit() : TZirBaseTable("Unit.dbf") {}

void TZirUnit::Open(const std::string& folder) {
    TZirBaseTable::Open(folder);
    table_.Open();
    id_ = FieldIndex("id");
    name_ = FieldIndex("Name");
    dec_ = FieldIndex("Dec");
}

bool TZirUnit::LocateUnit(int32_t id) { return Locate("id", platform::Variant(id)); }

int32_t TZirUnit::GetId() const {
    CheckRecord(id_);
    return table_.Get(id_).AsInteger();
}

std::string TZirUnit::GetName() const {
    CheckRecord(name_);
    return table_.Get(name_).AsString();
}

int32_t TZirUnit::GetDec() const {
    CheckRecord(dec_);
    return table_.Get(dec_).AsInteger();
}

// ---------------------------------------------------------------------------

TZirCode::TZirCode(const TTableSettings* state)
    : TZirBaseTable("Code.dbf"),
      state_(state),
      barcode_(std::make_unique<TZirBarcode>()),
      unit_(std::make_unique<TZirUnit>()) {}

TZirCode::~TZirCode() = default;

const TableFieldDef* TZirCode::GetFieldDefs() const { return kCodeLayout; }
int TZirCode::GetFieldDefCount() const { return static_cast<int>(std::size(kCodeLayout)); }

void TZirCode::Open(const std::string& folder) {
    TZirBaseTable::Open(folder);
    const bool simplified = tablesettings::IsKalvenZirMode(state_);
    if (simplified) {
        // The barcode and unit tables are looked for beside the goods.
        barcode_->TZirBaseTable::Open(folder);
        // The qualified calls bypass the overrides, which would open the files and raise when they
        // are missing; only the folder is bound here. OpenIfExists below relies on it to find the
        // files.
        unit_->TZirBaseTable::Open(folder);
        OpenIfExists();
    }
    table_.Open();
    FindFields();
    // Here both side tables are required, and a missing one raises when the goods table is already
    // open.
    if (!simplified) {
        barcode_->Open(folder);
        unit_->Open(folder);
    }
}

// Runs after the open, since the indexes come from the file. OpenIfExists does not look them up
// again, so a file with another field order needs a full Open.
void TZirCode::FindFields() {
    id_ = FieldIndex("Id");
    code_ = FieldIndex("Code");
    name_ = FieldIndex("Name");
    checkName_ = FieldIndex("Check_Name");
    priceSale_ = FieldIndex("Price_sale");
    priceBuy_ = FieldIndex("Price_buy");
    unitField_ = FieldIndex("Unit");
    tax_ = FieldIndex("Tax");
    taxPcnt_ = FieldIndex("Tax_Pcnt");
    aDateFrom_ = FieldIndex("ADate_From");
    aDateTo_ = FieldIndex("ADate_To");
    aPriceSale_ = FieldIndex("APriceSale");
    aPriceBuy_ = FieldIndex("APriceBuy");
    supplier_ = FieldIndex("Supplier");
    type_ = FieldIndex("Type");
    flags_ = FieldIndex("Flags");
    supplierId_ = FieldIndex("SupplierID");
    sale_ = FieldIndex("Sale");
}

void TZirCode::Close() {
    TZirBaseTable::Close();
    barcode_->Close();
    unit_->Close();
}

void TZirCode::OpenIfExists() {
    // Only a missing goods table is created; an existing one keeps its records, and the side
    // tables are never made here.
    if (!table_.Exists()) CreateTable();
    TZirBaseTable::OpenIfExists();
    barcode_->TZirBaseTable::OpenIfExists();
    unit_->TZirBaseTable::OpenIfExists();
}

bool TZirCode::IsActive() const {
    // In the simplified mode this is false while either side table is missing, even with the goods
    // table open.
    return TZirBaseTable::IsActive() && barcode_->IsActive() && unit_->IsActive();
}

bool TZirCode::FindCode(const std::string& code) { return Locate("Code", platform::Variant(code)); }

bool TZirCode::FindBarcode(const std::string& barcode) {
    // The barcode record gives the goods code, and the code finds the goods. When the second step
    // fails, the barcode table has already moved to the matched barcode.
    if (!barcode_->Locate("Barcode", platform::Variant(barcode))) return false;
    return FindCode(barcode_->GetCode());
}

std::string TZirCode::BarcodeOfCode(const std::string& code) {
    // Moves only the barcode table; the current goods record stays where it is.
    if (!barcode_->Locate("Code", platform::Variant(code))) return {};
    return barcode_->GetBarcode();
}

platform::Variant TZirCode::Value(int index) const {
    // The field getters of the goods all pass through here, so the check comes before each read.
    CheckRecord(index);
    return table_.Get(index);
}

int32_t TZirCode::GetId() const { return Value(id_).AsInteger(); }
std::string TZirCode::GetCode() const { return Value(code_).AsString(); }
std::string TZirCode::GetName() const { return Value(name_).AsString(); }
std::string TZirCode::GetCheckNameField() const { return Value(checkName_).AsString(); }

std::string TZirCode::GetCheckName() const {
    if (tablesettings::IsUseCodeShortName(state_)) {
        std::string shortName = GetCheckNameField();
        if (!shortName.empty()) return shortName;
    }
    return GetName();
}

double TZirCode::GetPriceSale() const { return Value(priceSale_).AsFloat(); }
double TZirCode::GetPriceBuy() const { return Value(priceBuy_).AsFloat(); }
double TZirCode::GetAPriceSale() const { return Value(aPriceSale_).AsFloat(); }
double TZirCode::GetAPriceBuy() const { return Value(aPriceBuy_).AsFloat(); }
int32_t TZirCode::GetUnitId() const { return Value(unitField_).AsInteger(); }
TUnit TZirCode::GetUnit() {
    const int32_t id = GetUnitId();
    TUnit unit;
    // Assign takes the decimals first, then the id and the name. If no unit record matches, the
    // default TUnit is returned as it is. The search moves the unit table, not the goods table.
    if (unit_->LocateUnit(id)) unit.Assign(unit_->GetDec(), unit_->GetId(), unit_->GetName());
    return unit;
}

int32_t TZirCode::GetTax() const { return Value(tax_).AsInteger(); }
double TZirCode::GetTaxPcnt() const { return Value(taxPcnt_).AsFloat(); }
double TZirCode::GetADateFrom() const { return Value(aDateFrom_).AsDateTime(); }
double TZirCode::GetADateTo() const { return Value(aDateTo_).AsDateTime(); }
std::string TZirCode::GetSupplier() const { return Value(supplier_).AsString(); }
std::string TZirCode::GetSupplierId() const { return Value(supplierId_).AsString(); }
int32_t TZirCode::GetType() const { return Value(type_).AsInteger(); }
int32_t TZirCode::GetFlags() const { return Value(flags_).AsInteger(); }
double TZirCode::GetSale() const { return Value(sale_).AsFloat(); }
