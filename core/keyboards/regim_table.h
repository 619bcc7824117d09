#pragma once
// The controller's regims and the names of their function-key layouts.
#include <cstdint>
#include <string>

struct TRegimEntry {
    uint8_t id;
    const char* name;
};

// In the controller's order; ids 16 and 17 share one name.
extern const TRegimEntry RegimTable[68];

// The layout name of a regim, searched from the last entry; "" when the id is not in the table.
std::string RegimLayoutName(int regim);
