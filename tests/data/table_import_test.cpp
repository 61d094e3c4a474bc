// tests/data/table_import_test.cpp -- the importer's choices on small
// tables, the round trip through the search's own readers, and the -import
// mode as a whole: a short search on what it writes, the refusal to
// overwrite, and the faults that leave nothing written.
#include "data/table_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/tokenizer.h"
#include "frame/param_file.h"
#include "model/model_world.h"

namespace {

using vandrel::import_column;
using vandrel::import_plan;
using vandrel::table;
using vandrel_test::read_file;

// The faults are checked with EXPECT_EQ because a fatal assertion cannot be used in a function
// that returns a value. After a failure the test goes on with whatever table was read.
table read_csv(const std::string& text) {
  std::vector<std::string> errors;
  table tb = vandrel::read_table_text("t.csv", 0, text, &errors);
  EXPECT_EQ(errors, std::vector<std::string>{});
  return tb;
}

// A one-column CSV of these values.
std::string column_csv(const std::vector<std::string>& values) {
  std::string text = "c\n";
  // Values are joined as they are. One that holds a quote or a separator has to arrive already
  // quoted in CSV form.
  for (const std::string& v : values) text += v + "\n";
  return text;
}

// Both ends are included, so 1 to 100 gives a hundred values. If first is greater than last the
// result is empty.
std::vector<std::string> numbers_from(int first, int last) {
  std::vector<std::string> out;
  for (int v = first; v <= last; ++v) out.push_back(std::to_string(v));
  return out;
}

// For a real column the expected error is the smaller of half the printed step and a twentieth of
// the range. The 0/1 flag has step 1 and range 1, so 1/20 = 0.05 wins over 0.5. With two decimals
// half the step is 0.005, far below 8.75/20, so the step decides.
TEST(ImportChoices, KindErrorAndTermOfOneColumn) {
  const struct {
    const char* what;
    std::vector<std::string> values;
    vandrel::import_kind kind;
    // The error is compared as text, which pins the digits that are written and not just a number
    // near them.
    const char* error_text;  // real kinds
    // Unknown takes a place in the range of a discrete column: x, y and "?" make 3, and one text
    // with an NA beside it makes 2. Real kinds expect 0.
    int range;               // discrete
    const char* term;
    const char* reason;
  } cases[] = {
      // Integers: half their step of 1, the range leaves the priors room.
      {"integers 1 to 100", numbers_from(1, 100), vandrel::IMPORT_REAL_LOCATION, "0.5", 0,
       "single_normal_cn", ""},
      // Range 9: a twentieth of it, 0.45, is below half the step.
      {"integers 1 to 10", numbers_from(1, 10), vandrel::IMPORT_REAL_LOCATION, "0.45", 0,
       "single_normal_cn", ""},
      {"a 0/1 flag", {"0", "1", "1", "0"}, vandrel::IMPORT_REAL_LOCATION, "0.05", 0,
       "single_normal_cn", ""},
      {"two decimals", {"1.25", "2.50", "3.75", "10.00"}, vandrel::IMPORT_REAL_LOCATION, "0.005",
       0, "single_normal_cn", ""},
      {"unknown values", {"1", "NA", "3", "40", "?"}, vandrel::IMPORT_REAL_LOCATION, "0.5", 0,
       "single_normal_cm", ""},
      // Geometric mean exp((0 + ln 10 + ln 100 + ln 1000 + ln 5000) / 5) = 87.06:
      // 0.5 / 87.06 = 0.005743, rounded up to two digits.
      {"positive over more than two decades", {"1", "10", "100", "1000", "5000"},
       vandrel::IMPORT_REAL_SCALAR, "0.0058", 0, "single_normal_cn", ""},
      {"positive over two decades exactly", {"1", "50", "100"}, vandrel::IMPORT_REAL_LOCATION,
       "0.5", 0, "single_normal_cn", ""},
      {"wide but not positive", {"0", "10", "1000"}, vandrel::IMPORT_REAL_LOCATION, "0.5", 0,
       "single_normal_cn", ""},
      {"a constant", {"7", "7", "NA", "7"}, vandrel::IMPORT_REAL_LOCATION, "0.5", 0, "ignore",
       "one value only, 7"},
      {"no known value", {"NA", "?"}, vandrel::IMPORT_REAL_LOCATION, "1", 0, "ignore",
       "no known value"},
      {"texts with an unknown", {"x", "y", "?", "x"}, vandrel::IMPORT_DISCRETE, "", 3,
       "single_multinomial", ""},
      {"numbers and a text", {"1", "2", "many", "2"}, vandrel::IMPORT_DISCRETE, "", 3,
       "single_multinomial", ""},
      {"an id", {"a1", "a2", "NA", "a3"}, vandrel::IMPORT_DISCRETE, "", 4, "ignore",
       "an id: its 3 values all differ"},
      {"one text", {"same", "NA", "same"}, vandrel::IMPORT_DISCRETE, "", 2, "ignore",
       "one value only, \"same\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The values go through the CSV reader instead of being set in a table by hand, because the
    // error depends on the decimals as printed and the kind on what the reader took for numbers.
    const table tb = read_csv(column_csv(c.values));
    const import_plan plan = vandrel::plan_import(tb);
    ASSERT_EQ(plan.columns.size(), 1u);
    const import_column& p = plan.columns[0];
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.error_text, c.error_text);
    EXPECT_EQ(p.range, c.range);
    EXPECT_EQ(p.term, c.term);
    EXPECT_EQ(p.reason, c.reason);
    // An ignored column is not modelled and a discrete one has no error, so neither has a bound to
    // check.
    if (p.term == "ignore" || p.kind == vandrel::IMPORT_DISCRETE) continue;
    // The normal priors: 5 errors (the smallest class deviation) below half
    // the range, in the space the term models.
    float mn = 3e38f, mx = -3e38f;
    for (const float v : tb.columns[0].numbers) {
      // The reserved float for unknown would otherwise be taken for the column's smallest or
      // largest value and falsify the range.
      if (v == vandrel::UNKNOWN_REAL_FLOAT) continue;
      mn = std::min(mn, v);
      mx = std::max(mx, v);
    }
    const float e = static_cast<float>(p.error);
    if (p.kind == vandrel::IMPORT_REAL_SCALAR) {
      // A scalar column is modelled by its logarithm, where a relative error e becomes ln(1 + e).
      // For 1 to 5000 with e = 0.0058 this compares about 0.029 with ln(5000)/2, about 4.26.
      EXPECT_LT(5.0 * std::log(1.0 + double(e)), (std::log(double(mx)) - std::log(double(mn))) / 2);
    } else {
      // A twentieth of the range always meets this, as five of them are a quarter of the range.
      // For 1 to 10 that is 2.25 against 4.5.
      EXPECT_LT(5.0 * double(e), (double(mx) - double(mn)) / 2);
    }
  }
}

// A repeated name gets a number from 2 upwards, and an empty one is named by its column index
// counted from 0. A name is cut to 40 characters; when the cut names collide, the second is cut to
// 38 so that "_2" still fits. A quote inside a name becomes an underscore.
TEST(ImportChoices, DescriptionsAreUniqueAndFit) {
  const std::string long_name(45, 'n');
  // One data row is enough, since only the names are looked at.
  const table tb = read_csv("x,x,x,," + long_name + "," + long_name + ",\"a\"\"b\"\n1,2,3,4,5,6,7\n");
  const import_plan plan = vandrel::plan_import(tb);
  std::vector<std::string> got;
  for (const import_column& p : plan.columns) got.push_back(p.description);
  EXPECT_EQ(got, (std::vector<std::string>{"x", "x_2", "x_3", "column_3", std::string(40, 'n'),
                                           std::string(38, 'n') + "_2", "a_b"}));
}

// Two kinds of clash are set up: texts that become equal when cut to 40 characters, and a text
// whose quote turns into an underscore and so meets a text that already reads that way.
TEST(ImportChoices, TextsTheDataFileCannotHoldStayDistinct) {
  const std::string a(50, 'a');
  const std::string a2 = std::string(40, 'a') + "z";
  // q_r appears twice because a column whose values all differ would be taken for an id and
  // ignored.
  const table tb = read_csv(column_csv({"\"" + a + "\"", a2, "\"q\"\"r\"", "q_r", "q_r"}));
  const import_plan plan = vandrel::plan_import(tb);
  const import_column& p = plan.columns[0];
  ASSERT_EQ(p.term, "single_multinomial");
  // The list follows the order of first appearance. A text that can be written unchanged keeps its
  // form even when it comes later: "q_r" stays, and the altered q"r before it has to take "~2".
  EXPECT_EQ(p.written, (std::vector<std::string>{std::string(40, 'a'), std::string(38, 'a') + "~2",
                                                 "q_r~2", "q_r"}));
  // The two long texts and the quoted one were changed; q_r was not, so it is not counted.
  EXPECT_EQ(p.n_mapped, 3);
}

TEST(ImportChoices, CorrelatedCompleteColumnsShareOneTerm) {
  // x = r; y follows x, z falls with it; w = (2r - 21)^2 is symmetric about
  // the middle of x, so r(x, w) = 0; u follows x but has an unknown value.
  std::string text = "x,y,w,z,u\n";
  // The first row is 1,3,361,41,1. The small remainder terms in y and z keep them from being exact
  // multiples or shifts of x, so their correlations are strong but not perfect.
  for (int r = 1; r <= 20; ++r) {
    text += std::to_string(r) + "," + std::to_string(2 * r + r % 3) + "," +
            std::to_string((2 * r - 21) * (2 * r - 21)) + "," +
            std::to_string(40 - r + (r * 7) % 5) + "," + (r == 5 ? "NA" : std::to_string(r)) +
            "\n";
  }
  const import_plan plan = vandrel::plan_import(read_csv(text));
  // A group lists its column indexes in ascending order. The check is fatal because the code below
  // reads the first group's correlations.
  ASSERT_EQ(plan.groups, (std::vector<std::vector<int>>{{0, 1, 3}}));
  EXPECT_EQ(plan.columns[0].term, "multi_normal_cn");
  // A column's group number counts from 1, so 1 refers to groups[0]; the printed plan shows it as
  // "(group 1)".
  EXPECT_EQ(plan.columns[3].group, 1);
  // w has no unknown values but is left out for want of correlation. The next line is the opposite
  // case: u follows x closely, yet its one unknown keeps it out and gives it the term for columns
  // with unknowns.
  EXPECT_EQ(plan.columns[2].term, "single_normal_cn");
  EXPECT_EQ(plan.columns[4].term, "single_normal_cm");
  // Three columns make three pairs: 0 with 1, 0 with 3 and 1 with 3.
  ASSERT_EQ(plan.group_correlations[0].size(), 3u);
  for (const vandrel::import_correlation& c : plan.group_correlations[0]) {
    SCOPED_TRACE(std::to_string(c.a) + "," + std::to_string(c.b));
    // The sign does not matter for joining a group, only the strength, which is why z belongs
    // although it falls.
    EXPECT_GE(std::fabs(c.r), 0.5);
    // This relies on each pair naming its lower column first, so that z, column 3, can only be b.
    EXPECT_EQ(c.r < 0, c.b == 3);  // z falls as x and y rise
  }
}

// Files written by the importer and read back by the search's readers.
class ImportRoundTrip : public vandrel_test::ModelWorld {
 protected:
  // The importer's file writers share one signature, so a single helper can open the file, call
  // the writer and close it again. Closing matters: the tests reopen the file for reading straight
  // afterwards.
  void write(const std::string& name, void (*writer)(std::FILE*, const table&, const import_plan&),
             const table& tb, const import_plan& plan) {
    std::FILE* fp = std::fopen(path(name).c_str(), "w");
    ASSERT_NE(fp, nullptr);
    writer(fp, tb, plan);
    std::fclose(fp);
  }
};

// The table is planned and written once, then its data and model files are read and compared with
// the original cells. What the importer may change, such as long texts and quotes, is held only to
// limits and to staying distinct.
TEST_F(ImportRoundTrip, EveryValueComesBack) {
  using namespace vandrel;
  // Every kind of column: location complete and with unknowns, scalar,
  // texts with unknowns and ones the data file cannot hold as they are,
  // texts that need quotes, an id and a constant.
  // The first column's texts begin with the characters that make a data
  // line a comment line.
  const std::vector<std::string> header = {"odd", "loc",   "loc_na", "scalar",
                                           "colour", "id", "const", "none"};
  // At 45 characters this is over the 40 that a written text may have, so it has to be cut.
  const std::string long_text(45, 'L');
  const std::vector<std::vector<std::string>> rows = {
      {";semi", "1.5", "10", "0.5", "red", "k1", "3", "NA"},
      {"\"" + long_text + "\"", "-2.25", "NA", "1200", "\"light blue\"", "k2", "3", ""},
      {"\"a \"\"q\"\" b\"", "+3", "12", "7e2", "?", "k3", "3", "?"},
      {"#hash", "1e1", "", "3.25", "red", "k4", "3", "NA"},
      {"\" " + long_text + "\"", "0.125", "14.5", "90", "green", "k5", "3", "null"},
      {"!bang", "7", "-1", "45000", "", "k6", "NA", "NaN"}};
  std::string csv;
  // The separator goes in front of every field but the first, which leaves no trailing comma and
  // so no additional empty column.
  for (std::size_t i = 0; i < header.size(); ++i) csv += (i ? "," : "") + header[i];
  csv += "\r\n";
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) csv += (i ? "," : "") + row[i];
    csv += "\r\n";
  }
  const table tb = read_csv(csv);
  const import_plan plan = plan_import(tb);
  // The scalar column runs from 0.5 to 45000, well over two decades. If the plan took it for a
  // location column, the test would no longer cover the scalar kind.
  ASSERT_EQ(plan.columns[3].kind, IMPORT_REAL_SCALAR);
  ASSERT_EQ(import_data_line_fault(tb, plan), "");
  write("t.hd2", write_import_header, tb, plan);
  write("t.db2", write_import_data, tb, plan);
  write("t.mod", write_import_model, tb, plan);

  // The format is a global and is not passed to read_database, so it has to be set before the
  // call.
  G_data_file_format = "ascii";
  std::FILE* hd = std::fopen(path("t.hd2").c_str(), "r");
  ASSERT_NE(hd, nullptr);
  const database_DS d =
      read_database(hd, nullptr, path("t.db2").c_str(), path("t.hd2").c_str(), 0, 0, nullptr);
  std::fclose(hd);
  // Both counts are fatal checks because the loops below index the database by the rows and
  // columns of the original table.
  ASSERT_EQ(d->n_data, static_cast<int>(rows.size()));
  ASSERT_EQ(d->n_atts, static_cast<int>(header.size()));
  EXPECT_TRUE(d->invalid_value_errors.empty());
  EXPECT_TRUE(d->incomplete_data.empty());
  // The 45-character texts must have been cut before they were written, so that the reader has
  // none to complain of.
  EXPECT_TRUE(d->long_value_errors.empty());
  for (std::size_t i = 0; i < header.size(); ++i)
    EXPECT_STREQ(d->att_info[i]->dscrp, header[i].c_str());

  // The CSV text of a cell without its quotes, as the user wrote it.
  const auto unquoted = [](std::string s) {
    if (s.size() >= 2 && s.front() == '"') {
      // The outer quotes go first, then each doubled quote inside becomes one. The loop's ++k
      // steps past the quote that stays, so it cannot be paired with the next: "a ""q"" b" gives a
      // "q" b.
      s = s.substr(1, s.size() - 2);
      for (std::size_t k = 0; (k = s.find("\"\"", k)) != std::string::npos; ++k) s.erase(k, 1);
    }
    return s;
  };
  // Each list holds pairs laid flat, the original text at an even place and the text read back
  // right after it. The comparison at the end therefore steps by two.
  std::vector<std::vector<std::string>> seen(header.size());  // texts read per original
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const float* row = datum_row(d, static_cast<int>(r));
    // Ignored columns are compared too: the model leaves them out, but their values are still
    // written to the data file.
    for (std::size_t i = 0; i < header.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(r) + " column " + header[i]);
      const std::string text = unquoted(rows[r][i]);
      const att* a = d->att_info[i];
      // The kind is taken from what the reader found in the header file, not from the plan, so the
      // two files have to agree for the values to match.
      if (std::strcmp(a->type, "real") == 0) {
        if (csv_unknown_p(text)) {
          EXPECT_EQ(row[i], UNKNOWN_REAL_FLOAT);
        } else {
          // The same number as the standard conversion of the printed text.
          EXPECT_EQ(row[i], static_cast<float>(std::strtod(text.c_str(), nullptr)));
        }
        // Numeric columns add nothing to seen, so the check for distinct texts has nothing to do
        // for them.
        continue;
      }
      // A discrete value is stored in the row as a float that holds its code, and the code indexes
      // the texts the reader collected.
      const std::string back = a->translations[static_cast<std::size_t>(row[i])];
      // The various ways of writing unknown all come back as the single text "?" in a discrete
      // column.
      if (csv_unknown_p(text)) {
        EXPECT_EQ(back, "?");
      } else if (text.size() <= 40 && text.find('"') == std::string::npos) {
        EXPECT_EQ(back, text);
      } else {
        // A text that had to be changed is held only to the limits here, at most 40 characters and
        // no quote. Its exact form is pinned by TextsTheDataFileCannotHoldStayDistinct.
        EXPECT_LE(back.size(), 40u);
        EXPECT_EQ(back.find('"'), std::string::npos);
      }
      seen[i].push_back(csv_unknown_p(text) ? "?" : text);
      seen[i].push_back(back);
    }
  }
  // Distinct texts stay distinct: the texts read back name the same
  // partition of the rows as the texts written.
  for (std::size_t i = 0; i < header.size(); ++i)
    for (std::size_t x = 0; x + 1 < seen[i].size(); x += 2)
      for (std::size_t y = 0; y + 1 < seen[i].size(); y += 2)
        EXPECT_EQ(seen[i][x] == seen[i][y], seen[i][x + 1] == seen[i][y + 1]) << header[i];

  // The model: the planned term of every column, the ignored ones ignored
  // by the file itself (no warning).
  std::FILE* mf = std::fopen(path("t.mod").c_str(), "r");
  ASSERT_NE(mf, nullptr);
  const std::vector<model_DS> models =
      read_model_file(mf, nullptr, d, 0, 0, nullptr, path("t.mod").c_str());
  std::fclose(mf);
  // One model is expected, and the check is fatal because models[0] is used next.
  ASSERT_EQ(models.size(), 1u);
  const model_DS m = models[0];
  for (std::size_t i = 0; i < header.size(); ++i) {
    SCOPED_TRACE(header[i]);
    // The location is a text that holds either "ignore" or the number of a term. The ignored case
    // has to be sorted out first, since std::stoi throws on a text without digits.
    const std::string& loc = m->att_locs[i];
    if (plan.columns[i].term == "ignore") {
      EXPECT_EQ(loc, "ignore");
      EXPECT_EQ(m->att_ignore_ids[i], "ignore_model");
    } else {
      EXPECT_STREQ(m->terms[static_cast<std::size_t>(std::stoi(loc))]->type,
                   plan.columns[i].term.c_str());
    }
  }
  // The unknown is not counted among a column's values: "const" holds 3 and one NA and still has
  // one value only.
  EXPECT_EQ(plan.columns[5].reason, "an id: its 6 values all differ");
  EXPECT_EQ(plan.columns[6].reason, "one value only, 3");
  EXPECT_EQ(plan.columns[7].reason, "no known value");
}

