// data/table_import.cpp -- chooses how each column of a user's table is
// modelled and writes the input files of a search for it. The choices are
// those a careful user makes by hand: a real column's error is what its
// printed precision says, bounded so that the normal priors are valid;
// texts become discrete values the data file can hold, still one per
// distinct text; correlated complete real columns share one multivariate
// normal, since independent normals would split a correlated cloud into
// extra classes; columns that cannot inform a classification are ignored
// with the reason written beside them.
#include "data/table_import.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "data/tokenizer.h"
#include "frame/failure.h"
#include "frame/file_names.h"
#include "frame/output.h"
#include "frame/param_file.h"
#include "frame/vandrel.h"

namespace vandrel {

namespace {

constexpr int MAX_TEXT_LEN = SHORT_STR_LEN - 1;  // descriptions and value texts: 40 bytes
constexpr int N_SAVE = 2;                        // classifications the search saves
constexpr int MAX_REPORT_ATTS = 20;              // room of the report's attribute list

// The kinds as the summary and the comments name them.
const char* kind_name(import_kind kind) {
  switch (kind) {
    case IMPORT_REAL_LOCATION: return "real location";
    case IMPORT_REAL_SCALAR: return "real scalar";
    case IMPORT_DISCRETE: return "discrete";
    case IMPORT_DUMMY: return "dummy";
  }
  return "";
}

// The longest prefix of s of at most max_bytes that does not end inside a
// UTF-8 character.
std::string utf8_prefix(const std::string& s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  std::size_t n = max_bytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0u) == 0x80u) --n;
  return s.substr(0, n);
}

// A character the header and data files cannot hold in a quoted text: the
// double quote ends it, a newline ends the line; the other control
// characters are taken alike, since the reports print these texts.
bool unwritable_p(char c) {
  const auto u = static_cast<unsigned char>(c);
  return c == '"' || u < 0x20u || u == 0x7Fu;
}

std::string writable(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (unwritable_p(c)) c = '_';
  return out;
}

// base, or base cut to make room for separator and the smallest number k
// >= 2 that gives a text not yet taken; the result is taken.
std::string unique_text(const std::string& base, std::unordered_set<std::string>* taken,
                        const char* separator) {
  std::string text = base;
  for (int k = 2; taken->count(text) > 0; ++k) {
    const std::string suffix = separator + std::to_string(k);
    text = utf8_prefix(base, static_cast<std::size_t>(MAX_TEXT_LEN) - suffix.size()) + suffix;
  }
  taken->insert(text);
  return text;
}

// x rounded to two significant digits, down or up, as the text written.
std::string two_digit_text(double x, int round_up_p) {
  const double unit = std::pow(10.0, std::floor(std::log10(x)) - 1.0);
  double digits = x / unit;  // from 10 to 100
  digits = round_up_p == 1 ? std::ceil(digits - 1e-9) : std::floor(digits + 1e-9);
  return format_text("%.2g", digits * unit);
}

// The shortest text that reads back as the float (as the data file writes it).
std::string float_text(float v) {
  char buffer[32];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, r.ptr);
}

// "1 text", "2 texts".
std::string count_of(int n, const char* noun) {
  return format_text("%d %s%s", n, noun, n == 1 ? "" : "s");
}

// A text as a comment shows it: quotes and control characters escaped,
// cut after 100 bytes.
std::string shown_text(const std::string& s) {
  std::string out;
  for (const char c : utf8_prefix(s, 100)) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20u || u == 0x7Fu) {
      out += format_text("\\x%02x", static_cast<unsigned>(u));
    } else {
      out += c;
    }
  }
  if (s.size() > 100) out += "...";
  return out;
}

// The token of a discrete text in the data file: quoted when the
// tokenizer would split it, take it for empty, or take its line for a
// comment.
std::string data_token(const std::string& text) {
  const bool quote = text.empty() || text.find_first_of(" \t") != std::string::npos ||
                     text[0] == ';' || text[0] == '#' || text[0] == '!';
  return quote ? "\"" + text + "\"" : text;
}

struct real_range {
  int n_known = 0;
  float mn = 0.0f;
  float mx = 0.0f;
  double log_mean = 0.0;  // mean of log(value) when every known value is positive
};

