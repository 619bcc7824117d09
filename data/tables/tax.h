#pragma once
// The local tax table (Tax.dbf): tax groups with their percent and order number.
// Only what the settings load calls is declared so far; the table arrives
// with the local tables, and until then it has no records.
#include <cstdint>
#include <functional>

class TZirTax {
public:
    virtual ~TZirTax() = default;
    // Calls the callback on each record in table order while it answers true;
    // true when the walk reached the end.
    virtual bool ForEachRecord(const std::function<bool()>& callback) {
        (void)callback;
        return true;
    }
    // Fields of the current record.
    virtual double GetPercent() { return 0; }
    virtual int32_t GetOrder() { return 0; }
    virtual int32_t GetId() { return 0; }
};