TEST_F(ImportRoundTrip, ParameterFilesReadWithoutErrorsOnShortLines) {
  using namespace vandrel;
  // Thirty columns are more than the report list may hold, so the limit of 20 is really reached.
  std::string csv;
  for (int i = 0; i < 30; ++i) csv += (i ? "," : "") + std::string("c") + std::to_string(i);
  csv += "\n";
  for (int r = 0; r < 4; ++r) {
    // As r goes from 0 to 3, column 0 takes 0, 2, 4 and 1, and the other columns are shifted by a
    // fixed amount modulo 5. No column is constant, so none is ignored for that.
    for (int i = 0; i < 30; ++i) csv += (i ? "," : "") + std::to_string((r * 7 + i * 3) % 5);
    csv += "\n";
  }
  const table tb = read_csv(csv);
  const import_plan plan = plan_import(tb);
  write("t.s-p", write_import_search_params, tb, plan);
  write("t.r-p", write_import_reports_params, tb, plan);
  // The report parameters as the report driver declares them.
  int n_clsfs = 1;
  // Integer lists end with a marker instead of carrying a length. A marker in the first place
  // makes the list empty.
  int clsf_n_list[11] = {END_OF_INT_LIST};
  char report_type[SHORT_STR_LEN] = "all";
  int num_atts_to_list = 999;
  int att_list[21] = {END_OF_INT_LIST};
  int by_influence_p = 1;
  char export_formats[SHORT_STR_LEN] = "";
  PARAM params[MAX_N_PARAMS + 1];
  int k = 0;
  // Each call ties a name in the file to a variable that getparams fills in. The last argument is
  // the room in a list or string and is 0 for single values; k moves on to the next slot.
  defparam(params, k++, "n_clsfs", INT, &n_clsfs, 0);
  defparam(params, k++, "clsf_n_list", INT_LIST, clsf_n_list, 11);
  defparam(params, k++, "report_type", STRING, report_type, SHORT_STR_LEN);
  defparam(params, k++, "num_atts_to_list", INT, &num_atts_to_list, 0);
  defparam(params, k++, "xref_class_report_att_list", INT_LIST, att_list, 21);
  defparam(params, k++, "order_attributes_by_influence_p", BOOL, &by_influence_p, 0);
  defparam(params, k++, "export_formats", STRING, export_formats, SHORT_STR_LEN);
  std::FILE* fp = std::fopen(path("t.r-p").c_str(), "r");
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(getparams(fp, params), 0);
  std::fclose(fp);
  // The variables start with other values, 1 and an empty text, so these checks show that the
  // settings came from the file.
  EXPECT_EQ(n_clsfs, 2);
  EXPECT_STREQ(export_formats, "csv,json,html");
  // As many attributes as a 100-character line holds, at most 20.
  int n_listed = 0;
  while (att_list[n_listed] != END_OF_INT_LIST) ++n_listed;
  // The array has 21 places, so 20 numbers and the end marker fill it exactly.
  EXPECT_EQ(n_listed, 20);
  for (const char* name : {"t.s-p", "t.r-p"}) {
    std::string line;
    std::FILE* f = std::fopen(path(name).c_str(), "r");
    ASSERT_NE(f, nullptr);
    int n_comments = 0, n_params = 0;
    while (read_line(&line, f) == 1) {
      EXPECT_LE(line.size(), 101u) << line;  // 100 characters and the newline
      // The line keeps its newline, so it has a first character even when blank. Whatever does not
      // begin with "#" counts as a parameter, so a blank line would count as one too.
      if (line[0] == '#') {
        ++n_comments;
      } else {
        ++n_params;
      }
    }
    std::fclose(f);
    // Without this an empty file would pass the other checks.
    EXPECT_GT(n_params, 0) << name;
    EXPECT_GE(n_comments, n_params) << name;  // each parameter under its comment
  }
}

