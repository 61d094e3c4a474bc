// reports/export_html.cpp -- the page of pictures. Every chart is inline
// SVG drawn from the report record, the influence records and the search
// record; the page needs no script, font or file beyond itself. Its text is
// well-formed XHTML (every element closed, only the five XML entities), so
// a browser and an XML parser read the same tree.
//
// Colours keep apart in greyscale: the heat map runs from white to dark
// blue with falling lightness, the value segments of a stacked bar take
// lightness steps that alternate from one value to the next (and a hatch
// from the ninth value on), and the marks of the search chart differ in
// shape. Large classifications stay legible: the heat map shows the
// HTML_MAX_HEAT_ATTS most influential attributes, every chart the
// HTML_MAX_CLASSES heaviest classes, and each says how many it leaves out.
#include "reports/export_html.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/classes.h"
#include "core/classification.h"
#include "data/data_file.h"
#include "data/header_file.h"
#include "frame/containers.h"
#include "frame/output.h"
#include "model/model_file.h"
#include "reports/exports.h"
#include "reports/influence_report.h"
#include "reports/influence_values.h"
#include "reports/report_record.h"
#include "search/trials.h"

namespace vandrel {

namespace {

// Layout, in CSS pixels. Text is 12 px sans-serif; CHAR_WIDTH is a
// generous average advance for it, used to size label columns without a
// script that could measure them.
constexpr double CHAR_WIDTH = 7.0;
constexpr double PLOT_WIDTH = 560.0;  // the data area of the bar and profile charts
constexpr double ROW_HEIGHT = 16.0;   // one class row of a chart
constexpr double HEAT_CELL_HEIGHT = 16.0;

// The heat map's ramp, white to dark blue, lightness falling at every stop.
const char* const HEAT_RAMP[] = {"#f7fbff", "#deebf7", "#c6dbef", "#9ecae1", "#6baed6",
                                 "#4292c6", "#2171b5", "#08519c", "#08306b"};
// Must equal the number of stops in HEAT_RAMP, since ramp_colour reads up to entry n - 1. The same
// holds for N_VALUE_RAMP and its table.
constexpr int N_HEAT_RAMP = 9;

// The value colours' ramp, light yellow to dark violet, lightness falling
// at every stop.
const char* const VALUE_RAMP[] = {"#fde725", "#b5de2b", "#6ece58", "#35b779", "#1f9e89",
                                  "#26828e", "#31688e", "#3e4989", "#482878"};
constexpr int N_VALUE_RAMP = 9;
// Lightness levels a discrete attribute's values take; from the ninth
// value on the levels repeat under a hatch.
constexpr int N_VALUE_LEVELS = 8;

const char* const CLASS_FILL = "#3b528b";
const char* const GLOBAL_BAND = "#e3e3e3";
const char* const INK = "#222222";

// Goes into the style element without passing through xml_text, so it must not contain '<' or '&',
// or the page stops being well-formed.
const char* const STYLE =
    "body{font-family:sans-serif;font-size:13px;color:#222222;margin:24px;max-width:1200px}"
    "h1{font-size:20px}h2{font-size:16px;margin-top:28px;border-bottom:1px solid #999999}"
    "h3{font-size:13px;margin:16px 0 4px 0}"
    "svg{display:block;margin:4px 0}svg text{font-family:sans-serif;font-size:12px;"
    "fill:#222222}p.note{color:#555555;font-style:italic}"
    "table.files td{padding:0 8px 0 0}";

// The length of the well-formed UTF-8 sequence at text[at], or 0.
std::size_t utf8_length_at(const std::string& text, std::size_t at) {
  // The cast matters where char is signed: there a byte such as 0xC3 would compare as a negative
  // number and fail the range tests below.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(at);
  std::size_t n = 0;
  // The lead byte fixes the length. 0xC0 and 0xC1 are left out because they could only start an
  // overlong form of an ASCII character; a stray continuation byte (0x80 to 0xBF) also falls
  // through to 0.
  if (b >= 0xc2 && b <= 0xdf) {
    n = 2;
  } else if (b >= 0xe0 && b <= 0xef) {
    n = 3;
  } else if (b >= 0xf0 && b <= 0xf4) {
    n = 4;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused here, before the loop below reads its
  // continuation bytes.
  if (at + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(at + k) & 0xc0) != 0x80) return 0;
  }
  // No overlong three- or four-byte forms, no surrogates, nothing past U+10FFFF.
  if (b == 0xe0 && byte(at + 1) < 0xa0) return 0;
  if (b == 0xed && byte(at + 1) > 0x9f) return 0;
  if (b == 0xf0 && byte(at + 1) < 0x90) return 0;
  if (b == 0xf4 && byte(at + 1) > 0x8f) return 0;
  return n;
}

// Text as XML character data: the five markup characters as entities, a
// control character as '?', and bytes that are not UTF-8 (a header written
// in another code page) as U+FFFD.
std::string xml_text(const std::string& text) {
  // Text from headers, file names and labels must pass through here exactly once on its way into
  // the page: a second pass would turn &amp; into &amp;amp;.
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t n = utf8_length_at(text, at);
      if (n == 0) {
        // Only the one bad byte is replaced, and scanning resumes at the next. The bytes E9 74
        // become U+FFFD followed by a plain t, so readable text after a bad byte survives.
        out += "\xEF\xBF\xBD";
      } else {
        out.append(text, at, n);
        // The loop's own increment adds the last step, so a three-byte character advances the
        // index by three in all.
        at += n - 1;
      }
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Control characters other than tab and line ends are not XML.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          out += '?';
        } else {
          out += c;
        }
    }
  }
  return out;
}

// One decimal is enough for screen coordinates and keeps the page small: 123.456 is written as
// 123.5.
std::string px(double x) { return format_text("%.1f", x); }

