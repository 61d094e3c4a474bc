// reports/xref_reports.cpp -- the cross-reference reports. The table holds
// per case a 24-byte record and its few class pairs; attribute values come
// from the case rows as they are printed, so a million cases cost some 40 MB
// and not the copies of their texts. Pages are G_line_cnt_max lines; the
// report by case fits its first page under the classification header.
#include "reports/xref_reports.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "data/data_file.h"
#include "data/header_file.h"
#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/output.h"
#include "reports/influence_report.h"
#include "reports/report_record.h"

namespace vandrel {

namespace {

// Turns the class weights of a classification into a table of likely classes per case and prints
// it in two ways: by case in three columns, and grouped by class with chosen attribute values.
// xref_get_data builds the table through add_case_pairs and, for the report by class, sorts its
// cases; the pairs stay in place and are found through first_pair. The two report functions print
// the header and hand the table to their paginating function. A shared table must go to the report
// by case first, because the sort is not undone and that report refuses a sorted table.
constexpr int CASE_FIRST_PAGE_LINES = 46;       // first page of the report by case
constexpr int CASE_FIRST_PAGE_LINES_TEST = 42;  // the same under the longer test header
constexpr int CLASS_FIRST_LINE_CNT = 16;        // lines of the class report's header
constexpr int CLASS_FIRST_LINE_CNT_TEST = 20;
constexpr int CLASS_HEAD_LINES = 8;     // lines a class head adds
constexpr int CLASS_HEAD_MIN_ROOM = 9;  // a head with no more room left starts a page

[[nodiscard]] xref_table* create_xref_table() { return new xref_table{}; }

void write_dashes(std::FILE* stream) {
  safe_fprintf(stream, __func__,
               "------------------------------------------------------------------------------"
               "\n");
}

// Points into the storage of pairs, so the pointer holds only until that vector grows. Entry 0 is
// the case's most probable class, and the case owns n_collector entries from there.
const sort_cell* pairs_of(const xref_table& xref, const xref_data& d) {
  return xref.pairs.data() + d.first_pair;
}

// The case's class pairs, built into the table.
void add_case_pairs(const classification* clsf, int i, xref_table* xref) {
  const auto n = static_cast<std::size_t>(i);
  // The size before anything is added marks where this case's pairs begin; the fallback, the sort
  // and n_collector all count from it.
  const std::size_t first = xref->pairs.size();
  int best_class = 0;
  float best_wt = -1.0f;
  for (int j = 0; j < clsf->n_classes; ++j) {
    const class_record* c = clsf->classes[static_cast<std::size_t>(j)];
    // A weight vector too short for this case counts as weight 0, so the class is not listed but
    // can still become the fallback.
    const float wt = n < c->wts.size() ? c->wts[n] : 0.0f;
    const int report_class = map_class_num_clsf_to_report(clsf, j);
    if (wt > XREF_MIN_CLASS_PROB) xref->pairs.push_back({wt, report_class});
    // The best class is tracked apart from the cut, so the fallback is ready when nothing passes
    // it. Equal weights go to the smaller report number, not the smaller class index: 0.4 for
    // report classes 3 and 1 gives 1.
    if (wt > best_wt || (wt == best_wt && report_class < best_class)) {
      best_wt = wt;
      best_class = report_class;
    }
  }
  // A case with no class above the cut (more than 100 classes) keeps its
  // most probable class, so that every case is listed under one.
  if (xref->pairs.size() == first) xref->pairs.push_back({best_wt, best_class});
  // Sorts this case's tail alone and leaves the earlier cases untouched. It must run before the
  // sort key is made, which takes the class at position first as the most probable one.
  std::sort(xref->pairs.begin() + static_cast<std::ptrdiff_t>(first), xref->pairs.end(),
            [](const sort_cell& a, const sort_cell& b) {
              return float_sort_cell_compare_gtr(&a, &b) < 0;
            });
  xref_data d;
  d.case_number = i + 1;
  d.n_collector = static_cast<int>(xref->pairs.size() - first);
  d.first_pair = static_cast<std::int64_t>(first);
  // Case numbers run from 1 to n_data, so the keys of two classes cannot overlap: with 100 cases,
  // case 100 of class 0 has key 100 and case 1 of class 1 has key 101.
  d.class_case_sort_key =
      xref_sort_key(d.case_number, clsf->database->n_data, xref->pairs[first].int_value);
  xref->cases.push_back(d);
}

// ---------------------------------------------------------------- by case

void xref_output_page_headers_case(std::FILE* stream) {
  safe_fprintf(stream, __func__, "\n\n");
  safe_fprintf(stream, __func__,
               "\n Case #  Class  Prob     Case #  Class  Prob     Case #  Class  Prob \n");
  write_dashes(stream);
}

// The probability of a most probable class as the report by case prints
// it: above 0.99 and below 1 it shows 0.99, not a rounded 1.00.
double case_prob(float p) { return p > 0.99f && p < 1.0f ? 0.99 : double(p); }

// ---------------------------------------------------------------- by class

// One report attribute's column in the report by class.
struct report_attribute_string {
  int att_number = 0;
  std::string att_dscrp;
  int dscrp_length = 0;    // the column's width
  int translations_p = 0;  // 1: printed as its translation text
};

// The columns of the report attributes; *prob_tab receives the column of
// the probabilities: 6, and 3 plus the width per attribute.
std::vector<report_attribute_string> xref_class_report_attributes(const classification* clsf,
                                                                  const std::vector<int>& atts,
                                                                  int* prob_tab) {
  std::vector<report_attribute_string> columns;
  *prob_tab = 6;
  // The running sum matches what a row prints before the probability part: columns of width 10 and
  // 5 give 6 + 13 + 8 = 27.
  for (const int n : atts) {
    const att* a = clsf->database->att_info[static_cast<std::size_t>(n)];
    report_attribute_string col;
    col.att_number = n;
    col.att_dscrp = a->dscrp;
    const int dscrp_length = static_cast<int>(col.att_dscrp.size());
    // A translated column is as wide as the longest of its description and its translations, so
    // table texts keep the columns aligned; other columns get their description plus two.
    if (att_n_trans(a) > 0) {
      col.translations_p = 1;
      col.dscrp_length = dscrp_length;
      for (const std::string& t : a->translations) {
        col.dscrp_length = std::max(col.dscrp_length, static_cast<int>(t.size()));
      }
    } else {
      col.dscrp_length = dscrp_length + 2;
    }
    *prob_tab += 3 + col.dscrp_length;
    columns.push_back(std::move(col));
  }
  return columns;
}

// Uses the same three blanks and column widths as the rows, so a change here needs the same change
// in xref_output_line_by_class.
void xref_output_page_headers_class(const std::vector<report_attribute_string>& columns,
                                    std::FILE* stream) {
  safe_fprintf(stream, __func__, "\n\n");
  if (columns.empty()) {
    safe_fprintf(stream, __func__,
                 "\n Case #   Prob    (Class  Prob) (Class  Prob) (Class  Prob) (Class  Prob) \n");
  } else {
    safe_fprintf(stream, __func__, "\nCase #");
    for (const report_attribute_string& col : columns) {
      safe_fprintf(stream, __func__, "   %-*s", col.dscrp_length, col.att_dscrp.c_str());
    }
    safe_fprintf(stream, __func__, "   (Cls  Prob)\n");
  }
  write_dashes(stream);
}

void xref_paginate_by_class_hdrs(std::FILE* stream, int* line_cnt, int report_class, int init,
                                 const std::vector<report_attribute_string>& columns) {
  // The page is changed before the head is counted, so line_cnt afterwards holds the head's lines
  // alone on a new page, or the old count plus the head on the same one.
  if (G_line_cnt_max - *line_cnt <= CLASS_HEAD_MIN_ROOM) {
    safe_fprintf(stream, __func__, "\f");
    *line_cnt = 0;
  }
  *line_cnt += CLASS_HEAD_LINES;
  safe_fprintf(stream, __func__, "\n\n\n%32c CLASS = %d %s \n", ' ', report_class,
               init == 1 ? "" : "(continued)");
  xref_output_page_headers_class(columns, stream);
}

// The value of report attribute col of the case, in its column.
void write_attribute_value(const report_attribute_string& col, const att* a, float value,
                           std::FILE* stream) {
  if (col.translations_p == 1) {
    // The value of a translated attribute is an index into its table. An index outside the table
    // is printed as a number, so 7 in a table of 5 shows as 7.
    const int v = static_cast<int>(value);
    const std::string text = v >= 0 && v < att_n_trans(a)
                                 ? a->translations[static_cast<std::size_t>(v)]
                                 : std::to_string(v);
    safe_fprintf(stream, __func__, "   %-*s", col.dscrp_length, text.c_str());
  } else if (unknown_value_p(double(value)) == 1) {
    safe_fprintf(stream, __func__, "   %-*s", col.dscrp_length, "?");
  } else {
    safe_fprintf(stream, __func__, "   %-*g", col.dscrp_length, double(value));
  }
}

// A row starts with its newline and ends without one, so whatever is printed next must begin a
// line itself. Without columns the further classes follow on the same line; with columns each
// takes its own.
void xref_output_line_by_class(const xref_table& xref, const xref_data& d,
                               const std::vector<report_attribute_string>& columns, int prob_tab,
                               std::FILE* stream) {
  const sort_cell* pairs = pairs_of(xref, d);
  if (columns.empty()) {
    safe_fprintf(stream, __func__, "\n%11d", d.case_number);
    safe_fprintf(stream, __func__, "%s      %4.2f%s", "", double(pairs[0].float_value), "        ");
    for (int k = 1; k < d.n_collector; ++k) {
      safe_fprintf(stream, __func__, "%c%4d    %4.2f ", ' ', pairs[k].int_value,
                   double(pairs[k].float_value));
    }
    return;
  }
  const database* db = xref.clsf->database;
  // datum_row counts cases from 0, case_number from 1.
  const float* row = datum_row(db, d.case_number - 1);
  safe_fprintf(stream, __func__, "\n%6d", d.case_number);
  for (const report_attribute_string& col : columns) {
    write_attribute_value(col, db->att_info[static_cast<std::size_t>(col.att_number)],
                          row[col.att_number], stream);
  }
  safe_fprintf(stream, __func__, "%s      %4.2f%s", "   ", double(pairs[0].float_value), "");
  // Further probabilities line up under the first one: it starts after prob_tab + 3 + 6
  // characters, and here prob_tab + 4 blanks, two digits and three blanks also make prob_tab + 9.
  for (int k = 1; k < d.n_collector; ++k) {
    safe_fprintf(stream, __func__, "\n%*s%2d   %4.2f", prob_tab + 4, "", pairs[k].int_value,
                 double(pairs[k].float_value));
  }
}

}  // namespace

// The attribute list is read only when the table is built; for a given table it is ignored and the
// list stored at building time stays in force.
xref_table* xref_get_data(const classification* clsf, const char* type,
                          const int* report_attributes, xref_table* xref) {
  if (xref == nullptr) {
    xref = create_xref_table();
    xref->clsf = clsf;
    for (int k = 0; report_attributes[k] != END_OF_INT_LIST; ++k) {
      xref->report_attributes.push_back(report_attributes[k]);
    }
    const int n_data = clsf->database->n_data;
    xref->cases.reserve(static_cast<std::size_t>(n_data));
    // Each case adds at least one pair, so n_data is the lower bound of the size; the vector grows
    // when cases have several likely classes.
    xref->pairs.reserve(static_cast<std::size_t>(n_data));
    for (int i = 0; i < n_data; ++i) add_case_pairs(clsf, i, xref);
  }
  // The flag keeps a second request from sorting again. Only the case records move; their
  // first_pair still leads to the right pairs.
  if (eqstring(type, "class") && xref->sorted_by_class_p == 0) {
    // The keys are distinct (one case each), so the order is fixed.
    std::sort(xref->cases.begin(), xref->cases.end(), [](const xref_data& a, const xref_data& b) {
      return a.class_case_sort_key < b.class_case_sort_key;
    });
    xref->sorted_by_class_p = 1;
  }
  return xref;
}

void free_xref_table(xref_table* xref) { delete xref; }

// The line limits must be at least 1: with 0 no case would fit on a page and next would not
// advance.
void xref_paginate_by_case(const xref_table& xref, std::FILE* stream, int initial_line_cnt_max) {
  const auto n_data = static_cast<std::int64_t>(xref.cases.size());
  std::int64_t next = 0;
  std::int64_t line_limit = initial_line_cnt_max;
  while (next < n_data) {
    xref_output_page_headers_case(stream);
    const std::int64_t on_page = std::min(n_data - next, 3 * line_limit);
    // Rounded up, so that a partly filled last line is counted. Cases run down the columns: 10
    // cases make 4 lines, the first holding cases 0, 4 and 8, the third only 2 and 6 because 10 is
    // past the end.
    const std::int64_t n_lines = (on_page + 2) / 3;
    for (std::int64_t r = 0; r < n_lines; ++r) {
      for (int col = 0; col < 3; ++col) {
        const std::int64_t k = r + col * n_lines;
        if (k >= on_page) break;
        const xref_data& d = xref.cases[static_cast<std::size_t>(next + k)];
        const sort_cell& best = pairs_of(xref, d)[0];
        safe_fprintf(stream, __func__, col < 2 ? "%7d  %3d    %4.2f    " : "%7d  %3d    %4.2f",
                     d.case_number, best.int_value, case_prob(best.float_value));
      }
      safe_fprintf(stream, __func__, "\n");
    }
    next += on_page;
    line_limit = G_line_cnt_max;
    safe_fprintf(stream, __func__, "\f");
  }
}

void xref_paginate_by_class(const xref_table& xref, std::FILE* stream, int initial_line_cnt) {
  int prob_tab = 6;
  const std::vector<report_attribute_string> columns =
      xref_class_report_attributes(xref.clsf, xref.report_attributes, &prob_tab);
  int line_cnt = initial_line_cnt;
  // Report numbers start at 0, so -1 makes the first case open a class head.
  int previous_class = -1;
  for (const xref_data& d : xref.cases) {
    const int report_class = pairs_of(xref, d)[0].int_value;
    if (report_class != previous_class) {
      xref_paginate_by_class_hdrs(stream, &line_cnt, report_class, 1, columns);
      previous_class = report_class;
    }
    // Must agree with the lines xref_output_line_by_class really writes, or the page breaks drift.
    const int n_lines = columns.empty() ? 1 : d.n_collector;
    if (line_cnt + n_lines > G_line_cnt_max) {
      xref_paginate_by_class_hdrs(stream, &line_cnt, report_class, 0, columns);
    }
    xref_output_line_by_class(xref, d, columns, prob_tab, stream);
    line_cnt += n_lines;
  }
}

void vandrel_xref_by_case_report(const classification* training_clsf, std::FILE* stream,
                                 xref_table* xref, const char* results_file_ptr,
                                 const classification* test_clsf) {
  // The cases listed are those of the test classification when there is one; the training
  // classification then serves the header alone.
  const classification* clsf = test_clsf != nullptr ? test_clsf : training_clsf;
  xref_table* own = nullptr;
  if (xref == nullptr) {
    const int none[] = {END_OF_INT_LIST};
    own = xref_get_data(clsf, "case", none, nullptr);
    xref = own;
  }
  safe_fprintf(stream, __func__,
               "\n\n\n%6cCROSS REFERENCE: CASE NUMBER => MOST PROBABLE CLASS\n\n\n", ' ');
  classification_header(training_clsf, results_file_ptr, stream, test_clsf);
  // A table already sorted for the report by class would list the cases out of order.
  if (xref->sorted_by_class_p == 1) {
    internal_error("ERROR: the report by case needs its table in case order\n");
  }
  xref_paginate_by_case(*xref, stream,
                        test_clsf != nullptr ? CASE_FIRST_PAGE_LINES_TEST : CASE_FIRST_PAGE_LINES);
  free_xref_table(own);
}

void vandrel_xref_by_class_report(const classification* training_clsf, std::FILE* stream,
                                  xref_table* xref, const int* report_attributes,
                                  const char* results_file_ptr, const classification* test_clsf) {
  const classification* clsf = test_clsf != nullptr ? test_clsf : training_clsf;
  xref_table* own = nullptr;
  if (xref == nullptr) {
    own = xref_get_data(clsf, "class", report_attributes, nullptr);
    xref = own;
  } else {
    (void)xref_get_data(clsf, "class", report_attributes, xref);
  }
  safe_fprintf(stream, __func__, "\n\n\n%6cCROSS REFERENCE: CLASS => CASE NUMBER MEMBERSHIP\n\n\n",
               ' ');
  classification_header(training_clsf, results_file_ptr, stream, test_clsf);
  xref_paginate_by_class(*xref, stream,
                         test_clsf != nullptr ? CLASS_FIRST_LINE_CNT_TEST : CLASS_FIRST_LINE_CNT);
  // Null when the caller passed its own table, which therefore survives the call.
  free_xref_table(own);
}

}  // namespace vandrel
