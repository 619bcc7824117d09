// The program itself, started as scripts/run --demo-sale starts it, on the
// demo start folder and the simulated fiscal module, with a key script in
// place of the cashier: what its exit status, its dialog record, its
// screenshots and its journal (read back by tillant-journal-text) tell.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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

// Runs a program to its end with its output in a file; its exit status.
int RunProgram(std::vector<std::string> args, std::vector<std::string> env, const std::string& folder,
        const std::string& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    auto argv = Pointers(args);
    auto envp = Pointers(env);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class DemoProgram : public ::testing::Test {
protected:
    void SetUp() override {
        start = dir / "start";
        out = dir / "out";
        std::filesystem::create_directories(start);
        std::filesystem::create_directories(out);
        ASSERT_EQ(RunProgram({bin + "/tillant-demo-data", start, std::string(TILLANT_SOURCE_DIR) + "/demo/rules.xml"},
                      BaseEnv(), "", dir / "generator.out"),
                  0)
            << Read(dir / "generator.out");
        // The demo settings without the serial devices: the receipt printer
        // writes printer.txt in the start folder, display and scanner have no port.
        std::string ini = Read(std::string(TILLANT_SOURCE_DIR) + "/demo/Tapdesk.ini");
        for (const char* port : {"Port=COM1\n", "Port=COM2\n", "Port=COM3\n"}) {
            const size_t at = ini.find(port);
            ASSERT_NE(at, std::string::npos) << port;
            ini.replace(at, std::strlen(port), std::strcmp(port, "Port=COM1\n") == 0 ? "NoPrinter=1\n" : "");
        }
        std::ofstream(start + "/Tapdesk.ini", std::ios::binary) << ini;
        StartModule();
    }
    void TearDown() override {
        if (module > 0) {
            kill(module, SIGTERM);
            waitpid(module, nullptr, 0);
        }
    }

    // The environment of the test without the settings the program reads.
    std::vector<std::string> BaseEnv() const {
        std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (dir / "config"), "QT_QPA_PLATFORM=offscreen"};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "TILLANT_", 8) && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) &&
                std::strncmp(*e, "XDG_CONFIG_HOME=", 16))
                env.push_back(*e);
        return env;
    }

    void StartModule() {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::vector<std::string> args = {bin + "/fiskmod-sim", "--socket", dir / "fm.sock",
                                         "--state",            dir / "fm.state", "--initialised"};
        auto argv = Pointers(args);
        ASSERT_EQ(posix_spawn(&module, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        // It says when it takes connections.
        std::string said;
        char c;
        while (said.find('\n') == std::string::npos && read(pipeFds[0], &c, 1) == 1) said += c;
        close(pipeFds[0]);
        ASSERT_NE(said.find("listening"), std::string::npos) << said;
    }

    // Plays the script; the program's exit status.
    int Play(const std::string& script) {
        std::ofstream(out + "/play.keys") << script;
        std::vector<std::string> env = BaseEnv();
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        env.push_back("TILLANT_KEY_SCRIPT=" + out + "/play.keys");
        env.push_back("TILLANT_FISKMOD_SIM=" + (dir / "fm.sock"));
        return RunProgram({bin + "/tillant"}, env, start, out + "/tillant.out");
    }
    std::string Journal() {
        RunProgram({bin + "/tillant-journal-text", start + "/Journal"}, BaseEnv(), "", out + "/journal.txt");
        return Read(out + "/journal.txt");
    }

    tillant::testing::TempFolder dir;
    std::string bin = TILLANT_BIN_DIR, start, out;
    std::vector<std::string> extraEnv;   // settings of the program's environment for Play
    pid_t module = -1;
};

TEST_F(DemoProgram, AScriptLogsInAndLeavesWithItsAnswerRecorded) {
    ASSERT_EQ(Play("key 3 2\nkey 62 22\nwait regim 4\nsize 800 600\nshot in.png\nanswer yes\nkey 1\n"), 0)
        << Read(out + "/tillant.out");
    const std::string dialogs = Read(out + "/dialogs.txt");
    EXPECT_NE(dialogs.find("ask: Iziet no programmas? -> yes"), std::string::npos) << dialogs;
    EXPECT_TRUE(std::filesystem::file_size(out + "/in.png") > 0);
    // The login and the exit records, read back from the journal files.
    const std::string journal = Journal();
    EXPECT_NE(journal.find(" Operation=11 Check=1 Sman=2 "), std::string::npos) << journal;
    EXPECT_NE(journal.find(" Operation=14 "), std::string::npos) << journal;
    // The login printout went to the printer.
    EXPECT_NE(Read(start + "/printer.txt").find("Jaunais kasieris:"), std::string::npos);
}

// "WxH" of a PNG file, read from its header chunk; "" when it is none.
std::string PngSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[24] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head) || head[1] != 'P' || head[2] != 'N' || head[3] != 'G')
        return "";
    auto number = [&](int at) { return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3]; };
    return std::to_string(number(16)) + "x" + std::to_string(number(20));
}