// A short number for a label: three digits, whole units from 1000 on
// (a score of -32105 rather than -3.21e+04).
std::string label_number(double x) {
  // The test uses the absolute value so that large negative scores also take the whole-unit form.
  // 0.012345 becomes 0.0123 and -32105.4 becomes -32105.
  return std::fabs(x) >= 1000.0 ? format_text("%.0f", x) : format_text("%.3g", x);
}

// The colour at t in [0, 1] of a ramp of n stops, interpolated in RGB
// between its two nearest stops.
std::string ramp_colour(const char* const* ramp, int n, double t) {
  // A NaN would pass through clamp unchanged, and converting it to int below is undefined, so
  // non-finite input is mapped to 0 first.
  t = std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0);
  const double at = t * (n - 1);
  // Capped at n - 2 so that stop k + 1 exists; t = 1 then uses the last pair with f = 1. With 9
  // stops, t = 0.5 gives at = 4, k = 4 and f = 0, which is exactly the stop #6baed6. The ramp
  // needs at least two stops.
  const int k = std::min(static_cast<int>(at), n - 2);
  const double f = at - k;
  unsigned a = 0;
  unsigned b = 0;
  // The + 1 skips the '#'. The six hex digits are read as one number, with red in bits 16 to 23,
  // green in 8 to 15 and blue in 0 to 7.
  std::sscanf(ramp[k] + 1, "%x", &a);
  std::sscanf(ramp[k + 1] + 1, "%x", &b);
  const auto mix = [&](int shift) {
    // Taken as double before the subtraction: a falling channel has cb below ca, and an unsigned
    // difference would wrap round.
    const double ca = double((a >> shift) & 0xffu);
    const double cb = double((b >> shift) & 0xffu);
    return static_cast<unsigned>(std::lround(ca + (cb - ca) * f));
  };
  return format_text("#%02x%02x%02x", mix(16), mix(8), mix(0));
}

std::string heat_colour(double t) { return ramp_colour(HEAT_RAMP, N_HEAT_RAMP, t); }

// The colour of value k of an attribute of n_values values: the values
// spread over n_levels evenly spaced lightness levels, handed out in the
// order 0, h, 1, h + 1, ... (h = ceil(n_levels / 2)), so that neighbouring
// segments of a bar lie about half the ramp apart in lightness.
std::string value_colour(std::size_t k, std::size_t n_values) {
  // At least two levels, so that the division by n_levels - 1 at the end cannot be by zero for an
  // attribute with a single value, and at most N_VALUE_LEVELS.
  const int n_levels = static_cast<int>(std::min<std::size_t>(
      std::max<std::size_t>(n_values, 2), static_cast<std::size_t>(N_VALUE_LEVELS)));
  const int i = static_cast<int>(k % static_cast<std::size_t>(n_levels));
  // With 5 values h is 3, and values 0 to 4 take levels 0, 3, 1, 4, 2, that is ramp positions 0,
  // 0.75, 0.25, 1 and 0.5. With 8 values h is 4 and the order is 0, 4, 1, 5, 2, 6, 3, 7.
  const int h = (n_levels + 1) / 2;
  const int level = i % 2 == 0 ? i / 2 : h + i / 2;
  return ramp_colour(VALUE_RAMP, N_VALUE_RAMP, double(level) / double(n_levels - 1));
}

// "1 attribute", "2 attributes".
std::string counted(int n, const char* noun) {
  // The plural is formed by adding an s, so the noun must end in a word that allows it. Zero takes
  // the plural too.
  return format_text("%d %s%s", n, noun, n == 1 ? "" : "s");
}

// Only the label is escaped. The attributes string is inserted as markup and must start with a
// space. The element is left open, so each caller has to append the closing svg tag. The viewBox
// equals the size, which makes one drawing unit one pixel.
std::string svg_open(double width, double height, const std::string& label,
                     const std::string& attributes = "") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px(width) + "\" height=\"" +
         px(height) + "\" viewBox=\"0 0 " + px(width) + " " + px(height) +
         "\" role=\"img\" aria-label=\"" + xml_text(label) + "\"" + attributes + ">\n";
}

// The y given is the baseline of the text, which is why callers place labels 4 px above the bottom
// of a row. The text is escaped here; anchor and extra are written as they are.
std::string text_at(double x, double y, const std::string& text, const char* anchor = "start",
                    const char* extra = "") {
  return "<text x=\"" + px(x) + "\" y=\"" + px(y) + "\" text-anchor=\"" + anchor + "\"" + extra +
         ">" + xml_text(text) + "</text>\n";
}

// A title becomes a child element, which browsers show as a tooltip; without one the element
// closes itself. Fill and attributes are inserted unescaped and must be valid markup, with
// attributes starting with a space.
std::string rect(double x, double y, double w, double h, const std::string& fill,
                 const std::string& attributes = "", const std::string& title = "") {
  std::string r = "<rect x=\"" + px(x) + "\" y=\"" + px(y) + "\" width=\"" + px(w) +
                  "\" height=\"" + px(h) + "\" fill=\"" + fill + "\"" + attributes;
  if (title.empty()) return r + "/>\n";
  return r + "><title>" + xml_text(title) + "</title></rect>\n";
}

std::string line(double x1, double y1, double x2, double y2, const char* stroke, double width,
                 const char* extra = "") {
  return "<line x1=\"" + px(x1) + "\" y1=\"" + px(y1) + "\" x2=\"" + px(x2) + "\" y2=\"" + px(y2) +
         "\" stroke=\"" + stroke + "\" stroke-width=\"" + px(width) + "\"" + extra + "/>\n";
}

