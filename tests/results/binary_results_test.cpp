// tests/results/binary_results_test.cpp -- the binary form of classification
// sequences: the bytes of a tiny sequence checked field by field by a
// decoder written from the layout tables below (not from the writer), round
// trips of every term family that keep texts with blanks, slots without
// content read back without effect, every prefix of a file refused, and a
// table of damaged files each refused with its message.
#include "results/binary_results.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "clsf_fixture.h"
#include "frame/globals.h"
#include "prefix_reads.h"
#include "results/results_io.h"
#include "test_support.h"

using namespace vandrel;
using vandrel_test::built_clsfs;
using vandrel_test::text_of;

namespace {

// An index list holding nothing but its terminator. Passed as the last argument of load_clsf_seq,
// it lets the whole sequence through: the round trip test gets both of its classifications back.
const int ALL[] = {END_OF_INT_LIST};
// Names the stream in the reader's messages; the bytes themselves come from a stream already open.
// The expected messages in the damage table spell this name out, so the two must change together.
const char* const kFileName = "/tmp/test.reb";

// ---------------------------------------------------------------- the layout

enum field_kind { I32, F32, F64, TEXT, REF, ALIGN, BYTE };

// One row of a layout table. decode and tparm_fields rely on the rows standing in offset order,
// each starting where the one before it ends.
struct field {
  std::string name;
  // Byte offset from the start of the record's body, so the 8-byte header is not counted.
  int at;
  int width;
  // Decides both how decode reads the bytes and whether they carry a value: REF and ALIGN bytes
  // must be zero and yield none.
  field_kind kind;
};

// 52 bytes, as the last slot begins at 48 and is 4 wide. Each REF is a 4-byte slot written as
// zero; what it stands for, such as the database or the classes, follows in records of its own.
const std::vector<field> kClsfFields = {
    {"log_p_x_h_pi_theta", 0, 8, F64}, {"log_a_x_h", 8, 8, F64},   {"database", 16, 4, REF},
    {"num_models", 20, 4, I32},        {"models", 24, 4, REF},     {"n_classes", 28, 4, I32},
    {"classes", 32, 4, REF},           {"min_class_wt", 36, 4, F32}, {"reports", 40, 4, REF},
    {"next", 44, 4, REF},              {"checkpoint", 48, 4, REF}};

// 380 bytes. The three single characters end at 355, and one alignment byte brings num_tsp to 356,
// a multiple of 4.
const std::vector<field> kDatabaseFields = {{"data_file", 0, 160, TEXT},
                                            {"header_file", 160, 160, TEXT},
                                            {"n_data", 320, 4, I32},
                                            {"n_atts", 324, 4, I32},
                                            {"input_n_atts", 328, 4, I32},
                                            {"allo_n_atts", 332, 4, I32},
                                            {"compressed_p", 336, 4, I32},
                                            {"att_info", 340, 4, REF},
                                            {"data", 344, 4, REF},
                                            {"datum_length", 348, 4, REF},
                                            {"separator_char", 352, 1, BYTE},
                                            {"comment_char", 353, 1, BYTE},
                                            {"unknown_token", 354, 1, BYTE},
                                            {"align", 355, 1, ALIGN},
                                            {"num_tsp", 356, 4, I32},
                                            {"translations_supplied_p", 360, 4, REF},
                                            {"num_invalid_value_errors", 364, 4, I32},
                                            {"invalid_value_errors", 368, 4, REF},
                                            {"num_incomplete_datum", 372, 4, I32},
                                            {"incomplete_datum", 376, 4, REF}};

// 172 bytes. Three texts of 41 bytes, 40 characters and a zero byte each, end at 123, so one
// alignment byte is needed before the slot at 124.
const std::vector<field> kAttFields = {
    {"type", 0, 41, TEXT},      {"sub_type", 41, 41, TEXT},   {"dscrp", 82, 41, TEXT},
    {"align", 123, 1, ALIGN},   {"r_statistics", 124, 4, REF}, {"d_statistics", 128, 4, REF},
    {"n_props", 132, 4, I32},   {"range", 136, 4, I32},       {"zero_point", 140, 4, F32},
    {"n_trans", 144, 4, I32},   {"translations", 148, 4, REF}, {"rel_error", 152, 4, F32},
    {"props", 156, 4, REF},     {"warnings_and_errors", 160, 4, REF},
    {"error", 164, 4, F32},     {"missing", 168, 4, I32}};

// 20 bytes of plain values with no slot or padding, which is why the test that fills slots passes
// over this record type.
const std::vector<field> kRealStatsFields = {{"count", 0, 4, I32},
                                             {"mx", 4, 4, F32},
                                             {"mn", 8, 4, F32},
                                             {"mean", 12, 4, F32},
                                             {"var", 16, 4, F32}};

// 12 bytes. The counts behind the observed slot come in the next record, as range ints: a range of
// 2 gives a body of 8 bytes.
const std::vector<field> kDiscreteStatsFields = {
    {"range", 0, 4, I32}, {"n_observed", 4, 4, I32}, {"observed", 8, 4, REF}};

// 108 bytes. Both 41-byte texts are followed by 3 alignment bytes: 0 + 41 + 3 = 44 and 48 + 41 + 3
// = 92. The two rows named "align" do not clash in decode, since neither yields a value.
const std::vector<field> kWarnErrFields = {{"unspecified_dummy_warning", 0, 41, TEXT},
                                           {"align", 41, 3, ALIGN},
                                           {"unused_translators_warning", 44, 4, REF},
                                           {"single_valued_warning", 48, 41, TEXT},
                                           {"align", 89, 3, ALIGN},
                                           {"num_expander_warnings", 92, 4, I32},
                                           {"model_expander_warnings", 96, 4, REF},
                                           {"num_expander_errors", 100, 4, I32},
                                           {"model_expander_errors", 104, 4, REF}};

// 588 bytes. The 160-byte file names already end on multiples of 4 (48 + 160 = 208), so only the
// 41-byte id needs padding.
const std::vector<field> kModelFields = {
    {"id", 0, 41, TEXT},          {"align", 41, 3, ALIGN},          {"expanded_terms", 44, 4, I32},
    {"model_file", 48, 160, TEXT}, {"file_index", 208, 4, I32},     {"database", 212, 4, REF},
    {"data_file", 216, 160, TEXT}, {"header_file", 376, 160, TEXT}, {"n_data", 536, 4, I32},
    {"compressed_p", 540, 4, I32}, {"n_terms", 544, 4, I32},        {"terms", 548, 4, REF},
    {"n_att_locs", 552, 4, I32},  {"att_locs", 556, 4, REF},        {"n_att_ignore_ids", 560, 4, I32},
    {"att_ignore_ids", 564, 4, REF}, {"num_priors", 568, 4, I32},   {"priors", 572, 4, REF},
    {"num_class_store", 576, 4, I32}, {"class_store", 580, 4, REF}, {"global_clsf", 584, 4, REF}};

// 76 bytes. The two doubles sit at 16 and 24, both multiples of 8, behind four floats that need no
// padding.
const std::vector<field> kClassFields = {
    {"w_j", 0, 4, F32},          {"log_w_j", 4, 4, F32},
    {"pi_j", 8, 4, F32},         {"log_pi_j", 12, 4, F32},
    {"log_a_w_s_h_pi_theta", 16, 8, F64}, {"log_a_w_s_h_j", 24, 8, F64},
    {"known_parms_p", 32, 4, I32}, {"num_tparms", 36, 4, I32},
    {"tparms", 40, 4, REF},      {"num_i_values", 44, 4, I32},
    {"i_values", 48, 4, REF},    {"i_sum", 52, 4, F32},
    {"max_i_value", 56, 4, F32}, {"num_wts", 60, 4, I32},
    {"wts", 64, 4, REF},         {"model", 68, 4, REF},
    {"next", 72, 4, REF}};

// 12 bytes: three ints and nothing else.
const std::vector<field> kCheckpointFields = {{"accumulated_try_time", 0, 4, I32},
                                              {"current_try_j_in", 4, 4, I32},
                                              {"current_cycle", 8, 4, I32}};

// The term record: its fields around the 88-byte parameter union at 8, whose
// fields depend on the type code at 4. Union offsets are from the record.
std::vector<field> tparm_fields(int tppt) {
  // These two rows stay first. expect_class_group takes the family's own fields from index 2 on,
  // so a row added here would shift the names it pairs with values.
  std::vector<field> f = {{"n_atts", 0, 4, I32}, {"tppt", 4, 4, I32}};
  // Lays the names out as consecutive floats from the start of the union: the name at index i goes
  // to 8 + 4 * i, so "sigma", index 3 of the list below, lands at 20.
  const auto floats = [&f](const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); i++) {
      f.push_back({names[i], 8 + 4 * static_cast<int>(i), 4, F32});
    }
  };
  // The order is the layout. The values array in expect_class_group follows it name by name, and
  // the damage table reaches sigma by its index here. SN_CM holds the same run four floats later.
  const std::vector<std::string> sn_cn = {
      "weighted_mean",     "weighted_var",      "mean",           "sigma",
      "log_sigma",         "variance",          "log_variance",   "inv_variance",
      "ll_min_diff",       "skewness",          "kurtosis",       "prior_sigma_min_2",
      "prior_mean_mean",   "prior_mean_sigma",  "prior_sigmas_term", "prior_sigma_max_2",
      "prior_mean_var"};
  // Stays 8 for a type code without a branch below, which makes the whole 88-byte union one ALIGN
  // row.
  int union_end = 8;  // the end of the family's fields
  if (tppt == SM) {
    f.insert(f.end(), {{"gamma_term", 8, 4, F32},
                       {"range", 12, 4, I32},
                       {"range_m1", 16, 4, F32},
                       {"inv_range", 20, 4, F32},
                       {"range_factor", 24, 4, F32},
                       {"val_wts", 28, 4, REF},
                       {"val_probs", 32, 4, REF},
                       {"val_log_probs", 36, 4, REF}});
    // Eight fields of 4 bytes from 8 on. The last three are slots for vectors that follow the
    // record as three float records.
    union_end = 40;
  } else if (tppt == SN_CN) {
    floats(sn_cn);
    union_end = 8 + 4 * 17;
  } else if (tppt == SN_CM) {
    std::vector<std::string> names = {"known_wt", "known_prob", "known_log_prob",
                                      "unknown_log_prob"};
    names.insert(names.end(), sn_cn.begin(), sn_cn.end());
    names.push_back("prior_known_prior");
    floats(names);
    // 4 + 17 + 1 = 22 floats end at 96, so this family fills the union and gets no "union rest"
    // row.
    union_end = 8 + 4 * 22;
  } else if (tppt == MN_CN) {
    f.insert(f.end(), {{"ln_root", 8, 4, F32}, {"log_ranges", 12, 4, F32}});
    // Each slot is placed 4 bytes after the row added just before it: emp_means at 12 + 4 = 16,
    // and so on to min_sigma_2s at 48, which ends at 52.
    for (const char* ref : {"emp_means", "emp_covar", "means", "covariance", "factor", "values",
                            "temp_v", "temp_m", "min_sigma_2s"}) {
      f.push_back({ref, f.back().at + 4, 4, REF});
    }
    union_end = 52;
  }
  // Covers what the family leaves of the union, so that the table still tiles the record. For
  // SN_CN that is 96 - 76 = 20 bytes, which decode requires to be zero.
  if (union_end < 96) f.push_back({"union rest", union_end, 96 - union_end, ALIGN});
  // These fields are the same for every family and bring the record to 172 bytes.
  f.insert(f.end(), {{"collect", 96, 4, I32},       {"n_term", 100, 4, I32},
                     {"n_att", 104, 4, I32},         {"n_att_indices", 108, 4, I32},
                     {"n_datum", 112, 4, I32},       {"n_data", 116, 4, I32},
                     {"w_j", 120, 4, F32},           {"ranges", 124, 4, F32},
                     {"class_wt", 128, 4, F32},      {"disc_scale", 132, 4, F32},
                     {"log_pi", 136, 4, F32},        {"log_att_delta", 140, 4, F32},
                     {"log_delta", 144, 4, F32},     {"wts", 148, 4, REF},
                     {"datum", 152, 4, REF},         {"att_indices", 156, 4, REF},
                     {"data", 160, 4, REF},          {"wt_m", 164, 4, F32},
                     {"log_marginal", 168, 4, F32}});
  return f;
}

