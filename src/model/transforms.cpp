// model/transforms.cpp -- derived attributes. The normal terms model a
// positive ("scalar") quantity through its logarithm: the log transform
// appends log(value - zero point) to every case as a new attribute with its
// own error and statistics. The source remembers its derived attribute
// under the transform's name, so every later request gets the same one.
#include "model/transforms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/data_file.h"
#include "data/header_file.h"
#include "data/statistics.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/output.h"
#include "model/properties.h"
#include "model/term_expansion.h"
#include "terms/numeric.h"

namespace vandrel {

namespace {
[[nodiscard]] inline float f32(double x) { return static_cast<float>(x); }
}  // namespace

int find_transform(database_DS d_base, const char* transform, const int* att_list, int length,
                   std::FILE* log_file_fp, std::FILE* stream) {
  if (find_str_in_table(transform, G_transforms, N_TRANSFORMS) < 0) {
    std::string msg = format_text("ERROR[2]: Attempt to find unknown transform %s on "
                                  "attributes:\n          ",
                                  transform);
    for (int i = 0; i < length; ++i) msg += format_text("%d ", att_list[i]);
    msg += "\n";
    stop_with_message(msg, log_file_fp, stream);
  }
  const prop_value* n_args = get(transform, "n_args");
  if (length == 1 && n_args != nullptr && n_args->kind == prop_value::INT &&
      n_args->number == 1) {
    return find_singleton_transform(d_base, transform, att_list[0], log_file_fp, stream);
  }
  internal_error("ERROR: Currently unable to deal with multiple argument transforms: %s\n",
                 transform);
}

int find_singleton_transform(database_DS d_base, const char* transform, int att_index,
                             std::FILE* log_file_fp, std::FILE* stream) {
  const att_property* made =
      find_att_property(d_base->att_info[static_cast<std::size_t>(att_index)], transform);
  if (made != nullptr && !made->int_values.empty()) return made->int_values[0];
  return generate_singleton_transform(d_base, transform, att_index, log_file_fp, stream);
}

int generate_singleton_transform(database_DS d_base, const char* transform, int att_index,
                                 std::FILE* log_file_fp, std::FILE* stream) {
  const int n = d_base->n_atts;
  const att_DS source = d_base->att_info[static_cast<std::size_t>(att_index)];
  to_screen_and_log_file(format_text("ADVISORY[2]: %s is being applied to attribute[%2d] \n"
                                     "             %s and will be stored as attribute #%d.\n",
                                     transform, att_index, source->dscrp, n),
                         log_file_fp, stream, 1);
  att_DS derived = nullptr;
  switch (find_str_in_table(transform, G_transforms, N_TRANSFORMS)) {
    case 0:
      derived = log_transform(att_index, d_base);
      break;
    default:
      user_error("\nERROR: (generate_singleton_transform) Undefined transform; %s\n", transform);
  }
  add_to_plist(derived, "source", "int", std::vector<int>{att_index});
  add_to_plist(derived, "source_sub_type", "str", source->sub_type);
  if (d_base->n_atts >= d_base->allo_n_atts) {
    d_base->allo_n_atts = std::max(d_base->allo_n_atts + 1, d_base->allo_n_atts * 3 / 2);
  }
  if (static_cast<int>(d_base->att_info.size()) < d_base->allo_n_atts) {
    d_base->att_info.resize(static_cast<std::size_t>(d_base->allo_n_atts), nullptr);
  }
  d_base->att_info[static_cast<std::size_t>(n)] = derived;
  d_base->n_atts = n + 1;
  extend_model_att_tables(d_base);
  if (std::strcmp(derived->type, "real") == 0) {
    // While test data are classified, create_att_DS has given the derived
    // attribute the statistics of the trained one (it then does not own
    // them), so that test values are scored on the training data's scale.
    if (derived->r_statistics_owned_p == 1) {
      find_real_stats(d_base, n, log_file_fp, stream);
      output_real_att_statistics(d_base, n, log_file_fp, stream);
    }
  } else {
    find_discrete_stats(d_base, n);
  }
  add_to_plist(source, transform, "int", n);
  return n;
}

att_DS log_transform(int att_index, database_DS d_base) {
  const att_DS source = d_base->att_info[static_cast<std::size_t>(att_index)];
  if (std::strcmp(source->type, "real") != 0) {
    user_error("ERROR: Attempt to apply log_transform to non-numerical attribute %d of type %s\n",
               att_index, source->type);
  }
  const double mean = double(source->r_statistics->mean);
  const float mn = source->r_statistics->mn;
  const double error = double(source->error);
  const double rel_error = double(source->rel_error);
  if (source->zero_point > mn) {
    source->warnings_and_errors->model_expander_warnings.push_back(
        format_text("log transform of attribute# %d using mn %f rather than %f for "
                    "zero_point.\n",
                    att_index, double(mn), double(source->zero_point)));
    source->zero_point = mn;
  }
  const float zero_point = source->zero_point;
  const double z = double(zero_point);
  // Error of the logarithm: an absolute error e at the mean m becomes
  // log(e / (m - z) + 1); a relative error r becomes log(r + 1).
  double log_error = 0.0;
  if (rel_error == 0.0) {
    if (error == 0.0) user_error("ERROR: Attribute %d has no error property\n", att_index);
    log_error = double(f32(std::log(error / (mean - z) + 1.0)));
  } else {
    log_error = double(f32(std::log(rel_error + 1.0)));
  }
  // When the zero point is the smallest value, the data are measured from
  // a point just below it, so that no value maps to log 0.
  double data_zero = z;
  if (double(mn) == z) data_zero = error != 0.0 ? z - error : z - (mean - z) * rel_error;

  const std::string dscrp =
      format_text("Log %s", source->dscrp).substr(0, static_cast<std::size_t>(SHORT_STR_LEN - 1));
  int input_error = 0;
  const att_DS derived = create_att_DS(d_base->n_atts, &input_error, source->range, 0.0,
                                       log_error, z, source->type, "log_transform", dscrp.c_str(),
                                       nullptr, nullptr);
  int zero_point_dropped = 0;
  for (const att_property& p : source->props) {
    if (zero_point_dropped == 0 && p.name == "zero_point") {
      zero_point_dropped = 1;
      continue;
    }
    derived->props.push_back(p);
  }
  derived->translations = source->translations;

  // The derived attribute takes the next column, so that attribute n is
  // value n of every row.
  const int column = d_base->row_length;
  if (column != d_base->n_atts) {
    internal_error("ERROR: log_transform: rows of %d values for %d attributes\n", column,
                   d_base->n_atts);
  }
  widen_rows(d_base, UNKNOWN_REAL_FLOAT);
  const std::size_t n_data = static_cast<std::size_t>(d_base->n_data);
  for (std::size_t i = 0; i < n_data; ++i) {
    float* row = datum_row(d_base, static_cast<int>(i));
    const float value = row[att_index];
    const int known_p = unknown_value_p(double(value)) == 0 ? 1 : 0;
    row[column] = known_p == 0 ? UNKNOWN_REAL_FLOAT : f32(safe_log(double(value) - data_zero));
    if (i < d_base->datum_length.size()) ++d_base->datum_length[i];
    // The zero point of test data is the training data's: a test value at
    // or below it has no logarithm (safe_log would give it that of 1), so
    // it is an invalid value of the test file.
    if (G_prediction_p == 1 && known_p == 1 && double(value) - data_zero <= FLOAT_MIN) {
      d_base->invalid_value_errors.push_back(
          {static_cast<int>(i), att_index, format_text("%g", double(value))});
    }
  }
  return derived;
}

}  // namespace vandrel
