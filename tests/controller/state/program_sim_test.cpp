// The program on its own fiscal device over the simulated module: start,
// login, exit, with the journal named by the module's shift.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "devices/fiscal/fiscal_module.h"
#include "tests/controller/state/fiskmod_sim.h"
#include "tests/controller/state/program_rig.h"

namespace {

using fiskmodsim::Simulator;

TEST(ProgramOnTheModule, StartsLogsInAndLeavesWithItsJournalRecords) {
    TempFolder simFolder;
    Simulator simulator(simFolder.Path());
    {
        ProgramRig rig(ProgramRig::With([](ProgramRig::Options& o) { o.builtInFiscal = true; }));
        rig.Start();
        TState& s = rig.S();
        ASSERT_NE(s.Fiscal, nullptr);
        EXPECT_EQ(s.Regim, regStart);
        EXPECT_EQ(rig.answerer->Count("info"), 0) << rig.answerer->shown[0].text;
        rig.Key(3, "2");
        EXPECT_EQ(s.Regim, regStartCheck);
        rig.answerer->answers = {true};
        rig.Key(1);
        EXPECT_EQ(rig.JournalOperations(), std::vector<int>({11, 14}));
        // The journal is named by the module's shift.
        EXPECT_EQ(s.DataAccess->Journal->ShiftName().substr(0, 4), "0001");
    }
    FiscalModule::Free();
}

}  // namespace