// ---------------------------------------------------------------- the decoder

std::uint32_t le_u32(const std::string& b, std::size_t at) {
  // Assembles the value byte by byte, lowest first, so the result does not depend on the byte
  // order of the machine: 04 01 00 00 gives 4 + 256 = 260. The caller must see to it that four
  // bytes lie at the offset; operator[] does not check.
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; i++) {
    // The cast to unsigned char comes first because a plain char may be signed: 0xa5 would
    // otherwise widen to 0xffffffa5 and set the bits of all higher bytes.
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  }
  return v;
}
// The bit pattern is taken as a signed value, so ff ff ff ff reads as -1.
int le_int(const std::string& b, std::size_t at) { return static_cast<int>(le_u32(b, at)); }

// Overwrites four bytes in place and never lengthens the string, so the bytes must exist already;
// text_record allots its header before calling this. Shifting the unsigned copy gives negative
// values their two's complement bytes.
void put_le_int(std::string* b, std::size_t at, int v) {
  const std::uint32_t u = static_cast<std::uint32_t>(v);
  for (std::size_t i = 0; i < 4; i++) (*b)[at + i] = static_cast<char>((u >> (8 * i)) & 0xff);
}

// One record of a file: header type and length, and where its body begins.
struct record {
  int type = 0;
  int length = 0;
  // Offset in the whole file. The header starts 8 bytes earlier, which the prefix and damage
  // helpers use to reach it.
  std::size_t body_at = 0;
  // A copy of the bytes, so editing the file string later leaves it as it was.
  std::string body;
};

// Walks the file header by header, trusting each length to lead to the next one. A record of
// length 0, such as the closing header, gives an empty body and moves on by 8 bytes.
std::vector<record> records_of(const std::string& file) {
  std::vector<record> records;
  std::size_t at = 0;
  // Stops when fewer than 8 bytes are left. Such a remainder is not dropped silently, as the check
  // after the loop then finds the position short of the file size.
  while (at + 8 <= file.size()) {
    record r;
    r.type = le_int(file, at);
    r.length = le_int(file, at + 4);
    r.body_at = at + 8;
    // If the length runs past the end of the file, substr cuts the body short, but the position
    // still advances by the full length and the check after the loop fails.
    r.body = file.substr(r.body_at, static_cast<std::size_t>(r.length));
    at = r.body_at + static_cast<std::size_t>(r.length);
    records.push_back(r);
  }
  EXPECT_EQ(at, file.size()) << "bytes after the last whole record";
  return records;
}

