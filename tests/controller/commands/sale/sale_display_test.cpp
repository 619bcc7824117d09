// What the buyer's display shows of a receipt line in each shop profile:
// golden lines as the display gets them, code page 1257 bytes, 20 a line.
#include <gtest/gtest.h>

#include "controller/commands/sale_display.h"
#include "tests/controller/commands/sale/sale_desk.h"
#include "tests/support/pty_harness.h"

namespace {

// "Piens ā" as the pole display gets it: the long a is one byte, turned
// into the display's own code for it.
const std::string kMilk = "Piens \xC6";

std::string Pad(const std::string& text) { return text + std::string(20 - text.size(), ' '); }

struct Golden {
    const char* name;
    int profile;
    std::string afterQuantity;   // "line1,line2" after 2002 with quantity 0.5, following 1001
    std::string afterDiscount;   // after a 10 % line discount on it
};

TEST(SaleDisplay, GoldenLinesOfEachProfile) {
    const std::vector<Golden> rows = {
        {"standard: the name with the receipt total", 0, kMilk + "         2.35," + Pad("0.500x3.00= 1.50"),
         kMilk + "         2.20," + Pad("0.500x3.00= 1.35")},
        {"QZN shows as the standard", 3, kMilk + "         2.35," + Pad("0.500x3.00= 1.50"),
         kMilk + "         2.20," + Pad("0.500x3.00= 1.35")},
        {"Tavrin: a whole quantity, and the discount", 2, kMilk + "         2.35," + Pad("0x3.00= 1.50"),
         kMilk + "         2.20," + "Atlaide(10.00%  0.15"},
        {"Oskel: the name alone", 4, Pad(kMilk) + "," + Pad("0.500x3.00= 1.50"),
         Pad(kMilk) + "," + Pad("0.500x3.00= 1.35")},
        {"fuel: the line sum, unit and currency, and the discount", 1,
         kMilk + "         1.50," + Pad("0.500 kgx3.00 Ls"), kMilk + "         1.35," + "Atlaide(10.00%  0.15"},
    };
    for (const Golden& row : rows) {
        SCOPED_TRACE(row.name);
        SaleDesk d(row.profile);
        d.Key(5, "1001");
        d.Key(5, "2002");
        d.Key(21, "0.5");
        EXPECT_EQ(d.Display(), row.afterQuantity);
        d.Key(19, "10");
        EXPECT_EQ(d.Display(), row.afterDiscount);
        for (const std::string& pair : d.rig.fiscal->ArgsOf("ShowOnDisplay")) EXPECT_EQ(pair.size(), 41u) << pair;
    }
}

TEST(SaleDisplay, APoleDisplayGetsTheFrameBytes) {
    tillant::testing::PtyHarness pole;
    auto com = pole.MapCom(6);
    SaleDesk d(0, "1", "[Display]\nPort=COM6\nLineWidth=20\n");
    pole.Drain();
    d.Key(5, "2002");
    // Form feed, then the two lines of 20 bytes; a frame the start sent may
    // come before it.
    const std::string expected = "\x0C" + kMilk + "         3.00" + Pad("1.000x3.00= 3.00");
    std::string bytes;
    while (bytes.size() < expected.size() || bytes.compare(bytes.size() - expected.size(), expected.size(), expected)) {
        const auto byte = pole.ReadByte(std::chrono::milliseconds(5000));
        if (!byte) break;
        bytes += static_cast<char>(*byte);
    }
    ASSERT_GE(bytes.size(), expected.size());
    EXPECT_EQ(bytes.substr(bytes.size() - expected.size()), expected);
}

TEST(SaleDisplay, LongNamesAndTheLinePieces) {
    SaleDesk d;
    d.Key(5, "7007");
    // The name gives way to the amount.
    EXPECT_EQ(d.Display(), "Garais nosauku 12.34," + Pad("1.000x12.34= 12.34"));
    TState& s = d.S();
    TCheckItem& line = *d.Check().items->Last();
    // The whole quantity is cut toward zero.
    line.quantity.value = -2500;
    EXPECT_EQ(QuantityPriceSumLine(s, 0, true), "-2x12.34= -30.85");
    line.quantity.value = 1750;
    EXPECT_EQ(QuantityPriceSumLine(s, 0, true), "1x12.34= 21.60");
    // A money discount reads as an amount in lats; none shows as zero.
    EXPECT_EQ(LineDiscountLine(s, 0), "Atlaide(0.00%   0.00");
    line.discount.SetText("0.50", 1);
    EXPECT_EQ(LineDiscountLine(s, 0), "Atlaide(0.500Ls 0.88");
    // Nothing to show without lines.
    d.rig.fiscal->calls.clear();
    d.Check().items->Clear();
    ShowLastLineOnDisplay(s);
    ShowLastLineDiscount(s);
    EXPECT_EQ(d.rig.fiscal->Count("ShowOnDisplay"), 0);
}

}  // namespace
