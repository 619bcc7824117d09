#pragma once
// The owner of the local tables.
// Only what the settings load calls is declared so far; the data access
// arrives with the local tables, and until then it opens nothing.
#include <memory>

#include "data/tables/depart.h"
#include "data/tables/tax.h"

namespace platform {
class IniFile;
}

class TZirDataAccess {
public:
    virtual ~TZirDataAccess() = default;
    // Reads [Data] and opens the tables.
    virtual void Open(platform::IniFile&) {}

    std::unique_ptr<TZirTax> Tax = std::make_unique<TZirTax>();
    std::unique_ptr<TZirDepart> Depart = std::make_unique<TZirDepart>();
};
