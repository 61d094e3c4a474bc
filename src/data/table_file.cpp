// data/table_file.cpp -- reads CSV and ARFF tables into columns. The file is
// read whole and cut into fields in place; a column keeps one float or one
// value code per row, so the memory is linear in the rows and the file's
// text is let go once the table is built. A CSV column is numeric until a
// text that is not a number turns up; the rows before it are then read
// again for that column only, so one late text costs one more pass, not a
// copy of every field.
#include "data/table_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

#include "frame/output.h"
#include "frame/vandrel.h"

namespace vandrel {

namespace {

struct closer {
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};

// The value texts of one column, found by their text.
struct text_hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};
using text_index = std::unordered_map<std::string, int, text_hash, std::equal_to<>>;

// The code of a text in the column, a new one for a new text.
int code_of(table_column* col, text_index* index, std::string_view text) {
  const auto found = index->find(text);
  if (found != index->end()) return found->second;
  const int code = static_cast<int>(col->texts.size());
  col->texts.emplace_back(text);
  index->emplace(col->texts.back(), code);
  return code;
}

// Adds a known text value to a column of texts.
void add_text(table_column* col, text_index* index, std::string_view text) {
  col->codes.push_back(code_of(col, index, text));
}

void add_unknown(table_column* col) {
  ++col->n_unknown;
  if (col->numeric_p == 1) {
    col->numbers.push_back(UNKNOWN_REAL_FLOAT);
  } else {
    col->codes.push_back(-1);
  }
}

void add_number(table_column* col, float value, int step_exponent) {
  col->numbers.push_back(value);
  col->step_exponent = std::min(col->step_exponent, step_exponent);
}

// Renumbers a column's codes in order of first appearance in the rows (the
// order the data reader gives them), after rows were coded out of order.
void renumber_codes(table_column* col) {
  std::vector<int> new_code(col->texts.size(), -1);
  std::vector<std::string> texts;
  texts.reserve(col->texts.size());
  for (int& c : col->codes) {
    if (c < 0) continue;
    const auto k = static_cast<std::size_t>(c);
    if (new_code[k] < 0) {
      new_code[k] = static_cast<int>(texts.size());
      texts.push_back(std::move(col->texts[k]));
    }
    c = new_code[k];
  }
  col->texts = std::move(texts);
}

[[nodiscard]] bool blank_p(char c) { return c == ' ' || c == '\t'; }

[[nodiscard]] std::string_view trim(std::string_view s) {
  while (!s.empty() && blank_p(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank_p(s.back())) s.remove_suffix(1);
  return s;
}

[[nodiscard]] std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// ---------------------------------------------------------------- CSV

// Cuts a CSV text into records. Fields are views into the text, or into
// the reader's own strings when a quoted field held a doubled quote.
struct csv_reader {
  std::string_view text;
  std::size_t pos = 0;
  long line = 1;        // line of the next character, counted from 1
  char separator = ',';
  std::vector<std::string_view> fields;
  std::deque<std::string> scratch;  // a deque: a view into one stays valid as it grows
  std::string fault;                // why the last next_record failed
};

// Reads the next record into r->fields. 0 at the end of the text; -1 on a
// fault (a quoted field that is not closed), with r->fault set. *blank is 1
// for a record without any character but blanks (an empty line).
int next_record(csv_reader* r, long* record_line, int* blank) {
  const std::string_view t = r->text;
  const std::size_t n = t.size();
  if (r->pos >= n) return 0;
  r->fields.clear();
  *record_line = r->line;
  bool content = false;
  std::size_t n_scratch = 0;
  const char sep = r->separator;
  for (;;) {
    std::size_t p = r->pos;
    while (p < n && (t[p] == ' ' || (t[p] == '\t' && sep != '\t'))) ++p;
    std::string_view value;
    if (p < n && t[p] == '"') {
      // Quoted: up to the next lone quote; "" stands for one quote.
      const std::size_t start = p + 1;
      std::size_t q = start;
      bool doubled = false;
      for (;;) {
        const void* found = q < n ? std::memchr(t.data() + q, '"', n - q) : nullptr;
        if (found == nullptr) {
          r->fault = "a quoted field is not closed";
          return -1;
        }
        const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - t.data());
        if (at + 1 < n && t[at + 1] == '"') {
          doubled = true;
          q = at + 2;
          continue;
        }
        q = at;
        break;
      }
      r->line += std::count(t.begin() + static_cast<long>(start), t.begin() + static_cast<long>(q),
                            '\n');
      value = t.substr(start, q - start);
      if (doubled) {
        if (n_scratch == r->scratch.size()) r->scratch.emplace_back();
        std::string& s = r->scratch[n_scratch++];
        s.clear();
        for (std::size_t k = 0; k < value.size(); ++k) {
          s.push_back(value[k]);
          if (value[k] == '"') ++k;  // the second quote of a pair
        }
        value = s;
      }
      // Characters after the closing quote belong to the field as written.
      std::size_t tail = q + 1;
      while (tail < n && t[tail] != sep && t[tail] != '\n' && t[tail] != '\r') ++tail;
      const std::string_view rest = trim(t.substr(q + 1, tail - q - 1));
      if (!rest.empty()) {
        if (n_scratch == r->scratch.size()) r->scratch.emplace_back();
        std::string& s = r->scratch[n_scratch++];
        s.assign(value);
        s.append(rest);
        value = s;
      }
      p = tail;
      content = true;
    } else {
      const std::size_t start = p;
      while (p < n && t[p] != sep && t[p] != '\n' && t[p] != '\r') ++p;
      value = trim(t.substr(start, p - start));
      if (!value.empty()) content = true;
    }
    r->fields.push_back(value);
    if (p < n && t[p] == sep) {
      r->pos = p + 1;
      content = true;
      continue;
    }
    // End of the line: LF, CRLF or a lone CR.
    if (p < n) {
      if (t[p] == '\r' && p + 1 < n && t[p + 1] == '\n') ++p;
      ++p;
      ++r->line;
    }
    r->pos = p;
    break;
  }
  *blank = content ? 0 : 1;
  return 1;
}

// The separator of the header row: the most frequent of ',', ';' and tab
// outside quotes, ',' on a tie or when there is none.
char find_separator(std::string_view t) {
  long commas = 0, semicolons = 0, tabs = 0;
  bool quoted = false;
  bool content = false;  // the header row has begun (blank lines before it are skipped)
  for (const char c : t) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') {
      if (content) break;
      continue;
    }
    if (c != ' ') content = true;
    if (c == ',') ++commas;
    if (c == ';') ++semicolons;
    if (c == '\t') ++tabs;
  }
  if (semicolons > commas && semicolons >= tabs) return ';';
  if (tabs > commas && tabs > semicolons) return '\t';
  return ',';
}

