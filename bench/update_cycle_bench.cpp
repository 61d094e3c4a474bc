// bench/update_cycle_bench.cpp -- one update cycle on generated data: N =
// 100,000 cases from 10 clusters, J = 10 classes, 10 real attributes under
// single_normal_cn and 10 discrete attributes of range 5 under
// single_multinomial. Reports the time per cycle and per (case x class x
// attribute), for the whole cycle and for the weight update alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "core/initial_clsf.h"
#include "core/update_cycle.h"
#include "data/data_file.h"
#include "data/header_file.h"
#include "frame/globals.h"
#include "frame/random.h"
#include "model/model_file.h"
#include "model/properties.h"
#include "model/term_params.h"
#include "terms/single_multinomial.h"
#include "terms/single_normal_cn.h"

namespace {

using namespace vandrel;

constexpr int N_DATA = 100000;
constexpr int N_CLASSES = 10;
constexpr int N_REAL = 10;
constexpr int N_DISCRETE = 10;
constexpr int N_ATTS = N_REAL + N_DISCRETE;
constexpr int RANGE = 5;
constexpr int N_CLUSTERS = 10;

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

// The generated database, its model and a classification started at random
// and moved through a few cycles, so that the measured cycles are typical of
// a converging trial.
struct world {
  database db;
  std::vector<std::unique_ptr<att>> atts;
  std::vector<std::unique_ptr<real_stats>> reals;
  std::vector<std::unique_ptr<discrete_stats>> discretes;
  std::vector<std::unique_ptr<warn_err>> diags;
  std::vector<std::unique_ptr<term>> terms;
  model m;
  clsf_DS clsf = nullptr;

  world() {
    if (G_plist.empty()) init_properties();
    Lcg lcg;
    std::vector<double> centre(N_CLUSTERS * N_REAL);
    std::vector<double> spread(N_CLUSTERS * N_REAL);
    for (std::size_t k = 0; k < centre.size(); ++k) {
      centre[k] = 100.0 * lcg.uniform();
      spread[k] = 1.0 + 4.0 * lcg.uniform();
    }
    std::vector<double> favourite(N_CLUSTERS * N_DISCRETE);
    for (double& f : favourite) f = static_cast<int>(lcg.uniform() * RANGE);
    db.n_data = N_DATA;
    db.n_atts = db.input_n_atts = db.row_length = N_ATTS;
    db.data.resize(static_cast<std::size_t>(N_DATA) * N_ATTS);
    for (int i = 0; i < N_DATA; ++i) {
      const int k = static_cast<int>(lcg.uniform() * N_CLUSTERS);
      float* row = datum_row(&db, i);
      for (int a = 0; a < N_REAL; ++a) {
        const std::size_t c = static_cast<std::size_t>(k * N_REAL + a);
        row[a] = static_cast<float>(centre[c] + spread[c] * lcg.normal());
      }
      for (int a = 0; a < N_DISCRETE; ++a) {
        // The cluster's favourite value in 70 % of its cases, else any.
        const double f = favourite[static_cast<std::size_t>(k * N_DISCRETE + a)];
        row[N_REAL + a] =
            static_cast<float>(lcg.uniform() < 0.7 ? f : static_cast<int>(lcg.uniform() * RANGE));
      }
    }
    for (int a = 0; a < N_ATTS; ++a) add_attribute(a);
    m.database = &db;
    m.model_file = "/tmp/bench.mod";
    for (int a = 0; a < N_ATTS; ++a) add_term(a);
    m.expanded_terms = 1;
    model_DS models[] = {&m};
    clsf = set_up_clsf(1, &db, models, 1);
    seed_random(1);
    random_set_clsf(clsf, N_CLASSES, 1, nullptr, nullptr);
    for (int cycle = 0; cycle < 5; ++cycle) (void)base_cycle(clsf, nullptr, 0);
  }
  ~world() {
    free_clsf_DS(clsf);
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

  void add_attribute(int a) {
    atts.push_back(std::make_unique<att>());
    att* at = atts.back().get();
    diags.push_back(std::make_unique<warn_err>());
    at->warnings_and_errors = diags.back().get();
    if (a < N_REAL) {
      std::strcpy(at->type, "real");
      std::strcpy(at->sub_type, "location");
      reals.push_back(std::make_unique<real_stats>());
      real_stats* rs = reals.back().get();
      double sum = 0.0;
      rs->mn = rs->mx = datum_row(&db, 0)[a];
      for (int i = 0; i < N_DATA; ++i) {
        const float v = datum_row(&db, i)[a];
        rs->mn = v < rs->mn ? v : rs->mn;
        rs->mx = v > rs->mx ? v : rs->mx;
        sum += double(v);
      }
      rs->count = N_DATA;
      rs->mean = static_cast<float>(sum / N_DATA);
      at->r_statistics = rs;
      at->error = 0.01f;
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

  void add_term(int a) {
    terms.push_back(std::make_unique<term>());
    const term_DS t = terms.back().get();
    std::strcpy(t->type, a < N_REAL ? "single_normal_cn" : "single_multinomial");
    t->n_atts = 1;
    t->att_list = {static_cast<float>(a)};
    m.terms.push_back(t);
    m.priors.push_back(nullptr);
    const int n_term = static_cast<int>(m.terms.size()) - 1;
    if (a < N_REAL) {
      single_normal_cn_model_term_builder(&m, t, n_term);
    } else {
      single_multinomial_model_term_builder(&m, t, n_term);
    }
  }
};

void report(benchmark::State& state) {
  const double evaluations = double(N_DATA) * N_CLASSES * N_ATTS;
  state.counters["per_case_class_att"] = benchmark::Counter(
      evaluations, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_base_cycle(benchmark::State& state) {
  world w;
  for (auto _ : state) benchmark::DoNotOptimize(base_cycle(w.clsf, nullptr, 0));
  if (w.clsf->n_classes != N_CLASSES) state.SkipWithError("classes were lost");
  report(state);
}
// The machine may be shared: with --benchmark_repetitions the fastest run
// is reported too, as the figure least disturbed by other work.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_base_cycle)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->ComputeStatistics("min", fastest);

void BM_update_wts(benchmark::State& state) {
  world w;
  for (auto _ : state) {
    update_wts(w.clsf, w.clsf);
    benchmark::DoNotOptimize(w.clsf->log_p_x_h_pi_theta);
  }
  report(state);
}
BENCHMARK(BM_update_wts)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->ComputeStatistics("min", fastest);

}  // namespace
