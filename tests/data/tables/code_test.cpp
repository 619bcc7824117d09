// The goods base: Code.dbf with its barcode and unit tables.
#include <gtest/gtest.h>

#include "data/tables/code.h"
#include "tests/data/tables/data_rig.h"

using platform::Variant;
using namespace fields;

namespace {

// The folder is declared before the rig for the same reason as in any fixture here: the rig is
// built from its path.
class Goods : public ::testing::Test {
protected:
    Goods() : rig(dir.path()) {}

    // Code.dbf in the layout the import writes (the class's own list).
    void WriteGoods(const std::vector<Row>& rows) {
        TZirCode maker;
        // The qualified call runs the base class's Open. TZirCode's own Open raises an error while
        // the goods files are missing, and here they are still to be made.
        maker.TZirBaseTable::Open(dir.path());
        maker.CreateTable();
        platform::dbf::Table t;
        t.SetDatabaseName(dir.path());
        t.SetTableName("Code.dbf");
        t.Open();
        for (const Row& row : rows) {
            t.Append();
            // Values go in by field position, and a short row leaves the remaining fields unset.
            // Goods 200 below has seven values, so everything from the eighth field on stays
            // empty.
            for (size_t i = 0; i < row.size(); ++i)
                if (!row[i].IsNull()) t.Set(static_cast<int>(i), row[i]);
            t.Post();
        }
    }
    void WriteBarcodesAndUnits() {
        // Code 100 has two barcodes, to show which one is reported, and 999 has a barcode but no
        // goods record.
        MakeTable(dir.path(), "Barcode.dbf", {S("code", 20), S("barcode", 64)},
                  {{"100", "4750000000011"}, {"100", "4750000000028"}, {"999", "4750000000035"}});
        MakeTable(dir.path(), "Unit.dbf", {I("id"), S("name", 20), I("dec")}, {{1, "gab", 0}, {2, "kg", 3}});
    }

    TempFolder dir;
    StateRig rig;
};

// The values in a row differ from one another wherever two getters could be mixed up, such as the
// regular prices and the A prices.
TEST_F(Goods, FindsGoodsByCodeAndByBarcodeAndReadsEveryField) {
    WriteGoods({
        {7, "100", "Maize", "Maize short", 0.55, 0.99, 1, 3, 21.0, Variant::DateTime(45000), Variant::DateTime(45010),
         0.5, 0.89, "SUP1", 12, 4, 64, 1.5},
        {8, "200", "Piens", "", 0.4, 0.79, 5},
    });
    WriteBarcodesAndUnits();
    TZirCode code(&rig.state);
    code.Open(dir.path());
    ASSERT_TRUE(code.IsActive());

    ASSERT_TRUE(code.FindCode("100"));
    EXPECT_EQ(code.GetId(), 7);
    EXPECT_EQ(code.GetCode(), "100");
    EXPECT_EQ(code.GetName(), "Maize");
    EXPECT_EQ(code.GetCheckNameField(), "Maize short");
    EXPECT_DOUBLE_EQ(code.GetPriceBuy(), 0.55);
    EXPECT_DOUBLE_EQ(code.GetPriceSale(), 0.99);
    EXPECT_EQ(code.GetUnitId(), 1);
    EXPECT_EQ(code.GetTax(), 3);
    EXPECT_DOUBLE_EQ(code.GetTaxPcnt(), 21.0);
    EXPECT_DOUBLE_EQ(code.GetADateFrom(), 45000);
    EXPECT_DOUBLE_EQ(code.GetADateTo(), 45010);
    EXPECT_DOUBLE_EQ(code.GetAPriceBuy(), 0.5);
    EXPECT_DOUBLE_EQ(code.GetAPriceSale(), 0.89);
    EXPECT_EQ(code.GetSupplier(), "SUP1");
    EXPECT_EQ(code.GetSupplierId(), "12");
    EXPECT_EQ(code.GetType(), 4);
    EXPECT_EQ(code.GetFlags(), 64);
    EXPECT_DOUBLE_EQ(code.GetSale(), 1.5);

    // The lookup takes two steps, from the barcode to code 100 and from there to the goods record,
    // so the goods getters can be used straight after it.
    ASSERT_TRUE(code.FindBarcode("4750000000028"));
    EXPECT_EQ(code.GetId(), 7);
    EXPECT_FALSE(code.FindBarcode("4750000000035"));   // its goods 999 is not in Code.dbf
    EXPECT_FALSE(code.FindBarcode("1"));
    EXPECT_FALSE(code.FindCode("300"));
    EXPECT_EQ(code.BarcodeOfCode("100"), "4750000000011");   // the first in table order
    EXPECT_EQ(code.BarcodeOfCode("200"), "");

    // Still the unit of goods 100: the failed searches and the BarcodeOfCode calls above did not
    // move the current goods record. Had they moved it to 200, the fallback unit would come back
    // instead.
    const TUnit unit = code.GetUnit();
    EXPECT_EQ(unit.id, 1);
    EXPECT_EQ(unit.name, "gab");
    EXPECT_EQ(unit.decimals, 0);
    // A missing unit is no error. The caller gets an empty name and three decimals.
    ASSERT_TRUE(code.FindCode("200"));   // unit 5 is not in Unit.dbf
    const TUnit fallback = code.GetUnit();
    EXPECT_EQ(fallback.decimals, 3);
    EXPECT_EQ(fallback.name, "");

    ASSERT_TRUE(code.Unit().LocateUnit(2));
    EXPECT_EQ(code.Unit().GetName(), "kg");
    EXPECT_EQ(code.Unit().GetDec(), 3);
    EXPECT_FALSE(code.Unit().LocateUnit(5));
}

// The short name is printed only when the setting is on and the record has one; goods 2 has none
// and keeps its long name either way.
TEST_F(Goods, ReceiptNameFollowsTheShortNameSetting) {
    WriteGoods({{1, "1", "Long name", "Short"}, {2, "2", "Only long", ""}});
    WriteBarcodesAndUnits();
    TZirCode code(&rig.state);
    code.Open(dir.path());
    struct Case {
        bool shortNames;
        const char* code;
        const char* printed;
    } cases[] = {{false, "1", "Long name"}, {true, "1", "Short"}, {true, "2", "Only long"}, {false, "2", "Only long"}};
    // The setting changes while the table stays open, so it must be consulted after Open, not
    // remembered from it.
    for (const Case& c : cases) {
        rig.config().IsUseCodeShortName = c.shortNames;
        ASSERT_TRUE(code.FindCode(c.code));
        EXPECT_EQ(code.GetCheckName(), c.printed) << c.code << " short names " << c.shortNames;
    }
}

TEST_F(Goods, GettersOnAnEmptyTableOrAMissingFieldRaiseTheCatalogueText) {
    // An import file without the field Sale.
    MakeTable(dir.path(), "Code.dbf", {I("id"), S("code", 20), S("name", 40)});
    WriteBarcodesAndUnits();
    TZirCode code;
    code.Open(dir.path());
    // A try block instead of EXPECT_THROW, because the message is compared too: it has to name the
    // file.
    try {
        code.GetName();
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.what(), NotFoundText("Code.dbf"));
    }
    MakeTable(dir.path(), "Code.dbf", {I("id"), S("code", 20), S("name", 40)}, {{1, "1", "One"}});
    code.Open(dir.path());
    ASSERT_TRUE(code.FindCode("1"));
    EXPECT_EQ(code.GetName(), "One");
    // A field missing from the file does not stop Open, the search or the other getters. The error
    // comes only when that field is read.
    EXPECT_THROW(code.GetSale(), platform::Exception);
}

