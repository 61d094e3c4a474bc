// reports/exports.cpp -- the export_formats parameter, the export file
// names and the list of files of one classification. Numbers are written
// as the shortest decimal text that reads back as the same float, so a
// program that loads an export gets the very values the reports print from.
#include "reports/exports.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "reports/export_csv.h"
#include "reports/export_html.h"
#include "reports/export_json.h"
#include "reports/xref_reports.h"

namespace vandrel {

namespace {

// The early return covers a word with only blanks: there first is npos, and substr would throw on
// it.
std::string trimmed(const std::string& word) {
  const std::size_t first = word.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return word.substr(first, word.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// Returns 1 when each word is known and 0 at the first unknown one, which goes trimmed into
// bad_word; bad_word is untouched on success. Matching is case-sensitive, and repeating a word has
// no further effect.
int parse_export_formats(const char* text, export_formats* formats, std::string* bad_word) {
  *formats = export_formats{};
  const std::string all = text;
  // Blank text means no formats and is accepted; the loop below would reject it as an empty word.
  if (trimmed(all).empty()) return 1;
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = all.find(',', begin);
    const std::string word =
        trimmed(all.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
    if (word == "csv") {
      formats->csv_p = 1;
    } else if (word == "json") {
      formats->json_p = 1;
    } else if (word == "html") {
      formats->html_p = 1;
    } else {
      *bad_word = word;
      *formats = export_formats{};
      return 0;
    }
    // In "csv, json" the first comma is at 3, so begin becomes 4 and the last word is " json",
    // trimmed. After "csv," begin equals the text's length, which substr allows, and the empty
    // word is refused.
    if (comma == std::string::npos) return 1;
    begin = comma + 1;
  }
}

// Opens and writes nothing itself: it pairs each name with a function that writes the file later.
// The functions hold a copy of source, but what its pointers refer to must still exist when they
// run.
std::vector<export_file> export_files(const export_formats& formats, const export_source& source,
                                      const std::string& stem) {
  const std::string n = std::to_string(source.clsf_num);
  std::vector<export_file> files;
  if (formats.csv_p == 1) {
    files.push_back({stem + ".cases" + n + ".csv", [source](std::FILE* fp) {
                       if (source.xref != nullptr) {
                         write_cases_csv(*source.xref, fp);
                         return;
                       }
                       // With no table supplied, one is built for the test classification if there
                       // is one, listing no extra attributes, and freed here. A supplied
                       // source.xref is left to its owner.
                       const int no_attributes[] = {END_OF_INT_LIST};
                       xref_table* own = xref_get_data(
                           source.test_clsf != nullptr ? source.test_clsf : source.clsf, "case",
                           no_attributes, nullptr);
                       write_cases_csv(*own, fp);
                       free_xref_table(own);
                     }});
    files.push_back({stem + ".classes" + n + ".csv",
                     [source](std::FILE* fp) { write_classes_csv(source.clsf, fp); }});
    files.push_back({stem + ".influence" + n + ".csv",
                     [source](std::FILE* fp) { write_influence_csv(source.clsf, fp); }});
    if (source.comparison != nullptr) {
      files.push_back({stem + ".compare" + n + ".csv", [source](std::FILE* fp) {
                         write_comparison_csv(*source.comparison, fp);
                       }});
    }
  }
  if (formats.json_p == 1) {
    files.push_back({stem + ".clsf" + n + ".json",
                     [source](std::FILE* fp) { write_classification_json(source, fp); }});
  }
  if (formats.html_p == 1) {
    files.push_back({stem + ".clsf" + n + ".html",
                     [source](std::FILE* fp) { write_classification_html(source, fp); }});
  }
  return files;
}

// Only a final ".cs" is cut: "run.cs" gives "run", while "run.csv" stays whole.
std::string export_stem(const char* xref_case_file_ptr) {
  std::string stem = xref_case_file_ptr;
  const std::string ext = ".cs";
  if (stem.size() >= ext.size() && stem.compare(stem.size() - ext.size(), ext.size(), ext) == 0) {
    stem.resize(stem.size() - ext.size());
  }
  return stem;
}

std::string export_number(float x) {
  // These spellings are ones strtod also reads, which number() in the JSON export relies on.
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0.0f ? "inf" : "-inf";
  char text[64];
  // Without a precision argument to_chars gives the shortest text that round-trips. It adds no
  // terminating null, so r.ptr marks the end.
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, x);
  return std::string(text, r.ptr);
}

}  // namespace vandrel
