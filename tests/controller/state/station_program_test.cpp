// The program at a fuel station: [Fiscal] Dll with Fuel=1 over the stand-in
// driver whose fuel view holds the demo station.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "devices/fiscal/external/fuel_fiscal_external.h"
#include "fuel/model/fuel_subsystem.h"
#include "fuel/model/pump.h"
#include "screens/fuel/pump_strip.h"
#include "tests/controller/state/program_rig.h"

namespace {

// The rig's settings with the fiscal section of a station ahead of its own
// (the first section of a name is the one read).
ProgramRig::Options Station() {
    return ProgramRig::With([](ProgramRig::Options& o) {
        o.builtInFiscal = true;
        o.general = "[Fiscal]\nDll=FiscalDrv.dll\nFuel=1\n";
    });
}

TEST(StationProgram, StartsWithTheDevicesFuelModelAndThePumpStrip) {
    ProgramRig rig(Station());
    const std::string setUp = std::string(TILLANT_BIN_DIR) + "/tillant-demo-data --station-driver " + TILLANT_BIN_DIR +
                              "/libFiscalDrv.so " + rig.dir.Path() + " >/dev/null";
    ASSERT_EQ(std::system(setUp.c_str()), 0);
    setenv("TILLANT_FISCALDRV_DIR", rig.dir.Path().c_str(), 1);
    rig.Start();
    unsetenv("TILLANT_FISCALDRV_DIR");

    TState& s = rig.S();
    ASSERT_NE(dynamic_cast<TFuelFiscalExternal*>(s.Fiscal.get()), nullptr);
    ASSERT_TRUE(s.HasFuelSubsystem());
    TFuelSubsystem& model = *s.FuelSubsystem;
    EXPECT_TRUE(model.Loaded());
    EXPECT_EQ(model.Fuels().Count(), 3);
    EXPECT_EQ(model.Tanks().Count(), 3);
    EXPECT_EQ(model.Pumps().Count(), 4);
    EXPECT_EQ(FuelSubsystem::FindTankByNumber(model.Tanks(), 2)->GetRest().value, 8000000);
    EXPECT_NE(model.Link(), nullptr);
    EXPECT_NE(model.AutomatTable, nullptr);

    // The pump strip and the fuel side panel take the PLU keys' place.
    ASSERT_NE(s.PumpStrip, nullptr);
    EXPECT_EQ(s.PumpStrip->PumpCount(), 4);
    rig.Key(3, "1");
    rig.Key(62, "77");
    ASSERT_EQ(s.Regim, regStartCheck);
    EXPECT_EQ(s.SubState, 3);
}

}  // namespace
