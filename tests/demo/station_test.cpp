// The demo fuel station as scripts/run --station makes it: the station the
// demo data generator sets up in the stand-in driver, read by the real fuel
// adapter and fuel model; and the program itself started on the station
// folder with the pump controller simulator, playing the demo sale.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "devices/fiscal/external/fuel_fiscal_external.h"
#include "fuel/model/fuel_subsystem.h"
#include "fuel/model/pump.h"
#include "platform/ini/ini.h"
#include "tests/fuel/model/fuel_fixture.h"
#include "tests/support/file_watch.h"
#include "tests/support/recording_fiscal_host.h"
#include "tests/support/receipt_fiscal_source.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// The environment of the test without the settings the program reads.
std::vector<std::string> BaseEnv(const std::string& dir) {
    std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir + "/config", "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TILLANT_", 8) && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) &&
            std::strncmp(*e, "XDG_CONFIG_HOME=", 16))
            env.push_back(*e);
    return env;
}

// Starts a program; its standard output into a pipe the caller reads, its
// standard input from stdinFd when given. Its pid.
pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env, const std::string& folder, int* outFd,
            int stdinFd = -1, const std::string& errFile = "") {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (!errFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    auto argv = Pointers(args);
    auto envp = Pointers(env);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return -1;
    }
    *outFd = pipeFds[0];
    return pid;
}

std::string ReadLines(int fd, int lines) {
    std::string said;
    char c;
    int seen = 0;
    while (seen < lines && read(fd, &c, 1) == 1) {
        said += c;
        if (c == '\n') ++seen;
    }
    return said;
}

int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const std::string bin = TILLANT_BIN_DIR;

// The station set up in the driver at dir by the demo data generator.
void SetUpDriver(const std::string& dir) {
    int out = -1;
    const pid_t pid = Spawn({bin + "/tillant-demo-data", "--station-driver", bin + "/libFiscalDrv.so", dir},
                            BaseEnv(dir), "", &out);
    ASSERT_GT(pid, 0);
    const std::string said = ReadLines(out, 1);
    close(out);
    ASSERT_EQ(Wait(pid), 0) << said;
}

TEST(DemoStation, TheFuelModelHoldsTheStationTheGeneratorSetUp) {
    tillant::testing::TempFolder dir;
    SetUpDriver(dir.path());
    setenv("TILLANT_FISCALDRV_DIR", dir.path().c_str(), 1);
    std::ofstream(dir / "Tapdesk.ini") << "[Fiscal]\nDll=FiscalDrv.dll\nFuel=1\n";
    platform::IniFile ini(dir / "Tapdesk.ini");
    auto host = std::make_shared<RecordingFiscalHost>();
    TFuelFiscalExternal fiscal(host, host);
    SetCurrentFiscalDevice(&fiscal);
    BindReceiptFiscalSource();
    fiscal.LoadConfig(ini, true);
    TFuelSubsystem model(std::make_unique<RecordingSoundPlayer>());
    model.Load(ini);

    using namespace FuelSubsystem;
    ASSERT_EQ(model.Fuels().Count(), 3);
    EXPECT_EQ(FindFuelByNumber(model.Fuels(), 1)->Name(), "95");
    EXPECT_EQ(FindFuelByNumber(model.Fuels(), 2)->Name(), "98");
    EXPECT_EQ(FindFuelByNumber(model.Fuels(), 3)->Name(), "DD");
    EXPECT_EQ(FindFuelByNumber(model.Fuels(), 2)->Price().value, 1759);
    EXPECT_EQ(FindFuelByNumber(model.Fuels(), 3)->Code(), "9901");
    ASSERT_EQ(model.Tanks().Count(), 3);
    EXPECT_EQ(FindTankByNumber(model.Tanks(), 1)->GetRest().value, 12000000);
    EXPECT_EQ(FindTankByNumber(model.Tanks(), 3)->GetRest().value, 15000000);
    EXPECT_EQ(FindTankByNumber(model.Tanks(), 3)->GetFuel()->Name(), "DD");
    ASSERT_EQ(model.Pumps().Count(), 4);
    for (int n = 1; n <= 4; ++n) {
        TPump* pump = FindPumpByNumber(model.Pumps(), n);
        ASSERT_NE(pump, nullptr) << n;
        EXPECT_EQ(pump->Channel(), n);
        EXPECT_NE(pump->GetNozzle(1), nullptr);
        EXPECT_NE(pump->GetNozzle(2), nullptr);
        EXPECT_EQ(pump->GetNozzle(3), nullptr);
    }
    EXPECT_EQ(FindPumpByNumber(model.Pumps(), 3)->GetNozzleFuel(2)->Name(), "DD");
    SetCurrentFiscalDevice(nullptr);
    unsetenv("TILLANT_FISCALDRV_DIR");
}

