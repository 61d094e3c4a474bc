// reports/export_csv.h -- CSV tables of a reported classification, for a
// spreadsheet or a data frame: a header row, then one record per line,
// lines ended by CR LF, a field quoted only when it holds a comma, a
// double quote, a CR or an LF (a quote inside doubled). Classes carry the
// report numbers of the text reports (0 the heaviest).
#pragma once

#include <cstdio>
#include <string>

#include "frame/vandrel.h"

namespace vandrel {

struct xref_table;
struct label_comparison;

// "case,class,probability,class_0,...,class_<J-1>": per case in case order
// (numbered from 1), its most probable class and that class's probability
// as the cross-reference reports have them, then its membership
// probability in every class, by report class number: the whole matrix,
// however small a probability. The cases are those of the table's
// classification (the test cases when predicting).
void write_cases_csv(const xref_table& xref, std::FILE* stream);

// "class,weight,share,log_strength,relative_strength", then per report
// class number: its w_j, w_j / n_data, log_a_w_s_h_pi_theta / w_j and
// exp(strength - the largest strength). clsf has its report record.
void write_classes_csv(const classification* clsf, std::FILE* stream);

// "class,attribute,description,term_type,influence,normalized": for each
// report class, one row per attribute in the order of the summed ranking,
// with the class's term type keyword and its influence value ("" for a
// class that was not evaluated, 0 for an ignored attribute), normalized
// empty; then one row per attribute with class "global", the term type of
// class 0, the influence summed over the classes and that sum divided by
// the largest sum (I-*k of the report's ranking).
void write_influence_csv(const classification* clsf, std::FILE* stream);

// "class,value,count,class_share": the classes against the label
// attribute, one row per report class and value that occurs (the values in
// code order), the count of the class's cases with that value and its share
// of the class's cases (empty for a class without cases); then one row per
// value with class "all", its count and its share of all cases compared.
void write_comparison_csv(const label_comparison& comparison, std::FILE* stream);

// The field as written: quoted when it must be.
[[nodiscard]] std::string csv_field(const std::string& text);

}  // namespace vandrel
