// tests/reports/export_html_test.cpp -- the page of pictures: parsed as
// XML by xmllint (well-formed XHTML) and queried by XPath for its charts;
// a classification of over 50 classes and 200 attributes keeping the page
// within bounds and saying what it leaves out; and the page rendered by
// headless chromium, whose screenshot must not be blank and whose DOM must
// hold one heat-map cell per class and attribute shown.
//
// Both programs are found on PATH. Where CI runs (CI set) they must be
// there (.ci/run installs them); on a developer's machine without them the
// tests say so and are skipped.
//
// Run by hand, the browser test renders another page and keeps its
// screenshot: VANDREL_PAGE names the page, VANDREL_SCREENSHOT where the
// screenshot goes, VANDREL_WINDOW its size as "width,height" (the README's
// picture is made so from the example's page).
#include "reports/export_html.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "export_readers.h"
#include "reports/exports.h"
#include "reports/influence_report.h"
#include "reports_fixture.h"

namespace {

using namespace vandrel;
using vandrel_test::read_file;
using vandrel_test::RunResult;

// The full name of an executable on PATH, or "".
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string d; std::getline(dirs, d, ':');) {
    const std::string full = (d.empty() ? "." : d) + "/" + name;
    if (access(full.c_str(), X_OK) == 0) return full;
  }
  return "";
}

// The tool, or "" after a skip (a developer's machine) or a failure (CI).
std::string required_tool(const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    const std::string full = on_path(n);
    if (!full.empty()) return full;
  }
  const std::string why = "none of " + testing::PrintToString(names) + " is on PATH";
  if (std::getenv("CI") != nullptr) {
    ADD_FAILURE() << why << " (.ci/run installs it)";
  } else {
    std::printf("Skipped: %s (apt-get install chromium libxml2-utils)\n", why.c_str());
  }
  return "";
}

// The value of an XPath expression over a file: as XML, or with the HTML
// parser (html_p 1) for the browser's serialised DOM.
std::string xpath(const std::string& xmllint, const std::string& file, const std::string& expr,
                  int html_p = 0) {
  const RunResult r = vandrel_test::run_command(
      xmllint + (html_p == 1 ? " --html" : "") + " --xpath '" + expr + "' " + file + " 2>/dev/null",
      "/");
  std::string value = r.out;
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return value;
}

// XPath over XHTML and SVG by element name whatever the namespace.
std::string el(const std::string& name) { return "*[local-name()=\"" + name + "\"]"; }

class ExportHtmlTest : public vandrel_test::ReportsTest {
 protected:
  // The page of the classification, written to page.html.
  std::string write_page(clsf_DS clsf) {
    export_source source;
    source.clsf = clsf;
    source.search_record = one_trial_search(clsf);
    source.results_file_ptr = "t.res";
    source.search_file_ptr = "t.sch";
    source.clsf_num = 1;
    const std::string name = path("page.html");
    std::FILE* fp = std::fopen(name.c_str(), "w");
    write_classification_html(source, fp);
    std::fclose(fp);
    return name;
  }

  // The number of attributes some term models.
  static int modelled(const classification* clsf) {
    int n = 0;
    for (const auto& v : ordered_normalized_influence_values(clsf)) {
      n += v.model_term_type_ptr != nullptr ? 1 : 0;
    }
    return n;
  }
};

