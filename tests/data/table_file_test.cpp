// tests/data/table_file_test.cpp -- the CSV and ARFF readers: the quirks of
// CSV as it is written, the ARFF forms, the faults each names by line, and
// the number grammar whose step sets a column's error.
#include "data/table_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frame/vandrel.h"

namespace {

using vandrel::table;
using vandrel::table_column;

// A cell as the tests write it: "?" unknown, a number by %g, a text as is.
std::string cell(const table_column& c, int r) {
  // The cast only suits vector indexing. A caller has to pass a row from 0 to n_rows - 1, since a
  // negative one would turn into a huge index.
  const auto row = static_cast<std::size_t>(r);
  // numeric_p says which arrays hold the column: numbers for a numeric one, codes with texts for
  // the rest.
  if (c.numeric_p == 1) {
    // Unknown is a reserved float stored among the numbers, so it has to be caught here. Otherwise
    // it would be printed as an ordinary number.
    if (c.numbers[row] == vandrel::UNKNOWN_REAL_FLOAT) return "?";
    char buffer[40];
    // %g drops trailing zeros, so a numeric 2.50 comes out as "2.5" while a text column keeps
    // "2.50". The expected rows below rely on this to show which kind a column ended up as.
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(c.numbers[row]));
    return buffer;
  }
  // A negative code marks an unknown text. It has to be tested before the cast in the next line,
  // where it would become an index far past the end of texts.
  if (c.codes[row] < 0) return "?";
  return c.texts[static_cast<std::size_t>(c.codes[row])];
}

