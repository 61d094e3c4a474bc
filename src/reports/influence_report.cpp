// reports/influence_report.cpp -- the influence-values report. The report is
// plain text in pages of G_line_cnt_max lines separated by form feeds; each
// table keeps its own line count and repeats its column header on a new
// page. Attributes are ranked by influence (or listed by number), and the
// values of a discrete attribute by the size of their log probability ratio,
// sorted stably so that equal ratios keep value order. The entry of a real
// attribute depends on the family of its term, chosen by a switch on the
// term type.
#include "reports/influence_report.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "data/data_file.h"
#include "data/header_file.h"
#include "frame/clock.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/output.h"
#include "frame/random.h"
#include "model/model_file.h"
#include "model/properties.h"
#include "model/term_params.h"
#include "reports/influence_values.h"
#include "reports/report_record.h"
#include "search/progress_reports.h"
#include "search/trials.h"
#include "terms/matrix_utils.h"
#include "terms/numeric.h"

namespace vandrel {

namespace {

// Width of a description or value name in a class listing.
constexpr std::size_t NAME_WIDTH = 20;

// The "print_string" of a term type ("SNcn"), or null for "ignore".
const char* print_string_of(const char* term_type) {
  // The text returned is owned by the property value, so it is borrowed and must not outlive that
  // property. Null also comes back when the property exists but is not text, so callers test the
  // pointer before they print it.
  const prop_value* v = get(term_type, "print_string");
  return v != nullptr && v->kind == prop_value::TEXT ? v->text.c_str() : nullptr;
}

// A name shorter than 20 characters followed by one blank and dots up to
// 20; a longer one is left whole.
std::string padded_name(const std::string& name) {
  // "age" becomes "age", a blank and 16 dots. A name of 19 characters gets the blank and no dots.
  // The early return keeps the padded length at 20 or less, so the unsigned subtraction below
  // cannot wrap.
  if (name.size() >= NAME_WIDTH) return name;
  std::string padded = name + ' ';
  padded.append(NAME_WIDTH - padded.size(), '.');
  return padded;
}

// The description fitted to 20 characters (padded, or cut), and in
// *continuation characters 21 to 40 of a longer one.
std::string fitted_description(const char* dscrp, std::string* continuation) {
  // A description of 25 characters gives its first 20 as the result and the other 5 as the
  // continuation; anything after character 40 is dropped. The continuation is emptied first, so a
  // caller can take an empty string to mean that one line is enough.
  const std::string d = dscrp;
  continuation->clear();
  if (d.size() <= NAME_WIDTH) return padded_name(d);
  *continuation = d.substr(NAME_WIDTH, NAME_WIDTH);
  return d.substr(0, NAME_WIDTH);
}

// The divisor of the normalized class weight: a class of weight 25.4 among 100 cases has the
// normalized weight 0.254.
double n_data_of(const classification* clsf) { return double(clsf->database->n_data); }

// The rule starts with a newline and ends without one. Two calls in a row therefore draw two
// lines, and the text that follows has to bring its own newline.
void write_rule_line(std::FILE* stream) {
  safe_fprintf(stream, __func__,
               "\n_____________________________________________________________________________");
}

void influence_values_explanation(std::FILE* stream) {
  safe_fprintf(stream, __func__,
               "\n\n\n\nORDER OF PRESENTATION:\n\n  * Summary of the generating search.\n"
               "  * Weight ordered list of the classes found & class strength heuristic.\n"
               "  * List of class cross entropies with respect to the global class.\n"
               "  * Ordered list of attribute influence values summed over all classes.\n"
               "  * Class listings, ordered by class weight.\n");
}

// Takes its rows from the front of the tries list, so their order here is the order of that list.
void search_summary(const search* s, std::FILE* stream) {
  safe_fprintf(stream, __func__, "\n\n\n\n\n\n");
  write_rule_line(stream);
  write_rule_line(stream);
  safe_fprintf(stream, __func__, "\n\nSEARCH SUMMARY: %d tries over %s", s->n,
               format_time_duration(static_cast<unsigned long>(s->time)));
  safe_fprintf(stream, __func__,
               "\n\n  _______________ SUMMARY OF %d BEST RESULTS _________________________  ##\n",
               s->n_final_summary);
  // Both bounds are needed, since the summary length asked for may be larger than the number of
  // tries held. With n_save 2, the tries at 0 and 1 are marked as saved and end in "-1" and "-2",
  // the suffixes of their report files; later rows end in a bare newline.
  for (int i = 0; i < s->n_final_summary && i < search_n_tries(s); ++i) {
    const int saved_p = i < s->n_save ? 1 : 0;
    print_search_try(stream, nullptr, s->tries[static_cast<std::size_t>(i)], saved_p, 0, "  ");
    if (saved_p == 1) {
      safe_fprintf(stream, __func__, "  -%d\n", i + 1);
    } else {
      safe_fprintf(stream, __func__, "\n");
    }
  }
  safe_fprintf(stream, __func__, "\n\n   ## - report filenames suffix");
  write_rule_line(stream);
  write_rule_line(stream);
}

// One row per report class number below the column header. The count
// starts at 11 lines; a row that would end past the page starts a new page
// at line 7 with the header again.
void paged_class_table(const classification* clsf, std::FILE* stream, const char* header,
                       const std::function<void(int r, int j)>& write_row) {
  safe_fprintf(stream, __func__, "%s", header);
  int line_cnt = 11;
  for (int r = 0; r < clsf->n_classes; ++r) {
    if (++line_cnt > G_line_cnt_max) {
      safe_fprintf(stream, __func__, "\f");
      line_cnt = 7;
      safe_fprintf(stream, __func__, "%s", header);
    }
    // The writer gets two numbers for the same class: r is the one to print, j the one that
    // indexes classes and the arrays of the report record. Swapping them would put one class's
    // figures beside another's number.
    write_row(r, map_class_num_report_to_clsf(clsf, r));
  }
}

void class_weights_and_strengths(const classification* clsf, std::FILE* stream) {
  safe_fprintf(stream, __func__,
               "\n  We give below a heuristic measure of class strength: the approximate\n"
               "  geometric mean probability for instances belonging to each class,\n"
               "  computed from the class parameters and statistics.  This approximates\n"
               "  the contribution made, by any one instance \"belonging\" to the class,\n"
               "  to the log probability of the data set w.r.t. the classification.  It\n"
               "  thus provides a heuristic measure of how strongly each class predicts\n"
               "  \"its\" instances.\n");
  // The header text ends in a newline and the rows begin with one, which leaves a blank line
  // between the header and the first row.
  paged_class_table(clsf, stream,
                    "\n   Class     Log of class       Relative         Class     Normalized\n"
                    "    num        strength       class strength     weight    class weight\n",
                    [&](int r, int j) {
                      const class_record* c = clsf->classes[static_cast<std::size_t>(j)];
                      // The function name is spelled out because __func__ inside a lambda names
                      // the lambda's call operator. The strength is looked up by j, while r is
                      // just printed.
                      safe_fprintf(
                          stream, "class_weights_and_strengths",
                          "\n%6d        %9.2e         %9.2e      %6d        %6.3f", r,
                          double(clsf->reports->class_strength[static_cast<std::size_t>(j)]),
                          relative_strength(clsf, j), vandrel::round(double(c->w_j)),
                          double(c->w_j) / n_data_of(clsf));
                    });
}

void class_divergences(const classification* clsf, std::FILE* stream) {
  safe_fprintf(stream, __func__,
               "\n  The class divergence, or cross entropy w.r.t. the single class\n"
               "  classification, is a measure of how strongly the class probability\n"
               "  distribution  function differs from that of the database as a whole. \n"
               "  It is zero for identical distributions, going infinite when two\n"
               "  discrete distributions place probability 1 on differing values of the\n"
               "  same attribute.\n");
  paged_class_table(clsf, stream,
                    "\n   Class       class cross entropy       Class     Normalized\n"
                    "    num        w.r.t. global class       weight    class weight\n",
                    [&](int r, int j) {
                      const class_record* c = clsf->classes[static_cast<std::size_t>(j)];
                      // i_sum is the class's cross entropy and goes out as stored. The two weight
                      // columns are worked out as in the strengths table, so the tables can be
                      // compared row by row.
                      safe_fprintf(stream, "class_divergences",
                                   "\n%6d              %9.2e          %6d        %6.3f", r,
                                   double(c->i_sum), vandrel::round(double(c->w_j)),
                                   double(c->w_j) / n_data_of(clsf));
                    });
}

void summed_ranking(const classification* clsf, std::FILE* stream) {
  static const char* const header =
      "\n   num                        description                          I-*k \n";
  safe_fprintf(
      stream, __func__,
      "\f\n\nORDERED LIST OF NORMALIZED ATTRIBUTE INFLUENCE VALUES SUMMED OVER ALL CLASSES: \n\n"
      "  This gives a rough heuristic measure of relative influence of each\n"
      "  attribute in differentiating the classes from the overall data set.\n"
      "  Note that \"influence values\" are only computable with respect to the\n"
      "  model terms.  When multiple attributes are modeled by a single\n"
      "  dependent term (e.g. multi_normal_cn), the term influence value is\n"
      "  distributed equally over the modeled attributes.\n");
  safe_fprintf(stream, __func__, "%s", header);
  // This table does its own paging, because its rows are attributes and not classes. The count is
  // tested before a row and raised after it, so with a limit of 60 the first page takes the rows
  // at counts 11 to 60. Later pages restart at 4, as the long introduction is not repeated.
  int line_cnt = 11;
  for (const ordered_influence_values& v : ordered_normalized_influence_values(clsf)) {
    if (line_cnt > G_line_cnt_max) {
      safe_fprintf(stream, __func__, "\f");
      safe_fprintf(stream, __func__, "%s", header);
      line_cnt = 4;
    }
    // The precision cuts a description at 55 characters and the width pads a shorter one to 55, so
    // the value column stays in place.
    safe_fprintf(stream, __func__, "\n   %3d: %-55.55s   ", v.n_att, v.att_dscrp_ptr);
    // A null term type means the attribute has no printable term type in class 0, where the
    // ranking looks it up. Dashes set it apart from a modelled attribute whose influence is really
    // 0.
    if (v.model_term_type_ptr == nullptr) {
      safe_fprintf(stream, __func__, " -----");
    } else {
      safe_fprintf(stream, __func__, "%6.3f", double(v.norm_att_i_sum));
    }
    ++line_cnt;
  }
}

void class_listings_explanation(std::FILE* stream) {
  safe_fprintf(stream, __func__,
               "\f\n\nCLASS LISTINGS:\n\n  These listings are ordered by class weight --\n"
               "    * j is the zero-based class index,\n"
               "    * k is the zero-based attribute index, and\n"
               "    * l is the zero-based discrete attribute instance index.\n\n"
               "  Within each class, the covariant and independent model terms are ordered\n"
               "  by their term influence value I-jk.\n\n");
  safe_fprintf(stream, __func__,
               "  Covariant attributes and discrete attribute instance values are both\n"
               "  ordered by their significance value.  Significance values are computed\n"
               "  with respect to a single class classification, using the divergence from\n"
               "  it, abs( log( Prob-jkl / Prob-*kl)), for discrete attributes and the\n"
               "  relative separation from it, abs( Mean-jk - Mean-*k) / StDev-jk, for\n"
               "  numerical valued attributes.  For the SNcm model, the value line is\n"
               "  followed by the probabilities that the value is known, for that class\n"
               "  and for the single class classification.\n\n");
  safe_fprintf(stream, __func__,
               "  Entries are attribute type dependent, and the corresponding headers are\n"
               "  reproduced with each class.  In these --\n"
               "    * num/t denotes model term number,\n"
               "    * num/a denotes attribute number,\n"
               "    * t     denotes attribute type,\n"
               "    * mtt   denotes model term type, and\n"
               "    * I-jk  denotes the term influence value.\n");
}

void influence_values_header(const classification* clsf, const search* s,
                             const char* results_file_ptr, int header_information_p,
                             std::FILE* stream, const classification* test_clsf) {
  // The flag governs just the classification header; the sections below are written whatever its
  // value.
  if (header_information_p == 1) classification_header(clsf, results_file_ptr, stream, test_clsf);
  influence_values_explanation(stream);
  search_summary(s, stream);
  int n_populated = 0;
  // The word "clsf" tells populated_class_p that j is already a class index. Any word but "report"
  // has that effect, and "report" would map the number first.
  for (int j = 0; j < clsf->n_classes; ++j) n_populated += populated_class_p(j, "clsf", clsf);
  safe_fprintf(stream, __func__,
               "\f\n\n\nCLASSIFICATION HAS %d POPULATED CLASSES:  (max global influence value = "
               "%5.3f) \n",
               n_populated, double(clsf->reports->max_i_value));
  class_weights_and_strengths(clsf, stream);
  safe_fprintf(stream, __func__, "\f\n\n\nCLASS DIVERGENCES:\n");
  class_divergences(clsf, stream);
  summed_ranking(clsf, stream);
  class_listings_explanation(stream);
}

// ---------------------------------------------------------------- class listings

// What the attribute lines of one class listing share.
struct listing {
  // Borrowed, like the stream. The class report fills in the listing, and the entry writers then
  // change nothing in it but line_cnt, which has to be carried from one attribute to the next for
  // the page breaks to fall right.
  const classification* clsf = nullptr;
  int n_class = 0;            // class index
  int discrete_header_p = 0;  // the discrete column header is wanted
  int real_header_p = 0;      // the real column header is wanted
  int line_cnt = 0;           // lines on the current page
  std::FILE* stream = nullptr;
};

// The result is 0, 4 or 8. It is added to the count after a form feed, because
// print_attribute_header repeats the same headers on the new page.
int header_lines(const listing& l) { return 4 * (l.discrete_header_p + l.real_header_p); }

// Writes the headers chosen by the two flags, the discrete one first. The real header ends with a
// blank line of its own; without it, the else branch supplies the newline that separates the
// header from the entries.
void print_attribute_header(const listing& l) {
  if (l.discrete_header_p == 1) {
    safe_fprintf(l.stream, __func__,
                 "\nDISCRETE ATTRIBUTE: (t = D)                                     log("
                 "\n numb t mtt   description           I-jk   Value name/Index     Prob-jkl/"
                 "     Prob      Prob"
                 "\n t  a                                                           Prob-*kl)"
                 "     -jkl      -*kl\n");
  }
  if (l.real_header_p == 1) {
    safe_fprintf(l.stream, __func__,
                 "\nINTEGER or REAL ATTRIBUTE: (t = I or R)                        |Mean-jk -"
                 "\n numb t mtt   description           I-jk      Mean     StDev    Mean-*k|/"
                 "     Mean      StDev"
                 "\n t  a                                         -jk      -jk       StDev-jk"
                 "     -*k       -*k\n\n");
  } else {
    safe_fprintf(l.stream, __func__, "\n");
  }
}

const class_record* class_of(const listing& l) {
  return l.clsf->classes[static_cast<std::size_t>(l.n_class)];
}

// i_values is indexed by attribute number and must not be empty. The class report returns before
// any listing starts when a class has no influence values, and that is what makes the unchecked
// indexing here valid.
const influence_values* record_of(const listing& l, int n_att) {
  return class_of(l)->i_values[static_cast<std::size_t>(n_att)];
}

// The family of the term that models the attribute in the listed class.
MODEL_TYPES term_type_of(const listing& l, int n_att) {
  // The lookup returns a term number and also sets c. The number is used with the tparms of that
  // c, so the two have to be taken together and c must not be replaced by the listed class.
  class_DS c = nullptr;
  const int n_term = find_attribute_modeling_class(l.clsf, l.n_class, n_att, &c);
  return c->tparms[static_cast<std::size_t>(n_term)]->tppt;
}

// One value of a discrete attribute in a class listing.
struct formatted_p_p_star {
  std::string discrete_string_name;  // padded translation
  // The sort key. The signed value beside it is the one printed, so a value that is rarer in the
  // class than in the whole keeps its minus sign.
  float abs_att_value_influence = 0.0f;
  float att_value_influence = 0.0f;  // log(class / global), 0 when either is 0
  float local_prob = 0.0f;
  float global_prob = 0.0f;
};

void format_discrete_attribute(listing* l, int n_att, const std::string& left,
                               const std::string& continuation) {
  const influence_values* rec = record_of(*l, n_att);
  const att* a = l->clsf->database->att_info[static_cast<std::size_t>(n_att)];
  std::vector<formatted_p_p_star> values;
  // The list is flat, three floats to a value: value index, probability in the class, global
  // probability. Writing the test as k + 2 < size, not k < size - 2, keeps it right for an empty
  // list, where the unsigned subtraction would wrap.
  for (std::size_t k = 0; k + 2 < rec->p_p_star_list.size(); k += 3) {
    formatted_p_p_star v;
    v.discrete_string_name =
        padded_name(report_value_name(a, static_cast<int>(rec->p_p_star_list[k])));
    // Probabilities 0.6 in the class and 0.2 overall give log 3, about 1.10; 0.1 and 0.4 give
    // about -1.39, which ranks higher because its size is larger. If either one is 0 the ratio is
    // set to 0 without taking a logarithm, so the value sorts to the end and no infinity is
    // printed.
    v.local_prob = rec->p_p_star_list[k + 1];
    v.global_prob = rec->p_p_star_list[k + 2];
    // log(Prob-jkl / Prob-*kl)
    v.att_value_influence =
        v.local_prob == 0.0f || v.global_prob == 0.0f
            ? 0.0f
            : static_cast<float>(std::log(double(v.local_prob) / double(v.global_prob)));
    v.abs_att_value_influence = std::fabs(v.att_value_influence);
    values.push_back(std::move(v));
  }
  std::stable_sort(values.begin(), values.end(),
                   [](const formatted_p_p_star& x, const formatted_p_p_star& y) {
                     return x.abs_att_value_influence > y.abs_att_value_influence;
                   });

  const int n_values = static_cast<int>(values.size());
  // An entry is kept together: its lines are added first, and if they pass the limit it moves to a
  // new page as a whole. With a limit of 60, a count of 55 and 8 values make 63, so the count
  // restarts at 8 plus the header lines. A list longer than a page still starts on a fresh page
  // and runs on from there.
  l->line_cnt += n_values;
  if (l->line_cnt > G_line_cnt_max) {
    safe_fprintf(l->stream, __func__, "\f");
    l->line_cnt = n_values + header_lines(*l);
    print_attribute_header(*l);
  }
  // With no values there is no first line to share, so the attribute is printed with its influence
  // value alone. This return also guards the values[0] below.
  if (values.empty()) {
    safe_fprintf(l->stream, __func__, "%34s %6.3f\n", left.c_str(), double(rec->influence_value));
    return;
  }
  const formatted_p_p_star& first = values[0];
  // The most significant value shares the line with the attribute's own columns; the rest follow
  // below it.
  safe_fprintf(l->stream, __func__, "%34s %6.3f  %-20s %9.2e  %9.2e %9.2e\n", left.c_str(),
               double(rec->influence_value), first.discrete_string_name.c_str(),
               double(first.att_value_influence), double(first.local_prob),
               double(first.global_prob));
  for (std::size_t k = 1; k < values.size(); ++k) {
    // The second value's line has room on its left for the rest of a long description. Both
    // formats fill 43 characters (13 + 1 + 20 + 1 + 6 + 2 in the first), which is where the value
    // column starts on the attribute's line. Change one of them and the other has to follow.
    if (k == 1 && !continuation.empty()) {
      safe_fprintf(l->stream, __func__, "%13c %-20s %6c  ", ' ', continuation.c_str(), ' ');
    } else {
      safe_fprintf(l->stream, __func__, "%43c", ' ');
    }
    const formatted_p_p_star& v = values[k];
    safe_fprintf(l->stream, __func__, "%-20s %9.2e  %9.2e %9.2e\n", v.discrete_string_name.c_str(),
                 double(v.att_value_influence), double(v.local_prob), double(v.global_prob));
  }
}

// After the last attribute of a multi normal term's stretch: the
// correlations of the class's covariance, rows and columns headed by the
// term's attribute numbers. Not counted in the page's lines.
void write_correlation_matrix(const listing& l, const influence_values& rec) {
  // Rows and columns both follow the order of term_att_list, not the order in which the listing
  // shows the attributes. The numbers in that list are stored as floats, hence the casts.
  const int k = rec.n_term_att_list;
  safe_fprintf(l.stream, __func__,
               "\n Correlation matrix (row & column indices are attribute numbers)\n   ");
  for (int i = 0; i < k; ++i) {
    safe_fprintf(l.stream, __func__, "%7d", static_cast<int>(rec.term_att_list[i]));
  }
  safe_fprintf(l.stream, __func__, "\n");
  const float_matrix rhos = extract_rhos(*rec.class_covar, k);
  for (int r = 0; r < k; ++r) {
    const std::vector<float>& row = rhos[static_cast<std::size_t>(r)];
    // A row is ended by the newline of the row after it, and the last row by the newlines after
    // the loop.
    if (r > 0) safe_fprintf(l.stream, __func__, "\n");
    safe_fprintf(l.stream, __func__, " %2d %6.3f", static_cast<int>(rec.term_att_list[r]),
                 double(row[0]));
    for (int c = 1; c < k; ++c) {
      safe_fprintf(l.stream, __func__, " %6.3f", double(row[static_cast<std::size_t>(c)]));
    }
  }
  safe_fprintf(l.stream, __func__, "\n\n");
}

void format_real_attribute(listing* l, int n_att, const std::string& left,
                           const std::string& continuation, const char* dscrp) {
  const influence_values* rec = record_of(*l, n_att);
  // By position, the list holds the class mean, class deviation, global mean and global deviation.
  // Entries 4 and 5, the probabilities that the value is known, are read just for the SN_CM
  // family.
  const std::vector<float>& m = rec->mean_sigma_list;
  const int long_p = std::strlen(dscrp) > NAME_WIDTH ? 1 : 0;
  // What the entry adds after its value line, by the family of the term.
  int known_line_p = 0;   // the probabilities that the value is known
  int correlation_p = 0;  // the term's correlation matrix after its last attribute
  const MODEL_TYPES type = term_type_of(*l, n_att);
  switch (type) {
    case SN_CN:
      break;
    case SN_CM:
      known_line_p = 1;
      break;
    case MN_CN:
      // The mark is set by sort_mncn_attributes, so that sort must have run before the entries are
      // written. It holds this attribute's own number in the last record of a stretch and -1 in
      // the others, which puts the matrix after the stretch and not after each attribute.
      correlation_p = rec->last_sorted_term_n_att == float(n_att) ? 1 : 0;
      break;
    // These families have no layout for a real attribute and are reported as an internal error.
    // They are listed one by one with no default label, so a compiler that checks switches over an
    // enum can point to a family added later.
    case UNKNOWN:
    case IGNORE:
    case MM_D:
    case MM_S:
    case SM:
      internal_error("ERROR: term type %d of real attribute %d not handled\n",
                     static_cast<int>(type), n_att);
  }

  // Two is the most the entry counts, because the rest of a long description and the known
  // probabilities share the second line.
  const int n_lines = long_p == 1 || known_line_p == 1 ? 2 : 1;
  // The count is tested before this entry's lines are added, unlike in the discrete case. An entry
  // that begins at the limit therefore stays on the page, and the next one starts a new page.
  if (l->line_cnt > G_line_cnt_max) {
    safe_fprintf(l->stream, __func__, "\f");
    l->line_cnt = header_lines(*l) + n_lines;
    print_attribute_header(*l);
  } else {
    l->line_cnt += n_lines;
  }
  // |Mean-jk - Mean-*k| / StDev-jk
  const double separation = std::fabs(double(m[0]) - double(m[2])) / double(m[1]);
  // A class mean of 5 with deviation 2 against a global mean of 3 gives a separation of 1, printed
  // as 1.00e+00. It is measured in deviations of the class, not of the whole data.
  safe_fprintf(l->stream, __func__, "%33s %6.3f (%9.2e %9.2e) %9.2e (%9.2e %9.2e)\n", left.c_str(),
               double(rec->influence_value), double(m[0]), double(m[1]), separation, double(m[2]),
               double(m[3]));
  if (long_p == 1) {
    // The line is left open when the known probabilities follow, since they complete it. The text
    // up to here is 36 characters wide, the same as the blanks printed below for a short
    // description, so both cases line up.
    safe_fprintf(l->stream, __func__, "%13c %-20s  %s", ' ', continuation.c_str(),
                 known_line_p == 1 ? "" : "\n");
  }
  if (known_line_p == 1) {
    if (long_p == 0) safe_fprintf(l->stream, __func__, "%36c", ' ');
    safe_fprintf(l->stream, __func__, "Prob-jk is known %9.2e   Prob-*k   is  known %9.2e\n",
                 double(m[4]), double(m[5]));
  }
  if (correlation_p == 1) write_correlation_matrix(*l, *rec);
}

void format_attribute(listing* l, int n_att) {
  const att* a = l->clsf->database->att_info[static_cast<std::size_t>(n_att)];
  // The type is the one reported for this class, not the one stored with the attribute. It chooses
  // both the letter and the entry format below.
  const char* att_type = report_att_type(l->clsf, l->n_class, n_att);
  const char* letter = nullptr;
  if (eqstring(att_type, "discrete")) {
    letter = "D";
  } else if (eqstring(att_type, "integer")) {
    letter = "I";
  } else if (eqstring(att_type, "real")) {
    letter = "R";
  } else {
    // Stops an unknown type here, before the null letter could reach the %s in the format below.
    internal_error("ERROR: type %s not handled\n", att_type);
  }
  const char* print_string = print_string_of(rpt_att_model_term_type(l->clsf, l->n_class, n_att));
  std::string continuation;
  const std::string description = fitted_description(a->dscrp, &continuation);
  // The left part comes to 34 characters when the numbers have two digits and the print string
  // four letters or fewer. The description, already fitted to 20, brings it to that width. The
  // value lines below count on this for their alignment.
  const std::string left =
      format_text("%2d %2d %s %-4s  %20s", attribute_model_term_number(n_att, class_of(*l)->model),
                  n_att, letter, print_string != nullptr ? print_string : "", description.c_str());
  if (eqstring(att_type, "discrete")) {
    format_discrete_attribute(l, n_att, left, continuation);
  } else if (eqstring(att_type, "real")) {
    format_real_attribute(l, n_att, left, continuation, a->dscrp);
  } else {
    safe_fprintf(stderr, __func__, "Not supported yet\n");
    abnormal_end();
  }
}

// Orders the term_count entries that end just before sort_index by their
// significance, larger first, and marks the last of them in their records.
void sort_mncn_attributes(std::vector<sort_cell>* sort_list, std::size_t sort_index,
                          std::size_t term_count, const listing& l) {
  // sort_index is one past the end: with sort_index 5 and term_count 3 the cells 2, 3 and 4 are
  // sorted and the others stay where they are.
  const auto first = sort_list->begin() + static_cast<std::ptrdiff_t>(sort_index - term_count);
  const auto last = sort_list->begin() + static_cast<std::ptrdiff_t>(sort_index);
  std::stable_sort(first, last, [](const sort_cell& x, const sort_cell& y) {
    // The comparison function returns a three-way result, and testing for less than 0 turns it
    // into the strict ordering that stable_sort requires. Accepting 0 as well would make equal
    // cells compare as before each other.
    return float_sort_cell_compare_gtr(&x, &y) < 0;
  });
  for (auto it = first; it != last; ++it) {
    influence_values* rec = class_of(l)->i_values[static_cast<std::size_t>(it->int_value)];
    // Attribute numbers start at 0, so -1 matches none of them. Writing it to the others also
    // clears a mark left by an earlier report that had the attributes in another order.
    rec->last_sorted_term_n_att = it + 1 == last ? float(it->int_value) : -1.0f;
  }
}

void pre_format_attributes(listing* l, int n_atts_to_list, int order_attributes_by_influence_p) {
  const classification* clsf = l->clsf;
  std::vector<sort_cell> cells;
  for (int a = 0; a < clsf->database->n_atts; ++a) {
    const char* att_type = report_att_type(clsf, l->n_class, a);
    // An ignored attribute gets no cell, so the number of cells may be smaller than the number of
    // attributes.
    if (eqstring(att_type, "ignore")) continue;
    if (!eqstring(att_type, "discrete") && !eqstring(att_type, "integer") &&
        !eqstring(att_type, "real")) {
      safe_fprintf(stdout, __func__, "ERROR: attribute type %s not supported\n", att_type);
      abnormal_end();
    }
    // The cell pairs the sort key with the attribute number, and the number is what the later
    // steps use to find the record again.
    cells.push_back({record_of(*l, a)->influence_value, a});
  }
  // Without this sort the cells stay in attribute number order. The stretches below are still
  // ordered among themselves in both cases.
  if (order_attributes_by_influence_p == 1) {
    std::stable_sort(cells.begin(), cells.end(), [](const sort_cell& x, const sort_cell& y) {
      return float_sort_cell_compare_gtr(&x, &y) < 0;
    });
  }
  print_attribute_header(*l);

  // Stretches of attributes of one multi normal term are ordered among
  // themselves by significance |Mean-jk - Mean-*k| / StDev-jk.
  const auto multi_normal_term = [&](const sort_cell& cell) {
    const int a = cell.int_value;
    // Returns the term number for a real attribute of a multi normal term and -1 for the rest.
    // Term numbers start at 0, so the sign alone tells the two apart.
    if (!eqstring(report_att_type(clsf, l->n_class, a), "real")) return -1;
    const char* ps = print_string_of(rpt_att_model_term_type(clsf, l->n_class, a));
    if (ps == nullptr || !eqstring(ps, "MNcn")) return -1;
    return attribute_model_term_number(a, class_of(*l)->model);
  };
  // A stretch is a run of neighbouring cells with the same term. If cells 0 to 2 belong to term 4
  // and cell 3 to another term, then k is 0, end stops at 3, and cells 0 to 2 are sorted. As
  // cells[k] itself matches, end moves at least one step and the loop comes to an end.
  std::size_t k = 0;
  while (k < cells.size()) {
    const int n_term = multi_normal_term(cells[k]);
    if (n_term < 0) {
      ++k;
      continue;
    }
    std::size_t end = k;
    while (end < cells.size() && multi_normal_term(cells[end]) == n_term) {
      const std::vector<float>& m = record_of(*l, cells[end].int_value)->mean_sigma_list;
      // The influence value in the cell is overwritten with the separation, the key for the order
      // inside the stretch. After this the cells hold two kinds of key, so the list as a whole can
      // no longer be sorted by influence.
      cells[end].float_value =
          static_cast<float>(std::fabs(double(m[0]) - double(m[2])) / double(m[1]));
      ++end;
    }
    sort_mncn_attributes(&cells, end, end - k, *l);
    k = end;
  }

  // The list is cut after the sorting, so the attributes kept are the first in the final order.
  // The caller has already raised the number to at least 1, so the cast to an unsigned type does
  // not wrap.
  const std::size_t n_listed = std::min(cells.size(), static_cast<std::size_t>(n_atts_to_list));
  for (std::size_t i = 0; i < n_listed; ++i) format_attribute(l, cells[i].int_value);
}

void vandrel_class_influence_values_report(const classification* clsf, int n_class,
                                           int num_atts_to_list, std::FILE* stream,
                                           int order_attributes_by_influence_p) {
  const int n_atts = clsf->database->n_atts;
  // 999 asks for all attributes, even when there are more than 999. Other numbers are held between
  // 1 and the attribute count: with 12 attributes, 0 lists 1 and 50 lists 12.
  const int n_to_list =
      num_atts_to_list == 999 ? n_atts : std::max(1, std::min(num_atts_to_list, n_atts));
  const class_record* c = clsf->classes[static_cast<std::size_t>(n_class)];

  const std::string title_line_1 = format_text(
      "CLASS %2d - weight %3d   normalized weight %5.3f   relative strength %9.2e *******\n"
      "                            class cross entropy w.r.t. global class %9.2e *******",
      map_class_num_clsf_to_report(clsf, n_class), vandrel::round(double(c->w_j)),
      double(c->w_j) / n_data_of(clsf), relative_strength(clsf, n_class), double(c->i_sum));

  listing l;
  l.clsf = clsf;
  l.n_class = n_class;
  l.stream = stream;
  // The count starts with the lines of the title and grows in the loop below. One discrete and one
  // real term type add 5 each, which gives 18 before the first attribute entry.
  l.line_cnt = 8;
  std::string title_line_2 = format_text(
      "   Model file: %s \n   Numbers: numb/t = model term number; numb/a = attribute number \n"
      "   Model term types (mtt): ",
      get_class_model_source_info(c).c_str());
  std::vector<std::string> term_types;
  for (int a = 0; a < n_atts; ++a) {
    const char* type = rpt_att_model_term_type(clsf, n_class, a);
    if (eqstring(type, "ignore")) continue;
    // A term type is named once, at the first attribute that has it. That attribute's type also
    // decides which column header is switched on.
    if (std::find(term_types.begin(), term_types.end(), type) != term_types.end()) continue;
    const char* ps = print_string_of(type);
    // The first type continues the line that ends in "(mtt):" and later ones are indented to stand
    // below it.
    title_line_2 +=
        format_text("%s(%s %s)\n", term_types.empty() ? "" : "                           ", type,
                    ps != nullptr ? ps : "");
    term_types.emplace_back(type);
    l.line_cnt += 1;
    const char* att_type = clsf->database->att_info[static_cast<std::size_t>(a)]->type;
    if (eqstring(att_type, "discrete")) {
      l.line_cnt += 4;
      l.discrete_header_p = 1;
    } else if (eqstring(att_type, "real")) {
      l.line_cnt += 4;
      l.real_header_p = 1;
    }
  }
  // Written after the loop, when the list of term types is complete, and before the test below, so
  // a class without influence values still shows its title.
  safe_fprintf(stream, __func__, "\n\n%s\n\n%s\n", title_line_1.c_str(), title_line_2.c_str());

  if (c->i_values.empty()) {
    // Its weight, recomputed when the classification was read back, fell
    // below the classification's minimum: no influence values were computed.
    safe_fprintf(stream, __func__,
                 "\n  No influence values: the class weight %.3f is below the minimum class "
                 "weight %.3f.\n",
                 double(c->w_j), double(clsf->min_class_wt));
    return;
  }
  // By now the header flags and the line count must be final, since the listing prints its first
  // header from them.
  pre_format_attributes(&l, n_to_list, order_attributes_by_influence_p);
}

}  // namespace

void classification_header(const classification* clsf, const char* results_file_ptr,
                           std::FILE* stream, const classification* test_clsf) {
  // When predicting, the test data is named first and the training classification it rests on
  // second. From db on, the lines describe the training side in both cases.
  if (test_clsf != nullptr) {
    const database* test_db = test_clsf->database;
    // %6c with a blank is a way to write an indent of six characters; the file names below use
    // eight.
    safe_fprintf(stream, __func__, "%6cVandrel PREDICTION for the %d \"TEST\" cases in:\n", ' ',
                 test_db->n_data);
    safe_fprintf(stream, __func__, "%8c%s%s\n\n", ' ', dir_prefix(test_db->data_file),
                 test_db->data_file.c_str());
    safe_fprintf(stream, __func__, "%6cbased on the \"TRAINING\" classification of %d cases in:\n",
                 ' ', clsf->database->n_data);
  } else {
    safe_fprintf(stream, __func__, "%6cVandrel CLASSIFICATION for the %d cases in:\n", ' ',
                 clsf->database->n_data);
  }
  const database* db = clsf->database;
  safe_fprintf(stream, __func__, "%8c%s%s\n", ' ', dir_prefix(db->data_file),
               db->data_file.c_str());
  safe_fprintf(stream, __func__, "%8c%s%s\n", ' ', dir_prefix(db->header_file),
               db->header_file.c_str());
  safe_fprintf(stream, __func__, "%6cwith log-A<X/H> (approximate marginal likelihood) = %.3f\n",
               ' ', clsf->log_a_x_h);
  safe_fprintf(stream, __func__, "%6cfrom classification results file:\n", ' ');
  safe_fprintf(stream, __func__, "%8c%s%s\n", ' ', dir_prefix(results_file_ptr), results_file_ptr);
  safe_fprintf(stream, __func__, "%6cand using models: \n", ' ');
  get_models_source_info(clsf->models, stream);
}

int populated_class_p(int class_number, const char* class_number_type, const classification* clsf) {
  const int n_class = eqstring(class_number_type, "report")
                          ? map_class_num_report_to_clsf(clsf, class_number)
                          : class_number;
  const class_record* c = clsf->classes[static_cast<std::size_t>(n_class)];
  // The slack of 0.001 absorbs rounding in a weight that should equal the minimum. With a minimum
  // of 1, a weight of 0.9995 counts as populated and 0.998 does not.
  return double(c->w_j) + 0.001 >= double(clsf->min_class_wt) ? 1 : 0;
}

std::vector<ordered_influence_values> ordered_normalized_influence_values(
    const classification* clsf) {
  // The list covers every attribute, ignored ones included; those are recognized later by their
  // null term type. Descriptions and term types are borrowed pointers, so the classification and
  // the properties must outlive the list.
  const rpt_DS rpt = clsf->reports;
  std::vector<ordered_influence_values> list;
  for (int a = 0; a < clsf->database->n_atts; ++a) {
    ordered_influence_values v;
    v.att_i_sum = rpt->att_i_sums[static_cast<std::size_t>(a)];
    v.n_att = a;
    v.att_dscrp_ptr = clsf->database->att_info[static_cast<std::size_t>(a)]->dscrp;
    // Class 0 stands for all classes here, since a row of the ranking has room for one term type.
    v.model_term_type_ptr = print_string_of(rpt_att_model_term_type(clsf, 0, a));
    // A sum of 1 against a maximum of 4 becomes 0.25. A maximum of 0 means there is nothing to
    // scale by, and 0 is given in place of a division by zero.
    v.norm_att_i_sum = rpt->att_max_i_sum == 0.0f
                           ? 0.0f
                           : static_cast<float>(double(v.att_i_sum) / double(rpt->att_max_i_sum));
    list.push_back(v);
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const ordered_influence_values& x, const ordered_influence_values& y) {
                     // The raw sums are compared, not the scaled ones, so rounding in the division
                     // cannot create ties. Equal sums fall back to the smaller attribute number.
                     if (x.att_i_sum != y.att_i_sum) return x.att_i_sum > y.att_i_sum;
                     return x.n_att < y.n_att;
                   });
  return list;
}

