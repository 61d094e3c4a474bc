// bench/table_import_bench.cpp -- importing a large CSV table: 1,000,000
// rows of 20 columns (about 140 MB): 12 real columns printed with 2 or 3
// decimals (two pairs of them correlated), a wide-range positive count, a
// real column with unknown values and 6 columns of words. One iteration is
// the whole import but its summary: read and cut the file, choose the
// kinds and terms (correlations included), check the data lines and write
// the five files. Reports the throughput and the peak memory against the
// file's size. The table is generated in /tmp once, outside the timed
// loop, and reused by later runs.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "data/table_import.h"

namespace {

constexpr int N_ROWS = 1000000;

const std::string kDir = "/tmp/vandrel_table_import_bench";
const std::string kTable = kDir + "/table.csv";

long long file_size(const std::string& name) {
  struct stat st {};
  return stat(name.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Deterministic values: a 64-bit linear congruential stream.
struct value_stream {
  std::uint64_t state = 2024;
  std::uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

const char* const kWords[8] = {"red", "green", "blue", "amber", "grey", "black", "white", "teal"};

void generate_table() {
  if (file_size(kTable) > 100000000) return;
  mkdir(kDir.c_str(), 0755);
  std::FILE* fp = std::fopen(kTable.c_str(), "w");
  std::fputs("r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,count,partial,w0,w1,w2,w3,w4,w5\n", fp);
  value_stream values;
  for (int r = 0; r < N_ROWS; ++r) {
    double x[12];
    for (double& v : x) v = (static_cast<int>(values.next() % 200000) - 100000) / 1000.0;
    x[1] = x[0] * 0.8 + x[1] * 0.3;  // correlated with r0
    x[3] = x[2] * -0.7 + x[3] * 0.4;  // with r2
    char line[512];
    int n = 0;
    for (int i = 0; i < 12; ++i)
      n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n),
                         i % 2 == 0 ? "%.3f," : "%.2f,", x[i]);
    n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%u,",
                       1 + values.next() % 100000);
    if (values.next() % 10 == 0) {
      n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "NA,");
    } else {
      n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%.1f,",
                         (values.next() % 1000) / 10.0);
    }
    for (int i = 0; i < 6; ++i)
      n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%s%c",
                         kWords[values.next() % 8], i == 5 ? '\n' : ',');
    std::fwrite(line, 1, static_cast<std::size_t>(n), fp);
  }
  std::fclose(fp);
}

void write_file(const char* ext, void (*writer)(std::FILE*, const vandrel::table&,
                                                const vandrel::import_plan&),
                const vandrel::table& tb, const vandrel::import_plan& plan) {
  std::FILE* fp = std::fopen((kDir + "/table" + ext).c_str(), "w");
  writer(fp, tb, plan);
  std::fclose(fp);
}

void BM_ImportCsvTable(benchmark::State& state) {
  generate_table();
  const double bytes = double(file_size(kTable));
  double worst_peak = 0.0;
  for (auto _ : state) {
    const long long base_kb = status_kb("VmRSS");
    reset_peak();
    std::vector<std::string> errors;
    const vandrel::table tb = vandrel::read_table_file(kTable, &errors);
    if (!errors.empty() || tb.n_rows != N_ROWS) state.SkipWithError("table not read");
    const vandrel::import_plan plan = vandrel::plan_import(tb);
    if (plan.groups.size() != 2) state.SkipWithError("the correlated pairs not found");
    if (!vandrel::import_data_line_fault(tb, plan).empty()) state.SkipWithError("long line");
    write_file(".hd2", vandrel::write_import_header, tb, plan);
    write_file(".db2", vandrel::write_import_data, tb, plan);
    write_file(".mod", vandrel::write_import_model, tb, plan);
    write_file(".s-p", vandrel::write_import_search_params, tb, plan);
    write_file(".r-p", vandrel::write_import_reports_params, tb, plan);
    const double peak = 1024.0 * double(status_kb("VmHWM") - base_kb);
    if (peak > worst_peak) worst_peak = peak;
  }
  state.SetBytesProcessed(static_cast<long long>(double(state.iterations()) * bytes));
  state.counters["file_MB"] = bytes / 1e6;
  state.counters["peak_MB"] = worst_peak / 1e6;
  state.counters["peak_over_file"] = worst_peak / bytes;
}

BENCHMARK(BM_ImportCsvTable)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
