// tests/reports/export_json_test.cpp -- the JSON document of a
// classification, written by the program for the flowers results (a
// multinomial, a normal and a normal-with-missing-values term) and for the
// multi normal results of tests/golden: validated against the schema in
// docs/, and every figure the influence report prints (class weights and
// strengths, each class's means, deviations, value and known
// probabilities beside the global ones, the influence values, the summed
// ranking) found again in the document. The validator itself is shown to
// refuse documents that break the schema, and a description that is not
// UTF-8 to reach the document unchanged.
#include "reports/export_json.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "export_readers.h"
#include "reports/exports.h"
#include "reports_fixture.h"

namespace {

using nlohmann::json;
using vandrel_test::read_file;

// A figure as the report prints it, without the blanks of its width:
// "%9.2e", "%6.3f" (or "%5.3f", "%.3f") and a weight rounded to units.
std::string sci(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2e", x);
  return text;
}

std::string fixed3(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", x);
  return text;
}

std::string units(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", x);
  return text;
}

std::vector<std::string> words(std::string line) {
  for (char& c : line) {
    if (c == '(' || c == ')') c = ' ';
  }
  std::istringstream in(line);
  std::vector<std::string> list;
  for (std::string w; in >> w;) list.push_back(w);
  return list;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\f') {
      line += c;
    }
  }
  lines.push_back(line);
  return lines;
}

// The term of a class (or global class) that models attribute a, and the
// attribute's place in its list.
const json& term_of(const json& terms, int a, std::size_t* place) {
  for (const json& t : terms) {
    const json& atts = t["attributes"];
    for (std::size_t i = 0; i < atts.size(); ++i) {
      if (atts[i] == a) {
        *place = i;
        return t;
      }
    }
  }
  ADD_FAILURE() << "no term models attribute " << a;
  static const json none;
  return none;
}

// mean and sigma of attribute a in a term, whatever its family.
std::pair<double, double> mean_sigma(const json& t, std::size_t place) {
  if (t.contains("means")) return {t["means"][place], t["sigmas"][place]};
  return {t["mean"], t["sigma"]};
}

