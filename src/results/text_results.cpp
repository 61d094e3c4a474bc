// results/text_results.cpp -- writes and reads the text form of a sequence
// of classifications. The writer prints every line through safe_fprintf with
// its own name as caller; the reader takes the file line by line, with no
// limit on a line's length (a line may hold two full file names), checks the
// keyword lines and the block indices, and parses the value lines with the
// conversions that wrote them. Vectors and matrices are read token by token,
// so their line breaks do not matter. Stored texts that may hold line feeds
// (the model-expander warnings and errors) are written with "\n" and "\\"
// escapes, one text per line, so that the reader stays in step.
#include "results/text_results.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "data/data_file.h"
#include "data/database_registry.h"
#include "data/header_file.h"
#include "data/tokenizer.h"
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

namespace {

[[nodiscard]] inline double d(float x) { return static_cast<double>(x); }

const char* const EMPTY_TEXT_WORD = "NULL";  // an empty diagnostic text in the file

// ---------------------------------------------------------------- texts

// One stored text as one line: '\\' becomes "\\\\" and a line feed "\\n".
std::string escape_line_text(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 4);
  for (const char ch : text) {
    if (ch == '\\') {
      out += "\\\\";
    } else if (ch == '\n') {
      out += "\\n";
    } else {
      out += ch;
    }
  }
  return out;
}

// The inverse of escape_line_text; a '\\' before any other character stays.
std::string unescape_line_text(const std::string& line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == 'n')) {
      out += line[i + 1] == 'n' ? '\n' : '\\';
      ++i;
    } else {
      out += line[i];
    }
  }
  return out;
}

// The first n values of a vector the record must hold; a shorter one is an
// inconsistency of the record, not of any input.
const float* checked_values(const std::vector<float>& values, int n, const char* name) {
  if (static_cast<int>(values.size()) < n) {
    internal_error("ERROR: %s holds %d values, %d expected\n", name,
                   static_cast<int>(values.size()), n);
  }
  return values.data();
}

// ---------------------------------------------------------------- writer

void write_att_DS(const att* a, int n, std::FILE* stream) {
  safe_fprintf(stream, __func__, "att_DS %d\n", n);
  safe_fprintf(stream, __func__, "type, subtype, dscrp\n");
  safe_fprintf(stream, __func__, "%s %s \"%s\" \n", a->type, a->sub_type, a->dscrp);
  if (eqstring(a->type, "real")) {
    const real_stats* r = a->r_statistics;
    safe_fprintf(stream, __func__, "real_stats_DS\n");
    safe_fprintf(stream, __func__, "count, max, min, mean, var\n");
    safe_fprintf(stream, __func__, "%d %.7e %.7e %.7e %.7e\n", r->count, d(r->mx), d(r->mn),
                 d(r->mean), d(r->var));
  } else if (eqstring(a->type, "discrete")) {
    const discrete_stats* s = a->d_statistics;
    safe_fprintf(stream, __func__, "discrete_stats_DS\n");
    safe_fprintf(stream, __func__, "range, n_observed\n");
    safe_fprintf(stream, __func__, "%d %d\n", s->range, s->n_observed);
    if (static_cast<int>(s->observed.size()) < s->range) {
      internal_error("ERROR: att_DS %d holds %d observed counts for range %d\n", n,
                     static_cast<int>(s->observed.size()), s->range);
    }
    for (int i = 0; i < s->range; i++) {
      safe_fprintf(stream, __func__, "%d %d\n", i, s->observed[static_cast<std::size_t>(i)]);
    }
  } else if (eqstring(a->type, "dummy")) {
    safe_fprintf(stream, __func__, "dummy_stats_DS\n");
    safe_fprintf(stream, __func__, "%d\n", 0);
    return;
  } else {
    user_error("\nERROR: att_info->type %s not handled\n", a->type);
  }

  safe_fprintf(stream, __func__, "n_props, range, zero_point, n_trans\n");
  safe_fprintf(stream, __func__, "%d %d %f %d\n", att_n_props(a), a->range, d(a->zero_point),
               att_n_trans(a));
  safe_fprintf(stream, __func__, "translations_DS\n");
  if (a->translations.empty()) safe_fprintf(stream, __func__, "%d\n", 0);
  for (std::size_t i = 0; i < a->translations.size(); i++) {
    safe_fprintf(stream, __func__, "%d %s\n", static_cast<int>(i), a->translations[i].c_str());
  }
  safe_fprintf(stream, __func__, "props_DS\n");
  if (a->props.empty()) safe_fprintf(stream, __func__, "%d\n", 0);
  for (const att_property& p : a->props) {
    if (p.type == "int") {
      // An int property holds a list; the only list the program makes is a
      // derived attribute's one source number.
      const int value = p.int_values.empty() ? 0 : p.int_values.front();
      safe_fprintf(stream, __func__, "%s %s %d\n", p.name.c_str(), p.type.c_str(), value);
    } else if (p.type == "flt") {
      safe_fprintf(stream, __func__, "%s %s %f\n", p.name.c_str(), p.type.c_str(),
                   d(p.flt_value));
    } else if (p.type == "str") {
      safe_fprintf(stream, __func__, "%s %s %s\n", p.name.c_str(), p.type.c_str(),
                   p.str_value.c_str());
    } else {
      internal_error("ERROR: property list type %s, not handled!\n", p.type.c_str());
    }
  }

  static const warn_err no_diagnostics;
  const warn_err* we = a->warnings_and_errors != nullptr ? a->warnings_and_errors : &no_diagnostics;
  safe_fprintf(stream, __func__, "warn_err_DS\n");
  safe_fprintf(stream, __func__,
               "unspecified_dummy_warning, single_valued_warning, num_expander_warnings, "
               "num_expander_errors\n");
  safe_fprintf(stream, __func__, "%s %s %d %d\n",
               we->unspecified_dummy_warning.empty() ? EMPTY_TEXT_WORD
                                                     : we->unspecified_dummy_warning.c_str(),
               we->single_valued_warning.empty() ? EMPTY_TEXT_WORD
                                                 : we->single_valued_warning.c_str(),
               static_cast<int>(we->model_expander_warnings.size()),
               static_cast<int>(we->model_expander_errors.size()));
  for (const std::string& text : we->model_expander_warnings) {
    safe_fprintf(stream, __func__, "%s\n", escape_line_text(text).c_str());
  }
  for (const std::string& text : we->model_expander_errors) {
    safe_fprintf(stream, __func__, "%s\n", escape_line_text(text).c_str());
  }
  safe_fprintf(stream, __func__, "rel_error, error, missing\n");
  safe_fprintf(stream, __func__, "%.7e %.7e %d\n", d(a->rel_error), d(a->error), a->missing);
}

