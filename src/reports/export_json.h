// reports/export_json.h -- a reported classification as one JSON document:
// where it came from, its score, the attributes, every class with its
// weight and the parameters of each of its terms, the one-class global
// classification the influence values are measured against, and the
// influence values. docs/classification.schema.json describes the document.
#pragma once

#include <cstdio>

#include "frame/vandrel.h"

namespace vandrel {

struct export_source;

// The document of source.clsf, indented by two blanks, ending in a line feed.
void write_classification_json(const export_source& source, std::FILE* stream);

}  // namespace vandrel
