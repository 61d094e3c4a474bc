// bench/data_read_bench.cpp -- reading a large data set: 1,000,000 cases of
// 20 attributes (10 real, 10 discrete), once from a text file and once from
// a binary file of the same cases. Reports the throughput (bytes of the file
// per second) and the peak memory of one read against the 4 x N x A bytes
// the rows themselves need. The files are generated in /tmp once, outside
// the timed loop, and reused by later runs. A third benchmark reads 200,000
// distinct discrete values of one fixed shape ("u000123@example.com"), whose
// lookup must stay linear in the number of values.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "data/data_file.h"
#include "data/database_registry.h"
#include "data/header_file.h"
#include "frame/globals.h"

namespace {

// Generated text and binary files hold the same cases, and the timed loops hand them to
// vandrel::read_database. Each benchmark first makes its files if they are absent, then set_up_run
// fills the globals for the chosen format, and only then does the loop start. Inside it every pass
// opens the header, reads, checks the counts, clears G_db_list and frees the database, so the
// release is timed along with the read.
constexpr int N_CASES = 1000000;
constexpr int N_REAL = 10;
constexpr int N_DISCRETE = 10;
constexpr int N_ATTS = N_REAL + N_DISCRETE;

// The paths below are built from kDir during static initialization, which follows the order of
// definition within a source file, so kDir has to stay first.
const std::string kDir = "/tmp/vandrel_data_read_bench";
const std::string kHeader = kDir + "/cases.hd2";
const std::string kText = kDir + "/cases.db2";
const std::string kBinary = kDir + "/cases.dbb";
const std::string kIdHeader = kDir + "/ids.hd2";
const std::string kIds = kDir + "/ids.db2";
constexpr int N_IDS = 200000;

// Returns -1 when stat fails, so a test for > 0 rejects a missing file and an empty one alike.
long long file_size(const std::string& name) {
  struct stat st {};
  return stat(name.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Deterministic values: a 64-bit linear congruential stream.
struct value_stream {
  // The state wraps modulo 2^64. The shift by 33 keeps the upper 31 bits, because the low bits of
  // such a stream repeat after short periods and callers take small remainders; the result also
  // fits a non-negative int.
  std::uint64_t state = 12345;
  std::uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

const char* const kWords[8] = {"red", "green", "blue", "amber", "grey", "black", "white", "teal"};

// Writes the low byte first whatever the byte order of the machine.
void put_u32(std::FILE* fp, std::uint32_t u) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                  static_cast<unsigned char>(u >> 16),
                                  static_cast<unsigned char>(u >> 24)};
  std::fwrite(bytes, 1, 4, fp);
}

void generate_files() {
  // The binary file must have its exact size, 12 + 4 x 1,000,000 x 20 = 80,000,012 bytes, so one
  // cut short makes all three files anew. The 4LL keeps the product in 64 bits. Changed values of
  // the same size go unnoticed: delete the directory after altering the generator.
  if (file_size(kHeader) > 0 && file_size(kText) > 0 &&
      file_size(kBinary) == 12 + 4LL * N_CASES * N_ATTS)
    return;
  mkdir(kDir.c_str(), 0755);
  {
    std::ofstream header(kHeader);
    header << "; generated for the read benchmark\nx 1\nnumber_of_attributes " << N_ATTS << "\n";
    for (int i = 0; i < N_REAL; ++i) header << i << " real location r" << i << " error 0.001\n";
    for (int i = 0; i < N_DISCRETE; ++i)
      header << N_REAL + i << " discrete nominal d" << i << " range 8\n";
  }
  std::FILE* text = std::fopen(kText.c_str(), "w");
  std::FILE* binary = std::fopen(kBinary.c_str(), "wb");
  // Eight bytes of signature and four of row length (4 x 20 = 80) make up the 12 bytes that the
  // size test above counts.
  std::fwrite(".db2-bin", 1, 8, binary);
  put_u32(binary, 4 * N_ATTS);
  value_stream values;
  char line[1024];
  for (int c = 0; c < N_CASES; ++c) {
    int n = 0;
    // The remainder is cast to int before the subtraction, which would wrap in unsigned
    // arithmetic. Values run from -1000.000 to 999.999, so a number takes at most 9 characters.
    for (int i = 0; i < N_REAL; ++i) {
      // Values of 1 to 7 significant digits with 3 decimals, some negative.
      const double v = (static_cast<int>(values.next() % 2000000) - 1000000) / 1000.0;
      char number[32];
      const int length = std::snprintf(number, sizeof number, "%.3f", v);
      std::memcpy(line + n, number, static_cast<std::size_t>(length));
      n += length;
      line[n++] = ' ';
      // The binary file holds the float that the text converts to.
      const float f = static_cast<float>(std::strtod(number, nullptr));
      std::uint32_t u = 0;
      std::memcpy(&u, &f, 4);
      put_u32(binary, u);
    }
    for (int i = 0; i < N_DISCRETE; ++i) {
      // The text gets the word and the binary file its index in kWords, stored as a float. With
      // words of at most 5 letters a line needs no more than 10 x 10 + 10 x 6 = 160 characters.
      const std::uint32_t code = values.next() % 8;
      n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%s ", kWords[code]);
      const float f = static_cast<float>(code);
      std::uint32_t u = 0;
      std::memcpy(&u, &f, 4);
      put_u32(binary, u);
    }
    // The space after the last value becomes the line end.
    line[n - 1] = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(n), text);
  }
  // The text is closed before the binary file, whose last bytes are written on closing, so a
  // binary file of full size implies that the text was finished first.
  std::fclose(text);
  std::fclose(binary);
}

// types must have at least N_ATT_TYPES entries, in the order of the type numbers that index
// G_att_type_data.
void set_up_run(const char* format) {
  const char* types[] = {"dummy", "none", "discrete", "real", "real_and_error"};
  for (int i = 0; i < vandrel::N_ATT_TYPES; ++i) std::strcpy(vandrel::G_att_type_data[i], types[i]);
  vandrel::G_absolute_pathname = "";
  vandrel::G_log_file_fp = nullptr;
  vandrel::G_stream = nullptr;
  vandrel::G_data_file_format = format;
}

void read_cases(benchmark::State& state, const std::string& data_file, const char* format) {
  generate_files();
  set_up_run(format);
  const double rows_bytes = 4.0 * N_CASES * N_ATTS;
  double worst_peak = 0.0;
  for (auto _ : state) {
    // The resident size is taken before the read, so the peak is the growth during this pass and
    // leaves out what the process already held.
    const long long base_kb = status_kb("VmRSS");
    reset_peak();
    std::FILE* header = std::fopen(kHeader.c_str(), "r");
    vandrel::database_DS d =
        vandrel::read_database(header, nullptr, data_file.c_str(), kHeader.c_str(), 0, 0, nullptr);
    std::fclose(header);
    const double peak = 1024.0 * double(status_kb("VmHWM") - base_kb);
    if (peak > worst_peak) worst_peak = peak;
    // SkipWithError does not leave the loop body, so the database is still released below.
    if (d->n_data != N_CASES) state.SkipWithError("wrong number of cases");
    benchmark::DoNotOptimize(d->data.data());
    // The list is emptied before the database is freed, so that the next pass starts with no entry
    // for it.
    vandrel::G_db_list.clear();
    vandrel::free_database_DS(d);
  }
  state.SetBytesProcessed(state.iterations() * file_size(data_file));
  state.counters["file_MB"] = double(file_size(data_file)) / 1e6;
  state.counters["rows_MB"] = rows_bytes / 1e6;
  state.counters["peak_MB"] = worst_peak / 1e6;
  state.counters["peak_over_rows"] = worst_peak / rows_bytes;
}

void generate_ids() {
  if (file_size(kIdHeader) > 0 && file_size(kIds) > 0) return;
  mkdir(kDir.c_str(), 0755);
  // The temporary stream is flushed and closed at the end of the statement. The header declares
  // range 1, and the benchmark expects the read to raise it to 200,000.
  std::ofstream(kIdHeader) << "x 1\nnumber_of_attributes 1\n0 discrete nominal id range 1\n";
  std::FILE* ids = std::fopen(kIds.c_str(), "w");
  // Six digits hold every number below 200,000, so all lines are distinct and equally long: 19
  // characters and the line end.
  for (int c = 0; c < N_IDS; ++c) std::fprintf(ids, "u%06d@example.com\n", c);
  std::fclose(ids);
}

void BM_ReadDistinctValuesOfOneShape(benchmark::State& state) {
  generate_ids();
  set_up_run("ascii");
  for (auto _ : state) {
    std::FILE* header = std::fopen(kIdHeader.c_str(), "r");
    vandrel::database_DS d =
        vandrel::read_database(header, nullptr, kIds.c_str(), kIdHeader.c_str(), 0, 0, nullptr);
    std::fclose(header);
    if (d->n_data != N_IDS || d->att_info[0]->range != N_IDS)
      state.SkipWithError("wrong number of cases or values");
    vandrel::G_db_list.clear();
    vandrel::free_database_DS(d);
  }
  // The total over all passes is divided by the elapsed time, which UseRealTime makes wall time.
  state.counters["values_per_s"] =
      benchmark::Counter(double(N_IDS) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ReadTextData(benchmark::State& state) { read_cases(state, kText, "ascii"); }
void BM_ReadBinaryData(benchmark::State& state) { read_cases(state, kBinary, "binary"); }

BENCHMARK(BM_ReadTextData)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ReadBinaryData)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ReadDistinctValuesOfOneShape)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