void write_database_DS(const database* db, std::FILE* stream) {
  safe_fprintf(stream, __func__, "database_DS\n");
  safe_fprintf(stream, __func__, "data_file, header_file\n");
  safe_fprintf(stream, __func__, "%s %s\n", db->data_file.c_str(), db->header_file.c_str());
  safe_fprintf(stream, __func__, "n_data, n_atts, input_n_atts\n");
  safe_fprintf(stream, __func__, "%d %d %d\n", db->n_data, db->n_atts, db->input_n_atts);
  for (int n = 0; n < db->n_atts; n++) {
    write_att_DS(db->att_info[static_cast<std::size_t>(n)], n, stream);
  }
}

void write_model_DS(const model* m, int index, const database* db, std::FILE* stream) {
  safe_fprintf(stream, __func__, "model_DS %d\n", index);
  safe_fprintf(stream, __func__, "id, file_index\n");
  safe_fprintf(stream, __func__, "%s %d\n", m->id, m->file_index);
  safe_fprintf(stream, __func__, "model_file\n");
  safe_fprintf(stream, __func__, "%s \n", m->model_file.c_str());
  safe_fprintf(stream, __func__, "data_file, header_file, n_data\n");
  safe_fprintf(stream, __func__, "%s %s %d\n", db->data_file.c_str(), db->header_file.c_str(),
               db->n_data);
}

void write_sm_params(const sm_param* p, int n, std::FILE* stream) {
  safe_fprintf(stream, __func__, "sm_params\n");
  safe_fprintf(stream, __func__, "gamma_term, range, range_m1, inv_range, range_factor\n");
  safe_fprintf(stream, __func__, "%.7e %d %.7e %.7e %.7e \n", d(p->gamma_term), p->range,
               d(p->range_m1), d(p->inv_range), d(p->range_factor));
  safe_fprintf(stream, __func__, "val_wts\n");
  write_vector_float(checked_values(p->val_wts, n, "val_wts"), n, stream);
  safe_fprintf(stream, __func__, "val_probs\n");
  write_vector_float(checked_values(p->val_probs, n, "val_probs"), n, stream);
  safe_fprintf(stream, __func__, "val_log_probs\n");
  write_vector_float(checked_values(p->val_log_probs, n, "val_log_probs"), n, stream);
}

// The lines the two single normal records have in common, up to the label of
// the last value line.
template <class NormalParams>
void write_normal_params_common(const NormalParams* p, std::FILE* stream, const char* caller) {
  safe_fprintf(stream, caller, "weighted_mean, weighted_var, mean\n");
  safe_fprintf(stream, caller, "%.7e %.7e %.7e\n", d(p->weighted_mean), d(p->weighted_var),
               d(p->mean));
  safe_fprintf(stream, caller, "sigma, log_sigma, variance, log_variance, inv_variance\n");
  safe_fprintf(stream, caller, "%.7e %.7e %.7e %.7e %.7e\n", d(p->sigma), d(p->log_sigma),
               d(p->variance), d(p->log_variance), d(p->inv_variance));
  safe_fprintf(stream, caller, "ll_min_diff, skewness, kurtosis\n");
  safe_fprintf(stream, caller, "%.7e %.7e %.7e\n", d(p->ll_min_diff), d(p->skewness),
               d(p->kurtosis));
  safe_fprintf(stream, caller, "prior_sigma_min_2, prior_mean_mean, prior_mean_sigma\n");
  safe_fprintf(stream, caller, " %.7e %.7e %.7e\n", d(p->prior_sigma_min_2),
               d(p->prior_mean_mean), d(p->prior_mean_sigma));
  safe_fprintf(stream, caller,
               "prior_sigmas_term, prior_sigma_max_2, prior_mean_var, prior_known_prior\n");
}

void write_sn_cm_params(const sn_cm_param* p, std::FILE* stream) {
  safe_fprintf(stream, __func__, "sn_cm_params\n");
  safe_fprintf(stream, __func__, "known_wt, known_prob, known_log_prob, unknown_log_prob\n");
  safe_fprintf(stream, __func__, "%.7e %.7e %.7e %.7e\n", d(p->known_wt), d(p->known_prob),
               d(p->known_log_prob), d(p->unknown_log_prob));
  write_normal_params_common(p, stream, __func__);
  safe_fprintf(stream, __func__, "%.7e %.7e %.7e %.7e\n", d(p->prior_sigmas_term),
               d(p->prior_sigma_max_2), d(p->prior_mean_var), d(p->prior_known_prior));
}

void write_sn_cn_params(const sn_cn_param* p, std::FILE* stream) {
  safe_fprintf(stream, __func__, "sn_cn_params\n");
  write_normal_params_common(p, stream, __func__);
  safe_fprintf(stream, __func__, "%.7e %.7e %.7e\n", d(p->prior_sigmas_term),
               d(p->prior_sigma_max_2), d(p->prior_mean_var));
}

void write_mn_cn_params(const mn_cn_param* p, int n, std::FILE* stream) {
  safe_fprintf(stream, __func__, "mn_cn_params\n");
  safe_fprintf(stream, __func__, "ln_root log_ranges\n");
  safe_fprintf(stream, __func__, "%.7e %.7e\n", d(p->ln_root), d(p->log_ranges));
  safe_fprintf(stream, __func__, "emp_means\n");
  write_vector_float(checked_values(p->emp_means, n, "emp_means"), n, stream);
  safe_fprintf(stream, __func__, "emp_covar\n");
  write_matrix_float(p->emp_covar, n, n, stream);
  safe_fprintf(stream, __func__, "means\n");
  write_vector_float(checked_values(p->means, n, "means"), n, stream);
  safe_fprintf(stream, __func__, "covariance\n");
  write_matrix_float(p->covariance, n, n, stream);
  safe_fprintf(stream, __func__, "factor\n");
  write_matrix_float(p->factor, n, n, stream);
  safe_fprintf(stream, __func__, "min_sigma_2s\n");
  write_vector_float(checked_values(p->min_sigma_2s, n, "min_sigma_2s"), n, stream);
}

