// tests/manual_test.cpp -- the user's manual in docs/ cannot drift from the
// program. What the program knows is taken from the program itself at test
// time: the parameter tables through the drivers' declarations, the term
// types from the registry, and every ERROR and WARNING format by scanning
// src/ for its string literals, so that a new parameter, term type or
// message without its documentation fails here. Every command the tutorial
// shows runs on the committed example files, and the output it shows must
// be what the command prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frame/containers.h"
#include "frame/param_file.h"
#include "model/properties.h"
#include "reports/report_driver.h"
#include "search/search_driver.h"
#include "test_support.h"

using namespace vandrel;
using vandrel_test::read_file;
using vandrel_test::RunResult;

namespace {

const std::string kSource = VANDREL_SOURCE_DIR;

// A docs file by its name under docs/, as the messages name it.
struct doc_file {
  std::string name;  // "docs/messages.md"
  std::string text;
};

doc_file read_doc(const std::string& name) {
  doc_file d{"docs/" + name, read_file(kSource + "/docs/" + name)};
  EXPECT_FALSE(d.text.empty()) << d.name << " is missing or empty";
  return d;
}

// Every run of blanks, tabs and line ends becomes one blank; none at the
// ends. A message matches its documentation whatever its line breaks.
std::string squeezed(const std::string& text) {
  std::string out;
  bool blank = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string trimmed(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t b = 0;
  while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  return s.substr(b);
}

// The cells of a Markdown table row "| a | b | c |", trimmed.
std::vector<std::string> table_cells(const std::string& line) {
  std::vector<std::string> cells;
  const std::string row = trimmed(line);
  if (row.size() < 2 || row.front() != '|' || row.back() != '|') return cells;
  std::string cell;
  for (std::size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '|') {
      cells.push_back(trimmed(cell));
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  return cells;
}

// ---- parameters ----------------------------------------------------------

// The word the manual's tables use for a parameter kind.
std::string kind_word(PARAMTYPE type) {
  switch (type) {
    case STRING: return "string";
    case BOOL: return "bool";
    case INT: return "int";
    case FLOAT: return "float";
    case DOUBLE: return "double";
    case INT_LIST: return "int list";
  }
  return "?";
}

// The default as the manual writes it: numbers plainly ("0.01", "-1"),
// strings in quotes, lists as "2, 3, 5" or "empty", true or false.
std::string default_text(const PARAM& p) {
  char text[64];
  switch (p.paramtype) {
    case STRING: return "\"" + std::string(static_cast<const char*>(p.paramptr)) + "\"";
    case BOOL: return *static_cast<const int*>(p.paramptr) != 0 ? "true" : "false";
    case INT: return std::to_string(*static_cast<const int*>(p.paramptr));
    case FLOAT:
      std::snprintf(text, sizeof text, "%g", static_cast<double>(*static_cast<const float*>(p.paramptr)));
      return text;
    case DOUBLE:
      std::snprintf(text, sizeof text, "%g", *static_cast<const double*>(p.paramptr));
      return text;
    case INT_LIST: {
      std::string list;
      for (const int* v = static_cast<const int*>(p.paramptr); *v != END_OF_INT_LIST; ++v) {
        if (!list.empty()) list += ", ";
        list += std::to_string(*v);
      }
      return list.empty() ? "empty" : list;
    }
  }
  return "?";
}

// Each parameter of the table has its row "| `name` | kind | default | meaning |"
// in the named docs file.
void expect_parameter_rows(const char* table_name, const PARAM* params, const doc_file& doc) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : lines_of(doc.text)) {
    std::vector<std::string> cells = table_cells(line);
    if (cells.size() >= 4) rows.push_back(cells);
  }
  int n = 0;
  for (const PARAM* p = params; p->paramptr != nullptr; ++p, ++n) {
    const std::string name = std::string("`") + p->paramname + "`";
    const std::string want = "| " + name + " | " + kind_word(p->paramtype) + " | " +
                             default_text(*p) + " | (what it does) |";
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const std::vector<std::string>& r) { return r[0] == name; });
    if (row == rows.end()) {
      ADD_FAILURE() << doc.name << " has no row for the " << table_name << " parameter "
                    << p->paramname << ". Add this row to its table of " << table_name
                    << " parameters:\n  " << want;
      continue;
    }
    EXPECT_EQ((*row)[1], kind_word(p->paramtype))
        << doc.name << ": the " << table_name << " parameter " << p->paramname
        << " is of kind \"" << kind_word(p->paramtype) << "\"; its row should read\n  " << want;
    EXPECT_EQ((*row)[2], default_text(*p))
        << doc.name << ": the " << table_name << " parameter " << p->paramname
        << " defaults to " << default_text(*p) << "; its row should read\n  " << want;
    EXPECT_FALSE((*row)[3].empty())
        << doc.name << ": the row of " << p->paramname << " says nothing of what it does";
  }
  EXPECT_GT(n, 0) << "the " << table_name << " parameter table is empty";
}

