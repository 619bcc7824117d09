// The built-in device as the program runs it: made by the factory, bound to
// the module library beside the program, the library talking to the
// simulator program over its socket. A process killed between printing a
// receipt and committing it is followed by a start-up that must agree with
// the module and use no number twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "devices/fiscal/fiscal_host.h"
#include "devices/fiscal/fiscal_implemented.h"
#include "devices/fiscal/fiscal_module.h"
#include "platform/ini/ini.h"
#include "receipt/check.h"
#include "tests/devices/fiscal/device_fixture.h"

// Runs the factory-made device against a live fiskmod-sim process and checks that the device's
// record and the module's agree after a kill or a failed write. The fixture starts the simulator,
// puts its socket path into TILLANT_FISKMOD_SIM, and only then may StartDevice create the device.
// Receipt prints a sale and stops in the payment state, so that CloseCheck remains a separate
// commit the tests can skip, fail or repeat. The simulator's state file gives a second view of the
// record that does not pass through the device.
extern char** environ;

namespace fiscaltest {
namespace {

// fiskmod-sim on a socket in the test's folder, its memory in a state file.
class SimulatorProcess {
public:
    explicit SimulatorProcess(const std::string& folder, std::vector<std::string> switches = {"--initialised"})
        // One socket path per test program: the library takes the path when
        // it is first loaded and may stay loaded for the whole process.
        : socket_("/tmp/tillant-fiskmod-" + std::to_string(getpid()) + ".sock"), state_(folder + "/fm.state") {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the pipe, so the constructor can wait for the
        // start-up line instead of sleeping.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string program = std::string(TILLANT_BIN_DIR) + "/fiskmod-sim";
        std::vector<std::string> args = {program, "--socket", socket_, "--state", state_};
        args.insert(args.end(), switches.begin(), switches.end());
        // The pointers lead into the strings of args, so args must be complete by now and stay
        // alive until the spawn.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("spawn fiskmod-sim");
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's write end closed, a simulator that exits early ends the read below;
        // otherwise that read would wait for ever.
        close(out[1]);
        // The simulator says when it takes connections.
        std::string said;
        char c;
        while (said.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) said += c;
        close(out[0]);
        // Reached at the first newline or at end of output; a simulator that died silently leaves
        // an empty text and fails here too.
        if (said.find("listening") == std::string::npos) throw std::runtime_error("fiskmod-sim: " + said);
    }
    ~SimulatorProcess() {
        // The process is reaped before its socket file goes, because the next test in this program
        // starts a simulator on the same path.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        unlink(socket_.c_str());
    }
    const std::string& Socket() const { return socket_; }

    // The record the module holds, from its state file.
    FiscalRecord Record() const {
        std::ifstream file(state_);
        std::string line;
        while (std::getline(file, line)) {
            if (line.rfind("x=", 0) != 0) continue;
            // The value is pairs of hex digits after the two characters of "x=": "x=0a1f" gives
            // the bytes 10 and 31. A single digit left over at the end is ignored.
            fiskmod::sim::Bytes stored;
            for (size_t i = 2; i + 1 < line.size(); i += 2)
                stored.push_back(static_cast<uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
            return FromStored(stored);
        }
        // A missing file or one without an x line gives an empty record.
        return {};
    }

private:
    std::string socket_, state_;
    pid_t pid_ = -1;
};

class Restart : public ::testing::Test {
protected:
    explicit Restart(std::vector<std::string> switches = {"--initialised"}) : simulator(folder.Path(), std::move(switches)) {}

    void SetUp() override {
        // The temporary stream closes at the end of the statement, so the settings are on disk
        // before StartDevice opens the same relative name.
        std::ofstream("Tapdesk.ini") << "[Fiscal]\nFiscalPresent=1\n[Printer]\nNoPrinter=1\n";
        previousHost_ = SetFiscalHost(host);
        BindReceiptFiscalSource();
        FiscalModule::Free();
        setenv("TILLANT_FISKMOD_SIM", simulator.Socket().c_str(), 1);
    }
    void TearDown() override {
        // Tests hold only a reference to the device, so it is freed here through the
        // current-device pointer.
        delete CurrentFiscalDevice();
        unsetenv("TILLANT_FISKMOD_SIM");
        SetFiscalHost(previousHost_);
        TFiscalImplemented::SetHeaderPrinted(false);
    }

    TFiscal& StartDevice() {
        platform::IniFile ini("Tapdesk.ini");
        TFiscal* device = CreateFiscalDevice(ini);
        // Receipt puts its item in tax group 1, so that group needs a rate before anything is
        // printed.
        device->ConfigureTax(1, 21.0f, 1);
        return *device;
    }

