#include "screens/goods_lookup/goods_query.h"

#include "platform/text/text.h"

TGoodsQuery BuildGoodsQuery(const TGoodsListSettings& s, const std::string& codeFilter,
                            const std::string& nameFilter) {
    TGoodsQuery q;
    std::string& sql = q.sql;
    sql = "SELECT c.Code AS code, c.Name AS name, c.Price_sale AS price_sale, Upper(c.Name) AS UpperName";
    if (s.KeepsStock()) {
        sql += s.IsFuel() ? ", r.Rest + r.Doc_move + r.Move AS Atlikums" : ", r.Rest + r.Move AS Atlikums";
        sql += " FROM Code.dbf c LEFT JOIN Rests.dbf r ON r.Id = c.Id";
    } else {
        sql += " FROM Code.dbf c";
    }
    // Fuel itself is sold at the pumps, never picked from the list. A goods
    // whose type is blank is of type 0 and stays in it.
    const bool hideFuel = s.IsFuel() && s.FuelType > 0;
    auto fuelCondition = [&] {
        if (!hideFuel) return;
        sql += " AND Coalesce(c.Type, 0) <> :FUELTYPE";
        q.params.emplace_back("FUELTYPE", platform::Variant(s.FuelType));
    };
    if (!codeFilter.empty()) {
        sql += " WHERE c.Code LIKE :CODE";
        q.params.emplace_back("CODE", platform::Variant(s.IsOskel() ? codeFilter : codeFilter + "%"));
        fuelCondition();
        sql += " ORDER BY c.Code";
    } else if (!nameFilter.empty()) {
        sql += " WHERE Upper(c.Name) LIKE :NAME";
        q.params.emplace_back("NAME", platform::Variant("%" + platform::UpperCase(nameFilter) + "%"));
        fuelCondition();
        sql += " ORDER BY UpperName, c.Code";
    } else if (s.IsOskel()) {
        // The Oskel list stays empty until a filter is given.
        sql += " WHERE c.Code LIKE :CODE ORDER BY c.Code";
        q.params.emplace_back("CODE", platform::Variant(std::string("0")));
    } else {
        if (hideFuel) {
            sql += " WHERE Coalesce(c.Type, 0) <> :FUELTYPE";
            q.params.emplace_back("FUELTYPE", platform::Variant(s.FuelType));
        }
        sql += " ORDER BY c.Code";
    }
    return q;
}