// Takes plain text and escapes it, so callers must not pass markup or text that has already been
// through xml_text.
std::string note(const std::string& text) {
  return "<p class=\"note\">" + xml_text(text) + "</p>\n";
}

// What the charts share: the classification and how many classes they show.
struct page {
  // Must be set before any helper is called: all of them follow this pointer without a test.
  const classification* clsf = nullptr;
  int n_shown_classes = 0;  // report classes 0 .. n_shown_classes - 1
  // Divisor for the percentages of the class size chart, kept as a double so that no integer
  // division creeps in.
  double n_data = 0.0;
};

// Charts count classes by report number; this is where that number is turned into a position in
// the classification. r must lie in 0 to n_classes - 1.
const class_record* report_class(const page& pg, int r) {
  return pg.clsf->classes[static_cast<std::size_t>(map_class_num_report_to_clsf(pg.clsf, r))];
}

// The class's influence record of the attribute, or null (not evaluated,
// or ignored).
const influence_values* record_of(const page& pg, int r, int n_att) {
  const class_record* c = report_class(pg, r);
  // The test for an empty list must come before the indexing below. Callers that need to tell an
  // unevaluated class from an ignored attribute have to look at i_values themselves, as the heat
  // map does.
  if (c->i_values.empty()) return nullptr;
  return c->i_values[static_cast<std::size_t>(n_att)];
}

const char* description_of(const page& pg, int n_att) {
  return pg.clsf->database->att_info[static_cast<std::size_t>(n_att)]->dscrp;
}

// Returned as raw text. The heat map measures its length and lets text_at escape it, so escaping
// here would both widen the column and escape twice.
std::string attribute_label(const page& pg, int n_att) {
  return format_text("%d %s", n_att, description_of(pg, n_att));
}

std::string classes_left_out(const page& pg) {
  // Report numbers go from the heaviest class to the lightest, so cutting the charts after
  // n_shown_classes always drops the lightest ones. An empty string is returned when nothing is
  // dropped.
  const int left = pg.clsf->n_classes - pg.n_shown_classes;
  if (left <= 0) return "";
  const std::string lightest = left == 1 ? "lightest" : format_text("%d lightest", left);
  return note(format_text("The charts leave out the %s of the %d classes.", lightest.c_str(),
                          pg.clsf->n_classes));
}

// ---------------------------------------------------------------- sections

std::string heading(const export_source& source, const page& pg) {
  const classification* clsf = pg.clsf;
  const database* db = clsf->database;
  std::string h = "<h1>" +
                  xml_text(format_text("Classification %d: %d classes of %d cases", source.clsf_num,
                                       clsf->n_classes, db->n_data)) +
                  "</h1>\n<p>" +
                  xml_text(format_text("log-A<X/H> (approximate marginal likelihood) = %.3f",
                                       clsf->log_a_x_h)) +
                  "</p>\n<table class=\"files\">\n";
  // Appends to h, whose table element is open at this point; all calls must therefore come before
  // the closing tag is added at the end.
  const auto row = [&](const char* what, const std::string& name) {
    h += "<tr><td>" + std::string(what) + "</td><td>" + xml_text(dir_prefix(name) + name) +
         "</td></tr>\n";
  };
  if (source.test_clsf != nullptr) row("test data", source.test_clsf->database->data_file);
  // When test cases are being predicted, the main classification is the one the classes were
  // trained on, so its data file changes its label and the test file gets a row of its own above.
  row(source.test_clsf != nullptr ? "training data" : "data", db->data_file);
  row("header", db->header_file);
  row("results", source.results_file_ptr);
  row("search", source.search_file_ptr);
  for (const model* m : clsf->models) {
    // The index is added because one model file can hold several models, and the file name alone
    // would not tell them apart.
    row("model", m->model_file + format_text(" (index %d)", m->file_index));
  }
  return h + "</table>\n";
}

std::string class_sizes(const page& pg) {
  std::string s = "<h2>Class sizes</h2>\n";
  const double label_w = 64.0;
  const double value_w = 150.0;
  double max_w = 0.0;
  for (int r = 0; r < pg.n_shown_classes; ++r) {
    // The largest weight among the classes drawn sets the scale; it has to be known before the
    // first bar can be sized.
    max_w = std::max(max_w, double(report_class(pg, r)->w_j));
  }
  const double height = ROW_HEIGHT * pg.n_shown_classes + 8.0;
  s += svg_open(label_w + PLOT_WIDTH + value_w, height, "class weights");
  for (int r = 0; r < pg.n_shown_classes; ++r) {
    const double w_j = double(report_class(pg, r)->w_j);
    const double y = 4.0 + ROW_HEIGHT * r;
    // The heaviest class fills the whole plot width: with a largest weight of 50, a class of
    // weight 20 gets 560 * 20 / 50 = 224 px. If all weights are 0 the bars get width 0 instead of
    // a division by zero.
    const double bar = max_w > 0.0 ? PLOT_WIDTH * w_j / max_w : 0.0;
    const std::string value = format_text("%.1f (%.1f %%)", w_j, 100.0 * w_j / pg.n_data);
    s += text_at(label_w - 6.0, y + ROW_HEIGHT - 4.0, format_text("class %d", r), "end");
    s += rect(label_w, y + 2.0, bar, ROW_HEIGHT - 4.0, CLASS_FILL, " class=\"size-bar\"",
              format_text("class %d: weight %s", r, value.c_str()));
    // The figure follows the end of its bar. The value_w pixels added to the drawing's width are
    // what leaves room for it beside the longest bar.
    s += text_at(label_w + bar + 6.0, y + ROW_HEIGHT - 4.0, value);
  }
  return s + "</svg>\n" + classes_left_out(pg);
}