real_range range_of(const table_column& c) {
  real_range r;
  double log_sum = 0.0;
  bool positive = true;
  for (const float v : c.numbers) {
    if (v == UNKNOWN_REAL_FLOAT) continue;
    if (r.n_known == 0) {
      r.mn = v;
      r.mx = v;
    }
    r.mn = std::min(r.mn, v);
    r.mx = std::max(r.mx, v);
    ++r.n_known;
    if (v > 0.0f) {
      log_sum += std::log(double(v));
    } else {
      positive = false;
    }
  }
  if (positive && r.n_known > 0) r.log_mean = log_sum / r.n_known;
  return r;
}

// Error of a real column. The normal term's smallest class deviation is
// 5 errors and its largest half the range, so an error of a tenth of the
// range or more leaves the variance prior no room: the error is kept at a
// twentieth of the range at most. Below, it is kept at half a float's
// spacing at the largest magnitude, the precision the values are stored
// with.
void choose_real_error(const table_column& c, const real_range& r, import_column* p) {
  const double half_step = 0.5 * std::pow(10.0, c.step_exponent);
  const double log_range = std::log(double(r.mx)) - std::log(double(r.mn));
  if (r.mn > 0.0f && double(r.mx) > 100.0 * double(r.mn)) {
    // Scalar: modelled through log(value), whose error is log(1 + rel_error).
    p->kind = IMPORT_REAL_SCALAR;
    const double rel = half_step / std::exp(r.log_mean);  // at the geometric mean
    const double cap = std::exp(log_range / 20.0) - 1.0;
    const double floor = std::ldexp(1.0, -23);
    if (rel > cap) {
      p->error_text = two_digit_text(cap, 0);
    } else if (rel < floor) {
      p->error_text = two_digit_text(floor, 1);
    } else {
      p->error_text = two_digit_text(rel, 1);
    }
  } else {
    p->kind = IMPORT_REAL_LOCATION;
    const double cap = (double(r.mx) - double(r.mn)) / 20.0;
    const double floor =
        std::max(std::fabs(double(r.mx)), std::fabs(double(r.mn))) * std::ldexp(1.0, -24);
    if (half_step > cap) {
      p->error_text = two_digit_text(cap, 0);
    } else if (half_step < floor) {
      p->error_text = two_digit_text(floor, 1);
    } else {
      p->error_text = format_text("%g", half_step);
    }
  }
  p->error = std::strtod(p->error_text.c_str(), nullptr);
}

// The written text of every value of a discrete column: the text itself
// when the data file holds it, else one made to fit (unwritable characters
// as '_', cut to 40 bytes, a "~k" added where that meets another value).
// "?" is kept for the unknown token.
void choose_value_texts(const table_column& c, import_column* p) {
  std::unordered_set<std::string> taken;
  taken.insert("?");
  std::vector<int> fits(c.texts.size(), 0);
  for (std::size_t k = 0; k < c.texts.size(); ++k) {
    const std::string& t = c.texts[k];
    fits[k] = t.size() <= static_cast<std::size_t>(MAX_TEXT_LEN) && t != "?" &&
                      std::none_of(t.begin(), t.end(), unwritable_p)
                  ? 1
                  : 0;
    if (fits[k] == 1) taken.insert(t);
  }
  p->written.resize(c.texts.size());
  for (std::size_t k = 0; k < c.texts.size(); ++k) {
    if (fits[k] == 1) {
      p->written[k] = c.texts[k];
      continue;
    }
    p->written[k] =
        unique_text(utf8_prefix(writable(c.texts[k]), MAX_TEXT_LEN), &taken, "~");
    ++p->n_mapped;
  }
}

void choose_column(const table_column& c, int n_rows, import_column* p) {
  if (c.declared == STRING_COLUMN || c.declared == DATE_COLUMN) {
    p->kind = IMPORT_DUMMY;
    p->term = "ignore";
    p->reason = c.declared == STRING_COLUMN ? "a string attribute" : "a date attribute";
    return;
  }
  const int n_known = n_rows - c.n_unknown;
  if (c.numeric_p == 1) {
    const real_range r = range_of(c);
    if (r.n_known == 0) {
      p->kind = IMPORT_REAL_LOCATION;
      p->error_text = "1";
      p->error = 1.0;
      p->term = "ignore";
      p->reason = "no known value";
      return;
    }
    if (r.mn == r.mx) {
      p->kind = IMPORT_REAL_LOCATION;
      p->error_text = format_text("%g", 0.5 * std::pow(10.0, c.step_exponent));
      p->error = std::strtod(p->error_text.c_str(), nullptr);
      p->term = "ignore";
      p->reason = "one value only, " + float_text(r.mn);
      return;
    }
    choose_real_error(c, r, p);
    p->term = c.n_unknown > 0 ? "single_normal_cm" : "single_normal_cn";
    return;
  }
  p->kind = IMPORT_DISCRETE;
  choose_value_texts(c, p);
  p->n_values = static_cast<int>(c.texts.size());
  p->range = p->n_values + (c.n_unknown > 0 ? 1 : 0);
  if (p->range == 0) p->range = 1;
  p->term = "ignore";
  if (p->n_values == 0) {
    p->reason = "no known value";
  } else if (p->n_values == 1) {
    p->reason = "one value only, \"" + p->written[0] + "\"";
  } else if (p->n_values == n_known) {
    p->reason = format_text("an id: its %d values all differ", n_known);
  } else {
    p->term = "single_multinomial";
  }
}