void write_tparm_DS(const new_term_params* t, int k, std::FILE* stream) {
  safe_fprintf(stream, __func__, "tparm_DS %d\n", k);
  safe_fprintf(stream, __func__, "n_atts, tppt(type)\n");
  safe_fprintf(stream, __func__, "%d %d ", t->n_atts, static_cast<int>(t->tppt));
  int written = 0;
  switch (t->tppt) {
    case MN_CN:
      write_mn_cn_params(&t->mn_cn, t->n_atts, stream);
      written = 1;
      break;
    case SM:
      write_sm_params(&t->sm, t->n_atts, stream);
      written = 1;
      break;
    case SN_CM:
      write_sn_cm_params(&t->sn_cm, stream);
      written = 1;
      break;
    case SN_CN:
      write_sn_cn_params(&t->sn_cn, stream);
      written = 1;
      break;
    case UNKNOWN:
    case IGNORE:
    case MM_D:  // registered, but no term of a model can have this family
    case MM_S:
      break;
  }
  if (written == 0) {
    const int code = static_cast<int>(t->tppt);
    safe_fprintf(stdout, __func__, "\n write_tparms_DS: unknown type of enum MODEL_TYPES=%d\n",
                 code);
    internal_error("\n write_tparms_DS: unknown type of enum MODEL_TYPES=%d\n", code);
  }
  safe_fprintf(stream, __func__, "n_term, n_att, n_att_indices, n_datum, n_data\n");
  safe_fprintf(stream, __func__, "%d %d %d %d %d\n", t->n_term, t->n_att, t->n_att_indices,
               t->n_datum, t->n_data);
  safe_fprintf(stream, __func__, "w_j, ranges, class_wt, disc_scale\n");
  safe_fprintf(stream, __func__, "%.7e %.7e %.7e %.7e\n", d(t->w_j), d(t->ranges),
               d(t->class_wt), d(t->disc_scale));
  safe_fprintf(stream, __func__, "log_pi, log_att_delta, log_delta, wt_m, log_marginal\n");
  safe_fprintf(stream, __func__, "%.7e %.7e %.7e %.7e %.7e\n", d(t->log_pi),
               d(t->log_att_delta), d(t->log_delta), d(t->wt_m), d(t->log_marginal));
}

void write_class_DS_s(const class_record* c, int j, std::FILE* stream) {
  safe_fprintf(stream, __func__, "class_DS %d\n", j);
  safe_fprintf(stream, __func__, "w_j, pi_j\n");
  safe_fprintf(stream, __func__, "%.7e %.7e\n", d(c->w_j), d(c->pi_j));
  safe_fprintf(stream, __func__, "log_pi_j, log_a_w_s_h_pi_theta, log_a_w_s_h_j\n");
  safe_fprintf(stream, __func__, "%.7e %.7e %.7e\n", d(c->log_pi_j), c->log_a_w_s_h_pi_theta,
               c->log_a_w_s_h_j);
  safe_fprintf(stream, __func__, "known_parms_p, num_tparms\n");
  safe_fprintf(stream, __func__, "%d %d\n", c->known_parms_p, class_num_tparms(c));
  for (int k = 0; k < class_num_tparms(c); k++) {
    write_tparm_DS(c->tparms[static_cast<std::size_t>(k)], k, stream);
  }
  safe_fprintf(stream, __func__, "num_wts\n");
  safe_fprintf(stream, __func__, "%d\n", c->num_wts);
  safe_fprintf(stream, __func__, "model_DS_ptr %d\n", c->model->file_index);
}

void write_clsf_DS(const classification* clsf, int index, std::FILE* stream) {
  safe_fprintf(stream, __func__, "clsf_DS %d\n", index);
  safe_fprintf(stream, __func__, "log_p_x_h_pi_theta, log_a_x_h\n");
  safe_fprintf(stream, __func__, "%.7e %.7e\n", clsf->log_p_x_h_pi_theta, clsf->log_a_x_h);
  if (index == 0) {
    write_database_DS(clsf->database, stream);
  } else {
    safe_fprintf(stream, __func__, "database_DS_ptr\n");
  }
  safe_fprintf(stream, __func__, "num_models\n");
  safe_fprintf(stream, __func__, "%d\n", clsf_num_models(clsf));
  for (int m = 0; m < clsf_num_models(clsf); m++) {
    if (index == 0) {
      write_model_DS(clsf->models[static_cast<std::size_t>(m)], m, clsf->database, stream);
    } else {
      safe_fprintf(stream, __func__, "model_DS_ptr %d\n", m);
    }
  }
  safe_fprintf(stream, __func__, "n_classes\n");
  safe_fprintf(stream, __func__, "%d\n", clsf->n_classes);
  for (int j = 0; j < clsf->n_classes; j++) {
    write_class_DS_s(clsf->classes[static_cast<std::size_t>(j)], j, stream);
  }
  safe_fprintf(stream, __func__, "min_class_wt\n");
  safe_fprintf(stream, __func__, "%.7f\n", d(clsf->min_class_wt));
  static const checkpoint no_checkpoint;
  const checkpoint* ck = clsf->checkpoint != nullptr ? clsf->checkpoint : &no_checkpoint;
  safe_fprintf(stream, __func__, "chkpt_DS\n");
  safe_fprintf(stream, __func__, "accumulated_try_time, current_try_j_in, current_cycle\n");
  safe_fprintf(stream, __func__, "%d %d %d\n", ck->accumulated_try_time, ck->current_try_j_in,
               ck->current_cycle);
}

// ---------------------------------------------------------------- reader

// The state of one reading: the stream, the last line read (without its
// line end), and the classifications read so far.
struct text_reader {
  std::FILE* stream = nullptr;
  std::string line;
  int version = 0;  // whole part of the file's version; passed along, not otherwise used
  int whole_line_p = 0;  // 1 when the last line read ended with its line feed
  long end_offset = -1;  // size of the file in bytes; -1 when the stream cannot seek
  std::vector<clsf_DS> seq;
};

// Reads the next line into rd->line, dropping its line feed (and a carriage
// return before it). 0 at the end of the file with nothing read.
int next_line(text_reader* rd) {
  rd->line.clear();
  int ch = 0;
  int got = 0;
  while ((ch = getc_unlocked(rd->stream)) != EOF) {
    got = 1;
    if (ch == '\n') break;
    rd->line += static_cast<char>(ch);
  }
  rd->whole_line_p = ch == '\n' ? 1 : 0;
  if (!rd->line.empty() && rd->line.back() == '\r') rd->line.pop_back();
  return got;
}

// The blank- or tab-separated words of a line.
std::vector<std::string> line_words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// 1 when the line's first word is keyword.
int keyword_line_p(const std::string& line, const char* keyword) {
  const std::vector<std::string> words = line_words(line);
  return !words.empty() && words[0] == keyword ? 1 : 0;
}

// 1 when the line is keyword followed by the integer index.
int indexed_line_p(const std::string& line, const char* keyword, int index) {
  const std::vector<std::string> words = line_words(line);
  if (words.size() < 2 || words[0] != keyword) return 0;
  int integer_p = 0;
  const int value = atoi_p(words[1].c_str(), &integer_p);
  return integer_p == 1 && value == index ? 1 : 0;
}