// ---- messages ------------------------------------------------------------

struct source_literal {
  std::string file;  // "src/data/header_file.cpp"
  int line = 0;
  std::string text;  // the escapes resolved, adjacent literals joined
};

// One C escape at text[i] (the backslash); i moves past it.
char unescape(const std::string& text, std::size_t* i) {
  const char e = text[*i + 1];
  *i += 2;
  switch (e) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case '0': return '\0';
    default: return e;  // \" \\ \'
  }
}

// The string literals of a source file that are messages: each run of
// adjacent literals (joined, as the compiler joins them) that holds
// "ERROR" or "WARNING", and every literal of a statement that hands a text
// to the model expander's lists of an attribute's errors and warnings,
// which the input check prints under an ERROR or WARNING line. Comments
// and character literals are skipped.
std::vector<source_literal> message_literals(const std::string& file, const std::string& text) {
  std::vector<source_literal> all;
  std::vector<std::size_t> statement_literals;  // indexes into all
  std::string statement;                        // code of the statement so far
  int line = 1;
  bool joining = false;  // the last token was a literal
  // The results files' readers and writers carry stored expander texts;
  // they make none.
  const bool maker_p = file.rfind("src/results/", 0) != 0;
  const auto end_statement = [&] {
    const bool expander = maker_p && (statement.find("model_expander_") != std::string::npos ||
                          statement.find("add_term_expander_error(") != std::string::npos ||
                          statement.find("build_normal_priors(") != std::string::npos);
    if (!expander) {
      for (const std::size_t k : statement_literals) {
        const std::string& t = all[k].text;
        if (t.find("ERROR") == std::string::npos && t.find("WARNING") == std::string::npos) {
          all[k].text.clear();
        }
      }
    }
    statement_literals.clear();
    statement.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
      continue;
    }
    if (text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (text.compare(i, 2, "/*") == 0) {
      const std::size_t end = text.find("*/", i + 2);
      line += static_cast<int>(std::count(text.begin() + static_cast<long>(i),
                                          text.begin() + static_cast<long>(end), '\n'));
      i = end + 2;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '"') {
      std::string s;
      for (++i; text[i] != '"';) s += text[i] == '\\' ? unescape(text, &i) : text[i++];
      ++i;
      if (joining) {
        all.back().text += s;
      } else {
        all.push_back({file, line, s});
        statement_literals.push_back(all.size() - 1);
      }
      joining = true;
      continue;
    }
    joining = false;
    if (c == '\'') {
      for (++i; text[i] != '\''; i += text[i] == '\\' ? 2 : 1) {
      }
      ++i;
      continue;
    }
    if (c == ';' || c == '{' || c == '}') {
      end_statement();
    } else {
      statement += c;
    }
    ++i;
  }
  end_statement();
  std::vector<source_literal> messages;
  for (source_literal& l : all) {
    if (!squeezed(l.text).empty()) messages.push_back(std::move(l));
  }
  return messages;
}

std::vector<source_literal> every_message() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kSource + "/src")) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".cpp" || ext == ".h") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  std::vector<source_literal> messages;
  for (const std::string& f : files) {
    const std::string name = f.substr(kSource.size() + 1);
    for (source_literal& m : message_literals(name, read_file(f))) messages.push_back(std::move(m));
  }
  return messages;
}

// ---- the tutorial --------------------------------------------------------

