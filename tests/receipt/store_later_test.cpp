// The journal lines and heads of a completed receipt reach the disk after
// the cashier has moved on; until they do, the receipt's waiting file
// covers it. A power
// cut anywhere in a run of receipts, with any part of the unsynced writes on
// disk, leaves every receipt the device closed in the journal once and whole
// after the next start.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/common/later_work.h"
#include "tests/receipt/pay_rig.h"
#include "tests/support/power_cut.h"

namespace {

bool IsWaitingFile(const std::string& name) {
    return name.rfind("Unstored_", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".rcp") == 0;
}

// The power-cut recorder over the journal folder that also notes, before
// each operation, the waiting files of the data folder and their texts.
class CutRecorder : public PowerCutRecorder {
public:
    CutRecorder(const std::string& journal, std::string data) : PowerCutRecorder(journal), data_(std::move(data)) {}

    long Write(int fd, const std::string& path, const char* data, size_t size, long long offset) override {
        std::lock_guard<std::mutex> lock(mu_);
        Note();
        return PowerCutRecorder::Write(fd, path, data, size, offset);
    }
    int Truncate(int fd, const std::string& path, long long length) override {
        std::lock_guard<std::mutex> lock(mu_);
        Note();
        return PowerCutRecorder::Truncate(fd, path, length);
    }
    int Sync(int fd, const std::string& path) override {
        std::lock_guard<std::mutex> lock(mu_);
        Note();
        return PowerCutRecorder::Sync(fd, path);
    }

    // The waiting files just before operation `op` (after the last one: now).
    std::set<std::string> WaitingBefore(size_t op) {
        std::lock_guard<std::mutex> lock(mu_);
        return op < before_.size() ? before_[op] : Listing();
    }
    // Every waiting file seen up to operation `op`: what a cut leaves when
    // none of the removals reached the disk.
    std::set<std::string> KeptBefore(size_t op) {
        std::set<std::string> all = WaitingBefore(op);
        std::lock_guard<std::mutex> lock(mu_);
        for (size_t i = 0; i < op && i < before_.size(); ++i) all.insert(before_[i].begin(), before_[i].end());
        return all;
    }
    const std::map<std::string, std::string>& Texts() const { return texts_; }

private:
    std::set<std::string> Listing() {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(data_)) {
            const std::string name = e.path().filename().string();
            if (!IsWaitingFile(name)) continue;
            names.insert(name);
            // The heads' syncs run on the worker, so a listing can fall while
            // the cashier's thread is still writing the next receipt's file,
            // or as the worker removes one: the longest text read is the file
            // as it stood whole and synced before the device closed it.
            std::ifstream in(e.path(), std::ios::binary);
            std::string text(std::istreambuf_iterator<char>(in), {});
            std::string& kept = texts_[name];
            if (text.size() > kept.size()) kept = std::move(text);
        }
        return names;
    }
    void Note() { before_.push_back(Listing()); }

    std::string data_;
    std::mutex mu_;
    std::vector<std::set<std::string>> before_;
    std::map<std::string, std::string> texts_;
};

struct Stored {
    int heads = 0;
    int lines = 0;   // under its one head
};

// The live heads and lines of each guid in the shift's journal.
std::map<std::string, Stored> ReadBack(TZirJournal& journal) {
    std::map<std::string, Stored> out;
    std::map<int64_t, std::string> guidOfId;
    journal.OpenShift();
    platform::dbf::Table& head = journal.Head->Table();
    for (head.First(); !head.Eof(); head.Next()) {
        const std::string guid = head.Get("CheckGuid").AsString();
        out[guid].heads++;
        guidOfId[head.Get("Id").AsInt64()] = guid;
    }
    platform::dbf::Table& items = journal.Items->Table();
    for (items.First(); !items.Eof(); items.Next()) {
        auto it = guidOfId.find(items.Get("CheckId").AsInt64());
        out[it == guidOfId.end() ? "(no head)" : it->second].lines++;
    }
    journal.CloseShift();
    return out;
}

