// bench/update_cycle_bench.cpp -- one update cycle on generated data, for
// four shapes of 20 attributes: 20 real attributes under single_normal_cn,
// 10 of them under single_normal_cn with 10 discrete ones (range 5) under
// single_multinomial, 20 real attributes with a tenth of the values missing
// under single_normal_cm, and 20 real attributes under four multi_normal_cn
// terms of 5. The cases come from J clusters, so that
// the J classes started at random survive. Each shape runs at N = 100,000
// and 1,000,000 cases with J = 10 and 50, on one thread and on all; the
// mixed shape also at small N, for the size from which threads pay.
//
// A classification is started at random and moved through WARM_CYCLES
// cycles; every timed iteration starts again from that state, so each
// measures the same cycle, one typical of a converging trial. The figure
// is the time per (case x class x attribute), with the classes the cycle
// starts with. With --benchmark_repetitions the median is the figure to
// quote on a shared machine. BM_thread_speedup gives the speed-up from one
// thread to all, the two timed in turn.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "allocation_count.h"
#include "core/classes.h"
#include "core/classification.h"
#include "core/cycle_threads.h"
#include "core/initial_clsf.h"
#include "core/update_cycle.h"
#include "data/data_file.h"
#include "data/header_file.h"
#include "frame/containers.h"
#include "frame/globals.h"
#include "frame/random.h"
#include "model/model_file.h"
#include "model/properties.h"
#include "model/term_params.h"
#include "terms/single_multinomial.h"
#include "terms/single_normal_cm.h"
#include "terms/single_normal_cn.h"

namespace {

using namespace vandrel;

constexpr int N_ATTS = 20;
constexpr int RANGE = 5;
constexpr int WARM_CYCLES = 5;

// The attributes of a shape, in this order: single_normal_cn reals,
// single_normal_cm reals, single_multinomial discretes.
enum SHAPE { NORMAL = 0, MIXED = 1, MISSING = 2, MULTI = 3 };
constexpr int MULTI_K = 5;  // attributes of each multi normal term
struct shape_atts {
  int n_cn = 0;  // for MULTI: the reals of the multi normal terms
  int n_cm = 0;
  int n_sm = 0;
};
shape_atts atts_of(SHAPE s) {
  switch (s) {
    case NORMAL:
      return {N_ATTS, 0, 0};
    case MIXED:
      return {N_ATTS / 2, 0, N_ATTS / 2};
    case MISSING:
      return {0, N_ATTS, 0};
    case MULTI:
      return {N_ATTS, 0, 0};
  }
  return {};
}

class Lcg {
 public:
  double uniform() {  // in [0, 1)
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return double(state_ >> 11) / 9007199254740992.0;
  }
  double normal() {  // Box-Muller
    const double u = 1.0 - uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * uniform());
  }

 private:
  std::uint64_t state_ = 42;
};

// The generated database, its model, the classification after the warm-up
// cycles (start) and the one the timed cycle runs on (clsf).
struct world {
  SHAPE shape;
  int n_data;
  int n_classes;
  database db;
  std::vector<std::unique_ptr<att>> atts;
  std::vector<std::unique_ptr<real_stats>> reals;
  std::vector<std::unique_ptr<discrete_stats>> discretes;
  std::vector<std::unique_ptr<warn_err>> diags;
  std::vector<std::unique_ptr<term>> terms;
  model m;
  clsf_DS start = nullptr;
  clsf_DS clsf = nullptr;

