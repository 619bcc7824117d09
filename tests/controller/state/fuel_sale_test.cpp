// Selling fuel at the desk on the whole program: the stand-in driver's fuel
// view holds the demo station, the fuel model is the program's own, and the
// pump changes arrive as the controller link's thread brings them (status
// updates and unpaid fillings written into the model), then reach the strip
// and the frames through the main window's fuel tick.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <QTabWidget>

#include "controller/commands/fuel_sale_commands.h"
#include "controller/commands/sale_commands.h"
#include "data/tables/automat.h"
#include "devices/display/customer_display.h"
#include "devices/fiscal/external/fuel_fiscal_external.h"
#include "fuel/model/fuel_subsystem.h"
#include "fuel/model/pump.h"
#include "screens/fuel/pump_strip.h"
#include "screens/fuel/strip/tank_bars.h"
#include "screens/fuel_sale/fuel_frames.h"
#include "tests/controller/state/program_rig.h"
#include "tests/support/amount_text.h"

namespace {

using namespace FuelSubsystem;


class FuelSale : public ::testing::Test {
protected:
    FuelSale()
        : rig(ProgramRig::With([](ProgramRig::Options& o) {
              o.builtInFiscal = true;
              o.general = "System=2\nFuelType=5\n[Fiscal]\nDll=FiscalDrv.dll\nFuel=1\n";
              // The buyer's display is the fiscal device's: the driver records its lines.
              o.extraIni = "[Display]\nUseFiscal=1\nLineWidth=20\n";
          })) {}

    void SetUp() override {
        const std::string setUp = std::string(TILLANT_BIN_DIR) + "/tillant-demo-data --station-driver " +
                                  TILLANT_BIN_DIR + "/libFiscalDrv.so " + rig.dir.Path() + " >/dev/null";
        ASSERT_EQ(std::system(setUp.c_str()), 0);
        // The fuels are goods too.
        demo::WriteTables(rig.dir.File("Data"),
                          {{"Sman.dbf", {demo::Cashier("1", "77", "Anna", "")}},
                           {"Code.dbf",
                            {Goods(1, "1001", "Maize", 0.85, 0), Goods(2, "9501", "95", 1.659, 5),
                             Goods(3, "9801", "98", 1.759, 5), Goods(4, "9901", "DD", 1.599, 5)}},
                           {"Tax.dbf", {{{"id", platform::Variant(1)}, {"percent", platform::Variant(21.0)},
                                         {"order", platform::Variant(1)}}}}});
        setenv("TILLANT_FISCALDRV_DIR", rig.dir.Path().c_str(), 1);
        rig.Start();
        rig.Key(3, "1");
        rig.Key(62, "77");
        std::string said;
        for (const auto& m : rig.answerer->shown) said += m.text + "\n";
        ASSERT_EQ(S().Regim, regStartCheck) << said;
        ASSERT_NE(S().PumpStrip, nullptr);
        // The controller link has polled every pump: all idle.
        for (int n = 1; n <= 4; ++n) PumpState(n, 0, 0);
    }
    void TearDown() override { unsetenv("TILLANT_FISCALDRV_DIR"); }

    static std::map<std::string, platform::Variant> Goods(int id, const char* code, const char* name, double price,
                                                         int type) {
        return {{"id", platform::Variant(id)},          {"code", platform::Variant(code)},
                {"name", platform::Variant(name)},      {"check_name", platform::Variant(name)},
                {"price_sale", platform::Variant(price)}, {"tax", platform::Variant(1)},
                {"tax_pcnt", platform::Variant(21.0)},     {"type", platform::Variant(type)}};
    }

    TState& S() { return rig.S(); }
    std::string Shown() {
        std::string said;
        for (const auto& m : rig.answerer->shown) said += m.text + "\n";
        return said;
    }
    TPumpStrip& Strip() { return *S().PumpStrip; }
    TFuelScreens Frames() { return FuelScreensOf(S()); }
    TPump& Pump(int number) { return *FindPumpByNumber(S().FuelSubsystem->Pumps(), number); }
    void Tick() { FuelTick(S()); }
    // A finished filling the pump controller reported, kept as unpaid.
    void Filling(int pump, int nozzle, const char* litres, const char* sum) {
        ASSERT_NE(Pump(pump).Fillings().AddFilling(0, nozzle, TQuantity(), Litres(litres), TSumm(), Money(sum), 0),
                  nullptr);
    }
    void PumpState(int pump, uint8_t state, int nozzle, const char* litres = "0", const char* sum = "0") {
        Pump(pump).Status().Update(state, nozzle, Litres(litres), Money(sum));
        Tick();
    }
    int FuelLines() {
        int n = 0;
        for (TCheckItem* line : *S().Check->items)
            if (!line->deleted && line->HasFuelLink()) ++n;
        return n;
    }
    TCheckItem* Line(int i) { return S().Check->items->Get(i); }
    bool SlotEmpty(int pump, int place) { return Pump(pump).Fillings().GetSlot(place)->IsEmpty(); }
    void PayCash(const char* amount) {
        rig.Key(23);
        rig.Key(25, amount);
    }