// The column's value in row r as the normal term sees it: the logarithm of
// a scalar.
double modelled_value(const table_column& c, const import_column& p, int r) {
  const double v = c.numbers[static_cast<std::size_t>(r)];
  return p.kind == IMPORT_REAL_SCALAR ? std::log(v) : v;
}

int find_root(std::vector<int>* parent, int a) {
  while ((*parent)[static_cast<std::size_t>(a)] != a) {
    (*parent)[static_cast<std::size_t>(a)] =
        (*parent)[static_cast<std::size_t>((*parent)[static_cast<std::size_t>(a)])];
    a = (*parent)[static_cast<std::size_t>(a)];
  }
  return a;
}

// Links the complete real columns whose |r| reaches IMPORT_LINK_CORRELATION
// and gives each linked group of two or more one multi_normal_cn term.
void group_correlated_columns(const table& tb, import_plan* plan) {
  std::vector<int> cand;
  for (std::size_t i = 0; i < plan->columns.size(); ++i)
    if (plan->columns[i].term == "single_normal_cn") cand.push_back(static_cast<int>(i));
  const std::size_t k = cand.size();
  if (k < 2) return;
  const int n = tb.n_rows;
  // Means, then the co-moments of the centred values (two passes: exact
  // enough for any r that the 0.5 test can tell).
  std::vector<double> mean(k, 0.0);
  for (std::size_t a = 0; a < k; ++a) {
    const auto i = static_cast<std::size_t>(cand[a]);
    double sum = 0.0;
    for (int r = 0; r < n; ++r) sum += modelled_value(tb.columns[i], plan->columns[i], r);
    mean[a] = sum / n;
  }
  std::vector<double> moment(k * k, 0.0);
  std::vector<double> d(k);
  for (int r = 0; r < n; ++r) {
    for (std::size_t a = 0; a < k; ++a) {
      const auto i = static_cast<std::size_t>(cand[a]);
      d[a] = modelled_value(tb.columns[i], plan->columns[i], r) - mean[a];
    }
    for (std::size_t a = 0; a < k; ++a) {
      double* row = &moment[a * k];
      const double da = d[a];
      for (std::size_t b = a; b < k; ++b) row[b] += da * d[b];
    }
  }
  const auto corr = [&](std::size_t a, std::size_t b) {
    return moment[a * k + b] / std::sqrt(moment[a * k + a] * moment[b * k + b]);
  };
  std::vector<int> parent(k);
  std::iota(parent.begin(), parent.end(), 0);
  for (std::size_t a = 0; a < k; ++a)
    for (std::size_t b = a + 1; b < k; ++b)
      if (std::fabs(corr(a, b)) >= IMPORT_LINK_CORRELATION)
        parent[static_cast<std::size_t>(find_root(&parent, static_cast<int>(b)))] =
            find_root(&parent, static_cast<int>(a));
  // Groups numbered in the order of their first column.
  std::vector<int> group_of_root(k, -1);
  std::vector<std::vector<std::size_t>> members;
  for (std::size_t a = 0; a < k; ++a) {
    const auto root = static_cast<std::size_t>(find_root(&parent, static_cast<int>(a)));
    if (group_of_root[root] < 0) {
      group_of_root[root] = static_cast<int>(members.size());
      members.emplace_back();
    }
    members[static_cast<std::size_t>(group_of_root[root])].push_back(a);
  }
  for (const std::vector<std::size_t>& m : members) {
    if (m.size() < 2) continue;
    std::vector<int> atts;
    std::vector<import_correlation> pairs;
    for (std::size_t x = 0; x < m.size(); ++x) {
      atts.push_back(cand[m[x]]);
      for (std::size_t y = x + 1; y < m.size(); ++y)
        pairs.push_back({cand[m[x]], cand[m[y]], corr(m[x], m[y])});
    }
    plan->groups.push_back(atts);
    plan->group_correlations.push_back(pairs);
    for (const int a : atts) {
      plan->columns[static_cast<std::size_t>(a)].term = "multi_normal_cn";
      plan->columns[static_cast<std::size_t>(a)].group = static_cast<int>(plan->groups.size());
    }
  }
}

