// core/case_weights.cpp -- the weight loop over one block of cases, one
// vector lane per case, compiled for every instruction set Highway targets
// and picked at run time.
//
// Why the bits are those of the plain loop (core/update_cycle.cpp states the
// arithmetic case by case): a case visits its classes in an order that
// depends on the class it was visited first in, j_max. The block's cases
// are therefore sorted into buckets by j_max, and a vector holds cases of
// one bucket only: every lane visits the same classes in the same order,
// with its own running maximum and cutoff. A class's terms are added in
// term order, each value rounded to a float, and the early stop of a case's
// sum becomes a mask: a lane stops adding once its sum is below the limit,
// and the loop over the terms ends when no lane is left. Only IEEE additions,
// subtractions, multiplications, divisions, comparisons and conversions are
// used, each rounded once as in the plain loop (no fused multiply-add:
// -ffp-contract=off, and none is asked for); exp and log are the C
// library's, called lane by lane. The last vector of a bucket is filled up
// with copies of the bucket's last case, whose results are dropped, so that
// no case is ever computed outside the vector path.
//
// Whether a value is unknown depends on the value alone: each block tests
// the values of the SN_CM attributes once, with the test the term uses, and
// lays them out again with every unknown value a NaN, so that the term's
// loop over the classes tells them by one comparison. A known value that is
// itself a NaN (the readers refuse them) would be taken for an unknown one:
// a block with one keeps the term's own test.
#include "core/case_weights.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/class_statistics.h"
#include "terms/numeric.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/case_weights.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "core/vector_numbers-inl.h"

HWY_BEFORE_NAMESPACE();
namespace vandrel {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// Starting value of a running maximum of log probabilities (and the cutoff
// that cuts nothing): about -2^127, a finite float.
constexpr double START_MAX = -1.70141175e38;
// Running maximum of the case weights: just below 0, so that class 0 wins
// when every weight is 0 (-2^-126, a float).
constexpr float START_MAX_WT = -1.1754943508222875e-38f;

// The class visited k-th: j_max first, class 0 in j_max's place, the others
// in order.
inline int visited_class(int k, int j_max) {
  if (k == 0) return j_max;
  return k == j_max ? 0 : k;
}

// The class whose previous weight of each case of the block is largest
// (the first of equal ones; a class without a weight for the case counts
// 0 there). Full vectors where every class holds the cases' weights, else
// case by case; either way only comparisons of the same floats.
void find_j_max(const weight_pass& pass, int n_classes, int first, int n_cases, int* j_max) {
  const hn::ScalableTag<float> df;
  const hn::RebindToSigned<decltype(df)> di;
  const int lanes = static_cast<int>(hn::Lanes(df));
  std::size_t min_size = static_cast<std::size_t>(-1);
  for (int j = 0; j < n_classes; ++j) min_size = std::min(min_size, pass.prior_sizes[j]);
  int i = 0;
  for (; i + lanes <= n_cases && static_cast<std::size_t>(first + i + lanes) <= min_size;
       i += lanes) {
    auto max_wt = hn::Set(df, START_MAX_WT);
    auto best = hn::Zero(di);
    for (int j = 0; j < n_classes; ++j) {
      const auto wt = hn::LoadU(df, pass.prior_rows[j] + first + i);
      const auto greater = wt > max_wt;
      max_wt = hn::IfThenElse(greater, wt, max_wt);
      best = hn::IfThenElse(hn::RebindMask(di, greater), hn::Set(di, j), best);
    }
    hn::StoreU(best, di, j_max + i);
  }
  for (; i < n_cases; ++i) {
    const auto n = static_cast<std::size_t>(first + i);
    float max_wt = START_MAX_WT;
    int best = 0;
    for (int j = 0; j < n_classes; ++j) {
      const float wt = n < pass.prior_sizes[j] ? pass.prior_rows[j][n] : 0.0f;
      if (wt > max_wt) {
        max_wt = wt;
        best = j;
      }
    }
    j_max[i] = best;
  }
}

// The columns of the SN_CM attributes at positions 0 .. n_positions - 1 (a
// whole number of vectors) with each unknown value a NaN; cm_nan_p 1 when a
// known value is a NaN.
void mark_unknown_values(const weight_pass& pass, int n_positions, block_scratch* s) {
  const hn::ScalableTag<double> d;
  const hn::Rebind<float, decltype(d)> df;
  const auto lanes = static_cast<int>(hn::Lanes(d));
  const auto capacity = static_cast<std::size_t>(s->capacity);
  const std::vector<int>& cm_atts = pass.plan->cm_atts;
  const auto nan = hn::Set(d, std::nan(""));
  auto known_nan = hn::FirstN(d, 0);
  for (std::size_t slot = 0; slot < cm_atts.size(); ++slot) {
    const float* from = s->columns.data() + static_cast<std::size_t>(cm_atts[slot]) * capacity;
    float* to = s->cm_columns.data() + slot * capacity;
    for (int p = 0; p < n_positions; p += lanes) {
      const auto x = hn::PromoteTo(d, hn::LoadU(df, from + p));
      known_nan = hn::Or(known_nan, hn::IsNaN(x));
      hn::StoreU(hn::DemoteTo(df, hn::IfThenElse(unknown_lanes(d, x), nan, x)), df, to + p);
    }
  }
  s->cm_nan_p = hn::AllFalse(d, known_nan) ? 0 : 1;
}

// Values a .. a + 3 of the four rows r[0 .. 3], as four columns of four
// (to, to + capacity, ...): a 4 x 4 transpose in 128-bit registers, which
// every instruction set has.
HWY_INLINE void transpose_four(const float* const* r, int a, float* to, std::size_t capacity) {
#if HWY_TARGET == HWY_SCALAR
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) to[static_cast<std::size_t>(i) * capacity + k] = r[k][a + i];
#else
  const hn::Full128<float> d4;
  const hn::Full128<uint64_t> d2;
  const auto r0 = hn::LoadU(d4, r[0] + a);
  const auto r1 = hn::LoadU(d4, r[1] + a);
  const auto r2 = hn::LoadU(d4, r[2] + a);
  const auto r3 = hn::LoadU(d4, r[3] + a);
  // pairs: r0[0] r1[0] r0[1] r1[1] and so on
  const auto t0 = hn::BitCast(d2, hn::InterleaveLower(d4, r0, r1));
  const auto t1 = hn::BitCast(d2, hn::InterleaveLower(d4, r2, r3));
  const auto t2 = hn::BitCast(d2, hn::InterleaveUpper(d4, r0, r1));
  const auto t3 = hn::BitCast(d2, hn::InterleaveUpper(d4, r2, r3));
  hn::StoreU(hn::BitCast(d4, hn::InterleaveLower(d2, t0, t1)), d4, to);
  hn::StoreU(hn::BitCast(d4, hn::InterleaveUpper(d2, t0, t1)), d4, to + capacity);
  hn::StoreU(hn::BitCast(d4, hn::InterleaveLower(d2, t2, t3)), d4, to + 2 * capacity);
  hn::StoreU(hn::BitCast(d4, hn::InterleaveUpper(d2, t2, t3)), d4, to + 3 * capacity);
#endif
}

