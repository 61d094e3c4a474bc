// frame/param_file.cpp -- reading and printing parameter tables. A line is
// a name, optional blanks, an optional '=', optional blanks and the value;
// the value begins behind the last '=', blank or tab, so it can hold none of
// them and nothing may follow it. Every error is printed on standard error
// and counted; reading never stops early, so the user sees all of them.
#include "frame/param_file.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/failure.h"
#include "frame/output.h"
#include "frame/vandrel.h"
#include "terms/numeric.h"

namespace vandrel {

namespace {

// Copies of the defaults of overridden parameters. They live to the end of
// the run (putparams shows them), so this store owns them, not the tables.
std::vector<std::unique_ptr<unsigned char[]>> g_saved_defaults;

std::size_t variable_size(const PARAM* p) {
  const std::size_t n = p->max_length > 0 ? static_cast<std::size_t>(p->max_length) : 0;
  switch (p->paramtype) {
    case STRING: return n;
    case BOOL: return sizeof(int);
    case INT: return sizeof(int);
    case FLOAT: return sizeof(float);
    case DOUBLE: return sizeof(double);
    case INT_LIST: return n * sizeof(int);
  }
  return 0;
}

// Marks the parameter overridden; the first time, saves its default.
void mark_overridden(PARAM* p) {
  if (p->paramptr_overridden == nullptr) {
    const std::size_t n = variable_size(p);
    g_saved_defaults.push_back(std::make_unique<unsigned char[]>(n > 0 ? n : 1));
    std::memcpy(g_saved_defaults.back().get(), p->paramptr, n);
    p->paramptr_overridden = g_saved_defaults.back().get();
  }
  p->overridden_p = 1;
}

PARAM* find_param(PARAM* params, const std::string& name) {
  for (PARAM* p = params; p->paramptr != nullptr; ++p)
    if (name == p->paramname) return p;
  return nullptr;
}

void report(int* n_errors, const std::string& msg) {
  std::fputs(msg.c_str(), stderr);
  ++*n_errors;
}

// Reads one line of at most PARAM_LINE_LEN characters into *line (newline
// and a carriage return before it dropped). A longer line is reported; its
// first part is returned and the rest is left for the next call. 0 at the
// end of the file.
int read_param_line(std::FILE* fp, std::string* line, int* n_errors) {
  line->clear();
  int c = std::getc(fp);
  if (c == EOF) return 0;
  for (;;) {
    if (c == EOF || c == '\n') break;
    if (c == '\r') {
      const int next = std::getc(fp);
      if (next == '\n' || next == EOF) break;
      std::ungetc(next, fp);
    }
    if (line->size() == static_cast<std::size_t>(PARAM_LINE_LEN)) {
      std::ungetc(c, fp);
      report(n_errors, format_text("ERROR: line read exceeds %d characters: \n       %s\n",
                                   PARAM_LINE_LEN, line->c_str()));
      return 1;
    }
    line->push_back(static_cast<char>(c));
    c = std::getc(fp);
  }
  return 1;
}

void set_string(PARAM* p, const std::string& value, int* n_errors) {
  mark_overridden(p);
  if (value.empty() || value[0] != '"') {
    report(n_errors,
           format_text("ERROR: for parameter %s, first character of value is not a '\"'\n",
                       p->paramname));
  }
  const std::size_t from = value.empty() ? 0 : 1;  // the first character is skipped
  std::size_t to = value.find('"', from);          // the closing quote is optional
  if (to == std::string::npos) to = value.size();
  std::string text = value.substr(from, to - from);
  const std::size_t capacity = p->max_length > 0 ? static_cast<std::size_t>(p->max_length) - 1 : 0;
  if (text.size() > capacity) {
    report(n_errors,
           format_text("ERROR: for parameter %s, more than %d characters.\n       were input\n",
                       p->paramname, p->max_length - 1));
    text.resize(capacity);
  }
  if (p->max_length > 0) {
    char* dest = static_cast<char*>(p->paramptr);
    std::memcpy(dest, text.c_str(), text.size() + 1);
  }
}

void set_bool(PARAM* p, const std::string& value, int* n_errors) {
  if (value == "true" || value == "false") {
    mark_overridden(p);
    *static_cast<int*>(p->paramptr) = value == "true" ? 1 : 0;
    return;
  }
  report(n_errors, format_text("ERROR: for parameter %s, \n       neither true or false was read.\n",
                               p->paramname));
}

void set_int(PARAM* p, const std::string& value, int* n_errors) {
  mark_overridden(p);
  int integer_p = 0;
  *static_cast<int*>(p->paramptr) = atoi_p(value.c_str(), &integer_p);
  if (!integer_p) {
    report(n_errors,
           format_text("ERROR: for parameter %s, number read, %s, \n       was not an integer\n",
                       p->paramname, value.c_str()));
  }
}

void set_float(PARAM* p, const std::string& value, int* n_errors) {
  mark_overridden(p);
  int float_p = 0;
  double x = atof_p(value.c_str(), &float_p);
  if (float_p && std::fabs(x) > FLOAT_MAX) {  // would be stored as an infinity
    float_p = 0;
    x = 0.0;
  }
  *static_cast<float*>(p->paramptr) = static_cast<float>(x);
  if (!float_p) {
    report(n_errors,
           format_text("ERROR: for parameter %s, number read, %s, \n       was not a float\n",
                       p->paramname, value.c_str()));
  }
}

void set_double(PARAM* p, const std::string& value, int* n_errors) {
  mark_overridden(p);
  int float_p = 0;
  *static_cast<double*>(p->paramptr) = atof_p(value.c_str(), &float_p);
  if (!float_p) {
    report(n_errors,
           format_text("ERROR: for parameter %s, number read, %s, \n       was not a double\n",
                       p->paramname, value.c_str()));
  }
}

// rest: the line behind the name. The list is rebuilt from its comma-separated
// pieces, each number behind the last '=', blank, ':' or tab of its piece.
void set_int_list(PARAM* p, const std::string& rest, int* n_errors) {
  mark_overridden(p);
  int* list = static_cast<int*>(p->paramptr);
  const int capacity = p->max_length - 1;  // values; one place is the marker
  int n = 0;
  std::size_t start = 0;
  while (!rest.empty() && start <= rest.size()) {
    std::size_t comma = rest.find(',', start);
    if (comma == std::string::npos) comma = rest.size();
    const std::string piece = rest.substr(start, comma - start);
    start = comma + 1;
    const std::size_t last = piece.find_last_of("= :\t");
    const std::string word = last == std::string::npos ? piece : piece.substr(last + 1);
    int integer_p = 0;
    const int value = atoi_p(word.c_str(), &integer_p);
    if (!integer_p) {
      report(n_errors,
             format_text("ERROR: for parameter %s, number read, %s, \n       was not an integer\n",
                         p->paramname, word.c_str()));
      break;
    }
    if (n >= capacity) {
      report(n_errors, format_text("\nERROR: more than %d values input for %s", capacity,
                                   p->paramname));
      break;
    }
    list[n++] = value;
  }
  if (p->max_length > 0) list[n] = END_OF_INT_LIST;
}

void process_line(const std::string& line, PARAM* params, int* n_errors) {
  if (line.empty() || std::strchr("#!; ", line[0]) != nullptr) return;
  std::size_t start = 0;
  while (start < line.size() && (line[start] == '=' || line[start] == '\t')) ++start;
  std::size_t name_end = line.find_first_of("= \t", start);
  if (name_end == std::string::npos) name_end = line.size();
  const std::string name = line.substr(start, name_end - start);
  const std::string head = line.substr(0, name_end);  // the line up to the end of the name
  PARAM* p = find_param(params, name);
  if (p == nullptr) {
    report(n_errors, format_text("ERROR: undefined parameter: %s\n", head.c_str()));
    return;
  }
  if (p->paramtype == INT_LIST) {
    set_int_list(p, line.substr(name_end), n_errors);
    return;
  }
  if (name_end == line.size()) {
    report(n_errors, format_text("ERROR: no value given for: %s\n", head.c_str()));
    return;
  }
  const std::string rest = line.substr(name_end + 1);
  const std::size_t last = rest.find_last_of("= \t");
  const std::string value = last == std::string::npos ? rest : rest.substr(last + 1);
  switch (p->paramtype) {
    case STRING: set_string(p, value, n_errors); return;
    case BOOL: set_bool(p, value, n_errors); return;
    case INT: set_int(p, value, n_errors); return;
    case FLOAT: set_float(p, value, n_errors); return;
    case DOUBLE: set_double(p, value, n_errors); return;
    case INT_LIST: return;  // handled above
  }
  report(n_errors, format_text("ERROR: bad paramtype= %d for %s; parameter not set\n",
                               static_cast<int>(p->paramtype), head.c_str()));
}

std::string value_text(const PARAM* p, const void* value) {
  switch (p->paramtype) {
    case STRING: return format_text("\"%s\"", static_cast<const char*>(value));
    case BOOL: return *static_cast<const int*>(value) ? "true" : "false";
    case INT: return format_text("%d", *static_cast<const int*>(value));
    case FLOAT: return format_text("%e", double(*static_cast<const float*>(value)));
    case DOUBLE: return format_text("%15.12e", *static_cast<const double*>(value));
    case INT_LIST: {
      const int* list = static_cast<const int*>(value);
      std::string text = "(";
      for (int i = 0; list[i] != END_OF_INT_LIST; ++i) text += format_text(i == 0 ? "%d" : ",%d", list[i]);
      return text + ")";
    }
  }
  return format_text(" of unknown paramtype=%d", static_cast<int>(p->paramtype));
}

}  // namespace

void defparam(PARAM* params, int nparams, const char* name, PARAMTYPE type, void* ptr,
              int max_length) {
  if (nparams > MAX_N_PARAMS - 1) {
    safe_fprintf(stdout, __func__, " too many params; max = %d", MAX_N_PARAMS);
    abnormal_end();
  }
  if (std::strlen(name) > static_cast<std::size_t>(PARAM_NAME_LEN - 1)) {
    safe_fprintf(stdout, __func__, " param name too long. limit is %d", PARAM_NAME_LEN);
    abnormal_end();
  }
  PARAM* p = &params[nparams];
  p->paramtype = type;
  std::memcpy(p->paramname, name, std::strlen(name) + 1);
  p->paramptr = ptr;
  p->paramptr_overridden = nullptr;
  p->overridden_p = 0;
  p->max_length = max_length;
  params[nparams + 1] = PARAM{};
}

int getparams(std::FILE* fp, PARAM* params) {
  int n_errors = 0;
  std::string line;
  while (read_param_line(fp, &line, &n_errors)) process_line(line, params, &n_errors);
  return n_errors;
}

void putparams(std::FILE* fp, const PARAM* params, int only_overridden_p) {
  std::string text;
  int n_written = 0;
  for (const PARAM* p = params; p->paramptr != nullptr; ++p) {
    if (only_overridden_p == 1 && !p->overridden_p) continue;
    const void* value = only_overridden_p != 1 && p->overridden_p && p->paramptr_overridden != nullptr
                            ? p->paramptr_overridden
                            : p->paramptr;
    text += format_text(n_written == 0 ? "%s=" : "; %s=", p->paramname);
    text += value_text(p, value);
    ++n_written;
  }
  if (only_overridden_p == 1 && n_written == 0) text = "None.";
  text += "\n\n";
  safe_fprintf(fp, __func__, "%s", text.c_str());
}

}  // namespace vandrel
