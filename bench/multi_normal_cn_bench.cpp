// bench/multi_normal_cn_bench.cpp -- the multi normal term's log likelihood
// at k = 2, 5 and 10 attributes, and one re-estimation over 100,000 cases at
// k = 5, each beside the five single_normal_cn terms that would model the
// same five attributes. Reports the time and the heap allocations per call
// (this program counts every operator new); the log likelihood is timed
// alone and through the dispatcher, over 4096 generated cases.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "allocation_count.h"
#include "core/classes.h"
#include "model/term_params.h"
#include "terms/multi_normal_cn.h"
#include "terms/single_normal_cn.h"

namespace {

std::atomic<std::size_t> g_allocations{0};  // operator new calls since the start

}  // namespace

std::size_t bench_allocations() { return g_allocations.load(); }

// Counting replacements of the global allocation functions (the array and
// sized forms forward to these). They pair malloc with free, which the
// compiler, seeing new and delete inlined, takes for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t /*size*/) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace vandrel;

constexpr int N_ROWS = 4096;     // cases the log likelihood cycles through
constexpr int N_CASES = 100000;  // cases of the re-estimation

// n_rows cases of k correlated values: x_a = a + z_0 + 0.5 z_a, the z
// standard normal from a fixed stream.
std::vector<float> correlated_rows(int n_rows, int k) {
  std::mt19937_64 stream(42);
  std::normal_distribution<double> z;
  std::vector<float> rows;
  rows.reserve(static_cast<std::size_t>(n_rows) * static_cast<std::size_t>(k));
  for (int i = 0; i < n_rows; ++i) {
    const double common = z(stream);
    for (int a = 0; a < k; ++a) rows.push_back(static_cast<float>(a + common + 0.5 * z(stream)));
  }
  return rows;
}

// The attribute list 0 .. k - 1 as floats.
std::vector<float> first_atts(int k) {
  std::vector<float> atts;
  for (int a = 0; a < k; ++a) atts.push_back(static_cast<float>(a));
  return atts;
}

// A multi normal record over the first k attributes, estimated from the rows
// with unit weights.
struct mn_term {
  std::vector<float> atts;
  std::vector<float> rows;
  std::vector<float> wts;
  tparm_DS tparm = nullptr;

  mn_term(int k, int n_rows)
      : atts(first_atts(k)),
        rows(correlated_rows(n_rows, k)),
        wts(static_cast<std::size_t>(n_rows), 1.0f),
        tparm(make_mn_cn_param(k)) {
    for (float& m : tparm->mn_cn.min_sigma_2s) m = 1e-4f;
    tparm->att_indices = atts.data();
    tparm->log_delta = static_cast<float>(k * (std::log(0.01) - 0.9189385));
    tparm->data = rows.data();
    tparm->data_stride = k;
    tparm->n_data = n_rows;
    tparm->wts = wts.data();
    tparm->class_wt = static_cast<float>(n_rows);
    tparm->collect = 1;
    multi_normal_cn_update_params(tparm, 0);
  }
  ~mn_term() { free_tparm_DS(tparm); }
  mn_term(const mn_term&) = delete;
  mn_term& operator=(const mn_term&) = delete;
};

// Five single normal records, one per attribute, estimated from the same rows.
struct sn_terms {
  std::vector<float> rows;
  std::vector<float> wts;
  std::vector<tparm_DS> tparms;

  explicit sn_terms(int n_rows)
      : rows(correlated_rows(n_rows, 5)), wts(static_cast<std::size_t>(n_rows), 1.0f) {
    for (int a = 0; a < 5; ++a) {
      const tparm_DS t = new new_term_params{};
      t->tppt = SN_CN;
      t->n_atts = 1;
      t->n_att = a;
      t->log_delta = static_cast<float>(std::log(0.01) - 0.9189385);
      sn_cn_param& p = t->sn_cn;
      p.prior_mean_mean = static_cast<float>(a);
      p.prior_mean_var = 100.0f;
      p.prior_mean_sigma = 10.0f;
      p.prior_sigma_min_2 = 1e-4f;
      p.prior_sigma_max_2 = 100.0f;
      t->data = rows.data();
      t->data_stride = 5;
      t->n_data = n_rows;
      t->wts = wts.data();
      t->class_wt = static_cast<float>(n_rows);
      t->collect = 1;
      single_normal_cn_update_params(t, 0);
      tparms.push_back(t);
    }
  }
  ~sn_terms() {
    for (const tparm_DS t : tparms) free_tparm_DS(t);
  }
  sn_terms(const sn_terms&) = delete;
  sn_terms& operator=(const sn_terms&) = delete;
};

