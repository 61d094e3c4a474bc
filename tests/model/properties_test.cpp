// tests/model/properties_test.cpp -- the property lists and the contents of
// the term-type registry.
#include "model/properties.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/header_file.h"

using namespace vandrel;

namespace {

// Builds the registry afresh and puts the run's copy back afterwards.
class PropertiesTest : public ::testing::Test {
 protected:
  // The copy must be taken before init_properties changes G_plist. Putting it back in TearDown
  // also drops the "my_target" entries one test adds, so tests that run later don't see them.
  void SetUp() override {
    saved_ = G_plist;
    init_properties();
  }
  void TearDown() override { G_plist = saved_; }

 private:
  std::vector<global_property> saved_;
};

// Null and values of another kind become a marker text, so a missing property shows as a failed
// comparison and not as a crash on a null pointer.
std::string text_of(const prop_value* v) {
  return v != nullptr && v->kind == prop_value::TEXT ? v->text : "<not a text>";
}

// -1 stands for a missing or non-integer value. This works because the numbers expected below are
// 0 or more, and it keeps a stored 0 apart from no entry.
int int_of(const prop_value* v) { return v != nullptr && v->kind == prop_value::INT ? v->number : -1; }

}  // namespace

TEST_F(PropertiesTest, DescriptiveColumnsOfEveryTermType) {
  // One row per term type, compared column by column with the registry. The two multi_multinomial
  // types share one params name, so print_string is what tells them apart here.
  const struct {
    const char* target;
    const char* modulus;
    const char* type;
    const char* error;  // null: none
    const char* missing;
    const char* print_string;
    const char* params;
  } rows[] = {
      {"multi_multinomial_d", "multiple", "multinomial", nullptr, "allowed", "MM_D", "mm_d_params_DS"},
      {"multi_multinomial_s", "multiple", "multinomial", nullptr, "allowed", "MM_S", "mm_d_params_DS"},
      {"multi_normal_cn", "multiple", "normal", "constant", "no", "MNcn", "mn_cn_params_DS"},
      {"single_multinomial", "single", "multinomial", nullptr, "allowed", "SM", "sm_params_DS"},
      {"single_normal_cn", "single", "normal", "constant", "no", "SNcn", "sn_cn_params_DS"},
      {"single_normal_cm", "single", "normal", "constant", "yes", "SNcm", "sn_cm_params_DS"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.target);
    EXPECT_EQ(r.modulus, text_of(get(r.target, "modulus")));
    EXPECT_EQ(r.type, text_of(get(r.target, "type")));
    // A term type without an error model is checked with prop_none_p, since there is no text to
    // compare.
    if (r.error == nullptr) {
      EXPECT_EQ(1, prop_none_p(get(r.target, "error")));
    } else {
      EXPECT_EQ(r.error, text_of(get(r.target, "error")));
    }
    EXPECT_EQ(r.missing, text_of(get(r.target, "missing")));
    EXPECT_EQ(r.print_string, text_of(get(r.target, "print_string")));
    EXPECT_EQ(r.params, text_of(get(r.target, "params")));
    // The list under att_trans_data has two entries: the accepted attribute type and its "n_"
    // count. The next test looks up both within this number.
    EXPECT_EQ(2, int_of(get(r.target, "n_att_trans_data")));
  }
}