// A record as "type:length", a text record as "1:text" (its length checked
// to be the text's and its zero byte).
std::vector<std::string> outline(const std::vector<record>& records) {
  std::vector<std::string> lines;
  for (const record& r : records) {
    if (r.type == CHAR_TYPE) {
      // The text ends at the first zero byte, and the length check that follows catches both ways
      // of being wrong: with no zero byte the text is as long as the body, and with an early one
      // it is shorter than the body less one. "red" needs a body of 4.
      const std::string text = r.body.substr(0, r.body.find('\0'));
      EXPECT_EQ(text.size() + 1, r.body.size()) << text;
      EXPECT_EQ('\0', r.body.back()) << text;
      lines.push_back("1:" + text);
    } else {
      lines.push_back(std::to_string(r.type) + ":" + std::to_string(r.length));
    }
  }
  return lines;
}

// Nine significant digits tell any two floats apart, so comparing these texts is as strict as
// comparing the values. Exact values print short (5.5 gives "5.5"), but 3.2f does not, so
// expectations for such values go through this function too.
std::string float_text(float x) {
  char s[40];
  std::snprintf(s, sizeof s, "%.9g", static_cast<double>(x));
  return s;
}
// Seventeen digits do for doubles what nine do for floats.
std::string double_text(double x) {
  char s[40];
  std::snprintf(s, sizeof s, "%.17g", x);
  return s;
}

// Every field of the body by its name, as text. The table must tile the
// body; reference slots, alignment bytes and the bytes after a text's zero
// byte must be zero.
std::map<std::string, std::string> decode(const std::string& body,
                                          const std::vector<field>& fields) {
  std::map<std::string, std::string> values;
  int at = 0;
  for (const field& f : fields) {
    // Catches gaps, overlaps and rows out of order in the table itself, so a slip there is not
    // taken for a fault of the writer.
    EXPECT_EQ(at, f.at) << f.name << " does not follow the field before it";
    at = f.at + f.width;
    const std::string bytes = body.substr(static_cast<std::size_t>(f.at),
                                          static_cast<std::size_t>(f.width));
    // The low four bytes, shared by the numeric kinds. Narrower fields get 0 and do not use it,
    // which also avoids reading past a one-byte field at the end of a body.
    const std::uint32_t u = f.width >= 4 ? le_u32(body, static_cast<std::size_t>(f.at)) : 0;
    switch (f.kind) {
      case I32:
        values[f.name] = std::to_string(static_cast<int>(u));
        break;
      case F32: {
        float x = 0.0f;
        // Copies the bits; a cast would convert the integer's value to a float.
        std::memcpy(&x, &u, 4);
        values[f.name] = float_text(x);
        break;
      }
      case F64: {
        // The low word comes first in the file, so the word at offset + 4 supplies the upper 32
        // bits. It is widened before the shift, since shifting a 32-bit value by 32 is undefined.
        const std::uint64_t v =
            u | static_cast<std::uint64_t>(le_u32(body, static_cast<std::size_t>(f.at) + 4)) << 32;
        double x = 0.0;
        std::memcpy(&x, &v, 8);
        values[f.name] = double_text(x);
        break;
      }
      case TEXT: {
        const std::size_t zero = bytes.find('\0');
        EXPECT_NE(std::string::npos, zero) << f.name << " has no zero byte";
        values[f.name] = bytes.substr(0, zero);
        // The rest of the field, from the zero byte on, must be zeros. Without this, leftover
        // bytes behind a short text would go unseen, as the value stops at the zero byte.
        EXPECT_EQ(std::string(bytes.size() - zero, '\0'), bytes.substr(zero))
            << f.name << ": bytes after the zero byte";
        break;
      }
      case BYTE:
        // Kept as the raw character, so the expected maps show a separator as " " and not as its
        // code.
        values[f.name] = bytes;
        break;
      case REF:
      case ALIGN:
        // No value is stored, so expected maps leave these fields out; they are checked here and
        // nowhere else.
        EXPECT_EQ(std::string(bytes.size(), '\0'), bytes) << f.name << " is not zero";
        break;
    }
  }
  // With the rows known to be gapless, the end of the last one must be the body's size; a record
  // that grew or shrank shows up here.
  EXPECT_EQ(static_cast<int>(body.size()), at) << "the table does not cover the body";
  return values;
}

// The fields of the table whose values are given; every field that has a
// value must be given, except those named in masked.
void expect_fields(const record& r, const std::vector<field>& fields,
                   const std::map<std::string, std::string>& expected,
                   const std::vector<std::string>& masked = {}) {
  std::map<std::string, std::string> got = decode(r.body, fields);
  // Masking removes the field from the decoded side only, so a masked name must not be in the
  // expected map either.
  for (const std::string& m : masked) got.erase(m);
  // Comparing whole maps fails on a missing name as well as on a wrong value, so a field added to
  // a table needs an expected value in every caller.
  EXPECT_EQ(expected, got);
}

// Gives the same decimal text that decode produces for an I32 field. A local variable named i
// would hide it.
std::string i(int v) { return std::to_string(v); }

// Rebuilds the floats from their bits, so the comparison with the vectors in memory is exact. A
// body of 8 bytes gives two values, an empty one gives none.
std::vector<float> floats_of(const record& r) {
  std::vector<float> v(r.body.size() / 4);
  for (std::size_t k = 0; k < v.size(); k++) {
    const std::uint32_t u = le_u32(r.body, 4 * k);
    std::memcpy(&v[k], &u, 4);
  }
  return v;
}

// ---------------------------------------------------------------- fixtures

// The tiny sequence with a dummy attribute after its discrete and real ones.
built_clsfs tiny_with_dummy() {
  // The caller must call release on the result. Both attribute counts are raised along with the
  // new entry at index 2, so the writer takes it in: the first test finds a third attribute record
  // and 3 in both fields.
  built_clsfs b = vandrel_test::build_tiny_clsfs();
  b.db->att_info[2] = vandrel_test::fixture_att(2, "dummy", "nil", "unused column", 0);
  b.db->n_atts = 3;
  b.db->input_n_atts = 3;
  return b;
}

// The returned string may hold zero bytes, so it has to be handled by its size and not as a C
// string. The sequence is only read and remains the caller's.
std::string binary_of(const std::vector<clsf_DS>& seq) {
  vandrel_test::CapturedStream out;
  dump_clsf_seq(seq.data(), static_cast<int>(seq.size()), out.fp());
  return out.text();
}

// The caller frees the returned sequence with free_clsf_seq. For a refused file control does not
// come back from the load, so tests of damaged bytes call this only within a death test, which
// runs it in a child process.
std::vector<clsf_DS> load_bytes(const std::string& bytes) {
  std::FILE* fp = vandrel_test::stream_of(bytes);
  std::vector<clsf_DS> seq = load_clsf_seq(fp, kFileName, 0, 0, 0, ALL);
  std::fclose(fp);
  return seq;
}

// The same load in the shape read_prefixes_in_child takes. Unlike load_bytes it does not close the
// stream, which it did not open.
std::vector<clsf_DS> load_prefix(std::FILE* fp) { return load_clsf_seq(fp, kFileName, 0, 0, 0, ALL); }

class BinaryResultsTest : public ::testing::Test {
 private:
  // Built anew before each test body and destroyed after it, as googletest makes a fresh fixture
  // object per test.
  vandrel_test::QuietStreams quiet_;
};

using BinaryResultsDeathTest = BinaryResultsTest;

// The fields a class record holds, from the class.
std::map<std::string, std::string> class_values(const class_record* c) {
  // Follows the rules of expect_fields: slots are left out and every valued field is present. The
  // three i_value fields are fixed at zero and not taken from the class, so the file must hold
  // zeros there.
  return {{"w_j", float_text(c->w_j)},
          {"log_w_j", float_text(c->log_w_j)},
          {"pi_j", float_text(c->pi_j)},
          {"log_pi_j", float_text(c->log_pi_j)},
          {"log_a_w_s_h_pi_theta", double_text(c->log_a_w_s_h_pi_theta)},
          {"log_a_w_s_h_j", double_text(c->log_a_w_s_h_j)},
          {"known_parms_p", i(c->known_parms_p)},
          {"num_tparms", i(class_num_tparms(c))},
          {"num_i_values", "0"},
          {"i_sum", "0"},
          {"max_i_value", "0"},
          {"num_wts", i(c->num_wts)}};
}

