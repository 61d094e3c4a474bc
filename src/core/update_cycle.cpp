// core/update_cycle.cpp -- the update cycle: case weights from the class
// parameters, removal of empty classes, parameters from the weights, and the
// score. The weight update is the innermost loop of the program (cases x
// classes x terms): before the case loop each class's terms are laid out in
// one contiguous table of the few values their log likelihoods read
// (core/cycle_plan), so the loop neither allocates nor follows pointers
// into the term records. The table's arithmetic is that of the term
// families' log likelihoods, term for term, with the same roundings and the
// same order of additions as the dispatcher log_likelihood_fn; the plain
// case loop below states it case by case, and the vector loop of
// core/case_weights computes exactly that in the lanes of a vector. A
// classification with a term the table does not cover takes the plain
// loop, which calls log_likelihood_fn for that class.
//
// Cases are independent in the weight update, so each case's weights and
// ln p(x_i) are computed apart and kept per case; the sums over the cases
// (class weights, the log probability) are then added in case order, so
// their bits do not depend on how the cases were cut up. Likewise the
// parameter update has each class gather its statistics over its own cases
// of positive weight (core/class_statistics), which gives the same sums in
// the same order as the families' collection over all the cases.
#include "core/update_cycle.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "core/case_weights.h"
#include "core/class_statistics.h"
#include "core/classes.h"
#include "core/classification.h"
#include "core/cycle_plan.h"
#include "core/cycle_threads.h"
#include "data/data_file.h"
#include "frame/clock.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/output.h"
#include "model/term_params.h"
#include "terms/multi_normal_cn.h"
#include "terms/numeric.h"

