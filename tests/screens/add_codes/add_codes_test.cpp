/*
 * Drives the screen that offers goods linked to the line just sold, using a real sale with tables
 * on disk and a host that records what it is told. Keys go into the frame, which either changes a
 * chosen quantity itself or passes the command to the host. The tests then read the chosen
 * quantities, the cell texts and the host's records. Quantities are in thousandths, so 2000 is
 * 2.000.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <utility>
#include <vector>

#include "screens/add_codes/frame_add_code.h"
#include "tests/receipt/sale_rig.h"

namespace {

// QApplication keeps references to these, so they must live as long as it does.
int argc = 1;
char name[] = "screens_test";
char* argv[] = {name, nullptr};

class RecordingLinkedHost : public TLinkedGoodsHost {
public:
    // Records the key first and then runs onKey, which lets a test act as the controller in the
    // middle of a forwarded key. An unset onKey is skipped, since calling an empty std::function
    // throws.
    void ProcessKey(int command, const std::string& text) override {
        keys.emplace_back(command, text);
        if (onKey) onKey(command, text);
    }
    void AddLinkedGoods(bool all) override { calls.push_back(all ? "AddLinkedGoods(all)" : "AddLinkedGoods"); }
    void CloseLinkedGoods() override { calls.push_back("CloseLinkedGoods"); }
    std::vector<std::pair<int, std::string>> keys;
    std::vector<std::string> calls;
    std::function<void(int, const std::string&)> onKey;
};

// A main goods "900" with `linked` goods linked to it, sold in quantity 2.
struct LinkedRig {
    // Declared first, so it exists before the frame is built and is destroyed after it.
    QApplication app{argc, argv};
    SaleRig rig;
    RecordingLinkedHost host;
    std::unique_ptr<TFrameAddCode> frame;

    // Builds links to goods 100, 101 and so on, where only the first has use_price set. The order
    // matters: tables are written before Open, and the sale with its quantity of 2 comes before
    // Start, which takes the starting quantities from it.
    explicit LinkedRig(int linked, bool fuel = false) {
        std::vector<Record> goods = {GoodsRow(1, "900", "Dators", 300.0),
                                     GoodsRow(2, "200", "Karte", 5.0, {{"type", 7}})};
        std::vector<Record> links;
        for (int i = 0; i < linked; ++i) {
            const std::string code = std::to_string(100 + i);
            goods.push_back(GoodsRow(10 + i, code.c_str(), ("Prece " + code).c_str(), 1.0));
            links.push_back({{"code_main", "900"}, {"code_add", code}, {"quantity", 1.0}, {"price", 0.30},
                             {"use_price", i == 0 ? 1 : 0}});
        }
        rig.Deliver("Code.dbf", goods);
        rig.Deliver("AddCode.dbf", links);
        rig.Open();
        rig.Settings([fuel](TSaleSettings& s) {
            // Goods 200 has this same type, which makes it a pay-card goods.
            s.payCardType = 7;
            s.fuelStationProfile = fuel;
        });
        EXPECT_TRUE(rig.check.SaleEntry("900", ""));
        rig.check.GetLastItem()->quantity.FromInt(2);
        frame = std::make_unique<TFrameAddCode>(host, rig.check);
        frame->Start();
    }
    int Chosen(int i) { return rig.addCode.Items().Get(i)->quantity0.value; }
};

}  // namespace

// For the first row, key 90 rejects or restores, 94 takes one off and 98 adds one. The quantity
// stays between 0 and the main line's 2.000.
TEST(AddCodes, ChosenQuantityMovesWithinTheMainLinesQuantity) {
    LinkedRig t(1);
    EXPECT_EQ(t.frame->ItemName(), "Dators");
    EXPECT_EQ(t.Chosen(0), 2000);
    EXPECT_EQ(t.frame->Cell(0, 2), "2.000");
    t.frame->ProcessKey(98, "");   // +1 past the most
    EXPECT_EQ(t.Chosen(0), 2000);
    t.frame->ProcessKey(94, "");   // -1
    EXPECT_EQ(t.Chosen(0), 1000);
    t.frame->ProcessKey(90, "");   // reject
    EXPECT_EQ(t.Chosen(0), 0);
    EXPECT_TRUE(t.frame->Underlined(0));
    EXPECT_EQ(t.frame->Cell(0, 2), "");
    t.frame->ProcessKey(94, "");   // -1 below 0
    EXPECT_EQ(t.Chosen(0), 0);
    // Restoring goes back to the full 2.000, not to the 1.000 chosen before the rejection.
    t.frame->ProcessKey(90, "");   // back
    EXPECT_EQ(t.Chosen(0), 2000);
    EXPECT_FALSE(t.frame->Underlined(0));
    // Keys 91 and 99 belong to the second row. With one linked goods they must change nothing.
    t.frame->ProcessKey(91, "");   // a row without goods
    t.frame->ProcessKey(99, "");
    EXPECT_EQ(t.Chosen(0), 2000);
}

// The fifth and sixth goods start at 0, as the cashier can't see them to reject them.
TEST(AddCodes, OnlyTheFourShownGoodsCanBeSold) {
    LinkedRig t(6);
    ASSERT_EQ(t.rig.addCode.Items().Count(), 6);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.Chosen(i), 2000) << i;
    EXPECT_EQ(t.Chosen(4), 0);
    EXPECT_EQ(t.Chosen(5), 0);
    EXPECT_EQ(t.frame->Cell(3, 2), "2.000");
    t.frame->ProcessKey(88, "");
    EXPECT_EQ(t.host.calls, std::vector<std::string>{"AddLinkedGoods"});
    EXPECT_FALSE(t.frame->Accepting());
    // The recording host adds nothing, so the test does the controller's part. Goods with a
    // quantity of 0 make no line, which leaves the main line and four more.
    t.rig.check.AddLinkedItems();
    EXPECT_EQ(t.rig.check.items->Count(), 1 + 4);
}

TEST(AddCodes, TotalsPricesAndPayCardGoods) {
    LinkedRig t(2);
    // Goods 100 keeps its linked price 0.30; goods 101 takes the sale price.
    EXPECT_EQ(t.frame->Cell(0, 3), "1.00");
    EXPECT_EQ(t.frame->Cell(0, 4), "0.30");
    EXPECT_EQ(t.frame->Cell(1, 4), "1.00");
    // At sale prices this is 2 x 1.00 + 2 x 1.00 = 4.00. With the linked price of goods 100 it is
    // 2 x 0.30 + 2 x 1.00 = 2.60.
    EXPECT_EQ(t.frame->SummText(), "4.00");
    EXPECT_EQ(t.frame->SummActionText(), "2.60");

    // After the table is rewritten it has to be opened and loaded again, and Start must run once
    // more to work out the quantities for the new list.
    t.rig.Deliver("AddCode.dbf", {{{"code_main", "900"}, {"code_add", "200"}, {"quantity", 1.0}, {"price", 5.0}}});
    t.rig.addCode.Open(t.rig.dir.path());
    ASSERT_TRUE(t.rig.addCode.Load("900"));
    t.frame->Start();
    EXPECT_EQ(t.Chosen(0), 0) << "pay-card goods can never be chosen";
    t.frame->ProcessKey(90, "");
    t.frame->ProcessKey(98, "");
    EXPECT_EQ(t.Chosen(0), 0);
}

TEST(AddCodes, CommandsGoBackToTheControllerAndQuantityRecalculates) {
    LinkedRig t(2);
    t.host.onKey = [&](int command, const std::string&) {
        EXPECT_FALSE(t.frame->Accepting()) << "no forwarding while the controller handles a key";
        if (command == 21) t.rig.check.GetLastItem()->quantity.FromInt(3);
    };
    // This lowers the first row to 1.000. The change of the main quantity to 3 then sets both rows
    // to 3.000, so the earlier choice is dropped.
    t.frame->ProcessKey(94, "");
    t.frame->ProcessKey(21, "3");
    EXPECT_EQ(t.Chosen(0), 3000);
    EXPECT_EQ(t.Chosen(1), 3000);
    EXPECT_EQ(t.frame->Cell(0, 0), "3.000");
    EXPECT_TRUE(t.frame->Accepting());
    t.frame->ProcessKey(17, "");
    // Key 94 is missing here because the frame dealt with it itself.
    EXPECT_EQ(t.host.keys, (std::vector<std::pair<int, std::string>>{{21, "3"}, {17, ""}}));
    EXPECT_EQ(t.host.calls, std::vector<std::string>{"CloseLinkedGoods"});
    EXPECT_FALSE(t.frame->Accepting());
}

// In the fuel profile nothing is chosen beforehand, and the cashier adds goods one by one with the
// plus key.
TEST(AddCodes, FuelProfileStartsAtZeroWithoutRejectKeys) {
    LinkedRig t(2, true);
    EXPECT_EQ(t.Chosen(0), 0);
    EXPECT_EQ(t.Chosen(1), 0);
    EXPECT_FALSE(t.frame->RejectKeysShown());
    t.frame->ProcessKey(98, "");
    EXPECT_EQ(t.Chosen(0), 1000);
}