// A CSV number: with a decimal point, or, where the separator is not a
// comma, with a decimal comma ("1,5"). *mark is the decimal mark of a number
// with a fraction, else 0.
bool csv_number_p(std::string_view text, char separator, float* value, int* step, char* mark) {
  if (table_number_p(text, value, step)) {
    *mark = text.find('.') != std::string_view::npos ? '.' : '\0';
    return true;
  }
  if (separator == ',' || std::count(text.begin(), text.end(), ',') != 1) return false;
  std::string pointed(text);
  pointed[pointed.find(',')] = '.';
  *mark = ',';
  return table_number_p(pointed, value, step);
}

// Adds one CSV field to its column.
void add_csv_value(table_column* col, text_index* index, std::string_view text, int row,
                   char separator) {
  if (csv_unknown_p(text)) {
    add_unknown(col);
    return;
  }
  if (col->numeric_p == 1) {
    float value = 0.0f;
    int step = 0;
    char mark = '\0';
    if (csv_number_p(text, separator, &value, &step, &mark) &&
        (mark == '\0' || col->decimal_mark == '\0' || col->decimal_mark == mark)) {
      if (mark != '\0') col->decimal_mark = mark;
      add_number(col, value, step);
      return;
    }
    // The first text: the column holds texts from here; the rows before are
    // coded when the file has been read (read_text_rows_again).
    col->numeric_p = 0;
    col->switch_row = row;
    col->numbers.clear();
    col->numbers.shrink_to_fit();
    col->codes.assign(static_cast<std::size_t>(row), -1);
  }
  add_text(col, index, text);
}