// The fields every term record holds, from the record.
std::map<std::string, std::string> tparm_common_values(const new_term_params* t) {
  // Leaves out the parameter union between tppt and collect; the caller adds the family's fields
  // before comparing.
  return {{"n_atts", i(t->n_atts)},
          {"tppt", i(static_cast<int>(t->tppt))},
          {"collect", i(t->collect)},
          {"n_term", i(t->n_term)},
          {"n_att", i(t->n_att)},
          {"n_att_indices", i(t->n_att_indices)},
          {"n_datum", i(t->n_datum)},
          {"n_data", i(t->n_data)},
          {"w_j", float_text(t->w_j)},
          {"ranges", float_text(t->ranges)},
          {"class_wt", float_text(t->class_wt)},
          {"disc_scale", float_text(t->disc_scale)},
          {"log_pi", float_text(t->log_pi)},
          {"log_att_delta", float_text(t->log_att_delta)},
          {"log_delta", float_text(t->log_delta)},
          {"wt_m", float_text(t->wt_m)},
          {"log_marginal", float_text(t->log_marginal)}};
}

// Checks the records of one class group from index k on; returns the index
// after it.
std::size_t expect_class_group(const std::vector<record>& recs, std::size_t k,
                               const class_record* c) {
  // Names the starting record in any failure below, since the same checks run for several classes.
  SCOPED_TRACE("class group at record " + std::to_string(k));
  // k moves on by one for each record consumed, so the order of these calls is the order of the
  // file: the class, each term with its vectors, then the model index. The first class of the tiny
  // sequence takes 1 + 4 + 1 + 1 = 7 records.
  expect_fields(recs[k++], kClassFields, class_values(c));
  for (const new_term_params* t : c->tparms) {
    std::map<std::string, std::string> want = tparm_common_values(t);
    // Two families are told apart here: a term that is not SM is read through sn_cn. A fixture
    // with SN_CM or MN_CN terms would need a branch of its own before it could be checked this
    // way.
    if (t->tppt == SM) {
      want.insert({{"gamma_term", float_text(t->sm.gamma_term)},
                   {"range", i(t->sm.range)},
                   {"range_m1", float_text(t->sm.range_m1)},
                   {"inv_range", float_text(t->sm.inv_range)},
                   {"range_factor", float_text(t->sm.range_factor)}});
      expect_fields(recs[k++], tparm_fields(SM), want);
      // The vectors follow their term record in the order of its three slots. With two values each
      // they are the three "2:8" entries of the outlines.
      EXPECT_EQ(t->sm.val_wts, floats_of(recs[k++]));
      EXPECT_EQ(t->sm.val_probs, floats_of(recs[k++]));
      EXPECT_EQ(t->sm.val_log_probs, floats_of(recs[k++]));
    } else {
      const sn_cn_param& p = t->sn_cn;
      // Must keep the order of the name list in tparm_fields, because the loop below pairs the two
      // by position.
      const float values[] = {p.weighted_mean,     p.weighted_var,      p.mean,
                              p.sigma,             p.log_sigma,         p.variance,
                              p.log_variance,      p.inv_variance,      p.ll_min_diff,
                              p.skewness,          p.kurtosis,          p.prior_sigma_min_2,
                              p.prior_mean_mean,   p.prior_mean_sigma,  p.prior_sigmas_term,
                              p.prior_sigma_max_2, p.prior_mean_var};
      const std::vector<field> fields = tparm_fields(SN_CN);
      // The 2 skips n_atts and tppt. At v = 3 this takes fields[5], which is sigma at offset 20.
      for (std::size_t v = 0; v < 17; v++) want[fields[2 + v].name] = float_text(values[v]);
      expect_fields(recs[k++], fields, want);
    }
  }
  // A class is tied to its model by this index alone, as its model slot is zero. The group ends
  // with this one-int record, whose type and size the next line checks.
  EXPECT_EQ(i(c->model->file_index), i(le_int(recs[k].body, 0)));
  EXPECT_EQ("0:4", outline({recs[k]})[0]);
  return k + 1;
}

}  // namespace

// ---------------------------------------------------------------- golden bytes