// Reads a keyword line that the layout checks by its first word.
void expect_keyword(text_reader* rd, const char* keyword) {
  next_line(rd);
  if (keyword_line_p(rd->line, keyword) == 0) {
    malformed_file_error("ERROR: expecting \"%s\", found \"%s\"\n", keyword, rd->line.c_str());
  }
}

// Skips a label line; labels are not checked.
void skip_label(text_reader* rd) { next_line(rd); }

// A count that sizes storage; a negative one cannot come from the writer.
// Each of the entries it counts (a line, or a value with its blank) takes at
// least one byte of what follows in the file, so a count beyond the bytes
// left is damaged and must not size an allocation. n_entries is the number
// of entries the count stands for: the count itself, or its square for a
// matrix.
int checked_count(const text_reader* rd, int count, const char* what,
                  long long n_entries = -1) {
  if (count < 0) malformed_file_error("ERROR: expecting %s of 0 or more, found %d\n", what, count);
  if (n_entries < 0) n_entries = count;
  const long here = rd->end_offset < 0 ? -1 : std::ftell(rd->stream);
  if (here >= 0 && n_entries > rd->end_offset - here) {
    malformed_file_error(
        "ERROR: expecting %s of at most %ld, the bytes left in the file, found %d\n", what,
        rd->end_offset - here, count);
  }
  return count;
}

// A keyword line and the count on the line after it.
int read_keyword_count(text_reader* rd, const char* keyword) {
  expect_keyword(rd, keyword);
  next_line(rd);
  int count = 0;
  std::sscanf(rd->line.c_str(), "%d", &count);
  return checked_count(rd, count, keyword);
}

// The text of a word, cut to the width of a short text.
void copy_short_text(char* dest, const std::string& word) {
  std::snprintf(dest, SHORT_STR_LEN, "%s", word.c_str());
}

att_DS read_att_DS(text_reader* rd, int n) {
  next_line(rd);
  if (indexed_line_p(rd->line, "att_DS", n) == 0) {
    malformed_file_error("ERROR: expecting \"att_DS\" and n_att = %d, found \"%s\"\n", n,
                         rd->line.c_str());
  }
  skip_label(rd);  // type, subtype, dscrp
  next_line(rd);
  std::vector<std::string> tokens;
  const std::string type_line = rd->line + "\n";
  (void)split_line_tokens(type_line, ' ', 0, "", &tokens);
  if (tokens.size() != 3) {
    malformed_file_error(
        "ERROR: expecting type, subtype and \"dscrp\" of att_DS %d, found \"%s\"\n", n,
        rd->line.c_str());
  }
  const std::string& type = tokens[0];
  if (type != "real" && type != "discrete" && type != "dummy") {
    malformed_file_error("\nERROR: att_info->type %s not handled\n", type.c_str());
  }
  if (tokens[1].size() >= static_cast<std::size_t>(SHORT_STR_LEN)) {
    malformed_file_error(
        "ERROR: expecting a subtype of at most %d characters in att_DS %d, found \"%s\"\n",
        SHORT_STR_LEN - 1, n, tokens[1].c_str());
  }
  att_DS a = create_read_att_DS(n, type.c_str(), tokens[1].c_str(), tokens[2].c_str());

  if (type == "real") {
    skip_label(rd);  // real_stats_DS
    skip_label(rd);  // count, max, min, mean, var
    next_line(rd);
    real_stats* r = a->r_statistics;
    std::sscanf(rd->line.c_str(), "%d %e %e %e %e", &r->count, &r->mx, &r->mn, &r->mean, &r->var);
  } else if (type == "discrete") {
    skip_label(rd);  // discrete_stats_DS
    skip_label(rd);  // range, n_observed
    next_line(rd);
    discrete_stats* s = a->d_statistics;
    std::sscanf(rd->line.c_str(), "%d %d", &s->range, &s->n_observed);
    s->observed.assign(static_cast<std::size_t>(checked_count(rd, s->range, "a range")), 0);
    for (int i = 0; i < s->range; i++) {
      next_line(rd);
      int index = -1;
      int count = 0;
      if (std::sscanf(rd->line.c_str(), "%d %d", &index, &count) < 1 || index != i) {
        malformed_file_error("ERROR: expecting observed[%d], found \"%s\"\n", i, rd->line.c_str());
      }
      s->observed[static_cast<std::size_t>(i)] = count;
    }
  } else {
    skip_label(rd);  // dummy_stats_DS
    skip_label(rd);  // 0
    a->range = 0;
    a->zero_point = 0.0f;
    a->rel_error = 0.0f;
    a->error = 0.0f;
    a->missing = 0;
    return a;
  }

  skip_label(rd);  // n_props, range, zero_point, n_trans
  next_line(rd);
  int n_props = 0;
  int n_trans = 0;
  std::sscanf(rd->line.c_str(), "%d %d %f %d", &n_props, &a->range, &a->zero_point, &n_trans);
  checked_count(rd, n_props, "n_props");
  checked_count(rd, n_trans, "n_trans");

  skip_label(rd);  // translations_DS
  if (n_trans == 0) skip_label(rd);  // the single 0
  a->translations.assign(static_cast<std::size_t>(n_trans), std::string());
  for (int i = 0; i < n_trans; i++) {
    next_line(rd);
    // "%d %s": the text is the rest of the line after the index and one
    // blank, blanks included ("male single"), cut to 40 characters.
    const std::string& line = rd->line;
    std::size_t at = 0;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const std::size_t digits = at;
    while (at < line.size() && ((line[at] >= '0' && line[at] <= '9') || line[at] == '-')) ++at;
    if (at > digits && at < line.size() && line[at] == ' ') {
      a->translations[static_cast<std::size_t>(i)] =
          line.substr(at + 1, static_cast<std::size_t>(SHORT_STR_LEN - 1));
    }
  }

  skip_label(rd);  // props_DS
  if (n_props == 0) skip_label(rd);  // the single 0
  a->props.clear();
  for (int i = 0; i < n_props; i++) {
    next_line(rd);
    const std::vector<std::string> words = line_words(rd->line);
    const std::string name = words.size() > 0 ? words[0] : std::string();
    const std::string ptype = words.size() > 1 ? words[1] : std::string();
    const std::string value = words.size() > 2 ? words[2] : std::string();
    // A "str" value is a word of at most 40 characters.
    char text[SHORT_STR_LEN] = {};
    copy_short_text(text, value);
    if (add_read_property(a, name, ptype, ptype == "str" ? text : value) == 0) {
      malformed_file_error("property list type %s, not handled!\n", ptype.c_str());
    }
  }

  skip_label(rd);  // warn_err_DS
  skip_label(rd);  // unspecified_dummy_warning, ...
  next_line(rd);
  if (a->warnings_and_errors == nullptr) a->warnings_and_errors = create_warn_err_DS();
  warn_err* we = a->warnings_and_errors;
  clear_warn_err_DS(we);
  {
    const std::vector<std::string> words = line_words(rd->line);
    int n_warnings = 0;
    int n_errors = 0;
    if (words.size() > 0 && words[0] != EMPTY_TEXT_WORD) {
      char text[SHORT_STR_LEN] = {};
      copy_short_text(text, words[0]);
      we->unspecified_dummy_warning = text;
    }
    if (words.size() > 1 && words[1] != EMPTY_TEXT_WORD) {
      char text[SHORT_STR_LEN] = {};
      copy_short_text(text, words[1]);
      we->single_valued_warning = text;
    }
    if (words.size() > 2) std::sscanf(words[2].c_str(), "%d", &n_warnings);
    if (words.size() > 3) std::sscanf(words[3].c_str(), "%d", &n_errors);
    checked_count(rd, n_warnings, "num_expander_warnings");
    checked_count(rd, n_errors, "num_expander_errors");
    for (int i = 0; i < n_warnings; i++) {
      next_line(rd);
      we->model_expander_warnings.push_back(unescape_line_text(rd->line));
    }
    for (int i = 0; i < n_errors; i++) {
      next_line(rd);
      we->model_expander_errors.push_back(unescape_line_text(rd->line));
    }
  }
  skip_label(rd);  // rel_error, error, missing
  next_line(rd);
  std::sscanf(rd->line.c_str(), "%e %e %d", &a->rel_error, &a->error, &a->missing);
  return a;
}