TEST(CompletionPowerCut, EveryClosedReceiptIsInTheJournalOnceAfterTheNextStart) {
    PayRig rig;
    const std::string journalFolder = rig.dir / "journal";
    CutRecorder recorder(journalFolder, rig.dir.path());
    std::vector<std::string> guids;
    platform::dbf::SetFileIo(&recorder);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            rig.check.NewReceipt(HeadSale);
            rig.check.state = CheckGoodsEntry;
        }
        rig.Line("100", 2.00 + i);
        rig.Line("200", 1.50, 1 + i);
        ASSERT_TRUE(rig.check.AddPayment(0, "20.00"));
        guids.push_back(rig.check.head->checkGuid);
        ASSERT_TRUE(rig.check.CompleteReceipt());
    }
    EXPECT_TRUE(unstored::Waiting(rig.dir.path()).empty());   // waits for the heads' syncs
    platform::dbf::SetFileIo(nullptr);
    EXPECT_EQ(rig.dialogs->Count("info"), 0);

    const std::map<std::string, Stored> whole = ReadBack(rig.journal);
    for (const std::string& guid : guids) {
        ASSERT_EQ(whole.at(guid).heads, 1);
        ASSERT_GT(whole.at(guid).lines, 2);
    }
    const int32_t deviceNext = rig.fiscal->nextCheckNumber;

    TempFolder scratch;
    std::mt19937 random(std::random_device{}());
    const size_t ops = recorder.Operations();
    for (size_t cut = 0; cut <= ops; ++cut) {
        for (int tails = 0; tails < 3; ++tails) {
            for (bool removalsLost : {false, true}) {
                const std::string into = scratch / "cut";
                std::filesystem::remove_all(into);
                recorder.Rebuild(
                    cut,
                    [&](const std::string&, size_t n) -> size_t {
                        return tails == 0 ? 0 : tails == 1 ? n : std::uniform_int_distribution<size_t>(0, n)(random);
                    },
                    into + "/journal");
                const std::set<std::string> waiting =
                    removalsLost ? recorder.KeptBefore(cut) : recorder.WaitingBefore(cut);
                for (const std::string& name : waiting) std::ofstream(into + "/" + name) << recorder.Texts().at(name);

                // The next start, on a device that closed every receipt it was sent.
                TZirJournal journal;
                journal.SetShiftSource([] { return std::string(PayRig::kShift); });
                journal.SetFolder(into + "/journal");
                const unstored::TSettled settled =
                    unstored::Settle(into, journal, [&]() -> std::optional<int32_t> { return deviceNext; });
                EXPECT_TRUE(settled.problems.empty()) << settled.problems.front();
                const std::map<std::string, Stored> got = ReadBack(journal);
                const std::string where = "cut after " + std::to_string(cut) + " of " + std::to_string(ops) +
                                          " operations, tails " + std::to_string(tails) +
                                          (removalsLost ? ", removals lost" : "");
                // A receipt whose file was ever written went to the device.
                const std::set<std::string> closed = recorder.KeptBefore(cut);
                for (const std::string& guid : guids) {
                    const bool wasClosed = closed.count("Unstored_" + guid + ".rcp") > 0;
                    auto it = got.find(guid);
                    const int heads = it == got.end() ? 0 : it->second.heads;
                    ASSERT_EQ(heads, wasClosed ? 1 : 0) << guid << ", " << where;
                    if (heads) {
                        ASSERT_EQ(it->second.lines, whole.at(guid).lines) << guid << ", " << where;
                    }
                }
                ASSERT_EQ(got.count("(no head)"), 0u) << where;
                EXPECT_TRUE(unstored::Waiting(into).empty()) << where;
            }
        }
    }
}

// A disk on which every sync of one kind of table file fails.
class FailingSyncOf : public platform::dbf::FileIo {
public:
    explicit FailingSyncOf(std::string extension) : extension_(std::move(extension)) {}
    int Sync(int fd, const std::string& path) override {
        if (path.size() > extension_.size() &&
            path.compare(path.size() - extension_.size(), extension_.size(), extension_) == 0) {
            errno = EIO;
            return -1;
        }
        return FileIo::Sync(fd, path);
    }

private:
    std::string extension_;
};

// A heads' sync that fails after the cashier moved on leaves the receipt's
// file: the next start finds the journal holding it and stores nothing twice.
TEST(CompletionPowerCut, AHeadsSyncThatFailsLaterLeavesTheFileForTheNextStart) {
    FailingSyncOf disk(".fh");
    PayRig rig;
    rig.Line("100", 8.00);
    rig.check.AddPayment(0, "10.00");
    const std::string guid = rig.check.head->checkGuid;
    platform::dbf::SetFileIo(&disk);
    EXPECT_TRUE(rig.check.CompleteReceipt());
    EXPECT_EQ(unstored::Waiting(rig.dir.path()).size(), 1u);
    platform::dbf::SetFileIo(nullptr);
    EXPECT_EQ(rig.check.state, CheckCompleted);
    EXPECT_EQ(rig.dialogs->Count("info"), 0) << "the cashier is not asked about work done after the receipt";
    std::ifstream log(rig.dir / "Error.log");
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("its file waits for the next start"), std::string::npos) << text;

    const unstored::TSettled settled =
        unstored::Settle(rig.dir.path(), rig.journal, [&]() -> std::optional<int32_t> {
            return rig.fiscal->nextCheckNumber;
        });
    EXPECT_EQ(settled.stored, 0);
    EXPECT_TRUE(unstored::Waiting(rig.dir.path()).empty());
    EXPECT_EQ(rig.HeadsWithGuid(guid), 1);
}

