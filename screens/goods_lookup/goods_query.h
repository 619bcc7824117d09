#pragma once
// The goods list of the lookup screen as one local-SQL query: the text
// depends only on the profile and on which filter is set, and whatever the
// cashier typed goes in as a parameter, so no typed text can change it.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/dbf/variant.h"

// What of the settings shapes the goods list.
struct TGoodsListSettings {
    // [Profile] Profile: 0 standard, 1 fuel station, 2 Tavrin, 3 QZN, 4 Oskel.
    int Profile = 0;
    int32_t RestControl = 0;   // [RestControl] RestControl
    int32_t FuelType = 0;      // [General] FuelType
    bool SimplifiedMode = false;   // [General] KalvenZirMode = 1

    bool IsFuel() const { return Profile == 1; }
    bool IsOskel() const { return Profile == 4; }
    // The stock column comes with the list.
    bool KeepsStock() const { return Profile != 0 || RestControl > 0; }
    // All rests are asked of the controller when the screen opens.
    bool WantsAllRests() const { return (IsFuel() || RestControl > 0) && !SimplifiedMode; }
};

struct TGoodsQuery {
    std::string sql;
    // Parameter name (without the colon) and its value; texts in code page 1257.
    std::vector<std::pair<std::string, platform::Variant>> params;
    // The number of the list's rows, as one query over the same parameters.
    std::string countSql;
    // The query sorts the list whole before its first row: a short list is
    // counted by reading it, sooner than by a second pass over the goods.
    bool sortedWhole = false;
    // The same count without the join of the stock rests, which holds while
    // no goods has two rests rows: no value of `field` repeats in `table`.
    struct {
        std::string sql, table, field;
    } countIfUnique;
};

// At most one of the two filters counts: the code filter when it is set.
TGoodsQuery BuildGoodsQuery(const TGoodsListSettings& settings, const std::string& codeFilter,
                            const std::string& nameFilter);