// Walks the nested lists from the top: term type, attribute type, subtype, conditions. A list
// doesn't carry its own length for getf; the number comes from a sibling entry named "n_" plus the
// list's name, so each level needs the count read one level above.
TEST_F(PropertiesTest, AttributeTypesSubtypesAndTransforms) {
  const struct {
    const char* target;
    const char* att_type;
  } rows[] = {{"multi_multinomial_d", "discrete"}, {"multi_multinomial_s", "discrete"},
              {"single_multinomial", "discrete"},  {"multi_normal_cn", "real"},
              {"single_normal_cn", "real"},        {"single_normal_cm", "real"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.target);
    const prop_value* trans = get(r.target, "att_trans_data");
    ASSERT_NE(nullptr, trans);
    ASSERT_EQ(prop_value::PLIST, trans->kind);
    const int n_trans = int_of(get(r.target, "n_att_trans_data"));
    // A term type accepts one attribute type. The other must be absent, which getf reports as
    // null.
    const std::string other = std::string(r.att_type) == "real" ? "discrete" : "real";
    EXPECT_EQ(nullptr, getf(trans->plist.get(), other.c_str(), n_trans));
    const prop_value* subtypes = getf(trans->plist.get(), r.att_type, n_trans);
    ASSERT_NE(nullptr, subtypes);
    ASSERT_EQ(prop_value::PLIST, subtypes->kind);
    // Three for both types, but made up differently: discrete has nominal, ordered and circular,
    // while real has location, scalar and the n_scalar count that belongs to scalar.
    const int n_subtypes = int_of(getf(trans->plist.get(), ("n_" + std::string(r.att_type)).c_str(), n_trans));
    EXPECT_EQ(3, n_subtypes);
    const local_plist* list = subtypes->plist.get();
    if (std::string(r.att_type) == "discrete") {
      for (const char* s : {"nominal", "ordered", "circular"}) {
        const prop_value* conditions = getf(list, s, n_subtypes);
        ASSERT_NE(nullptr, conditions) << s;  // accepted, with no conditions
        // Kind NONE and a null pointer mean different things here: NONE is a subtype that is
        // accepted without conditions, null one that isn't accepted.
        EXPECT_EQ(prop_value::NONE, conditions->kind);
      }
      EXPECT_EQ(nullptr, getf(list, "location", n_subtypes));
    } else {
      const prop_value* location = getf(list, "location", n_subtypes);
      ASSERT_NE(nullptr, location);
      EXPECT_EQ(prop_value::NONE, location->kind);
      const prop_value* scalar = getf(list, "scalar", n_subtypes);
      ASSERT_NE(nullptr, scalar);
      ASSERT_EQ(prop_value::PLIST, scalar->kind);
      // The single condition on a scalar is its transform. It is why a normal term over a scalar
      // attribute is modelled through a derived log attribute.
      const int n_conditions = int_of(getf(list, "n_scalar", n_subtypes));
      EXPECT_EQ(1, n_conditions);
      EXPECT_EQ("log_transform", text_of(getf(scalar->plist.get(), "transform", n_conditions)));
      EXPECT_EQ(nullptr, getf(list, "nominal", n_subtypes));
    }
  }
  // The transform's name is a target in the registry as well, next to the term types.
  EXPECT_EQ(1, int_of(get("log_transform", "n_args")));
  EXPECT_EQ(1, int_of(get("log_transform", "n_types")));
  const prop_value* types = get("log_transform", "types");
  ASSERT_NE(nullptr, types);
  // The attribute type comes first and its subtypes follow. n_types is 1 although the list holds
  // three strings, so it must not be used as the length of texts.
  EXPECT_EQ((std::vector<std::string>{"real", "location", "scalar"}), types->texts);
}

TEST_F(PropertiesTest, EquivalentTermTypes) {
  // A multi type names itself first among its multiple equivalents, so the two multi_multinomial
  // rows hold the same names in a different order.
  const struct {
    const char* target;
    const char* single;  // null: not added
    std::vector<std::string> multiple;
  } rows[] = {
      {"multi_multinomial_d", "single_multinomial",
       {"multi_multinomial_d", "multi_multinomial_s", "multi_multinomial_choose"}},
      {"multi_multinomial_s", "single_multinomial",
       {"multi_multinomial_s", "multi_multinomial_d", "multi_multinomial_choose"}},
      {"multi_normal_cn", "single_normal_cn", {"multi_normal_cn"}},
      {"single_multinomial", nullptr,
       {"multi_multinomial_d", "multi_multinomial_s", "multi_multinomial_choose"}},
      {"single_normal_cn", nullptr, {"multi_normal_cn"}},
      {"single_normal_cm", nullptr, {}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.target);
    if (r.single == nullptr) {
      // For the single types the entry is absent altogether, so get gives null; compare the
      // multiple_equivalent check below, which goes through prop_none_p.
      EXPECT_EQ(nullptr, get(r.target, "single_equivalent"));
    } else {
      EXPECT_EQ(r.single, text_of(get(r.target, "single_equivalent")));
    }
    // The count has to follow the list. For single_normal_cm it must be a stored 0, since a
    // missing entry would read as -1.
    EXPECT_EQ(static_cast<int>(r.multiple.size()), int_of(get(r.target, "n_multiple_equivalent")));
    const prop_value* multiple = get(r.target, "multiple_equivalent");
    if (r.multiple.empty()) {
      EXPECT_EQ(1, prop_none_p(multiple));
    } else {
      ASSERT_NE(nullptr, multiple);
      EXPECT_EQ(r.multiple, multiple->texts);
    }
  }
}