// The demo sale of scripts/run --demo-sale, with the scanner's line given
// by the script itself in place of the scanner simulator.
TEST_F(DemoProgram, TheDemoSaleReachesTheJournalAndThePrinter) {
    std::string script = Read(std::string(TILLANT_SOURCE_DIR) + "/demo/sale.keys");
    const std::string mark = "mark ready-to-scan\n";
    const size_t at = script.find(mark);
    ASSERT_NE(at, std::string::npos);
    script.replace(at, mark.size(), "scan 4750000000017\n");
    ASSERT_EQ(Play(script), 0) << Read(out + "/tillant.out") << Read(out + "/dialogs.txt");
    const std::string journal = Journal();
    EXPECT_NE(journal.find(" Operation=1 Check=2 Sman=2 "), std::string::npos) << journal;
    EXPECT_NE(journal.find(" Type=1 Code=1001 "), std::string::npos) << journal;
    EXPECT_NE(journal.find(" Quantity=3 "), std::string::npos) << journal;
    const std::string paper = Read(start + "/printer.txt");
    const size_t line = paper.find("3.000 x 1.29");
    EXPECT_NE(line, std::string::npos) << paper;
    EXPECT_NE(paper.find("1.13", line), std::string::npos) << "the change";
    for (const char* shot : {"start-1024x768.png", "start-800x600.png", "step-1024x768.png", "step-800x600.png",
                             "paid-1024x768.png", "client-info-1024x768.png"})
        EXPECT_TRUE(std::filesystem::exists(out + "/" + shot)) << shot;
    // The forms the script opened, grabbed at the sizes it gave them.
    for (const char* form : {"lookup", "customer"})
        for (const char* size : {"1024x768", "800x600"}) {
            const std::string shot = std::string(form) + "-" + size + ".png";
            EXPECT_EQ(PngSize(out + "/" + shot), size) << shot;
        }
}

// The mark a script leaves holds when the start ended each of its phases,
// in the order they came (the start-up bench reads them there).
TEST_F(DemoProgram, AMarkHoldsThePhasesOfTheStart) {
    ASSERT_EQ(Play("mark up\nquit\n"), 0) << Read(out + "/tillant.out");
    std::istringstream lines(Read(out + "/up"));
    std::vector<std::string> phases;
    long long ns = 0, last = 0;
    std::string name;
    while (lines >> ns && std::getline(lines >> std::ws, name)) {
        EXPECT_GE(ns, last) << name;
        last = ns;
        phases.push_back(name);
    }
    const std::vector<std::string> expected = {"Qt", "settings", "fiscal device", "tables", "device tables", "devices",
                                               "main window"};
    ASSERT_GE(phases.size(), expected.size()) << Read(out + "/up");
    EXPECT_EQ(std::vector<std::string>(phases.begin(), phases.begin() + expected.size()), expected);
    // The first paint may come before the script's first step or after it.
    if (phases.size() > expected.size()) {
        EXPECT_EQ(phases.back(), "first paint");
    }
}