    ProgramRig rig;
};

TEST_F(FuelSale, TheStripStandsForEveryPumpWithGoAndStop) {
    TPumpStrip& strip = Strip();
    ASSERT_EQ(strip.PumpCount(), 4);
    // Four pumps: (1037 - 244) / 2 = 396, then every 61.
    const int xs[] = {396, 457, 518, 579};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(strip.SlotX(i), xs[i]) << i;
    EXPECT_EQ(strip.SlotX(strip.GoPlace()), 961);
    EXPECT_EQ(strip.SlotX(strip.StopPlace()), 1);
    EXPECT_EQ(strip.AutomatX(0), 640);
    // The selected pump is idle without unpaid fillings: the current-filling page.
    EXPECT_EQ(S().SubState, 5);
    // Idle pumps: the selected one (place 0) in its selection picture.
    EXPECT_EQ(strip.PictureOf(0), "Images/Fuel/0_0_0_sel.bmp");
    EXPECT_EQ(strip.PictureOf(1), "Images/Fuel/0_0_0.bmp");
    EXPECT_THROW(strip.SetPumpRegime(1, 8, true), std::exception);
}

// One row per pump event: what the tick makes of it on the strip.
TEST_F(FuelSale, TheTickShowsEachPumpState) {
    struct Row {
        const char* what;
        uint8_t state;
        int nozzle;
        const char* litres;
        const char* picture;
        const char* fuelText;
        const char* quantityText;
    };
    const Row rows[] = {
        {"nozzle up", 1, 1, "0", "Images/Fuel/0_1_1.bmp", "95", "1.659"},
        {"filling", 2, 1, "3.5", "Images/Fuel/0_2_2.bmp", "95", "3.500"},
        {"finished", 3, 1, "20", "Images/Fuel/0_0_2.bmp", "95", "3.500"},
        {"error", 4, 0, "0", "Images/Fuel/0_4_4.bmp", "95", "3.500"},
        {"idle", 0, 0, "0", "Images/Fuel/0_0_0.bmp", "", ""},
    };
    // Pump 3 calls first, so the nozzle-up row on pump 2 keeps the selection where it is.
    Pump(3).SetCalling();
    PumpState(3, 1, 1);
    for (const Row& r : rows) {
        PumpState(2, r.state, r.nozzle, r.litres);
        EXPECT_EQ(Strip().PictureOf(1), r.picture) << r.what;
        EXPECT_EQ(Strip().FuelTextOf(1), r.fuelText) << r.what;
        EXPECT_EQ(Strip().QuantityTextOf(1), r.quantityText) << r.what;
    }
    // An unpaid filling on the idle pump: its picture whether selected or not.
    Filling(2, 1, "20.000", "33.18");
    Tick();
    EXPECT_EQ(Strip().PictureOf(1), "Images/Fuel/0_3_3.bmp");
    Strip().Touch(1);
    EXPECT_EQ(Strip().PictureOf(1), "Images/Fuel/0_3_3.bmp");
}

TEST_F(FuelSale, ACallingPumpTakesTheSelectionAndStopIsNeverLost) {
    Pump(3).SetCalling();
    PumpState(3, 1, 1);
    EXPECT_EQ(Strip().SelectedPump(), 2);
    EXPECT_EQ(Strip().PictureOf(2), "Images/Fuel/0_1_1_sel.bmp");
    EXPECT_TRUE(Strip().ConfirmShown());
    // A second calling pump does not take the selection from the first.
    Pump(4).SetCalling();
    PumpState(4, 1, 1);
    EXPECT_EQ(Strip().SelectedPump(), 2);
    // STOP on the selected one: its call goes, the selection jumps to pump 4.
    Strip().Touch(Strip().StopPlace());
    EXPECT_FALSE(Pump(3).IsCalling());
    EXPECT_EQ(Strip().SelectedPump(), 3);
    EXPECT_TRUE(Strip().ConfirmShown());
    Strip().Touch(Strip().StopPlace());
    EXPECT_FALSE(Pump(4).IsCalling());
    EXPECT_FALSE(Strip().ConfirmShown());
    // A touch in regim Pay is ignored.
    Filling(1, 1, "2.000", "3.32");
    S().CurrentPump = 0;
    rig.Key(1005, "1");
    rig.Key(23);
    ASSERT_EQ(S().Regim, regPayInfo) << Shown();
    Strip().Touch(0);
    EXPECT_EQ(S().CurrentPump, 0);
    EXPECT_EQ(Strip().SelectedPump(), 3);
}

TEST_F(FuelSale, CallStatusNotes) {
    struct Row {
        uint8_t call;
        bool hasPump;
        uint8_t state;
        bool blocked;
        int source;
        const char* upper;
        bool unchanged;
    };
    const Row rows[] = {
        {0, true, 1, false, 0, "", false},         {1, true, 1, false, 0, "S\xfbknis", false},
        {2, true, 2, false, 0, "Tanks", false},    {3, false, 0, false, 0, "Degviela", false},
        {4, true, 1, false, 0, "Nav degviela", false}, {5, true, 0, false, 1, "", true},
        {5, true, 0, false, 0, "Automata \n noblok.", false}, {1, true, 0, true, 0, "S\xfbknis", false},
        {1, true, 0, false, 0, "", false},
    };
    for (const Row& r : rows) {
        const TCallStatusTexts t = CallStatusTexts(r.call, r.hasPump, r.state, r.blocked, r.source);
        EXPECT_EQ(t.upper, r.upper) << int(r.call) << " " << int(r.state);
        EXPECT_EQ(t.unchanged, r.unchanged) << int(r.call);
    }
}

// The unpaid-fillings frame: one row per slot situation.
TEST_F(FuelSale, TheUnpaidFillingsFrameShowsThePumpsSlots) {
    Filling(2, 1, "20.000", "33.18");
    // A prepaid order of 20 l filled with 15, in slot 3 (the two before used, the second freed).
    Filling(2, 2, "5.000", "8.00");
    ASSERT_NE(Pump(2).Fillings().AddFilling(1, 1, Litres("20"), Litres("15"), Money("33.18"), Money("24.89"), 77),
              nullptr);
    Pump(2).Fillings().ClearSlot(1);
    Tick();
    Strip().Touch(1);
    ASSERT_EQ(S().SubState, 3);
    TFrameFuelPay& pay = *Frames().pay;
    EXPECT_EQ(pay.PumpNumberText(), "2");
    // The last filled page is shown first.
    EXPECT_EQ(pay.GetCurrentSlot(), 3);
    EXPECT_EQ(pay.PageTexts(3), (std::vector<std::string>{"95", "1.659", "20.000", "33.18", "15.000", "24.89"}));
    EXPECT_EQ(pay.ToCheckCaption(), MessageText("FuelReturn"));
    EXPECT_TRUE(pay.CorrectionShown());
    EXPECT_FALSE(pay.SplitShown());
    // Previous skips the empty slot 2.
    pay.PreviousClick();
    EXPECT_EQ(pay.GetCurrentSlot(), 1);
    EXPECT_EQ(pay.PageTexts(1), (std::vector<std::string>{"95", "1.659", "Full.", "Full.", "20.000", "33.18"}));
    EXPECT_EQ(pay.ToCheckCaption(), MessageText("FuelSale"));
    EXPECT_TRUE(pay.SplitShown());
    EXPECT_FALSE(pay.CorrectionShown());
    pay.NextClick();
    EXPECT_EQ(pay.GetCurrentSlot(), 3);
    pay.NextClick();
    EXPECT_EQ(pay.GetCurrentSlot(), 3);
    // Korekcija3 reaches the shown slot: the prepaid dose of receipt 77.
    pay.KorekcijaRegimClick();
    EXPECT_EQ(S().Regim, regKorekcija3);
    rig.answerer->answers.push_back(false);
    rig.Key(1024);
    EXPECT_FALSE(rig.answerer->Shows(MessageText("FromFuelToCheck")));
    rig.Key(1023);
    EXPECT_EQ(S().Regim, regStartCheck);
}

TEST_F(FuelSale, AnUnpaidFillingIsSoldOnceAtItsPouredPriceAndItsSlotIsFreed) {
    Filling(2, 1, "20.000", "33.18");
    // The price changes after the pour; the filling keeps its own.
    {
        TFuelLockGuard guard;
        FindFuelByNumber(S().FuelSubsystem->Fuels(), 1)->SetPrice([] {
            TFuelPrice p;
            p.SetText("1.799");
            return p;
        }());
    }
    Tick();
    Strip().Touch(1);
    TFrameFuelPay& pay = *Frames().pay;
    pay.ToCheckClick();
    ASSERT_EQ(S().Regim, regStep) << Shown();
    ASSERT_EQ(FuelLines(), 1);
    TCheckItem& line = *Line(0);
    EXPECT_EQ(line.code.code, "9501");
    EXPECT_EQ(line.quantity.value, 20000);
    EXPECT_EQ(line.price.ToString(), "1.659");
    EXPECT_EQ(line.pump, 2);
    EXPECT_EQ(line.nozzle, 1);
    EXPECT_EQ(line.fillingId, 0u);
    // The same slot again adds nothing.
    pay.ToCheckClick();
    EXPECT_EQ(FuelLines(), 1);
    PayCash("40.00");
    EXPECT_EQ(S().Regim, regStartCheck);
    EXPECT_TRUE(SlotEmpty(2, 0));
    Tick();
    EXPECT_EQ(Strip().PictureOf(1), "Images/Fuel/0_0_0_sel.bmp");
    // Paid once: the journal holds one sale.
    int sales = 0;
    for (int op : rig.JournalOperations()) sales += op == 1;
    EXPECT_EQ(sales, 1);
}

TEST_F(FuelSale, TheFuelSaleCommandsRefuseWhatTheyMust) {
    Filling(2, 1, "20.000", "33.18");
    Tick();
    Strip().Touch(1);
    rig.answerer->shown.clear();
    // Split refused while the pump's filling is on the receipt.
    rig.Key(1005, "1");
    ASSERT_EQ(FuelLines(), 1);
    rig.answerer->shown.clear();
    rig.Key(163, "1");
    EXPECT_TRUE(rig.answerer->Shows(MessageText("SplitActive")));
    EXPECT_EQ(S().Regim, regStep);
    // An order on that pump is refused too.
    Frames().order->ShowFrame(true);
    Frames().order->OrderNozzle(0);
    ASSERT_EQ(S().Regim, regFuelPayOrder);
    rig.Key(1007, "10");
    rig.answerer->shown.clear();
    rig.Key(1009);
    EXPECT_NE(Shown().find(MessageText("FuelOrderExist")), std::string::npos) << Shown();
    EXPECT_EQ(FuelLines(), 1);
    rig.Key(1018);
    EXPECT_EQ(S().Regim, regStep);
    // The receipt's line still holds the pump until the receipt is done.
    EXPECT_TRUE(Pump(2).IsOrderReserved());
    // The fuel discount per litre on the last line: under the cashier's limit
    // (100, that is 1.00 a litre) it takes 20 x 0.05 off; at the limit it is refused.
    rig.answerer->shown.clear();
    rig.Key(1015, "1.00");
    EXPECT_NE(Shown().find(MessageText("MaxDisc") + "100s"), std::string::npos) << Shown();
    EXPECT_EQ(S().Check->GetItemsTotal().value, 3318);
    rig.Key(1015, "0.05");
    EXPECT_EQ(S().Check->GetItemsTotal().value, 3218);
    // The keys of the pump's own layout: dismiss a call, back to the receipt.
    Pump(2).SetCalling();
    rig.Key(1017);
    EXPECT_FALSE(Pump(2).IsCalling());
    EXPECT_TRUE(S().HasPumps());
    EXPECT_TRUE(S().PumpHasUnpaidFillings(1));
    EXPECT_FALSE(S().PumpHasUnpaidFillings(0));
    // A return receipt can neither take a filling nor split one.
    rig.answerer->shown.clear();
    S().Check->Cancel();
    S().SetRegim(regStartCheck);
    S().Check->SetReturnMode(true);
    rig.Key(1005, "1");
    EXPECT_TRUE(rig.answerer->Shows(MessageText("ErrorNotInReturn")));
    EXPECT_EQ(FuelLines(), 0);
    rig.answerer->shown.clear();
    rig.Key(163, "1");
    EXPECT_TRUE(rig.answerer->Shows(MessageText("ErrorNotInReturn")));
    EXPECT_NE(S().Regim, regRegimSplit);
}

// The dose order frame and the order keys, one row each.
TEST_F(FuelSale, DoseOrders) {
    Strip().Touch(2);   // pump 3: 98 at 1.759 on nozzle 1, DD on nozzle 2
    TFrameFuelPayOrder& order = *Frames().order;
    order.ShowFrame(true);
    EXPECT_EQ(order.NozzleCaption(0), "98");
    EXPECT_EQ(order.NozzleCaption(1), "DD");
    EXPECT_EQ(order.NozzleCaption(2), "");
    order.OrderNozzle(0);
    ASSERT_EQ(S().Regim, regFuelPayOrder);
    EXPECT_EQ(order.Cena(), "1.759");
    EXPECT_TRUE(Pump(3).IsOrderReserved());
    struct Row {
        int command;
        const char* text;
        const char* litres;
        const char* sum;
        const char* message;
    };
    const Row rows[] = {
        {1007, "10", "10.000", "17.59", nullptr},
        {1008, "10.00", "5.685", "10.00", nullptr},
        {1007, "200", "200.000", "351.80", nullptr},
        {1007, "200.001", "", "", "PumpMax"},
        {1007, "0.999", "", "", "PumpMin"},
        {1007, "1", "1.000", "1.76", nullptr},
    };
    for (const Row& r : rows) {
        order.SetLitriOrder("");
        order.SetSummaOrder("");
        rig.answerer->shown.clear();
        rig.Key(r.command, r.text);
        EXPECT_EQ(order.LitriOrder(), r.litres) << r.text;
        EXPECT_EQ(order.SummaOrder(), r.sum) << r.text;
        if (r.message) {
            EXPECT_FALSE(rig.answerer->shown.empty()) << r.text;
        }
    }
    rig.Key(1008, "10.00");
    rig.Key(1009);
    ASSERT_EQ(S().Regim, regStep);
    ASSERT_EQ(FuelLines(), 1);
    EXPECT_EQ(Line(0)->fuel, 1);
    EXPECT_EQ(Line(0)->quantity.value, 5685);
    EXPECT_EQ(S().SubState, 5);
    PayCash("20.00");
    ASSERT_EQ(S().Regim, regStartCheck);
    // Settled: the dose is the pump's order, tagged with the receipt.
    EXPECT_TRUE(Pump(3).Fillings().HasCurrentOrder());
    EXPECT_EQ(Pump(3).Fillings().CurrentOrder()->GetOrderedVolume().value, 5685);
    EXPECT_FALSE(Pump(3).IsOrderReserved());
    // The current-filling frame: an idle pump with an unfilled order offers "Atcelt".
    S().CurrentPump = 2;
    TFrameFuelCurrent& current = *Frames().current;
    current.ShowFrame(true);
    EXPECT_EQ(current.CancelCaption(), "Atcelt");
    EXPECT_EQ(current.LitriOrder(), "5.685");
    EXPECT_EQ(current.NameOrder(), "98");
    current.CancelOrderClick();
    EXPECT_FALSE(Pump(3).Fillings().HasCurrentOrder());
    EXPECT_EQ(current.CancelCaption(), "STOP");
    Tick();
    EXPECT_EQ(Strip().PictureOf(2), "Images/Fuel/0_3_3.bmp");
}

TEST_F(FuelSale, CutDecimalsCutsWithoutRounding) {
    const struct {
        const char* text;
        int n;
        const char* cut;
    } rows[] = {{"5.12345", 3, "5.123"}, {"5.129", 2, "5.12"}, {"7", 3, "7"}, {"1.5", 3, "1.5"}, {".999", 2, ".99"}};
    for (const auto& r : rows) EXPECT_EQ(CutDecimals(r.text, r.n), r.cut) << r.text;
}

// The split frame and its keys on a 20 l filling at 1.659 (33.18).
TEST_F(FuelSale, SplitPaysPartOfAFilling) {
    Filling(2, 1, "20.000", "33.18");
    Tick();
    Strip().Touch(1);
    rig.Key(163, "1");
    ASSERT_EQ(S().Regim, regRegimSplit);
    TFrameSplit& split = *Frames().split;
    EXPECT_EQ(split.NameOrder(), "95");
    EXPECT_EQ(FuelFieldText(split.LitrSplit), "20.000");
    EXPECT_EQ(FuelFieldText(split.SummaSplit), "33.18");
    EXPECT_EQ(FuelFieldText(split.LitrSplitPay), "");
    struct Row {
        int command;
        const char* text;
        const char* payLitres;
        const char* paySum;
        const char* restLitres;
    };
    const Row rows[] = {
        {165, "5.12345", "5.123", "8.50", "14.877"},
        {166, "10.00", "6.028", "10.00", "13.972"},
        {165, "20.001", "6.028", "10.00", "13.972"},   // more than was poured: refused, fields kept
    };
    for (const Row& r : rows) {
        rig.Key(r.command, r.text);
        EXPECT_EQ(FuelFieldText(split.LitrSplitPay), r.payLitres) << r.text;
        EXPECT_EQ(FuelFieldText(split.SummaSplitPay), r.paySum) << r.text;
        EXPECT_EQ(FuelFieldText(split.LitrSplit), r.restLitres) << r.text;
    }
    rig.Key(167);
    ASSERT_EQ(S().Regim, regStep) << Shown();
    ASSERT_EQ(FuelLines(), 1);
    EXPECT_EQ(Line(0)->quantity.value, 6028);
    PayCash("20.00");
    ASSERT_EQ(S().Regim, regStartCheck);
    // The rest stays unpaid in the slot.
    EXPECT_EQ(Pump(2).Fillings().GetSlot(0)->GetDoneVolume().value, 13972);
}

// The demo station's automat on channel 5 too.
class FuelSaleWithAutomat : public FuelSale {
protected:
    void SetUp() override {
        TZirAutomat table;
        demo::WriteTable(rig.dir.File("Data"), {"Automats.dbf", table.GetFieldDefs(), table.GetFieldDefCount()},
                         {{{"Number", platform::Variant(1)}, {"Name", platform::Variant("Automats 1")},
                           {"Active", platform::Variant(1)}, {"Channel", platform::Variant(5)}}});
        FuelSale::SetUp();
    }
};

// An automat touched on the strip: the station's fuel panel turns to the
// automat's page, and the main window's own side panel, which the fuel panel
// stands in for at a station, shows nothing beside it.
TEST_F(FuelSaleWithAutomat, AnAutomatTouchedShowsItsPageOnTheFuelPanelOnly) {
    ASSERT_EQ(Strip().AutomatCount(), 1);
    Strip().SelectAutomat(0);
    EXPECT_EQ(S().SubState, 7);
    auto* panel = rig.form->findChild<QWidget*>("FuelSidePanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isHidden());
    auto* tabs = panel->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()).toStdString(), "Automāts");
    EXPECT_FALSE(rig.form->IsInfoPageShown(TFormMain::PageAutomatCurrent));
    EXPECT_TRUE(rig.form->InfoPanels()->isHidden());
}

