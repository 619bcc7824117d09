// The exporter killed at every point between writing and marking: whatever
// it had packed reaches the back office with the next run, at worst twice,
// never not at all.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/exchange/export/export_fixture.h"

using namespace exporttest;

namespace {

void WriteSales(ExportFixture& f) {
    const Variant day = Variant::DateTime(platform::EncodeDate(2026, 3, 2));
    for (const char* base : {"0011A", "0012A"}) {
        JournalFiles j(f.host.journalFolder, base);
        for (int i = 1; i <= 2; ++i) {
            const int32_t h = j.Head({{"Time", At(2026, 3, 2, i)}, {"Operation", 1}, {"Check", i}, {"Sman", "A"}});
            j.Item(h, {{"Type", 1}, {"Code", std::string(base) + "-" + std::to_string(i)}, {"Quantity", 1.0},
                       {"Price", 1.0}, {"Summ", 1.0}});
            j.Item(h, {{"Type", 2}, {"TaxNumber", 1}, {"Summ", 1.0}});
        }
    }
    AddDocument(f.host.documentFolder, {{"Type", 0}, {"Number", "D1"}, {"DateDoc", day}}, {{{"Code", "Q1"}}});
    AddDocument(f.host.documentFolder, {{"Type", 0}, {"Number", "D2"}, {"DateDoc", day}}, {{{"Code", "Q2"}}});
}

const char* const kExpected[] = {"\t0011A-1\t", "\t0011A-2\t", "\t0012A-1\t", "\t0012A-2\t", "30\tD1\t", "30\tD2\t"};

// Runs the export in a child that kills itself at checkpoint `stopAt`;
// true when the child got that far.
bool KilledRun(ExportFixture& f, int mode, int stopAt) {
    const pid_t child = fork();
    if (child == 0) {
        int seen = 0;
        f.host.onCheckpoint = [&](const std::string&) {
            if (++seen == stopAt) raise(SIGKILL);
        };
        try {
            f.Run(mode);
        } catch (...) {
            _exit(3);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return true;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    return false;
}

void Reset(ExportFixture& f) {
    for (const char* folder : {"Temp", "Send", "Archive", "Journal", "Docs"}) {
        std::filesystem::remove_all(f.root / folder);
        platform::ForceDirectories(f.root / folder);
    }
    std::filesystem::remove(f.root / "ArchiveNumber.txt");
}

// Returns how many runs were killed.
int KillAtEveryPoint(ExportFixture& f, int mode) {
    int kills = 0;
    for (int stopAt = 1;; ++stopAt) {
        SCOPED_TRACE("mode " + std::to_string(mode) + ", killed at checkpoint " + std::to_string(stopAt));
        Reset(f);
        WriteSales(f);
        const bool killed = KilledRun(f, mode, stopAt);
        f.Run(mode);   // the next run after the restart
        std::string all;
        for (const std::string& a : f.Archives()) all += f.Unpacked(a);
        for (const char* line : kExpected) EXPECT_NE(all.find(line), std::string::npos) << line;
        // And everything is marked now: a further run has nothing to send.
        const size_t archives = f.Archives().size();
        f.Run(mode);
        EXPECT_EQ(f.Archives().size(), archives);
        if (!killed) break;
        ++kills;
        EXPECT_LT(stopAt, 50);
        if (stopAt >= 50) break;
    }
    return kills;
}

}  // namespace

// Written, packed, two journals and two documents marked.
TEST_F(ExportFixture, KilledFullExchangeNeverLosesASale) { EXPECT_EQ(KillAtEveryPoint(*this, 1), 6); }

// Written, packed, eight lines and two documents marked.
TEST_F(ExportFixture, KilledUploadNeverLosesASale) { EXPECT_EQ(KillAtEveryPoint(*this, 0), 12); }
