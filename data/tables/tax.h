#pragma once
// The tax groups (Tax.dbf): id, percent and the order number under which
// the fiscal device knows the group. Delivered by the import, never created
// by the program.
#include <cstdint>
#include <functional>
#include <string>

#include "data/base_table.h"

class TZirTax : public TZirBaseTable {
public:
    TZirTax();
    // Binds the folder and opens Tax.dbf (raising when it is missing). A file
    // without Percent or Order cannot serve: the cashier is told and the
    // program ends.
    void Open(const std::string& folder) override;

    using TZirBaseTable::ForEachRecord;
    // Calls the callback on each record in table order while it answers true;
    // true when the walk reached the end.
    virtual bool ForEachRecord(const std::function<bool()>& callback);

    // Fields of the current record.
    virtual double GetPercent();
    virtual int32_t GetOrder();
    virtual int32_t GetId();

private:
    int percent_ = -1;
    int order_ = -1;
    int id_ = -1;
};
