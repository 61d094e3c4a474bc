// reports/export_html.h -- one self-contained page of pictures of a
// reported classification: inline SVG, no script, no outside file, no
// network. It shows the classes' sizes, a heat map of influence (the
// attributes in the report's ranking down the side, the classes across the
// top), every class's mean and spread for the most influential real
// attributes and its value probabilities for the most influential discrete
// ones, each against the global class, and the search's progress trial by
// trial. The page is well-formed XHTML, so an XML parser reads it too.
#pragma once

#include <cstdio>

#include "frame/vandrel.h"

namespace vandrel {

struct export_source;

// The most the page shows before it says how many it leaves out: rows of
// the heat map, columns (classes) of every chart, and real and discrete
// attributes with a chart of their own.
constexpr int HTML_MAX_HEAT_ATTS = 40;
constexpr int HTML_MAX_CLASSES = 50;
constexpr int HTML_MAX_PROFILE_ATTS = 6;

// The page of source.clsf.
void write_classification_html(const export_source& source, std::FILE* stream);

}  // namespace vandrel
