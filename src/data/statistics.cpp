// data/statistics.cpp -- global statistics of the attributes. A case counts
// for attribute n only when its line held more than n values, so a short
// case never contributes a value it did not have; a discrete value counts
// only when its code has a count slot.
#include "data/statistics.h"

#include <cmath>
#include <string>

#include "data/data_file.h"
#include "data/header_file.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/output.h"
#include "frame/random.h"

namespace vandrel {

namespace {

// Sums over the known values of one real attribute, in case order.
struct real_sums {
  // While count is 0 the two limits below stay reversed, mx under mn; the first ordinary value
  // then replaces both.
  int count = 0;
  int n_missing = 0;
  float mx = -3.4028234663852886e38f;
  float mn = 3.4028234663852886e38f;
  double sum = 0.0;
  double squares = 0.0;  // about the mean, second pass
  // Stays 0 until accumulate sets it between the two passes; add_square relies on the final value.
  double mean = 0.0;
  // Values above -3e38 lie far outside the 1 % band of the unknown value,
  // so only the others need the tolerance test.
  void add(float v) {
    // An unknown value only raises n_missing, so the count, the range and the sum describe known
    // values alone.
    if (v <= -3.0e38f && unknown_value_p(double(v))) {
      ++n_missing;
      return;
    }
    ++count;
    if (v > mx) mx = v;
    if (v < mn) mn = v;
    sum += double(v);
  }
  // Leaves out the same unknown values as add, so that squares covers exactly the values in count.
  // For 1, 2, 3 and 6 the mean is 3 and squares becomes 4 + 1 + 0 + 9 = 14, a variance of 3.5.
  void add_square(float v) {
    if (v <= -3.0e38f && unknown_value_p(double(v))) return;
    squares += (double(v) - mean) * (double(v) - mean);
  }
};

// Counts of one discrete attribute's codes.
struct discrete_counts {
  // Points at the vector in the attribute's statistics record and does not own it. Copies of this
  // struct share that vector, so it must not be resized while counting goes on.
  std::vector<int>* observed = nullptr;
  float slots = 0.0f;  // codes 0 .. slots - 1 have a count
  int nil_code = -1;   // the code of "nil", or -1
  int n_nil = 0;
  void add(float v) {
    // Codes without a slot, and fractions, were refused as input errors when read.
    if (!(v >= 0.0f && v < slots)) return;
    // The range test has to come before this cast, because converting a NaN or an out-of-range
    // float to int is undefined. Its negated form turns NaN away as well.
    const int code = static_cast<int>(v);
    // Skips fractions: 2.5 is cut to code 2, and 2.0 differs from 2.5.
    if (static_cast<float>(code) != v) return;
    ++(*observed)[static_cast<std::size_t>(code)];
    // A "nil" case is counted in its own slot too, so "nil" is at once an observed value and the
    // mark of a missing one.
    if (code == nil_code) ++n_nil;
  }
};

// Both passes over the cases for the attributes listed. The rows are taken
// in blocks small enough to stay in cache, and within a block one attribute
// at a time, its sums held in a local copy (the rows are floats, so the
// compiler must otherwise assume they might overlap the sums). Each
// attribute still adds its values in case order.
void accumulate(const database* d_base, const std::vector<int>& real_atts,
                std::vector<real_sums>* reals, const std::vector<int>& discrete_atts,
                std::vector<discrete_counts>* discretes) {
  constexpr int BLOCK = 512;  // rows per block: 40 kB for rows of 20 floats
  const int n_data = d_base->n_data;
  // Indexed by case below, so datum_length needs an entry for each of the n_data cases.
  const int* lengths = d_base->datum_length.data();
  for (int first = 0; first < n_data; first += BLOCK) {
    // The last block may be short: with 1000 cases the blocks are 0 to 511 and 512 to 999.
    const int last = n_data - first < BLOCK ? n_data : first + BLOCK;
    for (std::size_t k = 0; k < real_atts.size(); ++k) {
      real_sums r = (*reals)[k];
      const int n = real_atts[k];
      for (int i = first; i < last; ++i)
        if (lengths[i] > n) r.add(datum_row(d_base, i)[n]);
      (*reals)[k] = r;
    }
    for (std::size_t k = 0; k < discrete_atts.size(); ++k) {
      // The copy shares the observed vector, so counts land in the record at once; writing the
      // copy back is needed for n_nil.
      discrete_counts c = (*discretes)[k];
      const int n = discrete_atts[k];
      for (int i = first; i < last; ++i)
        if (lengths[i] > n) c.add(datum_row(d_base, i)[n]);
      (*discretes)[k] = c;
    }
  }
  // The means need the sums of all blocks, so this stands between the passes and cannot move into
  // the block loop. An attribute without known values keeps mean 0 and avoids a division by zero.
  for (real_sums& r : *reals)
    if (r.count > 0) r.mean = r.sum / r.count;
  // Second pass, for real attributes only. Summing squares about the finished mean avoids the
  // cancellation of subtracting two large numbers when the mean is large beside the spread.
  for (int first = 0; first < n_data; first += BLOCK) {
    const int last = n_data - first < BLOCK ? n_data : first + BLOCK;
    for (std::size_t k = 0; k < real_atts.size(); ++k) {
      real_sums r = (*reals)[k];
      if (r.count == 0) continue;
      const int n = real_atts[k];
      for (int i = first; i < last; ++i)
        if (lengths[i] > n) r.add_square(datum_row(d_base, i)[n]);
      (*reals)[k] = r;
    }
  }
}

// Turns the finished sums of both passes into the attribute's record, its single-valued flag and,
// where due, the advisory on its error.
void finish_real_stats(database_DS d_base, int n_att, const real_sums& r, std::FILE* log_file_fp,
                       std::FILE* stream) {
  att_DS attribute = d_base->att_info[static_cast<std::size_t>(n_att)];
  // Divisor count: the variance of the data themselves.
  const double var = r.count > 0 ? r.squares / r.count : 0.0;
  warn_err_DS we = attribute->warnings_and_errors;
  // Equal extremes mean that all known values are the same, which includes the case of one known
  // value. This branch also keeps a zero range out of the division below.
  if (r.count == 0 || r.mx == r.mn) {
    we->single_valued_warning = "true";
  } else {
    we->single_valued_warning.clear();
    // Taken in double because the difference of two large floats of opposite sign can exceed the
    // float range.
    const double range = double(r.mx) - double(r.mn);
    // With a range of 50 and an error of 6 the limit is 5, so the advisory is printed and gives
    // 12%.
    if (attribute->error != 0.0f && double(attribute->error) > 0.1 * range) {
      to_screen_and_log_file(
          format_text("ADVISORY[2]: attribute[%2d] %s, the error %f is %d%% \n"
                      "             of the range %f.\n",
                      n_att, attribute->dscrp, double(attribute->error),
                      vandrel::round(100.0 * double(attribute->error) / range), range),
          log_file_fp, stream, 1);
    }
  }
  store_real_stats(attribute->r_statistics, attribute, r.count, r.mean, var, r.n_missing, r.mx,
                   r.mn);
}

// Zeroes the counts and sets up the counter for one attribute, so it must run before accumulate.
// The attribute must already have its d_statistics record, with n_observed set.
discrete_counts start_discrete_counts(att_DS attribute) {
  discrete_stats_DS stats = attribute->d_statistics;
  discrete_counts c;
  stats->observed.assign(static_cast<std::size_t>(stats->n_observed), 0);
  c.observed = &stats->observed;
  c.slots = static_cast<float>(stats->n_observed);
  for (int i = 0; i < att_n_trans(attribute); ++i) {
    // The first translation equal to "nil" gives the code, as a translation's index is its value
    // code. Without one nil_code stays -1, which no counted code can equal.
    if (attribute->translations[static_cast<std::size_t>(i)] == "nil") {
      c.nil_code = i;
      break;
    }
  }
  return c;
}

// Reads the counts that accumulate left in the record and resets both warnings first, so results
// of an earlier run do not linger.
void finish_discrete_stats(att_DS attribute, const discrete_counts& c) {
  const discrete_stats* stats = attribute->d_statistics;
  attribute->missing = c.n_nil > 0 ? 1 : 0;
  warn_err_DS we = attribute->warnings_and_errors;
  we->unused_translators_warning.clear();
  we->single_valued_warning.clear();
  int n_used = 0;
  std::vector<float> unused;
  for (int code = 0; code < stats->n_observed; ++code) {
    if (stats->observed[static_cast<std::size_t>(code)] == 0) {
      unused.push_back(static_cast<float>(code));
    } else {
      ++n_used;
    }
  }
  // With a single used code only the single-valued warning is set and the list of unused codes
  // stays empty. Counts {0, 7} give that warning; counts {0, 5, 0, 2} give the unused codes 0 and
  // 2.
  if (n_used == 1) {
    we->single_valued_warning = "true";
  } else {
    we->unused_translators_warning = std::move(unused);
  }
}

}  // namespace

// Sorts the attributes by type into two lists, gathers them all in one call of accumulate, then
// finishes each one. This reads the rows twice in total, not twice per real attribute.
void find_att_statistics(database_DS d_base, std::FILE* log_file_fp, std::FILE* stream) {
  std::vector<int> real_atts, discrete_atts;
  for (int n = 0; n < d_base->n_atts; ++n) {
    const char* type = d_base->att_info[static_cast<std::size_t>(n)]->type;
    if (find_str_in_table(type, G_att_type_data, N_ATT_TYPES) < 0)
      internal_error("ERROR: (find_att_statistics) unknown attribute type: %s\n", type);
    if (eqstring(type, "real")) {
      real_atts.push_back(n);
    } else if (eqstring(type, "discrete")) {
      discrete_atts.push_back(n);
    }
  }
  // Entry k here belongs to attribute real_atts[k]; discretes is matched to discrete_atts in the
  // same way.
  std::vector<real_sums> reals(real_atts.size());
  std::vector<discrete_counts> discretes;
  for (const int n : discrete_atts)
    discretes.push_back(start_discrete_counts(d_base->att_info[static_cast<std::size_t>(n)]));
  accumulate(d_base, real_atts, &reals, discrete_atts, &discretes);
  // Results and advisories in attribute order, as one attribute at a time would give them.
  std::size_t next_real = 0, next_discrete = 0;
  // Both lists are in increasing order, so one cursor each is enough to merge them. For types
  // real, discrete, real the lists are {0, 2} and {1}, and attribute 1 takes discretes[0].
  for (int n = 0; n < d_base->n_atts; ++n) {
    if (next_real < real_atts.size() && real_atts[next_real] == n) {
      finish_real_stats(d_base, n, reals[next_real++], log_file_fp, stream);
    } else if (next_discrete < discrete_atts.size() && discrete_atts[next_discrete] == n) {
      finish_discrete_stats(d_base->att_info[static_cast<std::size_t>(n)],
                            discretes[next_discrete++]);
    }
  }
}

void store_real_stats(real_stats_DS stats, att_DS attribute, int count, double mean, double var,
                      int n_missing, float mx, float mn) {
  stats->count = count;
  if (count != 0) {
    stats->mx = mx;
    stats->mn = mn;
    stats->mean = static_cast<float>(mean);
    stats->var = static_cast<float>(var);
  } else {
    // Keeps the reversed starting limits of mx and mn out of the record when no value is known.
    stats->mx = stats->mn = stats->mean = stats->var = 0.0f;
  }
  attribute->missing = n_missing > 0 ? 1 : 0;
}

// Does the work of find_att_statistics for one real attribute. The empty discrete list makes that
// part of accumulate do nothing, but each call still goes over all rows twice.
void find_real_stats(database_DS d_base, int n_att, std::FILE* log_file_fp, std::FILE* stream) {
  std::vector<real_sums> reals(1);
  std::vector<discrete_counts> none;
  accumulate(d_base, {n_att}, &reals, {}, &none);
  finish_real_stats(d_base, n_att, reals[0], log_file_fp, stream);
}

void find_discrete_stats(database_DS d_base, int n_att) {
  att_DS attribute = d_base->att_info[static_cast<std::size_t>(n_att)];
  std::vector<real_sums> none;
  // The counts are zeroed here, before accumulate adds to them and finish_discrete_stats reads
  // them.
  std::vector<discrete_counts> counts{start_discrete_counts(attribute)};
  accumulate(d_base, {}, &none, {n_att}, &counts);
  finish_discrete_stats(attribute, counts[0]);
}

void output_real_att_statistics(database_DS d_base, int n_att, std::FILE* log_file_fp,
                                std::FILE* stream) {
  // Without a log file nothing is printed, not even to the screen stream.
  if (log_file_fp == nullptr) return;
  const att* attribute = d_base->att_info[static_cast<std::size_t>(n_att)];
  const real_stats* s = attribute->r_statistics;
  to_screen_and_log_file(
      format_text("\n             Attribute[%2d]     %s\n             [", n_att, attribute->dscrp),
      log_file_fp, stream, 1);
  char msg[FXLSTR_LEN];
  safe_sprintf(msg, sizeof msg, __func__, " %11.4e < ( %11.4e : %10.4e ) < %11.4e ]\n\n",
               double(s->mn), double(s->mean), double(s->var), double(s->mx));
  to_screen_and_log_file(msg, log_file_fp, stream, 1);
}

void output_created_translations(database_DS d_base, std::FILE* log_file_fp, std::FILE* stream) {
  if (log_file_fp == nullptr) return;
  bool any = false;
  // Looks for one attribute with translations, so that the heading is not printed above an empty
  // list.
  for (int n = 0; n < d_base->n_atts && !any; ++n)
    any = att_n_trans(d_base->att_info[static_cast<std::size_t>(n)]) > 0;
  if (!any) return;
  to_screen_and_log_file(
      "ADVISORY[1]: discrete translations [ (internal external):count ... ] "
      "built \n             from input data --\n",
      log_file_fp, stream, 1);
  for (int n = 0; n < d_base->n_atts; ++n) {
    const att* attribute = d_base->att_info[static_cast<std::size_t>(n)];
    if (att_n_trans(attribute) == 0) continue;
    to_screen_and_log_file(
        format_text("\n\n             Attribute[%2d]     %s\n"
                    "            -------------------------------------------------------------\n",
                    n, attribute->dscrp),
        log_file_fp, stream, 1);
    const discrete_stats* stats = attribute->d_statistics;
    for (int k = 0; k < att_n_trans(attribute); ++k) {
      // A translation without a count slot, or an attribute without statistics, is shown with
      // count 0 instead of being read past the end of the vector.
      const int count = stats != nullptr && k < static_cast<int>(stats->observed.size())
                            ? stats->observed[static_cast<std::size_t>(k)]
                            : 0;
      const char* text = attribute->translations[static_cast<std::size_t>(k)].c_str();
      // Two entries share a line: even k starts a new one and odd k continues it.
      const std::string entry =
          k % 2 == 0 ? format_text("\n             (%-2d) %4d x %-14s%c", k, count, text, '\t')
                     : format_text(" (%-2d) %4d x %-14s%c ", k, count, text, '\t');
      to_screen_and_log_file(entry, log_file_fp, stream, 1);
    }
  }
  to_screen_and_log_file("\n", log_file_fp, stream, 1);
}

void output_att_statistics(database_DS d_base, std::FILE* log_file_fp, std::FILE* stream) {
  output_created_translations(d_base, log_file_fp, stream);
  if (log_file_fp == nullptr) return;
  bool any = false;
  for (int n = 0; n < d_base->n_atts && !any; ++n)
    any = d_base->att_info[static_cast<std::size_t>(n)]->r_statistics != nullptr;
  if (!any) return;
  to_screen_and_log_file(
      "ADVISORY[1]: real statistics [ min < (mean : variance) < max ] built \n"
      "             from input data --\n",
      log_file_fp, stream, 1);
  // Attributes without a real statistics record are passed over, since output_real_att_statistics
  // reads the record without a null test.
  for (int n = 0; n < d_base->n_atts; ++n)
    if (d_base->att_info[static_cast<std::size_t>(n)]->r_statistics != nullptr)
      output_real_att_statistics(d_base, n, log_file_fp, stream);
}

// Both short and long cases are recorded, as the pair of case index and number of values: with 5
// attributes, case 3 holding 4 values gives {3, 4}. Entries are appended and the list is not
// cleared first, so a second call would record the same cases again.
void check_data_base(database_DS d_base, int n_data) {
  for (int i = 0; i < n_data; ++i) {
    const int length = d_base->datum_length[static_cast<std::size_t>(i)];
    if (length != d_base->n_atts) d_base->incomplete_data.push_back({i, length});
  }
}

}  // namespace vandrel