// One shell command of the tutorial and the output shown below its block.
struct tutorial_step {
  int line = 0;             // in docs/tutorial.md
  std::string command;      // as written
  int status = 0;           // "# exits with status N" at its end, else 0
  std::vector<std::string> shown;  // the ```text block after the command's block, if last in it
};

std::vector<tutorial_step> tutorial_steps(const std::string& text) {
  std::vector<tutorial_step> steps;
  const std::vector<std::string> lines = lines_of(text);
  enum { OUTSIDE, SH, TEXT, OTHER } block = OUTSIDE;
  bool sh_just_closed = false;  // the last block was a sh block, with blank lines since
  bool shown_p = false;         // this text block shows the output of the last step
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string line = trimmed(lines[k]);
    if (line.rfind("```", 0) == 0) {
      if (block == OUTSIDE) {
        const std::string info = line.substr(3);
        block = info == "sh" ? SH : info == "text" ? TEXT : OTHER;
        shown_p = block == TEXT && sh_just_closed && !steps.empty();
      } else {
        sh_just_closed = block == SH;
        block = OUTSIDE;
      }
      continue;
    }
    switch (block) {
      case OUTSIDE:
        if (!line.empty()) sh_just_closed = false;
        break;
      case SH: {
        if (line.empty() || line[0] == '#') break;
        tutorial_step step;
        step.line = static_cast<int>(k) + 1;
        step.command = line;
        const std::string mark = "# exits with status ";
        const std::size_t at = line.find(mark);
        if (at != std::string::npos) {
          step.status = std::atoi(line.c_str() + at + mark.size());
          step.command = trimmed(line.substr(0, at));
        }
        steps.push_back(step);
        break;
      }
      case TEXT:
        if (shown_p) steps.back().shown.push_back(lines[k]);
        break;
      case OTHER: break;
    }
  }
  return steps;
}

// A shown line matches an output line when equal apart from trailing
// blanks; "[...]" in it stands for any text.
bool line_matches(const std::string& shown, const std::string& actual) {
  const std::string s = trimmed(shown);
  const std::string a = trimmed(actual);
  const std::string gap = "[...]";
  std::size_t from = 0;
  std::size_t pos = 0;
  bool first = true;
  while (true) {
    const std::size_t g = s.find(gap, from);
    const std::string piece = s.substr(from, g == std::string::npos ? std::string::npos : g - from);
    if (first) {
      if (a.compare(0, piece.size(), piece) != 0) return false;
      pos = piece.size();
      first = false;
    } else if (g == std::string::npos) {
      return a.size() >= pos + piece.size() && a.compare(a.size() - piece.size(), piece.size(), piece) == 0;
    } else {
      const std::size_t found = a.find(piece, pos);
      if (found == std::string::npos) return false;
      pos = found + piece.size();
    }
    if (g == std::string::npos) return pos == a.size();
    from = g + gap.size();
  }
}

class ManualTest : public vandrel_test::TempDirTest {};

}  // namespace

TEST(ManualDriftTest, EveryParameterHasItsRow) {
  const doc_file doc = read_doc("file-formats.md");
  PARAM search_params[MAX_N_PARAMS + 1];
  declare_default_search_params(search_params);
  expect_parameter_rows("search", search_params, doc);
  PARAM report_params[MAX_N_PARAMS + 1];
  declare_default_report_params(report_params);
  expect_parameter_rows("report", report_params, doc);
}

TEST(ManualDriftTest, EveryTermTypeHasItsSection) {
  const doc_file doc = read_doc("file-formats.md");
  init_properties();
  std::set<std::string> term_types = {"ignore"};  // the model file's keyword without a family
  for (const global_property& p : G_plist) {
    if (p.name == "modulus") term_types.insert(p.target);
  }
  EXPECT_GE(term_types.size(), 5u);
  const std::vector<std::string> lines = lines_of(doc.text);
  for (const std::string& type : term_types) {
    const std::string heading = "#### `" + type + "`";
    EXPECT_NE(std::find(lines.begin(), lines.end(), heading), lines.end())
        << doc.name << " has no section for the term type " << type
        << ". Add a section headed\n  " << heading
        << "\nthat says what the term assumes and when to use it.";
  }
}