int attribute_model_term_number(int n_att, const model* m) {
  // Returns the first term whose list names the attribute. If none does, the result is the number
  // of terms, one past the last valid index: with 3 terms that is 3. A caller must not use it as
  // an index without checking.
  for (int t = 0; t < model_n_terms(m); ++t) {
    for (const float a : m->terms[static_cast<std::size_t>(t)]->att_list) {
      if (static_cast<int>(a) == n_att) return t;
    }
  }
  return model_n_terms(m);
}

void vandrel_influence_values_report(clsf_DS clsf, const search* s, int num_atts_to_list,
                                     const char* results_file_ptr, int header_information_p,
                                     std::FILE* stream, clsf_DS test_clsf,
                                     int order_attributes_by_influence_p) {
  (void)header_information_p;  // the class listings' flag; their heads use none
  const char* order = order_attributes_by_influence_p == 1 ? "true" : "false";
  safe_fprintf(stream, __func__,
               "\n\n\n%6cI N F L U E N C E   V A L U E S   R E P O R T   \n%6c order attributes "
               "by influence values = %s\n%6c=============================================\n\n",
               ' ', ' ', order, ' ');
  // The literal 1 makes the classification header appear at the head of the report whatever the
  // parameter says.
  influence_values_header(clsf, s, results_file_ptr, 1, stream, test_clsf);
  safe_fprintf(stream, __func__, "\f");
  // Classes are written in report order and passed on by their index. The form feed before the
  // loop starts the first class on a new page, and the one inside falls between classes, so no
  // empty page follows the last.
  for (int r = 0; r < clsf->n_classes; ++r) {
    vandrel_class_influence_values_report(clsf, map_class_num_report_to_clsf(clsf, r),
                                          num_atts_to_list, stream,
                                          order_attributes_by_influence_p);
    if (r + 1 < clsf->n_classes) safe_fprintf(stream, __func__, "\f");
  }
}

}  // namespace vandrel