TEST_F(ExportHtmlTest, PageIsWellFormedAndDrawsEveryChart) {
  const std::string xmllint = required_tool({"xmllint"});
  if (xmllint.empty()) return;
  // A description with markup characters and a byte that is not UTF-8
  // (a header written in Latin-1): escaped, and replaced by U+FFFD.
  std::string header = vandrel_test::HEADER;
  header.replace(header.find("length_again"), 12, "len&<again>\xe9");
  const clsf_DS clsf = reported_clsf(header, vandrel_test::DATA, vandrel_test::MODEL, 2);
  const std::string page = write_page(clsf);
  const RunResult parsed = vandrel_test::run_command(xmllint + " --noout --nonet " + page, "/");
  ASSERT_EQ(0, parsed.status) << parsed.err;

  const int n_classes = clsf->n_classes;
  const int n_modelled = modelled(clsf);  // colour, length, depth, length_again
  ASSERT_EQ(4, n_modelled);
  const std::string rect = "//" + el("rect");
  const struct {
    std::string expr;
    std::string count;
  } cases[] = {
      {"count(" + rect + "[@class=\"heat-cell\"])", std::to_string(n_classes * n_modelled)},
      {"count(" + rect + "[@class=\"size-bar\"])", std::to_string(n_classes)},
      // length, depth and length_again each with a mark per class
      {"count(//" + el("g") + "[@class=\"class-profile\"])", std::to_string(3 * n_classes)},
      // colour's three values in the global bar and in each class's
      {"count(" + rect + "[@class=\"value-segment\"][" + el("title") + "])",
       std::to_string(3 * (n_classes + 1))},
      {"count(" + rect + "[@class=\"trial saved\"])", "2"},  // trial 1's score and its J
      {"count(//" + el("h3") + ")", "4"},
      {"count(//" + el("svg") + ")", "7"},
      {"count(//" + el("p") +
           "[@class=\"note\"][contains(., \"1 attribute that no term models\")])",
       "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(c.count, xpath(xmllint, page, c.expr));
  }
  // Rows in the report's ranking, labelled by number and description.
  const std::vector<ordered_influence_values> ranking = ordered_normalized_influence_values(clsf);
  for (int k = 0; k < n_modelled; ++k) {
    const ordered_influence_values& v = ranking[static_cast<std::size_t>(k)];
    SCOPED_TRACE(v.n_att);
    EXPECT_EQ(std::to_string(v.n_att),
              xpath(xmllint, page,
                    "string((//" + el("rect") + "[@class=\"heat-cell\"])[" +
                        std::to_string(k * n_classes + 1) + "]/@data-attribute)"));
    std::string label = std::to_string(v.n_att) + " " + v.att_dscrp_ptr;
    if (const std::size_t bad = label.find('\xe9'); bad != std::string::npos) {
      label.replace(bad, 1, "\xEF\xBF\xBD");
    }
    EXPECT_EQ("1", xpath(xmllint, page, "count(//" + el("text") + "[. = \"" + label + "\"])"));
  }
}

TEST_F(ExportHtmlTest, LargeClassificationsStayWithinBoundsAndSayWhatIsLeftOut) {
  const std::string xmllint = required_tool({"xmllint"});
  if (xmllint.empty()) return;
  // 200 real attributes and 8 discrete ones over 400 cases, more classes
  // than the charts show (a block start of 56, of which a few may empty);
  // 211 is a prime above every a + 3, so no attribute has a single value.
  const int n_real = 200;
  const int n_discrete = 8;
  std::string header =
      "num_db2_format_defs 1\nnumber_of_attributes " + std::to_string(n_real + n_discrete) + "\n";
  std::string model = "model_index 0 2\nsingle_normal_cn";
  for (int a = 0; a < n_real; ++a) {
    header += std::to_string(a) + " real location x" + std::to_string(a) + " error 0.01\n";
    model += ' ';
    model += std::to_string(a);
  }
  model += "\nsingle_multinomial";
  for (int a = n_real; a < n_real + n_discrete; ++a) {
    header += std::to_string(a) + " discrete nominal d" + std::to_string(a) + " range 3\n";
    model += ' ';
    model += std::to_string(a);
  }
  model += "\n";
  std::string data;
  for (int i = 0; i < 400; ++i) {
    for (int a = 0; a < n_real; ++a) data += std::to_string((i * (a + 3) + a) % 211 * 0.1) + " ";
    for (int a = 0; a < n_discrete; ++a) data += std::string(1, "abc"[(i + a) % 3]) + " ";
    data += "\n";
  }
  const clsf_DS clsf = reported_clsf(header, data, model, 56, 0);
  const int n_classes = clsf->n_classes;
  ASSERT_GT(n_classes, HTML_MAX_CLASSES + 1);
  const std::string page = write_page(clsf);
  ASSERT_EQ(0, vandrel_test::run_command(xmllint + " --noout --nonet " + page, "/").status);

  const std::string heat = "//" + el("svg") + "[@class=\"heat-map\"]";
  EXPECT_EQ(std::to_string(HTML_MAX_CLASSES * HTML_MAX_HEAT_ATTS),
            xpath(xmllint, page, "count(" + heat + "/" + el("rect") + "[@class=\"heat-cell\"])"));
  EXPECT_EQ(std::to_string(HTML_MAX_CLASSES),
            xpath(xmllint, page, "string(" + heat + "/@data-classes)"));
  // Cells of at least 12 px and a map no wider than the page's 1200 px.
  EXPECT_GE(
      std::stod(xpath(xmllint, page,
                      "string((" + heat + "/" + el("rect") + "[@class=\"heat-cell\"])[1]/@width)")),
      12.0);
  EXPECT_LE(std::stod(xpath(xmllint, page, "string(" + heat + "/@width)")), 1200.0);
  EXPECT_EQ(std::to_string(HTML_MAX_PROFILE_ATTS * HTML_MAX_CLASSES),
            xpath(xmllint, page, "count(//" + el("g") + "[@class=\"class-profile\"])"));

  const std::string notes = "//" + el("p") + "[@class=\"note\"]";
  for (const std::string& note :
       {"The heat map leaves out " + std::to_string(n_real + n_discrete - HTML_MAX_HEAT_ATTS) +
            " less influential attributes.",
        "Left out: " + std::to_string(n_real - HTML_MAX_PROFILE_ATTS) +
            " less influential real attributes.",
        "Left out: " + std::to_string(n_discrete - HTML_MAX_PROFILE_ATTS) +
            " less influential discrete attributes.",
        "The charts leave out the " + std::to_string(n_classes - HTML_MAX_CLASSES) +
            " lightest of the " + std::to_string(n_classes) + " classes."}) {
    SCOPED_TRACE(note);
    EXPECT_NE("0", xpath(xmllint, page, "count(" + notes + "[. = \"" + note + "\"])"));
  }
}

// The number of pixels unlike the top left one (the page's background),
// and the number of distinct colours.
std::pair<std::size_t, std::size_t> ink_of(const vandrel_test::png_image& image) {
  std::set<std::uint32_t> colours(image.pixels.begin(), image.pixels.end());
  std::size_t ink = 0;
  for (const std::uint32_t p : image.pixels) ink += p != image.pixels.front() ? 1 : 0;
  return {ink, colours.size()};
}

TEST_F(ExportHtmlTest, ChromiumRendersThePage) {
  const std::string xmllint = required_tool({"xmllint"});
  const std::string browser = required_tool({"chromium", "chromium-headless-shell"});
  if (xmllint.empty() || browser.empty()) return;
  std::string page;
  if (const char* given = std::getenv("VANDREL_PAGE"); given != nullptr) {
    page = std::filesystem::absolute(given).string();
  } else {
    const clsf_DS clsf =
        reported_clsf(vandrel_test::HEADER, vandrel_test::DATA, vandrel_test::MODEL, 2);
    page = write_page(clsf);
    EXPECT_EQ(
        std::to_string(clsf->n_classes),
        xpath(xmllint, page, "string(//" + el("svg") + "[@class=\"heat-map\"]/@data-classes)"));
    EXPECT_EQ(
        std::to_string(modelled(clsf)),
        xpath(xmllint, page, "string(//" + el("svg") + "[@class=\"heat-map\"]/@data-attributes)"));
  }
  const char* window = std::getenv("VANDREL_WINDOW");
  const std::string size = window != nullptr ? window : "1000,1400";
  // The browser refuses to run as root inside its sandbox; a fresh profile
  // and no background traffic keep the run to the page alone.
  std::string flags =
      " --headless --disable-gpu --disable-quic --no-first-run"
      " --disable-background-networking --disable-component-update"
      " --disable-sync --hide-scrollbars --user-data-dir=" +
      path("profile");
  if (geteuid() == 0) flags += " --no-sandbox";
  const std::string url = "file://" + page;
  const RunResult shot = vandrel_test::run_command(
      browser + flags + " --window-size=" + size + " --screenshot=" + path("shot.png") + " " + url,
      dir());
  ASSERT_EQ(0, shot.status) << shot.err;
  const RunResult dom = vandrel_test::run_command(
      browser + flags + " --dump-dom " + url + " > " + path("dom.html"), dir());
  ASSERT_EQ(0, dom.status) << dom.err;

  vandrel_test::png_image image;
  ASSERT_EQ("", vandrel_test::decode_png(read_file(path("shot.png")), &image));
  EXPECT_EQ(size, std::to_string(image.width) + "," + std::to_string(image.height));
  const auto [ink, n_colours] = ink_of(image);
  // Text, bars and the heat map: far more than a blank or an error page.
  EXPECT_GT(ink, image.pixels.size() / 50);
  EXPECT_GT(n_colours, 32u);

  // The rendered DOM holds one heat-map cell per class and attribute the
  // page says it shows.
  const std::string classes =
      xpath(xmllint, path("dom.html"), "string(//svg[@class=\"heat-map\"]/@data-classes)", 1);
  const std::string atts =
      xpath(xmllint, path("dom.html"), "string(//svg[@class=\"heat-map\"]/@data-attributes)", 1);
  ASSERT_FALSE(classes.empty());
  ASSERT_FALSE(atts.empty());
  EXPECT_EQ(std::to_string(std::stoi(classes) * std::stoi(atts)),
            xpath(xmllint, path("dom.html"),
                  "count(//svg[@class=\"heat-map\"]//rect[@class=\"heat-cell\"])", 1));

  if (const char* keep = std::getenv("VANDREL_SCREENSHOT"); keep != nullptr) {
    std::filesystem::copy_file(path("shot.png"), keep,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace
