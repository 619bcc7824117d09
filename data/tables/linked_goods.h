#pragma once
// Goods-related tables beside the goods base: linked goods (AddCode.dbf),
// components of composite goods (Subcode.dbf), dated special prices
// (Action.dbf), tobacco price values (Tobacco.dbf) and the local stock
// (Rests.dbf).
#include <cstdint>
#include <memory>
#include <string>

#include "base/amounts/amounts.h"
#include "data/base_table.h"
#include "data/tables/defined_table.h"
#include "platform/localsql/localsql.h"
#include "base/common/items.h"

class TTableSettings;

// One goods linked to a main goods code.
struct tagAddCodeItem {
    std::string code_add;
    std::string text2;          // left empty by the loader
    TPrice price;
    TPrice price2;              // left at its initial value
    TQuantity quantity0;        // the quantity the cashier chose; 0 until then
    TQuantity quantity;
    TQuantity quantity2;
    bool use_price = false;
};
using TAddCodeItems = TItems<tagAddCodeItem>;

// One component of a composite goods.
struct tagZirSubCodesItem {
    int32_t id_child = 0;
    TQuantity quantity;
    TQuantity norma;
};
using TZirSubCodesItems = TItems<tagZirSubCodesItem>;

class TZirAddCode : public TZirBaseTable {
public:
    TZirAddCode();
    // Binds the folder, opens AddCode.dbf (raising when it is missing) and
    // prepares the query by main code.
    void Open(const std::string& folder) override;
    // The goods linked to the main code; true when there are any.
    bool Load(const std::string& codeMain);
    const TAddCodeItems& Items() const { return items_; }
    // The linked-goods frame writes the chosen quantities here.
    TAddCodeItems& Items() { return items_; }

private:
    TAddCodeItems items_;
    platform::SqlQuery query_;
};

class TZirSubCodes : public TZirBaseTable {
public:
    TZirSubCodes();
    void Open(const std::string& folder) override;
    // The components of the composite goods; true when there are any.
    bool Load(int32_t idParent);
    const TZirSubCodesItems& Items() const { return items_; }

private:
    TZirSubCodesItems items_;
    platform::SqlQuery query_;
};

// Dated special prices; the receipts run their own query on it.
class TZirCodeAction : public TZirBaseTable {
public:
    TZirCodeAction();
};

class TZirTobacco : public TZirDefinedTable {
public:
    TZirTobacco();
    // Binds the folder, creates a missing Tobacco.dbf and closes it again.
    void Open(const std::string& folder) override;
    // The record of the goods id (opens the file on demand); callers read
    // overestimate and date_from by name.
    bool LocateId(int32_t id);
};

class TZirRests : public TZirDefinedTable {
public:
    explicit TZirRests(const TTableSettings* state = nullptr);
    // Creates a missing Rests.dbf and opens it. A file of an older layout
    // without Doc_move or Exp_date cannot serve: the cashier is told and the
    // program ends.
    void OpenIfExists() override;
    // Rest + Move of the goods (+ Doc_move at a fuel station); 0 when the
    // goods has no record. Opens and closes the table.
    float GetRest(int32_t id);

private:
    const TTableSettings* state_;
};