// The table's cells row by row, and its names.
std::vector<std::vector<std::string>> cells(const table& tb) {
  // A table is stored column by column. This turns it round, so that the expected values in the
  // tests can be laid out like the lines of the input.
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < tb.n_rows; ++r) {
    std::vector<std::string> row;
    for (const table_column& c : tb.columns) row.push_back(cell(c, r));
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> names(const table& tb) {
  std::vector<std::string> out;
  for (const table_column& c : tb.columns) out.push_back(c.name);
  return out;
}

using rows_t = std::vector<std::vector<std::string>>;

// The step is the power of ten of the last printed digit: the exponent less the number of
// decimals. "2.50" has two decimals and gives -2, though its value needs only one; "1.5e3" has one
// decimal and exponent 3, which gives 2.
TEST(TableNumber, GrammarAndStep) {
  const struct {
    const char* text;
    bool number;
    float value;
    int step;
  } cases[] = {
      {"12", true, 12.0f, 0},        {"2.50", true, 2.5f, -2},     {"-0.001", true, -0.001f, -3},
      {"+3", true, 3.0f, 0},         {".5", true, 0.5f, -1},       {"5.", true, 5.0f, 0},
      {"1.5e3", true, 1500.0f, 2},   {"25E-1", true, 2.5f, -1},    {"0.1", true, 0.1f, -1},
      {"1e", false, 0, 0},           {"e5", false, 0, 0},          {"1.2.3", false, 0, 0},
      {"", false, 0, 0},             {"-", false, 0, 0},           {"inf", false, 0, 0},
      {"1,5", false, 0, 0},          {" 1", false, 0, 0},          {"0x10", false, 0, 0},
      // A float cannot hold it, or the data reader would take it for unknown.
      {"1e39", false, 0, 0},         {"-3.4e38", false, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // No case expects -1 as its value or 99 as its step, so an output that an accepted text leaves
    // unset shows up as a mismatch.
    float value = -1.0f;
    int step = 99;
    ASSERT_EQ(vandrel::table_number_p(c.text, &value, &step), c.number);
    // For a rejected text only the refusal is checked. The zeros in its table row are fillers, and
    // nothing is required of the two outputs.
    if (!c.number) continue;
    // The comparison is exact: the parsed value has to be the same float as the literal in the
    // table, not merely close to it.
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(step, c.step);
  }
}

// The call hands over no separator, so the one expected in each case has to be worked out from the
// text itself.
TEST(CsvTable, QuirksAsWrittenInPractice) {
  const struct {
    const char* what;
    std::string text;
    char separator;
    std::vector<std::string> names;
    rows_t rows;
  } cases[] = {
      {"quoting: separator, doubled quote and newline inside quotes",
       "a,b\n\"x, y\",\"he said \"\"hi\"\"\"\n\"two\nlines\",2\n",
       ',',
       {"a", "b"},
       {{"x, y", "he said \"hi\""}, {"two\nlines", "2"}}},
      {"byte-order mark and CRLF", "\xEF\xBB\xBF" "a,b\r\n1,2\r\n3,4\r\n", ',', {"a", "b"},
       {{"1", "2"}, {"3", "4"}}},
      // Where the separator is not a comma, "2,5" is a number with a decimal
      // comma; a column that mixes both marks holds texts.
      {"semicolon and decimal commas", "a;b;c;d\n1;2,5;1,5;x,5\n2;3;2.5;y\n", ';',
       {"a", "b", "c", "d"}, {{"1", "2.5", "1,5", "x,5"}, {"2", "3", "2.5", "y"}}},
      {"a comma-separated table keeps a quoted \"2,5\" as text", "a,b\n1,\"2,5\"\n", ',',
       {"a", "b"}, {{"1", "2,5"}}},
      {"tab, with a blank inside a field", "a b\tc\n1\tx y\n", '\t', {"a b", "c"},
       {{"1", "x y"}}},
      {"blank lines and blanks around fields", "a, b\n\n 1 , 2\n   \n3,4\n\n", ',',
       {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"lone CR line ends", "a,b\r1,2\r3,4", ',', {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"every unknown token", "a,b\n,1\n?,2\nNA,3\nN/A,4\nNaN,5\nnull,6\n\"\",7\n", ',',
       {"a", "b"}, {{"?", "1"}, {"?", "2"}, {"?", "3"}, {"?", "4"}, {"?", "5"}, {"?", "6"},
                    {"?", "7"}}},
      {"a text after numbers: the rows before become texts, as printed",
       "a,b\n1,0\n2.50,1\nfoo,2\n1,3\nNA,4\n", ',', {"a", "b"},
       {{"1", "0"}, {"2.50", "1"}, {"foo", "2"}, {"1", "3"}, {"?", "4"}}},
      {"duplicate names are kept as written", "x,x\n1,2\n", ',', {"x", "x"}, {{"1", "2"}}},
      {"one column, a comma in its rows", "\nonly\n5\n\"6,5\"\n", ',', {"only"},
       {{"5"}, {"6,5"}}},
      {"one column, a semicolon in its rows", "only\nx;y\n", ',', {"only"}, {{"x;y"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> errors;
    // The second argument picks the format: 0 here for CSV, 1 in the ARFF tests.
    const table tb = vandrel::read_table_text("t.csv", 0, c.text, &errors);
    // Comparing with an empty list, rather than asking whether the list is empty, makes a failure
    // print the messages. It is fatal, so the table is not looked into after a read that reported
    // errors.
    ASSERT_EQ(errors, std::vector<std::string>{});
    EXPECT_EQ(tb.separator, c.separator);
    EXPECT_EQ(names(tb), c.names);
    // Since numbers pass through %g, this also checks the column's kind. In the case where "foo"
    // follows 2.50, the cell must read "2.50"; had the column stayed numeric it would read "2.5".
    EXPECT_EQ(cells(tb), c.rows);
  }
}

// Two numbers are read before the "x" turns the column into texts, and they must get codes too.
// The rows 7, 8, x, 8, 7, y meet new texts at 7, 8, x and y, so these take codes 0 to 3 and the
// repeats reuse 1 and 0.
TEST(CsvTable, TextCodesFollowFirstAppearance) {
  std::vector<std::string> errors;
  const table tb = vandrel::read_table_text("t.csv", 0, "a\n7\n8\nx\n8\n7\ny\n", &errors);
  ASSERT_TRUE(errors.empty());
  const table_column& a = tb.columns[0];
  EXPECT_EQ(a.texts, (std::vector<std::string>{"7", "8", "x", "y"}));
  EXPECT_EQ(a.codes, (std::vector<int>{0, 1, 2, 1, 0, 3}));
}

TEST(CsvTable, FaultsNameTheirLines) {
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> errors;
  } cases[] = {
      {"ragged rows, every one listed", "a,b\n1,2\n3\n4,5,6\n\"x\ny\",7\n8,9,10\n",
       {"ERROR: t.csv line 3: 1 fields, the header row has 2\n",
        "ERROR: t.csv line 4: 3 fields, the header row has 2\n",
        "ERROR: t.csv line 7: 3 fields, the header row has 2\n"}},
      {"empty file", "", {"ERROR: t.csv holds no header row\n"}},
      {"blank lines and a byte-order mark only", "\xEF\xBB\xBF\n \n",
       {"ERROR: t.csv holds no header row\n"}},
      {"header only", "a,b\r\n", {"ERROR: t.csv holds a header row and no data rows\n"}},
      {"quote not closed", "a,b\n1,2\n3,\"4\n5,6\n",
       {"ERROR: t.csv line 3: a quoted field is not closed\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> errors;
    // Only the errors matter here, so the returned table is dropped on purpose.
    static_cast<void>(vandrel::read_table_text("t.csv", 0, c.text, &errors));
    // The whole list is compared, so a missing, additional or reordered message fails as well as a
    // wrong one.
    EXPECT_EQ(errors, c.errors);
  }
}

// The keywords vary in case and the names and values in quoting, yet what is read must carry
// neither the quotes nor the comment after a type.
TEST(ArffTable, AttributeTypesQuotingCommentsAndSparseRows) {
  const std::string text =
      "% a comment\n"
      "@RELATION test\n"
      "\n"
      "@attribute 'my width' numeric\n"
      "@attribute \"n\" INTEGER\n"
      "@Attribute r real % with a comment\n"
      "@attribute colour {red, 'light blue', green}\n"
      "@attribute note string\n"
      "@attribute when date \"yyyy-MM-dd\"\n"
      "@data\n"
      "1.5, 3, 2.25, red, 'any text', \"2024-01-02\"\n"
      "% between rows\n"
      "?, 4, ?, 'light blue', ?, ?\n"
      "{0 7.5, 3 green}\n"
      "{}\n"
      "2,5,1e1,'red',\"x, y\",?\n";
  std::vector<std::string> errors;
  const table tb = vandrel::read_table_text("t.arff", 1, text, &errors);
  ASSERT_EQ(errors, std::vector<std::string>{});
  EXPECT_EQ(names(tb), (std::vector<std::string>{"my width", "n", "r", "colour", "note", "when"}));
  // numeric, integer and real all end up as one declared kind; the other three types each have
  // their own.
  const vandrel::table_declared_kind kinds[] = {
      vandrel::NUMERIC_COLUMN, vandrel::NUMERIC_COLUMN, vandrel::NUMERIC_COLUMN,
      vandrel::NOMINAL_COLUMN, vandrel::STRING_COLUMN,  vandrel::DATE_COLUMN};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(tb.columns[i].declared, kinds[i]) << i;
  // The declared order has to survive, because the first value, "red", is what a sparse row means
  // when it leaves this attribute out.
  EXPECT_EQ(tb.columns[3].declared_values,
            (std::vector<std::string>{"red", "light blue", "green"}));
  // The empty row {} counts as a row, while the comment between the rows does not. The check is
  // fatal because the loop below uses the row number to index a list of five.
  ASSERT_EQ(tb.n_rows, 5);
  // Sparse rows leave out zeros, and a nominal attribute's first value.
  const rows_t numeric_and_nominal = {{"1.5", "3", "2.25", "red"},
                                      {"?", "4", "?", "light blue"},
                                      {"7.5", "0", "0", "green"},
                                      {"0", "0", "0", "red"},
                                      {"2", "5", "10", "red"}};
  // Only the first four columns are compared by value; for the string and date columns the name
  // and the declared kind are checked above.
  for (int r = 0; r < tb.n_rows; ++r)
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_EQ(cell(tb.columns[i], r), numeric_and_nominal[static_cast<std::size_t>(r)][i])
          << "row " << r << " column " << i;
  // The step comes from printed values only, not from a sparse row's zeros.
  EXPECT_EQ(tb.columns[1].step_exponent, 0);
  // The finest step in the column wins: 2.25 is printed to hundredths, which gives -2, and the
  // coarser 1e1 does not raise it.
  EXPECT_EQ(tb.columns[2].step_exponent, -2);
  // A value that a sparse row leaves out is known, so {} adds nothing to this count. Column 0 has
  // one unknown, the "?" of the second row.
  EXPECT_EQ(tb.columns[3].n_unknown, 0);
  EXPECT_EQ(tb.columns[0].n_unknown, 1);
}

TEST(ArffTable, FaultsNameTheirLines) {
  const std::string head = "@relation t\n@attribute x numeric\n@attribute c {a,b}\n@data\n";
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> errors;
  } cases[] = {
      {"a nominal value outside its set", head + "1,a\n2,z\n3,'b'\n4,A\n",
       {"ERROR: t.arff line 6: \"z\" is not one of the values declared for attribute \"c\"\n",
        "ERROR: t.arff line 8: \"A\" is not one of the values declared for attribute \"c\"\n"}},
      {"a text for a numeric attribute", head + "one,a\n",
       {"ERROR: t.arff line 5: \"one\" is not a number, and attribute \"x\" is numeric\n"}},
      {"a row of the wrong length", head + "1,a,3\n1\n",
       {"ERROR: t.arff line 5: 3 values, 2 attributes are declared\n",
        "ERROR: t.arff line 6: 1 values, 2 attributes are declared\n"}},
      {"a sparse index out of range", head + "{2 5}\n",
       {"ERROR: t.arff line 5: a sparse row needs attribute numbers from 0 to 1, each once\n"}},
      {"an unknown type", "@attribute x relational\n@data\n",
       {"ERROR: t.arff line 1: type \"relational\" is not one of numeric, real, integer, "
        "string, date or a {...} list\n"}},
      {"no @data", "@relation t\n@attribute x numeric\n", {"ERROR: t.arff has no @data line\n"}},
      {"no rows", head, {"ERROR: t.arff holds no data rows\n"}},
      {"a stray line", "@relation t\nx numeric\n",
       {"ERROR: t.arff line 2: expected @relation, @attribute or @data, read x\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> errors;
    static_cast<void>(vandrel::read_table_text("t.arff", 1, c.text, &errors));
    // The nominal case pins more than its messages: a quoted 'b' is accepted, "A" does not match
    // the declared "a", and reading goes on past the first fault to report the second.
    EXPECT_EQ(errors, c.errors);
  }
}

}  // namespace