void read_csv(table* tb, std::string_view text, std::vector<std::string>* errors) {
  const char* name = tb->file_name.c_str();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // UTF-8 byte-order mark
  csv_reader r;
  r.text = text;
  r.separator = find_separator(text);
  tb->separator = r.separator;
  long line = 0;
  int blank = 0;
  int status = 0;
  while ((status = next_record(&r, &line, &blank)) == 1 && blank == 1) {
  }
  if (status == -1) {
    errors->push_back(format_text("ERROR: %s line %ld: %s\n", name, line, r.fault.c_str()));
    return;
  }
  if (status == 0) {
    errors->push_back(format_text("ERROR: %s holds no header row\n", name));
    return;
  }
  const std::size_t n_cols = r.fields.size();
  tb->columns.resize(n_cols);
  for (std::size_t i = 0; i < n_cols; ++i) tb->columns[i].name = r.fields[i];
  const std::size_t data_start = r.pos;
  const long data_line = r.line;

  std::vector<text_index> indexes(n_cols);
  int row = 0;
  while ((status = next_record(&r, &line, &blank)) == 1) {
    if (blank == 1) continue;
    if (r.fields.size() != n_cols) {
      errors->push_back(format_text("ERROR: %s line %ld: %d fields, the header row has %d\n",
                                    name, line, static_cast<int>(r.fields.size()),
                                    static_cast<int>(n_cols)));
      continue;
    }
    for (std::size_t i = 0; i < n_cols; ++i)
      add_csv_value(&tb->columns[i], &indexes[i], r.fields[i], row, r.separator);
    ++row;
  }
  if (status == -1) {
    errors->push_back(format_text("ERROR: %s line %ld: %s\n", name, line, r.fault.c_str()));
    return;
  }
  tb->n_rows = row;
  if (row == 0 && errors->empty()) {
    errors->push_back(format_text("ERROR: %s holds a header row and no data rows\n", name));
    return;
  }
  if (!errors->empty()) return;

  // Columns that met their first text after row 0: code the rows before it.
  int last_switch = 0;
  for (const table_column& c : tb->columns)
    if (c.numeric_p == 0) last_switch = std::max(last_switch, c.switch_row);
  if (last_switch == 0) return;
  r.pos = data_start;
  r.line = data_line;
  row = 0;
  while (row < last_switch && next_record(&r, &line, &blank) == 1) {
    if (blank == 1) continue;
    for (std::size_t i = 0; i < n_cols; ++i) {
      table_column& c = tb->columns[i];
      if (c.numeric_p == 1 || row >= c.switch_row) continue;
      const std::string_view v = r.fields[i];
      c.codes[static_cast<std::size_t>(row)] = csv_unknown_p(v) ? -1 : code_of(&c, &indexes[i], v);
    }
    ++row;
  }
  for (table_column& c : tb->columns)
    if (c.numeric_p == 0 && c.switch_row > 0) renumber_codes(&c);
}

// ---------------------------------------------------------------- ARFF

// One value of an ARFF line: its text (quotes and escapes resolved) and
// whether it was quoted (a quoted '?' is a text, not the unknown value).
struct arff_value {
  std::string text;
  int quoted_p = 0;
};

