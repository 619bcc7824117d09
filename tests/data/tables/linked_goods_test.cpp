// Linked goods, components, tobacco values and the local stock.
#include <gtest/gtest.h>

#include "data/tables/linked_goods.h"
#include "tests/data/tables/data_rig.h"
#include "tests/support/dialog_answerer.h"

using platform::Variant;
using namespace fields;

namespace {

class LinkedGoods : public ::testing::Test {
protected:
    LinkedGoods() : rig(dir.path()) {}
    // Declared before rig because members are built in this order and rig takes the folder's path.
    TempFolder dir;
    StateRig rig;
};

TEST_F(LinkedGoods, AddCodeLoadsTheLinkedGoodsOfOneMainCode) {
    // The rows of code 100 stand around the one of code 200, so loading has to filter the whole
    // table and keep its order.
    MakeTable(dir.path(), "AddCode.dbf",
              {S("code_main", 20), S("code_add", 20), F("quantity"), F("price"), I("use_price")},
              {{"100", "900", 2.0, 0.15, 1}, {"200", "901", 1.0, 0.1, 0}, {"100", "902", 0.5, 1.25, 0}});
    TZirAddCode add;
    add.Open(dir.path());

    ASSERT_TRUE(add.Load("100"));
    ASSERT_EQ(add.Items().Count(), 2);
    const tagAddCodeItem& first = *add.Items().Get(0);
    EXPECT_EQ(first.code_add, "900");
    EXPECT_EQ(first.text2, "");
    // Prices are held in hundredths and quantities in thousandths: 0.15 becomes 15 and 2.0 becomes
    // 2000. quantity2 starts equal to quantity, while price2 and quantity0 start at 0.
    EXPECT_EQ(first.price.value, 15);
    EXPECT_EQ(first.price2.value, 0);
    EXPECT_EQ(first.quantity0.value, 0);
    EXPECT_EQ(first.quantity.value, 2000);
    EXPECT_EQ(first.quantity2.value, 2000);
    EXPECT_TRUE(first.use_price);
    EXPECT_EQ(add.Items().Get(1)->code_add, "902");
    EXPECT_EQ(add.Items().Get(1)->price.value, 125);
    EXPECT_FALSE(add.Items().Get(1)->use_price);

    ASSERT_TRUE(add.Load("200"));   // nothing of the first code stays
    ASSERT_EQ(add.Items().Count(), 1);
    EXPECT_EQ(add.Items().Get(0)->code_add, "901");
    EXPECT_FALSE(add.Load("300"));
    EXPECT_EQ(add.Items().Count(), 0);
    EXPECT_FALSE(add.Load("10%"));   // a code is a value, never a pattern
}

TEST_F(LinkedGoods, SubCodesLoadsTheComponentsOfOneGoods) {
    MakeTable(dir.path(), "Subcode.dbf", {I("id_parent"), I("id_child"), F("quantity"), F("norma")},
              {{5, 51, 0.25, 1.0}, {6, 61, 1.0, 2.0}, {5, 52, 3.0, 0.5}});
    TZirSubCodes sub;
    sub.Open(dir.path());
    ASSERT_TRUE(sub.Load(5));
    ASSERT_EQ(sub.Items().Count(), 2);
    EXPECT_EQ(sub.Items().Get(0)->id_child, 51);
    EXPECT_EQ(sub.Items().Get(0)->quantity.value, 250);
    // norma is scaled like a quantity, by 1000: 0.5 becomes 500.
    EXPECT_EQ(sub.Items().Get(1)->norma.value, 500);
    EXPECT_FALSE(sub.Load(7));
    EXPECT_EQ(sub.Items().Count(), 0);
}

TEST_F(LinkedGoods, OpeningWithoutTheImportedFileRaises) {
    TZirAddCode add;
    // These two tables are not created on opening, unlike Rests.dbf and Tobacco.dbf below; a
    // missing file raises.
    EXPECT_THROW(add.Open(dir.path()), platform::dbf::EDbfError);
    TZirSubCodes sub;
    EXPECT_THROW(sub.Open(dir.path()), platform::dbf::EDbfError);
}

TEST_F(LinkedGoods, StockIsRestPlusMoveAndDocumentMovesAtAFuelStation) {
    TZirRests rests(&rig.state);
    rests.Open(dir.path());
    rests.OpenIfExists();   // creates Rests.dbf
    EXPECT_EQ(Layout(dir.path(), "Rests.dbf"), LayoutOf(rests.GetFieldDefs(), rests.GetFieldDefCount()));
    rests.Append();
    rests.SetFieldValue("Id", Variant(42));
    rests.SetFieldValue("Rest", Variant(10.0));
    rests.SetFieldValue("Move", Variant(-3.0));
    rests.SetFieldValue("Doc_move", Variant(2.0));
    rests.Post();

    struct Case {
        bool oil;
        int id;
        float stock;
    } cases[] = {{false, 42, 7.0f}, {true, 42, 9.0f}, {false, 43, 0.0f}, {true, 43, 0.0f}};
    // Rest plus Move is 10 - 3 = 7; the fuel profile adds Doc_move, giving 9. Goods 43 has no
    // record and counts as 0, not as an error.
    for (const Case& c : cases) {
        // Switched between calls on one object, so GetRest has to look at the profile each time
        // and not keep it from construction.
        rig.SetOilProfile(c.oil);
        EXPECT_FLOAT_EQ(rests.GetRest(c.id), c.stock) << "goods " << c.id << " fuel profile " << c.oil;
        EXPECT_FALSE(rests.IsActive());   // each call closes the table again
    }
}

TEST_F(LinkedGoods, RestsOfAnOlderLayoutStopTheProgram) {
    // The fields the stock test fills are all here, yet the file is still refused.
    MakeTable(dir.path(), "Rests.dbf", {I("Id"), F("Move"), F("Rest"), F("Doc_move")});
    // Records dialogs, and the order to terminate as an entry of its own, so the test goes on
    // after what would end the program.
    ScopedDialogAnswerer dialogs;
    TZirRests rests;
    rests.Open(dir.path());
    rests.OpenIfExists();
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[0].text,
              "Fields in rests.dbf  not found, please delete this files\n" + NotFoundText("Rests.dbf"));
    EXPECT_EQ(dialogs->shown[1].kind, "terminate");
    EXPECT_EQ(RecordCount(dir.path(), "Rests.dbf"), 0);   // the file is left as it was
    EXPECT_EQ(Layout(dir.path(), "Rests.dbf").size(), 4u);
}

TEST_F(LinkedGoods, TobaccoTableIsCreatedClosedAndFoundById) {
    TZirTobacco tobacco;
    tobacco.Open(dir.path());
    EXPECT_TRUE(dir.Has("Tobacco.dbf"));
    EXPECT_FALSE(tobacco.IsActive());
    EXPECT_FALSE(tobacco.LocateId(3));
    // LocateId opened the closed table itself, and though it found nothing, Append can follow with
    // no open in between.
    tobacco.Append();
    tobacco.SetFieldValue("id", Variant(3));
    tobacco.SetFieldValue("overestimate", Variant(15));
    tobacco.SetFieldValue("date_from", Variant(45100.0));
    tobacco.Post();
    // Closing first makes the next lookup read the record back through a fresh open.
    tobacco.Close();
    ASSERT_TRUE(tobacco.LocateId(3));
    EXPECT_EQ(tobacco.GetFieldValue("overestimate").AsInteger(), 15);

    tobacco.Close();
    std::filesystem::remove(dir / "Tobacco.dbf");
    EXPECT_FALSE(tobacco.LocateId(3));   // made anew, empty
    EXPECT_TRUE(dir.Has("Tobacco.dbf"));
}

}  // namespace