TEST_F(BinaryResultsTest, TinySequenceHasEveryFieldAtItsOffset) {
  built_clsfs tiny = tiny_with_dummy();
  tiny.models[0]->expanded_terms = 1750000000;  // a time, masked below
  const database* db = tiny.db;
  const model* m = tiny.models[0];
  // Type and body length of each record, in file order. The discrete attribute brings its
  // statistics, two counts, two translations and a warnings record with two "NULL" texts; the real
  // one has no counts or translations; the dummy has only an empty 9:0. Then come the model, two
  // classes and the checkpoint.
  const std::vector<std::string> clsf_0_outline = {
      "13:52",  "11:380", "10:172", "8:12",   "0:8",    "1:red",  "1:blue", "6:108",
      "1:NULL", "1:NULL", "10:172", "7:20",   "6:108",  "1:NULL", "1:NULL", "10:172",
      "9:0",    "12:588", "4:76",   "15:172", "2:8",    "2:8",    "2:8",    "15:172",
      "0:4",    "4:76",   "15:172", "2:8",    "2:8",    "2:8",    "15:172", "0:4",
      "14:12"};
  // The second classification does not repeat the database and model: two keyword texts refer back
  // to those of the first. It has one class, so one group stands before its checkpoint.
  const std::vector<std::string> clsf_1_outline = {
      "13:52", "1:database_DS_ptr", "1:model_DS_ptr 0", "4:76", "15:172", "2:8",
      "2:8",   "2:8",               "15:172",           "0:4",  "14:12"};

  // One classification, then two, so that the opening lines and the closing header are checked for
  // both lengths and the back references appear only with the second.
  for (const std::size_t num : {1u, 2u}) {
    SCOPED_TRACE(num);
    // Copies pointers only. The classifications still belong to tiny, so nothing is freed inside
    // the loop.
    const std::vector<clsf_DS> seq(tiny.seq.begin(), tiny.seq.begin() + static_cast<long>(num));
    const std::vector<record> recs = records_of(binary_of(seq));
    std::vector<std::string> want = {num == 1 ? "1:# ordered sequence of clsf_DS's: 0 -> 0"
                                              : "1:# ordered sequence of clsf_DS's: 0 -> 1",
                                     "1:# clsf_DS 0: log_a_x_h = -3.0500000e+01"};
    if (num == 2) want.push_back("1:# clsf_DS 1: log_a_x_h = -3.1750000e+01");
    want.push_back("1:vd_version 2.7");
    want.insert(want.end(), clsf_0_outline.begin(), clsf_0_outline.end());
    if (num == 2) want.insert(want.end(), clsf_1_outline.begin(), clsf_1_outline.end());
    want.push_back("13:0");  // the closing header, no body
    // Has to stop the test on a mismatch: the code below indexes recs and decodes bodies without
    // bounds checks, relying on the count, types and lengths settled here.
    ASSERT_EQ(want, outline(recs));

    // Skips the opening texts: the sequence line, one line per classification and the version.
    // With two classifications those are records 0 to 3, and the first classification is record 4.
    std::size_t k = num + 2;
    const auto clsf_values = [](const classification* c) {
      return std::map<std::string, std::string>{
          {"log_p_x_h_pi_theta", double_text(c->log_p_x_h_pi_theta)},
          {"log_a_x_h", double_text(c->log_a_x_h)},
          {"num_models", i(clsf_num_models(c))},
          {"n_classes", i(c->n_classes)},
          {"min_class_wt", float_text(c->min_class_wt)}};
    };
    expect_fields(recs[k++], kClsfFields, clsf_values(seq[0]));
    expect_fields(recs[k++], kDatabaseFields,
                  {{"data_file", "/data/tiny.db2"},
                   {"header_file", "/data/tiny.hd2"},
                   {"n_data", "10"},
                   {"n_atts", "3"},
                   {"input_n_atts", "3"},
                   {"allo_n_atts", "50"},  // as kept: create_database's table
                   {"compressed_p", "0"},
                   {"separator_char", " "},
                   {"comment_char", ";"},
                   {"unknown_token", "?"},
                   {"num_tsp", "0"},
                   {"num_invalid_value_errors", "0"},
                   {"num_incomplete_datum", "0"}});
    // Shared by the discrete and the real attribute. The slots for expander messages are left out,
    // as decode gives them no value.
    const std::map<std::string, std::string> no_warnings = {
        {"unspecified_dummy_warning", ""}, {"single_valued_warning", ""},
        {"num_expander_warnings", "0"},    {"num_expander_errors", "0"}};
    // The discrete attribute: statistics, counts, two translations.
    expect_fields(recs[k++], kAttFields,
                  {{"type", "discrete"}, {"sub_type", "nominal"}, {"dscrp", "colour"},
                   {"n_props", "0"}, {"range", "2"}, {"zero_point", "0"}, {"n_trans", "2"},
                   {"rel_error", "0"}, {"error", "0"}, {"missing", "0"}});
    expect_fields(recs[k++], kDiscreteStatsFields, {{"range", "2"}, {"n_observed", "2"}});
    // One count for each of the two translations, 6 and 4, which add up to the 10 cases of the
    // database.
    EXPECT_EQ("6 4", i(le_int(recs[k].body, 0)) + " " + i(le_int(recs[k].body, 4)));
    k += 3;  // the counts and the two translations, outlined above
    expect_fields(recs[k++], kWarnErrFields, no_warnings);
    k += 2;  // "NULL" twice
    // The real attribute.
    expect_fields(recs[k++], kAttFields,
                  {{"type", "real"}, {"sub_type", "location"}, {"dscrp", "length"},
                   {"n_props", "0"}, {"range", "0"}, {"zero_point", "0"}, {"n_trans", "0"},
                   {"rel_error", "0"}, {"error", float_text(0.1f)}, {"missing", "0"}});
    expect_fields(recs[k++], kRealStatsFields,
                  {{"count", "10"}, {"mx", "5.5"}, {"mn", "1"}, {"mean", float_text(3.2f)},
                   {"var", "1.5"}});
    expect_fields(recs[k++], kWarnErrFields, no_warnings);
    k += 2;
    // The dummy: its record and the empty statistics header only.
    expect_fields(recs[k++], kAttFields,
                  {{"type", "dummy"}, {"sub_type", "nil"}, {"dscrp", "unused column"},
                   {"n_props", "0"}, {"range", "0"}, {"zero_point", "0"}, {"n_trans", "0"},
                   {"rel_error", "0"}, {"error", "0"}, {"missing", "0"}});
    // Steps over the dummy's 9:0 record, which has no body to decode; the outline has already
    // checked its type and length.
    k++;
    // The model carries the database's names and case count.
    expect_fields(recs[k++], kModelFields,
                  {{"id", "MODEL-0"}, {"model_file", "/data/tiny.mod"}, {"file_index", "0"},
                   {"data_file", db->data_file}, {"header_file", db->header_file},
                   {"n_data", "10"}, {"compressed_p", "0"}, {"n_terms", "2"},
                   {"n_att_locs", "0"}, {"n_att_ignore_ids", "0"}, {"num_priors", "0"},
                   {"num_class_store", "0"}},
                  {"expanded_terms"});
    // The 2 written as n_terms is a count alone: no term record follows the model, and the class
    // groups come next. The round trip test finds the terms empty after reading.
    EXPECT_EQ(2, model_n_terms(m));
    // Each call returns the index after its group, so the classes are checked back to back however
    // many records each one takes.
    for (const class_record* c : seq[0]->classes) k = expect_class_group(recs, k, c);
    expect_fields(recs[k++], kCheckpointFields,
                  {{"accumulated_try_time", "0"}, {"current_try_j_in", "0"}, {"current_cycle", "0"}});
    if (num == 2) {
      expect_fields(recs[k++], kClsfFields, clsf_values(seq[1]));
      EXPECT_EQ(16, recs[k].length);  // "database_DS_ptr": 15 characters and the zero byte
      // Passes the two keyword texts, whose wording the outline has checked.
      k += 2;
      k = expect_class_group(recs, k, seq[1]->classes[0]);
      expect_fields(recs[k++], kCheckpointFields,
                    {{"accumulated_try_time", "12"}, {"current_try_j_in", "3"},
                     {"current_cycle", "40"}});
    }
    // The closing header is the last record, and the check after this one makes sure that every
    // record before it was consumed.
    EXPECT_EQ(0, recs[k].length);
    EXPECT_EQ(recs.size(), k + 1);
  }
  tiny.release();
}

// ---------------------------------------------------------------- round trips

