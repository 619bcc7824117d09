// The fuel screens of the program at a fuel station: the real controller with
// the fuel adapter over the stand-in driver that keeps the demo station.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include <QTableWidget>

#include "controller/commands/document_commands.h"
#include "controller/state/state.h"
#include "screens/fuel/forms/form_fuel_price.h"
#include "screens/fuel/forms/form_tank.h"
#include "screens/fuel/forms/frame_fuel_service.h"
#include "fuel/model/fuel_subsystem.h"
#include "tests/controller/state/program_rig.h"

namespace {

// The tank report regims (the report commands' own).
constexpr uint8_t regTankShort = 65, regTankFull = 66;

class StationScreens : public ::testing::Test {
protected:
    // The order matters: the station is laid down on disk and the environment variable set before
    // Start, so the program finds both as it comes up. An ASSERT that fails here skips the test
    // body, but TearDown still runs.
    void SetUp() override {
        rig = std::make_unique<ProgramRig>(ProgramRig::With([](ProgramRig::Options& o) {
            o.builtInFiscal = true;
            o.general = "[Fiscal]\nDll=FiscalDrv.dll\nFuel=1\n";
        }));
        // The tool is given the driver library to use and the directory to fill. Only its standard
        // output is dropped, so errors still reach the test log.
        const std::string setUp = std::string(TILLANT_BIN_DIR) + "/tillant-demo-data --station-driver " +
                                  TILLANT_BIN_DIR + "/libFiscalDrv.so " + rig->dir.Path() + " >/dev/null";
        ASSERT_EQ(std::system(setUp.c_str()), 0);
        // The shop's goods and the station's fuels.
        auto goods = [](int id, const char* code, const char* name, double price, int type) {
            // One name serves for both the list and the receipt. The last argument tells the kinds
            // apart: 5 for the two fuels, 0 for the ordinary goods.
            return demo::TRow{{"id", platform::Variant(id)},         {"code", platform::Variant(code)},
                              {"name", platform::Variant(name)},     {"check_name", platform::Variant(name)},
                              {"price_sale", platform::Variant(price)}, {"tax", platform::Variant(1)},
                              {"tax_pcnt", platform::Variant(21.0)}, {"type", platform::Variant(type)}};
        };
        // Written after the tool has run, so that the codes and prices the tests count on are the
        // ones in place, such as 1.659 for the 95 fuel.
        demo::WriteTable(rig->dir.File("Data"), *FindImportLayout("Code.dbf"),
                         {goods(1, "1001", "Maize", 0.85, 0), goods(11, "9501", "Degviela 95", 1.659, 5),
                          goods(12, "9801", "Degviela 98", 1.759, 5)});
        // The variable belongs to the whole process, so it is overwritten for each test with that
        // test's own directory.
        setenv("TILLANT_FISCALDRV_DIR", rig->dir.Path().c_str(), 1);
        rig->Start();
        ASSERT_TRUE(rig->S().HasFuelSubsystem());
    }
    // The program goes first, while the variable it was started with still stands. If SetUp
    // stopped early the reset does no harm, and the next test starts from a clean environment.
    void TearDown() override {
        rig.reset();
        unsetenv("TILLANT_FISCALDRV_DIR");
    }
    std::unique_ptr<ProgramRig> rig;
};

TEST_F(StationScreens, TheTankReportsPrintThroughTheFuelDevice) {
    TState& s = rig->S();
    s.Fiscal->ZReport();   // one closed shift for the reports to cover
    // The paper file only grows here, so a report is taken as whatever lies beyond the length
    // noted before it. This is read after the Z report to keep that printout out of the
    // comparison.
    const std::string before = rig->Read("fiscaldrv.paper");

    s.SetRegim(regSpecReports);
    rig->Key(197);
    ASSERT_EQ(s.Regim, regTankShort);
    rig->Key(77);   // no range yet: a beep, nothing printed
    EXPECT_EQ(rig->Read("fiscaldrv.paper"), before);
    // Keys 73 and 74 give the first and last shift number, and 77 prints. The range 1 to 99 covers
    // the one shift closed above.
    rig->Key(73, "1");
    rig->Key(74, "99");
    rig->Key(77);
    const std::string shortReport = rig->Read("fiscaldrv.paper").substr(before.size());
    EXPECT_NE(shortReport.find("IZSAKTA TANKU ATSKAITE"), std::string::npos) << shortReport;
    EXPECT_EQ(shortReport.find("Z 1"), std::string::npos) << "the short report lists no shifts";

    // Back to the report menu, from which 196 opens the full report as 197 opened the short one.
    rig->Key(72);
    ASSERT_EQ(s.Regim, regSpecReports);
    rig->Key(196);
    ASSERT_EQ(s.Regim, regTankFull);
    const std::string beforeFull = rig->Read("fiscaldrv.paper");
    // The full report is asked for by dates instead of numbers. The range is wide enough to hold
    // the shift closed during the run, whatever the day.
    rig->Key(75, "1.1.2000");
    rig->Key(76, "31.12.2099");
    rig->Key(77);
    const std::string fullReport = rig->Read("fiscaldrv.paper").substr(beforeFull.size());
    EXPECT_NE(fullReport.find("PILNA TANKU ATSKAITE"), std::string::npos) << fullReport;
    EXPECT_NE(fullReport.find("Tanks 1"), std::string::npos) << fullReport;
}

// The modal runner is replaced by a function that plays the operator: it receives the dialog
// instead of letting it wait for input, presses the keys and returns the dialog's result.
// Everything inside it runs during the single Key call below.
TEST_F(StationScreens, TheFuelPriceListChangesAPriceOnlyWhenAskedAndAllowed) {
    TState& s = rig->S();
    auto& answerer = *rig->answerer;
    // A reference into the running subsystem, so the price read after the dialog is the live one
    // and not a copy.
    FuelSubsystem::TFuel& dd = *FuelSubsystem::FindFuelByNumber(s.FuelSubsystem->Fuels(), 3);
    int shown = 0;
    const TModalFormRunner old = SetModalFormRunner([&](QDialog& dialog) {
        // Any other dialog would make the cast throw, so the keys cannot go to a wrong form.
        auto& form = dynamic_cast<TFormFuel&>(dialog);
        ++shown;
        EXPECT_EQ(form.Grid().rowCount(), 4) << "three fuels and the empty row";
        EXPECT_EQ(form.SelectedName(), "95");
        form.OnKey(106, "");   // up on the first row: nothing
        EXPECT_EQ(form.CurrentRow(), 0);
        // From row 0 the four presses give 1, 2, 2, 2: the last fuel is row 2 and the empty row is
        // row 3.
        for (int i = 0; i < 4; ++i) form.OnKey(107, "");   // never onto the empty row
        EXPECT_EQ(form.CurrentRow(), 2);
        EXPECT_EQ(form.SelectedName(), "DD");
        EXPECT_EQ(form.SelectedPrice(), "1.599");

        // The answer is set afresh before each key that leads to a question. The negative price is
        // asked about as well, and only after the Yes is it refused.
        answerer.answers = {false};
        form.OnKey(1028, "1.6494");   // asked, answered No: nothing changes
        answerer.answers = {true};
        form.OnKey(1028, "-1");       // the device refuses
        answerer.answers = {true};
        form.OnKey(1028, "1.6494");   // rounded to 1.649 before the question
        return QDialog::Rejected;
    });
    rig->Key(1021);
    SetModalFormRunner(old);
    // Without this count a form that did not open would pass unnoticed, since its checks would not
    // have run.
    ASSERT_EQ(shown, 1);
    EXPECT_EQ(s.Regim, regStartCheck) << "Cancel goes back to the receipt";
    // Prices are kept in thousandths: 1.6494 becomes 1649. The change stands although the dialog
    // ended in Rejected, so it is made at the key and not on closing.
    EXPECT_EQ(dd.Price().value, 1649);
    std::vector<std::string> asked, told;
    for (const auto& d : answerer.shown) {
        if (d.kind == "yesno") asked.push_back(d.text);
        if (d.kind == "info") told.push_back(d.text);
    }
    // One question for each of the three prices entered: the one declined, the one refused and the
    // one accepted. The last must show the rounded figure, so the operator agrees to what is
    // really set.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_NE(asked[2].find("DD 1.649"), std::string::npos) << asked[2];
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], MessageText("FuelPriceAfterZReport"));
    // The spaces around the figure keep an unrounded 1.6494 from matching.
    EXPECT_NE(rig->Read("fiscaldrv.fuel").find(" 1.649 "), std::string::npos) << "the device has the new price";
}