// Sorts the block's cases into buckets by j_max, each bucket padded to
// whole vectors of `lanes` with copies of its last case, and lays their
// values out in columns (one per attribute, capacity floats apart).
void lay_out_block(const weight_pass& pass, int n_classes, int first, int n_cases, int lanes,
                   block_scratch* s) {
  // The block's rows are asked for from memory first, so that they arrive
  // while j_max is found (the layout below reads them out of case order).
  prefetch_cases(pass.data, pass.stride, first, first + n_cases);
  int* j_max = s->j_max.data();
  find_j_max(pass, n_classes, first, n_cases, j_max);
  int* start = s->bucket_start.data();
  int* size = s->bucket_size.data();
  for (int j = 0; j < n_classes; ++j) size[j] = 0;
  for (int i = 0; i < n_cases; ++i) ++size[j_max[i]];
  int position = 0;
  for (int j = 0; j < n_classes; ++j) {
    start[j] = position;
    position += (size[j] + lanes - 1) / lanes * lanes;
    size[j] = 0;
  }
  int* case_of = s->case_of.data();
  int* position_of = s->position_of.data();
  for (int i = 0; i < n_cases; ++i) {
    const int g = j_max[i];
    position_of[i] = start[g] + size[g];
    case_of[start[g] + size[g]] = first + i;
    ++size[g];
  }
  // The padding of each bucket's last vector repeats its last case.
  for (int j = 0; j < n_classes; ++j) {
    if (size[j] == 0) continue;
    const int padded = (size[j] + lanes - 1) / lanes * lanes;
    const int last = start[j] + size[j] - 1;
    for (int p = last + 1; p < start[j] + padded; ++p) case_of[p] = case_of[last];
  }
  // Four positions at a time, their cases' rows are read four attributes
  // at a time and transposed in registers, so that each column receives
  // four values at once; the positions left over (fewer than four) and the
  // attributes left over are copied one by one.
  const auto capacity = static_cast<std::size_t>(s->capacity);
  const auto stride = static_cast<std::size_t>(pass.stride);
  float* columns = s->columns.data();
  const int row_length = pass.row_length;
  const int whole_atts = row_length / 4 * 4;
  int p = 0;
  for (; p + 4 <= position; p += 4) {
    const float* r[4];
    for (int k = 0; k < 4; ++k) {
      r[k] = pass.data + static_cast<std::size_t>(case_of[p + k]) * stride;
    }
    float* to = columns + static_cast<std::size_t>(p);
    int a = 0;
    for (; a < whole_atts; a += 4, to += 4 * capacity) transpose_four(r, a, to, capacity);
    for (; a < row_length; ++a, to += capacity) {
      for (int k = 0; k < 4; ++k) to[k] = r[k][a];
    }
  }
  for (; p < position; ++p) {
    const float* row = pass.data + static_cast<std::size_t>(case_of[p]) * stride;
    for (int a = 0; a < row_length; ++a) {
      columns[static_cast<std::size_t>(a) * capacity + static_cast<std::size_t>(p)] = row[a];
    }
  }
  mark_unknown_values(pass, position, s);
}