  world(SHAPE s, int n, int j) : shape(s), n_data(n), n_classes(j) {
    if (G_plist.empty()) init_properties();
    const shape_atts sa = atts_of(s);
    const int n_real = sa.n_cn + sa.n_cm;
    Lcg lcg;
    std::vector<double> centre(static_cast<std::size_t>(j * n_real));
    std::vector<double> spread(centre.size());
    for (std::size_t k = 0; k < centre.size(); ++k) {
      centre[k] = 100.0 * lcg.uniform();
      spread[k] = 1.0 + 4.0 * lcg.uniform();
    }
    std::vector<int> favourite(static_cast<std::size_t>(j * sa.n_sm));
    for (int& f : favourite) f = static_cast<int>(lcg.uniform() * RANGE);
    db.n_data = n;
    db.n_atts = db.input_n_atts = db.row_length = N_ATTS;
    db.data.resize(static_cast<std::size_t>(n) * N_ATTS);
    for (int i = 0; i < n; ++i) {
      const int k = static_cast<int>(lcg.uniform() * j);
      float* row = datum_row(&db, i);
      for (int a = 0; a < n_real; ++a) {
        const std::size_t c = static_cast<std::size_t>(k * n_real + a);
        const int missing_p = a >= sa.n_cn && lcg.uniform() < 0.1;
        row[a] = missing_p ? UNKNOWN_REAL_FLOAT
                           : static_cast<float>(centre[c] + spread[c] * lcg.normal());
      }
      for (int a = 0; a < sa.n_sm; ++a) {
        // The cluster's favourite value in 70 % of its cases, else any.
        const int f = favourite[static_cast<std::size_t>(k * sa.n_sm + a)];
        row[n_real + a] =
            static_cast<float>(lcg.uniform() < 0.7 ? f : static_cast<int>(lcg.uniform() * RANGE));
      }
    }
    for (int a = 0; a < N_ATTS; ++a) add_attribute(a, a < sa.n_cn ? 0 : a < n_real ? 1 : 2);
    m.database = &db;
    m.model_file = "/tmp/bench.mod";
    if (s == MULTI) {
      for (int a = 0; a < N_ATTS; a += MULTI_K) add_multi_term(a);
    } else {
      for (int a = 0; a < N_ATTS; ++a) add_term(a, a < sa.n_cn ? 0 : a < n_real ? 1 : 2);
    }
    m.expanded_terms = 1;
    model_DS models[] = {&m};
    start = set_up_clsf(1, &db, models, 1);
    seed_random(1);
    random_set_clsf(start, j, 1, nullptr, nullptr);
    for (int cycle = 0; cycle < WARM_CYCLES; ++cycle) (void)base_cycle(start, nullptr, 0);
    clsf = copy_clsf_DS(start, 1);
  }
  ~world() {
    free_clsf_DS(clsf);
    free_clsf_DS(start);
    while (m.class_store != nullptr) {
      const class_DS c = m.class_store;
      m.class_store = c->next;
      free_class_DS(c, "model", nullptr, 0);
    }
    for (const term_DS t : m.terms) free_tparm_DS(t->tparm);
    for (const priors_DS p : m.priors) free_priors_DS(p);
    while (G_clsf_store != nullptr) free_clsf_DS(pop_clsf());
  }
  world(const world&) = delete;
  world& operator=(const world&) = delete;

  // The timed classification back to the state after the warm-up.
  void restart() {
    free_clsf_DS(clsf);
    clsf = copy_clsf_DS(start, 1);
  }

  // kind 0: real for single_normal_cn, 1: real with missing values, 2: discrete
  void add_attribute(int a, int kind) {
    atts.push_back(std::make_unique<att>());
    att* at = atts.back().get();
    diags.push_back(std::make_unique<warn_err>());
    at->warnings_and_errors = diags.back().get();
    if (kind < 2) {
      std::strcpy(at->type, "real");
      std::strcpy(at->sub_type, "location");
      reals.push_back(std::make_unique<real_stats>());
      real_stats* rs = reals.back().get();
      double sum = 0.0;
      int count = 0;
      rs->mn = 1e30f;
      rs->mx = -1e30f;
      for (int i = 0; i < n_data; ++i) {
        const float v = datum_row(&db, i)[a];
        if (unknown_value_p(double(v))) continue;
        rs->mn = std::min(v, rs->mn);
        rs->mx = std::max(v, rs->mx);
        sum += double(v);
        ++count;
      }
      rs->count = count;
      rs->mean = static_cast<float>(sum / count);
      at->r_statistics = rs;
      at->error = 0.01f;
      at->missing = count < n_data ? 1 : 0;
    } else {
      std::strcpy(at->type, "discrete");
      std::strcpy(at->sub_type, "nominal");
      discretes.push_back(std::make_unique<discrete_stats>());
      discretes.back()->range = RANGE;
      at->d_statistics = discretes.back().get();
      at->range = RANGE;
    }
    std::snprintf(at->dscrp, sizeof at->dscrp, "att%d", a);
    db.att_info.push_back(at);
  }

