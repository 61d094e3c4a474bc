// reports/exports.h -- the files that programs and people read beside the
// text reports: CSV tables, one JSON document and one page of pictures per
// reported classification, asked for by the report parameter
// export_formats. This module reads that parameter, names the files and
// lists what each one is written from; the driver writes and announces them
// as it does its reports.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "frame/vandrel.h"

namespace vandrel {

// The formats asked for; each flag 0 or 1.
struct export_formats {
  int csv_p = 0;   // the cases, classes and influence tables
  int json_p = 0;  // the classification as one JSON document
  int html_p = 0;  // one self-contained page of pictures
};

// Reads export_formats: a comma list of the words "csv", "json" and
// "html", blanks around a word allowed, a word named twice counted once;
// "" asks for nothing. Returns 1 with *formats set, or 0 with the first
// word that is none of these (possibly empty, as in "csv,") in *bad_word.
[[nodiscard]] int parse_export_formats(const char* text, export_formats* formats,
                                       std::string* bad_word);

struct xref_table;
struct label_comparison;

// What the exports of one classification are made from; everything borrowed.
struct export_source {
  const classification* clsf = nullptr;       // the reported classification, report record ready
  const classification* test_clsf = nullptr;  // -predict: the test cases' classification, else null
  const search* search_record = nullptr;      // the search file's record
  const char* results_file_ptr = "";          // full name of the results file
  const char* search_file_ptr = "";           // full name of the search file
  int clsf_num = 0;                           // the classification's number in the results file
  // The cases' cross-reference table of this turn (of test_clsf when
  // predicting), or null when the reports built none; then the cases table
  // builds its own.
  const xref_table* xref = nullptr;
  // The classes against the report parameter compare_with_attribute, or
  // null when it names none.
  const label_comparison* comparison = nullptr;
};

// One file to write: its full name and the writer of its whole content.
struct export_file {
  std::string name;
  std::function<void(std::FILE*)> write_fn;
};

// The files the formats ask for, in the order they are to be written: for
// "csv" stem.casesN.csv, stem.classesN.csv and stem.influenceN.csv (the
// cases those of the test data when predicting), and stem.compareN.csv
// when there is a comparison, for "json"
// stem.clsfN.json, for "html" stem.clsfN.html, with N the classification's
// number. The stem is that of the reports (the report parameters file, or
// the test data file when predicting). The caller checks the length of
// each name as it does its reports' names.
[[nodiscard]] std::vector<export_file> export_files(const export_formats& formats,
                                                    const export_source& source,
                                                    const std::string& stem);

// The stem of the reports from the cross-reference by case report's base
// name ("<stem>.cs").
[[nodiscard]] std::string export_stem(const char* xref_case_file_ptr);

// The shortest decimal text that reads back as the same float ("0.1",
// "1e-05", "-3.4028235e+38"); "nan", "inf" or "-inf" for the non-finite.
[[nodiscard]] std::string export_number(float x);

}  // namespace vandrel