namespace vandrel {

namespace {

// Starting value of a running maximum of log probabilities (and the cutoff
// that cuts nothing): about -2^127, a finite float.
constexpr double START_MAX = -1.70141175e38;
// Running maximum of the case weights: just below 0, so that class 0 wins
// when every weight is 0.
constexpr double START_MAX_WT = -1.1754943508222875e-38;
// Lower bound of the tolerance ratio before its log is taken (an inherited
// value, about 2^-53).
constexpr double TOLERANCE_FLOOR = 1.1102230246255157e-16;
// log w_j of a class whose weight is exactly 0: ln(FLOAT_MIN) + 0.00001,
// about -87.3365347, finite so that later sums stay finite.
const float LOG_EMPTY_WEIGHT = static_cast<float>(std::log(FLOAT_MIN) + 0.00001);
// Smallest class weight, and the share of the cases below which a class is
// empty (N x 0.001 / J).
constexpr float MIN_CLASS_WT_FLOOR = 2.1f;
constexpr double CLASS_WT_FRACTION = 0.001;

// The log likelihood of one term for the case x, as its family computes it,
// rounded to a float as the dispatcher adds it.
[[nodiscard]] inline float step_log_likelihood(const term_step& s, const float* x) {
  switch (s.kind) {
    case STEP_SN_CN: {
      // log_delta - ((mean - x)^2 / variance + log variance) / 2
      const double d = s.mean - double(x[s.n_att]);
      return static_cast<float>(s.log_delta - 0.5 * (d * d * s.inv_variance + s.log_variance));
    }
    case STEP_SN_CM: {
      // missing: log(1 - known_prob); known: (log_delta + log(known_prob))
      // - (t + log variance) / 2, t = (mean - x)^2 / variance beyond ll_min_diff
      const float v = x[s.n_att];
      if (unknown_value_p(double(v))) return static_cast<float>(s.unknown_log_prob);
      const double d = s.mean - double(v);
      const double t = std::fabs(d) > s.ll_min_diff ? d * d * s.inv_variance : 0.0;
      return static_cast<float>(s.known_log_delta - 0.5 * (t + s.log_variance));
    }
    case STEP_SM:
      return s.log_probs[static_cast<std::size_t>(static_cast<int>(x[s.n_att]))];
    case STEP_MN_CN:
      // the family's own, on its record's work spaces
      s.tparm->datum = x;
      return static_cast<float>(multi_normal_cn_log_likelihood(s.tparm));
  }
  return 0.0f;  // not reached: every kind is handled above
}

// log_likelihood_fn(x, class, limit) for one planned class: the terms' log
// likelihoods, each rounded to a float, summed in order in a double; after
// each term but the last the sum stops once it is below limit (as a float);
// then log_pi_j.
[[nodiscard]] inline double class_log_likelihood(const likelihood_plan& plan,
                                                 const class_steps& cs, const float* x,
                                                 double limit) {
  if (cs.general_p == 1) return log_likelihood_fn(x, cs.c, limit);
  const term_step* s = plan.steps.data() + cs.first;
  const int n = cs.n_steps;
  double sum = 0.0;
  if (n > 0) {
    const double limit_f = double(static_cast<float>(limit));
    int t = 0;
    for (; t < n - 1; ++t) {
      sum += double(step_log_likelihood(s[t], x));
      if (sum < limit_f) break;
    }
    if (t == n - 1) sum += double(step_log_likelihood(s[t], x));
  }
  return sum + cs.log_pi;
}

// The previous weights of the classes, as read for the visiting order; a
// class without a weight for the case counts as weight 0 there.
[[nodiscard]] inline int most_probable_class(const float* const* rows, const std::size_t* sizes,
                                             int n_classes, int i) {
  const auto n = static_cast<std::size_t>(i);
  double max_wt = START_MAX_WT;
  int best = 0;
  for (int j = 0; j < n_classes; ++j) {
    const double wt = n < sizes[j] ? double(rows[j][n]) : 0.0;
    if (wt > max_wt) {
      max_wt = wt;
      best = j;
    }
  }
  return best;
}

// The class visited k-th: j_max first, class 0 in j_max's place, the others
// in order.
[[nodiscard]] inline int visited_class(int k, int j_max) {
  if (k == 0) return j_max;
  return k == j_max ? 0 : k;
}

// One of the in-order sums over the cases that the weight pass continues
// block by block: ln p(x_i) (chain 0), or the weights of a group of
// classes. next: the first block it has not added; busy: 1 while a thread
// adds to it.
struct alignas(64) sum_chain {  // a cache line each: threads take them apart
  std::atomic<int> next{0};
  std::atomic<int> busy{0};
};

// Classes whose weights one chain adds.
constexpr int CLASSES_PER_CHAIN = 5;

// Cases of one range of the parameter update: a piece of a class's
// statistics is gathered range after range, in case order, so that the
// threads go through the data together and share what they read.
constexpr int STATISTICS_RANGE_CASES = 8192;

// Cases of a range when the ranges go to the threads (see work_on_ranges):
// a range's rows and its classes' weights stay in the thread's own cache
// while every piece adds them.
constexpr int SHARED_RANGE_CASES = 4096;

// Values (floats) of the data from which, when a class is cut into several
// pieces, the threads take ranges rather than pieces: data larger than the
// processors' caches (32 MB: 400,000 cases of 20 attributes), which each
// piece would otherwise read from memory again. Measured on 1,000,000
// cases at J = 10 on 15 threads (the parameter update of 20 single normal
// terms 3.9 -> 2.7 ms, of 10 normal and 10 multinomial 9.5 -> 3.4 ms); at
// 100,000 cases, which stay in the cache, and at J = 50, taking pieces is
// faster.
constexpr double SHARED_RANGE_VALUES = 8.0 * 1024 * 1024;

// One class of the parameter update: its statistics plan and sums (a class
// whose terms are all in the table, with weight), or the families' own
// collection (any other).
struct class_job {
  class_DS c = nullptr;  // borrowed
  int table_p = 0;
  class_statistics_plan stats;
  std::vector<moment_sums> sums;             // per normal term
  std::vector<float*> count_rows;            // per multinomial term: its val_wts
  std::vector<int> count_atts;               // per multinomial term: its attribute
  std::vector<int> count_sizes;              // per multinomial term: its values
  int n_count_values = 0;                    // of all its multinomial terms
  std::vector<covariance_lane> covariances;  // per multi normal term
  std::vector<float> covariance_wts;         // per multi normal term: its total weight
  std::vector<std::size_t> covariance_at;    // per multi normal term: its first accumulator
  std::vector<double> covariance_acc;        // see class_gather
  std::vector<double> covariance_centre;
  std::atomic<int> pieces_left{0};           // pieces not yet through every range
};

// A piece of a class's statistics (some of its terms), gathered range by
// range; or a class outside the table, updated in one step. next: the
// next range; busy: 1 while a thread works on it.
struct statistics_piece {
  class_job* job = nullptr;
  class_gather g;
  int n_steps = 0;
  std::atomic<int> next{0};
  std::atomic<int> busy{0};
  std::atomic<int> done{0};  // ranges done, in order (see work_on_ranges)
};

// A counter the threads take steps from, on a cache line of its own.
struct alignas(64) shared_counter {
  std::atomic<int> value{0};
};

// The cycle's working storage, kept from call to call so that a cycle in
// steady state allocates nothing; it only grows. Owned by this file; the
// per-thread parts are indexed by the thread's number.
struct cycle_workspace {
  likelihood_plan plan;
  std::vector<const float*> prior_rows;   // per class: its previous weights
  std::vector<std::size_t> prior_sizes;   // per class: how many
  std::vector<float*> receiving;          // per class: its new weights
  std::vector<double> log_l;              // per class: l_j of the case (plain loop)
  std::vector<double> prob;               // per class: p_j of the case (plain loop)
  std::vector<double> case_log_p;         // per case: ln p(x_i)
  std::vector<double> class_wt;           // per class: the sum of its weights
  double log_p = 0.0;                     // the sum of ln p(x_i)
  std::vector<int> block_done;            // per block of the weight pass: 1 once weighed
  std::vector<sum_chain> chains;          // the sums over the cases, see ordered_sums
  std::vector<block_scratch> blocks;      // per thread
  std::vector<std::unique_ptr<class_job>> jobs;            // per class
  std::vector<std::unique_ptr<statistics_piece>> pieces;   // of every class
  std::vector<gather_scratch> gathers;                     // per thread
  shared_counter ranges_asked_for;  // of the parameter update, see ask_for_next_range
  shared_counter next_range;        // the next range a thread takes, see work_on_ranges
  std::vector<std::vector<int>> waiting;  // per thread: the pieces its range still waits on
  int range_cases = STATISTICS_RANGE_CASES;  // of this parameter update
};

// Made at the first cycle, freed by release_cycle_workspace.
std::unique_ptr<cycle_workspace> g_workspace;

cycle_workspace& workspace() {
  if (!g_workspace) g_workspace = std::make_unique<cycle_workspace>();
  return *g_workspace;
}

template <class T>
void grow(std::vector<T>* v, std::size_t size) {
  if (v->size() < size) v->resize(size);
}

// The plain case loop: every case, one after the other, with the term
// dispatcher for a class whose terms are not all in the table. Writes
// case_log_p and, unless log_p_only_p, the receiving weights.
void plain_case_loop(const likelihood_plan& plan, const database* d_base, double log_tol,
                     int log_p_only_p, cycle_workspace* w) {
  const int n_classes = static_cast<int>(plan.classes.size());
  const auto n_j = static_cast<std::size_t>(n_classes);
  double* log_l = w->log_l.data();
  double* prob = w->prob.data();
  for (int i = 0; i < d_base->n_data; ++i) {
    const float* x = datum_row(d_base, i);
    const int j_max = most_probable_class(w->prior_rows.data(), w->prior_sizes.data(), n_classes, i);
    double max = START_MAX;
    double cutoff = START_MAX;  // cuts nothing
    int best = j_max;           // stays so only if no likelihood exceeds START_MAX
    for (int k = 0; k < n_classes; ++k) {
      const int j = visited_class(k, j_max);
      const double limit = log_p_only_p == 1 ? max + log_tol : cutoff;
      const double l = class_log_likelihood(plan, plan.classes[static_cast<std::size_t>(j)], x, limit);
      log_l[j] = l;
      if (l > max) {
        max = l;
        cutoff = max + log_tol;
        best = j;
      }
    }
    if (log_p_only_p == 1) {
      // s = 1 + exp(l_j - max) over the classes within the tolerance
      double s = 1.0;
      for (std::size_t j = 0; j < n_j; ++j) {
        if (static_cast<int>(j) != best && log_l[j] - max > log_tol) s += safe_exp(log_l[j] - max);
      }
      w->case_log_p[static_cast<std::size_t>(i)] = max + std::log(s);
      continue;
    }
    // p_best = 1; another class's p_j = exp(l_j - max) above the cutoff,
    // else exactly 0; s = 1 + the other p_j in class order.
    double s = 1.0;
    int others_p = 0;
    for (std::size_t j = 0; j < n_j; ++j) {
      if (static_cast<int>(j) == best) {
        prob[j] = 1.0;
      } else if (log_l[j] > cutoff) {
        prob[j] = safe_exp(log_l[j] - max);
        s += prob[j];
        if (prob[j] > 0.0) others_p = 1;
      } else {
        prob[j] = 0.0;
      }
    }
    if (others_p == 1) {
      w->case_log_p[static_cast<std::size_t>(i)] = max + std::log(s);
      for (std::size_t j = 0; j < n_j; ++j)
        if (prob[j] > 0.0) prob[j] /= s;
    } else {
      w->case_log_p[static_cast<std::size_t>(i)] = max;
    }
    for (std::size_t j = 0; j < n_j; ++j) w->receiving[j][i] = static_cast<float>(prob[j]);
  }
}

// The sums over the cases, added while the weight pass runs rather than in
// a pass of their own: each chain (see sum_chain) adds a block's values once
// that block and every block before it are weighed, so every sum runs over
// the cases in case order whichever thread adds and whatever the order in
// which the blocks are finished. A thread that has weighed a block carries
// on every chain it finds free, as far as the finished blocks allow.
struct ordered_sums {
  cycle_workspace* w = nullptr;
  int n_blocks = 0;
  int block_cases = 0;
  int n_data = 0;
  int n_classes = 0;
  int n_chains = 0;  // 1 + the class groups, or 1 for ln p alone
};

// Chain c's values of cases begin .. end - 1, in case order.
void add_to_chain(const ordered_sums& o, int c, int begin, int end) {
  cycle_workspace& w = *o.w;
  if (c == 0) {
    double total = w.log_p;
    for (int i = begin; i < end; ++i) total += w.case_log_p[static_cast<std::size_t>(i)];
    w.log_p = total;
    return;
  }
  // The classes' sums side by side, case by case (a weight of 0 is added
  // too: it leaves the sum as it is): CLASSES_PER_CHAIN chains of additions
  // that do not wait on one another.
  const int first = (c - 1) * CLASSES_PER_CHAIN;
  const int n = std::min(CLASSES_PER_CHAIN, o.n_classes - first);
  double sum[CLASSES_PER_CHAIN] = {};
  const float* row[CLASSES_PER_CHAIN] = {};
  for (int k = 0; k < n; ++k) {
    sum[k] = w.class_wt[static_cast<std::size_t>(first + k)];
    row[k] = w.receiving[static_cast<std::size_t>(first + k)];
  }
  if (n == CLASSES_PER_CHAIN) {
    for (int i = begin; i < end; ++i) {
      for (int k = 0; k < CLASSES_PER_CHAIN; ++k) sum[k] += double(row[k][i]);
    }
  } else {
    for (int i = begin; i < end; ++i) {
      for (int k = 0; k < n; ++k) sum[k] += double(row[k][i]);
    }
  }
  for (int k = 0; k < n; ++k) w.class_wt[static_cast<std::size_t>(first + k)] = sum[k];
}

// Starts the sums of a pass over n_blocks blocks (with or without weights).
ordered_sums start_sums(cycle_workspace* w, int n_blocks, int block_cases, int n_data,
                        int n_classes, int log_p_only_p) {
  ordered_sums o;
  o.w = w;
  o.n_blocks = n_blocks;
  o.block_cases = block_cases;
  o.n_data = n_data;
  o.n_classes = n_classes;
  o.n_chains = log_p_only_p == 1 ? 1 : 1 + (n_classes + CLASSES_PER_CHAIN - 1) / CLASSES_PER_CHAIN;
  const auto n_j = static_cast<std::size_t>(n_classes);
  grow(&w->class_wt, n_j);
  grow(&w->block_done, static_cast<std::size_t>(n_blocks));
  if (w->chains.size() < static_cast<std::size_t>(o.n_chains)) {
    w->chains = std::vector<sum_chain>(static_cast<std::size_t>(o.n_chains));
  }
  for (std::size_t j = 0; j < n_j; ++j) w->class_wt[j] = 0.0;
  w->log_p = 0.0;
  for (int b = 0; b < n_blocks; ++b) w->block_done[static_cast<std::size_t>(b)] = 0;
  for (int c = 0; c < o.n_chains; ++c) {
    w->chains[static_cast<std::size_t>(c)].next.store(0, std::memory_order_relaxed);
    w->chains[static_cast<std::size_t>(c)].busy.store(0, std::memory_order_relaxed);
  }
  return o;
}

// Block b is weighed: marks it and carries on the chains, starting at a
// chain that depends on the thread so that threads seldom meet.
void block_weighed(const ordered_sums& o, int b, int thread) {
  cycle_workspace& w = *o.w;
  std::atomic_ref<int>(w.block_done[static_cast<std::size_t>(b)]).store(1, std::memory_order_release);
  const auto done = [&](int block) {
    return block < o.n_blocks &&
           std::atomic_ref<int>(w.block_done[static_cast<std::size_t>(block)])
                   .load(std::memory_order_acquire) == 1;
  };
  for (int k = 0; k < o.n_chains; ++k) {
    const int c = (thread + k) % o.n_chains;
    sum_chain& chain = w.chains[static_cast<std::size_t>(c)];
    // Whoever holds the chain re-reads the next block's mark after letting
    // go (an exchange, so that it sees every mark set before another
    // thread's failed attempt), so no finished block is left behind.
    while (chain.busy.exchange(1, std::memory_order_acq_rel) == 0) {
      int next = chain.next.load(std::memory_order_relaxed);
      while (done(next)) {
        const int begin = next * o.block_cases;
        add_to_chain(o, c, begin, std::min(o.n_data, begin + o.block_cases));
        ++next;
      }
      chain.next.store(next, std::memory_order_relaxed);
      (void)chain.busy.exchange(0, std::memory_order_acq_rel);
      if (!done(next)) break;
    }
  }
}

// Every case's ln p(x_i) into case_log_p and, unless log_p_only_p, its
// weight in every receiving class: the plain loop for a plan with a general
// class, else the vector loop block by block (the same bits). The
// likelihoods come from training; the previous weights that set each case's
// visiting order from receiving, whose cases they are (the same
// classification during a search).
void case_weights_and_log_p(const classification* training, const classification* receiving,
                            const database* d_base, int log_p_only_p, cycle_workspace* w) {
  const int n_classes = training->n_classes;
  const auto n_j = static_cast<std::size_t>(n_classes);
  build_likelihood_plan(training, &w->plan);
  grow(&w->prior_rows, n_j);
  grow(&w->prior_sizes, n_j);
  for (std::size_t j = 0; j < n_j; ++j) {
    w->prior_rows[j] = receiving->classes[j]->wts.data();
    w->prior_sizes[j] = receiving->classes[j]->wts.size();
  }
  grow(&w->case_log_p, static_cast<std::size_t>(d_base->n_data));
  const double log_tol = log_tolerance();
  const int n_data = d_base->n_data;
  if (w->plan.general_p == 1) {
    grow(&w->log_l, n_j);
    grow(&w->prob, n_j);
    plain_case_loop(w->plan, d_base, log_tol, log_p_only_p, w);
    // the sums over the cases in one block of them all
    const ordered_sums sums = start_sums(w, 1, n_data, n_data, n_classes, log_p_only_p);
    block_weighed(sums, 0, 0);
    return;
  }
  weight_pass pass;
  pass.plan = &w->plan;
  pass.data = d_base->data.data();
  pass.stride = row_stride(d_base);
  pass.row_length = d_base->row_length;
  pass.prior_rows = w->prior_rows.data();
  pass.prior_sizes = w->prior_sizes.data();
  pass.receiving = w->receiving.data();
  pass.case_log_p = w->case_log_p.data();
  pass.log_tol = log_tol;
  pass.log_p_only_p = log_p_only_p;
  int block_cases = weight_block_cases(n_classes);
  int n_blocks = (d_base->n_data + block_cases - 1) / block_cases;
  const int n_threads =
      std::min(n_blocks, threads_for_work(double(d_base->n_data) * n_classes * d_base->row_length));
  if (n_threads > 1) {
    // as many blocks for every thread (no thread left with one more at the
    // end), each at most weight_block_cases
    n_blocks = (n_blocks + n_threads - 1) / n_threads * n_threads;
    block_cases = (n_data + n_blocks - 1) / n_blocks;
    n_blocks = (n_data + block_cases - 1) / block_cases;
  }
  if (w->blocks.size() < static_cast<std::size_t>(n_threads)) {
    w->blocks.resize(static_cast<std::size_t>(n_threads));
  }
  for (int t = 0; t < n_threads; ++t) {
    reserve_block_scratch(&w->blocks[static_cast<std::size_t>(t)], block_cases, n_classes,
                          d_base->row_length, w->plan.max_k,
                          static_cast<int>(w->plan.cm_atts.size()));
  }
  // Blocks are independent: no case's result depends on another's; the
  // sums over the cases follow the blocks in case order.
  const ordered_sums sums = start_sums(w, n_blocks, block_cases, n_data, n_classes, log_p_only_p);
  auto weigh_block = [&](int b, int thread) {
    const int first = b * block_cases;
    weigh_case_block(pass, first, std::min(block_cases, n_data - first),
                     &w->blocks[static_cast<std::size_t>(thread)]);
    block_weighed(sums, b, thread);
  };
  share_out(n_threads, n_blocks, weigh_block);
}

// Makes job ready for class c: its plan, and for a class whose statistics
// come from the table, its counts at 0 and its multi normal terms' sums
// and accumulators sized (the sums for records read back from a file).
void prepare_job(class_DS c, database_DS d_base, class_job* job) {
  job->c = c;
  class_statistics_plan& stats = job->stats;
  build_statistics_plan(c, &stats);
  job->table_p = stats.general_p == 0 && c->w_j > 0.0f &&
                         c->wts.size() == static_cast<std::size_t>(d_base->n_data)
                     ? 1
                     : 0;
  if (job->table_p == 0) return;
  grow(&job->sums, stats.moments.size());
  job->count_rows.clear();
  job->count_atts.clear();
  job->count_sizes.clear();
  job->n_count_values = 0;
  for (const int t : stats.counts) {
    const tparm_DS tparm = c->tparms[static_cast<std::size_t>(t)];
    // the family's collection: the first n_atts counts start at 0
    for (int v = 0; v < tparm->n_atts; ++v) tparm->sm.val_wts[static_cast<std::size_t>(v)] = 0.0f;
    job->count_rows.push_back(tparm->sm.val_wts.data());
    job->count_atts.push_back(tparm->n_att);
    job->count_sizes.push_back(tparm->n_atts);
    job->n_count_values += tparm->n_atts;
  }
  const std::size_t n_own = stats.own.size();
  job->covariances.clear();
  job->covariance_at.clear();
  grow(&job->covariance_wts, n_own);
  for (std::size_t o = 0; o < n_own; ++o) {
    const tparm_DS tparm = c->tparms[static_cast<std::size_t>(stats.own[o])];
    mn_cn_param& p = tparm->mn_cn;
    const auto k = static_cast<std::size_t>(tparm->n_atts);
    if (p.moment_sums.size() < k + k * k) p.moment_sums.assign(k + k * k, 0.0);
    job->covariances.push_back({tparm->n_atts, tparm->att_indices, p.means.data(),
                                p.moment_sums.data(), &job->covariance_wts[o]});
  }
  std::size_t at = 0;
  for (std::size_t o = 0; o < n_own; ++o) {
    job->covariance_at.push_back(at);
    at += covariance_storage(&job->covariances[o], 1);
  }
  grow(&job->covariance_acc, at);
  grow(&job->covariance_centre, at);
}

// Units of work (see cut_job) that visiting a case's row costs a piece, in
// finding the case, loading its row and its weight. Measured at 100,000
// cases, J = 10, 15 threads: with the class of twice the others' weight cut
// into 4 pieces rather than 2, the update took longer with 20 normal terms
// (5 units a piece) and was 1.26x faster with 4 multi normal terms of 5
// (20 units a piece).
constexpr int ROW_UNITS = 16;

// Cuts a table job's terms into about `want` pieces of like work (a normal
// term 1, a multinomial term 2, a multi normal term of k attributes
// k + k(k+1)/2; a multinomial term's scalar additions through memory cost
// about twice a normal term's lane), each gathered over n_ranges ranges,
// and appends them, each begun, to the workspace's pieces from n_pieces on;
// returns the new count. A class that by its weight would want more pieces
// (weight_want) gets them while each piece keeps ROW_UNITS of work, since
// every piece visits all the class's cases.
int cut_job(class_job* job, database_DS d_base, int want, int weight_want, int n_ranges,
            cycle_workspace* w, int n_pieces) {
  const auto n_moments = static_cast<int>(job->stats.moments.size());
  const auto n_counts = static_cast<int>(job->count_rows.size());
  const auto n_own = static_cast<int>(job->covariances.size());
  const int n_items = n_moments + n_counts + n_own;
  const auto units = [&](int item) {
    if (item < n_moments) return 1;
    if (item < n_moments + n_counts) return 2;
    const int k = job->covariances[static_cast<std::size_t>(item - n_moments - n_counts)].k;
    return k + k * (k + 1) / 2;
  };
  int total = 0;
  for (int item = 0; item < n_items; ++item) total += units(item);
  want = std::max(want, std::min(weight_want, total / row_units()));
  const int per_piece = std::max(1, (total + want - 1) / std::max(1, want));
  int first = 0;
  int pieces = 0;
  // at least one piece, which finishes the class (a class may have no terms)
  while (first < n_items || pieces == 0) {
    int last = first;
    int piece_units = 0;
    while (last < n_items && (last == first || piece_units + units(last) <= per_piece)) {
      piece_units += units(last);
      ++last;
    }
    if (w->pieces.size() <= static_cast<std::size_t>(n_pieces)) {
      w->pieces.push_back(std::make_unique<statistics_piece>());
    }
    statistics_piece& piece = *w->pieces[static_cast<std::size_t>(n_pieces)];
    // items first .. last - 1: moments, then counts, then multi normal terms
    const int m0 = std::min(first, n_moments);
    const int m1 = std::min(last, n_moments);
    const int t0 = std::clamp(first - n_moments, 0, n_counts);
    const int t1 = std::clamp(last - n_moments, 0, n_counts);
    const int o0 = std::clamp(first - n_moments - n_counts, 0, n_own);
    const int o1 = std::clamp(last - n_moments - n_counts, 0, n_own);
    class_gather& g = piece.g;
    g = class_gather{};
    g.data = d_base->data.data();
    g.stride = row_stride(d_base);
    g.n_data = d_base->n_data;
    g.row_length = d_base->row_length;
    g.wts = job->c->wts.data();
    g.moments = job->stats.moments.data() + m0;
    g.n_moments = m1 - m0;
    g.sums = job->sums.data() + m0;
    g.counts = job->count_rows.data() + t0;
    g.count_atts = job->count_atts.data() + t0;
    g.count_sizes = job->count_sizes.data() + t0;
    g.n_counts = t1 - t0;
    g.covariances = job->covariances.data() + o0;
    g.n_covariances = o1 - o0;
    if (o1 > o0) {
      const std::size_t at = job->covariance_at[static_cast<std::size_t>(o0)];
      g.covariance_acc = job->covariance_acc.data() + at;
      g.covariance_centre = job->covariance_centre.data() + at;
    }
    begin_class_statistics(g);
    piece.job = job;
    piece.n_steps = std::max(1, n_ranges);
    piece.next.store(0, std::memory_order_relaxed);
    piece.busy.store(0, std::memory_order_relaxed);
    ++n_pieces;
    ++pieces;
    first = last;
  }
  job->pieces_left.store(pieces, std::memory_order_relaxed);
  return n_pieces;
}

// Hands the class's statistics to the families, which then re-estimate
// (update_params_fn without collection). The same statistics, bit for bit,
// as the families' own collection over all the cases.
void finish_job(const class_job& job, int n_classes, database_DS d_base) {
  const class_DS c = job.c;
  const class_statistics_plan& stats = job.stats;
  for (std::size_t o = 0; o < stats.own.size(); ++o) {
    const tparm_DS tparm = c->tparms[static_cast<std::size_t>(stats.own[o])];
    switch (tparm->tppt) {
      case MN_CN:
        multi_normal_cn_take_sums(tparm, job.covariance_wts[o]);
        break;
      case SM:
      case SN_CM:
      case SN_CN:
      case UNKNOWN:
      case IGNORE:
      case MM_D:
      case MM_S:
        internal_error("ERROR: update_parameters: term %d of type %d gathers no covariance\n",
                       stats.own[o], static_cast<int>(tparm->tppt));
    }
  }
  for (std::size_t m = 0; m < stats.moments.size(); ++m) {
    const moment_lane& lane = stats.moments[m];
    const tparm_DS tparm = c->tparms[static_cast<std::size_t>(lane.tparm)];
    tparm->class_wt = c->w_j;
    const weighted_moments wm = moments_from_sums(job.sums[m], lane.centre);
    switch (tparm->tppt) {
      case SN_CN:
        single_normal_cn_take_moments(tparm, wm);
        break;
      case SN_CM:
        single_normal_cm_take_moments(tparm, wm);
        break;
      case SM:
      case MN_CN:
      case UNKNOWN:
      case IGNORE:
      case MM_D:
      case MM_S:
        internal_error("ERROR: update_parameters: term %d of type %d has no moments\n",
                       lane.tparm, static_cast<int>(tparm->tppt));
    }
  }
  update_params_fn(c, n_classes, d_base, 0);
}

// Step `step` of a piece: its statistics over one range of cases (after the
// last, its sums ended, and the class finished by the piece that ends
// last), or the whole update of a class outside the table.
void run_piece_step(statistics_piece* piece, int step, int range_cases, int n_classes,
                    database_DS d_base, gather_scratch* scratch) {
  class_job& job = *piece->job;
  if (job.table_p == 0) {
    update_params_fn(job.c, n_classes, d_base, 1);
    return;
  }
  const int begin = step * range_cases;
  gather_class_statistics(piece->g, begin, std::min(d_base->n_data, begin + range_cases), scratch);
  if (step + 1 < piece->n_steps) return;
  end_class_statistics(piece->g);
  if (job.pieces_left.fetch_sub(1, std::memory_order_acq_rel) == 1) finish_job(job, n_classes, d_base);
}

// Asks for the rows of range step + 1 from memory unless some thread has:
// the first thread to begin a range asks for the next one's.
void ask_for_next_range(int step, int range_cases, database_DS d_base,
                        std::atomic<int>* asked_for) {
  const int wanted = step + 2;  // ranges 0 .. step + 1
  int asked = asked_for->load(std::memory_order_relaxed);
  while (asked < wanted) {
    if (asked_for->compare_exchange_weak(asked, wanted, std::memory_order_relaxed)) {
      const int begin = std::max(asked, step + 1) * range_cases;
      const int end = std::min(d_base->n_data, wanted * range_cases);
      if (begin < end) prefetch_cases(d_base->data.data(), row_stride(d_base), begin, end);
      return;
    }
  }
}

// One thread's part of the parameter update: until every piece is through,
// takes a free piece that has the fewest ranges done (so that the threads
// stay in the same part of the data) and works one range of it. A piece is
// worked by one thread at a time, its ranges in order. No thread waits on
// another while a free piece is left, so a thread the system stops for a
// while holds up one piece only.
void work_on_pieces(cycle_workspace* w, int n_pieces, int n_classes, database_DS d_base,
                    int thread, int n_threads) {
  gather_scratch* scratch = &w->gathers[static_cast<std::size_t>(thread)];
  const int start = n_pieces * thread / std::max(1, n_threads);
  for (;;) {
    int best = -1;
    int best_next = 0;
    int left_p = 0;
    for (int k = 0; k < n_pieces; ++k) {
      const int i = (start + k) % n_pieces;
      const statistics_piece& piece = *w->pieces[static_cast<std::size_t>(i)];
      const int next = piece.next.load(std::memory_order_relaxed);
      if (next >= piece.n_steps) continue;
      left_p = 1;
      if (piece.busy.load(std::memory_order_relaxed) != 0) continue;
      if (best < 0 || next < best_next) {
        best = i;
        best_next = next;
      }
    }
    if (left_p == 0) return;
    if (best < 0) {
      std::this_thread::yield();  // every piece left is being worked on
      continue;
    }
    statistics_piece* piece = w->pieces[static_cast<std::size_t>(best)].get();
    if (piece->busy.exchange(1, std::memory_order_acquire) != 0) continue;
    const int step = piece->next.load(std::memory_order_relaxed);
    if (step < piece->n_steps) {
      if (piece->job->table_p == 1) {
        ask_for_next_range(step, w->range_cases, d_base, &w->ranges_asked_for.value);
      }
      run_piece_step(piece, step, w->range_cases, n_classes, d_base, scratch);
      piece->next.store(step + 1, std::memory_order_relaxed);
    }
    piece->busy.store(0, std::memory_order_release);
  }
}

// One thread's part of the parameter update when the threads take ranges:
// until every range is taken, takes the next one, asks for its rows from
// memory, and adds it to every piece, each as soon as the piece is through
// the range before (the pieces of a class outside the table, in one step,
// go with range 0). A piece's ranges are thus added in order, one thread
// at a time, and each range's rows and weights are read from memory once,
// by the thread that adds them to all the pieces of their classes.
void work_on_ranges(cycle_workspace* w, int n_pieces, int n_ranges, int n_classes,
                    database_DS d_base, int thread) {
  gather_scratch* scratch = &w->gathers[static_cast<std::size_t>(thread)];
  int* waiting = w->waiting[static_cast<std::size_t>(thread)].data();
  const int range_cases = w->range_cases;
  for (;;) {
    const int r = w->next_range.value.fetch_add(1, std::memory_order_relaxed);
    if (r >= n_ranges) return;
    const int begin = r * range_cases;
    prefetch_cases(d_base->data.data(), row_stride(d_base), begin,
                   std::min(d_base->n_data, begin + range_cases));
    int n_waiting = 0;
    for (int i = 0; i < n_pieces; ++i) {
      if (r == 0 || w->pieces[static_cast<std::size_t>(i)]->job->table_p == 1) {
        waiting[n_waiting++] = i;
      }
    }
    int spins = 0;
    while (n_waiting > 0) {
      int kept = 0;
      for (int k = 0; k < n_waiting; ++k) {
        statistics_piece* piece = w->pieces[static_cast<std::size_t>(waiting[k])].get();
        if (piece->done.load(std::memory_order_acquire) != r) {
          waiting[kept++] = waiting[k];
          continue;
        }
        run_piece_step(piece, r, range_cases, n_classes, d_base, scratch);
        piece->done.store(r + 1, std::memory_order_release);
      }
      // every piece left is still in a range before: a short wait, then
      // the processor for others
      if (kept < n_waiting) {
        spins = 0;
      } else if (++spins < 256) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      } else {
        spins = 0;
        std::this_thread::yield();
      }
      n_waiting = kept;
    }
  }
}

}  // namespace