  void add_term(int a, int kind) {
    static const char* const types[] = {"single_normal_cn", "single_normal_cm",
                                        "single_multinomial"};
    terms.push_back(std::make_unique<term>());
    const term_DS t = terms.back().get();
    std::strcpy(t->type, types[kind]);
    t->n_atts = 1;
    t->att_list = {static_cast<float>(a)};
    m.terms.push_back(t);
    m.priors.push_back(nullptr);
    const int n_term = static_cast<int>(m.terms.size()) - 1;
    model_term_builder_fn(&m, t, n_term);
  }

  // multi_normal_cn over attributes a .. a + MULTI_K - 1
  void add_multi_term(int a) {
    terms.push_back(std::make_unique<term>());
    const term_DS t = terms.back().get();
    std::strcpy(t->type, "multi_normal_cn");
    t->n_atts = MULTI_K;
    for (int i = 0; i < MULTI_K; ++i) t->att_list.push_back(static_cast<float>(a + i));
    m.terms.push_back(t);
    m.priors.push_back(nullptr);
    model_term_builder_fn(&m, t, static_cast<int>(m.terms.size()) - 1);
  }
};

// One world at a time: the repetitions of a benchmark run one after the
// other and share it; the next benchmark's arguments replace it.
world& world_for(SHAPE s, int n, int j) {
  static std::unique_ptr<world> current;
  if (!current || current->shape != s || current->n_data != n || current->n_classes != j) {
    current.reset();
    current = std::make_unique<world>(s, n, j);
  }
  return *current;
}

// The time per (case x class x attribute) in seconds (printed with its SI
// prefix, n for ns), the classes, and the classes that hold a case with a
// weight above 0, on average over the cases.
void report(benchmark::State& state, const world& w) {
  const double evaluations = double(w.n_data) * w.start->n_classes * N_ATTS;
  state.counters["per_case_class_att"] = benchmark::Counter(
      evaluations, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["classes"] = w.start->n_classes;
  double held = 0.0;
  for (const class_DS c : w.start->classes)
    for (const float wt : c->wts) held += wt > 0.0f ? 1.0 : 0.0;
  state.counters["classes_per_case"] = held / w.n_data;
}

// The parts a benchmark times: 0 the whole cycle, 1 the weight update, 2
// the parameter update after the weight update.
enum PART { WHOLE_CYCLE = 0, WEIGHTS = 1, PARAMETERS = 2 };

// Brings w back to its start and, before the parameter update, through the
// weight update that it follows (both untimed).
void prepare_part(world& w, int part) {
  w.restart();
  if (part == PARAMETERS) {
    update_wts(w.clsf, w.clsf);
    (void)delete_null_classes(w.clsf);
  }
}

void run_part(world& w, int part) {
  if (part == WEIGHTS) {
    update_wts(w.clsf, w.clsf);
    benchmark::DoNotOptimize(w.clsf->log_p_x_h_pi_theta);
  } else if (part == PARAMETERS) {
    update_parameters(w.clsf);
  } else {
    benchmark::DoNotOptimize(base_cycle(w.clsf, nullptr, 0));
  }
}

// Arguments: shape, N, J, the part timed (PART) and the threads (0 for all
// the process may use).
void BM_update_cycle(benchmark::State& state) {
  world& w = world_for(static_cast<SHAPE>(state.range(0)), static_cast<int>(state.range(1)),
                       static_cast<int>(state.range(2)));
  const int part = static_cast<int>(state.range(3));
  set_cycle_threads(static_cast<int>(state.range(4)));
  std::size_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prepare_part(w, part);
    const std::size_t allocations_before = bench_allocations();
    state.ResumeTiming();
    run_part(w, part);
    state.PauseTiming();
    allocations = bench_allocations() - allocations_before;
    state.ResumeTiming();
  }
  // those of the last cycle, when every work space has reached its size
  state.counters["allocations"] = double(allocations);
  state.counters["threads"] = cycle_threads();
  set_cycle_threads(0);
  report(state, w);
}

