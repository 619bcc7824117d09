#pragma once
// The unit of a goods as the goods tables hand it to the receipt.
#include <cstdint>
#include <string>
#include <string_view>

// The unit of a goods: how many decimals its quantities have, and its name.
struct TUnit {
    int32_t decimals = 3;
    int32_t id = 0;
    std::string name;

    TUnit Assign(int32_t decimals, int32_t id, std::string name);

    // A number text written with the unit's decimals: missing decimals are
    // filled with zeros, surplus trailing zeros (and a bare '.') dropped;
    // with the flag, a blank and the unit name follow. "1.500" gives "1.50"
    // for 2 decimals and "1.5" for none; "2.000" gives "2" for none.
    static std::string FormatNumber(const TUnit& unit, std::string_view number, bool withName);
    // The text has no more decimals than the unit.
    static bool AcceptsDecimals(const TUnit& unit, std::string_view text);
};

// Characters after the last '.', 0 when there is none.
int CountDecimals(std::string_view text);
