// core/class_statistics.cpp -- a class's weighted moments and value counts
// over its cases of positive weight, compiled for every instruction set
// Highway targets and picked at run time.
//
// Why the bits are those of central_measures_x: the cases of positive
// weight are taken chunk by chunk in case order, and for each the normal
// terms' values are put in the lanes of a vector, one term per lane; each
// lane then makes exactly the scalar loop's additions for its term, in case
// order, masked where a value is missing or known. The weights of known and
// missing values are float sums: each is added in double and rounded to a
// float at once, which for two floats gives the float sum itself (a double
// holds more than twice a float's digits, so the double rounding cannot
// differ). The lanes past the last term repeat its attribute, or a last
// group of fewer terms begins early and repeats terms of the group before;
// either way those lanes' sums are dropped. The multinomial counts are
// float sums per value, added case by case in case order as the family
// adds them.
#include "core/class_statistics.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/class_statistics.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/cache_control.h"
#include "hwy/highway.h"
#include "core/vector_numbers-inl.h"

HWY_BEFORE_NAMESPACE();
namespace vandrel {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// The values of a piece's multinomial terms, all together.
int count_values_of(const class_gather& g) {
  int n = 0;
  for (int t = 0; t < g.n_counts; ++t) n += g.count_sizes[t];
  return n;
}

// The cases of positive weight from case begin on, in case order, with
// their weights, until `most` are found (less a vector) or the data ends;
// *next receives the case the next call begins at. A vector of weights is
// one comparison, and its cases of positive weight and their weights are
// packed into the lists in lane order, without a branch on how many there
// are (most weights of a class are 0, but a vector holds one often enough
// that such a branch is seldom foreseen). The lists take up to a whole
// vector past their last case.
int find_active(const float* wts, int begin, int end, int most, int* active, float* active_wts,
                int* next) {
  const hn::ScalableTag<float> df;
  const hn::RebindToSigned<decltype(df)> di;
  const int lanes = static_cast<int>(hn::Lanes(df));
  const auto zero = hn::Zero(df);
  const auto step = hn::Set(di, lanes);
  int n_active = 0;
  int i = begin;
  auto cases = hn::Iota(di, begin);
  for (; i + lanes <= end && n_active + lanes <= most; i += lanes) {
    const auto w = hn::LoadU(df, wts + i);
    const auto positive = w > zero;
    (void)hn::CompressStore(cases, hn::RebindMask(di, positive), di, active + n_active);
    n_active += static_cast<int>(hn::CompressStore(w, positive, df, active_wts + n_active));
    cases = hn::Add(cases, step);
  }
  if (i + lanes > end) {
    for (; i < end && n_active < most; ++i) {
      if (!(wts[i] > 0.0f)) continue;
      active[n_active] = i;
      active_wts[n_active] = wts[i];
      ++n_active;
    }
  }
  *next = i;
  return n_active;
}

// Asks for every cache line of the rows of the active cases, so that they
// come in from memory together while the chunk before is worked on.
void prefetch_rows(const class_gather& g, const int* active, int n_active, int row_length) {
  const auto stride = static_cast<std::size_t>(g.stride);
  for (int k = 0; k < n_active; ++k) {
    const float* row = g.data + static_cast<std::size_t>(active[k]) * stride;
    for (int a = 0; a < row_length; a += 16) hwy::Prefetch(row + a);
    hwy::Prefetch(row + row_length - 1);
  }
}

// The first term in the lanes of the last group of terms: the group's
// first term, but for a last group of fewer terms than lanes, the first of
// the `lanes` terms that end with the last one when they read attributes
// side by side (the lanes before the group then repeat terms of the group
// before and are not stored back): one load of a row then fills the group,
// where a group of scattered attributes gathers its values one by one.
// Found once per range; group m begins at group_start.
int last_group_start(const class_gather& g, int lanes) {
  const int last = (g.n_moments - 1) / lanes * lanes;
  const int from = g.n_moments - lanes;
  if (last + lanes == g.n_moments || from < 0) return last;
  for (int t = from; t < g.n_moments; ++t) {
    if (g.moments[t].n_att != g.moments[from].n_att + (t - from)) return last;
  }
  return from;
}

// The first term in the lanes of group m: m, or last_start for the last.
int group_start(const class_gather& g, int m, int lanes, int last_start) {
  return m + lanes < g.n_moments ? m : last_start;
}

// The values of the normal terms for the chunk's active cases, one row of
// values_stride floats per case, a vector of lanes per group of terms
// (the lanes past the last term repeat its attribute). Every load is
// independent of the others, so the rows come in from memory together.
template <class D>
HWY_INLINE void collect_values(D d, const class_gather& g, const int* active, int n_active,
                               int values_stride, int last_start, float* values) {
  const hn::Rebind<float, D> df;
  const hn::Rebind<int32_t, D> di;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const auto stride = static_cast<std::size_t>(g.stride);
  for (int m = 0; m < g.n_moments; m += lanes) {
    const int start = group_start(g, m, lanes, last_start);
    HWY_ALIGN int32_t atts[MAX_GROUP_LANES];
    int contiguous_p = 1;
    for (int lane = 0; lane < lanes; ++lane) {
      atts[lane] = g.moments[std::min(start + lane, g.n_moments - 1)].n_att;
      if (atts[lane] != atts[0] + lane) contiguous_p = 0;
    }
    const auto index = hn::Load(di, atts);
    float* to = values + start;
    for (int k = 0; k < n_active; ++k) {
      const float* row = g.data + static_cast<std::size_t>(active[k]) * stride;
      const auto x = contiguous_p == 1 ? hn::LoadU(df, row + atts[0]) : hn::GatherIndex(df, row, index);
      hn::StoreU(x, df, to + static_cast<std::size_t>(k) * static_cast<std::size_t>(values_stride));
    }
  }
}

// The sums of one vector of normal terms (group m .. m + lanes - 1) over
// the chunk's active cases, continued from and stored back into sums.
template <class D>
HWY_INLINE void gather_moment_group(D d, const class_gather& g, const float* values,
                                    int values_stride, const float* active_wts, int n_active,
                                    int m, int last_start, moment_sums* sums) {
  const hn::Rebind<float, D> df;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const int start = group_start(g, m, lanes, last_start);
  // the lanes of terms m .. m + n_lanes - 1
  const int first_lane = m - start;
  const int n_lanes = std::min(lanes, g.n_moments - m);
  HWY_ALIGN double centre[MAX_GROUP_LANES];
  HWY_ALIGN float unknown[MAX_GROUP_LANES];
  HWY_ALIGN float known[MAX_GROUP_LANES];
  HWY_ALIGN double s1[MAX_GROUP_LANES];
  HWY_ALIGN double s2[MAX_GROUP_LANES];
  for (int lane = 0; lane < lanes; ++lane) {
    const int from = std::min(start + lane, g.n_moments - 1);
    centre[lane] = double(g.moments[from].centre);
    unknown[lane] = sums[from].unknown;
    known[lane] = sums[from].known;
    s1[lane] = sums[from].s1;
    s2[lane] = sums[from].s2;
  }
  const auto e = hn::Load(d, centre);
  auto unknown_v = hn::Load(df, unknown);
  auto known_v = hn::Load(df, known);
  auto s1_v = hn::Load(d, s1);
  auto s2_v = hn::Load(d, s2);
  for (int k = 0; k < n_active; ++k) {
    const auto x_f = hn::LoadU(df, values + static_cast<std::size_t>(k) *
                                                static_cast<std::size_t>(values_stride) +
                                       start);
    const auto x = hn::PromoteTo(d, x_f);
    const auto w_f = hn::Set(df, active_wts[k]);
    const auto w = hn::Set(d, double(active_wts[k]));
    const auto missing = unknown_lanes(d, x);
    uint8_t bits[(MAX_GROUP_LANES + 7) / 8] = {};
    (void)hn::StoreMaskBits(d, missing, bits);
    const auto missing_f = hn::LoadMaskBits(df, bits);
    // missing: unknown += w; known: known += w, s1 += w d, s2 += (w d) d
    unknown_v = hn::IfThenElse(missing_f, unknown_v + w_f, unknown_v);
    known_v = hn::IfThenElse(missing_f, known_v, known_v + w_f);
    const auto diff = x - e;
    const auto wd = w * diff;
    s1_v = hn::IfThenElse(missing, s1_v, s1_v + wd);
    s2_v = hn::IfThenElse(missing, s2_v, s2_v + wd * diff);
  }
  hn::Store(unknown_v, df, unknown);
  hn::Store(known_v, df, known);
  hn::Store(s1_v, d, s1);
  hn::Store(s2_v, d, s2);
  for (int lane = first_lane; lane < first_lane + n_lanes; ++lane) {
    sums[start + lane].unknown = unknown[lane];
    sums[start + lane].known = known[lane];
    sums[start + lane].s1 = s1[lane];
    sums[start + lane].s2 = s2[lane];
  }
}

// The sums of one multi normal term over the chunk's active cases,
// continued in its accumulators acc: row 0 holds S1, row 1 + a the row a
// of S2, each k_pad doubles; centre holds the term's centre, widened. Each
// lane of a row adds, case by case, the family's product (w d_a) d_b
// rounded once; the lanes past the diagonal are never read.
template <class D>
HWY_INLINE void gather_covariance_chunk(D d, const class_gather& g, const covariance_lane& cv,
                                        const int* active, const float* active_wts,
                                        int n_active, double* acc, const double* centre,
                                        gather_scratch* s) {
  const hn::Rebind<float, D> df;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const auto step = static_cast<std::size_t>(lanes);
  const int k = cv.k;
  const std::size_t k_pad = padded_row(k, lanes);
  const auto stride = static_cast<std::size_t>(g.stride);
  double* dev = s->deviations.data();
  double* w_dev = dev + k_pad;
  float* x = s->term_values.data();
  float total = *cv.total_wt;
  for (int n = 0; n < n_active; ++n) {
    const float* row = g.data + static_cast<std::size_t>(active[n]) * stride;
    for (int a = 0; a < k; ++a) x[a] = row[static_cast<int>(cv.att_indices[a])];
    for (auto a = static_cast<std::size_t>(k); a < k_pad; ++a) x[a] = 0.0f;
    auto unknown = hn::FirstN(d, 0);
    for (std::size_t c = 0; c < k_pad; c += step) {
      unknown = hn::Or(unknown, unknown_lanes(d, hn::PromoteTo(d, hn::LoadU(df, x + c))));
    }
    if (!hn::AllFalse(d, unknown)) continue;
    total += active_wts[n];  // a float sum
    const auto w = hn::Set(d, double(active_wts[n]));
    for (std::size_t c = 0; c < k_pad; c += step) {
      const auto dc = hn::PromoteTo(d, hn::LoadU(df, x + c)) - hn::LoadU(d, centre + c);
      const auto wdc = w * dc;
      hn::StoreU(dc, d, dev + c);
      hn::StoreU(wdc, d, w_dev + c);
      hn::StoreU(hn::LoadU(d, acc + c) + wdc, d, acc + c);
    }
    for (int a = 0; a < k; ++a) {
      const auto wda = hn::Set(d, w_dev[a]);
      double* acc_row = acc + (1 + static_cast<std::size_t>(a)) * k_pad;
      for (std::size_t c = 0; c <= static_cast<std::size_t>(a); c += step) {
        hn::StoreU(hn::LoadU(d, acc_row + c) + wda * hn::LoadU(d, dev + c), d, acc_row + c);
      }
    }
  }
  *cv.total_wt = total;
}

}  // namespace

