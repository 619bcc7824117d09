// The fuel configuration form on the whole program at the demo station: the
// real controller opens it with key 1000 for the service login, and its
// frames write through the program's fuel model into the stand-in driver's
// fuel view.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "controller/commands/document_commands.h"
#include "controller/commands/fuel_sale_commands.h"
#include "controller/state/state.h"
#include "fuel/model/fuel_fiscal.h"
#include "screens/fuel/config/form_fuel_config.h"
#include "screens/fuel/forms/frame_fuel_automat.h"
#include "screens/fuel/forms/frame_fuel_service.h"
#include "fuel/model/fuel_subsystem.h"
#include "screens/fuel/pump_strip.h"
#include "tests/controller/state/program_rig.h"
#include "tests/support/amount_text.h"
#include "ui/keyboards/func_keyboard.h"

namespace {

using namespace FuelSubsystem;



// Drives the fuel configuration form through the running program and checks what each edit leaves
// behind. SetUp lays out a station in the rig's directory, starts the program and logs in; Open
// then presses key 1000 and hands the form to a lambda that plays the operator. Inside the lambda
// the tests look at the form's grids, which show edit copies. After it returns they compare the
// live model, the fiscal device's records and the messages shown. Only a save, key 1013, is
// expected to carry edited cells from the copies to the model.
class FuelConfig : public ::testing::Test {
protected:
    // The order matters: the station's files and the driver's directory variable must be in place
    // before Start, because the program comes up on them. A failed ASSERT here skips the test
    // body, but TearDown still runs.
    void SetUp() override {
        rig = std::make_unique<ProgramRig>(ProgramRig::With([](ProgramRig::Options& o) {
            o.builtInFiscal = true;
            o.general = "[Fiscal]\nDll=FiscalDrv.dll\nFuel=1\n";
            o.rulesXml = ServiceLoginRules();
        }));
        // The demo tool fills the rig's own directory, so each test gets a fresh station. Its
        // output is discarded and only the exit status counts.
        const std::string setUp = std::string(TILLANT_BIN_DIR) + "/tillant-demo-data --station-driver " +
                                  TILLANT_BIN_DIR + "/libFiscalDrv.so " + rig->dir.Path() + " >/dev/null";
        ASSERT_EQ(std::system(setUp.c_str()), 0);
        // One goods row; the same text serves as the name and as the receipt name, and every row
        // gets tax 1 at 21 percent.
        auto goods = [](int id, const char* code, const char* name, double price, int type) {
            return demo::TRow{{"id", platform::Variant(id)},         {"code", platform::Variant(code)},
                              {"name", platform::Variant(name)},     {"check_name", platform::Variant(name)},
                              {"price_sale", platform::Variant(price)}, {"tax", platform::Variant(1)},
                              {"tax_pcnt", platform::Variant(21.0)}, {"type", platform::Variant(type)}};
        };
        // The 95 fuel costs 1.659 a litre, and the amounts in the pump test follow from it: 10
        // litres make 16.59.
        demo::WriteTable(rig->dir.File("Data"), *FindImportLayout("Code.dbf"),
                         {goods(1, "1001", "Maize", 0.85, 0), goods(11, "9501", "Degviela 95", 1.659, 5)});
        setenv("TILLANT_FISCALDRV_DIR", rig->dir.Path().c_str(), 1);
        rig->Start();
        ASSERT_TRUE(rig->S().HasFuelSubsystem());
        // Keys 3 and 62 carry the cashier and the password, the pair that the service rules above
        // are meant for.
        rig->Key(3, "99");
        rig->Key(62, "9");
        ASSERT_TRUE(rig->S().Sman->IsLoggedIn());
        rig->Key(10);
    }
    // The rig goes first, so the program shuts down while the driver's directory is still set. The
    // variable is then removed so that it does not leak into later tests.
    void TearDown() override {
        rig.reset();
        unsetenv("TILLANT_FISCALDRV_DIR");
    }

