// A writer killed while it stores receipts: every receipt whose store had
// returned is in the journal afterwards, whole, once; a store the kill cut
// short is there whole or not at all.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "base/logs/logs.h"
#include "data/journal/journal.h"
#include "platform/dbf/dbf.h"
#include "tests/data/journal/journal_check.h"
#include "tests/data/journal/journal_writer.h"
#include "tests/data/tables/data_rig.h"

namespace {

const char kShift[] = "00012345K";

// Kills the process at the given write or sync of the table files, counted
// from when it is armed.
class KillAtOperation : public platform::dbf::FileIo {
public:
    explicit KillAtOperation(int at) : at_(at) {}
    void Arm() { armed_ = true; }
    long Write(int fd, const std::string& path, const char* data, size_t size, long long offset) override {
        Count();
        return FileIo::Write(fd, path, data, size, offset);
    }
    int Sync(int fd, const std::string& path) override {
        Count();
        return FileIo::Sync(fd, path);
    }

private:
    void Count() {
        if (armed_ && ++done_ == at_) raise(SIGKILL);
    }
    int at_;
    bool armed_ = false;
    int done_ = 0;
};

// The child: stores receipts numbered from `first` until it is killed, and
// reports each number on the pipe once its store has returned. With
// `killAt` it kills itself at that write or sync after its first receipt.
[[noreturn]] void Writer(const std::string& folder, int first, int reportFd, int killAt) {
    try {
        KillAtOperation killer(killAt);
        if (killAt > 0) platform::dbf::SetFileIo(&killer);
        TZirJournal journal;
        journal.SetShiftSource([] { return std::string(kShift); });
        journal.SetFolder(folder);
        for (int check = first;; ++check) {
            StoreReceipt(journal, check);
            if (write(reportFd, &check, sizeof check) != sizeof check) _exit(3);
            killer.Arm();
        }
    } catch (const std::exception& e) {
        fprintf(stderr, "writer failed: %s\n", e.what());
        _exit(2);
    }
}

bool ReadReport(int fd, int& check) { return read(fd, &check, sizeof check) == sizeof check; }

TEST(JournalCrash, EveryStoredReceiptSurvivesAKilledWriter) {
    TempFolder dir;
    ProgramLogs().SetFolder(dir.path());   // repairs of torn files are reported there
    std::mt19937 random(std::random_device{}());
    std::set<int> returned;   // receipts whose store had returned before a kill
    std::set<int> cut;        // the receipt each kill may have cut short
    int presentAfterCut = 0;
    for (int round = 0; round < 40; ++round) {
        // Every kill lands after the writer's first whole store: by the
        // count of writes and syncs in even rounds, after a number of
        // stores and a moment in odd ones.
        const bool byCount = round % 2 == 0;
        const int killAt = byCount ? std::uniform_int_distribution<int>(1, 45)(random) : 0;
        const int stores = std::uniform_int_distribution<int>(1, 3)(random);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const int first = round * 100000 + 1;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            Writer(dir.path(), first, fds[1], killAt);
        }
        close(fds[1]);
        int check = 0;
        int last = first - 1;
        bool reported = true;
        for (int i = 0; i < (byCount ? 1 : stores) && reported; ++i) {
            reported = ReadReport(fds[0], check);
            if (reported) {
                returned.insert(check);
                last = check;
            }
        }
        ASSERT_TRUE(reported) << "the writer stopped before its first receipt";
        if (!byCount) {
            std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
            kill(child, SIGKILL);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself, status " << status;
        while (ReadReport(fds[0], check)) {
            returned.insert(check);
            last = check;
        }
        close(fds[0]);
        cut.insert(last + 1);

        JournalContents journal = ReadJournalBack(dir.path(), kShift);
        CheckAllOrNothing(journal, returned, cut);
        EXPECT_TRUE(journal.problems.empty()) << "round " << round << ":\n" << Problems(journal);
        if (journal.headsOf.count(last + 1)) ++presentAfterCut;
        if (::testing::Test::HasFailure()) break;
    }
    RecordProperty("receipts", static_cast<int>(returned.size()));
    RecordProperty("cut_short_and_present", presentAfterCut);
}

}  // namespace
