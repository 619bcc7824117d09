// The round trip of a central rest lookup, as the scan path waits on it while
// RestControl is on: connect, the rest and the day's documents of one goods,
// the local row written. The reference run in the same process is a bare
// connect and one trivial query, so the ratio shows what the lookup adds.
//
//   bench_rests [--benchmark_repetitions=N ...]
//
// Needs the Firebird test database of scripts/servers/firebird.sh
// (TILLANT_FB_ADDRESS, _DATABASE, _USER, _PASSWORD_USER in the environment).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/firebird/firebird.h"
#include "links/central/rests.h"

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

TCentralDbSettings Settings() {
    TCentralDbSettings s;
    s.Address = Env("TILLANT_FB_ADDRESS");
    s.DatabaseName = Env("TILLANT_FB_DATABASE");
    s.UserName = Env("TILLANT_FB_USER");
    s.Password = Env("TILLANT_FB_PASSWORD_USER");
    return s;
}

void BareConnect(benchmark::State& state) {
    const auto params = Settings().Params();
    for (auto _ : state) {
        platform::fb::Connection c;
        c.Open(params);
        platform::fb::Transaction t(c, true);
        platform::fb::Query q(t, "SELECT 1 FROM RDB$DATABASE");
        q.Execute();
        benchmark::DoNotOptimize(q.Next());
    }
}

void RestLookup(benchmark::State& state) {
    std::string folder = (std::filesystem::temp_directory_path() / "tillant-bench-rests-XXXXXX").string();
    if (!mkdtemp(folder.data())) std::abort();
    TRests rests;
    rests.Db = Settings();
    rests.DataFolder = folder;
    for (auto _ : state) rests.GetCodeRest({9201}, "71");
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BareConnect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RestLookup)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    if (Env("TILLANT_FB_DATABASE").empty()) {
        std::fprintf(stderr, "bench_rests: no Firebird test database (start scripts/servers/firebird.sh)\n");
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
