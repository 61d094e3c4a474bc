// model/properties.cpp -- property lists and the term-type registry. Lists
// are searched front to back and the first entry with the name wins; entries
// are only appended. A property added without a value (the registry's
// "none") is an entry of kind NONE, so a reader can tell "present, no value"
// (an accepted subtype without conditions) from "absent".
#include "model/properties.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace vandrel {

// Registry and lookup code for the term types. init_properties empties G_plist and refills it
// through helpers that all end in add_property; readers then take a value with get and step down
// its nested lists with getf. Nested lists travel with their entry count in a sibling entry named
// "n_" plus the list's name, and getf needs that count. The attribute functions, find_att_property
// and the add_to_plist overloads, work on one attribute's own props and leave the registry alone.
std::vector<global_property> G_plist;

namespace {

prop_value none_value() { return prop_value{}; }

// text must not be null, since it is assigned to a std::string; a column that may be missing has
// to go through none_value instead.
prop_value text_value(const char* text) {
  prop_value v;
  v.kind = prop_value::TEXT;
  v.text = text;
  return v;
}

prop_value int_value(int number) {
  prop_value v;
  v.kind = prop_value::INT;
  v.number = number;
  return v;
}

// The list is moved behind a shared pointer to const, so copying the value into several registry
// entries copies only the pointer and all of them read one nested list.
prop_value plist_value(local_plist list) {
  prop_value v;
  v.kind = prop_value::PLIST;
  v.plist = std::make_shared<const local_plist>(std::move(list));
  return v;
}

prop_value texts_value(std::initializer_list<const char*> texts) {
  prop_value v;
  v.kind = prop_value::TEXTS;
  for (const char* t : texts) v.texts.emplace_back(t);
  return v;
}

local_property entry(const char* name, prop_value value) {
  local_property p;
  p.name = name;
  p.value = std::move(value);
  return p;
}

// The descriptive columns of one term type, in the registry's column order.
void add_term_type(const char* target, const char* modulus, const char* type, const char* error,
                   const char* missing, const char* print_string, const char* params) {
  add_property(target, "modulus", text_value(modulus));
  add_property(target, "type", text_value(type));
  // A null error becomes an entry of kind NONE: get then returns a non-null pointer, for which
  // prop_none_p still gives 1.
  add_property(target, "error", error == nullptr ? none_value() : text_value(error));
  add_property(target, "missing", text_value(missing));
  add_property(target, "print_string", text_value(print_string));
  add_property(target, "params", text_value(params));
}

void add_multiple_equivalent(const char* target, prop_value keywords, int n_keywords) {
  add_property(target, "multiple_equivalent", std::move(keywords));
  add_property(target, "n_multiple_equivalent", int_value(n_keywords));
}

}  // namespace

// Duplicates are not checked: a second entry with the same target and name would be stored but
// never found by get.
void add_property(const char* target, const char* pname, const prop_value& value) {
  global_property p;
  p.target = target;
  p.name = pname;
  p.value = value;
  G_plist.push_back(std::move(p));
}

// The result points into G_plist. A later add_property may reallocate the vector and leave the
// pointer dangling, so don't hold it across additions.
const prop_value* get(const char* target, const char* property) {
  for (const global_property& p : G_plist)
    if (p.target == target && p.name == property) return &p.value;
  return nullptr;
}

const prop_value* getf(const local_plist* list, const char* property, int num) {
  if (list == nullptr || num <= 0) return nullptr;
  // The test above keeps a negative num from turning into a huge unsigned value here, and the
  // minimum keeps a num larger than the list from reading past its end.
  const std::size_t n = std::min(static_cast<std::size_t>(num), list->size());
  for (std::size_t i = 0; i < n; ++i)
    if ((*list)[i].name == property) return &(*list)[i].value;
  return nullptr;
}

// The pointer refers to an element of a->props and can be invalidated by the next add_to_plist on
// that attribute.
const att_property* find_att_property(const att* a, const char* name) {
  for (const att_property& p : a->props)
    if (p.name == name) return &p;
  return nullptr;
}

void add_to_plist(att_DS a, const char* name, const char* type, int int_value) {
  // Naming the vector type selects the vector overload; the single int is stored as a list of one.
  add_to_plist(a, name, type, std::vector<int>{int_value});
}

void add_to_plist(att_DS a, const char* name, const char* type, const std::vector<int>& ints) {
  att_property p;
  p.name = name;
  p.type = type;
  p.int_values = ints;
  a->props.push_back(std::move(p));
}