// The report file's attribute list, on one parameter line of at most 100
// characters.
std::string report_att_list_text(const std::vector<int>& atts) {
  std::string text;
  for (std::size_t i = 0; i < atts.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(atts[i]);
  }
  return text;
}

// One line of a file written here, through the checked writer.
void put(std::FILE* fp, const std::string& text) { safe_fprintf(fp, "vandrel_import", "%s", text.c_str()); }

// The definition line of a column in the model file, with its comment.
std::string column_comment(int a, const import_column& p) {
  std::string text = format_text("; %d \"%s\": %s", a, p.description.c_str(), kind_name(p.kind));
  switch (p.kind) {
    case IMPORT_REAL_LOCATION: text += ", error " + p.error_text; break;
    case IMPORT_REAL_SCALAR: text += ", rel_error " + p.error_text; break;
    case IMPORT_DISCRETE: text += ", " + count_of(p.n_values, "value"); break;
    case IMPORT_DUMMY: break;
  }
  if (p.term == "ignore") text += "; ignored: " + p.reason;
  return text + "\n";
}

std::string table_stem(const table& tb) {
  const std::size_t slash = tb.file_name.rfind('/');
  return slash == std::string::npos ? tb.file_name : tb.file_name.substr(slash + 1);
}

// A path as a shell command line takes it.
std::string shell_word(const std::string& s) {
  const bool plain = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr("._/+-,:@%=", c) != nullptr;
  });
  if (plain) return s;
  std::string out = "'";
  for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct closer {
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};

}  // namespace

std::string label_table(table* tb, int label_column) {
  table_column& c = tb->columns[static_cast<std::size_t>(label_column)];
  if (c.declared == STRING_COLUMN || c.declared == DATE_COLUMN) {
    return format_text("ERROR: -label %s names a%s attribute of %s, whose values are not read\n",
                       c.name.c_str(), c.declared == STRING_COLUMN ? " string" : " date",
                       tb->file_name.c_str());
  }
  if (c.numeric_p == 0) return "";
  std::unordered_map<std::string, int> codes;
  c.codes.assign(c.numbers.size(), -1);
  for (std::size_t r = 0; r < c.numbers.size(); ++r) {
    if (c.numbers[r] == UNKNOWN_REAL_FLOAT) continue;
    const std::string text = float_text(c.numbers[r]);
    const auto [at, added] = codes.emplace(text, static_cast<int>(c.texts.size()));
    if (added) c.texts.push_back(text);
    c.codes[r] = at->second;
  }
  c.numbers.clear();
  c.numeric_p = 0;
  return "";
}

import_plan plan_import(const table& tb, int label_column) {
  import_plan plan;
  plan.label_att = label_column;
  const std::size_t n = tb.columns.size();
  plan.columns.resize(n);
  std::unordered_set<std::string> taken;
  for (std::size_t i = 0; i < n; ++i) {
    std::string base = utf8_prefix(writable(tb.columns[i].name), MAX_TEXT_LEN);
    if (base.empty()) base = format_text("column_%d", static_cast<int>(i));
    plan.columns[i].description = unique_text(base, &taken, "_");
    choose_column(tb.columns[i], tb.n_rows, &plan.columns[i]);
  }
  // The label is a discrete column left out of the model; the reports
  // compare the classes with it.
  if (label_column >= 0) {
    import_column& label = plan.columns[static_cast<std::size_t>(label_column)];
    label.term = "ignore";
    label.reason = "the label that the reports compare the classes with";
  }
  group_correlated_columns(tb, &plan);
  for (std::size_t i = 0; i < n; ++i) {
    if (plan.columns[i].term == "ignore" && static_cast<int>(i) != label_column) continue;
    if (static_cast<int>(i) != label_column) ++plan.n_modeled;
    std::vector<int> atts = plan.report_atts;
    atts.push_back(static_cast<int>(i));
    if (atts.size() <= static_cast<std::size_t>(MAX_REPORT_ATTS) &&
        std::strlen("xref_class_report_att_list = ") + report_att_list_text(atts).size() <=
            static_cast<std::size_t>(PARAM_LINE_LEN))
      plan.report_atts = atts;
  }
  // A trial costs about its cases times its modelled columns; the limit
  // aims at some ten minutes of search, between 10 and 100 trials.
  const double cells = double(tb.n_rows) * std::max(plan.n_modeled, 1);
  const double tries = std::clamp(2.4e8 / cells, 10.0, 100.0);
  plan.max_n_tries = static_cast<int>(tries / 10.0) * 10;
  return plan;
}