    TState& S() { return rig->S(); }
    TPump& Pump(int n) { return *FindPumpByNumber(S().FuelSubsystem->Pumps(), n); }
    // Key 1000 with the form played by `play`; the number of times it showed.
    int Open(const std::function<int(TFormFuelConfig&)>& play) {
        int shown = 0;
        // The runner stands in for showing the dialog: the lambda plays the form and its return
        // value becomes the dialog's result. The cast is to a reference, so a dialog of another
        // type throws instead of being played as this form.
        const TModalFormRunner old = SetModalFormRunner([&](QDialog& dialog) {
            ++shown;
            auto& form = dynamic_cast<TFormFuelConfig&>(dialog);
            return play(form);
        });
        // The form is played inside this call, so the count is final when it returns and the
        // previous runner can be put back.
        rig->Key(1000);
        SetModalFormRunner(old);
        return shown;
    }
    // The answerer's history is not emptied between openings, so this returns the info messages of
    // the whole test so far, in order.
    std::vector<std::string> Told() {
        std::vector<std::string> told;
        for (const auto& d : rig->answerer->shown)
            if (d.kind == "info") told.push_back(d.text);
        return told;
    }
    // The five records of each pump (four unpaid slots and the current
    // order) as the fiscal device keeps them.
    std::vector<std::string> DeviceRecords() {
        std::vector<std::string> records;
        for (int p = 0; p < S().FuelSubsystem->Pumps().Count(); ++p) {
            // The device is asked by the pump's interface index, which need not be its position in
            // the list.
            const int index = S().FuelSubsystem->Pumps().Get(p)->InterfaceIndex();
            for (int place = 0; place < kResumedPlaces; ++place) {
                // Zeroed for each record, so bytes the device leaves alone compare equal between
                // two snapshots.
                uint8_t bytes[kResumedFillingSize] = {};
                S().FuelFiscal->GetResumedFilling(index, place, bytes, kResumedFillingSize);
                // The explicit length keeps zero bytes inside the record; a plain C string would
                // stop at the first one.
                records.emplace_back(reinterpret_cast<const char*>(bytes), kResumedFillingSize);
            }
        }
        return records;
    }
    // A touch on the frame's key of that caption, as the technician gives it.
    static void Press(QWidget& frame, const char* caption) {
        // The caption must match exactly and the first match is clicked. A missing key is a
        // non-fatal failure, so the rest of the test still runs.
        for (QPushButton* key : frame.findChildren<QPushButton*>())
            if (key->text() == QString::fromUtf8(caption)) return key->click();
        ADD_FAILURE() << "no key " << caption;
    }
    // Puts the text straight into the display, replacing what was there; the frame's key pressed
    // next takes it from the display.
    static void Type(TFormFuelConfig& form, const char* text) { form.Display().setText(QString::fromUtf8(text)); }
    // A cell without an item reads as empty text, so the two cannot be told apart here.
    static std::string Cell(QTableWidget& grid, int row, int column) {
        return grid.item(row, column) ? grid.item(row, column)->text().toStdString() : "";
    }