// Reads a value at s[*pos]: a quoted text ('...' or "..." with backslash
// escapes) or the characters up to one of the stop characters, trimmed.
// '%' outside quotes ends the line. 0 when a quote is not closed.
int read_arff_value(std::string_view s, std::size_t* pos, const char* stops, arff_value* v) {
  std::size_t p = *pos;
  while (p < s.size() && blank_p(s[p])) ++p;
  v->text.clear();
  v->quoted_p = 0;
  if (p < s.size() && (s[p] == '\'' || s[p] == '"')) {
    const char quote = s[p++];
    v->quoted_p = 1;
    for (;;) {
      if (p >= s.size()) return 0;
      char c = s[p++];
      if (c == quote) break;
      if (c == '\\' && p < s.size()) {
        c = s[p++];
        if (c == 'n') c = '\n';
        if (c == 't') c = '\t';
        if (c == 'r') c = '\r';
      }
      v->text.push_back(c);
    }
    while (p < s.size() && blank_p(s[p])) ++p;
  } else {
    const std::size_t start = p;
    while (p < s.size() && std::strchr(stops, s[p]) == nullptr && s[p] != '%') ++p;
    v->text.assign(trim(s.substr(start, p - start)));
  }
  *pos = p;
  return 1;
}

struct arff_attribute_reader {
  table* tb;
  std::vector<std::string>* errors;
  std::vector<text_index> indexes;
  std::vector<text_index> declared;  // NOMINAL_COLUMN: the declared set
};

// Adds one value of attribute i; a fault names the line.
void add_arff_value(arff_attribute_reader* ar, std::size_t i, const arff_value& v, long line,
                    int printed_p) {
  table_column& col = ar->tb->columns[i];
  const char* name = ar->tb->file_name.c_str();
  if (col.declared == STRING_COLUMN || col.declared == DATE_COLUMN) return;
  if (v.quoted_p == 0 && v.text == "?") {
    add_unknown(&col);
    return;
  }
  if (col.declared == NUMERIC_COLUMN) {
    float value = 0.0f;
    int step = 0;
    if (v.quoted_p == 0 && table_number_p(v.text, &value, &step)) {
      add_number(&col, value, printed_p ? step : col.step_exponent);
      return;
    }
    ar->errors->push_back(format_text("ERROR: %s line %ld: \"%s\" is not a number, and "
                                      "attribute \"%s\" is numeric\n",
                                      name, line, v.text.c_str(), col.name.c_str()));
    add_unknown(&col);
    return;
  }
  if (ar->declared[i].find(std::string_view(v.text)) == ar->declared[i].end()) {
    ar->errors->push_back(format_text("ERROR: %s line %ld: \"%s\" is not one of the values "
                                      "declared for attribute \"%s\"\n",
                                      name, line, v.text.c_str(), col.name.c_str()));
    add_unknown(&col);
    return;
  }
  add_text(&col, &ar->indexes[i], v.text);
}

// The attribute line after "@attribute": its name and type.
bool read_arff_attribute(std::string_view rest, table_column* col, std::string* fault) {
  std::size_t p = 0;
  arff_value name;
  if (read_arff_value(rest, &p, " \t{", &name) == 0 || name.text.empty()) {
    *fault = "an attribute without a name";
    return false;
  }
  col->name = name.text;
  const std::string_view type = trim(rest.substr(p));
  if (!type.empty() && type.front() == '{') {
    col->declared = NOMINAL_COLUMN;
    col->numeric_p = 0;
    std::size_t q = 1;
    for (;;) {
      arff_value v;
      if (read_arff_value(type, &q, ",}", &v) == 0) {
        *fault = "a quoted value is not closed";
        return false;
      }
      if (!v.text.empty() || v.quoted_p == 1) col->declared_values.push_back(v.text);
      if (q >= type.size()) {
        *fault = "the list of values has no closing '}'";
        return false;
      }
      if (type[q++] == '}') break;
    }
    return true;
  }
  std::size_t word_end = 0;
  while (word_end < type.size() && !blank_p(type[word_end])) ++word_end;
  const std::string word = lower(type.substr(0, word_end));
  if (word == "numeric" || word == "real" || word == "integer") {
    col->declared = NUMERIC_COLUMN;
  } else if (word == "string") {
    col->declared = STRING_COLUMN;
    col->numeric_p = 0;
  } else if (word == "date") {
    col->declared = DATE_COLUMN;
    col->numeric_p = 0;
  } else {
    *fault = "type \"" + std::string(type) + "\" is not one of numeric, real, integer, string, "
             "date or a {...} list";
    return false;
  }
  return true;
}

