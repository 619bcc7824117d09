#pragma once
// The local department table (Depart.dbf).
// Only what the settings load calls is declared so far; the table arrives
// with the local tables, and until then it finds nothing.
#include <cstdint>

class TZirDepart {
public:
    virtual ~TZirDepart() = default;
    // Locates the record marked as the cash desk's own department.
    virtual bool LocateSelf() { return false; }
    virtual int32_t GetId() { return 0; }
};
