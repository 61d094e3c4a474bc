// tests/results/clsf_fixture.h -- hand-built classifications for the results
// tests: a tiny one (one discrete and one real attribute, two classes) whose
// text form is checked in, and a rich one with a term of every family, a
// derived attribute, a dummy, long file names and expander texts that hold
// line feeds. The values follow simple formulas of the class and term
// numbers; they are parameters as the families store them in kind, not fitted.
#pragma once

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
#include "model/properties.h"
#include "model/term_params.h"
#include "results/results_io.h"
#include "results/text_results.h"

namespace vandrel_test {

using namespace vandrel;

// The run-wide tables and settings a run that reads input files sets up
// first (the registry, the attribute types, the transform names), for a
// search run rather than prediction, reading text data.
inline void set_up_reading_run() {
  // Filling the property list only when it is empty lets several tests in one process call this
  // without running init_properties again on a filled list.
  if (G_plist.empty()) init_properties();
  const char* types[] = {"dummy", "none", "discrete", "real", "real_and_error"};
  // The array holds five names, so N_ATT_TYPES must not be larger than five, or the loop reads
  // past its end.
  for (int i = 0; i < N_ATT_TYPES; ++i) std::snprintf(G_att_type_data[i], SHORT_STR_LEN, "%s", types[i]);
  std::snprintf(G_transforms[0], SHORT_STR_LEN, "%s", "log_transform");
  std::snprintf(G_transforms[1], SHORT_STR_LEN, "%s", "log_odds_transform");
  G_prediction_p = 0;
  G_checkpoint_file.clear();
  G_data_file_format = "ascii";
}

// Releases a sequence read back from a file: the classifications, and what
// the expansion of the first one made (the others share it).
inline void release_read_seq(std::vector<clsf_DS>* seq) {
  // The first classification is kept back until the others are freed, because they still point
  // into its expansion. The sequence must hold at least one entry, since front() on an empty
  // vector is undefined.
  clsf_DS first = seq->front();
  seq->erase(seq->begin());
  free_clsf_seq(seq);
  // The database is still readable here because the first classification has not been freed yet.
  // With compressed_p at 1 the first goes through free_clsf_seq like the others; otherwise its
  // class storage is released by the search routine.
  if (first->database->compressed_p == 1) {
    std::vector<clsf_DS> alone = {first};
    free_clsf_seq(&alone);
  } else {
    free_clsf_class_search_storage(first, nullptr, 1);
  }
}

// The screen and log streams switched off while a test lives, restored after.
class QuietStreams {
 public:
  // The initializers save both globals before the body clears them. Nested instances work too: the
  // inner one saves and restores null, and the outer one puts the real streams back.
  QuietStreams() : stream_(G_stream), log_(G_log_file_fp) {
    G_stream = nullptr;
    G_log_file_fp = nullptr;
  }
  ~QuietStreams() {
    G_stream = stream_;
    G_log_file_fp = log_;
  }
  // A copy would restore the saved pointers a second time, possibly after the globals had been
  // given other streams.
  QuietStreams(const QuietStreams&) = delete;
  QuietStreams& operator=(const QuietStreams&) = delete;

 private:
  std::FILE* stream_;
  std::FILE* log_;
};

// What a fixture made; release() frees it all.
struct built_clsfs {
  // The pointers are raw and there is no destructor, so copies of this struct share the same
  // objects, and release() may be called through only one of them.
  database_DS db = nullptr;
  std::vector<model_DS> models;
  std::vector<clsf_DS> seq;

