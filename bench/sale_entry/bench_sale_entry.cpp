// The cashier's hot path: a scanned barcode of a known goods becomes a line
// on a receipt of 1, 50 or 500 lines, over one million generated goods, with
// the price-policy tables filled and a customer with a policy on the
// receipt. Each sale is timed on its own; the median and the 99th
// percentile are reported, and the 99th percentile's ratio to the plain
// barcode lookup in the same process (the reference run) and to the 2 ms
// goal.
//
//   bench_sale_entry [--benchmark_repetitions=N ...]
//
// The tables are made once per run in a temporary folder (TILLANT_BENCH_DIR
// overrides it) and removed at exit.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "data/tables/code.h"
#include "bench/support/bulk_tables.h"
#include "data/tables/import_layouts.h"
#include "data/tables/linked_goods.h"
#include "platform/dbf/codec.h"
#include "receipt/check.h"
#include "data/policy/policy.h"
#include "receipt/sale_links.h"
#include "tests/support/recording_fiscal.h"

using platform::Variant;
namespace dbf = platform::dbf;

namespace {

constexpr int kGoods = 1000000;
constexpr int kGroups = 2000;

using bench::Barcode;
using bench::Bulk;
using bench::Code;

struct Desk {
    std::string folder;
    std::vector<int> probes;
    TZirCode code;
    TZirCodeAction action;
    TZirTobacco tobacco;
    TZirAddCode addCode;
    TZirSubCodes subCodes;
    TZirRests rests;
    TPolicy policy;
    RecordingFiscal fiscal;

