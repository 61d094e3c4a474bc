// bench/reports_bench.cpp -- the -reports and -predict modes as the vandrel
// command runs them, on generated data of 100,000 and 1,000,000 cases and 20
// attributes (10 real, 10 discrete) with a classification of 10 classes:
// seconds per run and the run's peak memory.
// - BM_Reports: the influence report alone. The preparation (reading the
//   data again and one weight update) grows with the cases; the report not.
// - BM_CrossReferenceReports: every report, the report by class showing 5
//   attributes; the time and memory beyond BM_Reports' run are those of the
//   two cross-reference reports and their table (xref_s, xref_bytes_per_case).
// - BM_Prediction: -predict of the 1,000,000 training cases as a test file.
//
// The classification comes from a real search of one short trial (3 update
// cycles from a random start of 10 classes). Each run happens in a child
// process, since the run-wide state is the program's, and reads its own
// peak memory (VmHWM) at the end.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "frame/command_line.h"

namespace {

constexpr int N_REAL = 10;
constexpr int N_DISCRETE = 10;

// Ten hidden classes: each real attribute a normal around a class centre,
// each discrete attribute (4 values) leaning to a class-chosen value.
void write_inputs(const std::string& dir, int n_cases) {
  bench_lcg lcg{123456789u};
  std::FILE* data = std::fopen((dir + "/bench.db2").c_str(), "w");
  for (int i = 0; i < n_cases; ++i) {
    const int k = i % 10;
    for (int a = 0; a < N_REAL; ++a) {
      std::fprintf(data, "%.3f ", 3.0 * ((k * 7 + a * 3) % 10) + lcg.normal());
    }
    for (int a = 0; a < N_DISCRETE; ++a) {
      const int v = lcg.uniform() < 0.7 ? (k + a) % 4 : static_cast<int>(lcg.uniform() * 4.0) % 4;
      std::fprintf(data, "v%d%c", v, a + 1 < N_DISCRETE ? ' ' : '\n');
    }
  }
  std::fclose(data);
  std::ofstream header(dir + "/bench.hd2");
  header << "num_db2_format_defs 1\nnumber_of_attributes " << N_REAL + N_DISCRETE << "\n";
  for (int a = 0; a < N_REAL; ++a) header << a << " real location r" << a << " error 0.01\n";
  for (int a = 0; a < N_DISCRETE; ++a) {
    header << N_REAL + a << " discrete nominal d" << a << " range 4\n";
  }
  std::ofstream model(dir + "/bench.mod");
  model << "model_index 0 2\nsingle_normal_cn";
  for (int a = 0; a < N_REAL; ++a) model << " " << a;
  model << "\nsingle_multinomial default\n";
  std::ofstream(dir + "/bench.s-p")
      << "randomize_random_p = false\ninteractive_p = false\nscreen_output_p = false\n"
         "force_new_search_p = true\nmax_n_tries = 1\nfixed_j = 10\nmax_cycles = 3\n";
  std::ofstream(dir + "/bench.r-p") << "report_type = \"influence_values\"\n";
  std::ofstream(dir + "/in.txt") << "y\n";
}

struct run_figures {
  double seconds = 0.0;
  long long peak_kb = 0;
  int status = -1;
};

// Runs vandrel with the words in a child process in dir.
run_figures run_vandrel(const std::string& dir, std::vector<std::string> words) {
  int channel[2];
  run_figures figures;
  if (pipe(channel) != 0) return figures;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    if (chdir(dir.c_str()) != 0) _exit(1);
    if (std::freopen("in.txt", "r", stdin) == nullptr) _exit(1);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(1);
    if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(1);
    // The peak counts from here: the kernel resets VmHWM to VmRSS.
    if (std::FILE* fp = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", fp);
      std::fclose(fp);
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const auto begin = std::chrono::steady_clock::now();
    run_figures done;
    done.status = vandrel::vandrel_main(static_cast<int>(words.size()), argv.data());
    done.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    done.peak_kb = status_kb("VmHWM");
    if (write(channel[1], &done, sizeof done) != static_cast<ssize_t>(sizeof done)) _exit(1);
    _exit(0);
  }
  close(channel[1]);
  if (read(channel[0], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) {
    figures.status = -1;
  }
  close(channel[0]);
  waitpid(pid, nullptr, 0);
  return figures;
}

// The folder of inputs and search results of n_cases cases, made once.
struct prepared_dirs {
  std::map<int, std::string> dirs;
  ~prepared_dirs() {
    for (const auto& d : dirs) {
      std::error_code ec;
      std::filesystem::remove_all(d.second, ec);
    }
  }
};

std::string prepared_dir(int n_cases) {
  static prepared_dirs made;
  std::map<int, std::string>& dirs = made.dirs;
  auto found = dirs.find(n_cases);
  if (found != dirs.end()) return found->second;
  char templ[] = "/tmp/vandrel_bench_XXXXXX";
  const std::string dir = mkdtemp(templ);
  write_inputs(dir, n_cases);
  const run_figures search =
      run_vandrel(dir, {"vandrel", "-search", "bench.db2", "bench.hd2", "bench.mod", "bench.s-p"});
  if (search.status != 0) return "";
  std::filesystem::copy_file(dir + "/bench.db2", dir + "/test.db2");
  dirs[n_cases] = dir;
  return dir;
}

// Runs the command `iterations` times; the median seconds and the largest
// peak, or status -1.
run_figures median_run(const std::string& dir, const std::vector<std::string>& words,
                       int iterations) {
  std::vector<double> seconds;
  run_figures result;
  for (int k = 0; k < iterations; ++k) {
    const run_figures r = run_vandrel(dir, words);
    if (r.status != 0) return r;
    seconds.push_back(r.seconds);
    result.peak_kb = std::max(result.peak_kb, r.peak_kb);
  }
  std::sort(seconds.begin(), seconds.end());
  result.seconds = seconds[seconds.size() / 2];
  result.status = 0;
  return result;
}

const std::vector<std::string> REPORTS = {"vandrel", "-reports", "bench.reb", "bench.sch",
                                          "bench.r-p"};

void BM_Reports(benchmark::State& state) {
  const int n_cases = static_cast<int>(state.range(0));
  const std::string dir = prepared_dir(n_cases);
  if (dir.empty()) state.SkipWithError("the search that makes the results failed");
  std::ofstream(dir + "/bench.r-p") << "report_type = \"influence_values\"\n";
  long long peak_kb = 0;
  for (auto _ : state) {
    const run_figures r = run_vandrel(dir, REPORTS);
    if (r.status != 0) {
      state.SkipWithError("-reports failed");
      break;
    }
    state.SetIterationTime(r.seconds);
    peak_kb = std::max(peak_kb, r.peak_kb);
  }
  state.counters["cases"] = n_cases;
  state.counters["peak_MB"] = double(peak_kb) / 1024.0;
}

void BM_CrossReferenceReports(benchmark::State& state) {
  const int n_cases = static_cast<int>(state.range(0));
  const std::string dir = prepared_dir(n_cases);
  if (dir.empty()) state.SkipWithError("the search that makes the results failed");
  std::ofstream(dir + "/bench.r-p") << "report_type = \"influence_values\"\n";
  const run_figures influence = median_run(dir, REPORTS, 3);
  std::ofstream(dir + "/bench.r-p") << "xref_class_report_att_list = 0, 3, 9, 10, 15\n";
  long long peak_kb = 0;
  std::vector<double> seconds;
  for (auto _ : state) {
    const run_figures r = run_vandrel(dir, REPORTS);
    if (r.status != 0 || influence.status != 0) {
      state.SkipWithError("-reports failed");
      break;
    }
    state.SetIterationTime(r.seconds);
    seconds.push_back(r.seconds);
    peak_kb = std::max(peak_kb, r.peak_kb);
  }
  std::sort(seconds.begin(), seconds.end());
  state.counters["cases"] = n_cases;
  state.counters["peak_MB"] = double(peak_kb) / 1024.0;
  if (!seconds.empty()) state.counters["xref_s"] = seconds[seconds.size() / 2] - influence.seconds;
  state.counters["xref_bytes_per_case"] =
      1024.0 * double(peak_kb - influence.peak_kb) / double(n_cases);
}

void BM_Prediction(benchmark::State& state) {
  const int n_cases = static_cast<int>(state.range(0));
  const std::string dir = prepared_dir(n_cases);
  if (dir.empty()) state.SkipWithError("the search that makes the results failed");
  std::ofstream(dir + "/bench.r-p") << "xref_class_report_att_list = 0, 3, 9, 10, 15\n";
  long long peak_kb = 0;
  for (auto _ : state) {
    const run_figures r = run_vandrel(
        dir, {"vandrel", "-predict", "test.db2", "bench.reb", "bench.sch", "bench.r-p"});
    if (r.status != 0) {
      state.SkipWithError("-predict failed");
      break;
    }
    state.SetIterationTime(r.seconds);
    peak_kb = std::max(peak_kb, r.peak_kb);
  }
  state.counters["cases"] = n_cases;
  state.counters["peak_MB"] = double(peak_kb) / 1024.0;
}

}  // namespace

BENCHMARK(BM_Reports)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrossReferenceReports)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Prediction)->Arg(1000000)->UseManualTime()->Iterations(3)->Unit(
    benchmark::kMillisecond);