    std::unique_ptr<ProgramRig> rig;
};

TEST_F(FuelConfig, OpensOnTheFuelFrameAndLeavesAsItWasClosed) {
    const uint8_t before = S().Regim;
    // Filled only while the form is open; comparing it with a one-element list later also proves
    // the lambda ran once.
    std::vector<uint8_t> regimsWhileOpen;
    ASSERT_EQ(Open([&](TFormFuelConfig& form) {
                  regimsWhileOpen.push_back(S().Regim);
                  EXPECT_EQ(form.CurrentFrame(), TFormFuelConfig::FrameFuels);
                  EXPECT_EQ(form.ShownFrame(), &form.FuelFrame());
                  // The grid has one row more than there are fuels: the empty row at the end.
                  EXPECT_EQ(form.FuelFrame().Grid().rowCount(), S().FuelSubsystem->Fuels().Count() + 1);
                  // Add, Save, "Kasē" and "Izeja" on the function keys; five side keys.
                  EXPECT_EQ(form.FunctionKeyboard()->CurrentPanel()->buttons.Count(), 4);
                  EXPECT_EQ(form.SideKeyboard()->CurrentPanel()->buttons.Count(), 5);
                  form.OnKey(1010, "");   // Add with nothing typed
                  EXPECT_EQ(form.FuelFrame().Grid().rowCount(), S().FuelSubsystem->Fuels().Count() + 1);
                  form.OnKey(173, "");
                  return form.result();
              }),
              1);
    EXPECT_EQ(regimsWhileOpen, std::vector<uint8_t>{regSelectCode});
    EXPECT_EQ(S().Regim, before) << "Izeja: the regim it had";
    // The single message comes from Add with an empty number, which also left the row count alone.
    EXPECT_EQ(Told(), std::vector<std::string>{" Vvidite nomer "});

    // The second opening leaves by the other key, to show that the two exits end in different
    // regims.
    ASSERT_EQ(Open([&](TFormFuelConfig& form) {
                  form.OnKey(1012, "");
                  return form.result();
              }),
              1);
    EXPECT_EQ(S().Regim, regStartCheck) << "Kasē: back to the receipt";
}

// A save writes every pump's configuration and nothing else of it: the four
// unpaid fillings and the current order stay as the device keeps them.
TEST_F(FuelConfig, SavingPumpsKeepsTheirUnpaidFillingsAndTheStripShowsTheNewPump) {
    // Sums follow the 1.659 price: 12.5 litres give 20.7375, rounded to 20.74, and 3 litres give
    // 4.977, rounded to 4.98.
    ASSERT_NE(Pump(1).Fillings().AddFilling(0, 1, TQuantity(), Litres("12.5"), TSumm(), Money("20.74"), 0), nullptr);
    ASSERT_NE(Pump(1).Fillings().AddFilling(0, 1, TQuantity(), Litres("3"), TSumm(), Money("4.98"), 0), nullptr);
    // The tag 77 is an arbitrary mark, read back after the save to show that the same order is
    // still there.
    ASSERT_TRUE(Pump(2).PlaceOrder(1, Litres("10"), Money("16.59"), 77));
    Pump(3).Block();
    // Taken after the fillings and the order are in place and before the form opens, so a later
    // difference can only come from the form's work.
    const std::vector<std::string> records = DeviceRecords();
    ASSERT_NE(S().PumpStrip, nullptr);
    // Gives the four pumps a known idle state, so the strip's notes do not depend on what a link
    // reported.
    for (int n = 1; n <= 4; ++n) Pump(n).Status().Update(PumpIdle, 0, TQuantity(), TSumm());
    StartFuelScreens(S());
    FuelTick(S());
    const TCallStatusTexts blocked = CallStatusTexts(1, false, 0, true, 0);
    // Upper and lower text joined by a bar, the form in which NoteOf is compared. NoteOf counts
    // from zero, so pump 3 is index 2.
    const std::string blockedNote = blocked.upper + "|" + blocked.lower;
    ASSERT_EQ(S().PumpStrip->NoteOf(2), blockedNote) << "pump 3 shows it is blocked";
    const int pumps = S().PumpStrip->PumpCount();

    ASSERT_EQ(Open([&](TFormFuelConfig& form) {
                  form.OnKey(1003, "");
                  EXPECT_EQ(form.CurrentFrame(), TFormFuelConfig::FramePumps);
                  TFuelControlPumpFrame& frame = form.PumpFrame();
                  EXPECT_EQ(frame.Grid().rowCount(), pumps + 1);
                  EXPECT_EQ(frame.Picked(), 0);
                  Type(form, "7");
                  Press(frame, "Chanel");
                  EXPECT_EQ(form.Display().text(), "") << "the key empties the display";
                  Type(form, "90");
                  Press(frame, "MaxQn");
                  EXPECT_EQ(Cell(frame.Grid(), 0, 10), "7");
                  EXPECT_EQ(Cell(frame.Grid(), 0, 13), "90.000");
                  // Nozzle 1 of pump 2 draws from tank 2.
                  frame.PumpScrollDownClick();
                  // The tank grid starts on its first row, so one step down picks tank 2; the key
                  // "1" then gives that tank to nozzle 1 of the picked pump.
                  frame.FuelScrollDownClick();   // tank 2 picked in the tank grid
                  Press(frame, "1");
                  // Saves all pumps at once, including pump 3, which was not edited; that is why
                  // its block is gone below.
                  form.OnKey(1013, "");
                  return form.result();
              }),
              1);
    EXPECT_EQ(Pump(1).Channel(), 7);
    // Quantities are held in thousandths: 90 typed shows as 90.000 and is stored as 90000.
    EXPECT_EQ(Pump(1).MaximumOrder().value, 90000);
    EXPECT_EQ(Pump(2).NozzleTanks()[0], 2);
    EXPECT_EQ(DeviceRecords(), records) << "no unpaid slot and no current order was touched";
    EXPECT_EQ(Pump(1).Fillings().UsedCount(), 2);
    EXPECT_TRUE(Pump(2).Fillings().HasCurrentOrder());
    EXPECT_EQ(Pump(2).Fillings().GetOrderTag(), 77);
    EXPECT_FALSE(Pump(3).IsBlocked()) << "a save clears the pump's flags";
    // The strip is compared only after a tick, which brings it up to date with the model.
    FuelTick(S());
    EXPECT_NE(S().PumpStrip->NoteOf(2), blockedNote) << "the strip shows what the save wrote";
    for (int p = 0; p < S().FuelSubsystem->Pumps().Count(); ++p) {
        const TFuelFiscalPump saved = S().FuelFiscal->GetPump(p);
        EXPECT_EQ(saved.type, 0) << p;
        EXPECT_EQ(saved.selector, 2) << p;
    }
    EXPECT_EQ(S().FuelFiscal->GetPump(0).channel, 7);

    // A new pump: its button is on the strip at once; a number in use is refused.
    ASSERT_EQ(Open([&](TFormFuelConfig& form) {
                  form.OnKey(1003, "");
                  // Number 2 is taken, so this adds no row and gives the one message checked
                  // below. The next number is free: with four pumps it is 5.
                  form.OnKey(1010, "2");
                  form.OnKey(1010, std::to_string(pumps + 1));
                  EXPECT_EQ(form.PumpFrame().Grid().rowCount(), pumps + 2);
                  // Picked counts from zero, so the old pump count is the index of the new row.
                  EXPECT_EQ(form.PumpFrame().Picked(), pumps);
                  // No save key is pressed in this opening: adding a pump reaches the strip
                  // immediately, unlike edits to its cells.
                  EXPECT_EQ(S().PumpStrip->PumpCount(), pumps + 1);
                  form.OnKey(1012, "");
                  return form.result();
              }),
              1);
    EXPECT_EQ(Told(), std::vector<std::string>{"Nomer uzhe est"});
    EXPECT_EQ(S().PumpStrip->PumpCount(), pumps + 1);
    // The new pump brings its own set of records, five more than before.
    EXPECT_EQ(DeviceRecords().size(), records.size() + kResumedPlaces);
}

TEST_F(FuelConfig, FuelAndTankFramesEditTheirCopiesAndSaveThem) {
    // A reference to the live list, which grows with the save; the count is therefore kept from
    // before the form opens.
    TFuelsList& fuels = S().FuelSubsystem->Fuels();
    const int count = fuels.Count();
    ASSERT_EQ(Open([&](TFormFuelConfig& form) {
                  TFuelControlFuelFrame& frame = form.FuelFrame();
                  // The new fuel lands at index count with number count + 1, and its name stays
                  // empty until typed.
                  form.OnKey(1010, std::to_string(count + 1));
                  EXPECT_EQ(frame.Grid().rowCount(), count + 2);
                  EXPECT_EQ(frame.Picked(), count);
                  EXPECT_EQ(Cell(frame.Grid(), count, 0), std::to_string(count + 1));
                  EXPECT_EQ(Cell(frame.Grid(), count, 1), "");
                  Type(form, "Gāze");
                  Press(frame, "Nosaukums");
                  Type(form, "0.899");
                  Press(frame, "Cena");
                  Type(form, "abc");
                  Press(frame, "Cena");   // not a price: said, the copy keeps its value
                  Type(form, "x1");
                  Press(frame, "Dec zir");   // not a number
                  Type(form, "7001");
                  Press(frame, "Code");
                  EXPECT_EQ(Cell(frame.Grid(), count, 1), "Gāze");
                  // Still 0.899 after "abc" was refused.
                  EXPECT_EQ(Cell(frame.Grid(), count, 2), "0.899");
                  // The fuels are saved before the tank frame opens, so that the new fuel is there
                  // for tank 1 to choose.
                  form.OnKey(1013, "");

                  // Tank 1 takes the last fuel and a minimum of 100.
                  form.OnKey(1002, "");
                  EXPECT_EQ(form.CurrentFrame(), TFormFuelConfig::FrameTanks);
                  TFuelControlTankFrame& tanks = form.TankFrame();
                  Type(form, "100");
                  Press(tanks, "Min");
                  // More steps than there are fuels, to show that the scroll stops at the last
                  // one. With count + 1 fuels that is row count.
                  for (int i = 0; i < count + 3; ++i) tanks.FuelScrollDownClick();   // never onto the empty row
                  EXPECT_EQ(tanks.FuelGrid().currentRow(), count);
                  Press(tanks, "SelectFuel");
                  form.OnKey(1013, "");
                  form.OnKey(173, "");
                  return form.result();
              }),
              1);
    ASSERT_EQ(fuels.Count(), count + 1);
    const TFuel& gas = *fuels.Get(count);
    EXPECT_EQ(gas.Number(), count + 1);
    // The model keeps names in code page 1257, so the name is converted before it is compared with
    // the UTF-8 literal.
    EXPECT_EQ(platform::Cp1257ToUtf8(gas.Name()), "Gāze");
    // Prices are held in thousandths: 0.899 is 899.
    EXPECT_EQ(gas.Price().value, 899);
    EXPECT_EQ(gas.Code(), "7001");
    for (int i = 0; i < fuels.Count(); ++i) EXPECT_EQ(S().FuelFiscal->GetFuel(i).unit, "L.") << i;
    const TTank& tank1 = *FindTankByNumber(S().FuelSubsystem->Tanks(), 1);
    EXPECT_EQ(tank1.Minimum(), 100);
    EXPECT_EQ(tank1.FuelNumber(), count + 1);
    // The model refers to a fuel by number, the device by zero-based index: number count + 1 is
    // index count.
    EXPECT_EQ(S().FuelFiscal->GetTank(0).fuelIndex, count);
    EXPECT_EQ(Told().size(), 2u) << "the bad price and the bad number: " << ::testing::PrintToString(Told());
}

TEST_F(FuelConfig, TheServiceConsoleAndTheAutomatsAreReachedFromTheSideKeys) {
    ASSERT_EQ(Open([&](TFormFuelConfig& form) {
                  // Moves off the fuel frame first, so that the unchanged current frame after key
                  // 1035 is not just the one the form opens on.
                  form.OnKey(1002, "");
                  form.OnKey(1035, "");
                  EXPECT_EQ(form.ShownFrame(), &form.ServiceFrame());
                  EXPECT_EQ(form.CurrentFrame(), TFormFuelConfig::FrameTanks) << "the service frame is no current frame";
                  EXPECT_EQ(form.KeyboardEdit(), &form.ServiceFrame().Input()) << "the keys type on the console";
                  form.ServiceFrame().ShowConsole();
                  // The console acts on the live model with no save: the filling it makes on pump
                  // 1 is still counted after the form closes.
                  EXPECT_EQ(form.ServiceFrame().RunCommand("FULL;1;1;2"), "Ok, resume number = 1");
                  form.OnKey(207, "");
                  EXPECT_EQ(form.ShownFrame(), &form.AutomatFrame());
                  EXPECT_EQ(form.CurrentFrame(), TFormFuelConfig::FrameAutomats);
                  // Leaving the console gives the keys back to the form's display.
                  EXPECT_EQ(form.KeyboardEdit(), &form.Display());
                  form.OnKey(1012, "");
                  return form.result();
              }),
              1);
    EXPECT_EQ(Pump(1).Fillings().UsedCount(), 1);
}

TEST_F(FuelConfig, AnEditNotSavedIsGoneWhenTheFormIsActivatedAgain) {
    ASSERT_EQ(Open([&](TFormFuelConfig& form) {
                  form.OnKey(1003, "");
                  Type(form, "9");
                  Press(form.PumpFrame(), "Chanel");
                  EXPECT_EQ(Cell(form.PumpFrame().Grid(), 0, 10), "9");
                  form.BuildEditCopies();   // what every activation does
                  // The copy is rebuilt from the model, so the cell shows the pump's real channel
                  // again.
                  EXPECT_EQ(Cell(form.PumpFrame().Grid(), 0, 10), std::to_string(Pump(1).Channel()));
                  // Saving now writes the rebuilt copies; if the 9 had survived anywhere in them,
                  // it would reach the pump and fail the last check.
                  form.OnKey(1013, "");
                  form.OnKey(1012, "");
                  return form.result();
              }),
              1);
    EXPECT_NE(Pump(1).Channel(), 9);
}

}  // namespace