// Every family (the multi normal one from its hand-built record), texts with
// blanks, long names: read back, the sequence prints the same text, and
// written again it gives the same bytes except the fields the reader sets
// by rule.
TEST_F(BinaryResultsTest, RoundTripKeepsEveryStoredFieldAndTextsWithBlanks) {
  built_clsfs rich = vandrel_test::build_rich_clsfs();
  // Points into rich's own database, so the changes below are made to the fixture itself. They
  // have to come before binary_of, or the file would hold the old texts.
  att_DS shape = rich.db->att_info[0];
  shape->translations[1] = "long and thin";
  rich.db->att_info[6]->props[1].str_value = "scalar,  with blanks";
  rich.models[0]->model_file = "/models dir/rich.mod";
  const std::string bytes = binary_of(rich.seq);
  std::vector<clsf_DS> back = load_bytes(bytes);
  // Stops the test before back[0] and back[1] are used if the reader returned another number of
  // classifications.
  ASSERT_EQ(2u, back.size());
  EXPECT_EQ(text_of(rich.seq), text_of(back));

  const database* db = back[0]->database;
  EXPECT_EQ("long and thin", db->att_info[0]->translations[1]);
  EXPECT_EQ("scalar,  with blanks", db->att_info[6]->props[1].str_value);
  EXPECT_EQ("/models dir/rich.mod", back[0]->models[0]->model_file);
  EXPECT_STREQ("shape of the leaf", db->att_info[0]->dscrp);
  EXPECT_EQ(rich.db->att_info[2]->warnings_and_errors->model_expander_errors,
            db->att_info[2]->warnings_and_errors->model_expander_errors);
  // Set by the reader and not taken from the file, which is why by_rule below exempts this field
  // from the byte comparison.
  EXPECT_EQ(1, db->compressed_p);
  // The second classification must come back sharing the first one's database and models, not
  // holding equal copies: the pointers are compared here.
  EXPECT_EQ(back[0]->database, back[1]->database);
  EXPECT_EQ(back[0]->models, back[1]->models);
  const model* m = back[0]->models[0];
  EXPECT_EQ(1, m->compressed_p);
  EXPECT_EQ(db, m->database);
  EXPECT_TRUE(m->terms.empty());
  for (const clsf_DS c : back) {
    for (const class_record* cl : c->classes) {
      EXPECT_EQ(m, cl->model);
      // No record holds the weights, only their number. The reader gives each class a vector of
      // that size filled with zeros.
      EXPECT_EQ(std::vector<float>(25, 0.0f), cl->wts);
    }
  }
  const mn_cn_param& mn = back[0]->classes[2]->tparms[3]->mn_cn;
  // temp_m and temp_v come back as zeros in the size of the term, 2 by 2 and 2.
  EXPECT_EQ(float_matrix(2, std::vector<float>(2, 0.0f)), mn.temp_m);
  EXPECT_EQ(std::vector<float>(2, 0.0f), mn.temp_v);

  // Written again: the same records, the same bytes in every family's term
  // records, bit for bit, but where the reader sets a field by rule.
  const std::vector<record> first = records_of(bytes);
  const std::vector<record> second = records_of(binary_of(back));
  // Equal outlines mean equal counts, types and lengths, so the loop below may index both lists
  // with one k and use one offset in both bodies.
  ASSERT_EQ(outline(first), outline(second));
  // Fields are listed by name and looked up in the layout tables, so no offset is repeated here.
  // Each one named must be 4 bytes wide, as the masking below covers just that much.
  const struct {
    int type;
    std::vector<std::string> names;  // the fields set on reading
  } by_rule[] = {{DATABASE_TYPE, {"allo_n_atts", "compressed_p"}},
                 {MODEL_TYPE, {"compressed_p", "n_terms"}}};
  std::vector<int> families;
  for (std::size_t k = 0; k < first.size(); k++) {
    SCOPED_TRACE("record " + std::to_string(k) + " of type " + std::to_string(first[k].type));
    std::string a = first[k].body;
    std::string b = second[k].body;
    for (const auto& rule : by_rule) {
      if (rule.type != first[k].type) continue;
      const std::vector<field>& fields = rule.type == DATABASE_TYPE ? kDatabaseFields : kModelFields;
      for (const field& f : fields) {
        for (const std::string& name : rule.names) {
          if (f.name != name) continue;
          const std::size_t at = static_cast<std::size_t>(f.at);
          // Writes the same filler into both copies, so the comparison ignores these four bytes
          // and still covers the rest. For allo_n_atts they are bytes 332 to 335.
          a.replace(at, 4, 4, 'x');
          b.replace(at, 4, 4, 'x');
        }
      }
    }
    // The type code of a term sits at offset 4 of its body, whatever the family.
    if (first[k].type == TPARM_TYPE) families.push_back(le_int(first[k].body, 4));
    EXPECT_EQ(a, b);
  }
  // Guards the fixture: if it lost one of the four families, the byte comparison would still pass
  // while testing less.
  for (const int family : {SM, SN_CN, SN_CM, MN_CN}) {
    EXPECT_NE(std::find(families.begin(), families.end(), family), families.end()) << family;
  }
  free_clsf_seq(&back);
  rich.release();
}

// Reference slots, alignment bytes, the rest of a parameter union and the
// bytes after a text's zero byte mean nothing: filled with other bytes they
// change nothing read.
TEST_F(BinaryResultsTest, SlotsWithoutContentAreReadWithoutEffect) {
  built_clsfs tiny = tiny_with_dummy();
  const std::string bytes = binary_of(tiny.seq);
  // Filled bytes replace others one for one, so the file keeps its length and every body_at taken
  // from the original holds here too.
  std::string filled = bytes;
  int n_filled = 0;
  for (const record& r : records_of(bytes)) {
    const std::vector<field>* fields = nullptr;
    // Declared outside the switch because fields may point to it until the loop below is done.
    std::vector<field> tparm;
    switch (r.type) {
      // The closing header has this type too but no body, so it must not be matched with the
      // table.
      case CLASSIFICATION_TYPE: fields = r.length > 0 ? &kClsfFields : nullptr; break;
      case DATABASE_TYPE: fields = &kDatabaseFields; break;
      case ATT_TYPE: fields = &kAttFields; break;
      case DISCRETE_STATS_TYPE: fields = &kDiscreteStatsFields; break;
      case WARN_ERR_TYPE: fields = &kWarnErrFields; break;
      case MODEL_TYPE: fields = &kModelFields; break;
      case CLASS_TYPE: fields = &kClassFields; break;
      case TPARM_TYPE:
        // The unused part of the union depends on the family, so the table is built from the type
        // code stored in the record.
        tparm = tparm_fields(le_int(r.body, 4));
        fields = &tparm;
        break;
      // Record types without slots or padding, such as numbers, texts, real statistics and
      // checkpoints, are left as they are.
      default: break;
    }
    if (fields == nullptr) continue;
    for (const field& f : *fields) {
      std::size_t from = static_cast<std::size_t>(f.at);
      if (f.kind == TEXT) {
        // Starts behind the zero byte, so the text itself survives. "colour" at 82 has its zero
        // byte at 88, and bytes 89 to 122 are filled.
        from = r.body.find('\0', from) + 1;
      } else if (f.kind != REF && f.kind != ALIGN) {
        continue;
      }
      for (std::size_t at = from; at < static_cast<std::size_t>(f.at + f.width); at++) {
        // A value other than zero, so a reader that took a slot for a sign that content follows
        // would act on it and give a different result.
        filled[r.body_at + at] = static_cast<char>(0xa5);
        n_filled++;
      }
    }
  }
  // Keeps the test from passing with next to nothing filled, for instance if the record types were
  // no longer matched.
  EXPECT_GT(n_filled, 1000);
  std::vector<clsf_DS> back = load_bytes(filled);
  EXPECT_EQ(text_of(tiny.seq), text_of(back));
  free_clsf_seq(&back);
  tiny.release();
}

// ---------------------------------------------------------------- refusals

namespace {

// Beginnings of the refusals that count as such. The second is for a version text that is not
// accepted; the first fits any message of a load_ function.
const std::vector<std::string> kBinaryReaderMessages = {
    "ERROR: in load_", "ERROR: expecting \"RES-B:vd_version n.n\", found "};

}  // namespace

// No prefix of a file is a file: each ends in a refusal, whatever record it
// cuts, never in a crash or a clean read.
TEST_F(BinaryResultsTest, EveryPrefixIsRefused) {
  built_clsfs tiny = tiny_with_dummy();
  built_clsfs rich = vandrel_test::build_rich_clsfs();
  for (const built_clsfs* b : {&tiny, &rich}) {
    const std::string bytes = binary_of(b->seq);
    // The tiny file is cut at every byte; the rich one at the start, in the
    // header and in the middle of every record.
    std::vector<std::size_t> lengths;
    if (b == &tiny) {
      // Runs from the empty file to one byte short of the whole; the whole file is left out, since
      // it reads without error.
      for (std::size_t n = 0; n < bytes.size(); n++) lengths.push_back(n);
    } else {
      for (const record& r : records_of(bytes)) {
        // The header's first byte, five bytes into the header, and the middle of the body. For an
        // empty body the third cut falls right behind the header, which for the closing record is
        // the whole file, so the test below drops it.
        for (const std::size_t n : {r.body_at - 8, r.body_at - 3, r.body_at + r.body.size() / 2}) {
          if (n < bytes.size()) lengths.push_back(n);
        }
      }
    }
    // A refusal ends the process, so the reads are made in a child and only their tally comes back
    // here.
    const vandrel_test::prefix_outcome outcome =
        vandrel_test::read_prefixes_in_child(bytes, lengths, load_prefix, kBinaryReaderMessages);
    EXPECT_EQ("", outcome.other);
    EXPECT_EQ(0, outcome.clean);
    // Together with the two checks above this accounts for every length: no unexpected outcome, no
    // clean read, and as many refusals as cuts.
    EXPECT_EQ(static_cast<int>(lengths.size()), outcome.refused);
  }
  tiny.release();
  rich.release();
}