void begin_statistics_here(const class_gather& g) {
  const hn::ScalableTag<double> d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  for (int m = 0; m < g.n_moments; ++m) g.sums[m] = moment_sums{};
  // Each multi normal term's accumulators at 0 and its centre widened (the
  // padding 0).
  std::size_t at = 0;
  for (int t = 0; t < g.n_covariances; ++t) {
    const covariance_lane& cv = g.covariances[t];
    const std::size_t k_pad = padded_row(cv.k, lanes);
    const std::size_t size = (1 + static_cast<std::size_t>(cv.k)) * k_pad;
    for (std::size_t a = 0; a < size; ++a) {
      g.covariance_acc[at + a] = 0.0;
      g.covariance_centre[at + a] = a < static_cast<std::size_t>(cv.k) ? double(cv.centre[a]) : 0.0;
    }
    at += size;
    *cv.total_wt = 0.0f;
  }
}

void gather_range_here(const class_gather& g, int begin, int end, gather_scratch* scratch) {
  const hn::ScalableTag<double> d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  float* values = guarded(&scratch->values);
  const int values_stride = (g.n_moments + lanes - 1) / lanes * lanes;
  const int last_start = g.n_moments > 0 ? last_group_start(g, lanes) : 0;
  const auto stride = static_cast<std::size_t>(g.stride);
  int* active = scratch->active.data();
  float* active_wts = scratch->active_wts.data();
  const int capacity = static_cast<int>(scratch->active.size());
  // The sums and counts are added in the thread's own storage and written
  // back once the range is done: the sums of the class's other pieces and
  // the val_wts of other classes, which other threads add to, may share
  // their cache lines. The same additions in the same order, so the same
  // sums.
  moment_sums* sums = guarded(&scratch->sums);
  for (int m = 0; m < g.n_moments; ++m) sums[m] = g.sums[m];
  // Counts of many values (a discrete attribute of a large range) are added
  // where they are: copying them in and out at every range would cost more
  // than the additions, and the thread's storage stays small.
  const bool local_counts =
      g.n_counts <= LOCAL_COUNT_VALUES && count_values_of(g) <= LOCAL_COUNT_VALUES;
  float* counts = guarded(&scratch->counts);
  std::size_t* count_at = guarded(&scratch->count_at);
  if (local_counts) {
    std::size_t n_count_values = 0;
    for (int t = 0; t < g.n_counts; ++t) {
      count_at[t] = n_count_values;
      for (int v = 0; v < g.count_sizes[t]; ++v) counts[n_count_values++] = g.counts[t][v];
    }
  }
  // The cases of positive weight of the range (the scratch holds a whole
  // range: one batch), then chunk by chunk, with the rows PREFETCH_AHEAD
  // cases ahead asked for from memory meanwhile.
  int next = begin;
  while (next < end) {
    const int n_active = find_active(g.wts, next, end, capacity, active, active_wts, &next);
    prefetch_rows(g, active, std::min(n_active, PREFETCH_AHEAD), g.row_length);
    for (int first = 0; first < n_active; first += CHUNK_ACTIVE) {
      const int n = std::min(CHUNK_ACTIVE, n_active - first);
      const int ahead = first + PREFETCH_AHEAD;
      if (ahead < n_active) {
        prefetch_rows(g, active + ahead, std::min(CHUNK_ACTIVE, n_active - ahead), g.row_length);
      }
      const int* chunk = active + first;
      const float* chunk_wts = active_wts + first;
      if (g.n_moments > 0) {
        collect_values(d, g, chunk, n, values_stride, last_start, values);
        for (int m = 0; m < g.n_moments; m += lanes) {
          gather_moment_group(d, g, values, values_stride, chunk_wts, n, m, last_start, sums);
        }
      }
      if (g.n_counts > 0 && !local_counts) {
        for (int k = 0; k < n; ++k) {
          const float* row = g.data + static_cast<std::size_t>(chunk[k]) * stride;
          for (int t = 0; t < g.n_counts; ++t) {
            g.counts[t][static_cast<std::size_t>(static_cast<int>(row[g.count_atts[t]]))] +=
                chunk_wts[k];
          }
        }
      } else if (g.n_counts > 0) {
        // The chunk's values first, every load independent of the others
        // (so the rows come in from memory together), then the additions.
        int* value_at = guarded(&scratch->count_values);
        const auto n_counts = static_cast<std::size_t>(g.n_counts);
        for (int k = 0; k < n; ++k) {
          const float* row = g.data + static_cast<std::size_t>(chunk[k]) * stride;
          int* to = value_at + static_cast<std::size_t>(k) * n_counts;
          for (std::size_t t = 0; t < n_counts; ++t) {
            to[t] = static_cast<int>(count_at[t]) + static_cast<int>(row[g.count_atts[t]]);
          }
        }
        for (int k = 0; k < n; ++k) {
          const int* from = value_at + static_cast<std::size_t>(k) * n_counts;
          for (std::size_t t = 0; t < n_counts; ++t) counts[from[t]] += chunk_wts[k];
        }
      }
      std::size_t at = 0;
      for (int t = 0; t < g.n_covariances; ++t) {
        const std::size_t k_pad = padded_row(g.covariances[t].k, lanes);
        gather_covariance_chunk(d, g, g.covariances[t], chunk, chunk_wts, n,
                                g.covariance_acc + at, g.covariance_centre + at, scratch);
        at += (1 + static_cast<std::size_t>(g.covariances[t].k)) * k_pad;
      }
    }
  }
  for (int m = 0; m < g.n_moments; ++m) g.sums[m] = sums[m];
  if (!local_counts) return;
  for (int t = 0; t < g.n_counts; ++t) {
    for (int v = 0; v < g.count_sizes[t]; ++v) {
      g.counts[t][v] = counts[count_at[t] + static_cast<std::size_t>(v)];
    }
  }
}

