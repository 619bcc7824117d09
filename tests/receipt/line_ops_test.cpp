// Line operations on an open receipt and the rows they draw.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/catalogue/messages.h"
#include "platform/format/format.h"
#include "tests/receipt/sale_rig.h"

namespace {

// A grid that keeps the rows it is given and counts the drawing.
class MemoryGrid : public TReceiptGrid {
public:
    // Two rows remain even when nothing is entered. The line with index i is drawn in row i + 1
    // and one row follows the last, so three lines give 5 rows.
    int rows = 2;
    int selected = 0;
    int drawn = 0;
    std::map<int, TGridRow> content;

    int SelectedRow() const override { return selected; }
    void ClearRows() override {
        rows = 2;
        content.clear();
    }
    void Refresh() override {}
    int RowCount() const override { return rows; }
    void SetRowCount(int n) override { rows = n; }
    void SetRow(int row, const TGridRow& c) override {
        content[row] = c;
        ++drawn;
    }
    void SelectRow(int row) override { selected = row; }
};

class LineOps : public ::testing::Test {
protected:
    LineOps() {
        rig.Deliver("Code.dbf", {GoodsRow(1, "100", "Bread", 1.50), GoodsRow(2, "200", "Milk", 0.90),
                                 GoodsRow(3, "300", "Cup", 0.20), GoodsRow(4, "400", "Juice", 1.10)});
        // Links the cup to the milk, so selling 200 stops to offer 300 while the other goods are
        // sold straight away.
        rig.Deliver("AddCode.dbf", {{{"code_main", "200"}, {"code_add", "300"}, {"quantity", 1.0}, {"price", 0.20}}});
        rig.Open();
        rig.check.grid = &grid;
    }
    // The grid is declared after the rig and destroyed before it, so the receipt must let go of
    // the pointer first.
    ~LineOps() override { rig.check.grid = nullptr; }

    // Sells the code; a linked goods offered is taken once.
    void Sell(const char* code) {
        ASSERT_TRUE(rig.check.SaleEntry(code, ""));
        // The offered quantity is set before AddLinkedItems, which turns it into a line. The state
        // is then put back by hand so that the next sale is accepted.
        if (rig.check.state == CheckLinkedGoods) {
            rig.addCode.Items().Get(0)->quantity0.FromInt(1);
            rig.check.AddLinkedItems();
            rig.check.state = CheckGoodsEntry;
        }
    }