namespace {

// A text record of the text, as the writer makes one.
std::string text_record(const std::string& text) {
  // The stored length counts the zero byte: "red" gives a length of 4 and a record of 12 bytes.
  std::string r(8, '\0');
  put_le_int(&r, 0, CHAR_TYPE);
  put_le_int(&r, 4, static_cast<int>(text.size()) + 1);
  return r + text + '\0';
}

// A damage to a file: the record it is made in (the nth of that type, or of
// that text), and what it does there.
struct damage {
  const char* what;
  // Used only when text is null; a row that gives a text is matched by that text and ignores type
  // and nth.
  int type;           // of the record damaged
  // Counts over the whole file, not within a class. The first class of the tiny sequence has terms
  // 0 and 1, so TPARM_TYPE with nth 2 is term 0 of class 1.
  int nth;            // 0 for the first of its type
  const char* text;   // or, for a text record, its text
  int at;             // -1: the header's type, -2: its length; else an offset in the body
  // Ignored when bytes is not empty or at is -3. Float fields take their bit pattern: 0x7f800000
  // is infinity, 0x7fc00000 a NaN, and -0x40000000 has the bits 0xc0000000, which are -2.0.
  int value;          // written there as an int, or
  // At -3 an empty string removes the record altogether, which is how the row without a closing
  // header is made. Elsewhere the bytes overwrite as many as they number; text holding a zero byte
  // needs its length given, as "realish" shows.
  std::string bytes;  // put there (in place of the whole record for at -3)
  // A regular expression that is searched for in the output, so a row may give only the start of a
  // message. A literal plus sign has to be escaped, and sizes that depend on the file are matched
  // by [0-9]+.
  std::string message;
};

// The file with the damage made.
std::string damaged(const std::string& bytes, const damage& d) {
  const std::vector<record> recs = records_of(bytes);
  // Counts only records of the wanted type: the || below reaches seen++ only when the type
  // matches. With nth 1 the first match leaves 0 != 1 and is passed over, and the second is taken.
  int seen = 0;
  for (const record& r : recs) {
    const bool text_match = d.text != nullptr && r.type == CHAR_TYPE &&
                            r.body.substr(0, r.body.find('\0')) == d.text;
    if (d.text != nullptr ? !text_match : (r.type != d.type || seen++ != d.nth)) continue;
    std::string bad = bytes;
    const std::size_t header_at = r.body_at - 8;
    if (d.at == -3) {
      // Replaces the header along with the body, so the new record may have another length and the
      // records after it move.
      bad.replace(header_at, 8 + r.body.size(), d.bytes);
    } else if (!d.bytes.empty()) {
      // Overwrites in place and leaves the header's length alone. One "x" at offset 3 of the text
      // "red" removes its zero byte while the record still claims 4 bytes.
      bad.replace(r.body_at + static_cast<std::size_t>(d.at), d.bytes.size(), d.bytes);
    } else {
      // Changes four bytes of the header or the body and nothing around them. With at -2 the
      // header then states a length that the unchanged body does not have.
      put_le_int(&bad, d.at == -1   ? header_at
                       : d.at == -2 ? header_at + 4
                                    : r.body_at + static_cast<std::size_t>(d.at),
                 d.value);
    }
    return bad;
  }
  // Reached when a row names a record the file does not hold. The bytes come back undamaged, so
  // they load without a refusal and the death test around the call fails.
  ADD_FAILURE() << "no record for " << d.what;
  return bytes;
}

}  // namespace

