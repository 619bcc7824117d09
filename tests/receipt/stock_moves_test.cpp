// Stock moves of sold lines, the fold at the Z report, the stock check and
// the components of made goods.
#include <gtest/gtest.h>

#include <string>

#include "base/catalogue/messages.h"
#include "platform/format/format.h"
#include "tests/receipt/sale_rig.h"

using platform::Variant;

namespace {

// The sandwich (2) is made of slices (21) and ham (22), and goods 3 has type 8 for the service
// case. Rests starts without rows, so a test that needs stock delivers it first.
class StockTest : public ::testing::Test {
protected:
    StockTest() {
        rig.Deliver("Code.dbf", {GoodsRow(1, "100", "Bread", 1.50), GoodsRow(2, "200", "Sandwich", 3.00),
                                 GoodsRow(21, "210", "Slice", 0.10), GoodsRow(22, "220", "Ham", 0.50),
                                 GoodsRow(3, "300", "Service", 5.00, {{"type", 8}})});
        // A component's use is quantity per norma units of the parent: 2 / 1 = 2 slices and 1 / 2
        // = 0.5 ham for each sandwich.
        rig.Deliver("Subcode.dbf", {{{"id_parent", 2}, {"id_child", 21}, {"quantity", 2.0}, {"norma", 1.0}},
                                    {{"id_parent", 2}, {"id_child", 22}, {"quantity", 1.0}, {"norma", 2.0}}});
    }
    // Replaces the whole table, so a goods left out of rows has no stock row afterwards.
    void Stock(const std::vector<Record>& rows) { rig.Deliver("Rests.dbf", rows); }
    // A loose line that is not on the receipt: only the id and quantity are filled in, with no
    // components attached.
    std::unique_ptr<TCheckItem> Line(int id, double quantity) {
        auto line = std::make_unique<TCheckItem>();
        line->code.id = id;
        line->quantity.FromDouble(quantity);
        return line;
    }
    // Returns {Rest, Move} as read from the file through a separate table; at() throws when the
    // goods has no row.
    std::pair<double, double> Row(int id) { return rig.StockRows().at(id); }

    SaleRig rig;
};

TEST_F(StockTest, SalesAndReturnsAccumulateIntoMove) {
    Stock({{{"Id", 1}, {"Rest", 10.0}, {"Move", -1.0}}});
    rig.Open();
    // A sale lowers Move and leaves Rest alone: -1.0 - 2.5 = -3.5. The return below adds 1.0 back,
    // giving -2.5.
    rig.check.MoveStockItem(*Line(1, 2.5));
    EXPECT_EQ(Row(1), std::make_pair(10.0, -3.5));
    rig.check.head->type = HeadReturn;
    rig.check.MoveStockItem(*Line(1, 1.0));
    EXPECT_EQ(Row(1), std::make_pair(10.0, -2.5));
    EXPECT_FALSE(rig.rests.IsActive());   // closed after every move
}

TEST_F(StockTest, AGoodsWithoutAStockRow) {
    rig.Open();
    auto owned = Line(1, 2.0);
    TCheckItem& line = *owned;
    rig.check.MoveStock(line);               // the Tavrin hook creates nothing
    EXPECT_TRUE(rig.StockRows().empty());
    rig.check.MoveStockItem(line);           // the fuel-station hook creates the row
    EXPECT_EQ(Row(1), std::make_pair(0.0, -2.0));
    // With the row in place this hook updates it as well: -2.0 - 2.0 = -4.0.
    rig.check.MoveStock(line);
    EXPECT_EQ(Row(1), std::make_pair(0.0, -4.0));
}

TEST_F(StockTest, TheZReportFoldsMovesIntoRests) {
    Stock({{{"Id", 1}, {"Rest", 10.0}, {"Move", -3.5}}, {{"Id", 2}, {"Rest", 4.0}, {"Move", 0.0}},
           {{"Id", 3}, {"Rest", 0.0}, {"Move", 2.25}}});
    rig.Open();
    // Each Move is added to its Rest and then zeroed: 10.0 - 3.5 = 6.5, and 0.0 + 2.25 = 2.25. A
    // second fold would therefore change nothing.
    rig.check.CloseStockMoves();
    EXPECT_EQ(Row(1), std::make_pair(6.5, 0.0));
    EXPECT_EQ(Row(2), std::make_pair(4.0, 0.0));
    EXPECT_EQ(Row(3), std::make_pair(2.25, 0.0));
}

TEST_F(StockTest, MadeGoodsMoveComponentsOnlyForWhatTheirOwnRestDidNotCover) {
    // Move is left unset in these rows and counts as zero in the sums below.
    Stock({{{"Id", 2}, {"Rest", 1.0}}, {{"Id", 21}, {"Rest", 100.0}}, {{"Id", 22}, {"Rest", 100.0}}});
    rig.Open();
    rig.Settings([](TSaleSettings& s) { s.restControl = 2; });
    ASSERT_TRUE(rig.check.SaleEntry("200", ""));
    TCheckItem& line = *rig.check.items->Last();
    ASSERT_EQ(line.subItems->Count(), 2);
    // Three sandwiches pass although only one is in stock and restControl is 2, with plenty of
    // both components on hand.
    EXPECT_TRUE(rig.check.SetItemQuantity("3"));
    EXPECT_EQ(line.rest.ToString(), "1.000");
    // The sandwich row takes the full 3, while components are used only for the 3 - 1 = 2 units
    // beyond line.rest.
    rig.check.MoveStockItem(line);
    EXPECT_EQ(Row(2).second, -3.0);
    EXPECT_EQ(Row(21).second, -4.0);   // 2 per unit, for 2 units
    EXPECT_EQ(Row(22).second, -1.0);   // 1 per 2 units

    rig.check.head->type = HeadReturn;
    // The sandwich row goes back from -3.0 to 0.0.
    rig.check.MoveStockItem(line);
    EXPECT_EQ(Row(2).second, 0.0);
    EXPECT_EQ(Row(21).second, -4.0);   // no component comes back
}

TEST_F(StockTest, StockCheckAsksOrRefusesByMode) {
    Stock({{{"Id", 1}, {"Rest", 1.0}}});
    rig.Open();
    rig.Settings([](TSaleSettings& s) { s.restControl = 1; });
    // Selling exactly the last unit is not a shortage, so nothing is asked.
    ASSERT_TRUE(rig.check.SaleEntry("100", ""));
    EXPECT_EQ(rig.dialogs->Count("yesno"), 0);

    // The second bread exceeds the rest of 1. Answering no throws and must leave no line behind,
    // which the count of 2 after the next, accepted entry confirms.
    rig.dialogs->answers = {false};
    EXPECT_THROW(rig.check.SaleEntry("100", ""), platform::Exception);
    ASSERT_EQ(rig.dialogs->Count("yesno"), 1);
    EXPECT_EQ(rig.dialogs->shown[0].text,
              platform::FormatV(MessageText("RestSaleDeny"), "Bread", std::string("100\n1.00\nTurpinat?")));
    rig.dialogs->answers = {true};
    EXPECT_TRUE(rig.check.SaleEntry("100", ""));
    EXPECT_EQ(rig.check.items->Count(), 2);

    rig.Settings([](TSaleSettings& s) { s.restControl = 2; });
    // Counted before the refused entry, so that the check below sees only what that entry showed.
    const size_t asked = rig.dialogs->shown.size();
    try {
        rig.check.SaleEntry("100", "");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), platform::FormatV(MessageText("RestSaleDeny"), "Bread"));
    }
    EXPECT_EQ(rig.dialogs->Count("yesno"), 2);
    EXPECT_EQ(rig.dialogs->shown.size(), asked + 1);   // the beep only
    // Goods 3 has no stock row, yet it sells once serviceType equals its type.
    rig.Settings([](TSaleSettings& s) { s.serviceType = 8; });
    EXPECT_TRUE(rig.check.SaleEntry("300", ""));       // service goods are not checked
}

