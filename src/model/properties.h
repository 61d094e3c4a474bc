// model/properties.h -- property lists and the registry of term types. A
// property list is searched front to back by name and the first match wins.
// The run-wide registry G_plist holds, per term-type keyword, which attribute
// types and subtypes its terms accept, which transform a subtype needs, its
// short print name and some descriptive properties; it holds no operations.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data/header_file.h"
#include "frame/vandrel.h"

namespace vandrel {

struct local_property;
using local_plist = std::vector<local_property>;

// A property's value: a text, an int, a nested local list, or a list of texts.
// An entry added without a value holds kind NONE.
struct prop_value {
  enum kind_t { NONE, TEXT, INT, PLIST, TEXTS };
  kind_t kind = NONE;
  std::string text;                        // TEXT
  int number = 0;                          // INT
  std::shared_ptr<const local_plist> plist;  // PLIST (shared, never changed once built)
  std::vector<std::string> texts;          // TEXTS
};

// One entry of a local property list.
struct local_property {
  std::string name;
  prop_value value;
};

// One entry of the run-wide registry.
struct global_property {
  std::string target;  // term-type keyword or transform name
  std::string name;    // property name
  prop_value value;
};

extern std::vector<global_property> G_plist;  // G_plength is its size

// Appends (target, pname, value) to G_plist.
void add_property(const char* target, const char* pname, const prop_value& value);

// 1 when there is no value: no entry, or an entry of kind NONE.
[[nodiscard]] inline int prop_none_p(const prop_value* v) {
  return v == nullptr || v->kind == prop_value::NONE ? 1 : 0;
}

// The value of the first G_plist entry with both names equal; null if none.
[[nodiscard]] const prop_value* get(const char* target, const char* property);

// The value of the first of the num entries of list whose name is property;
// null when num <= 0 or none matches.
[[nodiscard]] const prop_value* getf(const local_plist* list, const char* property, int num);

// The first property of the attribute with that name; null if none.
[[nodiscard]] const att_property* find_att_property(const att* a, const char* name);

// Appends an entry to the attribute's props.
void add_to_plist(att_DS a, const char* name, const char* type, int int_value);
void add_to_plist(att_DS a, const char* name, const char* type, const std::vector<int>& ints);
void add_to_plist(att_DS a, const char* name, const char* type, double flt_value);
void add_to_plist(att_DS a, const char* name, const char* type, const char* str_value);

// Fills the registry; called once by init().
void init_properties();

}  // namespace vandrel