// One term's log likelihood of the cases in the lanes, rounded to a float
// as the dispatcher adds it (values: the term's attribute's column at the
// vector's first position).
template <STEP_KIND KIND, bool MARKED, class D>
HWY_INLINE hn::Vec<D> term_value(D d, const term_step& s, const float* values) {
  const hn::Rebind<float, D> df;
  if constexpr (KIND == STEP_SN_CN) {
    // log_delta - ((mean - x)^2 / variance + log variance) / 2
    const auto x = hn::PromoteTo(d, hn::LoadU(df, values));
    const auto diff = hn::Set(d, s.mean) - x;
    const auto r = hn::Set(d, s.log_delta) -
                   hn::Set(d, 0.5) * (diff * diff * hn::Set(d, s.inv_variance) +
                                      hn::Set(d, s.log_variance));
    return hn::PromoteTo(d, hn::DemoteTo(df, r));
  } else if constexpr (KIND == STEP_SN_CM) {
    // missing: log(1 - known_prob); known: (log_delta + log(known_prob))
    // - (t + log variance) / 2, t = (mean - x)^2 / variance beyond ll_min_diff
    const auto x = hn::PromoteTo(d, hn::LoadU(df, values));
    const auto diff = hn::Set(d, s.mean) - x;
    const auto t = hn::IfThenElseZero(hn::Abs(diff) > hn::Set(d, s.ll_min_diff),
                                      diff * diff * hn::Set(d, s.inv_variance));
    const auto known =
        hn::Set(d, s.known_log_delta) - hn::Set(d, 0.5) * (t + hn::Set(d, s.log_variance));
    // values marked: an unknown value is a NaN, the only NaN
    const auto unknown = MARKED ? hn::IsNaN(x) : unknown_lanes(d, x);
    const auto r = hn::IfThenElse(unknown, hn::Set(d, s.unknown_log_prob), known);
    return hn::PromoteTo(d, hn::DemoteTo(df, r));
  } else {
    static_assert(KIND == STEP_SM);
    // val_log_probs at the value's index (truncated)
    const hn::Rebind<int32_t, D> di;
    const auto index = hn::ConvertTo(di, hn::LoadU(df, values));
    return hn::PromoteTo(d, hn::GatherIndex(df, s.log_probs, index));
  }
}

