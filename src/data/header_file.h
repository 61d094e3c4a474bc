// data/header_file.h -- the header file (".hd2"): the number of attributes,
// the three characters of the data tokenizer, and one definition line per
// attribute. Reading it builds the attribute table of the database being
// read (G_input_data_base). This module owns the attribute record and its
// statistics and diagnostics records.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "frame/vandrel.h"

namespace vandrel {

// Statistics over the known values of a real attribute. Owned by its att
// (or, during prediction, borrowed from the trained attribute).
struct real_stats {
  int count = 0;     // number of known values
  float mx = 0.0f;   // largest
  float mn = 0.0f;   // smallest
  float mean = 0.0f;
  float var = 0.0f;  // variance about the mean, divisor count
};

// Value counts of a discrete attribute. Owned by its att.
struct discrete_stats {
  int range = 0;              // number of value codes
  int n_observed = 0;         // entries of observed
  std::vector<int> observed;  // cases per value code
};

// Diagnostics of one attribute, collected while reading and expanding and
// reported by the input check. Owned by its att.
struct warn_err {
  std::string unspecified_dummy_warning;  // "true" when the header did not define it
  std::vector<float> unused_translators_warning;  // value codes no case uses; empty for none
  std::string single_valued_warning;      // "true" when at most one distinct known value
  std::vector<std::string> model_expander_warnings;  // texts added during expansion
  std::vector<std::string> model_expander_errors;    // texts added during expansion
};

// One entry of an attribute's property list: name, value and the type name
// that tells how the value reads ("int", "flt" or "str"). An "int" entry
// holds one value, or for the "source" of a derived attribute the list of
// source attribute numbers (one entry).
struct att_property {
  std::string name;
  std::string type;             // "int", "flt" or "str"
  std::vector<int> int_values;  // "int"
  float flt_value = 0.0f;       // "flt"
  std::string str_value;        // "str"
};

// An index over an attribute's value texts, kept by the data reader: open
// addressing on a hash of the text, each slot -1 (free) or a value code.
struct translation_index {
  std::vector<int> slots;  // a power of two in size, at least twice n_codes
  int n_codes = 0;         // translations indexed (the first n_codes)
};

// One attribute. Owned by its database's att_info.
struct att {
  char type[SHORT_STR_LEN] = {};      // "real", "discrete" or "dummy"
  char sub_type[SHORT_STR_LEN] = {};  // "scalar"/"location", "nominal", "nil"/"none", or a transform name
  char dscrp[SHORT_STR_LEN] = {};     // description, the attribute's name in messages
  real_stats_DS r_statistics = nullptr;      // real attributes
  int r_statistics_owned_p = 1;              // 0 when borrowed from the trained attribute
  discrete_stats_DS d_statistics = nullptr;  // discrete attributes
  int range = 0;            // discrete: number of values (grown by translation)
  float zero_point = 0.0f;  // real scalar: declared zero point
  std::vector<std::string> translations;  // discrete: text of value code i (n_trans = size)
  // discrete: text -> code, kept by translate_discrete (rebuilt there when
  // the number of translations no longer matches it).
  translation_index translation_codes;
  float rel_error = 0.0f;   // real scalar: declared relative error
  std::vector<att_property> props;  // properties (n_props = size)
  warn_err_DS warnings_and_errors = nullptr;
  float error = 0.0f;  // real location: measurement error (the interval of a value)
  int missing = 0;     // 1 when some case has no known value
};

[[nodiscard]] inline int att_n_trans(const att* a) { return static_cast<int>(a->translations.size()); }
[[nodiscard]] inline int att_n_props(const att* a) { return static_cast<int>(a->props.size()); }

constexpr int MAX_DIRECTIVES = 4;  // directive lines read from a header

// The largest sizes a header may declare. Each attribute costs a record of
// about 700 bytes, a line of the log and one parameter block per class in
// every results file before any case is read; 100,000 attributes take some
// 70 MB and still hold data sets of tens of thousands of columns, while a
// million took 700 MB. A discrete range sizes three vectors of that many
// floats in every class and a line of that many values in every results
// file: a million values are 12 MB a class, ten million took 2 GB and a
// results file of 2.3 GB for 57 cases. A range far beyond the values the
// data hold is the range warning's concern.
constexpr int MAX_N_ATTS = 100000;
constexpr int MAX_DISCRETE_RANGE = 1000000;
// The declared ranges of all attributes together size the same vectors
// side by side: a few hundred lines of the largest range (a header of some
// 16 KB) took 3.4 GB before any case was read. Ten times the largest range
// is 120 MB a class.
constexpr long long MAX_DISCRETE_VALUES = 10LL * MAX_DISCRETE_RANGE;

// Reads the directive part of the header into G_input_data_base. A number
// of attributes below 1 or above MAX_N_ATTS ends the run with status 1.
void define_data_file_format(std::FILE* header_file_fp, std::FILE* log_file_fp,
                             std::FILE* stream);

// Reads the attribute definition lines into G_input_data_base; every line is
// examined and every error reported before the run ends with status 1.
void define_attribute_definitions(std::FILE* header_file_fp, const char* header_file_ptr,
                                  std::FILE* log_file_fp, std::FILE* stream);

// Checks one tokenized definition line (missing items count as empty
// words) and returns its record; after any error (a discrete range below 0
// or above MAX_DISCRETE_RANGE among them) it prints the message, sets
// *input_error_ptr to 1 and returns null.
[[nodiscard]] att_DS process_attribute_def(int att_num, int* input_error_ptr,
                                           const std::vector<std::string>& tokens,
                                           std::FILE* log_file_fp, std::FILE* stream);

// Makes an attribute record (statistics record by type, empty diagnostics).
// A description over 40 characters ends the run with status 1. When
// *input_error_ptr is already 1 nothing is made and the result is null (the
// run is stopping). While a test file is read for prediction, the attribute
// takes over the trained attribute's real statistics (borrowed) or a copy of
// its translations.
[[nodiscard]] att_DS create_att_DS(int att_num, int* input_error_ptr, int range,
                                   double rel_error, double error, double zero_point,
                                   const char* type, const char* sub_type, const char* dscrp,
                                   std::FILE* log_file_fp, std::FILE* stream);

[[nodiscard]] warn_err_DS create_warn_err_DS();

// Empties a diagnostics record (strings, unused list, expander texts).
void clear_warn_err_DS(warn_err_DS we);

// Releases the attribute with what it owns.
void free_att_DS(att_DS a);

// Writes an input error to the log and the screen; with no screen stream it
// goes to standard error instead, so a run never stops without a word.
void input_error_message(const std::string& msg, std::FILE* log_file_fp, std::FILE* stream);

}  // namespace vandrel
