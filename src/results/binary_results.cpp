// results/binary_results.cpp -- writes and reads the binary form of a
// sequence of classifications. Every body is put together byte by byte in a
// zeroed buffer, each field at its offset in its stored width and byte order,
// so the file is the same on every host and holds no memory image: reference
// slots, alignment bytes and the bytes after a text's zero byte stay zero.
// The reader takes the whole file into memory and walks it with a cursor;
// it trusts nothing it finds there: every header is checked for its type and
// its length, every count against the bytes left before anything is
// allocated for it, and every text for its zero byte, so that a damaged file
// is refused with a message and never read past or sized into gigabytes.
#include "results/binary_results.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "data/data_file.h"
#include "data/database_registry.h"
#include "data/header_file.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/output.h"
#include "model/model_file.h"
#include "model/model_registry.h"
#include "model/properties.h"
#include "model/term_params.h"
#include "model/tparm_invariants.h"
#include "results/results_io.h"
#include "terms/numeric.h"

namespace vandrel {

// Stores a sequence of classifications as records, each a header of type and body length followed
// by the body, and builds the sequence again from them. dump_clsf_seq writes comment texts, the
// version, the classifications and an empty classification record as end mark; load_clsf_seq reads
// them in that order through one binary_reader. The dump and load functions follow the same
// nesting of database, models, classes and terms, so a change on one side needs its match on the
// other. Only the first classification carries the database and models; later ones refer to them.
// A failed check while reading ends in refuse, which does not return.
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "floats and doubles are stored as IEEE 754 single and double precision");