TEST_F(BinaryResultsDeathTest, DamagedFilesAreRefusedWithTheirMessage) {
  built_clsfs tiny = tiny_with_dummy();
  built_clsfs rich = vandrel_test::build_rich_clsfs();
  const std::string tiny_bytes = binary_of(tiny.seq);
  const std::string rich_bytes = binary_of(rich.seq);
  // The end of a refusal that names the file. Rows without it match only the part that tells the
  // damage.
  const std::string file_line = "\n       reading /tmp/test.reb\n";
  // Fits an int and is positive, so it passes the check for negative counts and has to be stopped
  // by the one against the bytes left in the file.
  const int big = 1000000000;
  // Offsets are those of the layout tables: 324 in a database is n_atts, 12 in a multinomial term
  // is its range. Each row damages one spot of an otherwise good file, so the expected message
  // shows which check refused it. INT_TYPE with nth 1 is the first class's file_index, because the
  // counts of the discrete attribute are the first int record.
  const std::vector<damage> tiny_damages = {
      {"a class header where a term is due", TPARM_TYPE, 0, nullptr, -1, CLASS_TYPE, "",
       "ERROR: in load_tparm_DS, expecting data type 15, found 4 " + file_line},
      {"an attribute body one byte short", ATT_TYPE, 0, nullptr, -2, 171, "",
       "ERROR: in load_att_DS, expecting a body of 172 bytes, found 171 " + file_line},
      {"a checkpoint body of another length", CHECKPOINT_TYPE, 1, nullptr, -2, 20, "",
       "ERROR: in load_clsf, expecting a body of 12 bytes, found 20 "},
      {"attributes beyond the file", DATABASE_TYPE, 0, nullptr, 324, big, "",
       "ERROR: in load_database_DS, expecting n_atts of at most [0-9]+, for the [0-9]+ bytes "
       "left in the file, found 1000000000 " + file_line},
      {"a negative count", DATABASE_TYPE, 0, nullptr, 324, -1, "",
       "ERROR: in load_database_DS, expecting n_atts of 0 or more, found -1 "},
      {"a range beyond the file", DISCRETE_STATS_TYPE, 0, nullptr, 0, big, "",
       "ERROR: in load_att_DS, expecting a range of at most [0-9]+, for the [0-9]+ bytes left"},
      {"a range that is not the counts'", DISCRETE_STATS_TYPE, 0, nullptr, 0, 3, "",
       "ERROR: in load_att_DS, expecting a body of 12 bytes, found 8 "},
      {"translations beyond the file", ATT_TYPE, 0, nullptr, 144, big, "",
       "ERROR: in load_att_DS, expecting n_trans of at most [0-9]+"},
      {"properties beyond the file", ATT_TYPE, 1, nullptr, 132, big, "",
       "ERROR: in load_att_DS, expecting n_props of at most [0-9]+"},
      {"expander warnings beyond the file", WARN_ERR_TYPE, 0, nullptr, 92, big, "",
       "ERROR: in load_att_DS, expecting num_expander_warnings of at most [0-9]+"},
      {"expander errors beyond the file", WARN_ERR_TYPE, 1, nullptr, 100, big, "",
       "ERROR: in load_att_DS, expecting num_expander_errors of at most [0-9]+"},
      {"models beyond the file", CLASSIFICATION_TYPE, 0, nullptr, 20, big, "",
       "ERROR: in load_clsf, expecting num_models of at most [0-9]+"},
      {"classes beyond the file", CLASSIFICATION_TYPE, 0, nullptr, 28, big, "",
       "ERROR: in load_clsf, expecting n_classes of at most [0-9]+"},
      {"terms beyond the file", CLASS_TYPE, 0, nullptr, 36, big, "",
       "ERROR: in load_class_DS_s, expecting num_tparms of at most [0-9]+"},
      {"a multinomial's values beyond the file", TPARM_TYPE, 0, nullptr, 0, big, "",
       "ERROR: in load_tparm_DS, expecting n_atts of at most [0-9]+"},
      {"a multinomial's range not its n_atts", TPARM_TYPE, 0, nullptr, 12, 3, "",
       "ERROR: in load_sm_params, expecting range 2, the n_atts of the record, found 3 "},
      {"more weights than cases", CLASS_TYPE, 1, nullptr, 60, 11, "",
       "ERROR: in load_class_DS_s, expecting num_wts of 0 to 10, the cases of the database, "
       "found 11 "},
      {"a description without its zero byte", ATT_TYPE, 1, nullptr, 82, 0, std::string(41, 'x'),
       "ERROR: in load_att_DS, expecting dscrp of at most 40 characters and its zero byte, "
       "found none " + file_line},
      {"a file name without its zero byte", DATABASE_TYPE, 0, nullptr, 0, 0,
       std::string(160, 'x'),
       "ERROR: in load_database_DS, expecting data_file of at most 159 characters and its zero "
       "byte, found none "},
      {"a text record without its zero byte", CHAR_TYPE, 0, "red", 3, 0, "x",
       "ERROR: in load_att_DS, expecting a translation ended by its zero byte, found none "},
      {"a text record too long", CHAR_TYPE, 0, "blue", -3, 0, text_record(std::string(160, 't')),
       "ERROR: in load_att_DS, expecting a text record of 1 to 160 bytes, found 161 "},
      {"a translation too long", CHAR_TYPE, 0, "blue", -3, 0, text_record(std::string(41, 't')),
       "ERROR: in load_att_DS, expecting a translation of at most 40 characters, found 41 "},
      {"a zero sigma", TPARM_TYPE, 1, nullptr, 8 + 4 * 3, 0, "",
       "ERROR: in load_class_DS_s, expecting sigma finite and above 0 in term 1 of class 0, "
       "found 0.0000000e\\+00 " + file_line},
      {"an infinite log_delta", TPARM_TYPE, 2, nullptr, 144, 0x7f800000, "",
       "ERROR: in load_class_DS_s, expecting log_delta finite in term 0 of class 1, found inf "},
      {"a negative min_class_wt", CLASSIFICATION_TYPE, 0, nullptr, 36, -0x40000000, "",
       "ERROR: in load_clsf, expecting min_class_wt finite and 0 or more, found "
       "-2.0000000e\\+00 " + file_line},
      {"a NaN min_class_wt", CLASSIFICATION_TYPE, 1, nullptr, 36, 0x7fc00000, "",
       "ERROR: in load_clsf, expecting min_class_wt finite and 0 or more, found nan "},
      {"a negative cycle count", CHECKPOINT_TYPE, 1, nullptr, 8, -3, "",
       "ERROR: in load_clsf, expecting current_cycle of 0 or more, found -3 "},
      {"a negative trial time", CHECKPOINT_TYPE, 0, nullptr, 0, -1, "",
       "ERROR: in load_clsf, expecting accumulated_try_time of 0 or more, found -1 "},
      {"a class of no model", INT_TYPE, 1, nullptr, 0, 7, "",
       "ERROR: in load_class_DS_s, expecting the file_index of one of the 1 models, found 7 " +
           file_line},
      {"a later classification of two models", CLASSIFICATION_TYPE, 1, nullptr, 20, 2, "",
       "ERROR: in load_clsf, expecting num_models 1, those of the first classification, found 2 "},
      {"a later classification without its keyword", CHAR_TYPE, 0, "database_DS_ptr", -3, 0,
       text_record("database_DS"), "ERROR: expecting \"database_DS_ptr\", found \"database_DS\"\n"},
      {"a later classification's model keyword", CHAR_TYPE, 0, "model_DS_ptr 0", -3, 0,
       text_record("model 0"), "ERROR: expecting \"model_DS_ptr\", found \"model 0\"\n"},
      {"an attribute type not handled", ATT_TYPE, 1, nullptr, 0, 0, std::string("realish\0", 8),
       "\nERROR: att_info->type realish not handled\n"},
      {"a term family that never occurs", TPARM_TYPE, 1, nullptr, 4, MM_S, "",
       "load_mm_s_params not converted from dump_mm_s_params\n"},
      {"a term type out of range", TPARM_TYPE, 1, nullptr, 4, 9, "",
       "\n load_tparms_DS: unknown type of ENUM MODEL_TYPES =9\n"},
      {"version 0.9", CHAR_TYPE, 0, "vd_version 2.7", -3, 0, text_record("vd_version 0.9"),
       "ERROR: expecting \"RES-B:vd_version n.n\", found \"vd_version 0.9\" " + file_line},
      {"a version that is a word", CHAR_TYPE, 0, "vd_version 2.7", -3, 0,
       text_record("vd_version two"),
       "ERROR: expecting \"RES-B:vd_version n.n\", found \"vd_version two\" "},
      {"no version", CHAR_TYPE, 0, "vd_version 2.7", -3, 0, text_record("version"),
       "ERROR: expecting \"RES-B:vd_version n.n\", found \"version \" "},
      {"no closing header", CLASSIFICATION_TYPE, 2, nullptr, -3, 0, "",
       "ERROR: in load_clsf_seq, expecting a record header of 8 bytes, found 0 and the end of "
       "the file "},
  };
  for (const damage& d : tiny_damages) {
    SCOPED_TRACE(d.what);
    // damaged runs inside the statement and so in the child process, as does the load. The
    // parent's fixtures stay untouched and serve all rows.
    EXPECT_DEATH((void)load_bytes(damaged(tiny_bytes, d)), d.message);
  }
  // The multi normal term of the rich file: its n_atts squared values.
  const std::vector<damage> rich_damages = {
      {"a multi normal's matrices beyond the file", TPARM_TYPE, 3, nullptr, 0, 300, "",
       "ERROR: in load_tparm_DS, expecting n_atts whose 903 vectors fit the [0-9]+ bytes left in "
       "the file, found 300 "},
      {"a multi normal row one value short", FLOAT_TYPE, 4, nullptr, -2, 4, "",
       "ERROR: in load_mn_cn_params, expecting a body of 8 bytes, found 4 "},
  };
  // With n_atts 300 the reader has to find room for 903 vectors, three for each attribute and
  // three more. In the second row a vector of two floats needs 8 bytes, while the header is made
  // to say 4.
  for (const damage& d : rich_damages) {
    SCOPED_TRACE(d.what);
    EXPECT_DEATH((void)load_bytes(damaged(rich_bytes, d)), d.message);
  }
  tiny.release();
  rich.release();
}

TEST_F(BinaryResultsDeathTest, WriterRefusesWhatItCannotStore) {
  built_clsfs tiny = vandrel_test::build_tiny_clsfs();
  std::snprintf(tiny.db->att_info[1]->type, SHORT_STR_LEN, "%s", "real_and_error");
  // Requires exit code 1 as well as the message; EXPECT_DEATH would accept any exit other than a
  // normal one.
  EXPECT_EXIT((void)binary_of(tiny.seq), ::testing::ExitedWithCode(1),
              "ERROR: att_info->type real_and_error not handled");
  // Restores the type the writer accepts, so that the second refusal can only come from the file
  // name.
  std::snprintf(tiny.db->att_info[1]->type, SHORT_STR_LEN, "%s", "real");
  // 1 + 159 = 160 characters, one more than fits: the field is 160 bytes wide and its last byte is
  // kept for the zero.
  tiny.db->data_file = "/" + std::string(159, 'd');
  EXPECT_DEATH((void)binary_of(tiny.seq),
               "ERROR: data_file of 160 characters does not fit its field of 159 -- called by "
               "dump_database_DS");
  // Both refusals happened in child processes, so the fixture is still whole here and has to be
  // released.
  tiny.release();
}
