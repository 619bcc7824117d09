// The journal under a power cut at every write of a short run, and on a
// disk that fills up in the middle of a store.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <random>

#include "base/logs/logs.h"
#include "tests/data/journal/power_cut_run.h"
#include "tests/data/tables/data_rig.h"

namespace {

const char kShift[] = "00054321K";

std::string Join(const std::vector<std::string>& problems) {
    std::string text;
    for (const std::string& p : problems) text += "  " + p + "\n";
    return text;
}

TEST(JournalPowerCut, EveryCutLeavesStoredReceiptsWholeAndNothingTorn) {
    TempFolder dir, scratch;
    ProgramLogs().SetFolder(scratch.path());
    std::filesystem::create_directory(dir / "journal");
    const PowerCutRun run = RecordStores(dir / "journal", kShift, 4);
    const size_t ops = run.recorder->Operations();
    ASSERT_GT(ops, 40u);
    std::mt19937 random(std::random_device{}());
    int cuts = 0;
    for (size_t cut = 0; cut <= ops; ++cut) {
        // Every file with unsynced writes keeps none or all of them, in
        // every combination, and then each a random part of them.
        const std::map<std::string, size_t> unsynced = run.recorder->Unsynced(cut);
        std::vector<std::string> files;
        for (const auto& [file, n] : unsynced) files.push_back(file);
        for (size_t mask = 0; mask <= (size_t{1} << files.size()); ++mask) {
            const bool randomTails = mask == (size_t{1} << files.size());
            const PowerCutRecorder::KeepTail keep =
                randomTails ? RandomTails(random) : [&](const std::string& file, size_t n) -> size_t {
                    for (size_t i = 0; i < files.size(); ++i)
                        if (files[i] == file) return mask & (size_t{1} << i) ? n : 0;
                    return 0;
                };
            const std::vector<std::string> problems = CheckCut(run, cut, keep, scratch.path());
            ++cuts;
            std::string kept;
            for (size_t i = 0; i < files.size(); ++i)
                kept += " " + files[i] + (randomTails ? ":some" : mask & (size_t{1} << i) ? ":all" : ":none");
            ASSERT_TRUE(problems.empty()) << "cut after " << cut << " of " << ops << " operations, unsynced writes"
                                          << kept << ":\n" << Join(problems);
        }
    }
    RecordProperty("cuts", cuts);
}

// Growing a file fails with ENOSPC once `room` more bytes are written;
// what is there already can be overwritten.
class FullDisk : public platform::dbf::FileIo {
public:
    explicit FullDisk(long room) : room_(room) {}
    long Write(int fd, const std::string& path, const char* data, size_t size, long long offset) override {
        struct stat st;
        if (fstat(fd, &st) == 0 && offset + static_cast<long long>(size) <= st.st_size)
            return FileIo::Write(fd, path, data, size, offset);
        if (room_ <= 0) {
            errno = ENOSPC;
            return -1;
        }
        const size_t n = std::min<size_t>(size, static_cast<size_t>(room_));
        room_ -= static_cast<long>(n);
        return FileIo::Write(fd, path, data, n, offset);
    }

private:
    long room_;
};

TEST(JournalFullDisk, AStoreThatRunsOutOfSpaceLeavesNoTrace) {
    TempFolder dir;
    ProgramLogs().SetFolder(dir.path());
    std::filesystem::create_directory(dir / "journal");
    TZirJournal journal;
    journal.SetShiftSource([] { return std::string(kShift); });
    journal.SetFolder(dir / "journal");
    std::set<int> stored;
    int failures = 0;
    // The disk fills at a different point of each store: in the head, its
    // memo, any of its lines.
    for (int check = 1; check <= 40; ++check) {
        FullDisk disk((check - 1) * 97);
        platform::dbf::SetFileIo(&disk);
        bool ok = true;
        try {
            StoreReceipt(journal, check);
        } catch (const std::exception& e) {
            ok = false;
            ++failures;
            EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos) << e.what();
        }
        platform::dbf::SetFileIo(nullptr);
        if (ok) stored.insert(check);
        EXPECT_FALSE(journal.Head->IsActive());
        EXPECT_FALSE(journal.Items->IsActive());
        JournalContents j = ReadJournalBack(dir / "journal", kShift);
        CheckAllOrNothing(j, stored, {});
        ASSERT_TRUE(j.problems.empty()) << "receipt " << check << ":\n" << Join(j.problems);
    }
    EXPECT_GT(failures, 5);
    EXPECT_GT(stored.size(), 5u);
}

}  // namespace
