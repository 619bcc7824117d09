#pragma once
// Receipts stored under a power-cut recorder, and the check of the journal
// a cut after any of their writes would leave. Shared by the journal tests
// and the longer run under bench/.
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/journal/journal.h"
#include "tests/data/journal/journal_check.h"
#include "tests/data/journal/journal_writer.h"
#include "tests/support/power_cut.h"

struct PowerCutRun {
    std::string shift;
    std::unique_ptr<PowerCutRecorder> recorder;
    std::vector<std::pair<int, size_t>> returnedAt;   // receipt, operations done when its store returned
};

// Makes the shift's pair in `folder`, then stores receipts 1..n recording
// every write and sync.
inline PowerCutRun RecordStores(const std::string& folder, const std::string& shift, int n) {
    PowerCutRun run;
    run.shift = shift;
    TZirJournal journal;
    journal.SetShiftSource([shift] { return shift; });
    journal.SetFolder(folder);
    journal.OpenShift();
    journal.CloseShift();
    run.recorder = std::make_unique<PowerCutRecorder>(folder);
    platform::dbf::SetFileIo(run.recorder.get());
    for (int check = 1; check <= n; ++check) {
        StoreReceipt(journal, check);
        run.returnedAt.emplace_back(check, run.recorder->Operations());
    }
    platform::dbf::SetFileIo(nullptr);
    return run;
}

// The problems of the journal a cut after `cut` operations leaves, with
// `keep` choosing each file's unsynced writes that reached the disk,
// rebuilt in a folder under `scratch` and read back as the next start would.
inline std::vector<std::string> CheckCut(const PowerCutRun& run, size_t cut, const PowerCutRecorder::KeepTail& keep,
                                         const std::string& scratch) {
    const std::string into = scratch + "/cut";
    std::filesystem::remove_all(into);
    run.recorder->Rebuild(cut, keep, into);
    std::set<int> returned, maybe;
    for (const auto& [check, at] : run.returnedAt) {
        if (at <= cut) {
            returned.insert(check);
        } else {
            maybe.insert(check);   // the store the cut fell in
            break;
        }
    }
    // Reading back is not under test: its syncs would only cost time.
    struct NoSync : platform::dbf::FileIo {
        int Sync(int, const std::string&) override { return 0; }
    } noSync;
    platform::dbf::SetFileIo(&noSync);
    JournalContents j = ReadJournalBack(into, run.shift);
    platform::dbf::SetFileIo(nullptr);
    CheckAllOrNothing(j, returned, maybe);
    std::filesystem::remove_all(into);
    return j.problems;
}

// Each file keeps a random number of its unsynced writes.
inline PowerCutRecorder::KeepTail RandomTails(std::mt19937& random) {
    return [&random](const std::string&, size_t unsynced) {
        return std::uniform_int_distribution<size_t>(0, unsynced)(random);
    };
}