TEST_F(Goods, OutsideTheSimplifiedModeEveryGoodsFileMustBeThere) {
    // Writes Code.dbf alone. With no state given, the simplified mode is off, so Open must fail on
    // the missing barcode table, leave nothing open and create no replacement file.
    WriteGoods({});
    TZirCode code;
    EXPECT_THROW(code.Open(dir.path()), platform::dbf::EDbfError);   // no Barcode.dbf
    EXPECT_FALSE(code.IsActive());
    EXPECT_FALSE(dir.Has("Barcode.dbf"));
    std::filesystem::remove(dir / "Code.dbf");
    EXPECT_THROW(code.Open(dir.path()), platform::dbf::EDbfError);
    EXPECT_FALSE(dir.Has("Code.dbf"));
    // After a failed Open a search answers false instead of raising an error.
    EXPECT_FALSE(code.FindCode("1"));
}

TEST_F(Goods, SimplifiedModeCreatesAnEmptyGoodsTable) {
    // Set before Open, which consults the mode to decide whether a missing goods table is created.
    rig.config().KalvenZirMode = 1;
    TZirCode code(&rig.state);
    code.Open(dir.path());
    TZirCode reference;
    EXPECT_EQ(Layout(dir.path(), "Code.dbf"), LayoutOf(reference.GetFieldDefs(), reference.GetFieldDefCount()));
    EXPECT_EQ(Layout(dir.path(), "Code.dbf").size(), 21u);
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"Code.dbf", "Code.dbt"}));   // memo: C(255) in the list
    EXPECT_FALSE(code.FindCode("1"));
    // Active means that the goods, barcode and unit tables are all open. The file list above also
    // shows that this mode creates the goods table only.
    EXPECT_FALSE(code.IsActive());   // no barcode or unit table

    // Delivered later, they open with the goods when they exist.
    WriteBarcodesAndUnits();
    code.Close();
    code.OpenIfExists();
    EXPECT_TRUE(code.IsActive());
    // Closing the goods closes the barcode and unit tables with it, which an import needs before
    // it can replace the files.
    code.Close();
    EXPECT_FALSE(code.Barcode().IsActive());
    EXPECT_FALSE(code.Unit().IsActive());
}

}  // namespace