void write_import_header(std::FILE* fp, const table& tb, const import_plan& plan) {
  put(fp, format_text("; Header of %s, written by vandrel -import: %d rows, %d columns.\n",
                      table_stem(tb).c_str(), tb.n_rows, static_cast<int>(tb.columns.size())));
  put(fp,
      "; A real location's error is half the step of its printed values, at most a\n"
      "; twentieth of its range; a real scalar (positive, over more than two decades)\n"
      "; has the relative error of that half step at the geometric mean of its values.\n"
      "; A discrete range counts the unknown token '?' as one more value.\n");
  put(fp, "num_db2_format_defs 4\n");
  put(fp, format_text("number_of_attributes %d\n", static_cast<int>(plan.columns.size())));
  put(fp, "separator_char ' '\ncomment_char ';'\nunknown_token '?'\n");
  for (std::size_t i = 0; i < plan.columns.size(); ++i) {
    const import_column& p = plan.columns[i];
    const char* d = p.description.c_str();
    const int a = static_cast<int>(i);
    if (p.n_mapped > 0) {
      const table_column& c = tb.columns[i];
      put(fp, format_text("; %d \"%s\": %s changed to fit the data file:\n", a,
                          d, count_of(p.n_mapped, "text").c_str()));
      for (std::size_t k = 0; k < c.texts.size(); ++k)
        if (p.written[k] != c.texts[k])
          put(fp, format_text(";   \"%s\" is written \"%s\"\n", shown_text(c.texts[k]).c_str(),
                              p.written[k].c_str()));
    }
    switch (p.kind) {
      case IMPORT_REAL_LOCATION:
        put(fp, format_text("%d real location \"%s\" error %s\n", a, d, p.error_text.c_str()));
        break;
      case IMPORT_REAL_SCALAR:
        put(fp, format_text("%d real scalar \"%s\" zero_point 0 rel_error %s\n", a, d,
                            p.error_text.c_str()));
        break;
      case IMPORT_DISCRETE:
        put(fp, format_text("%d discrete nominal \"%s\" range %d\n", a, d, p.range));
        break;
      case IMPORT_DUMMY: put(fp, format_text("%d dummy nil \"%s\"\n", a, d)); break;
    }
  }
}

namespace {

// The data file's token of every cell, for one column: discrete codes
// through their prepared tokens.
struct column_tokens {
  std::vector<std::string> by_code;  // discrete
  std::size_t longest = 1;           // longest token ("?" at least)
};

std::vector<column_tokens> prepare_tokens(const table& tb, const import_plan& plan) {
  std::vector<column_tokens> tokens(plan.columns.size());
  for (std::size_t i = 0; i < plan.columns.size(); ++i) {
    const import_column& p = plan.columns[i];
    if (p.kind == IMPORT_DISCRETE) {
      for (const std::string& w : p.written) {
        tokens[i].by_code.push_back(data_token(w));
        tokens[i].longest = std::max(tokens[i].longest, tokens[i].by_code.back().size());
      }
    } else if (p.kind != IMPORT_DUMMY) {
      tokens[i].longest = 15;  // the longest shortest float text, "-1.17549435e-38"
    }
  }
  (void)tb;
  return tokens;
}

// Appends the token of column i in row r.
void append_token(const table& tb, const import_plan& plan, const std::vector<column_tokens>& tokens,
                  std::size_t i, int r, std::string* out) {
  const import_column& p = plan.columns[i];
  const table_column& c = tb.columns[i];
  const auto row = static_cast<std::size_t>(r);
  switch (p.kind) {
    case IMPORT_DUMMY: *out += '?'; return;
    case IMPORT_DISCRETE: {
      const int code = c.codes[row];
      if (code < 0) {
        *out += '?';
      } else {
        *out += tokens[i].by_code[static_cast<std::size_t>(code)];
      }
      return;
    }
    case IMPORT_REAL_LOCATION:
    case IMPORT_REAL_SCALAR: {
      const float v = c.numbers[row];
      if (v == UNKNOWN_REAL_FLOAT) {
        *out += '?';
        return;
      }
      char buffer[32];
      const auto res = std::to_chars(buffer, buffer + sizeof buffer, v);
      out->append(buffer, res.ptr);
      return;
    }
  }
}

}  // namespace