void end_statistics_here(const class_gather& g) {
  const hn::ScalableTag<double> d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  // The sums in the family's layout: S1, then S2 by rows, 0 above the diagonal.
  std::size_t at = 0;
  for (int t = 0; t < g.n_covariances; ++t) {
    const covariance_lane& cv = g.covariances[t];
    const auto k = static_cast<std::size_t>(cv.k);
    const std::size_t k_pad = padded_row(cv.k, lanes);
    const double* acc = g.covariance_acc + at;
    for (std::size_t a = 0; a < k; ++a) cv.sums[a] = acc[a];
    for (std::size_t a = 0; a < k; ++a) {
      for (std::size_t b = 0; b < k; ++b) {
        cv.sums[k + a * k + b] = b <= a ? acc[(1 + a) * k_pad + b] : 0.0;
      }
    }
    at += (1 + k) * k_pad;
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace vandrel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vandrel {

HWY_EXPORT(begin_statistics_here);
HWY_EXPORT(gather_range_here);
HWY_EXPORT(end_statistics_here);

std::size_t covariance_storage(const covariance_lane* covariances, int n_covariances) {
  std::size_t size = 0;
  for (int t = 0; t < n_covariances; ++t) {
    size += (1 + static_cast<std::size_t>(covariances[t].k)) *
            padded_row(covariances[t].k, MAX_GROUP_LANES);
  }
  return size;
}

void reserve_gather_scratch(gather_scratch* scratch, int range_cases, int n_moments, int n_counts,
                            int n_count_values, const covariance_lane* covariances,
                            int n_covariances) {
  const auto size = static_cast<std::size_t>(CHUNK_ACTIVE);
  // every case of a range, and a vector to spare (find_active stops short of
  // its room by less than a vector)
  const auto range = static_cast<std::size_t>(range_cases + 2 * MAX_GROUP_LANES);
  if (scratch->active.size() < range) scratch->active.resize(range);
  if (scratch->active_wts.size() < range) scratch->active_wts.resize(range);
  // a row of values per active case, whole vectors of the widest lanes
  const auto row = static_cast<std::size_t>((n_moments + MAX_GROUP_LANES - 1) / MAX_GROUP_LANES *
                                            MAX_GROUP_LANES);
  grow_guarded(&scratch->values, size * row);
  grow_guarded(&scratch->sums, static_cast<std::size_t>(n_moments));
  std::size_t widest = 0;
  for (int t = 0; t < n_covariances; ++t) {
    widest = std::max(widest, padded_row(covariances[t].k, MAX_GROUP_LANES));
  }
  if (scratch->deviations.size() < 2 * widest) scratch->deviations.resize(2 * widest);
  if (scratch->term_values.size() < widest) scratch->term_values.resize(widest);
  // Only the counts added in the thread's storage (LOCAL_COUNT_VALUES
  // values and terms at most) need room; a piece holds some of the class's
  // terms, so no more than the class.
  const auto local_values = static_cast<std::size_t>(std::min(n_count_values, LOCAL_COUNT_VALUES));
  const auto local_terms = static_cast<std::size_t>(std::min(n_counts, LOCAL_COUNT_VALUES));
  grow_guarded(&scratch->counts, local_values);
  grow_guarded(&scratch->count_values, size * local_terms);
  grow_guarded(&scratch->count_at, local_terms);
}

void prefetch_cases(const float* data, int stride, int begin, int end) {
  const float* from = data + static_cast<std::size_t>(begin) * static_cast<std::size_t>(stride);
  const float* to = data + static_cast<std::size_t>(end) * static_cast<std::size_t>(stride);
  constexpr std::size_t LINE_FLOATS = 16;  // 64 bytes
  for (const float* p = from; p < to; p += LINE_FLOATS) hwy::Prefetch(p);
}

void begin_class_statistics(const class_gather& g) {
  HWY_DYNAMIC_DISPATCH(begin_statistics_here)(g);
}

void gather_class_statistics(const class_gather& g, int begin, int end, gather_scratch* scratch) {
  HWY_DYNAMIC_DISPATCH(gather_range_here)(g, begin, end, scratch);
}

void end_class_statistics(const class_gather& g) { HWY_DYNAMIC_DISPATCH(end_statistics_here)(g); }

}  // namespace vandrel
#endif  // HWY_ONCE