// The speed-up from one thread to all: each iteration times the part once
// on one thread and once on all, in turn, so that the machine's speed (on
// a shared machine it swings by 2x within minutes) is the same for both;
// counters: the medians of either (ms) and their ratio. Arguments: shape,
// N, J, the part.
void BM_thread_speedup(benchmark::State& state) {
  world& w = world_for(static_cast<SHAPE>(state.range(0)), static_cast<int>(state.range(1)),
                       static_cast<int>(state.range(2)));
  const int part = static_cast<int>(state.range(3));
  std::vector<double> seconds[2];  // one thread, all threads
  int all_threads = 1;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      set_cycle_threads(k == 0 ? 1 : 0);
      all_threads = cycle_threads();
      prepare_part(w, part);
      const auto start = std::chrono::steady_clock::now();
      run_part(w, part);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      seconds[k].push_back(took.count());
    }
  }
  set_cycle_threads(0);
  const auto median = [](std::vector<double>* v) {
    std::sort(v->begin(), v->end());
    return v->empty() ? 0.0 : (*v)[v->size() / 2];
  };
  const double one = median(&seconds[0]);
  const double all = median(&seconds[1]);
  state.counters["one_thread_ms"] = one * 1e3;
  state.counters["all_threads_ms"] = all * 1e3;
  state.counters["speedup"] = all > 0.0 ? one / all : 0.0;
  state.counters["threads"] = all_threads;
}

// Calls f(shape, N, J) for every shape, size and number of classes timed.
template <class F>
void each_shape_and_size(F f) {
  for (const int s : {NORMAL, MIXED, MISSING, MULTI})
    for (const int n : {100000, 1000000})
      for (const int j : {10, 50}) f(s, n, j);
}

// The whole cycle with one thread and with all; the weight update and the
// parameter update apart with one.
void shapes_and_sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"shape", "N", "J", "part", "threads"});
  each_shape_and_size([b](int s, int n, int j) {
    b->Args({s, n, j, WHOLE_CYCLE, 1});
    b->Args({s, n, j, WHOLE_CYCLE, 0});
    b->Args({s, n, j, WEIGHTS, 1});
    b->Args({s, n, j, PARAMETERS, 1});
    b->Args({s, n, j, WEIGHTS, 0});
    b->Args({s, n, j, PARAMETERS, 0});
  });
}

void shapes_sizes_parts(benchmark::internal::Benchmark* b) {
  b->ArgNames({"shape", "N", "J", "part"});
  each_shape_and_size([b](int s, int n, int j) {
    for (const int part : {WHOLE_CYCLE, WEIGHTS, PARAMETERS}) b->Args({s, n, j, part});
  });
}

BENCHMARK(BM_thread_speedup)->Apply(shapes_sizes_parts)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Real time: the threads' work is not the calling thread's CPU time.
BENCHMARK(BM_update_cycle)
    ->Apply(shapes_and_sizes)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

// The size of work from which sharing a cycle out pays: the mixed shape
// with 10 classes at small N, on one thread and on all (every size shared
// out). Arguments: N, threads (0 for all).
void BM_share_threshold(benchmark::State& state) {
  world& w = world_for(MIXED, static_cast<int>(state.range(0)), 10);
  set_cycle_threads(static_cast<int>(state.range(1)));
  set_share_threshold(0.0);
  for (auto _ : state) {
    state.PauseTiming();
    w.restart();
    state.ResumeTiming();
    benchmark::DoNotOptimize(base_cycle(w.clsf, nullptr, 0));
  }
  state.counters["work"] = double(w.n_data) * w.start->n_classes * N_ATTS;
  state.counters["threads"] = cycle_threads();
  set_share_threshold(-1.0);
  set_cycle_threads(0);
  report(state, w);
}

void small_sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"N", "threads"});
  for (const int n : {250, 500, 1000, 2000, 4000, 8000, 16000})
    for (const int threads : {1, 0}) b->Args({n, threads});
}

BENCHMARK(BM_share_threshold)
    ->Apply(small_sizes)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5)
    ->UseRealTime();

}  // namespace
