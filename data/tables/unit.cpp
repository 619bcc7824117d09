/*
 * Fits number texts to a unit's decimals by editing characters, so nothing is converted or
 * rounded; formatting and acceptance both rest on the same count of characters after the last
 * point.
 */
#include "data/tables/unit.h"

// Changes this unit and returns a copy of it, not a reference.
TUnit TUnit::Assign(int32_t d, int32_t i, std::string n) {
    decimals = d;
    id = i;
    name = std::move(n);
    return *this;
}

int CountDecimals(std::string_view text) {
    const size_t dot = text.rfind('.');
    return dot == std::string_view::npos ? 0 : static_cast<int>(text.size() - dot - 1);
}

std::string TUnit::FormatNumber(const TUnit& unit, std::string_view number, bool withName) {
    std::string text(number);
    // A nonzero digit stops the trimming: "1.234" for 2 decimals stays as it is.
    const int have = CountDecimals(text);
    if (have < unit.decimals) {
        if (text.find('.') == std::string::npos) text += '.';
        text.append(static_cast<size_t>(unit.decimals - have), '0');
    } else if (have > unit.decimals) {
        // At most the surplus decimals go; with a whole-number unit the '.'
        // may go too.
        int budget = unit.decimals == 0 ? have + 1 : have - unit.decimals;
        while (budget-- > 0 && !text.empty() && (text.back() == '0' || text.back() == '.')) text.pop_back();
    }
    if (withName) text += " " + unit.name;
    return text;
}

bool TUnit::AcceptsDecimals(const TUnit& unit, std::string_view text) { return CountDecimals(text) <= unit.decimals; }