// The mode as the user runs it.
class ImportMode : public vandrel_test::TempDirTest {
 protected:
  // Within these tests the plain name vandrel is this method. It runs the program on the test's
  // own directory, so the arguments use bare file names, and with no text given standard input is
  // empty and a prompt gets no answer.
  vandrel_test::RunResult vandrel(const std::string& args, const std::string& stdin_text = "") {
    return vandrel_test::run_command(std::string(VANDREL_BINARY) + " " + args, dir(), stdin_text);
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
};

TEST_F(ImportMode, ImportedFilesRunAShortSearch) {
  // Every kind of term: size and length move together (multi_normal_cn),
  // colour is discrete, weight has unknown values, count spans decades.
  std::string csv = "size,length,colour,weight,count,tag\n";
  // The first rows are 20.0,40,red,NA,1,t0 and 4.1,9,blue,3,2920,t1. Even rows are large and red,
  // odd ones small, which gives the search two plain clusters. Every eleventh weight from row 0 is
  // NA, count already spans three decades in these two rows, and tag differs in every row, so it
  // is taken for an id.
  for (int r = 0; r < 60; ++r) {
    const bool big = r % 2 == 0;
    const int size = big ? 20 + r % 7 : 3 + r % 5;
    csv += std::to_string(size) + "." + std::to_string(r % 10) + "," +
           std::to_string(2 * size + r % 3) + "," + (big ? "red" : (r % 3 ? "blue" : "green")) +
           "," + (r % 11 == 0 ? "NA" : std::to_string((r * 37) % 17)) + "," +
           std::to_string(1 + (r * 7919) % 5000) + ",t" + std::to_string(r) + "\n";
  }
  write_file("table.csv", csv);
  const vandrel_test::RunResult import = vandrel("-import table.csv");
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(import.err, "");
  for (const char* term : {"multi_normal_cn (group 1)", "single_multinomial", "single_normal_cm",
                           "real scalar", "ignore: an id"})
    EXPECT_NE(import.out.find(term), std::string::npos) << term << "\n" << import.out;
  // The newlines at both ends make this a check of whole lines, so a user can copy the command as
  // it is printed. The same command is run below.
  EXPECT_NE(import.out.find("\nSearch with:\n  vandrel -search table.db2 table.hd2 table.mod "
                            "table.s-p\n"),
            std::string::npos)
      << import.out;
  // A short search: the trial limit cut to 3. Standard input is empty, so
  // any question (a warning of the input check) would end it with status 1.
  std::string sp = read_file(path("table.s-p"));
  const std::size_t at = sp.find("max_n_tries = ");
  ASSERT_NE(at, std::string::npos);
  // The replacement covers the rest of the line, whatever limit the importer chose, and leaves the
  // newline in place.
  sp.replace(at, sp.find('\n', at) - at, "max_n_tries = 3");
  write_file("table.s-p", sp);
  const vandrel_test::RunResult search = vandrel("-search table.db2 table.hd2 table.mod table.s-p");
  EXPECT_EQ(search.status, 0) << search.out << search.err;
  EXPECT_EQ(search.out.find("WARNING"), std::string::npos) << search.out;
  // The search has to leave its results file as well as end with status 0.
  EXPECT_TRUE(exists("table.res"));
}

// -label: a numeric column as the known grouping. It stays in the data as
// a discrete column of its numbers' texts, the model ignores it with the
// reason beside it, the report by class shows it, and the reports compare
// the classes with it.
TEST_F(ImportMode, LabelIsKeptIgnoredAndCompared) {
  std::string csv = "x,group,y\n";
  for (int r = 0; r < 40; ++r) {
    // The label takes the values 1 and 20 in turn, 20 rows each. As plain numbers they would make
    // a real column, so a discrete one below can only come from -label.
    const int group = r % 2 == 0 ? 1 : 20;
    csv += std::to_string(group * 3 + r % 4) + "." + std::to_string(r % 10) + "," +
           std::to_string(group) + "," + std::to_string(r % 7) + ".5\n";
  }
  write_file("t.csv", csv);
  const vandrel_test::RunResult import = vandrel("-import t.csv -label group");
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_NE(import.out.find("   1  group                    discrete       2 values          "
                            "       0  ignore: the label that the reports compare the classes "
                            "with\n"),
            std::string::npos)
      << import.out;
  const std::string header = read_file(path("t.hd2"));
  // The range is 2, for the two values alone, as the label has no unknowns here.
  EXPECT_NE(header.find("\n1 discrete nominal \"group\" range 2\n"), std::string::npos) << header;
  // Row 0 of the table is 3.0,1,0.5. The number 3.0 is written as 3, and the label stays in its
  // place between the other two columns.
  EXPECT_EQ(read_file(path("t.db2")).substr(0, 8), "3 1 0.5\n");
  const std::string model = read_file(path("t.mod"));
  EXPECT_NE(model.find("; 1 \"group\": discrete, 2 values; ignored: the label that the reports "
                       "compare the classes with\nignore 1\n"),
            std::string::npos)
      << model;
  const std::string rp = read_file(path("t.r-p"));
  EXPECT_NE(rp.find("\ncompare_with_attribute = 1\n"), std::string::npos) << rp;
  // The label is in this list although the model ignores it, so the report by class can show it.
  EXPECT_NE(rp.find("\nxref_class_report_att_list = 0,1,2\n"), std::string::npos) << rp;
  // The trial limit counts the two modelled columns.
  EXPECT_NE(read_file(path("t.s-p")).find("(40 rows of 2 modelled columns)"), std::string::npos);

  std::string sp = read_file(path("t.s-p"));
  const std::size_t at = sp.find("max_n_tries = ");
  ASSERT_NE(at, std::string::npos);
  sp.replace(at, sp.find('\n', at) - at, "max_n_tries = 3");
  write_file("t.s-p", sp);
  ASSERT_EQ(vandrel("-search t.db2 t.hd2 t.mod t.s-p").status, 0);
  // The reports read the .res and .sch files that the search has just written, so the search has
  // to succeed first.
  const vandrel_test::RunResult reports = vandrel("-reports t.res t.sch t.r-p");
  ASSERT_EQ(reports.status, 0) << reports.err;
  const std::string compared = read_file(path("t.cmp1"));
  EXPECT_NE(compared.find("CLASSES AGAINST THE VALUES OF ATTRIBUTE 1: group"), std::string::npos)
      << compared;
  EXPECT_NE(compared.find("   Class     Cases      1     20\n"), std::string::npos) << compared;
  // The totals row counts the label's values over all 40 cases, 20 of each. It does not depend on
  // how many classes the short search found, so it can be compared exactly.
  EXPECT_NE(compared.find("     all        40     20     20\n"), std::string::npos) << compared;
}

// Two of the five output files are already there. Both must be named in one message, and the other
// three must not appear, which means that the check comes before the first file is written.
TEST_F(ImportMode, RefusesToOverwriteAndWritesNothing) {
  write_file("t.csv", "a,b\n1,x\n2,y\n3,x\n");
  write_file("t.mod", "mine\n");
  write_file("t.r-p", "mine\n");
  const vandrel_test::RunResult r = vandrel("-import t.csv");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "ERROR: vandrel -import writes no file over an existing one; these exist:\n"
            "  t.mod\n  t.r-p\n"
            "ERROR: remove them, or import a copy of the table under another name\n");
  for (const char* name : {"t.hd2", "t.db2", "t.s-p"}) EXPECT_FALSE(exists(name)) << name;
  // The file that was in the way keeps its content.
  EXPECT_EQ(read_file(path("t.mod")), "mine\n");
}