void allocations_per_call(benchmark::State& state, std::size_t before) {
  state.counters["allocs_per_call"] =
      benchmark::Counter(double(g_allocations - before), benchmark::Counter::kAvgIterations);
}

// The machine may be shared: with --benchmark_repetitions the fastest run
// is reported too, as the figure least disturbed by other work.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void BM_mn_cn_log_likelihood(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  mn_term term(k, N_ROWS);
  std::size_t i = 0;
  const std::size_t before = g_allocations;
  for (auto _ : state) {
    term.tparm->datum = term.rows.data() + (i & (N_ROWS - 1)) * static_cast<std::size_t>(k);
    benchmark::DoNotOptimize(multi_normal_cn_log_likelihood(term.tparm));
    ++i;
  }
  allocations_per_call(state, before);
}
BENCHMARK(BM_mn_cn_log_likelihood)->Arg(2)->Arg(5)->Arg(10)->ComputeStatistics("min", fastest);

void BM_five_sn_cn_log_likelihoods(benchmark::State& state) {
  sn_terms terms(N_ROWS);
  std::size_t i = 0;
  const std::size_t before = g_allocations;
  for (auto _ : state) {
    const float* datum = terms.rows.data() + (i & (N_ROWS - 1)) * 5;
    double sum = 0.0;
    for (const tparm_DS t : terms.tparms) {
      t->datum = datum;
      sum += single_normal_cn_log_likelihood(t);
    }
    benchmark::DoNotOptimize(sum);
    ++i;
  }
  allocations_per_call(state, before);
}
BENCHMARK(BM_five_sn_cn_log_likelihoods)->ComputeStatistics("min", fastest);

// The same two through log_likelihood_fn, one class of each.
void BM_class_log_likelihood(benchmark::State& state) {
  const bool multi = state.range(0) == 1;
  mn_term mn(5, N_ROWS);
  sn_terms sn(N_ROWS);
  class_record c;
  c.tparms = multi ? std::vector<tparm_DS>{mn.tparm} : sn.tparms;
  const float* rows = multi ? mn.rows.data() : sn.rows.data();
  std::size_t i = 0;
  const std::size_t before = g_allocations;
  for (auto _ : state) {
    benchmark::DoNotOptimize(log_likelihood_fn(rows + (i & (N_ROWS - 1)) * 5, &c, -1.0e30));
    ++i;
  }
  allocations_per_call(state, before);
  state.SetLabel(multi ? "one multi_normal_cn, k = 5" : "five single_normal_cn");
  c.tparms.clear();
}
BENCHMARK(BM_class_log_likelihood)->Arg(1)->Arg(0)->ComputeStatistics("min", fastest);

void BM_mn_cn_update_params(benchmark::State& state) {
  mn_term term(5, N_CASES);
  const std::size_t before = g_allocations;
  for (auto _ : state) {
    multi_normal_cn_update_params(term.tparm, 0);
    benchmark::DoNotOptimize(term.tparm->mn_cn.ln_root);
  }
  allocations_per_call(state, before);
}
BENCHMARK(BM_mn_cn_update_params)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);

void BM_five_sn_cn_update_params(benchmark::State& state) {
  sn_terms terms(N_CASES);
  const std::size_t before = g_allocations;
  for (auto _ : state) {
    for (const tparm_DS t : terms.tparms) single_normal_cn_update_params(t, 0);
    benchmark::DoNotOptimize(terms.tparms[0]->sn_cn.mean);
  }
  allocations_per_call(state, before);
}
BENCHMARK(BM_five_sn_cn_update_params)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);

}  // namespace