std::string import_data_line_fault(const table& tb, const import_plan& plan) {
  const std::vector<column_tokens> tokens = prepare_tokens(tb, plan);
  std::size_t bound = plan.columns.empty() ? 0 : plan.columns.size() - 1;
  for (const column_tokens& t : tokens) bound += t.longest;
  if (bound <= static_cast<std::size_t>(MAX_LINE_LEN)) return "";
  std::string line;
  for (int r = 0; r < tb.n_rows; ++r) {
    line.clear();
    for (std::size_t i = 0; i < plan.columns.size(); ++i) {
      if (i > 0) line += ' ';
      append_token(tb, plan, tokens, i, r, &line);
    }
    if (line.size() > static_cast<std::size_t>(MAX_LINE_LEN))
      return format_text("ERROR: data row %d of %s needs a line of %d characters; the data "
                         "file holds at most %d\n",
                         r + 1, tb.file_name.c_str(), static_cast<int>(line.size()), MAX_LINE_LEN);
  }
  return "";
}

void write_import_data(std::FILE* fp, const table& tb, const import_plan& plan) {
  const std::vector<column_tokens> tokens = prepare_tokens(tb, plan);
  std::string out;
  out.reserve(1 << 20);
  for (int r = 0; r < tb.n_rows; ++r) {
    for (std::size_t i = 0; i < plan.columns.size(); ++i) {
      if (i > 0) out += ' ';
      append_token(tb, plan, tokens, i, r, &out);
    }
    out += '\n';
    if (out.size() >= (1 << 20) - 4096 || r + 1 == tb.n_rows) {
      if (std::fwrite(out.data(), 1, out.size(), fp) != out.size())
        user_error("ERROR: writing the data file failed\n");
      out.clear();
    }
  }
}

void write_import_model(std::FILE* fp, const table& tb, const import_plan& plan) {
  // One definition line per term and per ignored column; a group's line
  // stands at its first column.
  int n_lines = 0;
  for (const import_column& p : plan.columns)
    if (p.group == 0) ++n_lines;
  n_lines += static_cast<int>(plan.groups.size());
  put(fp, format_text("; Model of %s, written by vandrel -import: one term a line, under\n",
                      table_stem(tb).c_str()));
  put(fp,
      "; a comment that names its columns. single_normal_cn models a complete real\n"
      "; column, single_normal_cm a real column with unknown values, single_multinomial\n"
      "; a discrete one, multi_normal_cn a group of complete real columns linked by\n"
      "; correlations |r| >= 0.5; an ignore line leaves a column out.\n");
  put(fp, format_text("model_index 0 %d\n", n_lines));
  for (std::size_t i = 0; i < plan.columns.size(); ++i) {
    const import_column& p = plan.columns[i];
    const int a = static_cast<int>(i);
    if (p.group == 0) {
      put(fp, column_comment(a, p));
      put(fp, format_text("%s %d\n", p.term.c_str(), a));
      continue;
    }
    const auto g = static_cast<std::size_t>(p.group - 1);
    if (plan.groups[g][0] != a) continue;
    put(fp, format_text("; group %d, columns that move together:\n", p.group));
    for (const int m : plan.groups[g]) put(fp, column_comment(m, plan.columns[static_cast<std::size_t>(m)]));
    for (const import_correlation& c : plan.group_correlations[g])
      put(fp, format_text(";   r(%d, %d) = %.3f\n", c.a, c.b, c.r));
    std::string line = "multi_normal_cn";
    for (const int m : plan.groups[g]) {
      line += ' ';
      line += std::to_string(m);
    }
    put(fp, line + "\n");
  }
}

