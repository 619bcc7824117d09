// The goods lookup over one million generated goods: the time until its
// first screen of rows is there with the position panel's count of rows,
// for the full list, a code prefix and a part of the name (with Latvian
// letters, matched without regard to case). The list and the code prefix are
// read in the key order of the code field, which is built once and kept for
// every screen while the goods table stays as it is: "first_screen" builds
// it (a screen opened before anything built it), the "new_screen" runs are
// new screens after it. The goods table is held open all the while, as the
// program's tables hold it. The reference run in the same process is one
// plain pass over the goods table through the same local SQL (a COUNT(*));
// each run reports its ratio to it and to the 100 ms goal. With the stock
// rests joined, "first_screen_rests" builds the rests' lookup by goods id
// (the program's rests table, held open as well, keeps it).
//
//   bench_goods_lookup [--benchmark_repetitions=N ...]
//
// The table is made once per run in a temporary folder (TILLANT_BENCH_DIR
// overrides it) and removed at exit.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data/base_table.h"
#include "data/tables/import_layouts.h"
#include "platform/dbf/codec.h"
#include "platform/dbf/dbf.h"
#include "platform/localsql/localsql.h"
#include "platform/text/text.h"
#include "screens/goods_lookup/goods_model.h"
#include "screens/goods_lookup/goods_query.h"

using platform::Variant;
namespace dbf = platform::dbf;

namespace {

constexpr int kGoods = 1000000;

const char* const kWords[] = {"Maize", "Piens", "Sviests", "Siers", "Kefīrs", "Ūdens", "Šokolāde", "Ābols",
                              "Gaļa", "Zivs", "Kūka", "Tēja"};

template <typename Rows>
void Bulk(const std::string& folder, const char* name, int count, Rows rows, int fieldCount) {
    const TTableLayout* layout = FindImportLayout(name);
    dbf::Table t;
    t.SetDatabaseName(folder);
    t.SetTableName(layout->fileName);
    DefineTableFields(t, layout->fields, fieldCount);
    t.CreateTable();
    t.Open();
    std::vector<dbf::FieldInfo> fields;
    int length = 1;
    for (int i = 0; i < t.FieldCount(); ++i) {
        fields.push_back(t.Field(i));
        length += t.Field(i).width;
    }
    const std::string path = t.FilePath();
    t.Close();
    std::vector<char> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    bytes.pop_back();
    const size_t header = bytes.size();
    bytes.resize(header + static_cast<size_t>(count) * length + 1, ' ');
    for (int i = 0; i < count; ++i) {
        char* rec = bytes.data() + header + static_cast<size_t>(i) * length;
        const std::vector<Variant> values = rows(i);
        for (size_t f = 0; f < fields.size() && f < values.size(); ++f)
            if (!values[f].IsNull()) dbf::EncodeField(fields[f], values[f], rec + fields[f].offset, name);
    }
    bytes.back() = 0x1A;
    dbf::WriteLE32(bytes.data() + 4, static_cast<uint32_t>(count));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Goods {
    std::string folder;
    Goods() {
        const char* env = std::getenv("TILLANT_BENCH_DIR");
        std::string base = env ? env : std::filesystem::temp_directory_path().string();
        std::string tmpl = base + "/tillant-bench-lookup-XXXXXX";
        folder = mkdtemp(tmpl.data());
        // Codes in a shuffled order, as a back office delivers them.
        Bulk(folder, "Code.dbf", kGoods, [](int i) {
            const int n = static_cast<int>((static_cast<long long>(i) * 7919) % kGoods);
            const std::string name = platform::Utf8ToCp1257(kWords[n % 12]) + " " + std::to_string(n);
            return std::vector<Variant>{n + 1, std::to_string(100000 + n), name, name, 0.5, (n % 1000) / 100.0 + 0.5};
        }, 6);
        // A rest for every goods, as the lists with the stock column join them.
        Bulk(folder, "Rests.dbf", kGoods, [](int i) { return std::vector<Variant>{i + 1, 0.0, double(i % 50), 0.0}; }, 4);
        held.SetDatabaseName(folder);
        held.SetTableName("Code.dbf");
        held.Open();
        heldRests.SetDatabaseName(folder);
        heldRests.SetTableName("Rests.dbf");
        heldRests.Open();
    }
    platform::dbf::Table held, heldRests;   // as the program's goods and rests tables
    ~Goods() {
        held.Close();
        heldRests.Close();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Goods& Table() {
    static Goods goods;
    return goods;
}

double referenceSeconds = 0;

void PlainScan(benchmark::State& state) {
    platform::SqlQuery q;
    q.SetDatabaseName(Table().folder);
    q.SetSql("SELECT COUNT(*) FROM Code.dbf");
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        q.Open();
        benchmark::DoNotOptimize(q.Field(0));
        q.Close();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
    }
    referenceSeconds = total / double(state.iterations());
}

// fresh: a new screen each time; otherwise the screen's own query filtered
// again. restControl: the stock rests joined to the list.
void FirstRows(benchmark::State& state, const char* code, const char* name, bool fresh, bool restControl = false) {
    TGoodsListSettings settings;
    settings.RestControl = restControl ? 1 : 0;
    const TGoodsQuery query = BuildGoodsQuery(settings, code, platform::Utf8ToCp1257(name));
    auto model = std::make_unique<TGoodsLookupModel>();
    if (!fresh) model->Run(Table().folder, query);
    double total = 0;
    for (auto _ : state) {
        if (fresh) model = std::make_unique<TGoodsLookupModel>();
        const auto t0 = std::chrono::steady_clock::now();
        model->Run(Table().folder, query);
        benchmark::DoNotOptimize(model->rowCount());
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
    }
    const double mean = total / double(state.iterations());
    state.counters["rows"] = model->rowCount();
    state.counters["total"] = model->TotalRows();
    state.counters["to_goal_100ms"] = mean / 0.1;
    if (referenceSeconds > 0) state.counters["to_plain_scan"] = mean / referenceSeconds;
}

BENCHMARK(PlainScan)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstRows, first_screen, "", "", true)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstRows, all_goods_new_screen, "", "", true)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstRows, first_screen_rests, "", "", true, true)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstRows, all_goods_rests_new_screen, "", "", true, true)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstRows, all_goods, "", "", false)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstRows, code_prefix_new_screen, "1234", "", true)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstRows, code_prefix, "1234", "", false)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstRows, name_part_new_screen, "", "šokolāde 12", true)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstRows, name_part, "", "šokolāde 12", false)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstRows, name_rare, "", "ĀBOLS 99999", false)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
