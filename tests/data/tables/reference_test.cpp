// Tax groups, departments and suppliers.
#include <gtest/gtest.h>

#include "data/tables/depart.h"
#include "data/tables/supplier.h"
#include "data/tables/tax.h"
#include "tests/data/tables/data_rig.h"
#include "tests/support/dialog_answerer.h"

using platform::Variant;
using namespace fields;

namespace {

class Reference : public ::testing::Test {
protected:
    TempFolder dir;
    ScopedDialogAnswerer dialogs;
};

TEST_F(Reference, TaxGroupsInTableOrder) {
    MakeTable(dir.path(), "Tax.dbf", {I("id"), F("percent"), I("order")}, {{11, 21.0, 1}, {12, 12.0, 2}, {13, 0.0, 3}});
    TZirTax tax;
    tax.Open(dir.path());
    std::vector<std::tuple<int, double, int>> seen;
    // Returning false ends the walk: the second record makes the size 2, so the third is not
    // visited and ForEachRecord itself returns false. A walk to the end returns true.
    EXPECT_FALSE(tax.ForEachRecord([&] {
        seen.emplace_back(tax.GetId(), tax.GetPercent(), tax.GetOrder());
        return seen.size() < 2;
    }));
    EXPECT_EQ(seen, (std::vector<std::tuple<int, double, int>>{{11, 21.0, 1}, {12, 12.0, 2}}));
    EXPECT_TRUE(tax.ForEachRecord([] { return true; }));
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(Reference, ATaxTableWithoutItsFieldsStopsTheProgram) {
    // Each round leaves out one field, so either one missing is enough to stop the program.
    for (const char* missing : {"percent", "order"}) {
        std::vector<platform::dbf::FieldDef> defs{I("id")};
        if (std::string(missing) != "percent") defs.push_back(F("percent"));
        if (std::string(missing) != "order") defs.push_back(I("order"));
        MakeTable(dir.path(), "Tax.dbf", defs, {{1}});
        // The fixture's answerer keeps its entries across rounds; uncleared, the second round
        // would count four.
        dialogs->shown.clear();
        TZirTax tax;
        tax.Open(dir.path());
        ASSERT_EQ(dialogs->shown.size(), 2u) << missing;
        EXPECT_EQ(dialogs->shown[0].text,
                  NotFoundText("Tax.dbf") + "\nFields in tax table not found, please do Z-report ");
        EXPECT_EQ(dialogs->shown[1].kind, "terminate");
    }
    TZirTax tax;
    // A missing table raises an exception, while a table with missing fields ends in a dialog and
    // a terminate.
    EXPECT_THROW(tax.Open(dir / "none"), platform::dbf::EDbfError);
}

TEST_F(Reference, DepartmentsAreFoundAfterOpenClosedTheFile) {
    MakeTable(dir.path(), "Depart.dbf", {I("id"), S("number", 10), S("name", 40), I("self")},
              {{4, "10", "Food", 0}, {5, "20", "Fuel", 0}});
    TZirDepart depart;
    depart.Open(dir.path());
    EXPECT_FALSE(depart.IsActive());
    // Open left the file closed, so the lookup opens it; the getters then read the record it
    // stopped at.
    ASSERT_TRUE(depart.LocateNumber("20"));
    EXPECT_EQ(depart.GetId(), 5);
    EXPECT_EQ(depart.GetName(), "Fuel");
    // self is 0 in both rows, so no department is found until the file is replaced with one that
    // marks id 5.
    EXPECT_FALSE(depart.LocateSelf());

    MakeTable(dir.path(), "Depart.dbf", {I("id"), S("number", 10), S("name", 40), I("self")},
              {{4, "10", "Food", 0}, {5, "20", "Fuel", 1}});
    depart.Open(dir.path());
    ASSERT_TRUE(depart.LocateSelf());
    EXPECT_EQ(depart.GetId(), 5);
}

TEST_F(Reference, SuppliersOpenAndCloseAgain) {
    TZirSupp supp;
    EXPECT_THROW(supp.Open(dir.path()), platform::dbf::EDbfError);
    MakeTable(dir.path(), "Supplier.dbf", {I("id"), S("code", 20), S("name", 40), I("flags")}, {{1, "S1", "One", 0}});
    // The same object is used again after its failed Open, so the exception must leave it fit for
    // another try.
    supp.Open(dir.path());
    EXPECT_FALSE(supp.IsActive());
    ASSERT_TRUE(supp.Locate("code", Variant("S1")));
    EXPECT_EQ(supp.GetFieldValue("name").AsString(), "One");
}

}  // namespace
