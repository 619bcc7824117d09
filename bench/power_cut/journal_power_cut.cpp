// Stores receipts under the power-cut recorder, then cuts the power at
// random operations (with none, some or all of each file's unsynced writes
// on disk) and checks every journal a cut leaves: each receipt whose store
// returned is there whole and once, nothing else is torn.
//
//   journal_power_cut [cuts] [receipts] [seed]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/logs/logs.h"
#include "tests/data/journal/power_cut_run.h"

int main(int argc, char** argv) {
    const int cuts = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int receipts = argc > 2 ? std::atoi(argv[2]) : 60;
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : std::random_device{}();
    std::string tmpl = (std::filesystem::temp_directory_path() / "tillant-power-cut-XXXXXX").string();
    const std::string root = mkdtemp(tmpl.data());
    std::filesystem::create_directory(root + "/journal");
    std::filesystem::create_directory(root + "/scratch");
    ProgramLogs().SetFolder(root + "/scratch");

    const auto start = std::chrono::steady_clock::now();
    const PowerCutRun run = RecordStores(root + "/journal", "00099999K", receipts);
    const double storing = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const size_t ops = run.recorder->Operations();
    const size_t syncs = run.recorder->Syncs();
    std::mt19937 random(seed);
    int failed = 0;
    for (int i = 0; i < cuts; ++i) {
        const size_t cut = std::uniform_int_distribution<size_t>(0, ops)(random);
        const std::vector<std::string> problems = CheckCut(run, cut, RandomTails(random), root + "/scratch");
        if (problems.empty()) continue;
        ++failed;
        std::printf("cut after %zu of %zu operations:\n", cut, ops);
        for (const std::string& p : problems) std::printf("  %s\n", p.c_str());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("storing: %.2f ms and %.1f syncs a receipt (recorded, on this disk)\n", storing * 1000 / receipts,
                static_cast<double>(syncs) / receipts);
    std::printf("%d cuts over %d receipts (%zu writes and syncs), seed %u: %d left a journal lost or torn; %.1f s\n",
                cuts, receipts, ops, seed, failed, seconds);
    std::filesystem::remove_all(root);
    return failed == 0 ? 0 : 1;
}