TEST_F(DemoProgram, AScriptThatCannotBeReadStartsNothing) {
    EXPECT_EQ(Play("key 3 2\ntap 1\n"), 2);
    EXPECT_NE(Read(out + "/tillant.out").find("line 2: unknown step \"tap\""), std::string::npos)
        << Read(out + "/tillant.out");
    EXPECT_FALSE(std::filesystem::exists(out + "/dialogs.txt"));
}

TEST_F(DemoProgram, AProgramThatEndsBeforeItsScriptFails) {
    EXPECT_EQ(Play("answer yes\nkey 1\nkey 3 2\n"), 3);
    EXPECT_NE(Read(out + "/tillant.out").find("the program ended before the key script did"), std::string::npos)
        << Read(out + "/tillant.out");
}

// The demo day of scripts/run --demo-day (demo/day.keys with demo/day.ini),
// on a start folder that has none of the folders the program writes into:
// the Z exports the day, the send thread delivers the archive to the back
// office's shared folder, and the goods lines in it are the day's journal.
TEST_F(DemoProgram, TheDemoDayDeliversTheZsArchiveFromABareStartFolder) {
    for (const char* folder : {"Journal", "Documents"}) std::filesystem::remove_all(start + "/" + folder);
    std::ofstream(start + "/Tapdesk.ini", std::ios::binary | std::ios::app)
        << Read(std::string(TILLANT_SOURCE_DIR) + "/demo/day.ini");
    const std::string backOffice = dir / "share/backoffice/kase/in";
    std::filesystem::create_directories(backOffice);
    extraEnv = {"TILLANT_SHARE_ROOT=" + (dir / "share")};
    ASSERT_EQ(Play(Read(std::string(TILLANT_SOURCE_DIR) + "/demo/day.keys")), 0)
        << Read(out + "/tillant.out") << Read(out + "/dialogs.txt");

    // No error on the way: the dialogs are the login's reminder and the questions.
    const std::string dialogs = Read(out + "/dialogs.txt");
    EXPECT_EQ(dialogs.find("error:"), std::string::npos) << dialogs;
    EXPECT_EQ(dialogs.find('%'), std::string::npos) << dialogs;
    EXPECT_NE(dialogs.find("ask: Kasē ir 21.29. Drukāt Z-atskaiti? -> yes"), std::string::npos) << dialogs;
    const std::string log = Read(start + "/Messages.log");
    for (const char* folder : {"Temp", "Send", "Archive", "Messages", "Journal", "Documents"})
        EXPECT_NE(log.find(";Folder created;value;" + start + "/" + folder + ";"), std::string::npos) << folder;

    // The archive left Send for the back office, with its copy in Archive.
    std::vector<std::string> received;
    for (const auto& e : std::filesystem::directory_iterator(backOffice)) received.push_back(e.path().filename());
    ASSERT_EQ(received, std::vector<std::string>{"00100001.cab"});
    for (const auto& e : std::filesystem::directory_iterator(start + "/Send"))
        EXPECT_TRUE(e.is_directory()) << e.path();
    EXPECT_TRUE(std::filesystem::exists(start + "/Archive/00100001.cab"));

    const std::string paper = Read(start + "/printer.txt");
    EXPECT_NE(paper.find("X - atskaite"), std::string::npos);
    EXPECT_NE(paper.find("Z - atskaite Nr. 1"), std::string::npos);

    // The back office reads it with a reader of its own; scripts/run's check
    // compares its goods lines with the journal.
    ASSERT_EQ(RunProgram({"/usr/bin/cabextract", "-q", "-d", out + "/unpacked", backOffice + "/00100001.cab"},
                         BaseEnv(), "", out + "/cabextract.out"),
              0)
        << Read(out + "/cabextract.out");
    const std::string journal = Journal();
    ASSERT_EQ(RunProgram({"/usr/bin/python3", std::string(TILLANT_SOURCE_DIR) + "/demo/day_check.py",
                          out + "/journal.txt", out + "/unpacked/Rec"},
                         BaseEnv(), "", out + "/check.out"),
              0)
        << Read(out + "/check.out") << journal;
    // The cash sale less the return, and the card sale.
    const std::string check = Read(out + "/check.out");
    EXPECT_NE(check.find("\n1001 "), std::string::npos) << check;
    EXPECT_NE(check.find("\n1021 "), std::string::npos) << check;
    // 5.00 handed for 2.58, 1.29 paid out on the return: 3.71 handed, the
    // 2.42 change the day gave.
    const std::string exported = Read(out + "/unpacked/Rec");
    EXPECT_NE(exported.find("\n22\t2\t0\t3.71\t"), std::string::npos) << exported;
    EXPECT_NE(check.find(" 3.71    1.29    2.42 "), std::string::npos) << check;
}