    // Prints one item and adds a payment of exactly its sum, but does not commit: until CloseCheck
    // is called the receipt is on paper and not in the module.
    void Receipt(TFiscal& device, const char* price) {
        TCheck& check = host->check;
        check.Clear();
        check.NewReceipt(HeadSale);
        check.state = CheckGoodsEntry;
        auto* item = new TCheckItem();
        item->code.name = "Kafija";
        item->price.SetText(price);
        item->quantity.SetText("1");
        item->taxNumber = 1;
        check.items->Add(item);
        device.PrintCheckItems();
        check.pays->Add(new TCheckPayItem(0, item->GetSum()));
        check.state = CheckPayment;
    }

    // Members are built in this order and simulator takes folder.Path(), so folder must stay ahead
    // of it. Destruction runs backwards, which stops the simulator before its folder goes.
    fiskmod::test::TempFolder folder;
    ScopedReceiptLinks links;
    SimulatorProcess simulator;
    std::shared_ptr<TestHost> host = std::make_shared<TestHost>();

private:
    std::shared_ptr<TFiscalHost> previousHost_;
};

TEST_F(Restart, KilledBetweenPrintAndCommitLeavesModuleAndRecordInStep) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The simulator was spawned before the fork, so it outlives the child and serves both programs
    // in turn. No device exists yet, so parent and child share no connection.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The program: one receipt committed, the next printed, then killed.
        close(ready[0]);
        // The child must not return into the test runner or unwind the fixture, whose destructor
        // would stop the simulator the parent still needs. Hence _exit on failure and an endless
        // pause on success.
        try {
            TFiscal& device = StartDevice();
            Receipt(device, "2.00");
            device.CloseCheck();
            Receipt(device, "3.00");
        } catch (...) {
            _exit(2);
        }
        const char done = 'p';
        if (write(ready[1], &done, 1) != 1) _exit(3);
        for (;;) pause();
    }
    // Without this the read below would not see end of file if the child exited with 2 or 3, and
    // the test would hang.
    close(ready[1]);
    char got = 0;
    ASSERT_EQ(read(ready[0], &got, 1), 1) << "the program did not get to its second receipt";
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    TFiscal& device = StartDevice();
    const FiscalRecord atStart = dynamic_cast<TFiscalImplemented&>(device).Record();
    EXPECT_EQ(atStart, simulator.Record()) << "the device starts from the module's record";
    // Only the 2.00 receipt was committed; the 3.00 one was printed and left no count, so its
    // number 2 is free again.
    EXPECT_EQ(atStart.DocumentCounter(), 1);
    EXPECT_EQ(device.GetCheckCount(), 1) << "the killed receipt was never counted";
    EXPECT_EQ(device.GetNextCheckNumber(), 2);

    Receipt(device, "4.00");
    device.CloseCheck();
    EXPECT_EQ(host->check.head->number.value, 2);
    host->check.Clear();
    host->check.NewReceipt(7);
    device.ZReport();
    const FiscalRecord end = simulator.Record();
    EXPECT_EQ(end, dynamic_cast<TFiscalImplemented&>(device).Record());
    // The documents are the 2.00 receipt, the 4.00 receipt and the Z report. The grand total is
    // 200 + 400 = 600, without the killed 300.
    EXPECT_EQ(end.DocumentCounter(), 3);
    EXPECT_EQ(end.ZReports(), 1);
    EXPECT_EQ(end.Amount(FiscalRecord::GrandTotal).value, 600) << "two receipts, each once";
}

class FaultySimulator : public Restart {
protected:
    // These switches replace the default list, so --initialised is not passed here.
    FaultySimulator() : Restart({"--z-records", "3", "--fail-write-x", "1"}) {}
};

TEST_F(FaultySimulator, WriteFailureLeavesTheRecordAndStoredDaysAreFound) {
    TFiscal& device = StartDevice();
    EXPECT_EQ(device.GetShiftNumber(), 4) << "three closed days";
    // A copy taken before the failed commit, to show that the device puts its own record back as
    // well as leaving the module's alone.
    const FiscalRecord before = dynamic_cast<TFiscalImplemented&>(device).Record();
    Receipt(device, "2.00");
    EXPECT_THROW(device.CloseCheck(), FiscalException);
    EXPECT_EQ(dynamic_cast<TFiscalImplemented&>(device).Record(), before);
    // Table settings reach the module with the first commit that succeeds.
    EXPECT_EQ(simulator.Record().DocumentCounter(), before.DocumentCounter());
    EXPECT_EQ(simulator.Record().U16(FiscalRecord::CheckCount), 0);
    // The same receipt is closed again without being rebuilt; the counter rises by one, so the
    // failed attempt left no count behind.
    device.CloseCheck();
    EXPECT_EQ(simulator.Record().DocumentCounter(), before.DocumentCounter() + 1);

    device.PeriodicReport(true, 2, 3, 0, 0);
    std::ifstream file("printer.txt", std::ios::binary);
    std::stringstream printed;
    printed << file.rdbuf();
    EXPECT_NE(printed.str().find("Z - atskaite Nr. 2"), std::string::npos);
    EXPECT_NE(printed.str().find("Z - atskaite Nr. 3"), std::string::npos);
}

}  // namespace
}  // namespace fiscaltest