// The attributes of the summed ranking that some term models, best first.
std::vector<ordered_influence_values> modelled_ranking(const page& pg) {
  std::vector<ordered_influence_values> ranking;
  for (const ordered_influence_values& v : ordered_normalized_influence_values(pg.clsf)) {
    // The filter also protects the profile charts, which print this pointer with %s in their
    // headings. The order of the ranking is kept, so callers can take its first entries as the
    // most influential.
    if (v.model_term_type_ptr != nullptr) ranking.push_back(v);
  }
  return ranking;
}

std::string heat_map(const page& pg, const std::vector<ordered_influence_values>& ranking) {
  std::string s = "<h2>Influence of each attribute in each class</h2>\n";
  const int n_rows = std::min(static_cast<int>(ranking.size()), HTML_MAX_HEAT_ATTS);
  const double max_i = double(pg.clsf->reports->max_i_value);
  // Counted in bytes, so a label with multi-byte characters gets a column somewhat wider than it
  // needs, never a narrower one.
  std::size_t longest = 0;
  for (int k = 0; k < n_rows; ++k) {
    longest =
        std::max(longest, attribute_label(pg, ranking[static_cast<std::size_t>(k)].n_att).size());
  }
  // A longest label of 20 bytes gives 12 + 7 * 20 = 152 px. Cells, class numbers and the legend
  // are all placed relative to this edge.
  const double label_w = 12.0 + CHAR_WIDTH * double(longest);
  // Above 20 classes the cells shrink, and the class numbers over them switch to a smaller font at
  // the same limit; the two thresholds belong together.
  const double cell_w = pg.n_shown_classes <= 20 ? 28.0 : 16.0;
  const double top = 34.0;
  const double grid_w = cell_w * pg.n_shown_classes;
  const double sum_w = 60.0;
  const double legend_h = 44.0;
  const double width = label_w + grid_w + sum_w;
  const double height = top + HEAT_CELL_HEIGHT * n_rows + legend_h;
  // The minimum of 360 px keeps room for the legend, which is at least 120 px wide even when the
  // grid has only one or two columns.
  s += svg_open(std::max(width, 360.0), height, "influence heat map",
                format_text(" class=\"heat-map\" data-classes=\"%d\" data-attributes=\"%d\"",
                            pg.n_shown_classes, n_rows));
  // Ids are shared by the whole page, so these two names must not be used by another chart. The
  // hatches of the discrete charts carry the attribute number for that reason.
  s += "<defs><pattern id=\"not-evaluated\" width=\"6\" height=\"6\" "
       "patternUnits=\"userSpaceOnUse\">"
       "<path d=\"M0 6L6 0\" stroke=\"#999999\" stroke-width=\"1\"/></pattern>"
       "<linearGradient id=\"heat-ramp\">";
  // The stops are evenly spaced, at 0, 0.125, 0.25 and so on up to 1, just as ramp_colour spaces
  // them. The legend therefore shows the same colour as a cell of the same value.
  for (int k = 0; k < N_HEAT_RAMP; ++k) {
    s += "<stop offset=\"" + format_text("%.3f", double(k) / (N_HEAT_RAMP - 1)) +
         "\" stop-color=\"" + HEAT_RAMP[k] + "\"/>";
  }
  s += "</linearGradient></defs>\n";
  s += text_at(label_w + grid_w / 2.0, 12.0, "class", "middle");
  for (int r = 0; r < pg.n_shown_classes; ++r) {
    s += text_at(label_w + cell_w * (r + 0.5), top - 6.0, std::to_string(r), "middle",
                 pg.n_shown_classes > 20 ? " font-size=\"9\"" : "");
  }
  s += text_at(label_w + grid_w + 8.0, top - 6.0, "I-*k");
  for (int k = 0; k < n_rows; ++k) {
    const ordered_influence_values& v = ranking[static_cast<std::size_t>(k)];
    const double y = top + HEAT_CELL_HEIGHT * k;
    s += text_at(label_w - 6.0, y + HEAT_CELL_HEIGHT - 4.0, attribute_label(pg, v.n_att), "end");
    for (int r = 0; r < pg.n_shown_classes; ++r) {
      const double x = label_w + cell_w * r;
      const std::string where =
          format_text(" class=\"heat-cell\" data-class=\"%d\" data-attribute=\"%d\"", r, v.n_att);
      const influence_values* rec = record_of(pg, r, v.n_att);
      // A null record alone would not say which case this is. An empty list means the class was
      // not evaluated and gets the hatch; a null record in a filled list falls through and is
      // drawn as influence 0.
      if (report_class(pg, r)->i_values.empty()) {
        s += rect(x, y, cell_w, HEAT_CELL_HEIGHT, "url(#not-evaluated)", where,
                  format_text("class %d: not evaluated", r));
        continue;
      }
      const double value = rec != nullptr ? double(rec->influence_value) : 0.0;
      // Scaled by the largest influence of the whole classification, not of the rows shown, so the
      // colours agree with the legend's upper end. If that maximum is 0, all cells take the
      // lightest colour.
      s += rect(x, y, cell_w, HEAT_CELL_HEIGHT, heat_colour(max_i > 0.0 ? value / max_i : 0.0),
                where + " stroke=\"#ffffff\" stroke-width=\"0.5\"",
                format_text("class %d, %s: influence %.3f", r, description_of(pg, v.n_att), value));
    }
    s += text_at(label_w + grid_w + 8.0, y + HEAT_CELL_HEIGHT - 4.0,
                 format_text("%.3f", double(v.norm_att_i_sum)));
  }
  const double ly = top + HEAT_CELL_HEIGHT * n_rows + 12.0;
  // The legend follows the width of the grid but stays between 120 and 240 px, so its end labels
  // do not run into each other in a narrow map.
  const double lw = std::min(240.0, std::max(120.0, grid_w));
  s += rect(label_w, ly, lw, 10.0, "url(#heat-ramp)", " stroke=\"#999999\" stroke-width=\"0.5\"");
  s += text_at(label_w, ly + 24.0, "0", "middle");
  s += text_at(label_w + lw, ly + 24.0, format_text("%.3f", max_i), "middle");
  s += text_at(label_w - 6.0, ly + 9.0, "influence", "end");
  s += "</svg>\n";
  s += note(
      "Rows: attributes by influence summed over the classes (I-*k, normalised to the "
      "largest sum, at the right of each row). Cells: the influence of the attribute in "
      "the class, from 0 (white) to the largest of the classification (dark).");
  const int left = static_cast<int>(ranking.size()) - n_rows;
  if (left > 0) {
    s += note("The heat map leaves out " + counted(left, "less influential attribute") + ".");
  }
  // Subtracts the full ranking, not the rows drawn, so attributes cut by the row limit are not
  // counted here a second time.
  const int ignored = pg.clsf->database->n_atts - static_cast<int>(ranking.size());
  if (ignored > 0) {
    s += note("Not shown: " + counted(ignored, "attribute") + " that no term models.");
  }
  return s + classes_left_out(pg);
}