// The day's check itself: a goods line the journal does not hold fails it,
// and so does cash that does not add up to the change the day gave.
TEST(DemoDayCheck, RefusesAnExportThatDiffersFromTheJournal) {
    tillant::testing::TempFolder dir;
    const std::string out = dir.path();
    // 2 x 1.29 paid with 5.00 (2.42 change), one 1.29 returned and paid out.
    std::ofstream(out + "/journal.txt")
        << "== 00011000.fh (heads)\n#1 Id=1 Time=2026-12-17 10:00:00 Operation=1 Check=2 Sman=2\n"
           "#2 Id=2 Time=2026-12-17 10:01:00 Operation=2 Check=3 Sman=2\n"
           "== 00011000.ft (lines)\n#1 Id=1 CheckId=1 Type=1 Code=1001 Quantity=2 Summ=2.57999992370605\n"
           "#2 Id=2 CheckId=1 Type=2 Summ=5\n#3 Id=3 CheckId=1 Type=2 Summ=-2.42000007629395\n"
           "#4 Id=4 CheckId=1 Type=5 Summ=5\n#5 Id=5 CheckId=2 Type=1 Code=1001 Quantity=1 Summ=1.28999996185303\n"
           "#6 Id=6 CheckId=2 Type=2 Summ=1.28999996185303\n#7 Id=7 CheckId=2 Type=5 Summ=-1.28999996185303\n";
    const std::string goods = "22\t1\t1001\t\t\t1.000\t\t2\t12.00\t1.290\t1.290\t0.00\t0.00\t1\t1.29\t\r\n";
    const std::string cash = "22\t3\t0\t1.29\t\t0.000000\t1.29\r\n";
    const struct {
        const char* name;
        std::string lines;
        int status;
    } rows[] = {
        {"as the journal", goods + cash + "22\t2\t0\t3.71\t\t0.000000\t3.71\r\n", 0},
        {"a goods amount off", "22\t1\t1001\t\t\t1.000\t\t2\t12.00\t1.290\t1.290\t0.00\t0.00\t1\t1.28\t\r\n" + cash +
                                  "22\t2\t0\t3.71\t\t0.000000\t3.71\r\n", 1},
        {"a quantity off", "22\t1\t1001\t\t\t2.000\t\t2\t12.00\t1.290\t1.290\t0.00\t0.00\t1\t1.29\t\r\n" + cash +
                               "22\t2\t0\t3.71\t\t0.000000\t3.71\r\n", 1},
        {"other goods", "22\t1\t1002\t\t\t1.000\t\t2\t12.00\t1.290\t1.290\t0.00\t0.00\t1\t1.29\t\r\n" + cash +
                            "22\t2\t0\t3.71\t\t0.000000\t3.71\r\n", 1},
        // The return's cash paid out counted as taken: handed less net is no change given.
        {"the cash paid out as takings", goods + cash + "22\t2\t0\t6.29\t\t0.000000\t6.29\r\n", 1},
        {"no net cash", goods + "22\t2\t0\t3.71\t\t0.000000\t3.71\r\n", 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::ofstream(out + "/Rec", std::ios::binary) << "10\t1\t\t20261217\t3\tLV1\t1\r\n" << r.lines;
        EXPECT_EQ(RunProgram({"/usr/bin/python3", std::string(TILLANT_SOURCE_DIR) + "/demo/day_check.py",
                              out + "/journal.txt", out + "/Rec"},
                             {}, "", out + "/check.out"),
                  r.status)
            << Read(out + "/check.out");
    }
}

}  // namespace