// Tank 1 is taken to both ends of its range, 12000 + 8000 = 20000 and 20000 - 20000 = 0, with a
// step just past each end. Tank 2 is only blocked.
TEST_F(StationScreens, TheTankScreenRefillsWritesOffAndBlocksWithinTheBounds) {
    TState& s = rig->S();
    auto& answerer = *rig->answerer;
    FuelSubsystem::TTank& tank1 = *FuelSubsystem::FindTankByNumber(s.FuelSubsystem->Tanks(), 1);
    int shown = 0;
    const TModalFormRunner old = SetModalFormRunner([&](QDialog& dialog) {
        auto& form = dynamic_cast<TFormTank&>(dialog);
        ++shown;
        EXPECT_EQ(form.VisibleCount(), 3);
        EXPECT_EQ(form.Selected(), 0);
        EXPECT_EQ(form.DetailText("Max"), "20000");
        EXPECT_EQ(form.DetailText("Percent"), "60%");   // 12000 of 20000
        EXPECT_EQ(form.LevelWidth(), 163);                // trunc(60 x 2.73)
        form.OnKey(106, "");                              // nothing above the first tank
        EXPECT_EQ(form.Selected(), 0);

        answerer.answers = {true};
        form.OnKey(158, "8000");   // up to the maximum exactly: accepted
        EXPECT_EQ(form.DetailText("Atlikums"), "20000.000");
        form.OnKey(158, "0.001");  // one drop more: refused before any question
        answerer.answers = {false};
        form.OnKey(159, "5000");   // asked, answered No: nothing
        form.OnKey(159, "20000.5");   // below zero: refused
        answerer.answers = {true};
        form.OnKey(159, "20000");  // the whole stock: accepted
        EXPECT_EQ(form.DetailText("Atlikums"), "0.000");
        EXPECT_EQ(form.DetailText("Percent"), "0%");
        EXPECT_EQ(form.LevelWidth(), 0);

        // Down to the second tank, index 1, so that the block does not touch the tank just
        // emptied.
        form.OnKey(107, "");
        form.OnKey(181, "");   // block tank 2
        EXPECT_EQ(form.Selected(), 1);
        EXPECT_EQ(form.DetailText("Blocked"), "Tilpums nobl.");
        // The test calls Blink itself, so the two phases of the flashing label do not depend on
        // time.
        form.Blink();
        EXPECT_TRUE(form.BlockLabelShown(1));
        form.Blink();
        EXPECT_FALSE(form.BlockLabelShown(1)) << "a blocked tank's label flashes";
        EXPECT_FALSE(form.BlockLabelShown(0));
        form.OnKey(1032, "");   // the tank document
        // This key ends the form, and the result it leaves is handed back to the caller as a modal
        // run would do.
        form.OnKey(42, "");
        return dialog.result();
    });
    rig->Key(1020);
    SetModalFormRunner(old);
    ASSERT_EQ(shown, 1);
    EXPECT_EQ(s.Regim, regStartCheck);
    // The form showed 0.000 already; this checks that the write-off reached the tank behind it.
    EXPECT_EQ(tank1.GetRest().value, 0);
    EXPECT_TRUE(FuelSubsystem::FindTankByNumber(s.FuelSubsystem->Tanks(), 2)->IsBlocked());
    std::vector<std::string> told;
    for (const auto& d : answerer.shown)
        if (d.kind == "info") told.push_back(d.text);
    // The whole list is compared, so the order counts, upper bound first, and neither the accepted
    // entries nor the declined one may add a message.
    EXPECT_EQ(told, (std::vector<std::string>{MessageText("MaxTankQuanBounds"), MessageText("MinTankQuanBounds")}));
    // Two tank records, a refill and a write-off.
    int records = 0;
    // The comparison adds 1 for each matching operation. The refused and declined entries must
    // leave no such record.
    for (int op : rig->JournalOperations()) records += op == 19;
    EXPECT_EQ(records, 2);
}