// The lines' sync is not the cashier's to wait for either: the receipt
// completes while it is held, its head stays deleted on disk until the lines
// are there, and a reader that opens the journal meanwhile finds it whole.
TEST(CompletionPowerCut, TheLinesReachTheDiskBehindTheCashierAndBeforeTheirHead) {
    class HeldLineSync : public platform::dbf::FileIo {
    public:
        int Sync(int fd, const std::string& path) override {
            if (path.size() > 3 && path.compare(path.size() - 3, 3, ".ft") == 0) {
                std::unique_lock<std::mutex> lock(mu);
                ++waiting;
                // Never for a time: the bound only turns a cashier who waits
                // for this sync into a failure instead of a hang.
                open.wait_for(lock, std::chrono::minutes(2), [this] { return released; });
            }
            return FileIo::Sync(fd, path);
        }
        void Release() {
            std::lock_guard<std::mutex> lock(mu);
            released = true;
            open.notify_all();
        }
        std::mutex mu;
        std::condition_variable open;
        bool released = false;
        int waiting = 0;
    } disk;
    PayRig rig;
    rig.Line("100", 8.00);
    rig.Line("200", 1.50, 3);
    ASSERT_TRUE(rig.check.AddPayment(0, "20.00"));
    const std::string guid = rig.check.head->checkGuid;
    platform::dbf::SetFileIo(&disk);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(rig.check.CompleteReceipt());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(1))
        << "the receipt waited for the lines' sync";

    // The head as the disk holds it now: still deleted.
    const std::string fh = rig.dir / ("journal/" + std::string(PayRig::kShift) + ".fh");
    std::ifstream in(fh, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 32u);
    const size_t headerLength = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
    const size_t recordLength = static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11]) << 8;
    const size_t records = (bytes.size() - headerLength) / recordLength;
    ASSERT_GE(records, 1u);
    EXPECT_EQ(bytes[headerLength + (records - 1) * recordLength], '*');
    // Listed by hand: the program's own listing waits for the held sync.
    std::vector<std::string> waiting;
    for (const auto& e : std::filesystem::directory_iterator(rig.dir.path()))
        if (IsWaitingFile(e.path().filename().string())) waiting.push_back(e.path().string());
    ASSERT_EQ(waiting.size(), 1u);
    std::ifstream kept(waiting.front(), std::ios::binary);
    const size_t lines =
        TJournalRecord::Parse(std::string((std::istreambuf_iterator<char>(kept)), {})).lines.size();
    ASSERT_GE(lines, 2u);

    std::thread release([&disk] { disk.Release(); });
    const std::map<std::string, Stored> got = ReadBack(rig.journal);
    release.join();
    EXPECT_EQ(got.count("(no head)"), 0u);
    ASSERT_EQ(got.count(guid), 1u);
    EXPECT_EQ(got.at(guid).heads, 1);
    EXPECT_EQ(static_cast<size_t>(got.at(guid).lines), lines);
    EXPECT_TRUE(unstored::Waiting(rig.dir.path()).empty());
    platform::dbf::SetFileIo(nullptr);
}

// Lines that cannot be forced to disk never get a live head: the journal
// holds nothing of the receipt, its file waits, and the next start stores
// it once, whole.
TEST(CompletionPowerCut, ALinesSyncThatFailsLaterLeavesNoHeadAndTheFileForTheNextStart) {
    FailingSyncOf disk(".ft");
    PayRig rig;
    rig.Line("100", 8.00);
    rig.Line("200", 1.50, 3);
    ASSERT_TRUE(rig.check.AddPayment(0, "20.00"));
    const std::string guid = rig.check.head->checkGuid;
    platform::dbf::SetFileIo(&disk);
    EXPECT_TRUE(rig.check.CompleteReceipt());
    EXPECT_EQ(unstored::Waiting(rig.dir.path()).size(), 1u);
    platform::dbf::SetFileIo(nullptr);
    EXPECT_EQ(rig.dialogs->Count("info"), 0);
    std::ifstream log(rig.dir / "Error.log");
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("its file waits for the next start"), std::string::npos) << text;

    std::ifstream kept(unstored::Waiting(rig.dir.path()).front(), std::ios::binary);
    const size_t lines =
        TJournalRecord::Parse(std::string((std::istreambuf_iterator<char>(kept)), {})).lines.size();
    ASSERT_GE(lines, 2u);
    const std::map<std::string, Stored> before = ReadBack(rig.journal);
    EXPECT_EQ(before.count(guid), 0u);
    EXPECT_EQ(before.count("(no head)"), 0u);

    const unstored::TSettled settled =
        unstored::Settle(rig.dir.path(), rig.journal, [&]() -> std::optional<int32_t> {
            return rig.fiscal->nextCheckNumber;
        });
    EXPECT_EQ(settled.stored, 1);
    EXPECT_TRUE(unstored::Waiting(rig.dir.path()).empty());
    const std::map<std::string, Stored> after = ReadBack(rig.journal);
    ASSERT_EQ(after.count(guid), 1u);
    EXPECT_EQ(after.at(guid).heads, 1);
    EXPECT_EQ(static_cast<size_t>(after.at(guid).lines), lines);
    EXPECT_EQ(after.count("(no head)"), 0u);
}

}  // namespace

// The later work goes on in a forked child, which starts with none pending.
TEST(LaterWork, AForkWaitsForItAndTheChildHasItsOwn) {
    static std::atomic<int> done{0};
    for (int i = 0; i < 50; ++i) DoLater([] { done++; });
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool allDoneBeforeFork = done.load() == 50;
        DoLater([] { done += 100; });
        WaitForLaterWork();
        ::_exit(allDoneBeforeFork && done.load() == 150 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    WaitForLaterWork();
    EXPECT_EQ(done.load(), 50);
}