int weight_block_cases(int n_classes) {
  // A block's values (20 attributes: 80 kB) stay in the cache while all its
  // classes are visited, and each class's bucket of a block holds enough
  // cases to fill most of its vectors.
  return n_classes <= 16 ? 1024 : std::min(4096, 64 * n_classes);
}

int statistics_range_cases() { return STATISTICS_RANGE_CASES; }

namespace {
double g_shared_range_values = -1.0;  // set by set_shared_range_values, < 0 for the measured one
}  // namespace

double shared_range_values() {
  return g_shared_range_values >= 0.0 ? g_shared_range_values : SHARED_RANGE_VALUES;
}

void set_shared_range_values(double values) { g_shared_range_values = values; }

namespace {
int g_row_units = 0;  // set by set_row_units, 0 for the measured one
}  // namespace

int row_units() { return g_row_units > 0 ? g_row_units : ROW_UNITS; }

void set_row_units(int units) { g_row_units = units > 0 ? units : 0; }

float min_class_wt_for(int n_data, int n_classes) {
  const double wt = double(n_data) * CLASS_WT_FRACTION / double(n_classes);
  return wt < double(MIN_CLASS_WT_FLOOR) ? MIN_CLASS_WT_FLOOR : static_cast<float>(wt);
}

double log_tolerance() {
  return std::log(std::max(double(G_likelihood_tolerance_ratio), TOLERANCE_FLOOR));
}