void add_to_plist(att_DS a, const char* name, const char* type, double flt_value) {
  att_property p;
  p.name = name;
  p.type = type;
  // The value is narrowed to float, so digits beyond float precision are lost.
  p.flt_value = static_cast<float>(flt_value);
  a->props.push_back(std::move(p));
}

void add_to_plist(att_DS a, const char* name, const char* type, const char* str_value) {
  att_property p;
  p.name = name;
  p.type = type;
  p.str_value = str_value;
  a->props.push_back(std::move(p));
}

void init_properties() {
  G_plist.clear();  // filled once per run; a second call starts afresh

  // Subtypes a term accepts, per attribute type. A subtype with a conditions
  // list needs the named transform before a term can model it.
  const prop_value discrete_trans = plist_value(
      {entry("discrete", plist_value({entry("nominal", none_value()),
                                      entry("ordered", none_value()),
                                      entry("circular", none_value())})),
       entry("n_discrete", int_value(3))});
  // For "scalar", getf on the outer list with "real" and 2, then "scalar" and 3, then "transform"
  // and 1 gives "log_transform"; "location" ends at a NONE value, accepted without a transform.
  // "n_real" is 3 because it counts "location", "scalar" and the "n_scalar" entry itself; passing
  // 2 would hide "n_scalar" from getf.
  const prop_value real_trans = plist_value(
      {entry("real",
             plist_value({entry("location", none_value()),
                          entry("scalar", plist_value({entry("transform",
                                                             text_value("log_transform"))})),
                          entry("n_scalar", int_value(1))})),
       entry("n_real", int_value(3))});
  // The count 2 covers the outer list's two entries: the attribute type and its "n_" count. It
  // must change if either list above gains an outer entry.
  const auto add_trans = [](const char* target, const prop_value& trans) {
    add_property(target, "att_trans_data", trans);
    add_property(target, "n_att_trans_data", int_value(2));
  };

  add_term_type("multi_multinomial_d", "multiple", "multinomial", nullptr, "allowed", "MM_D",
                "mm_d_params_DS");
  add_trans("multi_multinomial_d", discrete_trans);
  // Only the multi types get "single_equivalent"; for the single types get returns null.
  add_property("multi_multinomial_d", "single_equivalent", text_value("single_multinomial"));
  add_multiple_equivalent(
      "multi_multinomial_d",
      texts_value({"multi_multinomial_d", "multi_multinomial_s", "multi_multinomial_choose"}), 3);

  add_term_type("multi_multinomial_s", "multiple", "multinomial", nullptr, "allowed", "MM_S",
                "mm_d_params_DS");
  add_trans("multi_multinomial_s", discrete_trans);
  add_property("multi_multinomial_s", "single_equivalent", text_value("single_multinomial"));
  add_multiple_equivalent(
      "multi_multinomial_s",
      texts_value({"multi_multinomial_s", "multi_multinomial_d", "multi_multinomial_choose"}), 3);

  add_term_type("multi_normal_cn", "multiple", "normal", "constant", "no", "MNcn",
                "mn_cn_params_DS");
  add_trans("multi_normal_cn", real_trans);
  add_property("multi_normal_cn", "single_equivalent", text_value("single_normal_cn"));
  add_multiple_equivalent("multi_normal_cn", texts_value({"multi_normal_cn"}), 1);

  add_term_type("single_multinomial", "single", "multinomial", nullptr, "allowed", "SM",
                "sm_params_DS");
  add_trans("single_multinomial", discrete_trans);
  // Unlike the multi types, which name themselves first, a single type lists only multi types
  // here.
  add_multiple_equivalent(
      "single_multinomial",
      texts_value({"multi_multinomial_d", "multi_multinomial_s", "multi_multinomial_choose"}), 3);

  add_term_type("single_normal_cn", "single", "normal", "constant", "no", "SNcn",
                "sn_cn_params_DS");
  add_trans("single_normal_cn", real_trans);
  add_multiple_equivalent("single_normal_cn", texts_value({"multi_normal_cn"}), 1);

  add_term_type("single_normal_cm", "single", "normal", "constant", "yes", "SNcm",
                "sn_cm_params_DS");
  add_trans("single_normal_cm", real_trans);
  // With no equivalents the entry is still added, as NONE with count 0, so both names can be
  // looked up for this type too.
  add_multiple_equivalent("single_normal_cm", none_value(), 0);

  // Here the target is a transform name, not a term type; it matches the "transform" text stored
  // under "scalar", so that text can be passed straight to get.
  add_property("log_transform", "n_args", int_value(1));
  add_property("log_transform", "types", texts_value({"real", "location", "scalar"}));
  add_property("log_transform", "n_types", int_value(1));
}

}  // namespace vandrel