// One data line: dense ("v1,v2,...") or sparse ("{i v,j w,...}", the
// values not listed being 0, or a nominal attribute's first value).
void read_arff_row(arff_attribute_reader* ar, std::string_view s, long line) {
  table* tb = ar->tb;
  const char* name = tb->file_name.c_str();
  const std::size_t n_cols = tb->columns.size();
  std::vector<arff_value> values(n_cols);
  std::vector<int> given(n_cols, 1);
  std::size_t p = 0;
  if (s.front() == '{') {
    std::fill(given.begin(), given.end(), 0);
    p = 1;
    for (;;) {
      while (p < s.size() && blank_p(s[p])) ++p;
      if (p < s.size() && s[p] == '}') break;
      std::size_t digits = p;
      while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
      long index = -1;
      if (digits > p && digits - p < 10) index = std::strtol(std::string(s.substr(p, digits - p)).c_str(), nullptr, 10);
      if (index < 0 || index >= static_cast<long>(n_cols) || given[static_cast<std::size_t>(index)] == 1) {
        ar->errors->push_back(format_text("ERROR: %s line %ld: a sparse row needs attribute "
                                          "numbers from 0 to %d, each once\n",
                                          name, line, static_cast<int>(n_cols) - 1));
        return;
      }
      p = digits;
      arff_value& v = values[static_cast<std::size_t>(index)];
      if (read_arff_value(s, &p, ",}", &v) == 0) {
        ar->errors->push_back(format_text("ERROR: %s line %ld: a quoted value is not closed\n",
                                          name, line));
        return;
      }
      given[static_cast<std::size_t>(index)] = 1;
      if (p < s.size() && s[p] == ',') {
        ++p;
        continue;
      }
      if (p < s.size() && s[p] == '}') break;
      ar->errors->push_back(
          format_text("ERROR: %s line %ld: a sparse row must end with '}'\n", name, line));
      return;
    }
  } else {
    std::size_t n_values = 0;
    for (;;) {
      arff_value v;
      if (read_arff_value(s, &p, ",", &v) == 0) {
        ar->errors->push_back(format_text("ERROR: %s line %ld: a quoted value is not closed\n",
                                          name, line));
        return;
      }
      if (n_values < n_cols) values[n_values] = std::move(v);
      ++n_values;
      if (p < s.size() && s[p] == ',') {
        ++p;
        continue;
      }
      break;
    }
    if (n_values != n_cols) {
      ar->errors->push_back(format_text("ERROR: %s line %ld: %d values, %d attributes are "
                                        "declared\n",
                                        name, line, static_cast<int>(n_values),
                                        static_cast<int>(n_cols)));
      return;
    }
  }
  for (std::size_t i = 0; i < n_cols; ++i) {
    if (given[i] == 1) {
      add_arff_value(ar, i, values[i], line, 1);
      continue;
    }
    const table_column& col = tb->columns[i];
    arff_value zero;
    zero.text = col.declared == NOMINAL_COLUMN && !col.declared_values.empty()
                    ? col.declared_values[0]
                    : std::string("0");
    zero.quoted_p = 1;  // a value that stands for itself, even "?"
    if (col.declared == NUMERIC_COLUMN) zero.quoted_p = 0;
    add_arff_value(ar, i, zero, line, 0);  // not printed: no step of its own
  }
  ++tb->n_rows;
}