// The label of class row r of a profile chart at height y, and the class's
// record of the attribute; null, with "not evaluated" written, when it has
// none.
const influence_values* class_row(const page& pg, int r, int n_att, double y, std::string* s) {
  *s += text_at(64.0, y + ROW_HEIGHT - 4.0, format_text("class %d", r), "end");
  // The row label has been written by now, so a class without a record still takes up its row and
  // the rows below keep their places. The caller must skip its own drawing when null comes back.
  const influence_values* rec = record_of(pg, r, n_att);
  if (rec == nullptr) *s += text_at(74.0, y + ROW_HEIGHT - 4.0, "not evaluated");
  return rec;
}

// A horizontal axis under a chart: ticks at round values within [lo, hi].
std::string value_axis(double x0, double y, double lo, double hi) {
  std::string s = line(x0, y, x0 + PLOT_WIDTH, y, "#999999", 1.0);
  const double span = hi - lo;
  // Written as a negated test so that a NaN span also stops here; the logarithm below needs a
  // positive number.
  if (!(span > 0.0)) return s;
  const double raw = span / 5.0;
  // The power of ten at or below the raw step. For a span of 37 the raw step is 7.4 and the
  // magnitude 1; the loop tries 1, 2 and 5, then settles on 10, which gives ticks at 0, 10, 20 and
  // 30 for an axis from 0 to 37.
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = magnitude;
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    step = m * magnitude;
    if (step >= raw) break;
  }
  // Starts at the first multiple of step that is not below lo. The small allowance on hi keeps a
  // tick at the very end, which rounding in the repeated addition could otherwise push just past
  // it.
  for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9; t += step) {
    const double x = x0 + PLOT_WIDTH * (t - lo) / span;
    s += line(x, y, x, y + 4.0, "#999999", 1.0);
    // Repeated addition can leave a tiny remainder where 0 is meant; it is replaced so that the
    // label reads 0 and not something like 1e-17.
    s += text_at(x, y + 16.0, label_number(std::fabs(t) < step * 1e-9 ? 0.0 : t), "middle");
  }
  return s;
}

