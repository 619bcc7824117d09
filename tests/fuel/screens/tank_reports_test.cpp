// The fuel screens of the program at a fuel station: the real controller with
// the fuel adapter over the stand-in driver that keeps the demo station.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "controller/state/state.h"
#include "tests/controller/state/program_rig.h"

namespace {

// The tank report regims (the report commands' own).
constexpr uint8_t regTankShort = 65, regTankFull = 66;

class StationScreens : public ::testing::Test {
protected:
    void SetUp() override {
        rig = std::make_unique<ProgramRig>(ProgramRig::With([](ProgramRig::Options& o) {
            o.builtInFiscal = true;
            o.general = "[Fiscal]\nDll=FiscalDrv.dll\nFuel=1\n";
        }));
        const std::string setUp = std::string(TILLANT_BIN_DIR) + "/tillant-demo-data --station-driver " +
                                  TILLANT_BIN_DIR + "/libFiscalDrv.so " + rig->dir.Path() + " >/dev/null";
        ASSERT_EQ(std::system(setUp.c_str()), 0);
        setenv("TILLANT_FISCALDRV_DIR", rig->dir.Path().c_str(), 1);
        rig->Start();
        ASSERT_TRUE(rig->S().HasFuelSubsystem());
    }
    void TearDown() override {
        rig.reset();
        unsetenv("TILLANT_FISCALDRV_DIR");
    }
    std::unique_ptr<ProgramRig> rig;
};

TEST_F(StationScreens, TheTankReportsPrintThroughTheFuelDevice) {
    TState& s = rig->S();
    s.Fiscal->ZReport();   // one closed shift for the reports to cover
    const std::string before = rig->Read("fiscaldrv.paper");

    s.SetRegim(regSpecReports);
    rig->Key(197);
    ASSERT_EQ(s.Regim, regTankShort);
    rig->Key(77);   // no range yet: a beep, nothing printed
    EXPECT_EQ(rig->Read("fiscaldrv.paper"), before);
    rig->Key(73, "1");
    rig->Key(74, "99");
    rig->Key(77);
    const std::string shortReport = rig->Read("fiscaldrv.paper").substr(before.size());
    EXPECT_NE(shortReport.find("IZSAKTA TANKU ATSKAITE"), std::string::npos) << shortReport;
    EXPECT_EQ(shortReport.find("Z 1"), std::string::npos) << "the short report lists no shifts";

    rig->Key(72);
    ASSERT_EQ(s.Regim, regSpecReports);
    rig->Key(196);
    ASSERT_EQ(s.Regim, regTankFull);
    const std::string beforeFull = rig->Read("fiscaldrv.paper");
    rig->Key(75, "1.1.2000");
    rig->Key(76, "31.12.2099");
    rig->Key(77);
    const std::string fullReport = rig->Read("fiscaldrv.paper").substr(beforeFull.size());
    EXPECT_NE(fullReport.find("PILNA TANKU ATSKAITE"), std::string::npos) << fullReport;
    EXPECT_NE(fullReport.find("Tanks 1"), std::string::npos) << fullReport;
}

}  // namespace