TEST_F(FuelSale, FuelRegimAndTheUnblockKey) {
    rig.Key(83);   // spec reports
    const uint8_t spec = S().Regim;
    rig.Key(144);
    EXPECT_EQ(S().Regim, 48);
    Pump(2).Block();
    rig.Key(174);
    EXPECT_FALSE(Pump(2).IsBlocked());
    rig.Key(1019);
    EXPECT_EQ(S().Regim, regSpecReports);
    (void)spec;
    // The tank bars: one per tank, with the tank's name and fill.
    TTankBars& bars = *Frames().bars;
    EXPECT_EQ(bars.GetBar(1).Maximum(), 20000);
    EXPECT_NE(bars.GetBar(0).Caption().find("(60%)"), std::string::npos) << bars.GetBar(0).Caption();
}

}  // namespace

namespace {

// Returned fuel becomes an unpaid filling again; with the pump's four slots
// in use the return is refused before the fiscal close and changes nothing.
TEST_F(FuelSale, AReturnedFillingGetsAnUnpaidPlaceOrIsRefused) {
    // A sale first: the drawer has the cash the return pays back.
    Filling(1, 1, "20.000", "33.18");
    Tick();
    Strip().Touch(0);
    Frames().pay->ToCheckClick();
    PayCash("40.00");
    ASSERT_EQ(S().Regim, regStartCheck) << Shown();
    for (int i = 0; i < 4; ++i) Filling(2, 1, "1.000", "1.66");
    Tick();
    TCheck& check = *S().Check;
    BindSaleTables(S());
    check.SetReturnMode(true);
    TFuelPrice price;
    price.SetText("1.659");
    ASSERT_TRUE(check.AddResumedFillingItem("9501", Litres("5.000"), price, 2, 1, false, -1));
    S().SetRegim(regStep);
    rig.answerer->shown.clear();
    PayCash("8.30");
    EXPECT_NE(Shown().find(MessageText("Exception_NoFreeResumed")), std::string::npos) << Shown();
    EXPECT_EQ(check.items->Count(), 1);
    for (int place = 0; place < 4; ++place) EXPECT_EQ(Pump(2).Fillings().GetSlot(place)->GetDoneVolume().value, 1000);

    // One slot freed: the return goes through and its litres wait there.
    Pump(2).Fillings().ClearSlot(2);
    rig.answerer->shown.clear();
    const int32_t number = check.GetNumber().value;
    // The failed completion waits in the error regim; the pay key completes it.
    ASSERT_EQ(S().Regim, regException);
    rig.Key(23);
    ASSERT_EQ(S().Regim, regStartCheck) << Shown();
    const TResumedFillingItem& slot = *Pump(2).Fillings().GetSlot(2);
    EXPECT_EQ(slot.GetDoneVolume().value, 5000);
    EXPECT_EQ(slot.GetTag(), number);
}

}  // namespace

