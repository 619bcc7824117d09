#include "screens/goods_lookup/goods_query.h"

#include "platform/text/text.h"

TGoodsQuery BuildGoodsQuery(const TGoodsListSettings& s, const std::string& codeFilter,
                            const std::string& nameFilter) {
    TGoodsQuery q;
    std::string columns = "SELECT c.Code AS code, c.Name AS name, c.Price_sale AS price_sale, Upper(c.Name) AS UpperName";
    const std::string goods = " FROM Code.dbf c";
    std::string from = goods;
    if (s.KeepsStock()) {
        columns += s.IsFuel() ? ", r.Rest + r.Doc_move + r.Move AS Atlikums" : ", r.Rest + r.Move AS Atlikums";
        from += " LEFT JOIN Rests.dbf r ON r.Id = c.Id";
    }
    std::string where, order;
    // Fuel itself is sold at the pumps, never picked from the list. A goods
    // whose type is blank is of type 0 and stays in it.
    const bool hideFuel = s.IsFuel() && s.FuelType > 0;
    auto fuelCondition = [&] {
        if (!hideFuel) return;
        where += " AND Coalesce(c.Type, 0) <> :FUELTYPE";
        q.params.emplace_back("FUELTYPE", platform::Variant(s.FuelType));
    };
    // A list in code order is walked in the goods table's code order, kept
    // for every screen; its rows are counted by a query of their own. A list
    // in name order is sorted whole by the query before its first row.
    if (!codeFilter.empty()) {
        where = " WHERE c.Code LIKE :CODE";
        q.params.emplace_back("CODE", platform::Variant(s.IsOskel() ? codeFilter : codeFilter + "%"));
        fuelCondition();
        order = " ORDER BY c.Code";
    } else if (!nameFilter.empty()) {
        where = " WHERE Upper(c.Name) LIKE :NAME";
        q.params.emplace_back("NAME", platform::Variant("%" + platform::UpperCase(nameFilter) + "%"));
        fuelCondition();
        order = " ORDER BY UpperName, c.Code";
        q.sortedWhole = true;
    } else if (s.IsOskel()) {
        // The Oskel list stays empty until a filter is given.
        where = " WHERE c.Code LIKE :CODE";
        order = " ORDER BY c.Code";
        q.params.emplace_back("CODE", platform::Variant(std::string("0")));
    } else {
        if (hideFuel) {
            where = " WHERE Coalesce(c.Type, 0) <> :FUELTYPE";
            q.params.emplace_back("FUELTYPE", platform::Variant(s.FuelType));
        }
        order = " ORDER BY c.Code";
    }
    q.sql = columns + from + where + order;
    q.countSql = "SELECT COUNT(*)" + from + where;
    // The conditions name the goods table only.
    if (from != goods) q.countIfUnique = {"SELECT COUNT(*)" + goods + where, "Rests.dbf", "Id"};
    return q;
}
