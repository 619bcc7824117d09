#pragma once
// The table of the controller's regims: id and the name of the regim's
// function-key layout. Ids 16 and 17 share one name; an id that is not in the
// table has no layout.
#include <array>
#include <cstdint>

struct TRegimEntry {
    uint8_t Id;
    const char* Name;
};

extern const std::array<TRegimEntry, 68> RegimTable;