// The multi normal term's log likelihood of the cases in the lanes, as
// multi_normal_cn_log_likelihood computes it: d = x - means, each rounded
// to a float; t solves covariance t = d through the LU factor (solve), each
// update of a running value rounded to a float, the quotients in floats;
// q = d . t in a double; (log_delta + ln_root) - q / 2, q and the result
// rounded to floats. d and t are K vectors kept in registers (K a
// constant), or with K = 0 k vectors of work (any k).
template <int K, class D>
HWY_INLINE hn::Vec<D> multi_normal_value(D d, const likelihood_plan& plan, const term_step& s,
                                         const float* columns, std::size_t capacity,
                                         double* work) {
  const hn::Rebind<float, D> df;
  constexpr int STORED = K > 0 ? K : 1;
  const int k = K > 0 ? K : s.k;
  const double* means = plan.mn_doubles.data() + s.mn_first;
  const double* factor = means + k;
  const int* atts = plan.mn_atts.data() + s.mn_atts_first;
  const auto n = static_cast<std::size_t>(MAX_DOUBLE_LANES);
  hn::Vec<D> d_reg[STORED];
  hn::Vec<D> t_reg[STORED];
  const auto load = [&](const hn::Vec<D>* reg, std::size_t from, int i) {
    if constexpr (K > 0) {
      return reg[i];
    } else {
      return hn::LoadU(d, work + from + static_cast<std::size_t>(i) * n);
    }
  };
  const auto store = [&](hn::Vec<D>* reg, std::size_t to, int i, hn::Vec<D> v) {
    if constexpr (K > 0) {
      reg[i] = v;
    } else {
      hn::StoreU(v, d, work + to + static_cast<std::size_t>(i) * n);
    }
  };
  const std::size_t d_at = 0;
  const std::size_t t_at = static_cast<std::size_t>(k) * n;
  const auto round = [&](hn::Vec<D> v) { return hn::PromoteTo(d, hn::DemoteTo(df, v)); };
  for (int i = 0; i < k; ++i) {
    const auto x = hn::PromoteTo(
        d, hn::LoadU(df, columns + static_cast<std::size_t>(atts[i]) * capacity));
    const auto di = round(x - hn::Set(d, means[i]));
    store(d_reg, d_at, i, di);
    store(t_reg, t_at, i, di);
  }
  // L y = d: L has a unit diagonal.
  for (int i = 0; i < k; ++i) {
    const double* row = factor + static_cast<std::size_t>(i) * static_cast<std::size_t>(k);
    auto xi = load(t_reg, t_at, i);
    for (int j = 0; j < i; ++j) xi = round(xi - hn::Set(d, row[j]) * load(t_reg, t_at, j));
    store(t_reg, t_at, i, xi);
  }
  // U t = y, the quotient of two floats in floats.
  for (int i = k - 1; i >= 0; --i) {
    const double* row = factor + static_cast<std::size_t>(i) * static_cast<std::size_t>(k);
    auto xi = load(t_reg, t_at, i);
    for (int j = i + 1; j < k; ++j) xi = round(xi - hn::Set(d, row[j]) * load(t_reg, t_at, j));
    const auto pivot = hn::Set(df, static_cast<float>(row[i]));
    store(t_reg, t_at, i, hn::PromoteTo(d, hn::Div(hn::DemoteTo(df, xi), pivot)));
  }
  auto q = hn::Zero(d);
  for (int i = 0; i < k; ++i) q = q + load(d_reg, d_at, i) * load(t_reg, t_at, i);
  return round(hn::Set(d, s.ld_root) - hn::Set(d, 0.5) * round(q));
}

// multi_normal_value with d and t in registers up to 8 attributes.
template <class D>
HWY_INLINE hn::Vec<D> multi_normal_any(D d, const likelihood_plan& plan, const term_step& s,
                                       const float* columns, std::size_t capacity, double* work) {
  switch (s.k) {
    case 2:
      return multi_normal_value<2>(d, plan, s, columns, capacity, work);
    case 3:
      return multi_normal_value<3>(d, plan, s, columns, capacity, work);
    case 4:
      return multi_normal_value<4>(d, plan, s, columns, capacity, work);
    case 5:
      return multi_normal_value<5>(d, plan, s, columns, capacity, work);
    case 6:
      return multi_normal_value<6>(d, plan, s, columns, capacity, work);
    case 7:
      return multi_normal_value<7>(d, plan, s, columns, capacity, work);
    case 8:
      return multi_normal_value<8>(d, plan, s, columns, capacity, work);
    default:
      return multi_normal_value<0>(d, plan, s, columns, capacity, work);
  }
}