database_DS read_database_DS(text_reader* rd) {
  expect_keyword(rd, "database_DS");
  database_DS db = create_database();
  skip_label(rd);  // data_file, header_file
  next_line(rd);
  {
    const std::vector<std::string> words = line_words(rd->line);
    if (words.size() > 0) db->data_file = words[0];
    if (words.size() > 1) db->header_file = words[1];
  }
  skip_label(rd);  // n_data, n_atts, input_n_atts
  next_line(rd);
  std::sscanf(rd->line.c_str(), "%d %d %d", &db->n_data, &db->n_atts, &db->input_n_atts);
  checked_count(rd, db->n_atts, "n_atts");
  if (db->allo_n_atts < db->n_atts) {
    db->att_info.resize(static_cast<std::size_t>(db->n_atts), nullptr);
    db->allo_n_atts = db->n_atts;
  }
  for (int n = 0; n < db->n_atts; n++) {
    db->att_info[static_cast<std::size_t>(n)] = read_att_DS(rd, n);
  }
  // No cases are held; the tokenizer characters take their defaults.
  db->compressed_p = 1;
  db->separator_char = ' ';
  db->comment_char = ';';
  db->unknown_token = '?';
  return db;
}

model_DS read_model_DS(text_reader* rd, int index, database_DS db) {
  next_line(rd);
  if (indexed_line_p(rd->line, "model_DS", index) == 0) {
    malformed_file_error("ERROR: expecting \"model_DS\" and model_index = %d, found \"%s\"\n",
                         index, rd->line.c_str());
  }
  model_DS m = create_read_model_DS(db);
  skip_label(rd);  // id, file_index
  next_line(rd);
  {
    const std::vector<std::string> words = line_words(rd->line);
    if (words.size() > 0) copy_short_text(m->id, words[0]);
    if (words.size() > 1) std::sscanf(words[1].c_str(), "%d", &m->file_index);
  }
  skip_label(rd);  // model_file
  next_line(rd);
  {
    const std::vector<std::string> words = line_words(rd->line);
    if (words.size() > 0) m->model_file = words[0];
  }
  skip_label(rd);  // data_file, header_file, n_data
  next_line(rd);
  {
    const std::vector<std::string> words = line_words(rd->line);
    if (words.size() > 0) m->data_file = words[0];
    if (words.size() > 1) m->header_file = words[1];
    if (words.size() > 2) std::sscanf(words[2].c_str(), "%d", &m->n_data);
  }
  return m;
}

// Reads the word line that precedes a vector or matrix of a parameter block.
void expect_param_word(text_reader* rd, const char* caller, const char* word) {
  next_line(rd);
  if (keyword_line_p(rd->line, word) == 0) {
    malformed_file_error("%s expected \"%s\", read \"%s\"\n", caller, word, rd->line.c_str());
  }
}

void read_sm_params(text_reader* rd, sm_param* p, int n) {
  skip_label(rd);  // gamma_term, range, range_m1, inv_range, range_factor
  next_line(rd);
  std::sscanf(rd->line.c_str(), "%e %d %e %e %e", &p->gamma_term, &p->range, &p->range_m1,
              &p->inv_range, &p->range_factor);
  // The term reads its values up to range: the vectors below hold n.
  if (p->range != n) {
    malformed_file_error("ERROR: expecting sm_params range %d, found \"%s\"\n", n,
                         rd->line.c_str());
  }
  const std::size_t size = static_cast<std::size_t>(n);
  p->val_wts.assign(size, 0.0f);
  p->val_probs.assign(size, 0.0f);
  p->val_log_probs.assign(size, 0.0f);
  expect_param_word(rd, __func__, "val_wts");
  read_vector_float(p->val_wts.data(), n, rd->stream);
  expect_param_word(rd, __func__, "val_probs");
  read_vector_float(p->val_probs.data(), n, rd->stream);
  expect_param_word(rd, __func__, "val_log_probs");
  read_vector_float(p->val_log_probs.data(), n, rd->stream);
}

template <class NormalParams>
void read_normal_params_common(text_reader* rd, NormalParams* p) {
  skip_label(rd);  // weighted_mean, weighted_var, mean
  next_line(rd);
  std::sscanf(rd->line.c_str(), "%e %e %e", &p->weighted_mean, &p->weighted_var, &p->mean);
  skip_label(rd);  // sigma, log_sigma, variance, log_variance, inv_variance
  next_line(rd);
  std::sscanf(rd->line.c_str(), "%e %e %e %e %e", &p->sigma, &p->log_sigma, &p->variance,
              &p->log_variance, &p->inv_variance);
  skip_label(rd);  // ll_min_diff, skewness, kurtosis
  next_line(rd);
  std::sscanf(rd->line.c_str(), "%e %e %e", &p->ll_min_diff, &p->skewness, &p->kurtosis);
  skip_label(rd);  // prior_sigma_min_2, prior_mean_mean, prior_mean_sigma
  next_line(rd);
  std::sscanf(rd->line.c_str(), " %e %e %e", &p->prior_sigma_min_2, &p->prior_mean_mean,
              &p->prior_mean_sigma);
  skip_label(rd);  // prior_sigmas_term, prior_sigma_max_2, prior_mean_var, prior_known_prior
}