TEST(ManualDriftTest, EveryMessageIsInTheIndex) {
  const doc_file doc = read_doc("messages.md");
  const std::string index = squeezed(doc.text);
  const std::vector<source_literal> messages = every_message();
  // The scan finds what it must: a message each of the data input, the
  // parameter files and the model expander's texts.
  const auto found = [&](const std::string& part) {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const source_literal& m) { return m.text.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(found("ERROR[2]: expecting integer attribute index %d, read %s\n"));
  EXPECT_TRUE(found("ERROR: undefined parameter: %s\n"));
  EXPECT_TRUE(found("using single_normal_cn model on attribute with missing values"));
  for (const source_literal& m : messages) {
    EXPECT_TRUE(index.find(squeezed(m.text)) != std::string::npos)
        << doc.name << " lacks the message of " << m.file << ":" << m.line << ":\n"
        << m.text << "\nAdd it to " << doc.name
        << " (in a ```text block, as printed, printf conversions and all), with its cause and "
           "its fix.";
  }
}

// The scanner itself, on a small source: joined literals, the expander's
// texts, comments and character literals.
TEST(ManualDriftTest, MessageScanFindsWhatItMust) {
  const std::string source =
      "// \"ERROR: in a comment\"\n"
      "char q = '\"';\n"
      "safe_fprintf(stderr, __func__, \"ERROR: a message \"\n"
      "             \"in two parts %d\\n\", n);\n"
      "const char* plain = \"no kind word\";\n"
      "/* \"WARNING: in a block comment\" */\n"
      "a->warnings_and_errors->model_expander_errors.emplace_back(\n"
      "    \"          an expander text\\n\");\n";
  const std::vector<source_literal> found = message_literals("x.cpp", source);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].text, "ERROR: a message in two parts %d\n");
  EXPECT_EQ(found[0].line, 3);
  EXPECT_EQ(found[1].text, "          an expander text\n");
  EXPECT_EQ(found[1].line, 8);
}

TEST_F(ManualTest, EveryTutorialCommandRunsAsShown) {
  const doc_file doc = read_doc("tutorial.md");
  const std::vector<tutorial_step> steps = tutorial_steps(doc.text);
  ASSERT_FALSE(steps.empty()) << doc.name << " shows no command in a ```sh block";
  std::filesystem::copy(kSource + "/examples", path("examples"));
  const std::string vandrel = "./build/vandrel";
  for (const tutorial_step& step : steps) {
    SCOPED_TRACE(doc.name + ":" + std::to_string(step.line) + ": " + step.command);
    std::string command = step.command;
    for (std::size_t at = command.find(vandrel); at != std::string::npos;
         at = command.find(vandrel, at)) {
      command.replace(at, vandrel.size(), VANDREL_BINARY);
      at += std::string(VANDREL_BINARY).size();
    }
    const RunResult r = vandrel_test::run_command(command, dir());
    ASSERT_EQ(r.status, step.status) << "standard output:\n" << r.out << "standard error:\n" << r.err;
    const std::vector<std::string> out = lines_of(r.out + "\n" + r.err);
    for (const std::string& shown : step.shown) {
      if (trimmed(shown) == "[...]") continue;
      EXPECT_TRUE(std::any_of(out.begin(), out.end(),
                              [&](const std::string& a) { return line_matches(shown, a); }))
          << doc.name << " shows the line\n  " << shown << "\nwhich the command does not print:\n"
          << r.out << r.err;
    }
  }
}

TEST(ManualDriftTest, ShownLinesMatchWithGaps) {
  const struct {
    const char* shown;
    const char* actual;
    bool match;
  } cases[] = {
      {"abc", "abc  ", true},          {"abc", "abcd", false},
      {"a[...]d", "abcd", true},       {"a[...]d", "abc", false},
      {"[...]cd", "abcd", true},       {"ab[...]", "abxyz", true},
      {"a[...]c[...]e", "abcde", true}, {"a[...]c[...]e", "aec", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.shown) + " / " + c.actual);
    EXPECT_EQ(line_matches(c.shown, c.actual), c.match);
  }
}