// Checks every figure of the influence report against the document; the
// (class, attribute) pairs of the class listings are collected in *seen.
void expect_report_agrees(const std::string& report, const json& doc,
                          std::set<std::pair<int, int>>* seen) {
  const std::vector<std::string> lines = lines_of(report);
  const json& global_terms = doc["global_classes"][0]["terms"];
  enum { NONE, CLASS_TABLE, RANKING, LISTING } part = NONE;
  std::size_t ranked = 0;
  int r = -1;         // report class of the listing
  int att = -1;       // attribute of the discrete entry being read
  int real_att = -1;  // attribute of the last real entry
  int n_class_rows = 0;
  int n_known_lines = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    SCOPED_TRACE(line);
    if (line.find("log-A<X/H> (approximate marginal likelihood) = ") != std::string::npos) {
      EXPECT_EQ(words(line).back(), fixed3(doc["score"]["log_a_x_h"]));
    }
    if (line.find("    num        strength       class strength     weight    class weight") == 0) {
      part = CLASS_TABLE;
      continue;
    }
    if (line.find("   num                        description                          I-*k") == 0) {
      part = RANKING;
      continue;
    }
    if (line.find("CLASS LISTINGS:") == 0) part = NONE;
    if (line.compare(0, 6, "CLASS ") == 0 && line.find(" - weight ") != std::string::npos) {
      part = LISTING;
      r = std::stoi(line.substr(6, 2));
      const json& c = doc["classes"][static_cast<std::size_t>(r)];
      EXPECT_EQ(c["class"], r);
      const std::vector<std::string> w = words(line);
      EXPECT_EQ(w[4], units(double(c["weight"])));  // round(w_j)
      EXPECT_EQ(w[7], fixed3(c["share"]));
      EXPECT_EQ(w[10], sci(c["relative_strength"]));
      const std::vector<std::string> w2 = words(lines[k + 1]);
      EXPECT_EQ(w2.at(w2.size() - 2), sci(c["cross_entropy"]));
      continue;
    }
    const std::vector<std::string> w = words(line);
    if (part == CLASS_TABLE && w.size() == 5) {
      const json& c = doc["classes"][static_cast<std::size_t>(std::stoi(w[0]))];
      EXPECT_EQ(w[1], sci(c["log_strength"]));
      EXPECT_EQ(w[2], sci(c["relative_strength"]));
      EXPECT_EQ(w[4], fixed3(c["share"]));
      ++n_class_rows;
    } else if (part == RANKING && w.size() >= 3 && w[0].back() == ':') {
      const json& v = doc["influence"]["ranking"][ranked++];
      EXPECT_EQ(std::stoi(w[0]), v["attribute"]);
      if (w.back() != "-----") {
        EXPECT_EQ(w.back(), fixed3(v["normalized"]));
      }
    } else if (part == LISTING) {
      const json& c = doc["classes"][static_cast<std::size_t>(r)];
      int term_number = 0;
      int a = 0;
      char letter = ' ';
      const bool entry = line.size() > 34 &&
                         std::sscanf(line.c_str(), "%d %d %c", &term_number, &a, &letter) == 3 &&
                         (letter == 'R' || letter == 'D');
      if (entry) {
        seen->insert({r, a});
        std::size_t place = 0;
        const json& t = term_of(c["terms"], a, &place);
        const json& g = term_of(global_terms, a, &place);
        EXPECT_EQ(t["term"], term_number);
        bool found = false;
        for (const json& v : c["influence"]) {
          if (v["attribute"] == a) {
            EXPECT_EQ(words(line.substr(34))[0], fixed3(v["value"]));
            found = true;
          }
        }
        EXPECT_TRUE(found);
        att = letter == 'D' ? a : -1;
        if (letter == 'R') {
          const std::vector<std::string> f = words(line.substr(34));
          const auto [mean, sigma] = mean_sigma(t, place);
          const auto [g_mean, g_sigma] = mean_sigma(g, place);
          EXPECT_EQ(f[1], sci(mean));
          EXPECT_EQ(f[2], sci(sigma));
          EXPECT_EQ(f[4], sci(g_mean));
          EXPECT_EQ(f[5], sci(g_sigma));
          real_att = a;
          continue;
        }
      }
      if (line.find("Prob-jk is known") != std::string::npos) {
        // Under a single normal term with missing values: the probabilities
        // that the last real attribute's value is known.
        std::size_t place = 0;
        const json& t = term_of(c["terms"], real_att, &place);
        const json& g = term_of(global_terms, real_att, &place);
        const std::vector<std::string> f = words(line.substr(line.find("Prob-jk is known")));
        ASSERT_EQ(8u, f.size());
        EXPECT_EQ(f[3], sci(t["known_probability"]));
        EXPECT_EQ(f[7], sci(g["known_probability"]));
        ++n_known_lines;
        continue;
      }
      const bool value_line = att >= 0 && line.size() > 43 + 31 &&
                              (entry || line.compare(0, 13, std::string(13, ' ')) == 0);
      if (!value_line) {
        if (!entry) att = -1;
        continue;
      }
      std::string name = line.substr(43, line.size() - 43 - 31);
      while (!name.empty() && name.back() == '.') name.pop_back();
      if (!name.empty() && name.back() == ' ') name.pop_back();
      const json& names = doc["attributes"][static_cast<std::size_t>(att)]["value_names"];
      std::size_t v = 0;
      while (v < names.size() && names[v] != name) ++v;
      ASSERT_LT(v, names.size()) << name;
      std::size_t place = 0;
      const json& t = term_of(c["terms"], att, &place);
      const json& g = term_of(global_terms, att, &place);
      const std::vector<std::string> f = words(line.substr(line.size() - 31));
      EXPECT_EQ(f[1], sci(t["value_probabilities"][v]));
      EXPECT_EQ(f[2], sci(g["value_probabilities"][v]));
    }
  }
  EXPECT_EQ(doc["classes"].size(), static_cast<std::size_t>(n_class_rows));
  EXPECT_EQ(doc["influence"]["ranking"].size(), ranked);
  // One known-probability line per class listing entry of such a term.
  int n_known_terms = 0;
  for (const json& c : doc["classes"]) {
    for (const json& t : c["terms"]) n_known_terms += t["type"] == "single_normal_cm" ? 1 : 0;
  }
  EXPECT_EQ(n_known_terms, n_known_lines);
}

class ExportJsonTest : public vandrel_test::TempDirTest {
 protected:
  // The document and the influence report of classification 1 of a golden
  // case's results, written by the program.
  void run_reports(const std::string& golden, const std::string& stem) {
    const std::string source = std::string(VANDREL_SOURCE_DIR) + "/tests/golden/" + golden;
    for (const char* ext : {".db2", ".hd2", ".mod", ".res", ".sch"}) {
      std::filesystem::copy_file(source + "/" + stem + ext, path(stem + ext));
    }
    write_file(stem + ".r-p", "report_type = \"influence_values\"\nexport_formats = \"json\"\n");
    const vandrel_test::RunResult r =
        vandrel_test::run_command(std::string(VANDREL_BINARY) + " -reports " + stem + ".res " +
                                      stem + ".sch " + stem + ".r-p",
                                  dir());
    ASSERT_EQ(0, r.status) << r.err;
    report_ = read_file(path(stem + ".io1"));
    doc_ = json::parse(read_file(path(stem + ".clsf1.json")));
  }