namespace {

[[nodiscard]] inline double d(float x) { return static_cast<double>(x); }

// load_att_DS turns this word back into an empty string, so writer and reader must share it.
const char* const EMPTY_TEXT_WORD = "NULL";  // an empty diagnostic text in the file

// Widths of the text fields of the bodies, zero byte included.
constexpr int SHORT_FIELD = SHORT_STR_LEN;  // 41: names, types, descriptions
constexpr int NAME_FIELD = FXLSTR_LEN;      // 160: file names
// At most this many characters in a translation, a property's name and a
// "str" property's value: the width of a short text.
constexpr int MAX_SHORT_CHARS = SHORT_STR_LEN - 1;

// The offsets of the fields of each body. Those not named are reference
// slots and alignment bytes: zero in the file, ignored on reading.
namespace clsf_at {
// The first two fields are doubles of eight bytes, the others take four. Bytes 16 to 19, 24 to 27
// and 32 to 35 are among the unnamed ones and stay zero.
constexpr int log_p_x_h_pi_theta = 0, log_a_x_h = 8, num_models = 20, n_classes = 28,
              min_class_wt = 36;
}
namespace database_at {
// The two names take 160 bytes each, which puts n_data at 320. The three characters are single
// bytes at 352 to 354; byte 355 fills up to num_tsp.
constexpr int data_file = 0, header_file = 160, n_data = 320, n_atts = 324, input_n_atts = 328,
              allo_n_atts = 332, compressed_p = 336, separator_char = 352, comment_char = 353,
              unknown_token = 354, num_tsp = 356, num_invalid_value_errors = 364,
              num_incomplete_datum = 372;
}
namespace att_at {
// Three texts of 41 bytes follow one another without gaps and end at 123; bytes 124 to 131 are
// unnamed, and the numbers begin at 132.
constexpr int type = 0, sub_type = 41, dscrp = 82, n_props = 132, range = 136, zero_point = 140,
              n_trans = 144, rel_error = 152, error = 164, missing = 168;
}
namespace real_stats_at {
constexpr int count = 0, mx = 4, mn = 8, mean = 12, var = 16;
}
namespace discrete_stats_at {
constexpr int range = 0, n_observed = 4;
}
namespace warn_err_at {
// Each text takes 41 bytes, so the first ends at byte 40 and the second at 88. The two counts tell
// how many expander texts follow in records of their own.
constexpr int unspecified_dummy_warning = 0, single_valued_warning = 48, num_expander_warnings = 92,
              num_expander_errors = 100;
}
namespace model_at {
// The counts from n_terms on are written for the record's sake: load_model_DS does not read them,
// nor expanded_terms or compressed_p.
constexpr int id = 0, expanded_terms = 44, model_file = 48, file_index = 208, data_file = 216,
              header_file = 376, n_data = 536, compressed_p = 540, n_terms = 544, n_att_locs = 552,
              n_att_ignore_ids = 560, num_priors = 568, num_class_store = 576;
}
namespace class_at {
// Offsets 16 and 24 hold doubles, the rest four-byte values. The class's terms and the file index
// of its model are not here but in records that follow.
constexpr int w_j = 0, log_w_j = 4, pi_j = 8, log_pi_j = 12, log_a_w_s_h_pi_theta = 16,
              log_a_w_s_h_j = 24, known_parms_p = 32, num_tparms = 36, num_i_values = 44,
              i_sum = 52, max_i_value = 56, num_wts = 60;
}
namespace tparm_at {
// The parameter union spans bytes 8 to 95, which is 88 bytes or 22 floats: exactly the largest
// family, SN_CM. A longer list of fields would run into collect.
constexpr int n_atts = 0, tppt = 4, ptype = 8, collect = 96, n_term = 100, n_att = 104,
              n_att_indices = 108, n_datum = 112, n_data = 116, w_j = 120, ranges = 124,
              class_wt = 128, disc_scale = 132, log_pi = 136, log_att_delta = 140, log_delta = 144,
              wt_m = 164, log_marginal = 168;
}
// In the parameter union, from its start (ptype).
namespace sm_at {
// Only the scalar part of SM lies in the union; its three vectors follow as float records. range
// is an int among floats and needs put_int and get_int.
constexpr int gamma_term = 0, range = 4, range_m1 = 8, inv_range = 12, range_factor = 16;
}
namespace mn_cn_at {
constexpr int ln_root = 0, log_ranges = 4;
}
namespace checkpoint_at {
// load_clsf reads these three through a table of name, offset and target, so a new counter has to
// be added there as well.
constexpr int accumulated_try_time = 0, current_try_j_in = 4, current_cycle = 8;
}

// The floats of the two single normal records, in their order in the union:
// SN_CM has all 22 from known_wt, SN_CN the 17 from weighted_mean to
// prior_mean_var.
template <class NormalParams>
std::vector<float NormalParams::*> normal_common_fields() {
  // The order of this list is the file layout: the float at position i is stored 4 * i bytes into
  // the part it describes. Reordering or inserting a field would make existing files load into the
  // wrong members.
  return {&NormalParams::weighted_mean,
          &NormalParams::weighted_var,
          &NormalParams::mean,
          &NormalParams::sigma,
          &NormalParams::log_sigma,
          &NormalParams::variance,
          &NormalParams::log_variance,
          &NormalParams::inv_variance,
          &NormalParams::ll_min_diff,
          &NormalParams::skewness,
          &NormalParams::kurtosis,
          &NormalParams::prior_sigma_min_2,
          &NormalParams::prior_mean_mean,
          &NormalParams::prior_mean_sigma,
          &NormalParams::prior_sigmas_term,
          &NormalParams::prior_sigma_max_2,
          &NormalParams::prior_mean_var};
}

const std::vector<float sn_cm_param::*>& sn_cm_fields() {
  // Built once, on the first call: 4 floats, the 17 common ones and 1 more make 22. known_wt is
  // therefore at byte 0 of the union, weighted_mean at 16 and prior_known_prior at 84.
  static const std::vector<float sn_cm_param::*> fields = [] {
    std::vector<float sn_cm_param::*> f = {&sn_cm_param::known_wt, &sn_cm_param::known_prob,
                                           &sn_cm_param::known_log_prob,
                                           &sn_cm_param::unknown_log_prob};
    for (float sn_cm_param::*m : normal_common_fields<sn_cm_param>()) f.push_back(m);
    f.push_back(&sn_cm_param::prior_known_prior);
    return f;
  }();
  return fields;
}

const std::vector<float sn_cn_param::*>& sn_cn_fields() {
  // Here the common floats start at byte 0, so weighted_mean is at 0 and prior_mean_var at 64; the
  // remaining bytes of the union stay zero.
  static const std::vector<float sn_cn_param::*> fields = normal_common_fields<sn_cn_param>();
  return fields;
}

// ---------------------------------------------------------------- bytes

void put_u32(unsigned char* p, std::uint32_t v) {
  // Lowest byte first, by shifts on the value and not by copying memory, so the host's byte order
  // does not matter: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put_u64(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t get_u32(const unsigned char* p) {
  std::uint32_t v = 0;
  // Each byte is widened to unsigned before the shift; otherwise it would be promoted to a signed
  // int, where a shift by 24 can reach the sign bit.
  for (int i = 0; i < 4; i++) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}
std::uint64_t get_u64(const unsigned char* p) {
  std::uint64_t v = 0;
  // The widening to 64 bits must come before the shift, because shifting a 32-bit value by 32 or
  // more is undefined.
  for (int i = 0; i < 8; i++) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

// Negative values pass through their unsigned form: -1 is stored as four bytes of 0xFF, and
// get_int turns them back into -1.
void put_int(unsigned char* body, int at, int v) {
  put_u32(body + at, static_cast<std::uint32_t>(v));
}
// bit_cast moves the exact bit pattern, so infinities, NaNs and the sign of zero are stored like
// other values, without rounding through text.
void put_float(unsigned char* body, int at, float v) {
  put_u32(body + at, std::bit_cast<std::uint32_t>(v));
}
void put_double(unsigned char* body, int at, double v) {
  put_u64(body + at, std::bit_cast<std::uint64_t>(v));
}
void put_char(unsigned char* body, int at, char c) { body[at] = static_cast<unsigned char>(c); }

int get_int(const unsigned char* body, int at) { return static_cast<int>(get_u32(body + at)); }
float get_float(const unsigned char* body, int at) {
  return std::bit_cast<float>(get_u32(body + at));
}
double get_double(const unsigned char* body, int at) {
  return std::bit_cast<double>(get_u64(body + at));
}

// A text in its field of width bytes; the bytes after its zero byte stay
// zero. A text the field cannot hold comes from no record the program makes.
void put_text(unsigned char* body, int at, int width, const std::string& text, const char* what,
              const char* caller) {
  // One byte of the width is kept for the zero byte: a field of 41 takes at most 40 characters.
  if (text.size() > static_cast<std::size_t>(width - 1)) {
    internal_error("ERROR: %s of %d characters does not fit its field of %d -- called by %s\n",
                   what, static_cast<int>(text.size()), width - 1, caller);
  }
  // Copies no zero byte. The text is ended by the byte already in the buffer, so the caller must
  // pass a zeroed body.
  std::memcpy(body + at, text.data(), text.size());
}

// ---------------------------------------------------------------- writer

// A text record; it must not exceed what the reader accepts.
void dump_text(std::FILE* fp, const std::string& text, int max_chars, const char* what,
               const char* caller) {
  if (text.size() > static_cast<std::size_t>(max_chars)) {
    internal_error("ERROR: %s of %d characters exceeds the %d of a text record -- called by %s\n",
                   what, static_cast<int>(text.size()), max_chars, caller);
  }
  // Passes the length without the zero byte; safe_fwrite adds that byte for CHAR_TYPE and counts
  // it in the header.
  safe_fwrite(fp, text.data(), static_cast<int>(text.size()), CHAR_TYPE, caller);
}

// A FLOAT_TYPE record of the first n values.
void dump_floats(std::FILE* fp, const std::vector<float>& values, int n, const char* what,
                 const char* caller) {
  // The last test keeps 4 * n, the byte length, within an int. A vector longer than n is accepted
  // and only its first n values are written; n of 0 gives a record without a body.
  if (n < 0 || static_cast<int>(values.size()) < n || n > std::numeric_limits<int>::max() / 4) {
    internal_error("ERROR: %s holds %d values, %d expected -- called by %s\n", what,
                   static_cast<int>(values.size()), n, caller);
  }
  std::vector<unsigned char> body(static_cast<std::size_t>(n) * 4);
  for (int i = 0; i < n; i++) put_float(body.data(), 4 * i, values[static_cast<std::size_t>(i)]);
  safe_fwrite(fp, body.data(), 4 * n, FLOAT_TYPE, caller);
}

// One FLOAT_TYPE record per row of an n by n matrix.
void dump_float_rows(std::FILE* fp, const float_matrix& matrix, int n, const char* what,
                     const char* caller) {
  // Only the number of rows is tested here; dump_floats tests the length of each row. An n of 3
  // writes three records of three floats.
  if (static_cast<int>(matrix.size()) < n) {
    internal_error("ERROR: %s holds %d rows, %d expected -- called by %s\n", what,
                   static_cast<int>(matrix.size()), n, caller);
  }
  for (int r = 0; r < n; r++) dump_floats(fp, matrix[static_cast<std::size_t>(r)], n, what, caller);
}

// A text record of a warning or error the model expander added. Such texts
// were 160-character lines; a longer one (two huge numbers printed in full)
// is cut to the length of a text record rather than make a file the reader
// would refuse. The expansion makes them again from the files.
void dump_expander_text(std::FILE* fp, const std::string& text, const char* caller) {
  // One byte less than the record limit, because the limit includes the zero byte.
  const std::size_t max_chars = static_cast<std::size_t>(MAX_TEXT_RECORD_BYTES - 1);
  dump_text(fp, text.size() > max_chars ? text.substr(0, max_chars) : text,
            MAX_TEXT_RECORD_BYTES - 1, "a model-expander text", caller);
}

void dump_att_DS(const att* a, std::FILE* fp) {
  unsigned char body[ATT_BODY_BYTES] = {};
  put_text(body, att_at::type, SHORT_FIELD, a->type, "type", __func__);
  put_text(body, att_at::sub_type, SHORT_FIELD, a->sub_type, "sub_type", __func__);
  put_text(body, att_at::dscrp, SHORT_FIELD, a->dscrp, "dscrp", __func__);
  // The numbers of properties and translations tell the reader how many text records to expect, so
  // they must come from the same lists that are written below.
  put_int(body, att_at::n_props, att_n_props(a));
  put_int(body, att_at::range, a->range);
  put_float(body, att_at::zero_point, a->zero_point);
  put_int(body, att_at::n_trans, att_n_trans(a));
  put_float(body, att_at::rel_error, a->rel_error);
  put_float(body, att_at::error, a->error);
  put_int(body, att_at::missing, a->missing);
  safe_fwrite(fp, body, ATT_BODY_BYTES, ATT_TYPE, __func__);

  if (eqstring(a->type, "real")) {
    // The type word chooses the statistics record, and the reader makes the same choice from the
    // stored word. The matching statistics pointer must be set for a real or discrete attribute.
    const real_stats* r = a->r_statistics;
    unsigned char stats[REAL_STATS_BODY_BYTES] = {};
    put_int(stats, real_stats_at::count, r->count);
    put_float(stats, real_stats_at::mx, r->mx);
    put_float(stats, real_stats_at::mn, r->mn);
    put_float(stats, real_stats_at::mean, r->mean);
    put_float(stats, real_stats_at::var, r->var);
    safe_fwrite(fp, stats, REAL_STATS_BODY_BYTES, REAL_STATS_TYPE, __func__);
  } else if (eqstring(a->type, "discrete")) {
    const discrete_stats* s = a->d_statistics;
    unsigned char stats[DISCRETE_STATS_BODY_BYTES] = {};
    put_int(stats, discrete_stats_at::range, s->range);
    put_int(stats, discrete_stats_at::n_observed, s->n_observed);
    safe_fwrite(fp, stats, DISCRETE_STATS_BODY_BYTES, DISCRETE_STATS_TYPE, __func__);
    // Checked before the counts are gathered, so that the loop cannot read past observed and 4 *
    // range fits an int.
    if (s->range < 0 || static_cast<int>(s->observed.size()) < s->range ||
        s->range > std::numeric_limits<int>::max() / 4) {
      internal_error("ERROR: an attribute holds %d observed counts for range %d\n",
                     static_cast<int>(s->observed.size()), s->range);
    }
    // One int per value of the range, in value order, in a single record: a range of 3 makes a
    // body of 12 bytes.
    std::vector<unsigned char> counts(static_cast<std::size_t>(s->range) * 4);
    for (int i = 0; i < s->range; i++) {
      put_int(counts.data(), 4 * i, s->observed[static_cast<std::size_t>(i)]);
    }
    safe_fwrite(fp, counts.data(), 4 * s->range, INT_TYPE, __func__);
  } else if (eqstring(a->type, "dummy")) {
    safe_fwrite(fp, nullptr, 0, DUMMY_STATS_TYPE, __func__);
    // A dummy attribute ends here, without translations, properties or diagnostics; load_att_DS
    // returns at the same point.
    return;
  } else {
    user_error("ERROR: att_info->type %s not handled\n", a->type);
  }

  // Translations come before properties, although the body names the property count first. The
  // reader relies on this order, since both are plain text records.
  for (const std::string& t : a->translations) {
    dump_text(fp, t, MAX_SHORT_CHARS, "a translation", __func__);
  }
  for (const att_property& p : a->props) {
    std::string value;
    if (p.type == "int") {
      // An int property holds a list; the only list the program makes is a
      // derived attribute's one source number.
      value = format_text("%d", p.int_values.empty() ? 0 : p.int_values.front());
    } else if (p.type == "flt") {
      // Printed with six decimals, which is therefore the precision the reader gets back.
      value = format_text("%f", d(p.flt_value));
    } else if (p.type == "str") {
      if (p.str_value.size() > static_cast<std::size_t>(MAX_SHORT_CHARS)) {
        internal_error("ERROR: property %s holds a text of %d characters\n", p.name.c_str(),
                       static_cast<int>(p.str_value.size()));
      }
      value = p.str_value;
    } else {
      user_error("property list type %s, not handled!\n", p.type.c_str());
    }
    if (p.name.size() > static_cast<std::size_t>(MAX_SHORT_CHARS)) {
      internal_error("ERROR: a property name of %d characters\n", static_cast<int>(p.name.size()));
    }
    // The value goes last because it may contain blanks; load_property splits at the first two
    // blanks and takes the rest whole.
    dump_text(fp, p.name + " " + p.type + " " + value, MAX_TEXT_RECORD_BYTES - 1, "a property",
              __func__);
  }

  // An attribute without diagnostics is written like one whose texts and lists are empty, so the
  // records are present for every attribute that gets this far.
  static const warn_err no_diagnostics;
  const warn_err* we = a->warnings_and_errors != nullptr ? a->warnings_and_errors : &no_diagnostics;
  unsigned char diagnostics[WARN_ERR_BODY_BYTES] = {};
  put_text(diagnostics, warn_err_at::unspecified_dummy_warning, SHORT_FIELD,
           we->unspecified_dummy_warning, "unspecified_dummy_warning", __func__);
  put_text(diagnostics, warn_err_at::single_valued_warning, SHORT_FIELD, we->single_valued_warning,
           "single_valued_warning", __func__);
  put_int(diagnostics, warn_err_at::num_expander_warnings,
          static_cast<int>(we->model_expander_warnings.size()));
  put_int(diagnostics, warn_err_at::num_expander_errors,
          static_cast<int>(we->model_expander_errors.size()));
  safe_fwrite(fp, diagnostics, WARN_ERR_BODY_BYTES, WARN_ERR_TYPE, __func__);
  // The two texts are in the body as well, but the reader takes them from these records. The order
  // of the list is the order in which load_att_DS assigns them.
  for (const std::string* text : {&we->unspecified_dummy_warning, &we->single_valued_warning}) {
    dump_text(fp, text->empty() ? std::string(EMPTY_TEXT_WORD) : *text, MAX_SHORT_CHARS,
              "a warning", __func__);
  }
  // Warnings first, then errors: nothing in a text record tells them apart, only the two counts
  // written above.
  for (const std::string& text : we->model_expander_warnings)
    dump_expander_text(fp, text, __func__);
  for (const std::string& text : we->model_expander_errors) dump_expander_text(fp, text, __func__);
}

void dump_database_DS(const database* db, std::FILE* fp) {
  unsigned char body[DATABASE_BODY_BYTES] = {};
  put_text(body, database_at::data_file, NAME_FIELD, db->data_file, "data_file", __func__);
  put_text(body, database_at::header_file, NAME_FIELD, db->header_file, "header_file", __func__);
  put_int(body, database_at::n_data, db->n_data);
  put_int(body, database_at::n_atts, db->n_atts);
  put_int(body, database_at::input_n_atts, db->input_n_atts);
  put_int(body, database_at::allo_n_atts, db->allo_n_atts);
  put_int(body, database_at::compressed_p, db->compressed_p);
  put_char(body, database_at::separator_char, db->separator_char);
  put_char(body, database_at::comment_char, db->comment_char);
  put_char(body, database_at::unknown_token, db->unknown_token);
  put_int(body, database_at::num_tsp, db->num_tsp);
  // Only the numbers of invalid values and incomplete cases are stored, not their entries;
  // load_database_DS does not read these two numbers.
  put_int(body, database_at::num_invalid_value_errors,
          static_cast<int>(db->invalid_value_errors.size()));
  put_int(body, database_at::num_incomplete_datum, static_cast<int>(db->incomplete_data.size()));
  safe_fwrite(fp, body, DATABASE_BODY_BYTES, DATABASE_TYPE, __func__);
  if (static_cast<int>(db->att_info.size()) < db->n_atts) {
    internal_error("ERROR: a database of %d attributes has a table of %d\n", db->n_atts,
                   static_cast<int>(db->att_info.size()));
  }
  // Attributes are written in index order and carry no number; the reader numbers them by
  // position.
  for (int n = 0; n < db->n_atts; n++) dump_att_DS(db->att_info[static_cast<std::size_t>(n)], fp);
}

// The model with the names and case count of the classification's database,
// as the reader of either form gives them back.
void dump_model_DS(const model* m, const database* db, std::FILE* fp) {
  unsigned char body[MODEL_BODY_BYTES] = {};
  put_text(body, model_at::id, SHORT_FIELD, m->id, "id", __func__);
  put_int(body, model_at::expanded_terms, m->expanded_terms);
  put_text(body, model_at::model_file, NAME_FIELD, m->model_file, "model_file", __func__);
  // The index by which a class finds its model again after loading, so it must tell the models of
  // a classification apart.
  put_int(body, model_at::file_index, m->file_index);
  put_text(body, model_at::data_file, NAME_FIELD, db->data_file, "data_file", __func__);
  put_text(body, model_at::header_file, NAME_FIELD, db->header_file, "header_file", __func__);
  put_int(body, model_at::n_data, db->n_data);
  put_int(body, model_at::compressed_p, m->compressed_p);
  put_int(body, model_at::n_terms, model_n_terms(m));
  put_int(body, model_at::n_att_locs, static_cast<int>(m->att_locs.size()));
  put_int(body, model_at::n_att_ignore_ids, static_cast<int>(m->att_ignore_ids.size()));
  put_int(body, model_at::num_priors, static_cast<int>(m->priors.size()));
  put_int(body, model_at::num_class_store, m->num_class_store);
  safe_fwrite(fp, body, MODEL_BODY_BYTES, MODEL_TYPE, __func__);
}

// The fixed part of each family's parameters, in the union of the term record.
void put_sm_params(const sm_param* p, unsigned char* ptype) {
  put_float(ptype, sm_at::gamma_term, p->gamma_term);
  put_int(ptype, sm_at::range, p->range);
  put_float(ptype, sm_at::range_m1, p->range_m1);
  put_float(ptype, sm_at::inv_range, p->inv_range);
  put_float(ptype, sm_at::range_factor, p->range_factor);
}

void put_mn_cn_params(const mn_cn_param* p, unsigned char* ptype) {
  put_float(ptype, mn_cn_at::ln_root, p->ln_root);
  put_float(ptype, mn_cn_at::log_ranges, p->log_ranges);
}

// The vectors of each family, the records after the term record.
void dump_sm_params(const sm_param* p, int n, std::FILE* fp) {
  // The same n serves all three vectors, and the reader requires the stored range to equal it.
  dump_floats(fp, p->val_wts, n, "val_wts", __func__);
  dump_floats(fp, p->val_probs, n, "val_probs", __func__);
  dump_floats(fp, p->val_log_probs, n, "val_log_probs", __func__);
}

// In all 3n + 3 records: three vectors and three matrices of n rows. load_tparm_DS uses this count
// to test the file size, so another vector here changes the formula there too.
void dump_mn_cn_params(const mn_cn_param* p, int n, std::FILE* fp) {
  dump_floats(fp, p->emp_means, n, "emp_means", __func__);
  dump_float_rows(fp, p->emp_covar, n, "emp_covar", __func__);
  dump_floats(fp, p->means, n, "means", __func__);
  dump_float_rows(fp, p->covariance, n, "covariance", __func__);
  dump_float_rows(fp, p->factor, n, "factor", __func__);
  dump_floats(fp, p->min_sigma_2s, n, "min_sigma_2s", __func__);
}

template <class NormalParams>
void put_normal_params(const NormalParams* p, const std::vector<float NormalParams::*>& fields,
                       unsigned char* ptype) {
  // The position in the list decides the offset, as it does in get_normal_params, which must be
  // given the same list.
  for (std::size_t i = 0; i < fields.size(); i++) {
    put_float(ptype, static_cast<int>(4 * i), p->*fields[i]);
  }
}

void dump_tparm_DS(const new_term_params* t, std::FILE* fp) {
  unsigned char body[TPARM_BODY_BYTES] = {};
  // The family's scalars go into the union part of the same body, so the switch must fill them
  // before the body is written.
  unsigned char* ptype = body + tparm_at::ptype;
  put_int(body, tparm_at::n_atts, t->n_atts);
  put_int(body, tparm_at::tppt, static_cast<int>(t->tppt));
  int known_p = 0;
  switch (t->tppt) {
    case MN_CN:
      put_mn_cn_params(&t->mn_cn, ptype);
      known_p = 1;
      break;
    case SM:
      put_sm_params(&t->sm, ptype);
      known_p = 1;
      break;
    case SN_CM:
      put_normal_params(&t->sn_cm, sn_cm_fields(), ptype);
      known_p = 1;
      break;
    case SN_CN:
      put_normal_params(&t->sn_cn, sn_cn_fields(), ptype);
      known_p = 1;
      break;
    case MM_D:  // registered, but no term of a model can have these families
    case MM_S:
      known_p = 1;
      break;
    case UNKNOWN:
    case IGNORE:
      break;
  }
  // An unknown or ignored term stops the save before its record is written, because the reader
  // refuses these two types.
  if (known_p == 0) {
    const int code = static_cast<int>(t->tppt);
    safe_fprintf(stdout, __func__, "\n dump_tparms_DS: unknown type of ENUM MODEL_TYPES =%d\n",
                 code);
    internal_error("\n dump_tparms_DS: unknown type of ENUM MODEL_TYPES =%d\n", code);
  }
  put_int(body, tparm_at::collect, t->collect);
  put_int(body, tparm_at::n_term, t->n_term);
  put_int(body, tparm_at::n_att, t->n_att);
  put_int(body, tparm_at::n_att_indices, t->n_att_indices);
  put_int(body, tparm_at::n_datum, t->n_datum);
  put_int(body, tparm_at::n_data, t->n_data);
  put_float(body, tparm_at::w_j, t->w_j);
  put_float(body, tparm_at::ranges, t->ranges);
  put_float(body, tparm_at::class_wt, t->class_wt);
  put_float(body, tparm_at::disc_scale, t->disc_scale);
  put_float(body, tparm_at::log_pi, t->log_pi);
  put_float(body, tparm_at::log_att_delta, t->log_att_delta);
  put_float(body, tparm_at::log_delta, t->log_delta);
  put_float(body, tparm_at::wt_m, t->wt_m);
  put_float(body, tparm_at::log_marginal, t->log_marginal);
  safe_fwrite(fp, body, TPARM_BODY_BYTES, TPARM_TYPE, __func__);
  // Vectors follow the term record directly; n_atts in that record is what gives the reader their
  // length.
  if (t->tppt == MN_CN) dump_mn_cn_params(&t->mn_cn, t->n_atts, fp);
  if (t->tppt == SM) dump_sm_params(&t->sm, t->n_atts, fp);
}

void dump_class_DS_s(const class_record* c, std::FILE* fp) {
  unsigned char body[CLASS_BODY_BYTES] = {};
  put_float(body, class_at::w_j, c->w_j);
  put_float(body, class_at::log_w_j, c->log_w_j);
  put_float(body, class_at::pi_j, c->pi_j);
  put_float(body, class_at::log_pi_j, c->log_pi_j);
  put_double(body, class_at::log_a_w_s_h_pi_theta, c->log_a_w_s_h_pi_theta);
  put_double(body, class_at::log_a_w_s_h_j, c->log_a_w_s_h_j);
  put_int(body, class_at::known_parms_p, c->known_parms_p);
  put_int(body, class_at::num_tparms, class_num_tparms(c));
  // The reader drops the influence values and sets their sum and maximum to 0, whatever is stored
  // here.
  put_int(body, class_at::num_i_values, static_cast<int>(c->i_values.size()));
  put_float(body, class_at::i_sum, c->i_sum);
  put_float(body, class_at::max_i_value, c->max_i_value);
  // Only the number of case weights is written. The weights themselves are left out, and the
  // reader makes as many zeros.
  put_int(body, class_at::num_wts, c->num_wts);
  safe_fwrite(fp, body, CLASS_BODY_BYTES, CLASS_TYPE, __func__);
  for (const new_term_params* t : c->tparms) dump_tparm_DS(t, fp);
  unsigned char file_index[4] = {};
  // The model is referred to by its index, not by its position among the classification's models.
  // The record comes after the terms, where load_class_DS_s looks for it.
  put_int(file_index, 0, c->model->file_index);
  safe_fwrite(fp, file_index, 4, INT_TYPE, __func__);
}

void dump_clsf_DS(const classification* clsf, int index, std::FILE* fp) {
  unsigned char body[CLSF_BODY_BYTES] = {};
  put_double(body, clsf_at::log_p_x_h_pi_theta, clsf->log_p_x_h_pi_theta);
  put_double(body, clsf_at::log_a_x_h, clsf->log_a_x_h);
  put_int(body, clsf_at::num_models, clsf_num_models(clsf));
  put_int(body, clsf_at::n_classes, clsf->n_classes);
  put_float(body, clsf_at::min_class_wt, clsf->min_class_wt);
  safe_fwrite(fp, body, CLSF_BODY_BYTES, CLASSIFICATION_TYPE, __func__);
  // Later classifications get a keyword in place of the database and of each model, so every
  // classification of a sequence must share the first one's database and models.
  if (index == 0) {
    dump_database_DS(clsf->database, fp);
  } else {
    dump_text(fp, "database_DS_ptr", MAX_TEXT_RECORD_BYTES - 1, "a keyword", __func__);
  }
  for (int m = 0; m < clsf_num_models(clsf); m++) {
    if (index == 0) {
      dump_model_DS(clsf->models[static_cast<std::size_t>(m)], clsf->database, fp);
    } else {
      dump_text(fp, format_text("model_DS_ptr %d", m), MAX_TEXT_RECORD_BYTES - 1, "a keyword",
                __func__);
    }
  }
  if (static_cast<int>(clsf->classes.size()) < clsf->n_classes) {
    internal_error("ERROR: a classification of %d classes holds %d\n", clsf->n_classes,
                   static_cast<int>(clsf->classes.size()));
  }
  for (int j = 0; j < clsf->n_classes; j++) {
    dump_class_DS_s(clsf->classes[static_cast<std::size_t>(j)], fp);
  }
  // A classification without a checkpoint is written with the values of a default one, so the
  // record is always present and the reader needs no test for it.
  static const checkpoint no_checkpoint;
  const checkpoint* ck = clsf->checkpoint != nullptr ? clsf->checkpoint : &no_checkpoint;
  unsigned char progress[CHECKPOINT_BODY_BYTES] = {};
  put_int(progress, checkpoint_at::accumulated_try_time, ck->accumulated_try_time);
  put_int(progress, checkpoint_at::current_try_j_in, ck->current_try_j_in);
  put_int(progress, checkpoint_at::current_cycle, ck->current_cycle);
  safe_fwrite(fp, progress, CHECKPOINT_BODY_BYTES, CHECKPOINT_TYPE, __func__);
}

// ---------------------------------------------------------------- reader

// The state of one reading: the whole file, the cursor, and the
// classifications read so far.
struct binary_reader {
  // Filled once before parsing and not changed afterwards. The body pointers handed out by
  // read_body point into this vector and would be lost if it grew.
  std::vector<unsigned char> bytes;
  std::size_t at = 0;          // offset of the next record
  const char* file_name = "";  // for the messages
  std::vector<clsf_DS> seq;
};

// The cursor never passes the end, because it moves only after a length was tested; the difference
// therefore cannot wrap around.
[[nodiscard]] std::size_t bytes_left(const binary_reader* rd) { return rd->bytes.size() - rd->at; }

// Refuses the file: the message, a line naming the file, an abnormal end.
[[noreturn]] void refuse(const binary_reader* rd, const char* format, ...) VD_PRINTF(2, 3);
void refuse(const binary_reader* rd, const char* format, ...) {
  // Prints the specific message first, then lets malformed_file_error name the file and end the
  // run. Callers rely on this not returning and go on without an error path.
  std::va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  malformed_file_error("       reading %s%s\n", dir_prefix(rd->file_name), rd->file_name);
}

void check_load_header(const binary_reader* rd, int header_type, int expected_type,
                       const char* caller) {
  // A wrong type usually means that the cursor is no longer at the record the caller expects, so
  // nothing of the body is read.
  if (header_type != expected_type) {
    refuse(rd, "ERROR: in %s, expecting data type %d, found %d \n", caller, expected_type,
           header_type);
  }
}

struct record_header {
  int type = 0;
  int length = 0;
};

record_header read_header(binary_reader* rd, const char* caller) {
  if (bytes_left(rd) < static_cast<std::size_t>(RECORD_HEADER_BYTES)) {
    refuse(rd,
           "ERROR: in %s, expecting a record header of %d bytes, found %d and the end of the "
           "file \n",
           caller, RECORD_HEADER_BYTES, static_cast<int>(bytes_left(rd)));
  }
  record_header h;
  h.type = static_cast<int>(get_u32(rd->bytes.data() + rd->at));
  // A stored length of 2^31 or more becomes negative here and then fails the comparison with the
  // expected length or the lower bound in load_text.
  h.length = static_cast<int>(get_u32(rd->bytes.data() + rd->at + 4));
  rd->at += RECORD_HEADER_BYTES;
  return h;
}

// The body of a record whose header was just read; its length must be the
// one expected here and fit in the file.
const unsigned char* read_body(binary_reader* rd, const record_header& h, long long expected_length,
                               const char* caller) {
  // The comparison is made in long long, so an expected length such as 4LL * n cannot overflow. It
  // comes before the cast below, which would turn a negative length into a huge one.
  if (h.length != expected_length) {
    refuse(rd, "ERROR: in %s, expecting a body of %lld bytes, found %d \n", caller, expected_length,
           h.length);
  }
  if (static_cast<std::size_t>(h.length) > bytes_left(rd)) {
    refuse(rd, "ERROR: in %s, expecting a body of %d bytes, found %d and the end of the file \n",
           caller, h.length, static_cast<int>(bytes_left(rd)));
  }
  const unsigned char* body = rd->bytes.data() + rd->at;
  // Moves past the body at once; the returned pointer stays usable while later records are read.
  rd->at += static_cast<std::size_t>(h.length);
  return body;
}

// The body of the next record, which must be of this type and length.
const unsigned char* load_record(binary_reader* rd, results_data_types type,
                                 long long expected_length, const char* caller) {
  const record_header h = read_header(rd, caller);
  check_load_header(rd, h.type, type, caller);
  return read_body(rd, h, expected_length, caller);
}

// The text of a text record of at most max_chars characters; what names it.
std::string load_text(binary_reader* rd, int max_chars, const char* what, const char* caller) {
  const record_header h = read_header(rd, caller);
  check_load_header(rd, h.type, CHAR_TYPE, caller);
  // Text records have no fixed length, so the stored length is passed to read_body as the expected
  // one. This range is therefore the only limit on it, and the lower bound of 1 keeps length - 1
  // valid.
  if (h.length < 1 || h.length > MAX_TEXT_RECORD_BYTES) {
    refuse(rd, "ERROR: in %s, expecting a text record of 1 to %d bytes, found %d \n", caller,
           MAX_TEXT_RECORD_BYTES, h.length);
  }
  const unsigned char* body = read_body(rd, h, h.length, caller);
  const std::size_t length = static_cast<std::size_t>(h.length);
  // With a zero in the last byte, strlen below must stop inside the body.
  if (body[length - 1] != 0) {
    refuse(rd, "ERROR: in %s, expecting %s ended by its zero byte, found none \n", caller, what);
  }
  const char* text = reinterpret_cast<const char*>(body);
  // An earlier zero byte ends the text there, so the result can be shorter than the record.
  const std::size_t n = std::strlen(text);
  if (n > static_cast<std::size_t>(max_chars)) {
    refuse(rd, "ERROR: in %s, expecting %s of at most %d characters, found %d \n", caller, what,
           max_chars, static_cast<int>(n));
  }
  return std::string(text, n);
}

// A text field of width bytes, which must hold its zero byte.
std::string get_text(const binary_reader* rd, const unsigned char* body, int at, int width,
                     const char* what, const char* caller) {
  // The search is limited to the field, so a field without a zero byte is refused and not read on
  // into its neighbour. Bytes after the first zero are ignored.
  const void* zero = std::memchr(body + at, 0, static_cast<std::size_t>(width));
  if (zero == nullptr) {
    refuse(rd,
           "ERROR: in %s, expecting %s of at most %d characters and its zero byte, found "
           "none \n",
           caller, what, width - 1);
  }
  const char* text = reinterpret_cast<const char*>(body + at);
  return std::string(text, static_cast<const char*>(zero));
}

// A count that sizes what follows: each of its entries takes at least
// bytes_each bytes of the rest of the file, so a count the rest cannot hold
// is damaged and must size no allocation.
int checked_count(const binary_reader* rd, int count, long long bytes_each, const char* what,
                  const char* caller) {
  if (count < 0) {
    refuse(rd, "ERROR: in %s, expecting %s of 0 or more, found %d \n", caller, what, count);
  }
  // Division avoids the overflow that count * bytes_each could give. With 100 bytes left and 4
  // bytes each, 25 entries are accepted and 26 refused. The bytes left are those after the last
  // record read, so the time of the call matters.
  const long long most = static_cast<long long>(bytes_left(rd)) / bytes_each;
  if (count > most) {
    refuse(rd,
           "ERROR: in %s, expecting %s of at most %lld, for the %zu bytes left in the file, "
           "found %d \n",
           caller, what, most, bytes_left(rd), count);
  }
  return count;
}

// Least bytes of one entry of each count, header included: a dummy
// attribute (its record and an empty statistics header), a class (its record
// and its model's file index), a term record, a text record (its zero byte).
constexpr long long MIN_ATT_BYTES = 2 * RECORD_HEADER_BYTES + ATT_BODY_BYTES;
// Two headers, the class body and the 4 bytes of the file index; terms are not included, since a
// class may have none. A minimum set too high would refuse good files.
constexpr long long MIN_CLASS_BYTES = 2 * RECORD_HEADER_BYTES + CLASS_BODY_BYTES + 4;
constexpr long long MIN_TPARM_BYTES = RECORD_HEADER_BYTES + TPARM_BODY_BYTES;
constexpr long long MIN_TEXT_BYTES = RECORD_HEADER_BYTES + 1;

std::vector<float> load_floats(binary_reader* rd, int n, const char* caller) {
  // The record must hold exactly 4 * n bytes. That is checked before the vector is allocated, so
  // its size is backed by bytes really present.
  const unsigned char* body = load_record(rd, FLOAT_TYPE, 4LL * n, caller);
  std::vector<float> values(static_cast<std::size_t>(n));
  for (int i = 0; i < n; i++) values[static_cast<std::size_t>(i)] = get_float(body, 4 * i);
  return values;
}

float_matrix load_float_rows(binary_reader* rd, int n, const char* caller) {
  float_matrix rows;
  rows.reserve(static_cast<std::size_t>(n));
  // A row is a record of its own, so each one is tested for type and length as it is read.
  for (int r = 0; r < n; r++) rows.push_back(load_floats(rd, n, caller));
  return rows;
}

// name, type word and value, separated by single blanks; a "str" value is
// everything after the second blank, blanks included.
void load_property(binary_reader* rd, att_DS a) {
  const std::string text = load_text(rd, MAX_TEXT_RECORD_BYTES - 1, "a property", __func__);
  const std::size_t blank_1 = text.find(' ');
  // Without a first blank there is no second one either; the test avoids searching from npos + 1,
  // which would wrap to 0.
  const std::size_t blank_2 = blank_1 == std::string::npos ? blank_1 : text.find(' ', blank_1 + 1);
  if (blank_2 == std::string::npos) {
    refuse(rd, "ERROR: in %s, expecting a property's name, type and value, found \"%s\" \n",
           __func__, text.c_str());
  }
  // Example: "source str a b" gives the name "source", the type "str" and the value "a b".
  const std::string name = text.substr(0, blank_1);
  const std::string ptype = text.substr(blank_1 + 1, blank_2 - blank_1 - 1);
  const std::string value = text.substr(blank_2 + 1);
  if (name.size() > static_cast<std::size_t>(MAX_SHORT_CHARS) ||
      (ptype == "str" && value.size() > static_cast<std::size_t>(MAX_SHORT_CHARS))) {
    refuse(rd,
           "ERROR: in %s, expecting a property name and value of at most %d characters, "
           "found \"%s\" \n",
           __func__, MAX_SHORT_CHARS, text.c_str());
  }
  // A return of 0 means that the type word is not one the attribute can take.
  if (add_read_property(a, name, ptype, value) == 0) {
    refuse(rd, "property list type %s, not handled!\n", ptype.c_str());
  }
}

att_DS load_att_DS(binary_reader* rd, int n) {
  // body remains valid through the whole function, which is why the two counts can be taken from
  // it long after the statistics were read.
  const unsigned char* body = load_record(rd, ATT_TYPE, ATT_BODY_BYTES, __func__);
  const std::string type = get_text(rd, body, att_at::type, SHORT_FIELD, "type", __func__);
  const std::string sub_type =
      get_text(rd, body, att_at::sub_type, SHORT_FIELD, "sub_type", __func__);
  const std::string dscrp = get_text(rd, body, att_at::dscrp, SHORT_FIELD, "dscrp", __func__);
  // Checked before the attribute is created, because the type decides which statistics are filled
  // and which records follow.
  if (type != "real" && type != "discrete" && type != "dummy") {
    refuse(rd, "\nERROR: att_info->type %s not handled\n", type.c_str());
  }
  att_DS a = create_read_att_DS(n, type.c_str(), sub_type.c_str(), dscrp.c_str());
  a->range = get_int(body, att_at::range);
  a->zero_point = get_float(body, att_at::zero_point);
  a->rel_error = get_float(body, att_at::rel_error);
  a->error = get_float(body, att_at::error);
  a->missing = get_int(body, att_at::missing);

  if (type == "real") {
    const unsigned char* stats = load_record(rd, REAL_STATS_TYPE, REAL_STATS_BODY_BYTES, __func__);
    real_stats* r = a->r_statistics;
    r->count = get_int(stats, real_stats_at::count);
    r->mx = get_float(stats, real_stats_at::mx);
    r->mn = get_float(stats, real_stats_at::mn);
    r->mean = get_float(stats, real_stats_at::mean);
    r->var = get_float(stats, real_stats_at::var);
  } else if (type == "discrete") {
    const unsigned char* stats =
        load_record(rd, DISCRETE_STATS_TYPE, DISCRETE_STATS_BODY_BYTES, __func__);
    discrete_stats* s = a->d_statistics;
    // Each value needs 4 bytes, so a range larger than a quarter of the bytes left is refused
    // before the table of counts is sized.
    s->range = checked_count(rd, get_int(stats, discrete_stats_at::range), 4, "a range", __func__);
    s->n_observed = get_int(stats, discrete_stats_at::n_observed);
    const unsigned char* counts = load_record(rd, INT_TYPE, 4LL * s->range, __func__);
    s->observed.assign(static_cast<std::size_t>(s->range), 0);
    for (int i = 0; i < s->range; i++)
      s->observed[static_cast<std::size_t>(i)] = get_int(counts, 4 * i);
  } else {
    (void)load_record(rd, DUMMY_STATS_TYPE, 0, __func__);
    return a;
  }

  // Taken only after the dummy case has returned, since a dummy attribute has no such records.
  // Both counts are tested before the first text is read.
  const int n_props =
      checked_count(rd, get_int(body, att_at::n_props), MIN_TEXT_BYTES, "n_props", __func__);
  const int n_trans =
      checked_count(rd, get_int(body, att_at::n_trans), MIN_TEXT_BYTES, "n_trans", __func__);
  a->translations.assign(static_cast<std::size_t>(n_trans), std::string());
  for (std::string& t : a->translations) {
    t = load_text(rd, MAX_SHORT_CHARS, "a translation", __func__);
  }
  // Properties set while the attribute was created would otherwise appear next to the stored ones.
  a->props.clear();
  for (int i = 0; i < n_props; i++) load_property(rd, a);

  const unsigned char* diagnostics = load_record(rd, WARN_ERR_TYPE, WARN_ERR_BODY_BYTES, __func__);
  if (a->warnings_and_errors == nullptr) a->warnings_and_errors = create_warn_err_DS();
  warn_err* we = a->warnings_and_errors;
  // Starts from empty lists, because the expander texts below are appended.
  clear_warn_err_DS(we);
  // The two texts of the record come again in the two text records after it.
  (void)get_text(rd, diagnostics, warn_err_at::unspecified_dummy_warning, SHORT_FIELD,
                 "unspecified_dummy_warning", __func__);
  (void)get_text(rd, diagnostics, warn_err_at::single_valued_warning, SHORT_FIELD,
                 "single_valued_warning", __func__);
  const int n_warnings = checked_count(rd, get_int(diagnostics, warn_err_at::num_expander_warnings),
                                       MIN_TEXT_BYTES, "num_expander_warnings", __func__);
  const int n_errors = checked_count(rd, get_int(diagnostics, warn_err_at::num_expander_errors),
                                     MIN_TEXT_BYTES, "num_expander_errors", __func__);
  for (std::string* text : {&we->unspecified_dummy_warning, &we->single_valued_warning}) {
    *text = load_text(rd, MAX_SHORT_CHARS, "a warning", __func__);
    // Undoes the placeholder of the writer.
    if (*text == EMPTY_TEXT_WORD) text->clear();
  }
  for (int i = 0; i < n_warnings; i++) {
    we->model_expander_warnings.push_back(
        load_text(rd, MAX_TEXT_RECORD_BYTES - 1, "a model-expander warning", __func__));
  }
  for (int i = 0; i < n_errors; i++) {
    we->model_expander_errors.push_back(
        load_text(rd, MAX_TEXT_RECORD_BYTES - 1, "a model-expander error", __func__));
  }
  return a;
}

database_DS load_database_DS(binary_reader* rd) {
  const unsigned char* body = load_record(rd, DATABASE_TYPE, DATABASE_BODY_BYTES, __func__);
  database_DS db = create_database();
  db->data_file = get_text(rd, body, database_at::data_file, NAME_FIELD, "data_file", __func__);
  db->header_file =
      get_text(rd, body, database_at::header_file, NAME_FIELD, "header_file", __func__);
  db->n_data = get_int(body, database_at::n_data);
  // n_atts sizes the table and drives the loop below, so it is tested against the least size of an
  // attribute before it is stored.
  db->n_atts =
      checked_count(rd, get_int(body, database_at::n_atts), MIN_ATT_BYTES, "n_atts", __func__);
  db->input_n_atts = get_int(body, database_at::input_n_atts);
  // The stored size of the attribute table is not trusted: the table holds
  // n_atts entries at least.
  if (db->allo_n_atts < db->n_atts) {
    // New entries are null until the loop below fills them, so none may be used before load_att_DS
    // has returned for its index.
    db->att_info.resize(static_cast<std::size_t>(db->n_atts), nullptr);
    db->allo_n_atts = db->n_atts;
  }
  db->separator_char = static_cast<char>(body[database_at::separator_char]);
  db->comment_char = static_cast<char>(body[database_at::comment_char]);
  db->unknown_token = static_cast<char>(body[database_at::unknown_token]);
  db->num_tsp = get_int(body, database_at::num_tsp);
  // The attributes follow the database record directly and must all be read here, or the cursor
  // would not stand at the first model.
  for (int n = 0; n < db->n_atts; n++)
    db->att_info[static_cast<std::size_t>(n)] = load_att_DS(rd, n);
  // No cases are held.
  db->compressed_p = 1;
  return db;
}

model_DS load_model_DS(binary_reader* rd, database_DS db) {
  const unsigned char* body = load_record(rd, MODEL_TYPE, MODEL_BODY_BYTES, __func__);
  model_DS m = create_read_model_DS(db);
  const std::string id = get_text(rd, body, model_at::id, SHORT_FIELD, "id", __func__);
  // get_text has limited the text to 40 characters, so with the zero byte at most 41 bytes are
  // copied.
  std::memcpy(m->id, id.c_str(), id.size() + 1);
  m->model_file = get_text(rd, body, model_at::model_file, NAME_FIELD, "model_file", __func__);
  // load_class_DS_s looks the model up by this index later.
  m->file_index = get_int(body, model_at::file_index);
  m->data_file = get_text(rd, body, model_at::data_file, NAME_FIELD, "data_file", __func__);
  m->header_file = get_text(rd, body, model_at::header_file, NAME_FIELD, "header_file", __func__);
  m->n_data = get_int(body, model_at::n_data);
  return m;
}

void load_sm_params(binary_reader* rd, const unsigned char* ptype, sm_param* p, int n) {
  p->gamma_term = get_float(ptype, sm_at::gamma_term);
  p->range = get_int(ptype, sm_at::range);
  p->range_m1 = get_float(ptype, sm_at::range_m1);
  p->inv_range = get_float(ptype, sm_at::inv_range);
  p->range_factor = get_float(ptype, sm_at::range_factor);
  // The term reads its values up to range: the vectors below hold n.
  if (p->range != n) {
    refuse(rd, "ERROR: in %s, expecting range %d, the n_atts of the record, found %d \n", __func__,
           n, p->range);
  }
  // The order must be that of dump_sm_params: the three records have the same type and length, so
  // an exchange would not be noticed by the checks.
  p->val_wts = load_floats(rd, n, __func__);
  p->val_probs = load_floats(rd, n, __func__);
  p->val_log_probs = load_floats(rd, n, __func__);
}

void load_mn_cn_params(binary_reader* rd, const unsigned char* ptype, mn_cn_param* p, int n) {
  p->ln_root = get_float(ptype, mn_cn_at::ln_root);
  p->log_ranges = get_float(ptype, mn_cn_at::log_ranges);
  // Reads in the order of dump_mn_cn_params. Vectors and matrix rows are equal in type and length,
  // so nothing but the order tells emp_covar from covariance or factor.
  p->emp_means = load_floats(rd, n, __func__);
  p->emp_covar = load_float_rows(rd, n, __func__);
  p->means = load_floats(rd, n, __func__);
  p->covariance = load_float_rows(rd, n, __func__);
  p->factor = load_float_rows(rd, n, __func__);
  p->min_sigma_2s = load_floats(rd, n, __func__);
  const std::size_t size = static_cast<std::size_t>(n);
  // Working storage that is not in the file; it is sized to n here so that it matches the vectors
  // just read.
  p->values.assign(size, 0.0f);
  p->temp_v.assign(size, 0.0f);
  p->temp_m.assign(size, std::vector<float>(size, 0.0f));
}

template <class NormalParams>
void get_normal_params(const unsigned char* ptype, const std::vector<float NormalParams::*>& fields,
                       NormalParams* p) {
  // Reads float i from 4 * i, the reverse of put_normal_params; the body has room for the 22
  // floats of the longer list.
  for (std::size_t i = 0; i < fields.size(); i++) {
    p->*fields[i] = get_float(ptype, static_cast<int>(4 * i));
  }
}

[[noreturn]] void refuse_term_type(const binary_reader* rd, int code) {
  safe_fprintf(stdout, "load_tparm_DS", "\n load_tparms_DS: unknown type of ENUM MODEL_TYPES =%d\n",
               code);
  refuse(rd, "\n load_tparms_DS: unknown type of ENUM MODEL_TYPES =%d\n", code);
}

tparm_DS load_tparm_DS(binary_reader* rd) {
  const unsigned char* body = load_record(rd, TPARM_TYPE, TPARM_BODY_BYTES, __func__);
  const unsigned char* ptype = body + tparm_at::ptype;
  const int code = get_int(body, tparm_at::tppt);
  // Tested as a number before the cast, so that a code outside the enumeration never becomes a
  // MODEL_TYPES value.
  if (code < static_cast<int>(UNKNOWN) || code > static_cast<int>(SN_CN)) {
    refuse_term_type(rd, code);
  }
  const int n_atts_stored = get_int(body, tparm_at::n_atts);
  // The smallest rest of the file that the term's vectors need: SM three
  // records of n_atts floats, MN_CN 3 n_atts + 3 of them.
  const long long n_vectors = code == static_cast<int>(SM)      ? 3
                              : code == static_cast<int>(MN_CN) ? 3LL * n_atts_stored + 3
                                                                : 0;
  int n_atts = n_atts_stored;
  if (n_vectors > 0) {
    (void)checked_count(rd, n_atts, 4, "n_atts", __func__);  // each vector has n_atts floats
    // Size of one vector record. With n_atts of 2, MN_CN needs 9 records of a header and 8 bytes
    // each. Dividing the bytes left by it avoids multiplying two large numbers.
    const long long vector_bytes = RECORD_HEADER_BYTES + 4LL * n_atts;
    if (n_vectors > static_cast<long long>(bytes_left(rd)) / vector_bytes) {
      refuse(rd,
             "ERROR: in %s, expecting n_atts whose %lld vectors fit the %zu bytes left in the "
             "file, found %d \n",
             __func__, n_vectors, bytes_left(rd), n_atts);
    }
  }
  // Created only after the size tests, so a refused count has not yet built a term.
  tparm_DS t = build_read_tparm_DS();
  t->n_atts = n_atts;
  t->tppt = static_cast<MODEL_TYPES>(code);
  t->n_term = get_int(body, tparm_at::n_term);
  t->n_att = get_int(body, tparm_at::n_att);
  t->n_att_indices = get_int(body, tparm_at::n_att_indices);
  t->n_datum = get_int(body, tparm_at::n_datum);
  t->n_data = get_int(body, tparm_at::n_data);
  t->w_j = get_float(body, tparm_at::w_j);
  t->ranges = get_float(body, tparm_at::ranges);
  t->class_wt = get_float(body, tparm_at::class_wt);
  t->disc_scale = get_float(body, tparm_at::disc_scale);
  t->log_pi = get_float(body, tparm_at::log_pi);
  t->log_att_delta = get_float(body, tparm_at::log_att_delta);
  t->log_delta = get_float(body, tparm_at::log_delta);
  t->wt_m = get_float(body, tparm_at::wt_m);
  t->log_marginal = get_float(body, tparm_at::log_marginal);
  // Working fields: no collecting, no borrowed storage until expansion.
  t->collect = 0;
  t->wts = nullptr;
  t->datum = nullptr;
  t->att_indices = nullptr;
  t->data = nullptr;
  // Chooses the family as the writer did. Calls to refuse and refuse_term_type do not return, so
  // their cases need no break.
  switch (t->tppt) {
    case MN_CN:
      load_mn_cn_params(rd, ptype, &t->mn_cn, n_atts);
      break;
    case SM:
      load_sm_params(rd, ptype, &t->sm, n_atts);
      break;
    case SN_CM:
      get_normal_params(ptype, sn_cm_fields(), &t->sn_cm);
      break;
    case SN_CN:
      get_normal_params(ptype, sn_cn_fields(), &t->sn_cn);
      break;
    case MM_D:
      refuse(rd, "load_mm_d_params not converted from dump_mm_d_params\n");
    case MM_S:
      refuse(rd, "load_mm_s_params not converted from dump_mm_s_params\n");
    case UNKNOWN:
    case IGNORE:
      refuse_term_type(rd, code);
  }
  return t;
}

class_DS load_class_DS_s(binary_reader* rd, int j, const classification* clsf) {
  const unsigned char* body = load_record(rd, CLASS_TYPE, CLASS_BODY_BYTES, __func__);
  // Tested at once, while the cursor stands before the first term; each term needs at least its
  // own record.
  const int num_tparms = checked_count(rd, get_int(body, class_at::num_tparms), MIN_TPARM_BYTES,
                                       "num_tparms", __func__);
  // The weights are not in the file: one per case of the database at most.
  const int n_data = clsf->database->n_data;
  const int num_wts = get_int(body, class_at::num_wts);
  if (num_wts < 0 || num_wts > n_data) {
    refuse(rd, "ERROR: in %s, expecting num_wts of 0 to %d, the cases of the database, found %d \n",
           __func__, n_data, num_wts);
  }
  // A record that breaks its family's rules (a zero sigma, an infinite
  // log_delta) would give every later trial an infinite or NaN score.
  std::vector<tparm_DS> tparms;
  for (int k = 0; k < num_tparms; k++) {
    // Each term is checked right after it is read, so the message can name its number k in class
    // j.
    tparms.push_back(load_tparm_DS(rd));
    tparm_fault fault;
    if (tparm_invariants_p(tparms.back(), &fault) == 0) {
      refuse(rd, "ERROR: in %s, expecting %s in term %d of class %d, found %.7e \n", __func__,
             tparm_fault_expected(fault).c_str(), k, j, fault.value);
    }
  }
  // Stands after the terms in the file, so the model is known only now and the terms wait in a
  // local list until the class exists.
  const int file_index = get_int(load_record(rd, INT_TYPE, 4, __func__), 0);
  model_DS m = model_with_file_index(clsf->models, file_index);
  if (m == nullptr) {
    refuse(rd, "ERROR: in %s, expecting the file_index of one of the %d models, found %d \n",
           __func__, clsf_num_models(clsf), file_index);
  }
  // The class is built from its model first and then overwritten with the stored values, so these
  // assignments must come after the call.
  class_DS c = build_compressed_class_DS(m);
  c->w_j = get_float(body, class_at::w_j);
  c->log_w_j = get_float(body, class_at::log_w_j);
  c->pi_j = get_float(body, class_at::pi_j);
  c->log_pi_j = get_float(body, class_at::log_pi_j);
  c->log_a_w_s_h_pi_theta = get_double(body, class_at::log_a_w_s_h_pi_theta);
  c->log_a_w_s_h_j = get_double(body, class_at::log_a_w_s_h_j);
  c->known_parms_p = get_int(body, class_at::known_parms_p);
  // Moves the term pointers into the class; the local list is not used again.
  c->tparms = std::move(tparms);
  // Influence values come from the reports; the case weights come back zeroed.
  c->i_values.clear();
  c->i_sum = 0.0f;
  c->max_i_value = 0.0f;
  c->num_wts = num_wts;
  // Sized by num_wts, so the length of the vector and the stored number agree even though the
  // values are zeros until they are computed again.
  c->wts.assign(static_cast<std::size_t>(num_wts), 0.0f);
  c->next = nullptr;
  return c;
}

// The first word of a text record, which must be keyword.
void load_keyword(binary_reader* rd, const char* keyword, const char* caller) {
  const std::string text = load_text(rd, MAX_TEXT_RECORD_BYTES - 1, "a keyword", caller);
  // Only the first word is compared. The number after "model_DS_ptr" is not looked at; models are
  // matched by position.
  if (text.substr(0, text.find(' ')) != keyword) {
    refuse(rd, "ERROR: expecting \"%s\", found \"%s\"\n", keyword, text.c_str());
  }
}

// The classification whose CLASSIFICATION_TYPE body was just read.
clsf_DS load_clsf(binary_reader* rd, const unsigned char* body, int index) {
  clsf_DS clsf = create_clsf_DS();
  clsf->log_p_x_h_pi_theta = get_double(body, clsf_at::log_p_x_h_pi_theta);
  clsf->log_a_x_h = get_double(body, clsf_at::log_a_x_h);
  clsf->min_class_wt = get_float(body, clsf_at::min_class_wt);
  // The bound on the class count divides the cases by it: a negative or
  // non-finite weight has no class count.
  if (!(clsf->min_class_wt >= 0.0f) || std::isinf(clsf->min_class_wt)) {
    refuse(rd, "ERROR: in %s, expecting min_class_wt finite and 0 or more, found %.7e \n",
           __func__, static_cast<double>(clsf->min_class_wt));
  }
  // Both numbers are held until the cursor has reached the records they count, because
  // checked_count measures against the bytes left at that point.
  const int num_models = get_int(body, clsf_at::num_models);
  const int n_classes = get_int(body, clsf_at::n_classes);
  if (index == 0) {
    // The database comes before the models, which are created for it, and before the classes,
    // whose num_wts is tested against its n_data.
    clsf->database = load_database_DS(rd);
    checked_count(rd, num_models, RECORD_HEADER_BYTES + MODEL_BODY_BYTES, "num_models", __func__);
    for (int m = 0; m < num_models; m++) clsf->models.push_back(load_model_DS(rd, clsf->database));
  } else {
    // The caller appends each finished classification to seq, so for an index above 0 entry 0 is
    // present.
    const classification* first = rd->seq[0];
    load_keyword(rd, "database_DS_ptr", __func__);
    // The later classifications share the first one's models, so they must
    // have as many.
    if (num_models != clsf_num_models(first)) {
      refuse(rd,
             "ERROR: in %s, expecting num_models %d, those of the first classification, found "
             "%d \n",
             __func__, clsf_num_models(first), num_models);
    }
    for (int m = 0; m < num_models; m++) {
      load_keyword(rd, "model_DS_ptr", __func__);
    }
    // Copies pointers: the later classification uses the same database and model objects as the
    // first, not copies of them.
    clsf->database = first->database;
    clsf->models = first->models;
  }
  checked_count(rd, n_classes, MIN_CLASS_BYTES, "n_classes", __func__);
  for (int j = 0; j < n_classes; j++) {
    // The classification is passed along because its database and models are needed for the class;
    // both must be set before this loop.
    clsf->classes.push_back(load_class_DS_s(rd, j, clsf));
    // Raised with each class, so n_classes agrees with the list at every step.
    clsf->n_classes = j + 1;
  }
  // The seconds, J and cycles a continued trial goes on from, each 0 or
  // more: a negative cycle count would run the trial for as many cycles as
  // its magnitude.
  const unsigned char* progress = load_record(rd, CHECKPOINT_TYPE, CHECKPOINT_BODY_BYTES, __func__);
  // Comes from create_clsf_DS; the table below takes the addresses of its counters.
  checkpoint* ck = clsf->checkpoint;
  const struct {
    const char* name;
    int at;
    int* field;
  } counts[] = {
      {"accumulated_try_time", checkpoint_at::accumulated_try_time, &ck->accumulated_try_time},
      {"current_try_j_in", checkpoint_at::current_try_j_in, &ck->current_try_j_in},
      {"current_cycle", checkpoint_at::current_cycle, &ck->current_cycle}};
  // The value is stored through the pointer first and tested afterwards; a negative one ends the
  // run.
  for (const auto& c : counts) {
    *c.field = get_int(progress, c.at);
    if (*c.field < 0) {
      refuse(rd, "ERROR: in %s, expecting %s of 0 or more, found %d \n", __func__, c.name,
             *c.field);
    }
  }
  clsf->next = nullptr;
  clsf->reports = nullptr;
  return clsf;
}

// The two words of the version record: "vd_version" and a number whose
// whole part is 1 or more.
void load_version(binary_reader* rd, const std::string& text) {
  const std::size_t blank = text.find(' ');
  const std::string word_1 = text.substr(0, blank);
  // A text without a blank gives an empty second word, as substr(npos + 1) must not be relied on.
  // What follows a second blank is cut off, so "vd_version 1.5 x" yields "1.5".
  std::string word_2 = blank == std::string::npos ? std::string() : text.substr(blank + 1);
  word_2 = word_2.substr(0, word_2.find(' '));
  int float_p = 0;
  const double version = atof_p(word_2.c_str(), &float_p);
  // The conversion to int cuts the fraction: 0.9 gives 0 and is refused, 1.5 gives 1 and passes.
  if (word_1 != "vd_version" || float_p == 0 || static_cast<int>(version) < 1) {
    refuse(rd, "ERROR: expecting \"RES-B:vd_version n.n\", found \"%s %s\" \n", word_1.c_str(),
           word_2.c_str());
  }
}

}  // namespace

void safe_fwrite(std::FILE* save_fp, const void* data, int data_length,
                 results_data_types data_type, const char* caller) {
  // data_length does not count the zero byte, the stored length does: "abc" is given as 3, stored
  // as 4 and followed by its zero. An empty text still has a body of one byte.
  const int length = data_type == CHAR_TYPE ? data_length + 1 : data_length;
  unsigned char header[RECORD_HEADER_BYTES] = {};
  put_int(header, 0, static_cast<int>(data_type));
  put_int(header, 4, length);
  if (std::fwrite(header, 1, sizeof header, save_fp) != sizeof header) {
    // Saved before the message is printed, since printing may change errno.
    const int error = errno;
    safe_fprintf(stderr, __func__, "ERROR: fwrite failed -- called by %s\n", caller);
    stop_failed_save(error);
  }
  // Records without a body end after the header, so data may be null for them; the end mark and
  // the dummy statistics use this.
  if (length <= 0) return;
  const std::size_t n = static_cast<std::size_t>(data_length);
  const unsigned char zero = 0;
  // The zero byte is written apart from the data, so the caller's text need not contain one. For
  // an empty text only the zero byte is written.
  if ((n > 0 && std::fwrite(data, 1, n, save_fp) != n) ||
      (data_type == CHAR_TYPE && std::fwrite(&zero, 1, 1, save_fp) != 1)) {
    const int error = errno;
    safe_fprintf(stderr, __func__, "ERROR: write failed -- called by %s\n", caller);
    stop_failed_save(error);
  }
}

void dump_clsf_seq(const clsf_DS* clsf_seq, int num, std::FILE* results_fp) {
  // The leading "#" is what lets the reader skip this text and those of the loop below. With three
  // classifications it ends in "0 -> 2".
  dump_text(results_fp, format_text("# ordered sequence of clsf_DS's: 0 -> %d", num - 1),
            MAX_TEXT_RECORD_BYTES - 1, "a comment", __func__);
  for (int i = 0; i < num; i++) {
    dump_text(results_fp, format_text("# clsf_DS %d: log_a_x_h = %.7e", i, clsf_seq[i]->log_a_x_h),
              MAX_TEXT_RECORD_BYTES - 1, "a comment", __func__);
  }
  // The first text without "#" and so the end of the comments for the reader; it must stand
  // between them and the first classification.
  dump_text(results_fp, format_text("vd_version %.1f", d(VD_VERSION)), MAX_TEXT_RECORD_BYTES - 1,
            "the version", __func__);
  // The position i decides what is written: 0 brings the database and models, and the later ones
  // only refer to them. The first must therefore be written first.
  for (int i = 0; i < num; i++) dump_clsf_DS(clsf_seq[i], i, results_fp);
  // A classification record of length 0 marks the end of the sequence; without it the reader would
  // look for another header and refuse the file.
  safe_fwrite(results_fp, nullptr, 0, CLASSIFICATION_TYPE, __func__);
}

std::vector<clsf_DS> load_clsf_seq(std::FILE* results_file_fp, const char* results_file_ptr,
                                   int expand_p, int want_wts_p, int update_wts_p,
                                   const int* expand_list) {
  // The reader lives on the stack, so the file's bytes are released on return. The classifications
  // are held by pointer and remain for the caller.
  binary_reader reader;
  binary_reader* rd = &reader;
  rd->file_name = results_file_ptr;
  {
    unsigned char chunk[1 << 16];
    std::size_t n = 0;
    // fread returns 0 at the end of the file and on an error alike, so ferror has to tell them
    // apart after the loop.
    while ((n = std::fread(chunk, 1, sizeof chunk, results_file_fp)) > 0) {
      rd->bytes.insert(rd->bytes.end(), chunk, chunk + n);
    }
    if (std::ferror(results_file_fp) != 0) {
      user_error("ERROR: results file: %s%s could not be read: %s\n", dir_prefix(results_file_ptr),
                 results_file_ptr, std::strerror(errno));
    }
  }

  // Comment texts, then the version.
  std::string text;
  // Stops at the first text that is empty or does not begin with "#". That text is already read
  // and goes to load_version as it is.
  do {
    text = load_text(rd, MAX_TEXT_RECORD_BYTES - 1, "a comment", __func__);
  } while (!text.empty() && text[0] == '#');
  load_version(rd, text);

  // There is no stored number of classifications; the loop ends at the empty record.
  for (int index = 0;; index++) {
    const record_header h = read_header(rd, __func__);
    check_load_header(rd, h.type, CLASSIFICATION_TYPE, __func__);
    // Must be tested before read_body, which expects the full length and would refuse the end
    // mark.
    if (h.length == 0) break;
    const unsigned char* body = read_body(rd, h, CLSF_BODY_BYTES, __func__);
    clsf_DS clsf = load_clsf(rd, body, index);
    // Appended before the next two steps, so that seq[0] exists for the first classification too,
    // where it is the classification itself.
    rd->seq.push_back(clsf);
    if (clsf->database->compressed_p == 1) share_compressed_records(clsf, rd->seq[0]);
    // The list counts classifications from 1, the loop from 0.
    if (expand_this_clsf_p(expand_p, expand_list, index + 1) == 1) {
      expand_clsf(clsf, want_wts_p, update_wts_p);
    }
  }

  const int n = static_cast<int>(rd->seq.size());
  const std::string msg =
      format_text("ADVISORY:    loaded %d classification%s from \n             %s%s\n", n,
                  n == 1 ? "" : "s", dir_prefix(results_file_ptr), results_file_ptr);
  to_screen_and_log_file(msg, G_log_file_fp, G_stream, 1);
  // Returned in file order, with an empty list when the end mark follows the version directly.
  return rd->seq;
}

}  // namespace vandrel