// Adds the values of steps [t, end) of one run, for the V vectors of
// cases at columns, columns + lanes, ..., to the lanes still adding; after
// each step a lane stops adding once its sum is below limit_f (after the
// class's last step, last_step, that no longer matters). running adds every
// value in every lane: in a lane still adding it is that lane's sum, which
// is copied to sum; so the chain of additions from one term to the next
// waits on no comparison or mask, and the steps after a lane has stopped
// change nothing of its sum. The V vectors' values are independent, so
// their arithmetic overlaps. The result is 0 when no lane is left adding.
// MARKED: SN_CM steps read the columns with unknown values marked
// (cm_columns, at the same position as columns).
template <STEP_KIND KIND, int V, bool MARKED, class D>
HWY_INLINE int add_run(D d, const likelihood_plan& plan, std::size_t t, std::size_t end,
                       std::size_t last_step, const float* columns, const float* cm_columns,
                       std::size_t capacity,
                       double* work, std::size_t work_stride, const hn::Vec<D>* limit_f,
                       hn::Vec<D>* running,
                       hn::Vec<D>* sum, hn::Mask<D>* adding) {
  const term_step* steps = plan.steps.data();
  const std::size_t lanes = hn::Lanes(d);
  for (; t < end; ++t) {
    const term_step& st = steps[t];
    for (int v = 0; v < V; ++v) {
      const float* at = columns + static_cast<std::size_t>(v) * lanes;
      hn::Vec<D> value;
      if constexpr (KIND == STEP_MN_CN) {
        value = multi_normal_any(d, plan, st, at, capacity,
                                 work + static_cast<std::size_t>(v) * work_stride);
      } else if constexpr (MARKED) {
        value = term_value<KIND, true>(d, st,
                                       cm_columns + static_cast<std::size_t>(v) * lanes +
                                           static_cast<std::size_t>(st.cm_slot) * capacity);
      } else {
        value = term_value<KIND, false>(d, st, at + static_cast<std::size_t>(st.n_att) * capacity);
      }
      running[v] = running[v] + value;
      sum[v] = hn::IfThenElse(adding[v], running[v], sum[v]);
      adding[v] = hn::AndNot(running[v] < limit_f[v], adding[v]);
    }
    if (t == last_step) return 1;
    auto any = adding[0];
    for (int v = 1; v < V; ++v) any = hn::Or(any, adding[v]);
    if (hn::AllFalse(d, any)) return 0;
  }
  return 1;
}

// log_likelihood_fn(x, class, limit) for the cases in the lanes of V
// vectors from position p on: the terms' values summed in term order in a
// double; after each term but the last a lane stops adding once its sum is
// below its limit (as a float); then log_pi_j. Results in l.
template <int V, class D>
HWY_INLINE void class_log_likelihood(D d, const weight_pass& pass, const class_steps& cs,
                                     block_scratch& s, int p, const hn::Vec<D>* limit,
                                     hn::Vec<D>* l) {
  const hn::Rebind<float, D> df;
  const likelihood_plan& plan = *pass.plan;
  double* work = s.mn_work.data();
  // each vector's d and t of the widest multi normal term
  const auto work_stride = static_cast<std::size_t>(2 * s.max_k * MAX_DOUBLE_LANES);
  const step_run* runs = plan.runs.data() + cs.first_run;
  const auto capacity = static_cast<std::size_t>(s.capacity);
  const float* columns = s.columns.data() + static_cast<std::size_t>(p);
  const float* cm_columns = s.cm_columns.data() + static_cast<std::size_t>(p);
  hn::Vec<D> sum[V];
  hn::Vec<D> running[V];
  hn::Vec<D> limit_f[V];
  hn::Mask<D> adding[V];
  for (int v = 0; v < V; ++v) {
    sum[v] = hn::Zero(d);
    running[v] = sum[v];
    limit_f[v] = hn::PromoteTo(d, hn::DemoteTo(df, limit[v]));
    adding[v] = hn::FirstN(d, hn::Lanes(d));
  }
  if (cs.n_steps > 0) {
    const std::size_t last_step = cs.first + static_cast<std::size_t>(cs.n_steps) - 1;
    for (int r = 0; r < cs.n_runs; ++r) {
      const step_run& run = runs[r];
      const std::size_t end = run.first + static_cast<std::size_t>(run.n_steps);
      int more_p = 0;
      switch (run.kind) {
        case STEP_SN_CN:
          more_p = add_run<STEP_SN_CN, V, false>(d, plan, run.first, end, last_step, columns,
                                                 cm_columns, capacity, work, work_stride, limit_f,
                                                 running, sum, adding);
          break;
        case STEP_SN_CM:
          // More than MN_V vectors only with unknown values marked (see
          // weigh_block_here), which keeps the loops compiled fewer.
          if constexpr (V > MN_V) {
            more_p = add_run<STEP_SN_CM, V, true>(d, plan, run.first, end, last_step, columns,
                                                  cm_columns, capacity, work, work_stride,
                                                  limit_f, running, sum, adding);
          } else {
            more_p = s.cm_nan_p == 0
                         ? add_run<STEP_SN_CM, V, true>(d, plan, run.first, end, last_step,
                                                        columns, cm_columns, capacity, work,
                                                        work_stride, limit_f, running, sum, adding)
                         : add_run<STEP_SN_CM, V, false>(d, plan, run.first, end, last_step,
                                                         columns, cm_columns, capacity, work,
                                                         work_stride, limit_f, running, sum,
                                                         adding);
          }
          break;
        case STEP_SM:
          more_p = add_run<STEP_SM, V, false>(d, plan, run.first, end, last_step, columns,
                                              cm_columns, capacity, work, work_stride, limit_f,
                                              running, sum, adding);
          break;
        case STEP_MN_CN:
          // Multi normal terms go at most MN_V vectors side by side (see
          // weigh_block_here).
          if constexpr (V <= MN_V) {
            more_p = add_run<STEP_MN_CN, V, false>(d, plan, run.first, end, last_step, columns,
                                                   cm_columns, capacity, work, work_stride,
                                                   limit_f, running, sum, adding);
          }
          break;
      }
      if (more_p == 0) break;
    }
  }
  for (int v = 0; v < V; ++v) l[v] = sum[v] + hn::Set(d, cs.log_pi);
}

