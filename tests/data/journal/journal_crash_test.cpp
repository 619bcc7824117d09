// A writer killed at random moments while it stores receipts: every receipt
// whose store had returned is in the journal afterwards, whole, once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "core/logs/logs.h"
#include "data/journal/journal.h"
#include "platform/dbf/dbf.h"
#include "platform/paths/paths.h"
#include "tests/data/journal/journal_writer.h"
#include "tests/data/tables/data_rig.h"

namespace {

const char kShift[] = "00012345K";

// The child: stores receipts numbered from `first` until it is killed, and
// reports each number on the pipe once its store has returned.
[[noreturn]] void Writer(const std::string& folder, int first, int reportFd) {
    try {
        TZirJournal journal;
        journal.SetShiftSource([] { return std::string(kShift); });
        journal.SetFolder(folder);
        for (int check = first;; ++check) {
            StoreReceipt(journal, check);
            if (write(reportFd, &check, sizeof check) != sizeof check) _exit(3);
        }
    } catch (const std::exception& e) {
        fprintf(stderr, "writer failed: %s\n", e.what());
        _exit(2);
    }
}

struct Stored {
    int heads = 0;
    int id = 0;
};

// Every receipt in the journal by number, with its lines checked against
// what the writer wrote; a receipt whose store was cut may lack lines.
std::map<int, Stored> ReadJournal(const std::string& folder, std::map<int, int>& linesOf) {
    TZirJournal journal;
    journal.SetFolder(folder);
    EXPECT_TRUE(journal.OpenFile(kShift));
    std::map<int, Stored> heads;
    std::set<int> ids;
    platform::dbf::Table& head = journal.Head->Table();
    for (head.First(); !head.Eof(); head.Next()) {
        const int check = head.Get("Check").AsInteger();
        const int id = head.Get("Id").AsInteger();
        EXPECT_TRUE(ids.insert(id).second) << "Id " << id << " twice";
        heads[check].heads++;
        heads[check].id = id;
        EXPECT_EQ(head.Get("Memo").AsString(), std::string(300, 'm')) << check;
        EXPECT_DOUBLE_EQ(head.Get("Summ").AsFloat(), check % 1000 + 0.5) << check;
    }
    std::map<int, int> checkOfId;
    for (auto& [check, stored] : heads) checkOfId[stored.id] = check;
    platform::dbf::Table& items = journal.Items->Table();
    linesOf.clear();
    for (items.First(); !items.Eof(); items.Next()) {
        const int check = items.Get("Check").AsInteger();
        const int line = linesOf[check]++;
        EXPECT_EQ(checkOfId[items.Get("CheckId").AsInteger()], check) << "line of " << check;
        EXPECT_EQ(items.Get("Code").AsString(), LineCode(check, line)) << check;
        EXPECT_DOUBLE_EQ(items.Get("Quantity").AsFloat(), line + 1) << check;
    }
    journal.Close();
    return heads;
}

TEST(JournalCrash, EveryStoredReceiptSurvivesAKilledWriter) {
    TempFolder dir;
    ProgramLogs().SetFolder(dir.path());   // repairs of torn files are reported there
    std::mt19937 random(std::random_device{}());
    std::set<int> returned;   // receipts whose store had returned before a kill
    std::set<int> cut;        // the receipt each kill may have cut short
    std::set<int> cutPresent;
    for (int round = 0; round < 60; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const int first = round * 100000 + 1;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            Writer(dir.path(), first, fds[1]);
        }
        close(fds[1]);
        int check;
        int last = first - 1;
        // Every other round the kill waits for a first receipt to be through,
        // so that a slow disk still gives receipts to check.
        if (round % 2 == 1 && read(fds[0], &check, sizeof check) == sizeof check) {
            returned.insert(check);
            last = check;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(500, 15000)(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself, status " << status;
        while (read(fds[0], &check, sizeof check) == sizeof check) {
            returned.insert(check);
            last = check;
        }
        close(fds[0]);
        cut.insert(last + 1);
        if (!platform::FileExists(dir / (std::string(kShift) + ".ft"))) {
            // Killed before its first receipt was through.
            EXPECT_TRUE(returned.empty());
            continue;
        }

        std::map<int, int> linesOf;
        const std::map<int, Stored> journal = ReadJournal(dir.path(), linesOf);
        for (int c : returned) {
            auto it = journal.find(c);
            ASSERT_NE(it, journal.end()) << "receipt " << c << " lost in round " << round;
            EXPECT_EQ(it->second.heads, 1) << "receipt " << c;
            EXPECT_EQ(linesOf[c], LinesOf(c)) << "receipt " << c;
        }
        for (const auto& [c, stored] : journal) {
            EXPECT_EQ(stored.heads, 1) << "receipt " << c;
            // Only the receipt the kill cut short may be there without having returned.
            if (!returned.count(c)) {
                EXPECT_TRUE(cut.count(c)) << "receipt " << c << " never stored";
                cutPresent.insert(c);
            }
            if (linesOf[c] != LinesOf(c)) {
                EXPECT_TRUE(cut.count(c)) << "receipt " << c << " is not whole";
            }
        }
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(returned.size(), 20u);
    RecordProperty("receipts", static_cast<int>(returned.size()));
    RecordProperty("cut_short_and_present", static_cast<int>(cutPresent.size()));
}

}  // namespace
