/*
 * Holds the column lists of the document, delivery-note and journal tables and passes them to the
 * table classes, which create their files from them. TZirDocument and TZirPS each own a head table
 * and an item table and forward every call to both, head first. SetFolder has to run before Open,
 * because opening looks for the files, and creates them, in the bound folder.
 */
#include "data/tables/documents.h"

namespace {

// Each row is a column name, its type and a width; the width is nonzero for strings alone. The
// constructor of TZirDefinedTable takes the row count from the array type, so a new row needs no
// count changed elsewhere. A file that already exists is not created again and keeps its old
// columns.
const TableFieldDef kDocumentHeadFields[] = {
    {"Id", tfAutoInc, 0},      {"DateDoc", tfDate, 0},   {"Date", tfDateTime, 0},  {"DateSend", tfDateTime, 0},
    {"Type", tfInteger, 0},    {"Number", tfString, 20}, {"Quantity", tfFloat, 0}, {"Summ", tfFloat, 0},
    {"SummItems", tfFloat, 0}, {"Supplier", tfString, 20}, {"Sman", tfString, 20},
};

const TableFieldDef kDocumentItemFields[] = {
    {"Id", tfAutoInc, 0}, {"DocumentId", tfInteger, 0}, {"Code", tfString, 20},
    {"Quantity", tfFloat, 0}, {"Price", tfFloat, 0},
};

const TableFieldDef kPSHeadFields[] = {
    {"Id", tfAutoInc, 0},     {"Idposdoc", tfInteger, 0}, {"Kk", tfString, 20},    {"Pprnum", tfString, 20},
    {"Docdata", tfDateTime, 0}, {"Status", tfInteger, 0}, {"Docsumma", tfFloat, 0}, {"Docpvn", tfFloat, 0},
    {"Rinda", tfInteger, 0},  {"Posstatus", tfInteger, 0},
};

const TableFieldDef kPSItemFields[] = {
    {"Id", tfAutoInc, 0},        {"Iddoc", tfInteger, 0},      {"Iddocitem", tfInteger, 0},
    {"Pik", tfString, 20},       {"EAN", tfString, 20},        {"Nosaukums", tfString, 40},
    {"Piegdaudz", tfInteger, 0}, {"Atgrdaudz", tfInteger, 0},  {"Cenabezpvn", tfFloat, 0},
    {"Pvnlikme", tfFloat, 0},    {"Summabezpvn", tfFloat, 0},  {"Pvnsumma", tfFloat, 0},
};

// The one list here, besides the scratch table's, that has no tfAutoInc column.
const TableFieldDef kJournalExchangeFields[] = {
    {"Name", tfString, 15},
    {"Date", tfDateTime, 0},
};

const TableFieldDef kJournalTmpFields[] = {
    {"Check", tfInteger, 0},     {"Date", tfDateTime, 0},    {"Sman", tfString, 20},
    {"Customer", tfString, 20},  {"Card", tfString, 10},     {"Code", tfString, 20},
    {"Barcode", tfString, 64},   {"Quantity", tfFloat, 0},   {"TaxId", tfInteger, 0},
    {"TaxPcnt", tfFloat, 0},     {"PriceSrc", tfFloat, 0},   {"Price", tfFloat, 0},
    {"Disc", tfFloat, 0},        {"TotalDisc", tfFloat, 0},  {"SummSrc", tfFloat, 0},
    {"Summ", tfFloat, 0},        {"Type", tfInteger, 0},     {"ItemGuid", tfString, 36},
    {"CheckGuid", tfString, 36}, {"CheckMode", tfInteger, 0}, {"TavrinDk", tfInteger, 0},
    {"PriceRule", tfInteger, 0}, {"PricePolicy", tfInteger, 0}, {"SubCustomer", tfInteger, 0},
    {"ZetNumber", tfInteger, 0}, {"Memo", tfString, 20},     {"Depart", tfInteger, 0},
};

}  // namespace

TZirDocumentHead::TZirDocumentHead() : TZirDefinedTable("document.dh", kDocumentHeadFields) {
    // Hands out numbers or records money: each post is on disk when it returns.
    table_.SetDurable(true);
}

TZirDocumentItems::TZirDocumentItems() : TZirDefinedTable("document.di", kDocumentItemFields) {
    // Hands out numbers or records money: each post is on disk when it returns.
    table_.SetDurable(true);
}

void TZirDocumentItems::OpenIfExists() {
    // Emptied before the base call because that call may create the file: definitions left in the
    // list must not be there by then.
    Table().IndexDefs().clear();
    TZirDefinedTable::OpenIfExists();
}

TZirDocument::TZirDocument()
    : head_(std::make_unique<TZirDocumentHead>()), items_(std::make_unique<TZirDocumentItems>()) {}

TZirDocument::~TZirDocument() = default;

void TZirDocument::SetFolder(const std::string& folder) {
    head_->Open(folder);
    items_->Open(folder);
}

void TZirDocument::Open() {
    // If opening the head table raises, the item table is not opened.
    head_->OpenIfExists();
    items_->OpenIfExists();
}

void TZirDocument::Close() {
    head_->Close();
    items_->Close();
}

// ---------------------------------------------------------------------------

TZirPSHead::TZirPSHead() : TZirDefinedTable("psh.dbf", kPSHeadFields) {}

TZirPSItems::TZirPSItems() : TZirDefinedTable("psi.dbf", kPSItemFields) {}

TZirPS::TZirPS() : head_(std::make_unique<TZirPSHead>()), items_(std::make_unique<TZirPSItems>()) {}

TZirPS::~TZirPS() = default;

void TZirPS::SetFolder(const std::string& folder) {
    head_->Open(folder);
    items_->Open(folder);
}

void TZirPS::Open() {
    head_->OpenIfExists();
    items_->OpenIfExists();
}

void TZirPS::Close() {
    head_->Close();
    items_->Close();
}

// ---------------------------------------------------------------------------

TZirJournalExchange::TZirJournalExchange() : TZirDefinedTable("journal.dbf", kJournalExchangeFields) {}

TZirJournalTmp::TZirJournalTmp() : TZirDefinedTable("journal.tmp", kJournalTmpFields) {}

void TZirJournalTmp::OpenIfExists() {
    // Runs without the existence test of TZirDefinedTable, so rows left by an earlier export do
    // not reach the next one. Calling this method again therefore discards what the table held.
    CreateTable();
    // Set between creation and opening, since exclusive use is requested when a table is opened.
    Table().SetExclusive(true);
    // Goes straight to the base class: the file has just been created, so the test in
    // TZirDefinedTable has nothing to add.
    TZirBaseTable::OpenIfExists();
}
