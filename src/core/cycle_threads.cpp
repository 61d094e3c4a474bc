// core/cycle_threads.cpp -- the number of threads of the update cycle and the
// size of work below which it stays on one thread.
#include "core/cycle_threads.h"

#include <omp.h>

#include <cstdlib>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace vandrel {

namespace {

// Work (cases x classes x attributes) from which the cycle is shared out:
// measured with bench/update_cycle_bench.cpp (BM_share_threshold, 10
// classes, 20 attributes) with 13 threads on 13 cores kept free for it, the
// threaded cycle took 125 us against 97 us on one thread at 1000 cases,
// 1087 against 352 us at 4000 cases, as long as one thread at 8000
// (work 1,600,000) and a quarter of it (323 against 1398 us) at 16,000.
// Below, the threads' start and end cost more than they save.
constexpr double MEASURED_SHARE_THRESHOLD = 1600000.0;

// ThreadSanitizer does not see that OpenMP's runtime (libgomp, not built
// for it) starts a parallel region's threads after the calling thread's
// earlier work and ends the region after theirs; these marks tell it.
// Without ThreadSanitizer they are empty.
#if defined(__SANITIZE_THREAD__)
char g_region_begun = 0;  // only their addresses are used
char g_steps_done = 0;
void mark_region_begun() { __tsan_release(&g_region_begun); }
void mark_thread_begun() { __tsan_acquire(&g_region_begun); }
void mark_thread_done() { __tsan_release(&g_steps_done); }
void mark_region_done() { __tsan_acquire(&g_steps_done); }
#else
void mark_region_begun() {}
void mark_thread_begun() {}
void mark_thread_done() {}
void mark_region_done() {}
#endif

// The steps of the region running now: the region reads them from here
// rather than from variables of the caller, so that all it reads was
// written before the region began.
void (*g_step)(void*, int, int) = nullptr;
void* g_context = nullptr;
int g_n_steps = 0;

void run_steps_of_region() {
  mark_thread_begun();
  const int thread = omp_get_thread_num();
#pragma omp for schedule(dynamic, 1)
  for (int i = 0; i < g_n_steps; ++i) g_step(g_context, i, thread);
  mark_thread_done();
}

int g_threads_set = 0;           // set by set_cycle_threads, 0 for the default
double g_threshold_set = -1.0;   // set by set_share_threshold, < 0 for the measured one

}  // namespace

int threads_from(const char* omp_num_threads, int affinity) {
  const int fallback = affinity > 0 ? affinity : 1;
  if (omp_num_threads == nullptr) return fallback;
  const char* p = omp_num_threads;
  while (*p == ' ' || *p == '\t') ++p;
  long n = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
    n = n * 10 + (*p - '0');
    // more threads than any processor offers (and still an int): a slip
    if (n > 65536) return fallback;
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (digits == 0 || n < 1 || (*p != '\0' && *p != ',')) return fallback;
  return static_cast<int>(n);
}

int processors_of_process() {
  // With binding asked for (OMP_PROC_BIND), the OpenMP runtime binds the
  // starting thread to its first place before main, and the affinity mask
  // then holds one processor; the runtime's count is that of the mask as it
  // was (and, without binding, that of the mask now).
  const int n = omp_get_num_procs();
  return n > 0 ? n : 1;
}

int default_cycle_threads() {
  return threads_from(std::getenv("OMP_NUM_THREADS"), processors_of_process());
}

int cycle_threads() {
  if (g_threads_set > 0) return g_threads_set;
  static const int by_default = default_cycle_threads();
  return by_default;
}

void set_cycle_threads(int n_threads) { g_threads_set = n_threads > 0 ? n_threads : 0; }

double share_threshold() {
  return g_threshold_set >= 0.0 ? g_threshold_set : MEASURED_SHARE_THRESHOLD;
}

void set_share_threshold(double work) { g_threshold_set = work; }

int threads_for_work(double work) { return work < share_threshold() ? 1 : cycle_threads(); }

void share_out_steps(int n_threads, int n, void (*step)(void*, int, int), void* context) {
  if (n_threads <= 1 || n <= 1) {
    for (int i = 0; i < n; ++i) step(context, i, 0);
    return;
  }
  g_step = step;
  g_context = context;
  g_n_steps = n;
  mark_region_begun();
#pragma omp parallel num_threads(n_threads < n ? n_threads : n)
  run_steps_of_region();
  mark_region_done();
}

}  // namespace vandrel