TEST_F(StationScreens, TheServiceConsoleMendsUnpaidFillingsByHand) {
    TState& s = rig->S();
    // The frame is built straight on the running subsystem and goods table, with no key press or
    // dialog between.
    TFuelControlServiceFrame frame(*s.FuelSubsystem, s.DataAccess->Code.get());
    EXPECT_FALSE(frame.ConsoleShown());
    frame.ShowConsole();
    EXPECT_TRUE(frame.ConsoleShown());
    FuelSubsystem::TPump& pump1 = *FuelSubsystem::FindPumpByNumber(s.FuelSubsystem->Pumps(), 1);
    FuelSubsystem::TPump& pump4 = *FuelSubsystem::FindPumpByNumber(s.FuelSubsystem->Pumps(), 4);
    // The rows run in order on one pump and build on each other: the first fill takes slot 1, the
    // clear frees it, the next four fills take all the slots and the fifth finds none. The last
    // field of CLEAR is the resume number, counted from 1.
    const struct {
        const char* line;
        const char* result;
    } rows[] = {
        {";FULL;1", "Command is empty"},
        {"STOP;1", "Unknown command"},
        {"FULL;9;1;1", "pump not found"},
        {"FULL;1;5;1", "nozzle not found"},
        {"full;1;1;12.5", "Ok, resume number = 1"},
        {"CLEAR;1;2;1", "wrong nozzle"},
        {"CLEAR;1;1;2", "wrong nozzle"},   // an empty slot
        {"clear;1;1;1", "Ok"},
        {"CLEAR;1;1;9", ""},                // not one of the four slots
        {"FULL;1;1;1", "Ok, resume number = 1"},
        {"FULL;1;1;1", "Ok, resume number = 2"},
        {"FULL;1;1;1", "Ok, resume number = 3"},
        {"FULL;1;1;1", "Ok, resume number = 4"},
        {"FULL;1;1;1", "no free slot"},
    };
    for (const auto& row : rows) EXPECT_EQ(frame.RunCommand(row.line), row.result) << row.line;
    int errors = 0;
    const std::string systemError = MessageText("SystemError");
    // The text up to the first placeholder, used as a prefix because the rest varies with the
    // error. With no placeholder the whole text is compared.
    const std::string lead = systemError.substr(0, systemError.find('%'));
    for (const auto& d : rig->answerer->shown) errors += d.kind == "info" && d.text.rfind(lead, 0) == 0;
    EXPECT_EQ(errors, 1) << "the slot out of range is shown as a system error";
    EXPECT_EQ(pump1.Fillings().UsedCount(), 4);

    // A prepaid order: the slot holds it under the next receipt number, the
    // journal its paid receipt; the device prints nothing.
    const int next = s.Fiscal->GetNextCheckNumber();
    const std::string paper = rig->Read("fiscaldrv.paper");
    EXPECT_EQ(frame.RunCommand("ORDER;4;1;10"), "Ok, check number = " + std::to_string(next) + ", resume = 1");
    // Resume number 1 is slot index 0.
    const FuelSubsystem::ResumedFillingRecord order = pump4.Fillings().GetSlot(0)->Snapshot();
    // Volume is in thousandths and money in cents: 10 becomes 10000, and 10 x 1.659 = 16.59
    // becomes 1659.
    EXPECT_EQ(order.OrderedVolume(), 10000);
    EXPECT_EQ(order.OrderedSum(), 1659);
    EXPECT_EQ(order.Tag(), next);
    EXPECT_EQ(rig->Read("fiscaldrv.paper"), paper);
    int sales = 0;
    // The hand-made fills above add no sale, so the order's receipt is the only one.
    for (int op : rig->JournalOperations()) sales += op == 1;
    EXPECT_EQ(sales, 1);
}

}  // namespace