void read_sn_cm_params(text_reader* rd, sn_cm_param* p) {
  skip_label(rd);  // known_wt, known_prob, known_log_prob, unknown_log_prob
  next_line(rd);
  std::sscanf(rd->line.c_str(), "%e %e %e %e", &p->known_wt, &p->known_prob, &p->known_log_prob,
              &p->unknown_log_prob);
  read_normal_params_common(rd, p);
  next_line(rd);
  std::sscanf(rd->line.c_str(), "%e %e %e %e", &p->prior_sigmas_term, &p->prior_sigma_max_2,
              &p->prior_mean_var, &p->prior_known_prior);
}

void read_sn_cn_params(text_reader* rd, sn_cn_param* p) {
  read_normal_params_common(rd, p);
  next_line(rd);
  std::sscanf(rd->line.c_str(), "%e %e %e", &p->prior_sigmas_term, &p->prior_sigma_max_2,
              &p->prior_mean_var);
}

void read_mn_cn_params(text_reader* rd, mn_cn_param* p, int n) {
  skip_label(rd);  // ln_root log_ranges
  next_line(rd);
  std::sscanf(rd->line.c_str(), "%e %e", &p->ln_root, &p->log_ranges);
  const std::size_t size = static_cast<std::size_t>(n);
  const float_matrix zeros(size, std::vector<float>(size, 0.0f));
  p->emp_means.assign(size, 0.0f);
  p->means.assign(size, 0.0f);
  p->min_sigma_2s.assign(size, 0.0f);
  p->values.assign(size, 0.0f);
  p->temp_v.assign(size, 0.0f);
  p->emp_covar = zeros;
  p->covariance = zeros;
  p->factor = zeros;
  p->temp_m = zeros;
  expect_param_word(rd, __func__, "emp_means");
  read_vector_float(p->emp_means.data(), n, rd->stream);
  expect_param_word(rd, __func__, "emp_covar");
  read_matrix_float(&p->emp_covar, n, n, rd->stream);
  expect_param_word(rd, __func__, "means");
  read_vector_float(p->means.data(), n, rd->stream);
  expect_param_word(rd, __func__, "covariance");
  read_matrix_float(&p->covariance, n, n, rd->stream);
  expect_param_word(rd, __func__, "factor");
  read_matrix_float(&p->factor, n, n, rd->stream);
  expect_param_word(rd, __func__, "min_sigma_2s");
  read_vector_float(p->min_sigma_2s.data(), n, rd->stream);
}

tparm_DS read_tparm_DS(text_reader* rd, int k) {
  next_line(rd);
  if (indexed_line_p(rd->line, "tparm_DS", k) == 0) {
    malformed_file_error("ERROR: expecting \"tparm_DS\" and n_parm = %d, found \"%s\"\n", k,
                         rd->line.c_str());
  }
  skip_label(rd);  // n_atts, tppt(type)
  next_line(rd);
  int n_atts = 0;
  int code = 0;
  std::sscanf(rd->line.c_str(), "%d %d", &n_atts, &code);
  if (code < static_cast<int>(UNKNOWN) || code > static_cast<int>(SN_CN)) {
    safe_fprintf(stdout, __func__, "\n read_tparms_DS: unknown type of ENUM MODEL_TYPES =%d\n",
                 code);
    malformed_file_error("\n read_tparms_DS: unknown type of ENUM MODEL_TYPES =%d\n", code);
  }
  // An MN_CN record holds matrices of n_atts by n_atts values.
  checked_count(rd, n_atts, "n_atts",
                code == static_cast<int>(MN_CN) ? static_cast<long long>(n_atts) * n_atts : -1);
  tparm_DS t = build_read_tparm_DS();
  t->n_atts = n_atts;
  t->tppt = static_cast<MODEL_TYPES>(code);
  // Working fields: no collecting, no borrowed storage until expansion.
  t->collect = 0;
  t->wts = nullptr;
  t->datum = nullptr;
  t->att_indices = nullptr;
  t->data = nullptr;
  switch (t->tppt) {
    case MN_CN:
      read_mn_cn_params(rd, &t->mn_cn, n_atts);
      break;
    case SM:
      read_sm_params(rd, &t->sm, n_atts);
      break;
    case SN_CM:
      read_sn_cm_params(rd, &t->sn_cm);
      break;
    case SN_CN:
      read_sn_cn_params(rd, &t->sn_cn);
      break;
    case MM_D:
      malformed_file_error("read_mm_d_params not converted from write_mm_d_params\n");
    case MM_S:
      malformed_file_error("read_mm_s_params not converted from write_mm_s_params\n");
    case UNKNOWN:
    case IGNORE:
      safe_fprintf(stdout, __func__, "\n read_tparms_DS: unknown type of ENUM MODEL_TYPES =%d\n",
                   code);
      malformed_file_error("\n read_tparms_DS: unknown type of ENUM MODEL_TYPES =%d\n", code);
  }
  skip_label(rd);  // n_term, n_att, n_att_indices, n_datum, n_data
  next_line(rd);
  std::sscanf(rd->line.c_str(), "%d %d %d %d %d", &t->n_term, &t->n_att, &t->n_att_indices,
              &t->n_datum, &t->n_data);
  skip_label(rd);  // w_j, ranges, class_wt, disc_scale
  next_line(rd);
  std::sscanf(rd->line.c_str(), "%e %e %e %e", &t->w_j, &t->ranges, &t->class_wt,
              &t->disc_scale);
  skip_label(rd);  // log_pi, log_att_delta, log_delta, wt_m, log_marginal
  next_line(rd);
  std::sscanf(rd->line.c_str(), "%e %e %e %e %e", &t->log_pi, &t->log_att_delta, &t->log_delta,
              &t->wt_m, &t->log_marginal);
  return t;
}