// safe_exp of x in the lanes of mask, 0 in the others.
template <class D>
HWY_INLINE hn::Vec<D> exp_in_lanes(D d, hn::Mask<D> mask, hn::Vec<D> x) {
  HWY_ALIGN double in[MAX_DOUBLE_LANES];
  HWY_ALIGN double out[MAX_DOUBLE_LANES];
  uint8_t bits[(MAX_DOUBLE_LANES + 7) / 8] = {};
  hn::Store(x, d, in);
  (void)hn::StoreMaskBits(d, mask, bits);
  const int lanes = static_cast<int>(hn::Lanes(d));
  for (int lane = 0; lane < lanes; ++lane) {
    out[lane] = (bits[lane / 8] >> (lane % 8)) & 1 ? safe_exp(in[lane]) : 0.0;
  }
  return hn::Load(d, out);
}

// The weights and ln p(x_i) of the cases at positions p .. p + lanes - 1
// from their class log likelihoods (log_l, a vector per class, MAX_V
// vectors apart), the running maximum, the cutoff and the best class;
// n_valid of the cases are the bucket's own, the rest its padding.
template <class D>
HWY_INLINE void weights_of_vector(D d, const weight_pass& pass, block_scratch* s, int p,
                                  int n_valid, const double* log_l, hn::Vec<D> max,
                                  hn::Vec<D> cutoff, hn::Vec<D> best) {
  const likelihood_plan& plan = *pass.plan;
  const int n_classes = static_cast<int>(plan.classes.size());
  const auto log_tol = hn::Set(d, pass.log_tol);
  double* prob = s->prob.data();
  // p_best = 1; another class's p_j = exp(l_j - max) above the cutoff,
  // else exactly 0; s = 1 + the other p_j in class order.
  const auto one = hn::Set(d, 1.0);
  auto sum = one;
  auto others = hn::FirstN(d, 0);
  for (int j = 0; j < n_classes; ++j) {
    const auto l = hn::LoadU(d, log_l + j * MAX_V * MAX_DOUBLE_LANES);
    const auto is_best = best == hn::Set(d, double(j));
    const auto diff = l - max;
    const auto above =
        hn::AndNot(is_best, pass.log_p_only_p == 1 ? diff > log_tol : l > cutoff);
    auto p_j = hn::Zero(d);
    if (!hn::AllFalse(d, above)) p_j = exp_in_lanes(d, above, diff);
    sum = hn::IfThenElse(above, sum + p_j, sum);
    others = hn::Or(others, hn::And(above, p_j > hn::Zero(d)));
    hn::StoreU(hn::IfThenElse(is_best, one, p_j), d, prob + j * MAX_DOUBLE_LANES);
  }

  // ln p(x_i) = max + ln s when another class shares the case (always for
  // the log-probability pass), else max; the shared weights divided by s.
  HWY_ALIGN double max_lanes[MAX_DOUBLE_LANES];
  HWY_ALIGN double sum_lanes[MAX_DOUBLE_LANES];
  uint8_t others_bits[(MAX_DOUBLE_LANES + 7) / 8] = {};
  hn::Store(max, d, max_lanes);
  hn::Store(sum, d, sum_lanes);
  (void)hn::StoreMaskBits(d, others, others_bits);
  for (int lane = 0; lane < n_valid; ++lane) {
    const int shared_p = pass.log_p_only_p == 1 || ((others_bits[lane / 8] >> (lane % 8)) & 1);
    pass.case_log_p[s->case_of[static_cast<std::size_t>(p + lane)]] =
        shared_p ? max_lanes[lane] + std::log(sum_lanes[lane]) : max_lanes[lane];
  }
  if (pass.log_p_only_p == 1) return;
  const hn::Rebind<float, D> df;
  const auto capacity = static_cast<std::size_t>(s->capacity);
  const bool own = keeps_own_weights(n_classes);
  HWY_ALIGN float wt_lanes[MAX_DOUBLE_LANES];
  for (int j = 0; j < n_classes; ++j) {
    auto p_j = hn::LoadU(d, prob + j * MAX_DOUBLE_LANES);
    p_j = hn::IfThenElse(hn::And(others, p_j > hn::Zero(d)), p_j / sum, p_j);
    if (own) {
      // the padding's lanes too: positions of the bucket's last vector
      hn::StoreU(hn::DemoteTo(df, p_j), df,
                 s->own_wts.data() + static_cast<std::size_t>(j) * capacity + static_cast<std::size_t>(p));
      continue;
    }
    hn::Store(hn::DemoteTo(df, p_j), df, wt_lanes);
    float* receiving = pass.receiving[j];
    for (int lane = 0; lane < n_valid; ++lane) {
      receiving[s->case_of[static_cast<std::size_t>(p + lane)]] = wt_lanes[lane];
    }
  }
}