namespace {

// What the stand-in driver recorded of its calls, and the journal as text.
std::string DriverCalls(ProgramRig& rig) {
    std::ifstream in(rig.dir.File("fiscaldrv.calls"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
std::string JournalText(ProgramRig& rig) {
    // The journal's folder: where its shift files are.
    std::string folder;
    for (const auto& e : std::filesystem::recursive_directory_iterator(rig.dir.Path()))
        if (e.path().extension() == ".fh") folder = e.path().parent_path().string();
    if (folder.empty()) return std::string();
    const std::string command = std::string(TILLANT_BIN_DIR) + "/tillant-journal-text " + folder;
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}
// A text as the driver writes it into its record.
std::string DriverQuoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + "\"";
}
long Count(const std::string& text, const std::string& pattern) {
    const std::regex r(pattern);
    return std::distance(std::sregex_iterator(text.begin(), text.end(), r), std::sregex_iterator());
}

// A prepaid dose the pump delivered only in part: the rest waits in a slot
// tagged with the prepaid receipt. Taken to the receipt, that receipt is
// returned and sold again with what was poured, once; the slot is free.
TEST_F(FuelSale, APrepaidSlotIsSettledWithWhatWasPoured) {
    Strip().Touch(2);   // pump 3, 98 at 1.759
    Frames().order->ShowFrame(true);
    Frames().order->OrderNozzle(0);
    rig.Key(1008, "10.00");   // 5.685 l
    rig.Key(1009);
    PayCash("10.00");
    ASSERT_EQ(S().Regim, regStartCheck) << Shown();
    ASSERT_TRUE(Pump(3).Fillings().HasCurrentOrder());
    const int32_t tag = Pump(3).Fillings().GetOrderTag();
    ASSERT_GT(tag, 0);
    // The customer hangs up after 3 l.
    Pump(3).Fillings().AddToCurrentOrder(1, Litres("3.000"), Money("5.28"));
    ASSERT_TRUE(Pump(3).Fillings().OrderToResumed());
    Tick();
    ASSERT_EQ(Pump(3).Fillings().GetSlot(0)->GetTag(), tag);
    Strip().Touch(2);
    TFrameFuelPay& pay = *Frames().pay;
    EXPECT_EQ(pay.ToCheckCaption(), MessageText("FuelReturn"));
    EXPECT_TRUE(pay.CorrectionShown());

    // A receipt in progress (another pump's filling on it): the prepaid
    // receipt cannot be reopened now.
    Filling(2, 1, "2.000", "3.32");
    Tick();
    Strip().Touch(1);
    pay.ToCheckClick();
    ASSERT_EQ(S().Regim, regStep) << Shown();
    Strip().Touch(2);
    const std::string before = JournalText(rig);
    pay.ToCheckClick();
    EXPECT_EQ(S().Check->items->Count(), 1);
    EXPECT_FALSE(SlotEmpty(3, 0));
    EXPECT_EQ(JournalText(rig), before);
    S().Check->Cancel();
    S().SetRegim(regStartCheck);

    pay.ToCheckClick();
    EXPECT_EQ(S().Regim, regStartCheck) << Shown();
    EXPECT_TRUE(SlotEmpty(3, 0));
    EXPECT_FALSE(Pump(3).Fillings().HasCurrentOrder());
    EXPECT_FALSE(Pump(3).IsOrderReserved());
    EXPECT_TRUE(S().Check->IsIdle());
    // The journal: the prepaid sale (marked corrected), its return, and the
    // sale of the 3 l from the slot, each once.
    const std::string journal = JournalText(rig);
    EXPECT_EQ(Count(journal, "Operation=1 Check=1 .*Korekcija=1 "), 1) << journal;
    EXPECT_EQ(Count(journal, "Operation=2 Check=2 .*Summ=-10 "), 1) << journal;
    EXPECT_EQ(Count(journal, "Operation=1 Check=3 .*Summ=5.28 "), 1) << journal;
    EXPECT_EQ(Count(journal, " Code=9801 .*Quantity=5\\.685 "), 2) << journal;
    EXPECT_EQ(Count(journal, " Code=9801 .*Quantity=3 .*Nozzle=1 R_Filling=0 Pump=3 "), 1) << journal;
    // The buyer sees the money given (the 10.00 the return paid back) and the change.
    TCustomerDisplay& d = *S().CustomerDisplay;
    const std::string calls = DriverCalls(rig);
    auto line = [&d](const char* key, const char* amount) {
        return DriverQuoted(d.Translate(d.FormatLabelValue(MessageText(key), Money(amount))));
    };
    const std::string shown = "ShowOnDisplay " + line("CheckGotMoney", "10.00") + " " + line("CheckChange", "4.72");
    const size_t last = calls.rfind("ShowOnDisplay ");
    ASSERT_NE(last, std::string::npos) << calls;
    EXPECT_EQ(calls.substr(last, calls.find(" -> ", last) - last), shown);

    // The slot is free: touching the pump again books nothing more.
    Tick();
    pay.ToCheckClick();
    EXPECT_EQ(JournalText(rig), journal);
}

// A fuel sale corrected by its number (141, 140): its return gives the
// litres back an unpaid place, and the corrected sale takes them from
// there, so the filling is paid once and its slot is free again.
TEST_F(FuelSale, ACorrectedFuelSaleReturnsItsLitresToASlotAndSellsThemAgain) {
    Filling(2, 1, "20.000", "33.18");
    Tick();
    Strip().Touch(1);
    Frames().pay->ToCheckClick();
    const int32_t number = S().Check->GetNumber().value;
    PayCash("40.00");
    ASSERT_EQ(S().Regim, regStartCheck) << Shown();
    ASSERT_TRUE(SlotEmpty(2, 0));
    rig.Key(141);
    ASSERT_EQ(S().Regim, regKorekcija2);
    rig.answerer->answers = {true};
    rig.Key(140, std::to_string(number));
    ASSERT_EQ(S().Regim, regKorekcija) << Shown();
    // With the pump's four places taken the return is refused before the
    // fiscal close: nothing is booked and the places keep their fillings.
    for (int i = 0; i < 4; ++i) Filling(2, 1, "1.000", "1.66");
    const std::string before = JournalText(rig);
    rig.answerer->shown.clear();
    PayCash("40.00");
    EXPECT_NE(Shown().find(MessageText("Exception_NoFreeResumed")), std::string::npos) << Shown();
    EXPECT_EQ(JournalText(rig), before);
    for (int place = 0; place < 4; ++place) EXPECT_EQ(Pump(2).Fillings().GetSlot(place)->GetDoneVolume().value, 1000);
    // A place freed: completing again returns the litres there and sells them from it.
    Pump(2).Fillings().ClearSlot(1);
    // The return waits paid in regim Pay; the cash key completes it (the
    // exact amount confirmed).
    ASSERT_EQ(S().Regim, regPay);
    rig.answerer->answers = {true};
    rig.Key(25, "");
    EXPECT_EQ(S().Regim, regStartCheck) << Shown();
    const std::string journal = JournalText(rig);
    EXPECT_EQ(Count(journal, "Operation=1 Check=1 .*Korekcija=1 "), 1) << journal;
    EXPECT_EQ(Count(journal, "Operation=2 "), 1) << journal;
    EXPECT_EQ(Count(journal, "Operation=1 Check=\\d+ .*Summ=33.18 "), 2) << journal;
    // The sale from place 0; the return into the freed place 1 and the
    // corrected sale from there.
    EXPECT_EQ(Count(journal, " Code=9501 .*Quantity=20 .*R_Filling=0 Pump=2 "), 1) << journal;
    EXPECT_EQ(Count(journal, " Code=9501 .*Quantity=20 .*R_Filling=1 Pump=2 "), 2) << journal;
    EXPECT_TRUE(SlotEmpty(2, 1));
    for (int place : {0, 2, 3}) EXPECT_EQ(Pump(2).Fillings().GetSlot(place)->GetDoneVolume().value, 1000);
}

// Paid in a currency, the prepaid receipt's return is applied in a step of
// its own (regim CorectionReturnApply, its key 206); until then the buyer
// sees what the return gave back.
TEST_F(FuelSale, APrepaidSlotPaidInACurrencyWaitsForItsReturnToBeApplied) {
    ASSERT_TRUE(S().Fiscal->ConfigureCurrency("1", "USD,0.5", true));
    // A cash sale first: the drawer has the change the corrected sale gives.
    Filling(2, 1, "20.000", "33.18");
    Tick();
    Strip().Touch(1);
    Frames().pay->ToCheckClick();
    PayCash("40.00");
    Strip().Touch(2);
    Frames().order->ShowFrame(true);
    Frames().order->OrderNozzle(0);
    rig.Key(1008, "10.00");   // 5.685 l
    rig.Key(1009);
    rig.Key(23);
    rig.Key(26, "20.00");   // 20.00 USD, 10.00 at the rate
    ASSERT_EQ(S().Regim, regStartCheck) << Shown();
    Pump(3).Fillings().AddToCurrentOrder(1, Litres("3.000"), Money("5.28"));
    ASSERT_TRUE(Pump(3).Fillings().OrderToResumed());
    Tick();
    Strip().Touch(2);
    Frames().pay->ToCheckClick();
    // Returned; the sale of what was poured waits for key 206.
    ASSERT_EQ(S().Regim, 69) << Shown();
    std::string journal = JournalText(rig);
    EXPECT_EQ(Count(journal, "Operation=2 "), 1) << journal;
    EXPECT_EQ(Count(journal, " Code=9801 .*Quantity=3 "), 0) << journal;
    EXPECT_FALSE(SlotEmpty(3, 0));
    TCustomerDisplay& d = *S().CustomerDisplay;
    auto line = [&d](const char* key, const char* amount) {
        return DriverQuoted(d.Translate(d.FormatLabelValue(MessageText(key), Money(amount))));
    };
    std::string calls = DriverCalls(rig);
    size_t last = calls.rfind("ShowOnDisplay ");
    ASSERT_NE(last, std::string::npos) << calls;
    EXPECT_EQ(calls.substr(last, calls.find(" -> ", last) - last),
              "ShowOnDisplay " + line("CheckGotMoney", "10.00") + " " + line("CheckChange", "0.00"));
    rig.Key(206);
    EXPECT_EQ(S().Regim, regStartCheck) << Shown();
    EXPECT_TRUE(SlotEmpty(3, 0));
    journal = JournalText(rig);
    EXPECT_EQ(Count(journal, "Operation=2 "), 1) << journal;
    EXPECT_EQ(Count(journal, " Code=9801 .*Quantity=3 .*Nozzle=1 R_Filling=0 Pump=3 "), 1) << journal;
}

// A slot tagged with a receipt the journal does not hold: nothing can be
// returned, which the cashier is told; the slot keeps its filling.
TEST_F(FuelSale, APrepaidSlotWithoutItsReceiptIsRefused) {
    ASSERT_NE(Pump(2).Fillings().AddFilling(1, 1, Litres("30.000"), Litres("20.000"), Money("49.77"), Money("33.18"), 99),
              nullptr);
    Tick();
    Strip().Touch(1);
    rig.answerer->shown.clear();
    rig.Key(1005, "1");
    EXPECT_NE(Shown().find(MessageText("CorectionCompleteError")), std::string::npos) << Shown();
    EXPECT_EQ(S().Regim, regException);
    EXPECT_EQ(Pump(2).Fillings().GetSlot(0)->GetDoneVolume().value, 20000);
    EXPECT_EQ(Pump(2).Fillings().GetSlot(0)->GetTag(), 99);
}

}  // namespace