class_DS read_class_DS_s(text_reader* rd, int j, const std::vector<model_DS>& models) {
  next_line(rd);
  if (indexed_line_p(rd->line, "class_DS", j) == 0) {
    malformed_file_error("ERROR: expecting \"class_DS\" and n_class = %d, found \"%s\"\n", j,
                         rd->line.c_str());
  }
  // The values are gathered first: the model the class belongs to is named
  // on the block's last line.
  class_record parts;
  int num_tparms = 0;
  skip_label(rd);  // w_j, pi_j
  next_line(rd);
  std::sscanf(rd->line.c_str(), "%e %e", &parts.w_j, &parts.pi_j);
  skip_label(rd);  // log_pi_j, log_a_w_s_h_pi_theta, log_a_w_s_h_j
  next_line(rd);
  std::sscanf(rd->line.c_str(), "%e %le %le", &parts.log_pi_j, &parts.log_a_w_s_h_pi_theta,
              &parts.log_a_w_s_h_j);
  skip_label(rd);  // known_parms_p, num_tparms
  next_line(rd);
  std::sscanf(rd->line.c_str(), "%d %d", &parts.known_parms_p, &num_tparms);
  checked_count(rd, num_tparms, "num_tparms");
  std::vector<tparm_DS> tparms;
  for (int k = 0; k < num_tparms; k++) {
    tparms.push_back(read_tparm_DS(rd, k));
    tparm_fault fault;
    if (tparm_invariants_p(tparms.back(), &fault) == 0) {
      malformed_file_error("ERROR: expecting %s in tparm_DS %d of class_DS %d, found %.7e\n",
                           tparm_fault_expected(fault).c_str(), k, j, fault.value);
    }
  }
  skip_label(rd);  // num_wts
  next_line(rd);
  int num_wts = 0;
  std::sscanf(rd->line.c_str(), "%d", &num_wts);
  next_line(rd);
  const std::vector<std::string> words = line_words(rd->line);
  int integer_p = 0;
  const int file_index = words.size() > 1 ? atoi_p(words[1].c_str(), &integer_p) : 0;
  if (words.empty() || words[0] != "model_DS_ptr" || integer_p == 0) {
    malformed_file_error("ERROR: expecting \"model_DS_ptr\" and file_index, found \"%s\"\n",
                         rd->line.c_str());
  }
  model_DS m = model_with_file_index(models, file_index);
  if (m == nullptr) {
    malformed_file_error(
        "ERROR: class_DS %d names model file_index %d, which no model_DS of the "
        "file has\n",
        j, file_index);
  }
  // The weights are not in the file: one per case of the database at most.
  const int n_data = m->database != nullptr ? m->database->n_data : 0;
  if (num_wts < 0 || num_wts > n_data) {
    malformed_file_error(
        "ERROR: expecting num_wts of 0 to %d, the cases of the database, found %d\n", n_data,
        num_wts);
  }
  class_DS c = build_compressed_class_DS(m);
  c->w_j = parts.w_j;
  c->pi_j = parts.pi_j;
  c->log_pi_j = parts.log_pi_j;
  c->log_a_w_s_h_pi_theta = parts.log_a_w_s_h_pi_theta;
  c->log_a_w_s_h_j = parts.log_a_w_s_h_j;
  c->known_parms_p = parts.known_parms_p;
  c->tparms = std::move(tparms);
  // Influence values come from the reports; the case weights come back zeroed.
  c->i_values.clear();
  c->i_sum = 0.0f;
  c->max_i_value = 0.0f;
  c->num_wts = num_wts;
  c->wts.assign(static_cast<std::size_t>(num_wts), 0.0f);
  c->model = m;
  c->next = nullptr;
  return c;
}

// The checkpoint line: the seconds, J and cycles a continued trial goes on
// from, each an int of 0 or more. A negative cycle count would run the trial
// for as many cycles as its magnitude. Words that are not numbers leave
// their fields as they were, as on the other value lines.
void read_checkpoint_counts(const text_reader* rd, checkpoint* ck) {
  static const char* const names[] = {"accumulated_try_time", "current_try_j_in", "current_cycle"};
  int* const fields[] = {&ck->accumulated_try_time, &ck->current_try_j_in, &ck->current_cycle};
  const std::vector<std::string> words = line_words(rd->line);
  for (std::size_t i = 0; i < 3 && i < words.size(); ++i) {
    char* end = nullptr;
    const long long value = std::strtoll(words[i].c_str(), &end, 10);
    if (end == words[i].c_str()) break;
    if (value < 0)
      malformed_file_error("ERROR: expecting %s of 0 or more, found %lld\n", names[i], value);
    if (value > MAX_FILE_COUNT) {
      malformed_file_error("ERROR: expecting %s of 0 to %d, found %s\n", names[i],
                           MAX_FILE_COUNT, words[i].c_str());
    }
    *fields[i] = static_cast<int>(value);
  }
}

clsf_DS read_clsf(text_reader* rd, int index) {
  clsf_DS clsf = create_clsf_DS();
  skip_label(rd);  // log_p_x_h_pi_theta, log_a_x_h
  next_line(rd);
  std::sscanf(rd->line.c_str(), "%le %le", &clsf->log_p_x_h_pi_theta, &clsf->log_a_x_h);
  if (index == 0) {
    clsf->database = read_database_DS(rd);
  } else {
    expect_keyword(rd, "database_DS_ptr");
    clsf->database = rd->seq[0]->database;
  }
  const int num_models = read_keyword_count(rd, "num_models");
  if (index == 0) {
    for (int m = 0; m < num_models; m++) {
      clsf->models.push_back(read_model_DS(rd, m, clsf->database));
    }
  } else {
    for (int m = 0; m < num_models; m++) expect_keyword(rd, "model_DS_ptr");
    clsf->models = rd->seq[0]->models;
  }
  const int n_classes = read_keyword_count(rd, "n_classes");
  for (int j = 0; j < n_classes; j++) {
    clsf->classes.push_back(read_class_DS_s(rd, j, clsf->models));
    clsf->n_classes = j + 1;
  }
  skip_label(rd);  // min_class_wt
  next_line(rd);
  std::sscanf(rd->line.c_str(), "%f", &clsf->min_class_wt);
  // The bound on the class count divides the cases by it: a negative or
  // non-finite weight has no class count.
  if (!(clsf->min_class_wt >= 0.0f) || std::isinf(clsf->min_class_wt)) {
    malformed_file_error("ERROR: expecting min_class_wt finite and 0 or more in clsf_DS %d, "
                         "found \"%s\"\n",
                         index, rd->line.c_str());
  }
  expect_keyword(rd, "chkpt_DS");
  skip_label(rd);  // accumulated_try_time, current_try_j_in, current_cycle
  next_line(rd);
  // The block's last line: a file that ends before it is whole was cut
  // short, and would give the trial a zeroed checkpoint without a word.
  if (rd->whole_line_p == 0) {
    malformed_file_error(
        "ERROR: expecting the checkpoint line of clsf_DS %d, found \"%s\" and the end "
        "of the file\n",
        index, rd->line.c_str());
  }
  read_checkpoint_counts(rd, clsf->checkpoint);
  clsf->next = nullptr;
  clsf->reports = nullptr;
  return clsf;
}

}  // namespace