double base_cycle(clsf_DS clsf, std::FILE* stream, int converge_cycle_p) {
  update_wts(clsf, clsf);
  delete_null_classes(clsf);
  update_parameters(clsf);
  update_approximations(clsf);
  if (!G_checkpoint_file.empty() && converge_cycle_p == 1 && clsf->n_classes > 1 &&
      get_universal_time() - G_last_checkpoint_written > G_min_checkpoint_period) {
    checkpoint_clsf(clsf);
  }
  if (converge_cycle_p == 1 && stream != nullptr) safe_fprintf(stream, __func__, ".");
  std::fflush(stream);  // with no stream, every open output stream
  return clsf->log_a_x_h;
}

void update_wts(clsf_DS training_clsf, clsf_DS test_clsf) {
  const int n_classes = training_clsf->n_classes;
  if (n_classes == 0) internal_error("ERROR: update_weights called without any classes\n");
  if (test_clsf->n_classes != n_classes) {
    internal_error("ERROR: update_weights: %d classes receive the weights of %d\n",
                   test_clsf->n_classes, n_classes);
  }
  const database* d_base = test_clsf->database;
  const int n_data = d_base->n_data;
  const auto n_j = static_cast<std::size_t>(n_classes);
  cycle_workspace& w = workspace();

  // Each receiving class holds one weight per case of the data it
  // receives; that is settled before the previous weights are read, which
  // may be the same arrays.
  grow(&w.receiving, n_j);
  for (std::size_t j = 0; j < n_j; ++j) {
    class_record* c = test_clsf->classes[j];
    if (c->wts.size() != static_cast<std::size_t>(n_data)) {
      c->wts.assign(static_cast<std::size_t>(n_data), 0.0f);
      c->num_wts = n_data;
    }
    w.receiving[j] = c->wts.data();
  }
  case_weights_and_log_p(training_clsf, test_clsf, d_base, 0, &w);

  // The sums over the cases go to the classification whose cases they are;
  // a trained classification scoring test data is left as it was.
  test_clsf->log_p_x_h_pi_theta = w.log_p;
  for (std::size_t j = 0; j < n_j; ++j) {
    class_record* c = test_clsf->classes[j];
    c->w_j = static_cast<float>(w.class_wt[j]);
    c->log_w_j = c->w_j == 0.0f ? LOG_EMPTY_WEIGHT : static_cast<float>(std::log(double(c->w_j)));
  }
}