TEST_F(PropertiesTest, FirstEntryWinsAndMissingNamesGiveNone) {
  // Two values under one name, told apart by their text, serve both for the registry and for the
  // local list further down.
  prop_value first, second;
  first.kind = second.kind = prop_value::TEXT;
  first.text = "first";
  second.text = "second";
  // Adding a name again doesn't replace the value: lookups keep giving the first, so a property
  // cannot be changed by adding it once more.
  add_property("my_target", "color", first);
  add_property("my_target", "color", second);
  EXPECT_EQ("first", text_of(get("my_target", "color")));
  // Three ways to miss: a name not on a known target, a name not on a built-in term type, and an
  // unknown target. Each gives null.
  EXPECT_EQ(nullptr, get("my_target", "size"));
  EXPECT_EQ(nullptr, get("single_normal_cn", "colour"));
  EXPECT_EQ(nullptr, get("no_such_target", "modulus"));

  // The same rules for getf, which searches a list handed to it and takes the number of entries to
  // look at as an argument.
  local_plist list(2);
  list[0].name = "a";
  list[0].value = first;
  list[1].name = "a";
  list[1].value = second;
  EXPECT_EQ("first", text_of(getf(&list, "a", 2)));
  EXPECT_EQ(nullptr, getf(&list, "a", 0));  // a count of 0 finds nothing
  EXPECT_EQ(nullptr, getf(&list, "b", 2));
  EXPECT_EQ(nullptr, getf(nullptr, "a", 2));
  // Entry 0 no longer matches, so the one "a" left is at position 1: a count of 1 stops before it,
  // and a count of 5 reaches it and must not run past the two entries.
  list[0].name = "z";
  EXPECT_EQ(nullptr, getf(&list, "a", 1));  // only the first num entries are searched
  EXPECT_EQ("second", text_of(getf(&list, "a", 5)));  // a count beyond the list stops at its end
}

// Works on an attribute's own list and not on the registry, so it needs no fixture to save and
// restore G_plist.
TEST(PropertiesAttribute, AddToPlistAppendsAndFindReturnsTheFirst) {
  att a;
  // The value type picks the field: a double goes to flt_value, an int or a vector of ints to
  // int_values, a string to str_value. The single int 7 is thus read back as a list of one.
  add_to_plist(&a, "zero_point", "flt", 0.5);
  add_to_plist(&a, "source", "int", std::vector<int>{2, 3});
  add_to_plist(&a, "n_att", "int", 7);
  add_to_plist(&a, "source_sub_type", "str", "scalar");
  add_to_plist(&a, "zero_point", "flt", 9.0);
  // Five calls under four names give five entries: the second zero_point is kept, but lookups
  // don't reach it.
  ASSERT_EQ(5, att_n_props(&a));
  const att_property* zero = find_att_property(&a, "zero_point");
  ASSERT_NE(nullptr, zero);
  EXPECT_EQ("flt", zero->type);
  // 0.5 is exact in binary, so the narrowing from double to float allows a plain equality check.
  EXPECT_EQ(0.5f, zero->flt_value);
  EXPECT_EQ((std::vector<int>{2, 3}), find_att_property(&a, "source")->int_values);
  EXPECT_EQ((std::vector<int>{7}), find_att_property(&a, "n_att")->int_values);
  EXPECT_EQ("scalar", find_att_property(&a, "source_sub_type")->str_value);
  EXPECT_EQ(nullptr, find_att_property(&a, "range"));
}