  // Frees users before what they use: classifications point to models and the database, and models
  // point to the database. Emptying the lists and nulling db makes a second call on the same
  // object do nothing.
  void release() {
    for (clsf_DS c : seq) free_clsf_DS(c);
    seq.clear();
    for (std::size_t i = 0; i < models.size(); i++) free_model_DS(models[i], static_cast<int>(i));
    models.clear();
    if (db != nullptr) free_database_DS(db);
    db = nullptr;
  }
};

// Formulas are worked out in double and narrowed here, so each stored float is rounded once, at
// the point of storage.
inline float f(double x) { return static_cast<float>(x); }

inline att_DS fixture_att(int n, const char* type, const char* sub_type, const char* dscrp,
                          int range) {
  int input_error = 0;
  att_DS a = create_att_DS(n, &input_error, range, 0.0, 0.0, 0.0, type, sub_type, dscrp, nullptr,
                           nullptr);
  return a;
}

inline void set_real_stats(att_DS a, int count, double mx, double mn, double mean, double var) {
  a->r_statistics->count = count;
  a->r_statistics->mx = f(mx);
  a->r_statistics->mn = f(mn);
  a->r_statistics->mean = f(mean);
  a->r_statistics->var = f(var);
}

// The range comes from the number of translations and overwrites the one given at creation.
// observed needs one count per translation, and in both fixtures the counts add up to n_data: 6 +
// 4 = 10, and 10 + 9 + 6 = 25.
inline void set_discrete_stats(att_DS a, const std::vector<std::string>& translations,
                               const std::vector<int>& observed) {
  a->range = static_cast<int>(translations.size());
  a->translations = translations;
  a->d_statistics->range = a->range;
  a->d_statistics->n_observed = a->range;
  a->d_statistics->observed = observed;
}

// The fields every term record carries, for term k of class j.
inline void set_term_common(new_term_params* t, int j, int k, int n_att, int n_data) {
  t->n_term = k;
  t->n_att = n_att;
  t->n_data = n_data;
  // Gives 6, 4 and 2 for classes 0, 1 and 2. fixture_class repeats this formula for the class
  // record, so a change here belongs there as well. disc_scale below then becomes 1/7, 1/5 and
  // 1/3.
  t->w_j = f(6.0 - 2.0 * j);
  t->class_wt = t->w_j;
  t->disc_scale = f(1.0 / (1.0 + double(t->w_j)));
  t->log_pi = f(0.9189385332046727);
  // Grows with the term number: about -2.3026 for term 0 and -4.6052 for term 1. log_delta is
  // derived from the stored float, so this line must come first.
  t->log_att_delta = f(std::log(0.1) * (k + 1));
  t->log_delta = f(double(t->log_att_delta) - 0.9189385332046727);
}

// Like the other term builders, this fills a local record, marks its family in tppt and returns
// what copy_tparm_DS makes of it. range must be above zero because it is a divisor.
inline tparm_DS sm_tparm(int j, int k, int n_att, int range, int n_data) {
  new_term_params t;
  t.tppt = SM;
  t.n_atts = range;
  t.sm.range = range;
  t.sm.range_m1 = f(range - 1.0);
  t.sm.inv_range = f(1.0 / range);
  t.sm.range_factor = f((range - 1.0) / range);
  t.sm.gamma_term = f(-0.5 * range - 0.125 * j);
  for (int v = 0; v < range; v++) {
    const double wt = 1.0 + v + 2.0 * j;
    t.sm.val_wts.push_back(f(wt));
    // The divisor is the sum of the weights, so the probabilities add up to one apart from
    // rounding. For range 3 and j = 1 the weights are 3, 4 and 5, and the divisor is 3 * 3 + 3 =
    // 12, giving 0.25, 0.3333 and 0.4167.
    t.sm.val_probs.push_back(f(wt / (range * (1.0 + 2.0 * j) + range * (range - 1) / 2.0)));
    // The logarithm is taken from the float just pushed, so it agrees with the stored probability
    // and not with the unrounded one.
    t.sm.val_log_probs.push_back(f(std::log(double(t.sm.val_probs.back()))));
  }
  set_term_common(&t, j, k, n_att, n_data);
  return copy_tparm_DS(&t);
}

// A template because the sn_cn and sn_cm records are filled through the same field names. The
// order of the lines matters: variance needs weighted_var, sigma needs variance, and log_sigma
// needs sigma. For j = 0 the variance is 0.9 + 0.0025 = 0.9025 and sigma is 0.95.
template <class NormalParams>
inline void set_normal(NormalParams* p, int j) {
  p->weighted_mean = f(3.1 + 0.7 * j);
  p->weighted_var = f(0.9 / (1.0 + j));
  p->mean = p->weighted_mean;
  p->variance = f(double(p->weighted_var) + 0.0025);
  p->sigma = f(std::sqrt(double(p->variance)));
  p->log_sigma = f(std::log(double(p->sigma)));
  p->log_variance = f(std::log(double(p->variance)));
  p->inv_variance = f(1.0 / double(p->variance));
  p->ll_min_diff = f(-1.0e-6 * (j + 1));
  p->skewness = 0.0f;
  p->kurtosis = 0.0f;
  p->prior_sigma_min_2 = 0.25f;
  p->prior_mean_mean = 3.2f;
  p->prior_mean_sigma = 2.25f;
  // The literals tie in with the neighbouring fields: 0.5 is the root of prior_sigma_min_2 and
  // 2.25 the root of prior_sigma_max_2, so they have to change together. The result is about
  // -0.408.
  p->prior_sigmas_term = f(-std::log(std::log(2.25 / 0.5)));
  p->prior_sigma_max_2 = f(2.25 * 2.25);
  p->prior_mean_var = f(2.25 * 2.25);
}

inline tparm_DS sn_cn_tparm(int j, int k, int n_att, int n_data) {
  new_term_params t;
  t.tppt = SN_CN;
  t.n_atts = 1;
  set_normal(&t.sn_cn, j);
  set_term_common(&t, j, k, n_att, n_data);
  return copy_tparm_DS(&t);
}

inline tparm_DS sn_cm_tparm(int j, int k, int n_att, int n_data) {
  new_term_params t;
  t.tppt = SN_CM;
  t.n_atts = 1;
  set_normal(&t.sn_cm, j);
  t.sn_cm.known_wt = f(5.0 - j);
  // Gives 0.8, 0.7 and 0.6 for classes 0 to 2. It must stay strictly between 0 and 1, as the
  // logarithms of both it and its complement are taken below; j = 8 would already reach zero.
  t.sn_cm.known_prob = f(0.8 - 0.1 * j);
  t.sn_cm.known_log_prob = f(std::log(double(t.sn_cm.known_prob)));
  t.sn_cm.unknown_log_prob = f(std::log(1.0 - double(t.sn_cm.known_prob)));
  t.sn_cm.prior_known_prior = 0.75f;
  set_term_common(&t, j, k, n_att, n_data);
  return copy_tparm_DS(&t);
}

// n_atts is the size of the block and first_att the attribute number stored in the common fields.
// Both are plain ints side by side, so swapping them compiles: the rich fixture passes 2, then 3.
inline tparm_DS mn_cn_tparm(int j, int k, int n_atts, int first_att, int n_data) {
  new_term_params t;
  t.tppt = MN_CN;
  t.n_atts = n_atts;
  t.n_att_indices = n_atts;
  const std::size_t n = static_cast<std::size_t>(n_atts);
  t.mn_cn.ln_root = f(-0.25 * (j + 1));
  t.mn_cn.log_ranges = f(1.5 + j);
  t.mn_cn.values.assign(n, 0.0f);
  t.mn_cn.temp_v.assign(n, 0.0f);
  t.mn_cn.temp_m.assign(n, std::vector<float>(n, 0.0f));
  for (std::size_t r = 0; r < n; r++) {
    t.mn_cn.emp_means.push_back(f(1.0 + r + 0.5 * j));
    t.mn_cn.means.push_back(f(1.1 + r + 0.5 * j));
    t.mn_cn.min_sigma_2s.push_back(f(0.01 * (r + 1)));
    std::vector<float> row_e, row_c, row_f;
    for (std::size_t c = 0; c < n; c++) {
      // Depends on r + c off the diagonal, so the matrix is symmetric. For two attributes and j =
      // 0 it has 2.0 on the diagonal and 0.15 beside it.
      const double v = r == c ? 2.0 + 0.1 * j : 0.3 / (1.0 + double(r + c));
      row_e.push_back(f(v));
      row_c.push_back(f(v + 0.001));
      // Entries below the diagonal are halved, 0.075 against 0.15 above it, so rows and columns
      // written in the wrong order would show here, though not in the two symmetric matrices. It
      // follows the formula and is not computed from the covariance.
      row_f.push_back(f(r <= c ? v : v / 2.0));
    }
    t.mn_cn.emp_covar.push_back(row_e);
    t.mn_cn.covariance.push_back(row_c);
    t.mn_cn.factor.push_back(row_f);
  }
  set_term_common(&t, j, k, first_att, n_data);
  return copy_tparm_DS(&t);
}

// The position a term gets here is its term number, so the calls must come in the same order as
// the term records given to fixture_class.
inline void fixture_term(model_DS m, const char* type, const std::vector<int>& atts) {
  m->terms.push_back(create_term_DS(type, atts));
}

inline class_DS fixture_class(model_DS m, int j, int n_data, std::vector<tparm_DS> tparms) {
  class_DS c = build_compressed_class_DS(m);
  c->w_j = f(6.0 - 2.0 * j);
  // In the tiny fixture the two classes get 6.5 / 11 and 4.5 / 11, which add up to one. The other
  // sequences do not add up to one.
  c->pi_j = f((double(c->w_j) + 0.5) / (n_data + 1.0));
  c->log_pi_j = f(std::log(double(c->pi_j)));
  c->log_a_w_s_h_pi_theta = -12.345678912345 - 3.25 * j;
  c->log_a_w_s_h_j = -14.5 - 1.0 / 3.0 * j;
  c->known_parms_p = j == 1 ? 1 : 0;
  c->tparms = std::move(tparms);
  c->num_wts = n_data;
  return c;
}

inline clsf_DS fixture_clsf(database_DS db, const std::vector<model_DS>& models, double log_p,
                            double log_a, std::vector<class_DS> classes) {
  clsf_DS clsf = create_clsf_DS();
  clsf->database = db;
  clsf->models = models;
  clsf->log_p_x_h_pi_theta = log_p;
  clsf->log_a_x_h = log_a;
  // The count must be read before the next line moves the vector away.
  clsf->n_classes = static_cast<int>(classes.size());
  clsf->classes = std::move(classes);
  clsf->min_class_wt = 2.1f;
  return clsf;
}

// One discrete and one real attribute, two classes; a second classification
// of one class shares the database and model.
inline built_clsfs build_tiny_clsfs() {
  built_clsfs b;
  const int n_data = 10;
  b.db = create_database();
  b.db->data_file = "/data/tiny.db2";
  b.db->header_file = "/data/tiny.hd2";
  b.db->n_data = n_data;
  b.db->n_atts = 2;
  b.db->input_n_atts = 2;
  att_DS colour = fixture_att(0, "discrete", "nominal", "colour", 2);
  set_discrete_stats(colour, {"red", "blue"}, {6, 4});
  att_DS length = fixture_att(1, "real", "location", "length", 0);
  set_real_stats(length, 10, 5.5, 1.0, 3.2, 1.5);
  length->error = 0.1f;
  // Writes into slots that create_database must already provide. The rich fixture replaces the
  // whole list instead and therefore sets allo_n_atts itself.
  b.db->att_info[0] = colour;
  b.db->att_info[1] = length;

  model_DS m = create_model_DS();
  std::snprintf(m->id, sizeof m->id, "%s", "MODEL-0");
  m->model_file = "/data/tiny.mod";
  m->file_index = 0;
  m->database = b.db;
  fixture_term(m, "single_multinomial", {0});
  fixture_term(m, "single_normal_cn", {1});
  b.models = {m};

  std::vector<class_DS> classes;
  for (int j = 0; j < 2; j++) {
    classes.push_back(fixture_class(
        m, j, n_data, {sm_tparm(j, 0, 0, 2, n_data), sn_cn_tparm(j, 1, 1, n_data)}));
  }
  b.seq.push_back(fixture_clsf(b.db, b.models, -25.123456789, -30.5, std::move(classes)));
  // Builds a new class instead of reusing the first one above, because each classification is
  // freed on its own in release().
  std::vector<class_DS> one_class = {
      fixture_class(m, 0, n_data, {sm_tparm(0, 0, 0, 2, n_data), sn_cn_tparm(0, 1, 1, n_data)})};
  b.seq.push_back(fixture_clsf(b.db, b.models, -27.0, -31.75, std::move(one_class)));
  b.seq[1]->checkpoint->accumulated_try_time = 12;
  b.seq[1]->checkpoint->current_try_j_in = 3;
  b.seq[1]->checkpoint->current_cycle = 40;
  return b;
}

// A long but legal file name: a folder of 120 characters and the stem.
inline std::string long_name(const char* stem, const char* ext) {
  // The slash and 119 letters make the 120 characters; a further slash, the stem and the extension
  // follow, so "rich" with ".db2" comes to 129.
  return "/" + std::string(119, 'd') + "/" + stem + ext;
}

// Every family, a derived attribute with its source, a dummy, long names,
// expander texts with line feeds and a backslash; three classes, then a
// second classification of two classes on the same records.
inline built_clsfs build_rich_clsfs() {
  built_clsfs b;
  const int n_data = 25;
  b.db = create_database();
  b.db->data_file = long_name("rich", ".db2");
  b.db->header_file = long_name("rich", ".hd2");
  b.db->n_data = n_data;
  // Seven attributes against six in the input: attribute 6 is derived from attribute 1 and is not
  // read from the data.
  b.db->n_atts = 7;
  b.db->input_n_atts = 6;

  att_DS a0 = fixture_att(0, "discrete", "nominal", "shape of the leaf", 3);
  set_discrete_stats(a0, {"round", "long", "lobed"}, {10, 9, 6});
  att_DS a1 = fixture_att(1, "real", "scalar", "weight", 0);
  set_real_stats(a1, 25, 120.5, 0.25, 33.3, 400.75);
  a1->zero_point = 0.0f;
  a1->rel_error = 0.01f;
  add_to_plist(a1, "zero_point", "flt", 0.125);
  // The value 6 is the number of the derived attribute, whose "source" property below points back
  // to 1. Renumbering either one means changing both.
  add_to_plist(a1, "log_transform", "int", 6);
  // The text repeats the attribute number and the minimum of 0.25 set above, so these need to stay
  // in step.
  a1->warnings_and_errors->model_expander_warnings.push_back(
      "log transform of attribute# 1 using mn 0.250000 rather than 0.000000 for zero_point.\n");
  att_DS a2 = fixture_att(2, "real", "location", "height", 0);
  set_real_stats(a2, 20, 9.5, -3.0, 2.0, 4.0);
  a2->error = 0.05f;
  // Matches the count above: 20 of the 25 records have a value.
  a2->missing = 1;
  // The two literals join into one entry that holds two line feeds, so one message spans two lines
  // of text.
  a2->warnings_and_errors->model_expander_errors.push_back(
      "          single_normal_cn is faulty due to large error-to-range\n"
      "          ratio on sigma priors.\n");
  // Here the backslash and the letter n are two ordinary characters, followed by a real line feed
  // at the end. Text escaping has to keep the two apart.
  a2->warnings_and_errors->model_expander_errors.push_back("a path C:\\data\\n stays as it is\n");
  a2->warnings_and_errors->single_valued_warning = "true";
  att_DS a3 = fixture_att(3, "real", "location", "x", 0);
  set_real_stats(a3, 25, 1.0, -1.0, 0.0, 0.5);
  a3->error = 0.001f;
  att_DS a4 = fixture_att(4, "real", "location", "y", 0);
  set_real_stats(a4, 25, 2.0, -2.0, 0.0, 0.75);
  a4->error = 0.001f;
  att_DS a5 = fixture_att(5, "dummy", "nil", "unspecified_attribute", 0);
  att_DS a6 = fixture_att(6, "real", "log_transform", "Log weight", 0);
  // The maximum and minimum are the natural logarithms of those of attribute 1: log(120.5) is
  // about 4.79 and log(0.25) about -1.386.
  set_real_stats(a6, 25, 4.79, -1.386, 2.5, 1.25);
  a6->rel_error = 0.01f;
  // Stored as a vector even for a single source, unlike the plain int under "log_transform", so
  // both shapes of an "int" property occur.
  add_to_plist(a6, "source", "int", std::vector<int>{1});
  add_to_plist(a6, "source_sub_type", "str", "scalar");
  b.db->att_info = {a0, a1, a2, a3, a4, a5, a6};
  b.db->allo_n_atts = 7;

  model_DS m = create_model_DS();
  std::snprintf(m->id, sizeof m->id, "%s", "MODEL-3");
  m->model_file = long_name("rich", ".mod");
  m->file_index = 1;
  m->database = b.db;
  // Attributes 1 and 5 are in no term: 1 is represented by its logarithm, attribute 6, and 5 is
  // the dummy.
  fixture_term(m, "single_multinomial", {0});
  fixture_term(m, "single_normal_cn", {6});
  fixture_term(m, "single_normal_cm", {2});
  fixture_term(m, "multi_normal_cn", {3, 4});
  b.models = {m};

  // Term and attribute numbers here must follow the model's terms above: 0 on attribute 0, 1 on 6,
  // 2 on 2, and 3 on the pair starting at 3.
  const auto tparms = [n_data](int j) {
    return std::vector<tparm_DS>{sm_tparm(j, 0, 0, 3, n_data), sn_cn_tparm(j, 1, 6, n_data),
                                 sn_cm_tparm(j, 2, 2, n_data), mn_cn_tparm(j, 3, 2, 3, n_data)};
  };
  std::vector<class_DS> three;
  for (int j = 0; j < 3; j++) three.push_back(fixture_class(m, j, n_data, tparms(j)));
  b.seq.push_back(fixture_clsf(b.db, b.models, -1234.56789012345, -1300.125, std::move(three)));
  std::vector<class_DS> two;
  // Shifting the term formulas by one gives class 0 here the term values of class 1 in the first
  // classification, so the two sequences differ in their terms.
  for (int j = 0; j < 2; j++) two.push_back(fixture_class(m, j, n_data, tparms(j + 1)));
  b.seq.push_back(fixture_clsf(b.db, b.models, -1240.5, -1310.0625, std::move(two)));
  return b;
}

// The text form of a sequence.
inline std::string text_of(const std::vector<clsf_DS>& seq) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* fp = open_memstream(&buffer, &size);
  write_clsf_seq(seq.data(), static_cast<int>(seq.size()), fp);
  // open_memstream guarantees the buffer and size only after a flush or close, so the stream is
  // closed before they are read. The buffer then belongs to the caller and is freed once the
  // string has copied it.
  std::fclose(fp);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

}  // namespace vandrel_test
