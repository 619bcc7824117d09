// The automat's demo sale as scripts/run --demo-automat-sale plays it, over
// this build instead of the Release one: the script itself (scripts/run-automat)
// with the program, the pump controller and serial device simulators, the
// stand-in fiscal driver and credit library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_folder.h"

namespace {

std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The last line the script printed.
std::string LastLine(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    const size_t at = t.rfind('\n');
    return at == std::string::npos ? t : t.substr(at + 1);
}

// Runs the script with the PIN; its exit status and the folder it left.
int Play(const tillant::testing::TempFolder& run, const std::string& pin, std::filesystem::path& out) {
    const std::string build = std::filesystem::path(TILLANT_BIN_DIR).parent_path().string();
    const std::string command = "env -u TILLANT_FISCALDRV_DIR -u TILLANT_KEY_SCRIPT XDG_CONFIG_HOME='" +
                                run.path() + "/config' bash -c 'set -euo pipefail; src=\"$0\"; run=\"$1\"; build=\"$2\"; "
                                "pin=\"$3\"; . \"$src/scripts/run-automat\"' '" +
                                std::string(TILLANT_SOURCE_DIR) + "' '" + run.path() + "' '" + build + "' " + pin +
                                " >'" + run.path() + "/run.out' 2>&1";
    const int status = std::system(command.c_str());
    for (const auto& e : std::filesystem::directory_iterator(run.path()))
        if (e.path().filename().string().rfind("demo-automat-sale-", 0) == 0) out = e.path();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TEST(AutomatDemo, TheRightPinBooksTheSaleOnceAndTheAutomatAcknowledgesIt) {
    tillant::testing::TempFolder run;
    std::filesystem::path out;
    ASSERT_EQ(Play(run, "1234", out), 0) << Read(run / "run.out");
    EXPECT_EQ(out.filename().string().rfind("demo-automat-sale-2", 0), 0u) << out;
    EXPECT_EQ(LastLine(Read(run / "run.out")),
              "run: card 3003 was accepted at automat 1: 15.00 l at pump 1, booked once and acknowledged");
    const std::string journal = Read(out / "automat-journal.txt");
    EXPECT_NE(journal.find("Quantity=15"), std::string::npos) << journal;
    EXPECT_NE(journal.find(" Card=**** "), std::string::npos) << "the card number masked: " << journal;
    EXPECT_NE(journal.find(" Sended=1"), std::string::npos) << journal;
    EXPECT_TRUE(std::filesystem::exists(out / "printer.txt"));
    const std::string frames = Read(out / "pumpctl-frames.txt");
    EXPECT_NE(frames.find("frame 31 04 00"), std::string::npos) << "authorised";
    EXPECT_NE(frames.find("frame 32 04 "), std::string::npos) << "the sale record sent";
    // Neither the card nor the PIN in the logs the program left.
    for (const auto& e : std::filesystem::directory_iterator(out))
        if (e.path().extension() == ".log") {
            const std::string log = Read(e.path());
            EXPECT_EQ(log.find("31 32 33 34"), std::string::npos) << e.path();   // the PIN's bytes
            EXPECT_EQ(log.find("33 30 30 33"), std::string::npos) << e.path();   // the card's bytes
        }
}

TEST(AutomatDemo, AWrongPinIsRefusedAndBooksNothing) {
    tillant::testing::TempFolder run;
    std::filesystem::path out;
    ASSERT_EQ(Play(run, "9999", out), 0) << Read(run / "run.out");
    // A folder of its own name, and the refusal said last.
    EXPECT_EQ(out.filename().string().rfind("demo-automat-sale-wrong-pin-", 0), 0u) << out;
    EXPECT_EQ(LastLine(Read(run / "run.out")),
              "run: card 3003 was refused at automat 1 for its wrong PIN (answer 02); nothing was poured or booked");
    EXPECT_NE(Read(out / "pumpctl-frames.txt").find("frame 31 04 02"), std::string::npos);
    EXPECT_EQ(Read(out / "automat-journal.txt").find("ZNumber=0"), std::string::npos);
}

}  // namespace