// scripts/run --station --demo-sale, without the Release build: the program on
// the station folder with the stand-in driver, the pump controller and the
// scanner simulators, playing demo/sale.keys; the scan comes once every pump
// has been polled.
TEST(DemoStation, TheProgramPollsEveryPumpAndSellsTheDemoSale) {
    tillant::testing::TempFolder dir;
    const std::string start = dir / "start", out = dir / "out", devices = dir / "devices";
    for (const std::string& d : {start, out, devices}) std::filesystem::create_directories(d);
    {
        int fd = -1;
        const pid_t pid = Spawn({bin + "/tillant-demo-data", start, std::string(TILLANT_SOURCE_DIR) + "/demo/rules.xml",
                                 "--station"},
                                BaseEnv(dir.path()), "", &fd);
        ASSERT_GT(pid, 0);
        const std::string said = ReadLines(fd, 1);
        close(fd);
        ASSERT_EQ(Wait(pid), 0) << said;
    }
    SetUpDriver(start);
    // The station's settings without the customer display.
    std::string ini = Read(std::string(TILLANT_SOURCE_DIR) + "/demo/station/Tapdesk.ini");
    const size_t display = ini.find("Port=COM2\n");
    ASSERT_NE(display, std::string::npos);
    ini.erase(display, std::strlen("Port=COM2\n"));
    std::ofstream(start + "/Tapdesk.ini", std::ios::binary) << ini;

    // The pump controller, its automats told on its standard input.
    int script[2];
    ASSERT_EQ(pipe(script), 0);
    const std::string frames = out + "/pumpctl-frames.txt";
    int pumpOut = -1;
    const pid_t pumpctl = Spawn({bin + "/pumpctl", "--link", devices + "/pumpctl", "--record", frames},
                                BaseEnv(dir.path()), "", &pumpOut, script[0], dir / "pumpctl.err");
    ASSERT_GT(pumpctl, 0);
    close(script[0]);
    ASSERT_NE(ReadLines(pumpOut, 1).find("pumpctl "), std::string::npos);
    const std::string automats = "automat 4\nautomat 5\n";
    ASSERT_EQ(write(script[1], automats.data(), automats.size()), static_cast<ssize_t>(automats.size()));

    std::ofstream(dir / "scan.txt") << "0 4750000000017\\r\n";   // the escape is the simulator's
    int scannerOut = -1;
    const pid_t scanner = Spawn({bin + "/serialdev", "--link", devices, "--on-signal", "scanner:" + (dir / "scan.txt")},
                                BaseEnv(dir.path()), "", &scannerOut);
    ASSERT_GT(scanner, 0);
    ASSERT_NE(ReadLines(scannerOut, 1).find("scanner"), std::string::npos);

    std::filesystem::copy_file(std::string(TILLANT_SOURCE_DIR) + "/demo/sale.keys", out + "/sale.keys");
    std::vector<std::string> env = BaseEnv(dir.path());
    env.push_back("TILLANT_KEY_SCRIPT=" + out + "/sale.keys");
    env.push_back("TILLANT_FISCALDRV_DIR=" + start);
    env.push_back("TILLANT_COM3=" + devices + "/scanner");
    env.push_back("TILLANT_COM4=" + devices + "/pumpctl");
    int programOut = -1;
    const pid_t program = Spawn({bin + "/tillant"}, env, start, &programOut, -1, out + "/tillant.stderr");
    ASSERT_GT(program, 0);

    // Every pump channel (local 0 to 3) polled, then the scan; the watch ends
    // with the program.
    const std::regex polled[] = {std::regex("\nframe [0-9A-F]{2} 00"), std::regex("\nframe [0-9A-F]{2} 01"),
                                 std::regex("\nframe [0-9A-F]{2} 02"), std::regex("\nframe [0-9A-F]{2} 03")};
    auto allPolled = [&] {
        const std::string record = "\n" + Read(frames);
        for (const auto& r : polled)
            if (!std::regex_search(record, r)) return false;
        return true;
    };
    FileWatch changes({out});
    std::atomic<bool> ended{false};
    std::thread watch([&] {
        if (changes.Until([&] { return std::filesystem::exists(out + "/ready-to-scan") && allPolled(); }) && !ended)
            kill(scanner, SIGUSR1);
    });
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = read(programOut, buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
    const int status = Wait(program);
    ended = true;
    changes.Stop();
    watch.join();
    close(programOut);
    for (pid_t p : {scanner, pumpctl}) {
        kill(p, SIGTERM);
        Wait(p);
    }
    close(script[1]);
    close(pumpOut);
    close(scannerOut);

    ASSERT_EQ(status, 0) << said << Read(out + "/tillant.stderr") << Read(out + "/dialogs.txt");
    EXPECT_TRUE(allPolled()) << Read(frames);
    const std::string paper = Read(start + "/fiscaldrv.paper");
    EXPECT_TRUE(std::regex_search(paper, std::regex("Maize rudzu.* 3\\.000 x 1\\.29 = 3\\.87"))) << paper;
    // The receipt reached the journal.
    int journalOut = -1;
    const pid_t journal = Spawn({bin + "/tillant-journal-text", start + "/Journal"}, BaseEnv(dir.path()), "",
                                &journalOut);
    std::string text;
    for (ssize_t n; (n = read(journalOut, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(journalOut);
    Wait(journal);
    EXPECT_NE(text.find(" Type=1 Code=1001 "), std::string::npos) << text;
    EXPECT_NE(text.find(" Quantity=3 "), std::string::npos) << text;
}

}  // namespace

namespace {

bool HasLine(const std::string& path, const std::string& prefix) {
    const std::string text = "\n" + Read(path);
    return text.find("\n" + prefix) != std::string::npos;
}

}  // namespace

namespace {

// The cashier's side of a station run: a key script played by the program
// on the demo station, while `customer` plays the pumps through pumpctl's
// script (its `tell`) on the program's marks and the frames pumpctl got.
struct StationRun {
    tillant::testing::TempFolder dir;
    std::string start = dir / "start", out = dir / "out", devices = dir / "devices";
    std::string frames = out + "/pumpctl-frames.txt";

    // The program's exit status; `said` gets what it wrote.
    int Play(const std::string& keys,
             const std::function<void(const std::function<bool(const std::function<bool()>&)>& until,
                                      const std::function<void(const std::string&)>& tell)>& customer,
             std::string& said) {
        for (const std::string& d : {start, out, devices}) std::filesystem::create_directories(d);
        int fd = -1;
        const pid_t data = Spawn({bin + "/tillant-demo-data", start,
                                  std::string(TILLANT_SOURCE_DIR) + "/demo/rules.xml", "--station"},
                                 BaseEnv(dir.path()), "", &fd);
        if (data <= 0) return -1;
        said = ReadLines(fd, 1);
        close(fd);
        if (Wait(data) != 0) return -1;
        SetUpDriver(start);
        std::string ini = Read(std::string(TILLANT_SOURCE_DIR) + "/demo/station/Tapdesk.ini");
        for (const char* port : {"Port=COM2\n", "Port=COM3\n"})
            if (const size_t at = ini.find(port); at != std::string::npos) ini.erase(at, std::strlen(port));
        std::ofstream(start + "/Tapdesk.ini", std::ios::binary) << ini;
        std::ofstream(out + "/run.keys") << keys;

        int script[2];
        if (pipe(script) != 0) return -1;
        int pumpOut = -1;
        const pid_t pumpctl = Spawn({bin + "/pumpctl", "--link", devices + "/pumpctl", "--record", frames, "--rate", "0"},
                                    BaseEnv(dir.path()), "", &pumpOut, script[0], dir / "pumpctl.err");
        close(script[0]);
        if (pumpctl <= 0 || ReadLines(pumpOut, 1).find("pumpctl ") == std::string::npos) return -1;
        std::mutex telling;
        auto tell = [&](const std::string& lines) {
            std::lock_guard<std::mutex> lock(telling);
            if (write(script[1], lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) return;
        };
        tell("automat 4\nautomat 5\n");
        std::vector<std::string> env = BaseEnv(dir.path());
        env.push_back("TILLANT_KEY_SCRIPT=" + out + "/run.keys");
        env.push_back("TILLANT_FISCALDRV_DIR=" + start);
        env.push_back("TILLANT_COM4=" + devices + "/pumpctl");
        int programOut = -1;
        const pid_t program = Spawn({bin + "/tillant"}, env, start, &programOut, -1, out + "/tillant.stderr");
        if (program <= 0) return -1;
        // The marks and pumpctl's frame record are both in `out`.
        FileWatch changes({out});
        std::atomic<bool> ended{false};
        auto until = [&](const std::function<bool()>& done) { return changes.Until(done) && !ended; };
        std::thread pumps([&] { customer(until, tell); });
        char buffer[256];
        for (ssize_t n; (n = read(programOut, buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
        const int status = Wait(program);
        ended = true;
        changes.Stop();
        pumps.join();
        close(programOut);
        kill(pumpctl, SIGTERM);
        Wait(pumpctl);
        close(script[1]);
        close(pumpOut);
        said += Read(out + "/tillant.stderr") + Read(out + "/dialogs.txt");
        return status;
    }
    bool Marked(const char* mark) const { return std::filesystem::exists(out + "/" + mark); }
    bool Sent(const std::string& frame) const { return HasLine(frames, frame); }
    std::string Journal() const {
        int fd = -1;
        const pid_t journal = Spawn({bin + "/tillant-journal-text", start + "/Journal"}, BaseEnv(dir.path()), "", &fd);
        std::string text;
        char buffer[256];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
        close(fd);
        Wait(journal);
        return text;
    }
};

long Matches(const std::string& text, const std::string& pattern) {
    const std::regex r(pattern);
    return std::distance(std::sregex_iterator(text.begin(), text.end(), r), std::sregex_iterator());
}

// scripts/run --demo-fuel-sale, without the Release build: demo/fuel-sale.keys
// plays the cashier; this test plays the customer at the pumps on the
// script's marks, as scripts/run-fuel-sale does. The script waits until each
// filling's slot is free, so the program ends with 0 only then.
TEST(DemoStation, TheDemoFuelSaleSellsAFillingAndSettlesAPrepaidDose) {
    StationRun run;
    std::string said;
    const int status = run.Play(
        Read(std::string(TILLANT_SOURCE_DIR) + "/demo/fuel-sale.keys"),
        [&](const auto& until, const auto& tell) {
            if (!until([&] { return run.Marked("lift-pump-2"); })) return;
            tell("lift 1 0\n");
            if (!until([&] { return run.Sent("frame 02 01"); })) return;
            tell("fill 1 20\nfinish 1\n");
            if (!until([&] { return run.Marked("order-paid"); })) return;
            tell("lift 2 0\n");
            if (!until([&] { return run.Sent("frame 02 02"); })) return;
            tell("fill 2 50\n");
        },
        said);
    ASSERT_EQ(status, 0) << said;
    for (const char* shot : {"strip-waiting.png", "paid.png", "strip-after.png", "fuel-config.png"})
        EXPECT_TRUE(std::filesystem::exists(run.out + "/" + shot)) << shot;
    const std::string paper = Read(run.start + "/fiscaldrv.paper");
    EXPECT_TRUE(std::regex_search(paper, std::regex("95 20\\.000 x 1\\.66 = 33\\.18"))) << paper;
    // Each filling once, with its pump, nozzle and slot.
    const std::string journal = run.Journal();
    EXPECT_EQ(Matches(journal, " Code=9501 .*Quantity=20 .*Nozzle=1 R_Filling=0 Pump=2 "), 1) << journal;
    EXPECT_EQ(Matches(journal, " Code=9801 .*Quantity=5\\.68.*Nozzle=1 R_Filling=0 Pump=3 "), 1) << journal;
}

// A prepaid dose the customer stops short of: what was poured is sold on
// a correction of the prepaid receipt, taken from the slot the rest waited
// in; then the pump's own GO key (1016) authorises a calling pump. The
// script ends only once both pumps' slots are free.
TEST(DemoStation, APrepaidDoseStoppedShortIsSettledFromItsSlot) {
    const std::string keys = R"(size 1024 768
key 3 2
key 62 22
wait regim 4
fuel touch 3
fuel nozzle 1
wait regim 38
key 1008 10.00
key 1009
wait regim 5
key 23
key 25 10.00
wait regim 4
mark order-paid
wait fuel unpaid 3
fuel touch 3
shot prepaid-slot.png
fuel tocheck
wait fuel settled 3
mark lift-pump-2
wait fuel nozzle 2
fuel touch 2
key 1016
wait fuel unpaid 2
fuel touch 2
fuel tocheck
wait regim 5
key 23
key 25 5.00
wait regim 4
wait fuel settled 2
answer yes
key 1
)";
    StationRun run;
    std::string said;
    const int status = run.Play(
        keys,
        [&](const auto& until, const auto& tell) {
            // 3 of the 5.685 l prepaid on pump 3, then the nozzle hung up.
            if (!until([&] { return run.Marked("order-paid"); })) return;
            tell("lift 2 0\n");
            if (!until([&] { return run.Sent("frame 02 02"); })) return;
            tell("fill 2 3\nfinish 2\n");
            // Pump 2 is authorised only by the GO key.
            if (!until([&] { return run.Marked("lift-pump-2"); })) return;
            tell("lift 1 0\n");
            if (!until([&] { return run.Sent("frame 02 01"); })) return;
            tell("fill 1 2\nfinish 1\n");
        },
        said);
    ASSERT_EQ(status, 0) << said;
    EXPECT_TRUE(std::filesystem::exists(run.out + "/prepaid-slot.png"));
    const std::string journal = run.Journal();
    // The prepaid sale, corrected; its return; the sale of what was poured;
    // the filling authorised by GO. Each once.
    EXPECT_EQ(Matches(journal, "Operation=1 Check=\\d+ .*Korekcija=1 "), 1) << journal;
    EXPECT_EQ(Matches(journal, "Operation=2 "), 1) << journal;
    EXPECT_EQ(Matches(journal, " Code=9801 .*Quantity=5\\.685 .*Pump=3 "), 2) << journal;
    EXPECT_EQ(Matches(journal, " Code=9801 .*Quantity=3 .*Nozzle=1 R_Filling=\\d .*Pump=3 "), 1) << journal;
    EXPECT_EQ(Matches(journal, " Code=9501 .*Quantity=2 .*Nozzle=1 R_Filling=0 Pump=2 "), 1) << journal;
}

}  // namespace