std::string real_profile(const page& pg, const ordered_influence_values& v) {
  // Class mean and sigma of every evaluated class, and the global ones.
  double g_mean = 0.0;
  double g_sigma = 0.0;
  int have_global = 0;
  // The infinities give way to the first evaluated class. If there is none they remain, which is
  // why the function returns before using them.
  double lo = HUGE_VAL;
  double hi = -HUGE_VAL;
  for (int r = 0; r < pg.n_shown_classes; ++r) {
    const influence_values* rec = record_of(pg, r, v.n_att);
    if (rec == nullptr) continue;
    // Entries 0 and 1 are the class mean and sigma, 2 and 3 the global ones, so the list needs at
    // least four. A list of exactly six also has the known probability in entry 4.
    const std::vector<float>& m = rec->mean_sigma_list;
    g_mean = double(m[2]);
    g_sigma = double(m[3]);
    have_global = 1;
    lo = std::min(lo, double(m[0]) - double(m[1]));
    hi = std::max(hi, double(m[0]) + double(m[1]));
  }
  std::string s = "<h3>" +
                  xml_text(format_text("%s (attribute %d, %s)", description_of(pg, v.n_att),
                                       v.n_att, v.model_term_type_ptr)) +
                  "</h3>\n";
  if (have_global == 0) return s + note("No class was evaluated.");
  // The global interval is added after the classes so that the band always fits in the plot, even
  // if all classes lie inside or beside it.
  lo = std::min(lo, g_mean - g_sigma);
  hi = std::max(hi, g_mean + g_sigma);
  // A margin of five percent on both sides, or one unit when all intervals shrink to one point,
  // which would otherwise make x_of divide by zero. A range of 10 to 30 becomes 9 to 31, and the
  // value 20 lands at 70 + 560 * 11 / 22 = 350.
  const double pad = hi > lo ? 0.05 * (hi - lo) : 1.0;
  lo -= pad;
  hi += pad;
  const auto x_of = [&](double value) { return 70.0 + PLOT_WIDTH * (value - lo) / (hi - lo); };
  const double top = 4.0;
  // One row more than there are classes, for the "all cases" row on top; class r therefore sits in
  // row r + 1.
  const int n_rows = pg.n_shown_classes + 1;
  const double height = top + ROW_HEIGHT * n_rows + 28.0;
  s += svg_open(70.0 + PLOT_WIDTH + 120.0, height,
                format_text("means and standard deviations of %s", description_of(pg, v.n_att)));
  // The global mean +- sigma as a band behind every row, its mean dashed.
  s += rect(x_of(g_mean - g_sigma), top, x_of(g_mean + g_sigma) - x_of(g_mean - g_sigma),
            ROW_HEIGHT * n_rows, GLOBAL_BAND, " class=\"global-band\"",
            format_text("all cases: mean %s, sigma %s", label_number(g_mean).c_str(),
                        label_number(g_sigma).c_str()));
  s += line(x_of(g_mean), top, x_of(g_mean), top + ROW_HEIGHT * n_rows, "#777777", 1.0,
            " stroke-dasharray=\"4 3\"");
  s += text_at(64.0, top + ROW_HEIGHT - 4.0, "all cases", "end");
  s += line(x_of(g_mean - g_sigma), top + ROW_HEIGHT / 2.0, x_of(g_mean + g_sigma),
            top + ROW_HEIGHT / 2.0, "#777777", 2.0);
  s += "<circle cx=\"" + px(x_of(g_mean)) + "\" cy=\"" + px(top + ROW_HEIGHT / 2.0) +
       "\" r=\"4\" fill=\"#ffffff\" stroke=\"#777777\" stroke-width=\"2\"/>\n";
  for (int r = 0; r < pg.n_shown_classes; ++r) {
    const double y = top + ROW_HEIGHT * (r + 1);
    const influence_values* rec = class_row(pg, r, v.n_att, y, &s);
    if (rec == nullptr) continue;
    const std::vector<float>& m = rec->mean_sigma_list;
    const double mean = double(m[0]);
    const double sigma = double(m[1]);
    const double cy = y + ROW_HEIGHT / 2.0;
    s += "<g class=\"class-profile\"><title>" +
         xml_text(format_text("class %d: mean %s, sigma %s", r, label_number(mean).c_str(),
                              label_number(sigma).c_str())) +
         "</title>\n";
    // The bar is drawn first and the dot after it, because SVG paints later elements over earlier
    // ones.
    s += line(x_of(mean - sigma), cy, x_of(mean + sigma), cy, INK, 2.0);
    s += "<circle cx=\"" + px(x_of(mean)) + "\" cy=\"" + px(cy) + "\" r=\"3.5\" fill=\"" + INK +
         "\"/>\n</g>\n";
    if (m.size() == 6) {
      s += text_at(70.0 + PLOT_WIDTH + 8.0, y + ROW_HEIGHT - 4.0,
                   format_text("known %.2f", double(m[4])));
    }
  }
  // Needs the padded lo and hi and the same left edge of 70 as x_of, or the ticks would not match
  // the marks above them.
  s += value_axis(70.0, top + ROW_HEIGHT * n_rows + 2.0, lo, hi);
  return s + "</svg>\n";
}

std::string discrete_profile(const page& pg, const ordered_influence_values& v) {
  const att* a = pg.clsf->database->att_info[static_cast<std::size_t>(v.n_att)];
  std::string s = "<h3>" +
                  xml_text(format_text("%s (attribute %d, %s)", description_of(pg, v.n_att),
                                       v.n_att, v.model_term_type_ptr)) +
                  "</h3>\n";
  const influence_values* any = nullptr;
  // The first evaluated class supplies what all rows share: the number of values, their codes and
  // their global probabilities.
  for (int r = 0; r < pg.n_shown_classes && any == nullptr; ++r) any = record_of(pg, r, v.n_att);
  if (any == nullptr) return s + note("No class was evaluated.");
  // The list holds three numbers per value: its code, its probability in the class and its
  // probability over all cases. Twelve entries mean 4 values. The other classes' lists are read
  // with this count, so they must hold the same values in the same order.
  const std::size_t n_values = any->p_p_star_list.size() / 3;
  const double top = 4.0;
  const int n_rows = pg.n_shown_classes + 1;
  // The legend: one swatch and name per value, four to a line.
  const int per_line = 4;
  const double legend_top = top + ROW_HEIGHT * n_rows + 10.0;
  // Rounded up by integer arithmetic: 9 values give (9 + 3) / 4 = 3 lines, 8 values give 2.
  const int legend_lines = static_cast<int>((n_values + per_line - 1) / per_line);
  const double height = legend_top + 18.0 * legend_lines + 4.0;
  s += svg_open(70.0 + PLOT_WIDTH + 20.0, height,
                format_text("value probabilities of %s", description_of(pg, v.n_att)));
  // The attribute number makes the id unique, since one page can hold many of these charts.
  s += "<defs><pattern id=\"hatch-" + std::to_string(v.n_att) +
       "\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\"><path d=\"M0 0L6 6\" "
       "stroke=\"#ffffff\" stroke-width=\"1.5\"/></pattern></defs>\n";
  // Used for the bars and for the legend swatches alike, so a value's colour and hatch cannot
  // differ between the two.
  const auto segment = [&](double x, double y, double w, std::size_t k, const std::string& title) {
    std::string seg = rect(x, y, w, ROW_HEIGHT - 4.0, value_colour(k, n_values),
                           " class=\"value-segment\" stroke=\"#ffffff\" stroke-width=\"1\"", title);
    // From k = 8 on the colours start again, so value 8 has the fill of value 0 and is told apart
    // by the hatch laid over it.
    if (k >= static_cast<std::size_t>(N_VALUE_LEVELS)) {
      seg += rect(x, y, w, ROW_HEIGHT - 4.0, "url(#hatch-" + std::to_string(v.n_att) + ")");
    }
    return seg;
  };
  // One stacked bar per row; prob_at(k) gives the probability of value k.
  const auto bar = [&](double y, const std::string& who,
                       const std::function<double(std::size_t)>& prob_at) {
    std::string b;
    double x = 70.0;
    for (std::size_t k = 0; k < n_values; ++k) {
      const double p = prob_at(k);
      // A negative probability is drawn with width 0, since SVG does not allow a negative width.
      // Each segment starts where the last one ended, so probabilities that sum to 1 fill the plot
      // width exactly.
      const double w = PLOT_WIDTH * std::max(0.0, p);
      const int value = static_cast<int>(any->p_p_star_list[3 * k]);
      b += segment(x, y + 2.0, w, k,
                   format_text("%s: %s %.3f", who.c_str(), report_value_name(a, value).c_str(), p));
      x += w;
    }
    return b;
  };
  s += text_at(64.0, top + ROW_HEIGHT - 4.0, "all cases", "end");
  s += bar(top, "all cases", [&](std::size_t k) { return double(any->p_p_star_list[3 * k + 2]); });
  for (int r = 0; r < pg.n_shown_classes; ++r) {
    const double y = top + ROW_HEIGHT * (r + 1);
    const influence_values* rec = class_row(pg, r, v.n_att, y, &s);
    if (rec == nullptr) continue;
    s += bar(y, format_text("class %d", r),
             [&](std::size_t k) { return double(rec->p_p_star_list[3 * k + 1]); });
  }
  for (std::size_t k = 0; k < n_values; ++k) {
    // Columns are 560 / 4 = 140 px apart. Value 5 goes to column 1 of the second line, at x = 210
    // and 18 px below the first line.
    const double x = 70.0 + (PLOT_WIDTH / per_line) * double(k % per_line);
    const double y = legend_top + 18.0 * double(k / per_line);
    s += segment(x, y, 12.0, k, "");
    const int value = static_cast<int>(any->p_p_star_list[3 * k]);
    s += text_at(x + 16.0, y + 10.0, report_value_name(a, value));
  }
  return s + "</svg>\n";
}