  static json schema() {
    return json::parse(
        read_file(std::string(VANDREL_SOURCE_DIR) + "/docs/classification.schema.json"));
  }

  std::string report_;
  json doc_;
};

TEST_F(ExportJsonTest, DocumentsFollowTheSchemaAndAgreeWithTheReport) {
  const struct {
    const char* golden;
    const char* stem;
    const char* family;  // a term type the document must hold
  } cases[] = {{"influence_report", "flowers", "single_normal_cm"},
               {"multi_normal_report", "mn", "multi_normal_cn"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    std::filesystem::remove_all(dir());
    std::filesystem::create_directory(dir());
    run_reports(c.golden, c.stem);
    EXPECT_EQ(std::vector<std::string>{}, vandrel_test::schema_findings(schema(), doc_));
    EXPECT_EQ(dir() + "/" + c.stem + ".db2", doc_["sources"]["data_file"]);
    EXPECT_EQ(dir() + "/" + c.stem + ".sch", doc_["sources"]["search_file"]);
    bool family_seen = false;
    for (const json& t : doc_["classes"][0]["terms"])
      family_seen = family_seen || t["type"] == c.family;
    EXPECT_TRUE(family_seen);

    std::set<std::pair<int, int>> seen;
    expect_report_agrees(report_, doc_, &seen);
    // Every class listing entry was compared: one per class and modelled
    // attribute of the document.
    std::set<std::pair<int, int>> expected;
    for (const json& k : doc_["classes"]) {
      for (const json& v : k["influence"])
        expected.insert(std::make_pair(k["class"].get<int>(), v["attribute"].get<int>()));
    }
    EXPECT_EQ(expected, seen);
  }
}

TEST_F(ExportJsonTest, TheValidatorRefusesWhatBreaksTheSchema) {
  run_reports("influence_report", "flowers");
  ASSERT_EQ(std::vector<std::string>{}, vandrel_test::schema_findings(schema(), doc_));
  const struct {
    const char* what;
    void (*change)(json*);
  } cases[] = {
      {"a required member gone", [](json* d) { d->erase("score"); }},
      {"an unknown member", [](json* d) { (*d)["colour"] = "blue"; }},
      {"a number as text", [](json* d) { (*d)["n_data"] = "40"; }},
      {"an integer as a fraction", [](json* d) { (*d)["classes"][0]["class"] = 0.5; }},
      {"a probability above 1",
       [](json* d) { (*d)["classes"][0]["terms"][0]["value_probabilities"][0] = 1.5; }},
      {"a term type of no family",
       [](json* d) { (*d)["classes"][0]["terms"][1]["type"] = "normal"; }},
      {"a normal term without sigma",
       [](json* d) { (*d)["classes"][1]["terms"][1].erase("sigma"); }},
      {"an attribute type outside the list",
       [](json* d) { (*d)["attributes"][0]["type"] = "text"; }},
      {"no class", [](json* d) { (*d)["classes"] = json::array(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json changed = doc_;
    c.change(&changed);
    EXPECT_FALSE(vandrel_test::schema_findings(schema(), changed).empty());
  }
}

class ExportJsonTextTest : public vandrel_test::ReportsTest {};

TEST_F(ExportJsonTextTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // A header written in Latin-1: "d\xe9pth" is not UTF-8, which JSON text
  // must be.
  std::string header = vandrel_test::HEADER;
  header.replace(header.find("depth"), 5, "d\xe9pth");
  const vandrel::clsf_DS clsf = reported_clsf(header, vandrel_test::DATA, vandrel_test::MODEL, 2);
  vandrel::export_source source;
  source.clsf = clsf;
  source.clsf_num = 1;
  vandrel_test::CapturedStream out;
  vandrel::write_classification_json(source, out.fp());
  const json doc = json::parse(out.text());
  EXPECT_EQ("d\xEF\xBF\xBDpth", doc["attributes"][2]["description"]);
  EXPECT_EQ(
      std::vector<std::string>{},
      vandrel_test::schema_findings(json::parse(read_file(std::string(VANDREL_SOURCE_DIR) +
                                                          "/docs/classification.schema.json")),
                                    doc));
}

}  // namespace
