// The tobacco price marks of the lookup screen over the receipt's own
// tables: price 1 is the catalogue price, price 2 the action price valid
// today, chosen per goods by its row in the tobacco table.
#include <gtest/gtest.h>

#include <QApplication>

#include "base/catalogue/messages.h"
#include "platform/format/format.h"
#include "screens/goods_lookup/form_select_code.h"
#include "tests/receipt/sale_rig.h"

namespace {

int argc = 1;
char name[] = "screens_test";
char* argv[] = {name, nullptr};

// Ignores every request, as the price marks are checked through the dialogs and the tobacco table
// alone.
class SilentHost : public TSelectCodeHost {
public:
    void RequestAllRests() override {}
    void ProcessKey(int, const std::string&) override {}
    std::string OwnDepartmentId() override { return "1"; }
    void PrintLabel(const std::string&, const std::string&, const std::string&) override {}
};

// Counts the rows by walking the file through a table object of its own, so the result shows what
// was stored and not what the form's table holds.
int TobaccoRows(const std::string& folder) {
    platform::dbf::Table t;
    t.SetDatabaseName(folder);
    t.SetTableName("Tobacco.dbf");
    t.Open();
    int n = 0;
    for (t.First(); !t.Eof(); t.Next()) ++n;
    return n;
}

}  // namespace

TEST(GoodsLookupTobacco, PriceMarksToggleTheActionPrice) {
    QApplication app(argc, argv);
    SaleRig rig;
    rig.Deliver("Code.dbf", {GoodsRow(5, "500", "Cigaretes", 4.20)});
    const double today = Day(2026, 6, 15);
    // The action runs from the day before to the day after, so the day itself is inside whether or
    // not the end days count.
    rig.Deliver("Action.dbf", {{{"id", 5}, {"bdate_from", platform::Variant::DateTime(today - 1)},
                                {"bdate_to", platform::Variant::DateTime(today + 1)}, {"bpricesale", 3.90}}});
    rig.Open();
    SilentHost host;
    TFormSelectCode::Peers peers;
    peers.goods = &rig.code;
    peers.host = &host;
    peers.check = &rig.check;
    peers.tobacco = &rig.tobacco;
    TFormSelectCode form(TGoodsListSettings{}, rig.dir.path(), peers);
    ASSERT_EQ(form.GetSelectedCode(), "500");

    // Both expected texts are built from the message catalogue: the base price goes in as a
    // number, the action price as ready text.
    const std::string base = platform::Format(MessageText("TobaccoBase"), {std::string("500"), 4.20});
    const std::string over = platform::Format(MessageText("TobaccoOver"), {std::string("500"), std::string("3.90")});
    // Command 188 only shows the current state. Goods 500 has no tobacco row yet, so the base
    // price applies.
    form.ProcessKey(188, "");
    EXPECT_EQ(rig.dialogs->shown.back().text, base);
    form.ProcessKey(190, "");
    form.ProcessKey(190, "");
    EXPECT_EQ(rig.dialogs->shown.back().text, over);
    EXPECT_EQ(TobaccoRows(rig.dir.path()), 1) << "a second press adds no second row";
    // Command 189 deletes the row that 190 added, which brings the base price back.
    form.ProcessKey(189, "");
    EXPECT_EQ(rig.dialogs->shown.back().text, base);
    EXPECT_EQ(TobaccoRows(rig.dir.path()), 0);
    EXPECT_FALSE(rig.tobacco.IsActive()) << "the table is closed after each operation";
}