int most_probable_class_for_datum_i(int i, const class_DS* classes, int n_classes) {
  int best = 0;
  double max_wt = START_MAX_WT;
  const auto n = static_cast<std::size_t>(i);
  for (int j = 0; j < n_classes; ++j) {
    const double wt = n < classes[j]->wts.size() ? double(classes[j]->wts[n]) : 0.0;
    if (wt > max_wt) {
      max_wt = wt;
      best = j;
    }
  }
  return best;
}

int delete_null_classes(clsf_DS clsf) {
  const float min_wt = std::max(MIN_CLASS_WT_FLOOR, clsf->min_class_wt);
  const int max_n_classes = clsf_DS_max_n_classes(clsf);
  int n_removed = 0;
  std::size_t j = 0;
  while (j < clsf->classes.size()) {
    const class_DS c = clsf->classes[j];
    if (c->w_j <= min_wt && c->known_parms_p != 1) {
      store_class_DS(c, max_n_classes);
      clsf->classes.erase(clsf->classes.begin() + static_cast<std::ptrdiff_t>(j));
      ++n_removed;
    } else {
      ++j;
    }
  }
  clsf->n_classes = static_cast<int>(clsf->classes.size());
  return n_removed;
}

void update_parameters(clsf_DS clsf) {
  const int n_classes = clsf->n_classes;
  const database_DS d_base = clsf->database;
  clsf->min_class_wt = min_class_wt_for(d_base->n_data, n_classes);
  cycle_workspace& w = workspace();
  const int n_threads =
      std::max(1, threads_for_work(double(d_base->n_data) * n_classes * d_base->row_length));
  // Classes are independent, and so are a class's terms: each class's terms
  // are cut into pieces, enough for the threads to share, and every piece
  // gathers its sums in case order.
  const auto n_j = static_cast<std::size_t>(n_classes);
  while (w.jobs.size() < n_j) w.jobs.push_back(std::make_unique<class_job>());
  double table_wt = 0.0;  // of the classes whose statistics come from the table
  for (std::size_t j = 0; j < n_j; ++j) {
    prepare_job(clsf->classes[j], d_base, w.jobs[j].get());
    if (w.jobs[j]->table_p == 1) table_wt += double(clsf->classes[j]->w_j);
  }
  // Every piece reads its class's weights and its terms' values apart, so
  // pieces cost: measured, as many pieces as threads (each class cut in
  // two for 10 classes on 13 threads) beat one per class and beat more.
  const int want = n_threads == 1 ? 1 : (n_threads + n_classes - 1) / std::max(1, n_classes);
  // Several pieces of a class read the same rows and weights: over data
  // larger than the caches, the threads then take ranges (see
  // work_on_ranges), else pieces.
  const bool large = double(d_base->n_data) * double(d_base->row_length) >= shared_range_values();
  const bool by_ranges = want > 1 && large;
  w.range_cases = by_ranges ? SHARED_RANGE_CASES : STATISTICS_RANGE_CASES;
  const int n_ranges = (d_base->n_data + w.range_cases - 1) / w.range_cases;
  // A piece runs its ranges one after the other, so no piece should take
  // much longer than the threads' share of the whole: a class holding more
  // than 1 / n_threads of the weight (which tracks the cases its pieces
  // visit) would be cut into as many pieces as shares it holds (see
  // cut_job). Measured at 100,000 cases, J = 10, 15 threads: the class of
  // twice the others' weight, cut in two, took 87-98 % of the update's
  // time by itself. Over data larger than the caches this holds only where
  // the threads take ranges: where they take pieces, each further piece
  // would read the class's rows from memory again.
  const bool cut_by_weight = n_threads > 1 && table_wt > 0.0 && (by_ranges || !large);
  int n_pieces = 0;
  for (std::size_t j = 0; j < n_j; ++j) {
    class_job* job = w.jobs[j].get();
    if (job->table_p == 1) {
      const double shares =
          cut_by_weight ? std::ceil(double(job->c->w_j) * n_threads / table_wt) : 1.0;
      const int weight_want = static_cast<int>(std::min(shares, double(n_threads)));
      n_pieces = cut_job(job, d_base, want, weight_want, n_ranges, &w, n_pieces);
      continue;
    }
    if (w.pieces.size() <= static_cast<std::size_t>(n_pieces)) {
      w.pieces.push_back(std::make_unique<statistics_piece>());
    }
    statistics_piece& piece = *w.pieces[static_cast<std::size_t>(n_pieces++)];
    piece.job = job;
    piece.n_steps = 1;
    piece.next.store(0, std::memory_order_relaxed);
    piece.busy.store(0, std::memory_order_relaxed);
  }
  if (w.gathers.size() < static_cast<std::size_t>(n_threads)) {
    w.gathers.resize(static_cast<std::size_t>(n_threads));
  }
  for (int t = 0; t < n_threads; ++t) {
    for (std::size_t j = 0; j < n_j; ++j) {
      const class_job& job = *w.jobs[j];
      if (job.table_p == 0) continue;
      reserve_gather_scratch(&w.gathers[static_cast<std::size_t>(t)], w.range_cases,
                             static_cast<int>(job.stats.moments.size()),
                             static_cast<int>(job.count_sizes.size()), job.n_count_values,
                             job.covariances.data(),
                             static_cast<int>(job.covariances.size()));
    }
  }
  if (by_ranges) {
    const int n_workers = std::min(n_threads, n_ranges);
    if (w.waiting.size() < static_cast<std::size_t>(n_workers)) {
      w.waiting.resize(static_cast<std::size_t>(n_workers));
    }
    for (int t = 0; t < n_workers; ++t) {
      grow(&w.waiting[static_cast<std::size_t>(t)], static_cast<std::size_t>(n_pieces));
    }
    for (int i = 0; i < n_pieces; ++i) {
      w.pieces[static_cast<std::size_t>(i)]->done.store(0, std::memory_order_relaxed);
    }
    w.next_range.value.store(0, std::memory_order_relaxed);
    auto work = [&](int /*step*/, int thread) {
      work_on_ranges(&w, n_pieces, n_ranges, n_classes, d_base, thread);
    };
    share_out(n_workers, n_workers, work);
    return;
  }
  w.ranges_asked_for.value.store(1, std::memory_order_relaxed);  // range 0 comes as it is read
  const int n_workers = std::min(n_threads, n_pieces);
  auto work = [&](int /*step*/, int thread) {
    work_on_pieces(&w, n_pieces, n_classes, d_base, thread, n_workers);
  };
  share_out(n_workers, n_workers, work);
}

