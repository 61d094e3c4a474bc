// bench/search_bench.cpp -- a whole search, as the vandrel command runs it,
// on generated data of 10,000 cases and 20 attributes (10 real, 10
// discrete): trials per second, and the share of the trial loop's time spent
// outside base_cycle (starts, copies, duplicate tests, reports, saves).
// Also the trials per second of the bundled example's search and of a
// search over 150 generated cases.
//
// The share comes from sampling: a profiling timer interrupts the search
// every millisecond of CPU time and the handler looks whether base_cycle is
// on the stack. Each search runs in a child process (the run-wide state is
// the program's); a search of 1 trial and one of 1 + N trials are compared,
// so start-up (reading the data, the input check) and the end cancel out.
#include <benchmark/benchmark.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bench_support.h"
#include "core/cycle_threads.h"
#include "core/update_cycle.h"
#include "frame/command_line.h"

namespace {

constexpr int N_CASES = 10000;
constexpr int N_SMALL_CASES = 150;
constexpr int N_REAL = 10;
constexpr int N_DISCRETE = 10;
constexpr int N_MORE_TRIALS = 8;

// Five hidden classes: each real attribute a normal around a class centre,
// each discrete attribute (4 values) leaning to a class-chosen value.
void write_inputs(const std::string& dir, int n_cases) {
  bench_lcg lcg{987654321u};
  std::ofstream data(dir + "/bench.db2");
  for (int i = 0; i < n_cases; ++i) {
    const int k = i % 5;
    for (int a = 0; a < N_REAL; ++a) {
      char value[40];
      std::snprintf(value, sizeof value, "%.3f ", 3.0 * ((k * 7 + a * 3) % 5) + lcg.normal());
      data << value;
    }
    for (int a = 0; a < N_DISCRETE; ++a) {
      const int v = lcg.uniform() < 0.7 ? (k + a) % 4 : static_cast<int>(lcg.uniform() * 4.0) % 4;
      data << "v" << v << (a + 1 < N_DISCRETE ? " " : "\n");
    }
  }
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
  std::ofstream(dir + "/in.txt") << "y\n";
}

// The bundled example as bench.db2, bench.hd2 and bench.mod.
void copy_example(const std::string& dir) {
  const std::string from = std::string(VANDREL_SOURCE_DIR) + "/examples/credit-g";
  for (const char* ext : {".db2", ".hd2", ".mod"}) {
    std::filesystem::copy_file(from + ext, dir + "/bench" + ext,
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::ofstream(dir + "/in.txt") << "y\n";
}

void write_params(const std::string& dir, int max_n_tries) {
  std::ofstream params(dir + "/bench.s-p");
  params << "save_compact_p = false\nrandomize_random_p = false\ninteractive_p = false\n"
            "screen_output_p = false\nforce_new_search_p = true\nmax_n_tries = "
         << max_n_tries << "\n";
}

// Size in bytes of the named function, from the program's symbol table.
std::size_t function_size(const char* mangled_name) {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (image.size() < sizeof(Elf64_Ehdr)) return 0;
  Elf64_Ehdr eh;
  std::memcpy(&eh, image.data(), sizeof eh);
  for (int i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, image.data() + eh.e_shoff + static_cast<std::size_t>(i) * sizeof sh,
                sizeof sh);
    if (sh.sh_type != SHT_SYMTAB) continue;
    Elf64_Shdr strings;
    std::memcpy(&strings, image.data() + eh.e_shoff + sh.sh_link * sizeof strings, sizeof strings);
    for (std::size_t k = 0; k < sh.sh_size / sizeof(Elf64_Sym); ++k) {
      Elf64_Sym sym;
      std::memcpy(&sym, image.data() + sh.sh_offset + k * sizeof sym, sizeof sym);
      if (std::strcmp(image.data() + strings.sh_offset + sym.st_name, mangled_name) == 0) {
        return sym.st_size;
      }
    }
  }
  return 0;
}

volatile std::sig_atomic_t g_samples = 0;
volatile std::sig_atomic_t g_samples_in_cycle = 0;
std::uintptr_t g_cycle_begin = 0;
std::uintptr_t g_cycle_end = 0;

void on_profiling_tick(int) {
  void* frames[128];
  const int n = backtrace(frames, 128);
  g_samples = g_samples + 1;
  for (int i = 0; i < n; ++i) {
    const auto at = reinterpret_cast<std::uintptr_t>(frames[i]);
    // A return address lies after its call, so the end is included.
    if (at > g_cycle_begin && at <= g_cycle_end) {
      g_samples_in_cycle = g_samples_in_cycle + 1;
      break;
    }
  }
}

struct search_figures {
  double seconds = 0.0;
  long samples = 0;
  long samples_in_cycle = 0;
  bool ok = false;
};

// Runs `vandrel -search` with max_n_tries in a child process, sampled
// when profile_p is 1, with the update cycle on n_threads threads (0: all).
search_figures run_search(const std::string& dir, int max_n_tries, int profile_p,
                          int n_threads = 0) {
  write_params(dir, max_n_tries);
  int channel[2];
  search_figures figures;
  if (pipe(channel) != 0) return figures;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    if (chdir(dir.c_str()) != 0) _exit(1);
    if (std::freopen("in.txt", "r", stdin) == nullptr) _exit(1);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(1);
    vandrel::set_cycle_threads(n_threads);
    if (profile_p == 1) {
      void* warm[4];
      (void)backtrace(warm, 4);  // loads the unwinder before the first tick
      std::signal(SIGPROF, on_profiling_tick);
      const itimerval tick{{0, 1000}, {0, 1000}};
      setitimer(ITIMER_PROF, &tick, nullptr);
    }
    char arg0[] = "vandrel", arg1[] = "-search", arg2[] = "bench.db2", arg3[] = "bench.hd2",
         arg4[] = "bench.mod", arg5[] = "bench.s-p";
    char* argv[] = {arg0, arg1, arg2, arg3, arg4, arg5, nullptr};
    const auto begin = std::chrono::steady_clock::now();
    const int status = vandrel::vandrel_main(6, argv);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const itimerval off{};
    setitimer(ITIMER_PROF, &off, nullptr);
    const search_figures done{seconds, g_samples, g_samples_in_cycle, status == 0};
    if (write(channel[1], &done, sizeof done) != static_cast<ssize_t>(sizeof done)) _exit(1);
    _exit(0);
  }
  close(channel[1]);
  if (read(channel[0], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) {
    figures.ok = false;
  }
  close(channel[0]);
  waitpid(pid, nullptr, 0);
  return figures;
}

void BM_WholeSearch(benchmark::State& state) {
  char templ[] = "/tmp/vandrel_bench_XXXXXX";
  const std::string dir = mkdtemp(templ);
  write_inputs(dir, N_CASES);
  g_cycle_begin = reinterpret_cast<std::uintptr_t>(&vandrel::base_cycle);
  g_cycle_end =
      g_cycle_begin + function_size("_ZN7vandrel10base_cycleEPNS_14classificationEP8_IO_FILEi");
  if (g_cycle_end == g_cycle_begin) {
    state.SkipWithError("base_cycle not found in the symbol table");
    return;
  }
  search_figures one;
  search_figures more;
  for (auto _ : state) {
    one = run_search(dir, 1, 1);
    more = run_search(dir, 1 + N_MORE_TRIALS, 1);
  }
  std::filesystem::remove_all(dir);
  if (!one.ok || !more.ok) {
    state.SkipWithError("the search failed");
    return;
  }
  const double loop_seconds = more.seconds - one.seconds;
  const double loop_samples = static_cast<double>(more.samples - one.samples);
  const double loop_in_cycle = static_cast<double>(more.samples_in_cycle - one.samples_in_cycle);
  state.counters["trials_per_second"] = N_MORE_TRIALS / loop_seconds;
  state.counters["outside_base_cycle_pct"] = 100.0 * (1.0 - loop_in_cycle / loop_samples);
  state.counters["samples"] = loop_samples;
}

// First argument 0: the bundled example (1000 cases), 20 more trials after
// the first; 1: 150 generated cases, 400 more trials. The start-up and the
// end of the run cancel out between the searches of 1 and of 1 + more
// trials. Second argument: the threads (0 for all).
void BM_SearchTrials(benchmark::State& state) {
  char templ[] = "/tmp/vandrel_bench_XXXXXX";
  const std::string dir = mkdtemp(templ);
  const int example_p = state.range(0) == 0 ? 1 : 0;
  const int n_more = example_p == 1 ? 20 : 400;
  if (example_p == 1) {
    copy_example(dir);
  } else {
    write_inputs(dir, N_SMALL_CASES);
  }
  double seconds = 0.0;
  int ok = 1;
  for (auto _ : state) {
    const int n_threads = static_cast<int>(state.range(1));
    const search_figures one = run_search(dir, 1, 0, n_threads);
    const search_figures more = run_search(dir, 1 + n_more, 0, n_threads);
    seconds += more.seconds - one.seconds;
    ok = ok == 1 && one.ok && more.ok ? 1 : 0;
  }
  std::filesystem::remove_all(dir);
  if (ok == 0) {
    state.SkipWithError("the search failed");
    return;
  }
  state.counters["trials_per_second"] = double(n_more) * double(state.iterations()) / seconds;
}

}  // namespace

BENCHMARK(BM_WholeSearch)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SearchTrials)
    ->ArgNames({"small", "threads"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