// ---------------------------------------------------------------- vectors

namespace {

// One value of a vector or matrix, with the blank that follows it.
void write_value(float value, std::FILE* stream, const char* caller) {
  safe_fprintf(stream, caller, "%.7e ", d(value));
}
void write_value(int value, std::FILE* stream, const char* caller) {
  safe_fprintf(stream, caller, "%d ", value);
}

// n values, a line feed before every tenth one after the first.
template <class T>
void write_values(const T* values, int n, std::FILE* stream, const char* caller) {
  for (int i = 0; i < n; i++) {
    if (i > 0 && i % N_VALUES_PER_LINE == 0) safe_fprintf(stream, caller, "\n");
    write_value(values[i], stream, caller);
  }
}

// m rows of n values, each headed by "row %d", a line feed between rows and
// after the last.
template <class T>
void write_matrix_rows(const std::vector<std::vector<T>>& matrix, int m, int n,
                       std::FILE* stream, const char* caller) {
  for (int r = 0; r < m; r++) {
    const std::vector<T>& row = matrix[static_cast<std::size_t>(r)];
    if (static_cast<int>(row.size()) < n) {
      internal_error("ERROR: a matrix row holds %d values, %d expected\n",
                     static_cast<int>(row.size()), n);
    }
    if (r > 0) safe_fprintf(stream, caller, "\n");
    safe_fprintf(stream, caller, "row %d\n", r);
    write_values(row.data(), n, stream, caller);
  }
  if (m > 0) safe_fprintf(stream, caller, "\n");
}

}  // namespace

void write_vector_float(const float* vector, int n, std::FILE* stream) {
  write_values(vector, n, stream, __func__);
  if (n > 0) safe_fprintf(stream, __func__, "\n");
}

void write_matrix_float(const float_matrix& matrix, int m, int n, std::FILE* stream) {
  write_matrix_rows(matrix, m, n, stream, __func__);
}

void write_matrix_integer(const std::vector<std::vector<int>>& matrix, int m, int n,
                          std::FILE* stream) {
  write_matrix_rows(matrix, m, n, stream, __func__);
}

void read_vector_float(float* vector, int n, std::FILE* stream) {
  for (int i = 0; i < n; i++) {
    if (std::fscanf(stream, "%e ", &vector[i]) == EOF) return;
  }
}

void read_matrix_float(float_matrix* matrix, int m, int n, std::FILE* stream) {
  for (int r = 0; r < m; r++) {
    int row_number = 0;  // read, not compared
    if (std::fscanf(stream, " row %d ", &row_number) == EOF) return;
    read_vector_float((*matrix)[static_cast<std::size_t>(r)].data(), n, stream);
  }
}

void read_matrix_integer(std::vector<std::vector<int>>* matrix, int m, int n, std::FILE* stream) {
  for (int r = 0; r < m; r++) {
    int row_number = 0;  // read, not compared
    if (std::fscanf(stream, " row %d ", &row_number) == EOF) return;
    std::vector<int>& row = (*matrix)[static_cast<std::size_t>(r)];
    for (int i = 0; i < n; i++) {
      if (std::fscanf(stream, "%d ", &row[static_cast<std::size_t>(i)]) == EOF) return;
    }
  }
}

// ---------------------------------------------------------------- sequences

void write_clsf_seq(const clsf_DS* clsf_seq, int num, std::FILE* stream) {
  safe_fprintf(stream, __func__, "# ordered sequence of clsf_DS's: 0 -> %d\n", num - 1);
  for (int i = 0; i < num; i++) {
    safe_fprintf(stream, __func__, "# clsf_DS %d: log_a_x_h = %.7e\n", i, clsf_seq[i]->log_a_x_h);
  }
  safe_fprintf(stream, __func__, "vd_version %.1f\n", d(VD_VERSION));
  for (int i = 0; i < num; i++) write_clsf_DS(clsf_seq[i], i, stream);
}

std::vector<clsf_DS> read_clsf_seq(std::FILE* stream, const char* results_file_ptr, int expand_p,
                                   int want_wts_p, int update_wts_p, const int* expand_list) {
  text_reader reader;
  text_reader* rd = &reader;
  rd->stream = stream;
  const long start = std::ftell(stream);
  if (start >= 0 && std::fseek(stream, 0, SEEK_END) == 0) {
    rd->end_offset = std::ftell(stream);
    if (std::fseek(stream, start, SEEK_SET) != 0) rd->end_offset = -1;
  }

  // Comment lines, then the version line.
  int got = 0;
  while ((got = next_line(rd)) == 1 && keyword_line_p(rd->line, "#") == 1) {
  }
  {
    const std::vector<std::string> words = line_words(rd->line);
    int float_p = 0;
    const double version = words.size() > 1 ? atof_p(words[1].c_str(), &float_p) : 0.0;
    // From 1 to below 2^31, so that its whole part is an int (a larger
    // version, or a NaN, has none).
    const int version_p = float_p == 1 && version >= 1.0 && version < 2147483648.0 ? 1 : 0;
    rd->version = version_p == 1 ? static_cast<int>(version) : 0;  // truncated toward zero
    if (got == 0 || words.empty() || words[0] != "vd_version" || version_p == 0) {
      malformed_file_error("ERROR: expecting \"RESULT1:vd_version n.n\", found \"%s\" \n",
                           rd->line.c_str());
    }
  }

  for (int index = 0; next_line(rd) == 1; index++) {
    if (indexed_line_p(rd->line, "clsf_DS", index) == 0) {
      malformed_file_error("ERROR: expecting clsf_DS index %d, found \"%s\" \n", index,
                           rd->line.c_str());
    }
    clsf_DS clsf = read_clsf(rd, index);
    rd->seq.push_back(clsf);
    if (clsf->database->compressed_p == 1) share_compressed_records(clsf, rd->seq[0]);
    if (expand_this_clsf_p(expand_p, expand_list, index + 1) == 1) {
      expand_clsf(clsf, want_wts_p, update_wts_p);
    }
  }

  const std::string msg =
      format_text("ADVISORY:    read %d classifications from \n             %s%s\n",
                  static_cast<int>(rd->seq.size()), dir_prefix(results_file_ptr),
                  results_file_ptr);
  to_screen_and_log_file(msg, G_log_file_fp, G_stream, 1);
  return rd->seq;
}

}  // namespace vandrel