void update_approximations(clsf_DS clsf) {
  const int n_classes = clsf->n_classes;
  const double n_data = double(clsf->database->n_data);
  const double j = double(n_classes);
  const double c = -1.0 / j;
  // A = log Gamma(J - 1) - log Gamma(J + N - 1) - J log Gamma(1 + c), or
  // -log Gamma(N) for one class
  double a = n_classes == 1 ? -log_gamma(n_data, 0)
                            : log_gamma(j - 1.0, 0) - log_gamma(j + n_data - 1.0, 0) -
                                  j * log_gamma(1.0 + c, 0);
  double sum_l = 0.0;
  for (const class_DS cl : clsf->classes) {
    sum_l += update_l_approx_fn(cl);
    const double m = update_m_approx_fn(cl);
    a += m + log_gamma(double(cl->w_j) + 1.0 + c, 0);
  }
  a += log_gamma(j + 1.0, 0);
  // log marginal of the completed data, corrected by the log probability of
  // the real data less that of the completed data
  clsf->log_a_x_h = a + clsf->log_p_x_h_pi_theta - sum_l;
}

void update_ln_p_x_pi_theta(clsf_DS clsf, int no_change) {
  if (clsf->n_classes == 0) {
    internal_error("ERROR: update_ln_p_x_pi_theta called without any classes\n");
  }
  cycle_workspace& w = workspace();
  case_weights_and_log_p(clsf, clsf, clsf->database, 1, &w);
  if (no_change == 0) clsf->log_p_x_h_pi_theta = w.log_p;
}

void release_cycle_workspace() { g_workspace.reset(); }

}  // namespace vandrel