void write_import_search_params(std::FILE* fp, const table& tb, const import_plan& plan) {
  put(fp, format_text("# Search parameters for %s, written by vandrel -import. Each\n",
                      table_stem(tb).c_str()));
  put(fp, "# parameter's comment stands above it; a line that begins with '#' is a comment.\n");
  put(fp, format_text("# Stop after this many trials (%d rows of %d modelled columns).\n",
                      tb.n_rows, plan.n_modeled));
  put(fp, format_text("max_n_tries = %d\n", plan.max_n_tries));
  put(fp, "# Stop after this many seconds as well; 0 for no time limit.\n");
  put(fp, "max_duration = 0\n");
  put(fp, "# Numbers of classes of the first trials; later ones follow the best so far.\n");
  put(fp, "start_j_list = 2, 3, 5, 7, 10, 15, 25\n");
  put(fp, "# The best classifications saved in the results file.\n");
  put(fp, format_text("n_save = %d\n", N_SAVE));
  put(fp, "# Results as text (.res); true asks for the binary form.\n");
  put(fp, "save_compact_p = false\n");
  put(fp, "# Seconds between saves of the results and the search file (and at the end).\n");
  put(fp, "min_save_period = 600\n");
  put(fp, "# Seconds between progress reports on the screen.\n");
  put(fp, "min_report_period = 30\n");
  put(fp, "# From a terminal, q stops the search and saves it.\n");
  put(fp, "interactive_p = true\n");
  put(fp, "# Progress on the screen as well as in the log file.\n");
  put(fp, "screen_output_p = true\n");
}

void write_import_reports_params(std::FILE* fp, const table& tb, const import_plan& plan) {
  put(fp, format_text("# Report parameters for %s, written by vandrel -import. Each\n",
                      table_stem(tb).c_str()));
  put(fp, "# parameter's comment stands above it; a line that begins with '#' is a comment.\n");
  put(fp, "# Report the classifications the search saves (its n_save), best first.\n");
  put(fp, format_text("n_clsfs = %d\n", N_SAVE));
  put(fp, "# Every report: influence values, cross-reference by case and by class.\n");
  put(fp, "report_type = \"all\"\n");
  put(fp, "# List every attribute in the influence-values report (999 for all).\n");
  put(fp, "num_atts_to_list = 999\n");
  put(fp, "# Attributes in order of influence (false: in attribute order).\n");
  put(fp, "order_attributes_by_influence_p = true\n");
  put(fp, "# Attributes whose values the report by class shows beside each case.\n");
  put(fp, "xref_class_report_att_list = " + report_att_list_text(plan.report_atts) + "\n");
  put(fp, "# Beside the reports: the cases, classes and influence as CSV tables, the\n");
  put(fp, "# classification as JSON and a page of pictures (\"\" for none).\n");
  put(fp, "export_formats = \"csv,json,html\"\n");
  if (plan.label_att >= 0) {
    put(fp, format_text("# The classes against the label column %d \"%s\": the groups its values\n",
                        plan.label_att,
                        plan.columns[static_cast<std::size_t>(plan.label_att)].description.c_str()));
    put(fp, "# make, with the adjusted Rand index and the normalised mutual information.\n");
    put(fp, format_text("compare_with_attribute = %d\n", plan.label_att));
  }
}

void print_import_summary(std::FILE* fp, const table& tb, const import_plan& plan) {
  if (tb.arff_p == 1) {
    safe_fprintf(fp, __func__, "%s: %d rows of %d attributes (ARFF)\n", tb.file_name.c_str(),
                 tb.n_rows, static_cast<int>(tb.columns.size()));
  } else {
    const char* sep = tb.separator == '\t' ? "tab" : tb.separator == ';' ? "';'" : "','";
    safe_fprintf(fp, __func__, "%s: %d rows of %d columns (CSV, separator %s)\n",
                 tb.file_name.c_str(), tb.n_rows, static_cast<int>(tb.columns.size()), sep);
  }
  safe_fprintf(fp, __func__, " att  %-24s %-14s %-18s %7s  %s\n", "column", "kind",
               "error or values", "unknown", "term");
  for (std::size_t i = 0; i < plan.columns.size(); ++i) {
    const import_column& p = plan.columns[i];
    std::string detail = "-";
    if (p.kind == IMPORT_REAL_LOCATION) detail = "error " + p.error_text;
    if (p.kind == IMPORT_REAL_SCALAR) detail = "rel_error " + p.error_text;
    if (p.kind == IMPORT_DISCRETE) detail = count_of(p.n_values, "value");
    std::string term = p.term;
    if (p.group > 0) term += format_text(" (group %d)", p.group);
    if (p.term == "ignore") term += ": " + p.reason;
    if (p.n_mapped > 0) term += "; " + count_of(p.n_mapped, "text") + " changed to fit";
    if (tb.columns[i].numeric_p == 1 && tb.columns[i].decimal_mark == ',')
      term += "; decimal commas";
    const int unknown = p.kind == IMPORT_DUMMY ? 0 : tb.columns[i].n_unknown;
    safe_fprintf(fp, __func__, "%4d  %-24s %-14s %-18s %7d  %s\n", static_cast<int>(i),
                 p.description.c_str(), kind_name(p.kind), detail.c_str(), unknown, term.c_str());
  }
}

