// bench/results_bench.cpp -- saving and loading a results file of 10
// classifications of 50 classes over 100 attributes (50 discrete of 5
// values, 50 real), in the binary form and, for comparison, the text form.
// A save is the whole of save_clsf_seq: the temporary, its flush to disk
// and the rename; a load is get_clsf_seq without expansion, then the release
// of what it read. The target for the binary form is under 0.1 s each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "data/data_file.h"
#include "data/database_registry.h"
#include "data/header_file.h"
#include "frame/globals.h"
#include "model/model_file.h"
#include "model/model_registry.h"
#include "model/term_params.h"
#include "results/results_io.h"

namespace {

using namespace vandrel;

// A database, a model and a sequence of classifications are built in memory without reading any
// input file, then written and read back through save_clsf_seq and get_clsf_seq. records() makes
// them on its first call, ahead of any timed loop, and the benchmarks share them along with one
// temporary directory. Attribute k, term k and parameter record k belong together throughout:
// below N_DISCRETE they are discrete, from there on real, and the loops that build them must keep
// that split.
constexpr int N_CLSFS = 10;
constexpr int N_CLASSES = 50;
constexpr int N_DISCRETE = 50;
constexpr int N_REAL = 50;
constexpr int N_VALUES = 5;  // of each discrete attribute
constexpr int N_DATA = 1000;

float f(double x) { return static_cast<float>(x); }

// The sequence with its database and model, made once; parameters follow
// simple formulas of the class, term and value numbers.
struct bench_records {
  database_DS db = nullptr;
  model_DS m = nullptr;
  std::vector<clsf_DS> seq;
  std::string dir;  // the files saved, removed at the end
  ~bench_records() {
    // rmdir removes only an empty directory, so both possible results files go first; the result
    // of removing one that was never saved is ignored.
    for (const char* ext : {".reb", ".res"}) (void)std::remove((dir + "/bench" + ext).c_str());
    (void)rmdir(dir.c_str());
  }
};

// Fills a local record and returns what copy_tparm_DS makes of it, as the local one ends with the
// call.
tparm_DS bench_tparm(int j, int k) {
  new_term_params t;
  t.n_term = k;
  t.n_att = k;
  t.n_data = N_DATA;
  t.w_j = f(N_DATA / double(N_CLASSES));
  t.class_wt = t.w_j;
  t.log_delta = f(-2.3 - 0.01 * k);
  if (k < N_DISCRETE) {
    t.tppt = SM;
    t.n_atts = N_VALUES;
    t.sm.range = N_VALUES;
    for (int v = 0; v < N_VALUES; v++) {
      // The numerators are 1 to 5 in rotated order and add up to 15, so the probabilities sum to
      // 1. For j = 1, k = 2 they are 4, 5, 1, 2 and 3 fifteenths; the weights, scaled by w_j =
      // 1000 / 50 = 20, sum to 20.
      const double p = (1.0 + (v + j + k) % N_VALUES) / 15.0;
      t.sm.val_wts.push_back(f(p * double(t.w_j)));
      t.sm.val_probs.push_back(f(p));
      t.sm.val_log_probs.push_back(f(std::log(p)));
    }
  } else {
    t.tppt = SN_CN;
    t.n_atts = 1;
    // The other figures follow from sigma, so that the record agrees with itself: j = 10 gives
    // sigma 1.1 and variance 1.21, and with k = 50 a mean of 51.
    t.sn_cn.mean = f(0.1 * j + k);
    t.sn_cn.sigma = f(1.0 + 0.01 * j);
    t.sn_cn.log_sigma = f(std::log(double(t.sn_cn.sigma)));
    t.sn_cn.variance = t.sn_cn.sigma * t.sn_cn.sigma;
    t.sn_cn.log_variance = f(std::log(double(t.sn_cn.variance)));
    t.sn_cn.inv_variance = f(1.0 / double(t.sn_cn.variance));
    t.sn_cn.prior_mean_sigma = 5.0f;
    t.sn_cn.prior_mean_var = 25.0f;
  }
  return copy_tparm_DS(&t);
}

bench_records& records() {
  // The initializer of a static local runs once, so later calls return the same records and
  // directory.
  static bench_records r = [] {
    bench_records b;
    char dir[] = "/tmp/vandrel_results_bench_XXXXXX";
    b.dir = mkdtemp(dir);
    b.db = create_database();
    b.db->data_file = b.dir + "/bench.db2";
    b.db->header_file = b.dir + "/bench.hd2";
    b.db->n_data = N_DATA;
    b.db->n_atts = N_DISCRETE + N_REAL;
    b.db->input_n_atts = b.db->n_atts;
    b.db->att_info.resize(static_cast<std::size_t>(b.db->n_atts), nullptr);
    for (int a = 0; a < b.db->n_atts; a++) {
      int input_error = 0;
      const int discrete_p = a < N_DISCRETE ? 1 : 0;
      char name[16];
      std::snprintf(name, sizeof name, "%s%d", discrete_p == 1 ? "d" : "r", a);
      att_DS att = create_att_DS(a, &input_error, discrete_p == 1 ? N_VALUES : 0, 0.0, 0.01, 0.0,
                                 discrete_p == 1 ? "discrete" : "real",
                                 discrete_p == 1 ? "nominal" : "location", name, nullptr, nullptr);
      if (discrete_p == 1) {
        for (int v = 0; v < N_VALUES; v++) {
          char value[16];
          std::snprintf(value, sizeof value, "v%d", v);
          att->translations.emplace_back(value);
        }
        // Each value is seen 1000 / 5 = 200 times, which adds up to N_DATA.
        att->d_statistics->observed.assign(N_VALUES, N_DATA / N_VALUES);
      } else {
        att->r_statistics->count = N_DATA;
        att->r_statistics->mx = 10.0f;
        att->r_statistics->var = 2.0f;
      }
      b.db->att_info[static_cast<std::size_t>(a)] = att;
    }
    b.m = create_model_DS();
    b.m->model_file = b.dir + "/bench.mod";
    b.m->database = b.db;
    // One term per attribute, in attribute order; bench_tparm relies on this when it sets n_term
    // and n_att both to k.
    for (int a = 0; a < b.db->n_atts; a++) {
      b.m->terms.push_back(
          create_term_DS(a < N_DISCRETE ? "single_multinomial" : "single_normal_cn", {a}));
    }
    for (int i = 0; i < N_CLSFS; i++) {
      clsf_DS clsf = create_clsf_DS();
      clsf->database = b.db;
      clsf->models = {b.m};
      clsf->log_a_x_h = -50000.0 - i;
      for (int j = 0; j < N_CLASSES; j++) {
        class_DS c = build_compressed_class_DS(b.m);
        c->w_j = f(N_DATA / double(N_CLASSES));
        c->pi_j = f(1.0 / N_CLASSES);
        c->num_wts = N_DATA;
        // Adding i shifts the parameters by one class per classification: class j here equals
        // class j + 1 of the classification before, so no two classifications are identical.
        for (int k = 0; k < b.db->n_atts; k++) c->tparms.push_back(bench_tparm(j + i, k));
        clsf->classes.push_back(c);
      }
      // The count is set by hand and must match the number of classes pushed above.
      clsf->n_classes = N_CLASSES;
      b.seq.push_back(clsf);
    }
    G_stream = nullptr;
    G_log_file_fp = nullptr;
    return b;
  }();
  return r;
}

// Every pass writes the same stem again, so from the second one on an existing file is replaced.
void save(benchmark::State& state, unsigned int save_compact_p) {
  bench_records& b = records();
  const std::string stem = b.dir + "/bench";
  for (auto _ : state) {
    save_clsf_seq(b.seq.data(), N_CLSFS, stem.c_str(), save_compact_p, "results");
  }
}

void load(benchmark::State& state, unsigned int save_compact_p) {
  bench_records& b = records();
  const std::string stem = b.dir + "/bench";
  // The file is saved here, outside the timed loop, so that a load benchmark also works when a
  // filter leaves the save benchmarks out.
  save_clsf_seq(b.seq.data(), N_CLSFS, stem.c_str(), save_compact_p, "results");
  const std::string name = stem + (save_compact_p != 0 ? ".reb" : ".res");
  // The list holds nothing but its terminator, and the size check below expects all ten
  // classifications back.
  const int all[] = {END_OF_INT_LIST};
  for (auto _ : state) {
    std::vector<clsf_DS> back = get_clsf_seq(name.c_str(), 0, 0, 0, "results", all);
    if (back.size() != static_cast<std::size_t>(N_CLSFS)) state.SkipWithError("short read");
    free_clsf_seq(&back);
  }
}

// The flag 1 selects the binary form, read back from .reb, and 0 the text form, read back from
// .res.
void BM_SaveBinaryResults(benchmark::State& state) { save(state, 1); }
void BM_LoadBinaryResults(benchmark::State& state) { load(state, 1); }
void BM_SaveTextResults(benchmark::State& state) { save(state, 0); }
void BM_LoadTextResults(benchmark::State& state) { load(state, 0); }

// No iteration count is fixed, so the library chooses it, going by CPU time; waiting for the disk
// shows in the wall time instead.
BENCHMARK(BM_SaveBinaryResults)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBinaryResults)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveTextResults)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTextResults)->Unit(benchmark::kMillisecond);

}  // namespace
