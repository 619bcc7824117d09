// libfiskmod.so as a caller binds it: by dlopen, through its two exports.
// No module is plugged in here, so every module request ends in 902.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include <string>

#include "fiskmod.h"
#include "tests/libs/fiskmod/fixture.h"

namespace fiskmod::test {
namespace {

class FiskmodExports : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("TILLANT_FISKMOD_USB_VID");
        unsetenv("TILLANT_FISKMOD_USB_PID");
        handle_ = dlopen((std::string(TILLANT_BIN_DIR) + "/libfiskmod.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        run_ = reinterpret_cast<FiscalRunCmdProc>(dlsym(handle_, "FiscalRunCmd"));
        debug_ = reinterpret_cast<SetDebugLevelProc>(dlsym(handle_, "SetDebugLevel"));
        ASSERT_NE(run_, nullptr);
        ASSERT_NE(debug_, nullptr);
    }
    void TearDown() override
    {
        if (handle_ != nullptr)
            dlclose(handle_);
    }

    Result Run(const char* request, int echo = 1)
    {
        char buffer[1024] = "untouched";
        int status = run_(request, buffer, sizeof buffer, echo);
        return {status, buffer};
    }

    TempFolder folder;
    void* handle_ = nullptr;
    FiscalRunCmdProc run_ = nullptr;
    SetDebugLevelProc debug_ = nullptr;
};

TEST_F(FiskmodExports, WithoutAModuleRequestsFailToOpen)
{
    Result r = Run("read_x");
    EXPECT_EQ(r.status, 902);
    EXPECT_EQ(r.text, "read_x,ERR,902,ERROR OPEN FISCAL UNIT");
    EXPECT_EQ(Run("read_x", 0).text, "");

    // Ids of a module that is not on any bus.
    setenv("TILLANT_FISKMOD_USB_VID", "FFFF", 1);
    setenv("TILLANT_FISKMOD_USB_PID", "FFFE", 1);
    EXPECT_EQ(Run("read_serial_number").status, 902);

    EXPECT_NE(ReadText(folder.Path() + "/ferror.err").find("read_x,ERR,902,ERROR OPEN FISCAL UNIT\n"),
              std::string::npos);
    EXPECT_EQ(Run("READ_XX").status, 201);
}

TEST_F(FiskmodExports, OnlineServerBesideTheLibraryIsBoundAtLoad)
{
    Result r = Run("ONLINE_SERVER_ASK_INFO,a,b");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text, "1");
    EXPECT_EQ(Run("ONLINE_SERVER_ABORT").text, "untouched");
}

TEST_F(FiskmodExports, OnlyTheTwoExportsAreVisible)
{
    EXPECT_EQ(dlsym(handle_, "_ZN7fiskmod6Engine6RunCmdEPKcPcii"), nullptr);
    EXPECT_EQ(dlsym(handle_, "ServerAskInfo"), nullptr);
}

// A caller that unloads the library and loads it again gets a fresh one:
// nothing pins the first load, with its state, in the process.
TEST_F(FiskmodExports, LastCloseUnloadsTheLibrary)
{
    const std::string path = std::string(TILLANT_BIN_DIR) + "/libfiskmod.so";
    Run("read_x");
    ASSERT_EQ(dlclose(handle_), 0);
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(handle_, nullptr) << "still loaded after its last dlclose";
}

TEST_F(FiskmodExports, DebugLevelAndFile)
{
    EXPECT_STREQ(debug_(1, "debug.log"), "debug.log");
    Run("read_x");
    std::string log = ReadText(folder.Path() + "/debug.log");
    EXPECT_NE(log.find("read_x\n"), std::string::npos) << log;
    EXPECT_NE(log.find("No interfaces found\n"), std::string::npos) << log;

    EXPECT_STREQ(debug_(0, nullptr), "debug.log");   // the name stays
    Run("read_x");
    EXPECT_EQ(ReadText(folder.Path() + "/debug.log"), log);

    std::string longName(300, 'n');
    EXPECT_EQ(std::string(debug_(0, longName.c_str())), std::string(259, 'n'));
}

// The library over the simulator program, chosen at load time by
// TILLANT_FISKMOD_SIM.
class FiskmodWithSimulator : public FiskmodExports {
protected:
    void SetUp() override
    {
        socket_ = folder.Path() + "/module.sock";
        state_ = folder.Path() + "/module.state";
        std::string program = std::string(TILLANT_BIN_DIR) + "/fiskmod-sim";
        std::vector<std::string> args = {program, "--socket", socket_, "--state", state_, "--serial", "LV77"};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        // Waits for the simulator's socket to appear; the long bound only
        // guards against a simulator that never starts (a loaded machine
        // may take seconds to start a sanitizer build).
        for (int i = 0; i < 12000 && !std::filesystem::exists(socket_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(std::filesystem::exists(socket_));
        setenv("TILLANT_FISKMOD_SIM", socket_.c_str(), 1);
        FiskmodExports::SetUp();
    }
    void TearDown() override
    {
        FiskmodExports::TearDown();
        unsetenv("TILLANT_FISKMOD_SIM");
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    std::string socket_;
    std::string state_;
    pid_t pid_ = -1;
};

TEST_F(FiskmodWithSimulator, RecordsGoToTheModuleAndComeBack)
{
    EXPECT_EQ(Run("read_serial_number", 0).text, "LV77");
    std::string record = "BE" + std::string(958, 'A');
    EXPECT_EQ(Run(("write_x," + record).c_str()).text, "write_x,OK");
    EXPECT_EQ(Run("read_x", 0).text, record);
    EXPECT_EQ(Run(("write_z," + record).c_str()).status, 0);
    EXPECT_EQ(Run("read_blocks", 0).text, "1");
    EXPECT_EQ(Run("read_z_on_number,1", 0).text, "1," + record);
    EXPECT_EQ(Run("read_z_on_number,5").text, "read_z_on_number,ERR,11,Z NOT FOUND");

    // The simulator keeps its memory in its state file.
    EXPECT_NE(ReadText(state_).find("x=" + record + "\n"), std::string::npos);
}

// The device is chosen at each open: one load of the library follows the
// setting as it changes.
TEST_F(FiskmodWithSimulator, DeviceIsChosenAtEveryOpen)
{
    EXPECT_EQ(Run("read_serial_number", 0).text, "LV77");
    unsetenv("TILLANT_FISKMOD_SIM");
    EXPECT_EQ(Run("read_serial_number").status, 902);
    setenv("TILLANT_FISKMOD_SIM", socket_.c_str(), 1);
    EXPECT_EQ(Run("read_serial_number", 0).text, "LV77");
}

}  // namespace
}  // namespace fiskmod::test