// The most influential attributes of one type ("real" or "discrete"),
// each with its chart.
std::string profiles(const page& pg, const std::vector<ordered_influence_values>& ranking,
                     const char* type, const char* title) {
  std::string charts;
  int n_shown = 0;
  int n_left = 0;
  for (const ordered_influence_values& v : ranking) {
    if (!eqstring(pg.clsf->database->att_info[static_cast<std::size_t>(v.n_att)]->type, type)) {
      continue;
    }
    // The loop goes on past the limit to count the remaining attributes of this type for the note
    // below.
    if (n_shown == HTML_MAX_PROFILE_ATTS) {
      ++n_left;
      continue;
    }
    ++n_shown;
    // Only "real" gets the mean and sigma chart; any other type passed in is drawn as discrete, so
    // a caller with a new type needs a branch here.
    charts += eqstring(type, "real") ? real_profile(pg, v) : discrete_profile(pg, v);
  }
  // No heading is written when the model has no attribute of this type.
  if (n_shown == 0) return "";
  std::string s = "<h2>" + std::string(title) + "</h2>\n" + charts;
  if (n_left > 0) {
    s += note("Left out: " +
              counted(n_left, format_text("less influential %s attribute", type).c_str()) + ".");
  }
  return s + classes_left_out(pg);
}

// One trial of the search chart.
struct trial_point {
  int n = 0;          // trial number
  double ln_p = 0.0;  // its score
  int j_out = 0;      // its number of classes
  // Counts from 1, so that 0 is free to mean not saved.
  int saved = 0;      // its number in the results file, or 0
  int duplicate_p = 0;
};

