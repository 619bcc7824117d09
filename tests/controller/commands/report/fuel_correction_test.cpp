// The keys of the prepaid fuel receipt correction (regim Korekcija3) over a
// fuel model of two pumps.
#include <gtest/gtest.h>

#include <fstream>

#include "controller/commands/report_commands.h"
#include "fuel/fuel_subsystem.h"
#include "platform/ini/ini.h"
#include "tests/controller/commands/report/report_rig.h"
#include "tests/support/amount_text.h"
#include "tests/support/recording_fuel_fiscal.h"
#include "tests/support/recording_fuel_link.h"

namespace {

using namespace FuelSubsystem;


// Registers the recording device by plain pointer for as long as this object lives. The destructor
// clears the pointer, so nothing is left pointing at a destroyed device when the next test starts.
struct FuelStation {
    FuelStation() { SetFuelFiscal(&fuelFiscal); }
    ~FuelStation() { SetFuelFiscal(nullptr); }
    RecordingFuelFiscal fuelFiscal;
};

class FuelCorrection : public ::testing::Test {
protected:
    void SetUp() override {
        // One fuel, one tank and two pumps that both draw from tank index 0. The second pump
        // exists so that a receipt can be busy on a pump other than the shown one.
        station.fuelFiscal.Fuels[0] = {"95", Price("1.250"), 1, 3, "L.", "9501"};
        station.fuelFiscal.Tanks[0] = {"T1", 0, 100, 9000, 5000, 0};
        station.fuelFiscal.Pumps[0].tankIndexes = {0, -1, -1, -1, -1, -1, -1, -1};
        station.fuelFiscal.Pumps[0].channel = 1;
        station.fuelFiscal.Pumps[1].tankIndexes = {0, -1, -1, -1, -1, -1, -1, -1};
        station.fuelFiscal.Pumps[1].channel = 2;
        r.Start();
        TState& s = r.S();
        auto model = std::make_unique<TFuelSubsystem>();
        model->SetLink(std::make_unique<RecordingFuelLink>());
        const std::string path = r.rig.dir.File("Fuel.ini");
        // Deleting the fillings of a receipt tolerates 0.5 l either way.
        std::ofstream(path) << "[FuelController]\nClearOrderManualUnderflow=0.5\nClearOrderManualOverflow=0.5\n";
        platform::IniFile ini(path);
        model->Load(ini);
        // The state takes ownership once the link is set and the settings are loaded; TearDown
        // releases the model again.
        s.FuelSubsystem = std::move(model);
        s.CurrentPump = 0;   // the first place of the pump list: pump 1
        // The shown slot counts from one while GetSlot counts from zero, so this is the slot that
        // Dose fills.
        SetShownFuelSlot([] { return 1; });
    }
    void TearDown() override {
        // The hook is not part of the rig and would outlive the test, so it is reset here.
        SetShownFuelSlot(nullptr);
        r.S().FuelSubsystem.reset();
    }
    static TFuelPrice Price(const char* text) {
        TFuelPrice p;
        p.SetText(text);
        return p;
    }
    // The result of Find is dereferenced unchecked, so n must be one of the two pumps set up
    // above.
    TPump& Pump(int n) { return *r.S().FuelSubsystem->Pumps().Find(n); }
    // The shown slot: a prepaid dose of the receipt 41.
    void Dose(const char* ordered, const char* done) {
        Pump(1).Fillings().GetSlot(0)->Set(1, 1, Litres(ordered), Litres(done), TSumm::OfValue(1250),
                                           TSumm::OfValue(0), 41);
    }

    // Declared before the rig so that it is built first and destroyed last, keeping the device
    // registered for the rig's whole life.
    FuelStation station;
    ReportRig r;
};

TEST_F(FuelCorrection, TheRegimIsEnteredFromAnIdleReceiptAndLeftToWhereItCameFrom) {
    TState& s = r.S();
    ASSERT_EQ(s.Regim, regStartCheck);
    r.Key(1027);
    EXPECT_EQ(s.Regim, regKorekcija3);
    // The regim to return to is remembered on entry, and key 1023 goes back to it.
    EXPECT_EQ(s.SavedRegim, regStartCheck);
    r.Key(1023);
    EXPECT_EQ(s.Regim, regStartCheck);
}

TEST_F(FuelCorrection, AReceiptWhoseDoseIsStillFillingIsNotCorrected) {
    TState& s = r.S();
    Dose("10", "0");
    // The running order is on pump 2 and shares nothing with the shown slot but receipt 41, so the
    // receipt number is what links them.
    Pump(2).Fillings().SetCurrentOrder(1, Litres("5"), TSumm::OfValue(625), 41);
    r.Key(1027);
    r.Key(1024);
    EXPECT_EQ(r.A().shown.back().text, MessageText("FromFuelToCheck"));
    EXPECT_EQ(s.Regim, regKorekcija3);
}

// With 10 litres ordered and none filled the gap is far beyond the 0.5 allowed, so the slot is
// kept. With 10 of 10 the gap is zero and the slot is emptied.
TEST_F(FuelCorrection, FillingsAreDeletedOnlyWithinTheOrderTolerance) {
    TState& s = r.S();
    Dose("10", "0");
    r.Key(1027);
    r.Key(1026);
    EXPECT_EQ(r.A().shown.back().text, MessageText("FuelCheckResetError"));
    EXPECT_EQ(s.Regim, regKorekcija3);
    Dose("10", "10");
    r.Key(1026);
    EXPECT_EQ(s.Regim, regStartCheck);
    EXPECT_TRUE(Pump(1).Fillings().GetSlot(0)->IsEmpty());
}

TEST_F(FuelCorrection, WithoutAShownSlotTheKeysBeep) {
    // Takes away the slot that SetUp showed.
    SetShownFuelSlot(nullptr);
    r.Key(1027);
    for (int command : {1024, 1025, 1026}) {
        // Cleared for each key, so a beep from the previous one cannot satisfy the check.
        r.A().shown.clear();
        r.Key(command);
        ASSERT_FALSE(r.A().shown.empty());
        EXPECT_EQ(r.A().shown.back().kind, "beep");
    }
}

// One dose with 4 of 10 litres filled blocks two separate operations: the Z report, even after a
// yes, and the correction of receipt 41.
TEST_F(FuelCorrection, UnpaidFillingsStopTheZReportAndTheCorrectionOfTheirReceipt) {
    TState& s = r.S();
    Dose("10", "4");
    r.A().answers = {true};
    r.Key(41);
    EXPECT_EQ(r.A().shown.back().text, MessageText("SlotsActive"));
    EXPECT_EQ(r.F().Count("ZReport"), 0);
    r.Key(141);
    ASSERT_EQ(s.Regim, regKorekcija2);
    // Here 41 is the typed receipt number, matching the one in Dose; the Key(41) above is the Z
    // report command.
    r.Key(140, "41");
    EXPECT_EQ(r.A().shown.back().text, MessageText("CorectionNotCompleted"));
    EXPECT_EQ(s.Regim, regKorekcija2);
}

}  // namespace
