// bench/derived_rows_bench.cpp -- making room in the case rows for derived
// attributes: 100,000 cases of 100 values, widened by one column 100 times
// (one log transform per real scalar attribute of a wide model) and closed
// up at the end, as the term check does. The rows must be copied a few
// times in all, not once per derived attribute.
#include <benchmark/benchmark.h>

#include <cstddef>

#include "data/data_file.h"

namespace {

constexpr int N_DATA = 100000;
constexpr int N_ATTS = 100;
constexpr int N_DERIVED = 100;

void BM_WidenRowsForDerivedAttributes(benchmark::State& state) {
  vandrel::database db;
  for (auto _ : state) {
    state.PauseTiming();
    db.n_data = N_DATA;
    db.row_length = N_ATTS;
    db.row_spare = 0;
    db.data.assign(static_cast<std::size_t>(N_DATA) * N_ATTS, 1.0f);
    state.ResumeTiming();
    for (int k = 0; k < N_DERIVED; ++k) vandrel::widen_rows(&db, -1.0f);
    vandrel::fit_rows(&db);
    benchmark::DoNotOptimize(db.data.data());
  }
}

}  // namespace

BENCHMARK(BM_WidenRowsForDerivedAttributes)->Unit(benchmark::kMillisecond)->UseRealTime();