void vandrel_import(const char* table_file, const char* label) {
  std::vector<std::string> errors;
  table tb = read_table_file(table_file, &errors);
  if (!errors.empty()) {
    for (const std::string& e : errors) std::fputs(e.c_str(), stderr);
    user_error("ERROR: %s was not imported; no file written\n", table_file);
  }
  int label_column = -1;
  if (label[0] != '\0') {
    for (std::size_t i = 0; i < tb.columns.size() && label_column < 0; ++i)
      if (tb.columns[i].name == label) label_column = static_cast<int>(i);
    if (label_column < 0)
      user_error("ERROR: -label %s names no column of %s; no file written\n", label, table_file);
    const std::string fault = label_table(&tb, label_column);
    if (!fault.empty()) {
      std::fputs(fault.c_str(), stderr);
      user_error("ERROR: %s was not imported; no file written\n", table_file);
    }
  }
  const import_plan plan = plan_import(tb, label_column);
  if (plan.n_modeled == 0) {
    print_import_summary(stdout, tb, plan);
    user_error("ERROR: every column of %s is ignored, so there is nothing to classify; no file "
               "written\n",
               table_file);
  }
  const std::string line_fault = import_data_line_fault(tb, plan);
  if (!line_fault.empty()) {
    std::fputs(line_fault.c_str(), stderr);
    user_error("ERROR: %s was not imported; no file written\n", table_file);
  }

  // The five names, from the table's stem as the other modes take stems.
  std::string header_file, model_file, search_params_file, reports_params_file;
  static_cast<void>(make_and_validate_pathname("header", table_file, &header_file, 0));
  static_cast<void>(make_and_validate_pathname("model", table_file, &model_file, 0));
  static_cast<void>(make_and_validate_pathname("search params", table_file, &search_params_file, 0));
  static_cast<void>(
      make_and_validate_pathname("reports params", table_file, &reports_params_file, 0));
  const std::string data_file = header_file.substr(0, header_file.size() - 4) + ".db2";
  const std::string names[] = {header_file, data_file, model_file, search_params_file,
                               reports_params_file};
  std::string existing;
  for (const std::string& name : names)
    if (access(name.c_str(), F_OK) == 0) existing += "  " + name + "\n";
  if (!existing.empty()) {
    std::fputs("ERROR: vandrel -import writes no file over an existing one; these exist:\n",
               stderr);
    std::fputs(existing.c_str(), stderr);
    user_error("ERROR: remove them, or import a copy of the table under another name\n");
  }

  using writer = void (*)(std::FILE*, const table&, const import_plan&);
  const writer writers[] = {write_import_header, write_import_data, write_import_model,
                            write_import_search_params, write_import_reports_params};
  for (std::size_t k = 0; k < 5; ++k) {
    // "x": the file is made here, never one that appeared since the check.
    std::unique_ptr<std::FILE, closer> fp(std::fopen(names[k].c_str(), "wx"));
    const bool opened = fp != nullptr;
    bool ok = opened;
    if (ok) {
      writers[k](fp.get(), tb, plan);
      ok = std::fflush(fp.get()) == 0 && std::ferror(fp.get()) == 0;
      ok = std::fclose(fp.release()) == 0 && ok;
    }
    if (!ok) {
      for (std::size_t j = 0; j < k + (opened ? 1 : 0); ++j) std::remove(names[j].c_str());
      user_error("ERROR: cannot write %s; no file written\n", names[k].c_str());
    }
  }

  print_import_summary(stdout, tb, plan);
  safe_fprintf(stdout, __func__, "\nWritten: %s %s %s %s %s\n", header_file.c_str(),
               data_file.c_str(), model_file.c_str(), search_params_file.c_str(),
               reports_params_file.c_str());
  // Files of the same stem that the search would read before these.
  const std::string stem = header_file.substr(0, header_file.size() - 4);
  for (const char* ext : {".dbb", ".res", ".reb"}) {
    if (access((stem + ext).c_str(), F_OK) == 0)
      safe_fprintf(stdout, __func__,
                   "NOTE: %s%s exists: the search reads it first (remove it to start afresh)\n",
                   stem.c_str(), ext);
  }
  safe_fprintf(stdout, __func__, "\nSearch with:\n  vandrel -search %s %s %s %s\n",
               shell_word(data_file).c_str(), shell_word(header_file).c_str(),
               shell_word(model_file).c_str(), shell_word(search_params_file).c_str());
}

}  // namespace vandrel
