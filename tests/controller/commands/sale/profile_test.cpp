// The five shop profiles: which kind a setting gives, and what each answers.
#include <gtest/gtest.h>

#include <map>

#include "controller/profile/profile.h"
#include "platform/dbf/dbf.h"
#include "platform/ini/ini.h"
#include "screens/goods_lookup/form_select_code.h"
#include "screens/goods_lookup/goods_model.h"
#include "screens/goods_lookup/goods_query.h"
#include "tests/controller/commands/sale/sale_desk.h"

namespace {

// Checks the shop profiles at two levels. Profiles built from a few lines of settings are asked
// for their answers directly, and their list settings are turned into a goods query whose SQL and
// parameters are inspected. Where the effect shows only in a running program, a SaleDesk is
// started with the profile's number, and the lookup list, the stock table or the regim is read
// afterwards.
std::unique_ptr<TConfigurationProfile> FromSettings(const std::string& text) {
    TempFolder dir;
    std::ofstream(dir.File("Tapdesk.ini")) << text;
    platform::IniFile ini(dir.File("Tapdesk.ini"));
    return CreateProfileFromIni(ini, nullptr);
}

// What the lookup's list makes of a profile: the stock column it joins, and
// the code filter's pattern for "12".
struct TListShape {
    std::string stock;   // "" without the stock column
    std::string codePattern;
    // Lets a whole shape be compared with one expectation.
    bool operator==(const TListShape&) const = default;
};
// Builds the query for code 12 and reads the shape back from it, so the test follows what the list
// really asks for and not the settings fields.
TListShape ShapeOf(const TGoodsListSettings& settings) {
    const TGoodsQuery q = BuildGoodsQuery(settings, "12", "");
    TListShape shape;
    const auto at = q.sql.find(" AS Atlikums");
    // Cuts out the expression between the last comma before the alias and the alias itself: from
    // ", r.Rest + r.Move AS Atlikums" it keeps "r.Rest + r.Move". An expression with a comma and a
    // space inside would be cut short.
    if (at != std::string::npos) shape.stock = q.sql.substr(q.sql.rfind(", ", at) + 2, at - q.sql.rfind(", ", at) - 2);
    for (const auto& [name, value] : q.params)
        if (name == "CODE") shape.codePattern = value.AsString();
    return shape;
}
// Compared as text, so the spaces have to match the SQL too.
const std::string kStock = "r.Rest + r.Move";

// Setting 7 names no profile and falls back to kind 0. Setting 3 has a kind of its own but type 0,
// so it differs from the standard one in the stock column only. Setting 4 looks for the code as
// typed, where the others add the % wildcard.
TEST(Profiles, WhatEachKindAnswers) {
    struct Row {
        int setting;
        int kind;
        int typeId;
        bool fuel;
        TBuiltInLayout startCheck, payInfo;
        TListShape list;
    };
    const std::vector<Row> rows = {
        {0, 0, 0, false, TBuiltInLayout::StartCheck, TBuiltInLayout::PayInfo,
         {"", "12%"}},
        {7, 0, 0, false, TBuiltInLayout::StartCheck, TBuiltInLayout::PayInfo, {"", "12%"}},
        {3, 3, 0, false, TBuiltInLayout::StartCheck, TBuiltInLayout::PayInfo, {kStock, "12%"}},
        {2, 2, 2, false, TBuiltInLayout::StartCheckTavrin, TBuiltInLayout::PayInfoTavrin, {kStock, "12%"}},
        {4, 4, 4, false, TBuiltInLayout::StartCheckOskel, TBuiltInLayout::PayInfo8, {kStock, "12"}},
        {1, 1, 1, true, TBuiltInLayout::StartCheckFuel, TBuiltInLayout::PayInfoFuel,
         {"r.Rest + r.Doc_move + r.Move", "12%"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        auto p = FromSettings("[Profile]\nProfile=" + std::to_string(row.setting) + "\n");
        EXPECT_EQ(p->Kind(), row.kind);
        EXPECT_EQ(p->TypeId(), row.typeId);
        EXPECT_EQ(p->IsFuel(), row.fuel);
        // These three helpers go by the type, so for setting 3 all of them answer no.
        EXPECT_EQ(IsOilProfile(p.get()), row.typeId == 1);
        EXPECT_EQ(IsTavrinProfile(p.get()), row.typeId == 2);
        EXPECT_EQ(IsOskelProfile(p.get()), row.typeId == 4);
        EXPECT_EQ(p->Layouts().StartCheckLayout(), row.startCheck);
        EXPECT_EQ(p->Layouts().PayInfoLayout(), row.payInfo);
        EXPECT_EQ(ShapeOf(p->GoodsListSettings()), row.list);
    }
    // Eight card keys and the stock column follow their settings.
    auto standard = FromSettings("[General]\nPays8=1\n[RestControl]\nRestControl=1\n");
    EXPECT_EQ(standard->Layouts().PayInfoLayout(), TBuiltInLayout::PayInfo8);
    EXPECT_EQ(ShapeOf(standard->GoodsListSettings()).stock, kStock);
}

TEST(Profiles, TheFuelFilterKeepsFuelOutAndBlankTypesIn) {
    // The fuel type left out, as a parameter, with every filter.
    auto fuelParam = [](const TGoodsListSettings& s, const std::string& code, const std::string& name) {
        // The query is a temporary, but binding the loop to its params member keeps it alive until
        // the loop ends.
        for (const auto& [key, value] : BuildGoodsQuery(s, code, name).params)
            if (key == "FUELTYPE") return value.AsInteger();
        // A query without the parameter reads as 0, the same as a fuel type of 0.
        return 0;
    };
    auto fuel = FromSettings("[Profile]\nProfile=1\n[General]\nFuelType=5\n");
    EXPECT_EQ(fuelParam(fuel->GoodsListSettings(), "", ""), 5);
    EXPECT_EQ(fuelParam(fuel->GoodsListSettings(), "12", ""), 5);
    EXPECT_EQ(fuelParam(fuel->GoodsListSettings(), "", "ma"), 5);
    EXPECT_EQ(fuelParam(FromSettings("[Profile]\nProfile=1\n")->GoodsListSettings(), "", ""), 0);
    // The same setting has no effect outside the fuel profile.
    EXPECT_EQ(fuelParam(FromSettings("[Profile]\nProfile=0\n[General]\nFuelType=5\n")->GoodsListSettings(), "", ""), 0);
    // A station with pumps runs the fuel profile whatever the setting, with
    // the settings read for it.
    auto tavrin = FromSettings("[Profile]\nProfile=2\n[General]\nFuelType=5\n");
    // The Tavrin profile is handed over, and its pointer is empty from here on. The 5 expected
    // below can come only from the settings it was read with.
    auto station = CreateProfileByType(ProfileOil, std::move(tavrin));
    EXPECT_TRUE(station->IsFuel());
    EXPECT_EQ(fuelParam(station->GoodsListSettings(), "", ""), 5);
}

TEST(Profiles, TheGoodsLookupOfAStationLeavesOutFuelOnly) {
    SaleDesk d(1);
    std::vector<std::string> codes;
    SetSaleFormRunners(
        [&](TFormSelectCode& form) {
            // All rows are fetched before they are counted, so that the list is complete.
            form.Model()->FetchAll();
            for (int i = 0; i < form.Model()->rowCount(); ++i) codes.push_back(form.Model()->Code(i));
            // An empty answer closes the lookup without choosing any goods.
            return std::string();
        },
        nullptr);
    d.Key(5, "");
    // 6006 is the fuel; 8008 has a blank type and is sold like any goods.
    EXPECT_EQ(codes, (std::vector<std::string>{"1001", "2002", "3003", "4004", "5005", "7007", "8008"}));
}

// The Move of every stock row, by goods id.
std::map<int, double> Moves(SaleDesk& d) {
    std::map<int, double> out;
    platform::dbf::Table t;
    t.SetDatabaseName(d.rig.dir.File("Data"));
    t.SetTableName("Rests.dbf");
    t.Open();
    // Keyed by goods id, so a second row for the same goods would replace the first.
    for (t.First(); !t.Eof(); t.Next()) out[t.Get("Id").AsInteger()] = t.Get("Move").AsFloat();
    t.Close();
    return out;
}

// The sale is one piece of goods 1 and 0.5 of goods 2. Settings 0 and 4 leave the stock alone,
// although 4 does show the stock column; 3 and 2 move only the row that exists; 1 also makes the
// missing row, at -1.
TEST(Profiles, AStoredSaleMovesTheStockTheProfileKeeps) {
    struct Row {
        int setting;
        std::map<int, double> moves;
    };
    // Goods 2 has a stock row, goods 1 none: the fuel station makes one.
    const std::vector<Row> rows = {
        {0, {{2, 0.0}}}, {4, {{2, 0.0}}}, {3, {{2, -0.5}}}, {2, {{2, -0.5}}}, {1, {{1, -1.0}, {2, -0.5}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        SaleDesk d(row.setting);
        d.Key(5, "1001");
        d.Key(5, "2002");
        d.Key(21, "0.5");
        // Called directly, so the receipt needs no payment to move the stock.
        d.Check().AfterStoreMoves();
        // The doubles may be compared exactly, because 0.5 and 1 have exact binary values.
        EXPECT_EQ(Moves(d), row.moves);
    }
}

TEST(Profiles, AfterAnImportOnlyTavrinWaitsForTheImportFlag) {
    for (int setting : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(setting);
        SaleDesk d(setting);
        TConfigurationProfile& p = *d.S().Configuration->Profile;
        p.AfterImport(d.S(), false);
        // Without the flag Tavrin stays ready to sell while the others go back to the login; with
        // it, below, Tavrin goes there too.
        EXPECT_EQ(d.S().Regim, setting == 2 ? regStartCheck : regStart);
        p.AfterImport(d.S(), true);
        EXPECT_EQ(d.S().Regim, regStart);
    }
}

}  // namespace