TEST_F(StockTest, RaisingAQuantityDoesNotCountTheLineTwice) {
    Stock({{{"Id", 1}, {"Rest", 2.0}}});
    rig.Open();
    rig.Settings([](TSaleSettings& s) { s.restControl = 2; });
    ASSERT_TRUE(rig.check.SaleEntry("100", ""));
    // The new quantity replaces the old one in the check: 2 against a rest of 2 passes, whereas
    // adding the line's earlier 1 would make 3 and refuse it. The refused 3 leaves the quantity at
    // 2.000.
    EXPECT_TRUE(rig.check.SetItemQuantity("2"));
    EXPECT_THROW(rig.check.SetItemQuantity("3"), platform::Exception);
    EXPECT_EQ(rig.check.items->Last()->quantity.ToString(), "2.000");
}

TEST_F(StockTest, ALinkedGoodsWithoutStockIsSkippedWithItsMessage) {
    Stock({{{"Id", 1}, {"Rest", 5.0}}, {{"Id", 2}, {"Rest", 5.0}}});
    rig.Deliver("AddCode.dbf", {{{"code_main", "100"}, {"code_add", "220"}, {"quantity", 1.0}, {"price", 0.5}},
                                {{"code_main", "100"}, {"code_add", "200"}, {"quantity", 1.0}, {"price", 2.5}}});
    rig.Open();
    rig.Settings([](TSaleSettings& s) { s.restControl = 2; });
    ASSERT_TRUE(rig.check.SaleEntry("100", ""));
    ASSERT_EQ(rig.check.state, CheckLinkedGoods);
    // Both offered goods are chosen. The ham has no stock row, so it is reported by an info
    // message rather than an exception, and the sandwich after it is still added.
    for (tagAddCodeItem* offered : rig.addCode.Items()) offered->quantity0.FromInt(1);
    rig.check.AddLinkedItems();
    ASSERT_EQ(rig.check.items->Count(), 2);   // the ham has no stock; the sandwich has
    EXPECT_EQ(rig.check.items->Get(1)->code.code, "200");
    ASSERT_EQ(rig.dialogs->Count("info"), 1);
    EXPECT_EQ(rig.dialogs->shown.back().text, platform::FormatV(MessageText("RestSaleDeny"), "Ham"));
}

TEST_F(StockTest, TheCentralRestIsAskedBeforeTheLocalOneIsRead) {
    rig.Open();
    rig.Settings([](TSaleSettings& s) {
        s.restControl = 2;
        s.ownDepartId = 4;
    });
    rig.peers->centralRests[1] = 5.0f;
    // The local table starts empty and gets its row only through this callback. Under restControl
    // 2 a local read made before the central request would find no stock and refuse the sale.
    rig.peers->writeRest = [this](int32_t id, float rest) {
        Stock({{{"Id", id}, {"Rest", static_cast<double>(rest)}}});
    };
    ASSERT_TRUE(rig.check.SaleEntry("100", ""));
    EXPECT_EQ(rig.peers->Count("RefreshCentralRests 4 1"), 1);
    EXPECT_EQ(rig.check.items->Last()->rest.ToString(), "5.000");
}

}  // namespace