// The cases at positions p .. p + V lanes - 1, all of bucket g, V vectors
// side by side through the classes; n_valid of them are the bucket's own,
// the rest its padding.
template <int V, class D>
HWY_INLINE void weigh_vectors(D d, const weight_pass& pass, block_scratch* s, int g, int p,
                              int n_valid) {
  const likelihood_plan& plan = *pass.plan;
  const int n_classes = static_cast<int>(plan.classes.size());
  const int lanes = static_cast<int>(hn::Lanes(d));
  const auto log_tol = hn::Set(d, pass.log_tol);
  double* log_l = s->log_l.data();
  hn::Vec<D> max[V];
  hn::Vec<D> cutoff[V];
  hn::Vec<D> best[V];
  hn::Vec<D> limit[V];
  hn::Vec<D> l[V];
  for (int v = 0; v < V; ++v) {
    max[v] = hn::Set(d, START_MAX);
    cutoff[v] = max[v];                // cuts nothing
    best[v] = hn::Set(d, double(g));  // stays so only if no likelihood exceeds START_MAX
  }
  for (int k = 0; k < n_classes; ++k) {
    const int j = visited_class(k, g);
    for (int v = 0; v < V; ++v) limit[v] = pass.log_p_only_p == 1 ? max[v] + log_tol : cutoff[v];
    class_log_likelihood<V>(d, pass, plan.classes[static_cast<std::size_t>(j)], *s, p, limit, l);
    for (int v = 0; v < V; ++v) {
      hn::StoreU(l[v], d, log_l + (j * MAX_V + v) * MAX_DOUBLE_LANES);
      const auto greater = l[v] > max[v];
      max[v] = hn::IfThenElse(greater, l[v], max[v]);
      cutoff[v] = hn::IfThenElse(greater, max[v] + log_tol, cutoff[v]);
      best[v] = hn::IfThenElse(greater, hn::Set(d, double(j)), best[v]);
    }
  }
  for (int v = 0; v < V; ++v) {
    weights_of_vector(d, pass, s, p + v * lanes, std::min(lanes, n_valid - v * lanes),
                      log_l + v * MAX_DOUBLE_LANES, max[v], cutoff[v], best[v]);
  }
}

}  // namespace

