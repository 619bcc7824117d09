// The receipt grid widget on the offscreen platform: the rows, strike-outs
// and colours of a receipt as the receipt draws them.
#include <gtest/gtest.h>

#include <QApplication>

#include "screens/receipt_grid/receipt_grid.h"
#include "tests/receipt/sale_rig.h"

namespace {

int argc = 1;
char name[] = "receipt_grid_test";
char* argv[] = {name, nullptr};

// The grid is declared last and so destroyed first, while the receipt it is bound to still exists.
class ReceiptGridWidgetTest : public ::testing::Test {
protected:
    ReceiptGridWidgetTest() : app(argc, argv) {
        rig.Deliver("Code.dbf", {GoodsRow(1, "100", "Bread", 1.50), GoodsRow(2, "200", "Milk", 0.90),
                                 GoodsRow(3, "300", "Apples", 2.40, {{"unit", 2}})});
        rig.Open();
        // Construction binds the grid to the receipt, which then draws its rows through it.
        grid = std::make_unique<TReceiptGridWidget>(&rig.check);
        grid->resize(400, 600);
    }
    std::string Cell(int row, int column) {
        const QTableWidgetItem* item = grid->item(row - 1, column);
        return item ? item->text().toStdString() : "<none>";
    }

    QApplication app;
    SaleRig rig;
    std::unique_ptr<TReceiptGridWidget> grid;
};

TEST_F(ReceiptGridWidgetTest, RowsOfAReceiptWithAVoidedLine) {
    rig.Settings([](TSaleSettings& s) { s.fuelStationProfile = true; });
    EXPECT_EQ(rig.check.grid, grid.get());
    ASSERT_TRUE(rig.check.SaleEntry("100", ""));
    ASSERT_TRUE(rig.check.SaleEntry("200", ""));
    ASSERT_TRUE(rig.check.SaleEntry("300", ""));
    // Three goods, the header and the empty row at the end.
    EXPECT_EQ(grid->RowCount(), 5);
    EXPECT_EQ(grid->SelectedRow(), 3);
    // Items count from 0, so this voids the milk in row 2. Its storno copy becomes row 4 with
    // -0.90, and both are struck out.
    ASSERT_TRUE(rig.check.VoidItem(1));
    rig.check.items->Get(2)->SetSaleAllowed(false);
    // The flag was changed on the item directly, so its row has to be drawn again before the red
    // shows.
    rig.check.ShowItemRow(2);
    rig.check.pays->Add(new TCheckPayItem(0, "5.00"));
    rig.check.RefreshGrid();

    // 3 lines, the storno copy, a payment, the header and the empty row.
    EXPECT_EQ(grid->RowCount(), 7);
    EXPECT_EQ(Cell(1, 0), "1(I)");
    EXPECT_EQ(Cell(1, 2), "1.50");
    EXPECT_EQ(Cell(2, 0), "2(I)*");
    EXPECT_EQ(Cell(4, 2), "-0.90");
    EXPECT_EQ(Cell(5, 2), "5.00");
    EXPECT_NE(Cell(1, 1).find("Bread"), std::string::npos);
    EXPECT_FALSE(grid->item(0, 1)->font().strikeOut());
    EXPECT_TRUE(grid->item(1, 1)->font().strikeOut());
    EXPECT_TRUE(grid->item(3, 1)->font().strikeOut());
    // The mask drops the alpha byte, leaving only red, green and blue to compare.
    EXPECT_EQ(grid->item(2, 1)->foreground().color().rgb() & 0xFFFFFF, 0xFF0000u);
    EXPECT_GT(grid->rowHeight(0), 10);

    grid->SelectRow(3);
    // The highlight follows the selected row: red for the goods not allowed for sale, the usual
    // blue for others.
    EXPECT_EQ(grid->SelectionColour(), 0xFF0000u);
    EXPECT_EQ(grid->palette().color(QPalette::Highlight).rgb() & 0xFFFFFF, 0xFF0000u);
    grid->SelectRow(1);
    EXPECT_EQ(grid->palette().color(QPalette::Highlight).rgb() & 0xFFFFFF, 0xB6CAEAu);
    EXPECT_FALSE(grid->grab().isNull());
}

TEST_F(ReceiptGridWidgetTest, AReturnShowsItsLinesAsSoldAndANewReceiptClearsTheRows) {
    rig.check.NewReceipt(HeadReturn);
    rig.check.state = CheckGoodsEntry;   // as the return command leaves it
    ASSERT_TRUE(rig.check.SaleEntry("100", ""));
    EXPECT_EQ(Cell(1, 2), "1.50");
    // Only the signed total shows the return: the line reads 1.50 while the total is -1.50.
    EXPECT_EQ(rig.check.GetItemsTotalSigned().ToString(), "-1.50");

    rig.check.Cancel();
    // The header and the empty row are what remains without goods.
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(Cell(1, 0), "<none>");
}

TEST_F(ReceiptGridWidgetTest, TheGridUnbindsItselfWhenDestroyed) {
    grid.reset();
    EXPECT_EQ(rig.check.grid, nullptr);
    // The receipt has to go on taking goods with no grid to draw on.
    EXPECT_TRUE(rig.check.SaleEntry("100", ""));
}

}  // namespace