void read_arff(table* tb, std::string_view text, std::vector<std::string>* errors) {
  const char* name = tb->file_name.c_str();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  arff_attribute_reader ar{tb, errors, {}, {}};
  bool data_p = false;
  long line_no = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view s = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    s = trim(s);
    if (s.empty() || s.front() == '%') continue;
    if (data_p) {
      read_arff_row(&ar, s, line_no);
      continue;
    }
    std::size_t word_end = 0;
    while (word_end < s.size() && !blank_p(s[word_end])) ++word_end;
    const std::string keyword = lower(s.substr(0, word_end));
    if (keyword == "@relation") continue;
    if (keyword == "@attribute") {
      table_column col;
      std::string fault;
      if (!read_arff_attribute(trim(s.substr(word_end)), &col, &fault)) {
        errors->push_back(format_text("ERROR: %s line %ld: %s\n", name, line_no, fault.c_str()));
        // Still a column, unread, so that the rows are counted right.
        col.declared = STRING_COLUMN;
        col.declared_values.clear();
      }
      text_index declared;
      for (const std::string& v : col.declared_values) declared.emplace(v, 0);
      ar.declared.push_back(std::move(declared));
      tb->columns.push_back(std::move(col));
      continue;
    }
    if (keyword == "@data") {
      data_p = true;
      ar.indexes.resize(tb->columns.size());
      if (tb->columns.empty()) {
        errors->push_back(format_text("ERROR: %s line %ld: @data before any @attribute\n", name,
                                      line_no));
        return;
      }
      continue;
    }
    errors->push_back(format_text("ERROR: %s line %ld: expected @relation, @attribute or "
                                  "@data, read %s\n",
                                  name, line_no, std::string(s.substr(0, word_end)).c_str()));
  }
  if (!data_p && errors->empty()) {
    errors->push_back(format_text("ERROR: %s has no @data line\n", name));
  } else if (tb->n_rows == 0 && errors->empty()) {
    errors->push_back(format_text("ERROR: %s holds no data rows\n", name));
  }
}

}  // namespace

bool csv_unknown_p(std::string_view text) {
  return text.empty() || text == "?" || text == "NA" || text == "N/A" || text == "NaN" ||
         text == "null";
}

bool table_number_p(std::string_view t, float* value, int* step_exponent) {
  std::size_t i = 0;
  const std::size_t n = t.size();
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  int digits = 0;
  long decimals = 0;
  bool point = false;
  for (; i < n; ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      ++digits;
      if (point) ++decimals;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  long exponent = 0;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    int exponent_digits = 0;
    for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i) {
      if (exponent < 100000) exponent = exponent * 10 + (t[i] - '0');
      ++exponent_digits;
    }
    if (exponent_digits == 0) return false;
    if (negative) exponent = -exponent;
  }
  if (i != n) return false;
  // The conversion the data reader makes: correctly rounded to a double,
  // then to a float. from_chars takes no '+'.
  const char* first = t.data() + (t[0] == '+' ? 1 : 0);
  double v = 0.0;
  const auto r = std::from_chars(first, t.data() + n, v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != t.data() + n) {
    const std::string copy(t);
    v = std::strtod(copy.c_str(), nullptr);
  }
  // A float cannot hold it, or the reader would take it for unknown.
  if (!(std::fabs(v) < 3.3e38)) return false;
  *value = static_cast<float>(v);
  *step_exponent = static_cast<int>(std::clamp(exponent - decimals, -100000L, 100000L));
  return true;
}

table read_table_text(const std::string& file_name, int arff_p, std::string_view text,
                      std::vector<std::string>* errors) {
  table tb;
  tb.file_name = file_name;
  tb.arff_p = arff_p;
  if (arff_p == 1) {
    read_arff(&tb, text, errors);
  } else {
    read_csv(&tb, text, errors);
  }
  return tb;
}

table read_table_file(const std::string& file_name, std::vector<std::string>* errors) {
  const std::unique_ptr<std::FILE, closer> fp(std::fopen(file_name.c_str(), "rb"));
  std::string text;
  bool read_p = fp != nullptr;
  if (read_p) {
    if (std::fseek(fp.get(), 0, SEEK_END) == 0) {
      const long size = std::ftell(fp.get());
      if (size > 0) text.reserve(static_cast<std::size_t>(size));
      std::rewind(fp.get());
    }
    char buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, fp.get())) > 0) text.append(buffer, got);
    read_p = std::ferror(fp.get()) == 0;
  }
  if (!read_p) {
    errors->push_back(format_text("ERROR: cannot read %s\n", file_name.c_str()));
    return table{};
  }
  const std::size_t dot = file_name.rfind('.');
  const int arff_p =
      dot != std::string::npos && lower(std::string_view(file_name).substr(dot)) == ".arff" ? 1 : 0;
  return read_table_text(file_name, arff_p, text, errors);
}

}  // namespace vandrel