std::string search_progress(const search* s_rec) {
  std::string s = "<h2>Search progress</h2>\n";
  std::vector<trial_point> points;
  int n_interrupted = 0;
  const auto add = [&](const search_try* t, int saved, int duplicate_p) {
    // Trials without classes or with a non-finite score are only counted. Keeping them out of
    // points also keeps the score range below finite.
    if (t->j_out == 0 || !std::isfinite(t->ln_p)) {
      ++n_interrupted;
      return;
    }
    points.push_back({t->n, t->ln_p, t->j_out, saved, duplicate_p});
  };
  for (int i = 0; i < search_n_tries(s_rec); ++i) {
    const search_try* t = s_rec->tries[static_cast<std::size_t>(i)];
    // The first n_save entries of the list are the saved ones, so position i is result number i +
    // 1. Duplicates hang below the trial they repeat and are added as never saved.
    add(t, i < s_rec->n_save ? i + 1 : 0, 0);
    for (const search_try* d : t->duplicates) add(d, 0, 1);
  }
  if (points.empty()) return s + note("The search file holds no finished trial.");
  // Brings the duplicates back among the other trials by number, so marks are painted from left to
  // right and a later trial lies over an earlier one.
  std::sort(points.begin(), points.end(),
            [](const trial_point& x, const trial_point& y) { return x.n < y.n; });
  double lo = HUGE_VAL;
  double hi = -HUGE_VAL;
  int max_n = 1;
  int max_j = 1;
  for (const trial_point& p : points) {
    lo = std::min(lo, p.ln_p);
    hi = std::max(hi, p.ln_p);
    max_n = std::max(max_n, p.n);
    max_j = std::max(max_j, p.j_out);
  }
  // A single trial, or trials with equal scores, leave no range; widening it by one unit each way
  // puts them at mid-height and avoids a division by zero in score_y.
  if (!(hi > lo)) {
    lo -= 1.0;
    hi += 1.0;
  }
  const double left = 90.0;
  const double width = left + PLOT_WIDTH + 40.0;
  const double score_h = 220.0;
  const double j_top = score_h + 40.0;
  const double j_h = 120.0;
  const double height = j_top + j_h + 60.0;
  // Dividing by max_n + 1 keeps the last mark off the right edge. With 9 trials, trial 5 is at 90
  // + 560 * 5 / 10 = 370.
  const auto x_of = [&](int n) { return left + PLOT_WIDTH * double(n) / double(max_n + 1); };
  // SVG's y axis points down, so the scale is turned over: hi lands at 10 and lo at 210. The class
  // count below is turned over in the same way, but starts from 0.
  const auto score_y = [&](double v) { return 10.0 + (score_h - 20.0) * (hi - v) / (hi - lo); };
  const auto j_y = [&](int j) { return j_top + j_h - j_h * double(j) / double(max_j); };
  s += svg_open(width, height, "scores and classes of the trials");
  s += line(left, 10.0, left, score_h - 10.0, "#999999", 1.0);
  s += text_at(left - 6.0, 14.0, label_number(hi), "end");
  s += text_at(left - 6.0, score_h - 10.0, label_number(lo), "end");
  s += text_at(12.0, score_h / 2.0, "log-A<X/H>", "middle",
               (" transform=\"rotate(-90 12 " + px(score_h / 2.0) + ")\"").c_str());
  s += line(left, j_top, left, j_top + j_h, "#999999", 1.0);
  s += text_at(left - 6.0, j_top + 4.0, std::to_string(max_j), "end");
  s += text_at(left - 6.0, j_top + j_h, "0", "end");
  s += text_at(12.0, j_top + j_h / 2.0, "classes (J)", "middle",
               (" transform=\"rotate(-90 12 " + px(j_top + j_h / 2.0) + ")\"").c_str());
  s += line(left, j_top + j_h, left + PLOT_WIDTH, j_top + j_h, "#999999", 1.0);
  s += text_at(left + PLOT_WIDTH / 2.0, j_top + j_h + 34.0, "trial number", "middle");
  s += text_at(left, j_top + j_h + 16.0, "0", "middle");
  s += text_at(x_of(max_n), j_top + j_h + 16.0, std::to_string(max_n), "middle");
  for (const trial_point& p : points) {
    const double x = x_of(p.n);
    const std::string title =
        format_text("trial %d: J = %d, log-A<X/H> = %.3f%s", p.n, p.j_out, p.ln_p,
                    p.saved > 0          ? format_text(", saved as result %d", p.saved).c_str()
                    : p.duplicate_p == 1 ? ", a duplicate"
                                         : "");
    // Each trial is marked twice at the same x, once in the score panel and once in the class
    // count panel, with the same shape and tooltip.
    for (const double y : {score_y(p.ln_p), j_y(p.j_out)}) {
      if (p.saved > 0) {
        s += rect(x - 4.5, y - 4.5, 9.0, 9.0, INK, " class=\"trial saved\"", title);
      } else if (p.duplicate_p == 1) {
        s += "<path class=\"trial duplicate\" d=\"M" + px(x - 3.5) + " " + px(y - 3.5) + "L" +
             px(x + 3.5) + " " + px(y + 3.5) + "M" + px(x - 3.5) + " " + px(y + 3.5) + "L" +
             px(x + 3.5) + " " + px(y - 3.5) +
             "\" stroke=\"#555555\" stroke-width=\"1.5\"><title>" + xml_text(title) +
             "</title></path>\n";
      } else {
        s += "<circle class=\"trial\" cx=\"" + px(x) + "\" cy=\"" + px(y) +
             "\" r=\"3.5\" fill=\"#ffffff\" stroke=\"" + CLASS_FILL +
             "\" stroke-width=\"1.5\"><title>" + xml_text(title) + "</title></circle>\n";
      }
    }
    // The result number is written in the score panel only, to the right of its square.
    if (p.saved > 0) {
      s += text_at(x + 7.0, score_y(p.ln_p) + 4.0, format_text("%d", p.saved), "start",
                   " font-size=\"10\"");
    }
  }
  s += "</svg>\n";
  s += note(
      "Filled squares: the saved trials, numbered as in the results file (the report "
      "file suffix); circles: the other trials; crosses: trials that duplicated an "
      "earlier one.");
  if (n_interrupted > 0) {
    s += note("Not shown: " + counted(n_interrupted, "interrupted trial") + ".");
  }
  return s;
}

}  // namespace

void write_classification_html(const export_source& source, std::FILE* stream) {
  page pg;
  pg.clsf = source.clsf;
  // The one place where the class limit is applied; all charts that have class rows or columns
  // read it from the page record.
  pg.n_shown_classes = std::min(source.clsf->n_classes, HTML_MAX_CLASSES);
  pg.n_data = double(source.clsf->database->n_data);
  // Computed once and handed to the heat map and both profile sections, so that they agree on
  // which attributes come first.
  const std::vector<ordered_influence_values> ranking = modelled_ranking(pg);

  std::string html =
      "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
      "<meta charset=\"utf-8\"/>\n<title>" +
      xml_text(format_text("Classification %d", source.clsf_num)) + "</title>\n<style>" + STYLE +
      "</style>\n</head>\n<body>\n";
  html += heading(source, pg);
  html += class_sizes(pg);
  html += heat_map(pg, ranking);
  html += profiles(pg, ranking, "real", "Real attributes: class means and standard deviations");
  html += profiles(pg, ranking, "discrete", "Discrete attributes: class value probabilities");
  // The search chart is optional: without a search record the page ends after the profiles.
  if (source.search_record != nullptr) html += search_progress(source.search_record);
  html += "</body>\n</html>\n";
  // The page is complete in memory before anything is written. It must go out through "%s",
  // because the text itself contains percent signs, such as those of the class sizes.
  safe_fprintf(stream, __func__, "%s", html.c_str());
}

}  // namespace vandrel
