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
                             "paid-1024x768.png"})
        EXPECT_TRUE(std::filesystem::exists(out + "/" + shot)) << shot;
    // The forms the script opened, grabbed at the sizes it gave them.
    for (const char* form : {"lookup", "customer"})
        for (const char* size : {"1024x768", "800x600"}) {
            const std::string shot = std::string(form) + "-" + size + ".png";
            EXPECT_EQ(PngSize(out + "/" + shot), size) << shot;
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

}  // namespace
