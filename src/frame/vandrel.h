// frame/vandrel.h -- the names every module shares: the text widths, the
// run-wide constants, and forward declarations of the records with their
// _DS pointer types. Each record is defined by the module that owns it, so
// this header stays light enough to include everywhere.
#pragma once

#include <cstddef>

namespace vandrel {

// Text widths, terminator included. A text that enters the program is
// checked against its width where it enters.
constexpr int SHORT_STR_LEN = 41;        // names, keywords, descriptions: 40 chars
constexpr int FXLSTR_LEN = 160;          // file names (159 chars) and message lines
constexpr int VERY_LONG_STR_LEN = 3000;  // one input line of a text file

constexpr int END_OF_INT_LIST = -999;  // marker that ends an int_list

// The program's version, printed in banners and stored in results files.
constexpr float VD_VERSION = 2.7f;

// A real value the data does not know: the most negative finite float.
// Any value within 1 % of it counts as unknown (see unknown_value_p).
constexpr double UNKNOWN_REAL_VALUE = -3.4028234663852886e38;
constexpr float UNKNOWN_REAL_FLOAT = -3.4028234663852886e38f;

// Limits of 32-bit floats as the arithmetic uses them.
constexpr double FLOAT_MIN = 1.1754944e-38;  // smallest normal float, rounded
constexpr double FLOAT_MAX = 3.4028235e+38;  // largest float, rounded

// data/
struct att;
struct real_stats;
struct discrete_stats;
struct warn_err;
struct database;
using att_DS = att*;
using real_stats_DS = real_stats*;
using discrete_stats_DS = discrete_stats*;
using warn_err_DS = warn_err*;
using database_DS = database*;

// model/
struct model;
struct term;
struct new_term_params;
using model_DS = model*;
using term_DS = term*;
using tparm_DS = new_term_params*;

// terms/
struct priors;
using priors_DS = priors*;

// core/
struct class_record;  // one mixture component (a "class")
struct classification;
struct checkpoint;
using class_DS = class_record*;
using clsf_DS = classification*;
using chkpt_DS = checkpoint*;

// search/
struct search;
struct search_try;
using search_DS = search*;
using search_try_DS = search_try*;

// reports/
struct reports;
struct influence_values;  // per-attribute influence record of a class
using rpt_DS = reports*;
using i_value_DS = influence_values*;

}  // namespace vandrel