TEST_F(ImportMode, FaultsEndWithStatusOneAndNoFile) {
  const struct {
    const char* what;
    const char* table_name;
    std::string table_text;
    std::string args;
    // Only a part is looked for, because more text can follow, such as the usage lines after a
    // wrong number of arguments.
    std::string err;  // a part of standard error
  } cases[] = {
      {"ragged rows", "t.csv", "a,b\n1,2\n3\n4,5\n6,7,8\n", "-import t.csv",
       "ERROR: t.csv line 3: 1 fields, the header row has 2\n"
       "ERROR: t.csv line 5: 3 fields, the header row has 2\n"
       "ERROR: t.csv was not imported; no file written\n"},
      {"a value outside its nominal set", "t.arff",
       "@relation r\n@attribute a {x,y}\n@attribute b numeric\n@data\nx,1\nz,2\ny,3\n",
       "-import t.arff",
       "ERROR: t.arff line 6: \"z\" is not one of the values declared for attribute \"a\"\n"},
      {"nothing to model", "t.csv", "id,k\na,1\nb,1\nc,1\n", "-import t.csv",
       "ERROR: every column of t.csv is ignored, so there is nothing to classify; no file "
       "written\n"},
      {"a missing table", "other.csv", "a\n1\n", "-import t.csv", "ERROR: table file: "},
      {"no table named", "other.csv", "a\n1\n", "-import",
       "ERROR: invalid number of arguments for \"vandrel -import\" \n\n Vandrel Search: \n"},
      {"two tables", "t.csv", "a\n1\n", "-import t.csv t.csv",
       "ERROR: invalid number of arguments for \"vandrel -import\" \n"},
      {"a label without its name", "t.csv", "a,b\n1,x\n2,y\n", "-import t.csv -label",
       "ERROR: invalid number of arguments for \"vandrel -import\" \n"},
      {"a label and a word more", "t.csv", "a,b\n1,x\n2,y\n", "-import t.csv -label b c",
       "ERROR: invalid number of arguments for \"vandrel -import\" \n"},
      {"another word for -label", "t.csv", "a,b\n1,x\n2,y\n", "-import t.csv -labels b",
       "ERROR: invalid number of arguments for \"vandrel -import\" \n"},
      {"a label that names no column", "t.csv", "a,b\n1,x\n2,y\n", "-import t.csv -label B",
       "ERROR: -label B names no column of t.csv; no file written\n"},
      {"a label whose values are not read", "t.arff",
       "@relation r\n@attribute a numeric\n@attribute s string\n@data\n1,p\n2,q\n3,p\n",
       "-import t.arff -label s",
       "ERROR: -label s names a string attribute of t.arff, whose values are not read\n"
       "ERROR: t.arff was not imported; no file written\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts in an empty directory. A t.csv left by the case before would let "a missing
    // table" find its table, and a leftover output would spoil the checks below.
    std::filesystem::remove_all(dir());
    std::filesystem::create_directory(dir());
    // The table is not always the one that the arguments name: the missing-table case writes
    // other.csv and asks for t.csv.
    write_file(c.table_name, c.table_text);
    const vandrel_test::RunResult r = vandrel(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // No output file may exist after any fault, including those found only once the table has been
    // read and planned, such as a table whose columns are all ignored.
    for (const char* name : {"t.hd2", "t.db2", "t.mod", "t.s-p", "t.r-p"})
      EXPECT_FALSE(exists(name)) << name;
  }
}

}  // namespace
