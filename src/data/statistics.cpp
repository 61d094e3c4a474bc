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
inline bool case_holds_p(const database* d_base, int n_datum, int n_att) {
  return d_base->datum_length[static_cast<std::size_t>(n_datum)] > n_att;
}
}  // namespace

void find_att_statistics(database_DS d_base, std::FILE* log_file_fp, std::FILE* stream) {
  for (int n = 0; n < d_base->n_atts; ++n) {
    const char* type = d_base->att_info[static_cast<std::size_t>(n)]->type;
    if (find_str_in_table(type, G_att_type_data, N_ATT_TYPES) < 0)
      internal_error("ERROR: (find_att_statistics) unknown attribute type: %s\n", type);
    if (eqstring(type, "real")) {
      find_real_stats(d_base, n, log_file_fp, stream);
    } else if (eqstring(type, "discrete")) {
      find_discrete_stats(d_base, n);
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
    stats->mx = stats->mn = stats->mean = stats->var = 0.0f;
  }
  attribute->missing = n_missing > 0 ? 1 : 0;
}

void find_real_stats(database_DS d_base, int n_att, std::FILE* log_file_fp, std::FILE* stream) {
  att_DS attribute = d_base->att_info[static_cast<std::size_t>(n_att)];
  int count = 0, n_missing = 0;
  float mx = -3.4028234663852886e38f, mn = 3.4028234663852886e38f;
  double sum = 0.0;
  for (int i = 0; i < d_base->n_data; ++i) {
    if (!case_holds_p(d_base, i, n_att)) continue;
    const float v = datum_row(d_base, i)[n_att];
    if (unknown_value_p(double(v))) {
      ++n_missing;
      continue;
    }
    ++count;
    if (v > mx) mx = v;
    if (v < mn) mn = v;
    sum += double(v);
  }
  double mean = 0.0, var = 0.0;
  if (count > 0) {
    mean = sum / count;
    double squares = 0.0;
    for (int i = 0; i < d_base->n_data; ++i) {
      if (!case_holds_p(d_base, i, n_att)) continue;
      const float v = datum_row(d_base, i)[n_att];
      if (unknown_value_p(double(v))) continue;
      squares += (double(v) - mean) * (double(v) - mean);
    }
    var = squares / count;  // divisor count: the variance of the data themselves
  }
  warn_err_DS we = attribute->warnings_and_errors;
  if (count == 0 || mx == mn) {
    we->single_valued_warning = "true";
  } else {
    we->single_valued_warning.clear();
    const double range = double(mx) - double(mn);
    if (attribute->error != 0.0f && double(attribute->error) > 0.1 * range) {
      to_screen_and_log_file(
          format_text("ADVISORY[2]: attribute[%2d] %s, the error %f is %d%% \n"
                      "             of the range %f.\n",
                      n_att, attribute->dscrp, double(attribute->error),
                      vandrel::round(100.0 * double(attribute->error) / range), range),
          log_file_fp, stream, 1);
    }
  }
  store_real_stats(attribute->r_statistics, attribute, count, mean, var, n_missing, mx, mn);
}

void find_discrete_stats(database_DS d_base, int n_att) {
  att_DS attribute = d_base->att_info[static_cast<std::size_t>(n_att)];
  discrete_stats_DS stats = attribute->d_statistics;
  int nil_code = -1;
  for (int i = 0; i < att_n_trans(attribute); ++i) {
    if (attribute->translations[static_cast<std::size_t>(i)] == "nil") {
      nil_code = i;
      break;
    }
  }
  const int n_observed = stats->n_observed;
  stats->observed.assign(static_cast<std::size_t>(n_observed), 0);
  const float slots = static_cast<float>(n_observed);
  int n_nil = 0;
  for (int i = 0; i < d_base->n_data; ++i) {
    if (!case_holds_p(d_base, i, n_att)) continue;
    const float v = datum_row(d_base, i)[n_att];
    // Codes without a slot were refused as input errors when read.
    if (!(v >= 0.0f && v < slots)) continue;
    const int code = static_cast<int>(v);
    ++stats->observed[static_cast<std::size_t>(code)];
    if (code == nil_code) ++n_nil;
  }
  attribute->missing = n_nil > 0 ? 1 : 0;

  warn_err_DS we = attribute->warnings_and_errors;
  we->unused_translators_warning.clear();
  we->single_valued_warning.clear();
  int n_used = 0;
  std::vector<float> unused;
  for (int code = 0; code < n_observed; ++code) {
    if (stats->observed[static_cast<std::size_t>(code)] == 0) {
      unused.push_back(static_cast<float>(code));
    } else {
      ++n_used;
    }
  }
  if (n_used == 1) {
    we->single_valued_warning = "true";
  } else {
    we->unused_translators_warning = std::move(unused);
  }
}

void output_real_att_statistics(database_DS d_base, int n_att, std::FILE* log_file_fp,
                                std::FILE* stream) {
  if (log_file_fp == nullptr) return;
  const att* attribute = d_base->att_info[static_cast<std::size_t>(n_att)];
  const real_stats* s = attribute->r_statistics;
  to_screen_and_log_file(format_text("\n             Attribute[%2d]     %s\n             [", n_att,
                                     attribute->dscrp),
                         log_file_fp, stream, 1);
  char msg[FXLSTR_LEN];
  safe_sprintf(msg, sizeof msg, __func__, " %11.4e < ( %11.4e : %10.4e ) < %11.4e ]\n\n",
               double(s->mn), double(s->mean), double(s->var), double(s->mx));
  to_screen_and_log_file(msg, log_file_fp, stream, 1);
}

void output_created_translations(database_DS d_base, std::FILE* log_file_fp,
                                 std::FILE* stream) {
  if (log_file_fp == nullptr) return;
  bool any = false;
  for (int n = 0; n < d_base->n_atts && !any; ++n)
    any = att_n_trans(d_base->att_info[static_cast<std::size_t>(n)]) > 0;
  if (!any) return;
  to_screen_and_log_file("ADVISORY[1]: discrete translations [ (internal external):count ... ] "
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
      const int count = stats != nullptr && k < static_cast<int>(stats->observed.size())
                            ? stats->observed[static_cast<std::size_t>(k)]
                            : 0;
      const char* text = attribute->translations[static_cast<std::size_t>(k)].c_str();
      const std::string entry = k % 2 == 0
                                    ? format_text("\n             (%-2d) %4d x %-14s%c", k, count, text, '\t')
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
  to_screen_and_log_file("ADVISORY[1]: real statistics [ min < (mean : variance) < max ] built \n"
                         "             from input data --\n",
                         log_file_fp, stream, 1);
  for (int n = 0; n < d_base->n_atts; ++n)
    if (d_base->att_info[static_cast<std::size_t>(n)]->r_statistics != nullptr)
      output_real_att_statistics(d_base, n, log_file_fp, stream);
}

void check_data_base(database_DS d_base, int n_data) {
  for (int i = 0; i < n_data; ++i) {
    const int length = d_base->datum_length[static_cast<std::size_t>(i)];
    if (length != d_base->n_atts) d_base->incomplete_data.push_back({i, length});
  }
}

}  // namespace vandrel