void weigh_block_here(const weight_pass& pass, int first, int n_cases, block_scratch* s) {
  const hn::ScalableTag<double> d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const int n_classes = static_cast<int>(pass.plan->classes.size());
  lay_out_block(pass, n_classes, first, n_cases, lanes, s);
  // Vectors go through the classes side by side, so that their chains of
  // additions and their loops' exits overlap: MAX_V of them, or MN_V with
  // multi normal terms, whose solves keep each vector's d and t in
  // registers, or in a block whose unknown values could not be marked;
  // the rest of a bucket two and one at a time.
  const bool multi_normal = pass.plan->max_k > 0;
  const bool most_side_by_side = !multi_normal && s->cm_nan_p == 0;
  for (int g = 0; g < n_classes; ++g) {
    const int size = s->bucket_size[static_cast<std::size_t>(g)];
    const int start = s->bucket_start[static_cast<std::size_t>(g)];
    int k = 0;
    if (most_side_by_side) {
      for (; k + MAX_V * lanes <= size; k += MAX_V * lanes) {
        weigh_vectors<MAX_V>(d, pass, s, g, start + k, MAX_V * lanes);
      }
    }
    for (; k + MN_V * lanes <= size; k += MN_V * lanes) {
      weigh_vectors<MN_V>(d, pass, s, g, start + k, MN_V * lanes);
    }
    for (; k < size; k += lanes) weigh_vectors<1>(d, pass, s, g, start + k, std::min(lanes, size - k));
  }
  if (pass.log_p_only_p == 1 || !keeps_own_weights(n_classes)) return;
  // The block's weights to the classes in case order, each class's cache
  // lines written once and in turn, where a vector's weights stored one by
  // one reach as many places (a scatter, slow here: 12 % of the weighing
  // at 10 classes). Measured at 100,000 cases, J = 10: the weight update
  // 1.02-1.14x faster on one thread, 1.04-1.09x on 15.
  const auto capacity = static_cast<std::size_t>(s->capacity);
  const int* position_of = s->position_of.data();
  for (int j = 0; j < n_classes; ++j) {
    const float* from = s->own_wts.data() + static_cast<std::size_t>(j) * capacity;
    float* to = pass.receiving[j] + first;
    for (int i = 0; i < n_cases; ++i) to[i] = from[position_of[i]];
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace vandrel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vandrel {

HWY_EXPORT(weigh_block_here);

void reserve_block_scratch(block_scratch* scratch, int block_cases, int n_classes,
                           int row_length, int max_k, int n_cm) {
  block_scratch& s = *scratch;
  s.n_cm = std::max(s.n_cm, n_cm);
  s.max_k = std::max(s.max_k, max_k);
  const auto mn_size = static_cast<std::size_t>(2 * s.max_k * MAX_DOUBLE_LANES * MAX_V);
  if (s.mn_work.size() < mn_size) s.mn_work.resize(mn_size);
  s.block_cases = std::max(s.block_cases, block_cases);
  s.n_classes = std::max(s.n_classes, n_classes);
  s.row_length = std::max(s.row_length, row_length);
  // Every bucket may add up to a vector less one case of padding (and a
  // little room to spare).
  s.capacity = s.block_cases + s.n_classes * MAX_DOUBLE_LANES + 2 * MAX_DOUBLE_LANES;
  const auto capacity = static_cast<std::size_t>(s.capacity);
  const auto classes = static_cast<std::size_t>(s.n_classes);
  if (s.columns.size() < capacity * static_cast<std::size_t>(s.row_length)) {
    s.columns.resize(capacity * static_cast<std::size_t>(s.row_length));
  }
  if (s.cm_columns.size() < capacity * static_cast<std::size_t>(s.n_cm)) {
    s.cm_columns.resize(capacity * static_cast<std::size_t>(s.n_cm));
  }
  if (s.case_of.size() < capacity) s.case_of.resize(capacity);
  if (s.position_of.size() < static_cast<std::size_t>(s.block_cases)) {
    s.position_of.resize(static_cast<std::size_t>(s.block_cases));
  }
  // (the blocks of this pass's classes, at the capacity they now have)
  const auto own_size = capacity * static_cast<std::size_t>(n_classes);
  if (keeps_own_weights(n_classes) && s.own_wts.size() < own_size) s.own_wts.resize(own_size);
  if (s.j_max.size() < static_cast<std::size_t>(s.block_cases)) {
    s.j_max.resize(static_cast<std::size_t>(s.block_cases));
  }
  if (s.bucket_start.size() < classes) s.bucket_start.resize(classes);
  if (s.bucket_size.size() < classes) s.bucket_size.resize(classes);
  if (s.log_l.size() < classes * MAX_V * MAX_DOUBLE_LANES) {
    s.log_l.resize(classes * MAX_V * MAX_DOUBLE_LANES);
  }
  if (s.prob.size() < classes * MAX_DOUBLE_LANES) s.prob.resize(classes * MAX_DOUBLE_LANES);
}

void weigh_case_block(const weight_pass& pass, int first, int n_cases, block_scratch* scratch) {
  HWY_DYNAMIC_DISPATCH(weigh_block_here)(pass, first, n_cases, scratch);
}

}  // namespace vandrel
#endif  // HWY_ONCE