    Desk() {
        const char* env = std::getenv("TILLANT_BENCH_DIR");
        std::string base = env ? env : std::filesystem::temp_directory_path().string();
        std::string tmpl = base + "/tillant-bench-sale-XXXXXX";
        folder = mkdtemp(tmpl.data());
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> pick(0, kGoods - 1);
        for (int i = 0; i < 8192; ++i) probes.push_back(pick(rng));
        Make();
        fiscal.taxes[1] = {21.0f, 1};
        SetCurrentFiscalDevice(&fiscal);
        BindReceiptFiscalSource();
        code.Open(folder);
        action.Open(folder);
        tobacco.Open(folder);
        addCode.Open(folder);
        subCodes.Open(folder);
        rests.Open(folder);
        policy.Open(folder);
        policy.OpenTables();
        SetSaleTables({&code, &action, &tobacco, &addCode, &subCodes, &rests, &policy});
    }
    ~Desk() {
        SetSaleTables(TSaleTables());
        SetCurrentFiscalDevice(nullptr);
        policy.CloseTables();
        code.Close();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    void Make() {
        const double from = platform::Date() - 10, to = platform::Date() + 10;
        // The goods base without the three label columns (the widest ones):
        // the sale path never reads them.
        Bulk(folder, "Code.dbf", kGoods, [&](int i) {
            return std::vector<Variant>{i + 1, Code(i), "Goods " + std::to_string(i), "Goods " + std::to_string(i),
                                        0.5, (i % 1000) / 100.0 + 0.5, 1, 1, 21.0, Variant::DateTime(from),
                                        Variant::DateTime(i % 10 == 0 ? to : from), Variant(), (i % 1000) / 100.0 + 0.2,
                                        Variant(), Variant(), 0, 0, Variant()};
        }, 18);
        Bulk(folder, "Barcode.dbf", kGoods, [](int i) { return std::vector<Variant>{Code(i), Barcode(i)}; });
        Bulk(folder, "Unit.dbf", 1, [](int) { return std::vector<Variant>{1, "gab", 0}; });
        // Dated prices for one goods in twenty.
        Bulk(folder, "Action.dbf", kGoods / 20, [&](int i) {
            return std::vector<Variant>{i * 20 + 1, 0, Variant::DateTime(from), Variant::DateTime(to), 1.99, 1, 1};
        });
        Bulk(folder, "AddCode.dbf", 1000, [](int i) {
            return std::vector<Variant>{Code(i * 997), Code(i * 997 + 1), 1.0, 0.1, 1};
        });
        Bulk(folder, "Subcode.dbf", 1000, [](int i) { return std::vector<Variant>{i * 991 + 1, i + 5, 1.0, 1.0}; });
        Bulk(folder, "Tobacco.dbf", 0, [](int) { return std::vector<Variant>{}; });
        Bulk(folder, "Rests.dbf", 0, [](int) { return std::vector<Variant>{}; });
        // Ten policies of 100 rules; a rule item for one goods in ten and for
        // every group; a group tree four levels deep.
        Bulk(folder, "politics.dbf", 10, [](int i) { return std::vector<Variant>{i + 1, "Policy", Variant(), Variant(), 1}; });
        Bulk(folder, "politems.dbf", 1000, [](int i) { return std::vector<Variant>{i / 100 + 1, i + 1}; });
        Bulk(folder, "rules.dbf", 1000, [](int i) {
            return std::vector<Variant>{i + 1, "Rule", Variant(), Variant(), 1, 1, 2.0, 0.0, 0.0};
        });
        Bulk(folder, "rulesitems.dbf", kGoods / 10 + kGroups, [](int i) {
            if (i < kGoods / 10) return std::vector<Variant>{i % 1000 + 1, i * 10 + 1, 0, 0, 3.0, 0.0, 0.0};
            return std::vector<Variant>{i % 1000 + 1, 0, i - kGoods / 10 + 1, 0, 1.0, 0.0, 0.0};
        });
        // Groups 1 .. kGroups, each the child of group id / 4 (0: a root).
        Bulk(folder, "group.dbf", kGroups, [](int i) { return std::vector<Variant>{(i + 1) / 4, i + 1}; });
        Bulk(folder, "goodgroup.dbf", kGoods, [](int i) { return std::vector<Variant>{i % kGroups + 1, i + 1}; });
        for (const char* name : {"bonusitems.dbf", "bonusgroup.dbf", "bonusrules.dbf", "bonususe.dbf"})
            Bulk(folder, name, 0, [](int) { return std::vector<Variant>{}; });
    }
};

Desk& TheDesk() {
    static Desk desk;
    return desk;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

double g_referenceP99 = 0;

// The reference run: the barcode lookup alone.
void BarcodeLookup(benchmark::State& state) {
    Desk& d = TheDesk();
    std::vector<double> samples;
    size_t i = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool found = d.code.FindBarcode(Barcode(d.probes[i++ % d.probes.size()]));
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(found);
        state.SetIterationTime(s);
        samples.push_back(s);
    }
    g_referenceP99 = Percentile(samples, 0.99);
    state.counters["p50_us"] = Percentile(samples, 0.5) * 1e6;
    state.counters["p99_us"] = g_referenceP99 * 1e6;
}
BENCHMARK(BarcodeLookup)->UseManualTime()->Iterations(4000);

void SaleEntryOnReceipt(benchmark::State& state) {
    Desk& d = TheDesk();
    const int lines = static_cast<int>(state.range(0));
    TCheck check;
    for (int i = 0; i < lines; ++i) check.SaleEntry(Code(d.probes[(i * 13) % d.probes.size()]), "");
    check.head->customer.code = "C1";
    check.head->customer.policy = 3;
    std::vector<double> samples;
    size_t i = 0;
    for (auto _ : state) {
        const std::string barcode = Barcode(d.probes[i++ % d.probes.size()]);
        const auto t0 = std::chrono::steady_clock::now();
        d.code.FindBarcode(barcode);
        check.SaleEntry(d.code.GetCode(), barcode);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        samples.push_back(s);
        // Back to the same number of lines for the next scan.
        check.items->Delete(check.items->Count() - 1);
        check.state = CheckGoodsEntry;
        d.fiscal.calls.clear();
    }
    const double p99 = Percentile(samples, 0.99);
    state.counters["p50_us"] = Percentile(samples, 0.5) * 1e6;
    state.counters["p99_us"] = p99 * 1e6;
    state.counters["p99_per_2ms_goal"] = p99 / 0.002;
    if (g_referenceP99 > 0) state.counters["p99_x_lookup"] = p99 / g_referenceP99;
}
BENCHMARK(SaleEntryOnReceipt)->Arg(1)->Arg(50)->Arg(500)->UseManualTime()->Iterations(4000);

}  // namespace

BENCHMARK_MAIN();
