// The program on its own fiscal device over the simulated module: start,
// login, exit, with the journal named by the module's shift.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "devices/fiscal/fiscal_module.h"
#include "tests/controller/state/program_rig.h"

extern char** environ;

namespace {

// fiskmod-sim on a socket of this test program, started initialised.
class Simulator {
public:
    explicit Simulator(const std::string& folder)
        // The module library takes the socket path when it is first loaded.
        : socket_("/tmp/tillant-state-fiskmod-" + std::to_string(getpid()) + ".sock") {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string program = std::string(TILLANT_BIN_DIR) + "/fiskmod-sim";
        std::vector<std::string> args = {program, "--socket", socket_, "--state", folder + "/fm.state", "--initialised"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("spawn fiskmod-sim");
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        // It says when it takes connections.
        std::string said;
        char c;
        while (said.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) said += c;
        close(out[0]);
        if (said.find("listening") == std::string::npos) throw std::runtime_error("fiskmod-sim: " + said);
        setenv("TILLANT_FISKMOD_SIM", socket_.c_str(), 1);
    }
    ~Simulator() {
        unsetenv("TILLANT_FISKMOD_SIM");
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        unlink(socket_.c_str());
    }

private:
    std::string socket_;
    pid_t pid_ = -1;
};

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