    SaleRig rig;
    MemoryGrid grid;
};

TEST_F(LineOps, ANewLineDrawsOneRowAndTheLastRowIsSelected) {
    Sell("100");
    Sell("400");
    const int before = grid.drawn;
    Sell("100");
    // Only the new line is drawn; the rows already shown are not sent again.
    EXPECT_EQ(grid.drawn - before, 1);
    EXPECT_EQ(grid.rows, 5);
    EXPECT_EQ(grid.selected, 3);
    // The first cell holds the line number and the department as a Roman numeral.
    EXPECT_EQ(grid.content[3].cells[0], "3(I)");
    EXPECT_EQ(grid.content[3].cells[2], "1.50");

    rig.check.pays->Add(new TCheckPayItem(0, "2.00"));
    rig.check.pays->Add(new TCheckPayItem(0, "3.00"));
    rig.check.RefreshGrid();
    rig.check.SelectLastRow();
    EXPECT_EQ(grid.rows, 7);       // 3 lines and 2 payments
    // Payments follow the lines: after rows 1 to 3, the second payment is in row 5.
    EXPECT_EQ(grid.selected, 5);
    EXPECT_EQ(grid.content[5].cells[2], "3.00");
}

TEST_F(LineOps, VoidingALineVoidsItsLinkedGoodsToo) {
    Sell("100");
    Sell("200");   // with its linked cup
    ASSERT_EQ(rig.check.items->Count(), 3);
    // 1.50 + 0.90 + 0.20, the cup included.
    EXPECT_EQ(rig.check.GetItemsTotal().ToString(), "2.60");
    grid.selected = 2;   // the milk
    EXPECT_FALSE(rig.check.VoidItem(2));   // the cup itself: a linked line
    // Without an index the selected row is voided: row 2 is the line with index 1.
    ASSERT_TRUE(rig.check.VoidItem());

    // The originals stay, marked as deleted, and a reversing line is added for the milk and for
    // the cup.
    ASSERT_EQ(rig.check.items->Count(), 5);
    EXPECT_TRUE(rig.check.items->Get(1)->deleted);
    EXPECT_TRUE(rig.check.items->Get(2)->deleted);
    EXPECT_EQ(rig.check.items->Get(3)->quantity.ToString(), "-1.000");
    EXPECT_EQ(rig.check.items->Get(3)->code.code, "200");
    EXPECT_EQ(rig.check.items->Get(4)->code.code, "300");
    EXPECT_TRUE(rig.check.items->Get(4)->deleted);
    // The milk and its cup, 1.10 together, are gone from 2.60.
    EXPECT_EQ(rig.check.GetItemsTotal().ToString(), "1.50");
    EXPECT_TRUE(grid.content[2].struckOut);
    EXPECT_TRUE(grid.content[3].struckOut);
    EXPECT_EQ(grid.rows, 7);
    EXPECT_EQ(rig.peers->Count("ShowItem Milk 0.90"), 1);
    EXPECT_EQ(rig.fiscal->Names().back(), "PrintCheckItems");
    EXPECT_FALSE(rig.check.VoidItem(1));   // already voided

    rig.check.state = CheckPayment;
    EXPECT_FALSE(rig.check.VoidItem(0));
}

TEST_F(LineOps, TypedDepartmentMustExistOnTheDevice) {
    Sell("100");
    rig.check.SetLastItemDepart("2");
    EXPECT_EQ(rig.check.GetLastItem()->depart.number, 2);
    EXPECT_EQ(grid.content[1].cells[0], "1(II)");
    // A department the device does not have, zero, a negative number and text that is no number
    // are all refused, and the line keeps department 2.
    for (const char* typed : {"7", "0", "-1", "x"}) {
        SCOPED_TRACE(typed);
        EXPECT_THROW(rig.check.SetLastItemDepart(typed), platform::Exception);
        EXPECT_EQ(rig.check.GetLastItem()->depart.number, 2);
    }
}

TEST_F(LineOps, TaxTestLineOpensAReceipt) {
    // The typed text becomes the line's tax number; name and price are fixed.
    rig.check.AddTaxTestItem("1");
    ASSERT_EQ(rig.check.items->Count(), 1);
    const TCheckItem& line = *rig.check.items->Get(0);
    EXPECT_EQ(line.GetName(), "Prece");
    EXPECT_EQ(line.price.ToString(), "1.00");
    EXPECT_EQ(line.taxNumber, 1);
    EXPECT_EQ(rig.check.state, CheckGoodsEntry);
    // Opening the receipt asks the device for its number once.
    EXPECT_EQ(rig.fiscal->Count("GetNextCheckNumber"), 1);
}

TEST_F(LineOps, ClearMarksLetsTheDeviceTakeEveryLineAgain) {
    Sell("100");
    rig.check.items->Get(0)->printed = 1;
    rig.check.pays->Add(new TCheckPayItem(0, "2.00"));
    rig.check.pays->Get(0)->printed = 1;
    // Both lines and payments lose their printed mark; otherwise the device would get only part of
    // the receipt again.
    rig.check.ClearMarks();
    EXPECT_EQ(rig.check.items->Get(0)->printed, 0);
    EXPECT_EQ(rig.check.pays->Get(0)->printed, 0);
}

TEST_F(LineOps, FuelStationColoursOfDeniedLines) {
    rig.Settings([](TSaleSettings& s) { s.fuelStationProfile = true; });
    Sell("100");
    Sell("400");
    // Denies the first line only, so the second shows the colours of an allowed one.
    rig.check.items->Get(0)->SetSaleAllowed(false);
    // The grid keeps what was last drawn, so the denied line, index 0 in row 1, is drawn again
    // before its colours are read.
    rig.check.ShowItemRow(0);
    EXPECT_EQ(grid.content[1].textColour, 0xFF0000u);
    EXPECT_EQ(grid.content[1].selectionColour, 0xFF0000u);
    EXPECT_EQ(grid.content[2].textColour, 0u);
    EXPECT_EQ(grid.content[2].selectionColour, 0xB6CAEAu);
}

}  // namespace
