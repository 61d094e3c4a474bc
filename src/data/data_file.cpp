// data/data_file.cpp -- reads a text or binary data file into a database.
// A case is one float per attribute, stored contiguously. Value problems are
// collected, not fatal, so the input check can show all of them at once;
// only structural problems (a wrong binary header, no case at all) stop the
// run here. Reading is one pass over the values with no per-value
// allocation: tokens are views into the tokenizer's line buffer, discrete
// texts are found through a hash index, and numbers are parsed in place.
#include "data/data_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "data/database_registry.h"
#include "data/header_file.h"
#include "data/statistics.h"
#include "data/tokenizer.h"
#include "frame/containers.h"
#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/output.h"
#include "terms/numeric.h"

namespace vandrel {

namespace {

struct file_closer {
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// How a value of each attribute is read.
enum class att_kind { DUMMY, REAL, DISCRETE, UNKNOWN };

std::vector<att_kind> attribute_kinds(const database* d_base) {
  std::vector<att_kind> kinds(static_cast<std::size_t>(d_base->n_atts), att_kind::UNKNOWN);
  for (int i = 0; i < d_base->n_atts; ++i) {
    const char* type = d_base->att_info[static_cast<std::size_t>(i)]->type;
    att_kind& kind = kinds[static_cast<std::size_t>(i)];
    if (eqstring(type, "real")) {
      kind = att_kind::REAL;
    } else if (eqstring(type, "discrete")) {
      kind = att_kind::DISCRETE;
    } else if (eqstring(type, "dummy")) {
      kind = att_kind::DUMMY;
    }
  }
  return kinds;
}

// Size of a regular file in bytes, or -1 when the stream has none.
long long regular_file_size(std::FILE* fp) {
  struct stat st {};
  if (fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

// Number of lines of a seekable text stream (a last line without a newline
// counts), the stream put back at its start; -1 when it cannot seek.
long long count_lines(std::FILE* fp) {
  const long start = std::ftell(fp);
  if (start < 0 || regular_file_size(fp) < 0) return -1;
  char buffer[1 << 16];
  long long n_lines = 0;
  char last = '\n';
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, fp);
    if (got == 0) break;
    for (const char* p = buffer;
         (p = static_cast<const char*>(
              std::memchr(p, '\n', got - static_cast<std::size_t>(p - buffer)))) != nullptr;
         ++p)
      ++n_lines;
    last = buffer[got - 1];
  }
  if (last != '\n') ++n_lines;
  std::clearerr(fp);
  if (std::fseek(fp, start, SEEK_SET) != 0) return -1;
  return n_lines;
}

// Room for the rows of n_cases cases, allocated once.
void reserve_cases(database_DS d_base, long long n_cases, int max_data) {
  if (n_cases < 0) return;
  if (max_data > 0 && n_cases > max_data) n_cases = max_data;
  const auto n = static_cast<std::size_t>(n_cases);
  d_base->data.reserve(n * static_cast<std::size_t>(d_base->row_length));
  d_base->datum_length.reserve(n);
}

// Character classes of a number text: 1 for a digit, 2 for the other
// characters the fast parse takes ('-', '.', 'e', 'E'), 0 for the rest.
struct number_char_table {
  unsigned char kind[256] = {};
  constexpr number_char_table() {
    for (int c = '0'; c <= '9'; ++c) kind[c] = 1;
    kind[static_cast<unsigned char>('-')] = 2;
    kind[static_cast<unsigned char>('.')] = 2;
    kind[static_cast<unsigned char>('e')] = 2;
    kind[static_cast<unsigned char>('E')] = 2;
  }
};
constexpr number_char_table NUMBER_CHARS;

// A text that atof_p accepts, converted without copying: the characters
// atof_p allows, at least one digit, and a whole-text parse. The parse is
// correctly rounded, so it gives the same double as the standard
// conversion; anything it does not take whole goes to atof_p itself.
bool general_real_parse(const char* text, std::size_t length, double* value) {
  // Without branches per character: every class seen is or-ed together, and
  // a class 0 character clears the "all allowed" flag.
  unsigned seen = 0;
  unsigned all_allowed = 1;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned kind = NUMBER_CHARS.kind[static_cast<unsigned char>(text[i])];
    seen |= kind;
    all_allowed &= kind != 0 ? 1u : 0u;
  }
  // '+' and every other character, or no digit: atof_p decides.
  if (all_allowed == 0 || (seen & 1u) == 0) return false;
  const auto result = std::from_chars(text, text + length, *value, std::chars_format::general);
  return result.ec == std::errc() && result.ptr == text + length;
}

// Exact powers of ten: every one up to 1e22 is a double.
constexpr double POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common plain decimal ("-12.345"): optional '-', digits, optional '.'
// and digits, at most 15 digits in all. Its digits form an integer m below
// 2^53 and it has f <= 15 decimals, so m and 10^f are exact doubles and
// m / 10^f is one correctly rounded division: the value the standard
// conversion gives. Other texts go to the general parse.
bool fast_real_parse(const char* text, std::size_t length, double* value) {
  std::size_t i = 0;
  const bool negative = length > 0 && text[0] == '-';
  if (negative) i = 1;
  std::uint64_t digits = 0;
  int n_digits = 0, n_decimals = 0;
  bool point = false;
  for (; i < length; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
      ++n_digits;
      if (point) ++n_decimals;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return general_real_parse(text, length, value);
    }
  }
  if (n_digits == 0 || n_digits > 15) return general_real_parse(text, length, value);
  double v = static_cast<double>(digits);
  if (n_decimals > 0) v /= POWERS_OF_TEN[n_decimals];
  *value = negative ? -v : v;
  return true;
}

double translate_real_text(database_DS d_base, int n_datum, int n_att, std::string_view value) {
  if (value.size() == 1 && value[0] == d_base->unknown_token) return UNKNOWN_REAL_VALUE;
  double number = 0.0;
  int float_p = 1;
  if (!fast_real_parse(value.data(), value.size(), &number)) {
    // atof_p sees a text only up to its first NUL byte: "1<NUL>x" is no number.
    const std::string text(value);
    if (text.find('\0') == std::string::npos) {
      number = atof_p(text.c_str(), &float_p);
    } else {
      float_p = 0;
    }
  }
  // A value beyond single precision would be stored as an infinity.
  if (float_p == 0 || std::isinf(static_cast<float>(number))) {
    d_base->invalid_value_errors.push_back({n_datum, n_att, std::string(value)});
    return 0.0;
  }
  return number;
}

int translate_discrete_text(int n_att, att_DS attribute, std::string_view text,
                            std::FILE* log_file_fp, std::FILE* stream);

// The value of an attribute that a line does not reach: unknown for a real,
// 0 otherwise, so that a row never holds undefined values.
std::vector<float> unreached_values(const std::vector<att_kind>& kinds) {
  std::vector<float> row(kinds.size(), 0.0f);
  for (std::size_t k = 0; k < kinds.size(); ++k)
    if (kinds[k] == att_kind::REAL) row[k] = UNKNOWN_REAL_FLOAT;
  return row;
}

// The first values of the row of case n_datum from its value texts, as many
// as the line has (up to n_atts); the rest of the row already holds the
// unreached values, and the case is reported as incomplete.
void translate_instance(database_DS d_base, const std::vector<att_kind>& kinds,
                        const std::vector<std::string_view>& instance, int n_datum, float* row,
                        std::FILE* log_file_fp, std::FILE* stream) {
  const int n_atts = d_base->n_atts;
  const int n_values =
      static_cast<int>(instance.size()) < n_atts ? static_cast<int>(instance.size()) : n_atts;
  for (int i = 0; i < n_values; ++i) {
    const auto k = static_cast<std::size_t>(i);
    att_DS a = d_base->att_info[k];
    switch (kinds[k]) {
      case att_kind::REAL:
        row[k] = static_cast<float>(translate_real_text(d_base, n_datum, i, instance[k]));
        break;
      case att_kind::DISCRETE:
        if (instance[k].size() > SHORT_STR_LEN - 1) {
          d_base->long_value_errors.push_back({n_datum, i, static_cast<int>(instance[k].size())});
          row[k] = -1.0f;  // no code: the statistics skip it and the run stops
        } else {
          row[k] =
              static_cast<float>(translate_discrete_text(i, a, instance[k], log_file_fp, stream));
        }
        break;
      case att_kind::DUMMY:
        row[k] = 0.0f;
        break;
      case att_kind::UNKNOWN:
        user_error("ERROR[2]: unknown attribute type: %s\n", a->type);
    }
  }
}

// A little-endian 32-bit word from four bytes, whatever the host's order.
inline std::uint32_t little_endian_u32(const unsigned char* b) {
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

const char* non_finite_text(float value) {
  if (std::isnan(value)) return "nan";
  return value > 0.0f ? "inf" : "-inf";
}

constexpr char BINARY_TAG[] = ".db2-bin";
constexpr std::size_t BINARY_TAG_LEN = 8;
constexpr std::size_t BINARY_HEADER_LEN = 12;

// Reads the cases of a binary file; returns 1 when it ended inside a case.
int read_binary_cases(database_DS d_base, std::FILE* fp, int max_data, const char* data_file_ptr) {
  unsigned char head[BINARY_HEADER_LEN] = {};
  const std::size_t got = std::fread(head, 1, BINARY_HEADER_LEN, fp);
  char tag[BINARY_TAG_LEN + 1] = {};
  std::memcpy(tag, head, got < BINARY_TAG_LEN ? got : BINARY_TAG_LEN);
  const int case_length =
      got == BINARY_HEADER_LEN ? std::bit_cast<std::int32_t>(little_endian_u32(head + 8)) : 0;
  const int expected = 4 * d_base->n_atts;
  if (got < BINARY_HEADER_LEN || std::memcmp(tag, BINARY_TAG, BINARY_TAG_LEN) != 0 ||
      case_length != expected) {
    user_error(
        "ERROR: %s%s, \n"
        "       either \"%s\" is not the correct header string(\".db2-bin\") or\n"
        "       %d is not the correct case length (%d)\n",
        dir_prefix(data_file_ptr), data_file_ptr, tag, case_length, expected);
  }

  const long long size = regular_file_size(fp);
  if (size >= 0)
    reserve_cases(d_base, (size - static_cast<long long>(BINARY_HEADER_LEN)) / expected, max_data);

  const std::vector<att_kind> kinds = attribute_kinds(d_base);
  std::vector<float> ranges(kinds.size(), 0.0f);
  for (std::size_t i = 0; i < kinds.size(); ++i)
    ranges[i] = static_cast<float>(d_base->att_info[i]->range);

  const auto record = static_cast<std::size_t>(expected);
  const auto n_atts = static_cast<std::size_t>(d_base->n_atts);
  constexpr std::size_t CHUNK_CASES = 4096;
  std::vector<unsigned char> chunk(CHUNK_CASES * record);
  for (;;) {
    std::size_t want = CHUNK_CASES;
    if (max_data > 0) {
      const auto left = static_cast<std::size_t>(max_data - d_base->n_data);
      if (left < want) want = left;
    }
    if (want == 0) return 0;
    const std::size_t n_bytes = std::fread(chunk.data(), 1, want * record, fp);
    const std::size_t n_cases = n_bytes / record;
    const std::size_t offset = d_base->data.size();
    d_base->data.resize(offset + n_cases * n_atts);
    d_base->datum_length.insert(d_base->datum_length.end(), n_cases, d_base->n_atts);
    for (std::size_t c = 0; c < n_cases; ++c) {
      const int n_datum = d_base->n_data + static_cast<int>(c);
      float* row = d_base->data.data() + offset + c * n_atts;
      const unsigned char* bytes = chunk.data() + c * record;
      for (std::size_t i = 0; i < n_atts; ++i) {
        float value = std::bit_cast<float>(little_endian_u32(bytes + 4 * i));
        if (kinds[i] == att_kind::REAL && !std::isfinite(value)) {
          d_base->invalid_value_errors.push_back(
              {n_datum, static_cast<int>(i), non_finite_text(value)});
          value = 0.0f;
        } else if (kinds[i] == att_kind::DISCRETE &&
                   !(value >= 0.0f && value < ranges[i] && value == std::floor(value))) {
          // A fraction is no code either: 2.5 would count as code 2.
          d_base->bad_code_errors.push_back({n_datum, static_cast<int>(i), value});
        }
        row[i] = value;
      }
    }
    d_base->n_data += static_cast<int>(n_cases);
    if (n_bytes < want * record) return n_bytes % record != 0 ? 1 : 0;
  }
}

void read_text_cases(database_DS d_base, std::FILE* fp, int max_data, std::FILE* log_file_fp,
                     std::FILE* stream) {
  reserve_cases(d_base, count_lines(fp), max_data);
  const std::vector<att_kind> kinds = attribute_kinds(d_base);
  // Each row (row_length = n_atts floats while reading) starts as a copy of
  // this one: a header may declare a hundred thousand attributes for lines
  // of a few values, and the copy is one block move where a pass per value
  // would test every attribute's kind.
  const std::vector<float> unreached = unreached_values(kinds);
  // The database's comment character, the blank and the newline.
  const char comment_chars[3] = {d_base->comment_char, ' ', '\n'};
  std::vector<std::string_view> tokens;
  int first_read = 1;
  // A line that begins with a blank stays a comment line; in a file of
  // fixed-width numbers each is a lost case, so the input check counts them.
  d_base->n_blank_led_lines = 0;
  while ((max_data <= 0 || d_base->n_data < max_data) &&
         get_line_token_views(fp, d_base->separator_char, 3, comment_chars, first_read, &tokens,
                              &d_base->n_blank_led_lines) == 1) {
    first_read = 0;
    const std::size_t offset = d_base->data.size();
    d_base->data.insert(d_base->data.end(), unreached.begin(), unreached.end());
    translate_instance(d_base, kinds, tokens, d_base->n_data, d_base->data.data() + offset,
                       log_file_fp, stream);
    d_base->datum_length.push_back(static_cast<int>(tokens.size()));
    ++d_base->n_data;
  }
}

}  // namespace

namespace {

// Copies the rows to a new stride of row_length + spare floats.
void restride_rows(database_DS d_base, int spare) {
  const auto length = static_cast<std::size_t>(d_base->row_length);
  const auto old_stride = static_cast<std::size_t>(row_stride(d_base));
  const auto new_stride = length + static_cast<std::size_t>(spare);
  const auto n_data = static_cast<std::size_t>(d_base->n_data);
  std::vector<float> moved(n_data * new_stride);
  for (std::size_t i = 0; i < n_data; ++i) {
    std::memcpy(moved.data() + i * new_stride, d_base->data.data() + i * old_stride,
                length * sizeof(float));
  }
  d_base->data.swap(moved);
  d_base->row_spare = spare;
}

}  // namespace

void widen_rows(database_DS d_base, float value_fill) {
  if (d_base->row_spare == 0) restride_rows(d_base, std::max(1, d_base->row_length / 2));
  const auto column = static_cast<std::size_t>(d_base->row_length);
  const auto stride = static_cast<std::size_t>(row_stride(d_base));
  const auto n_data = static_cast<std::size_t>(d_base->n_data);
  for (std::size_t i = 0; i < n_data; ++i) d_base->data[i * stride + column] = value_fill;
  ++d_base->row_length;
  --d_base->row_spare;
}

void fit_rows(database_DS d_base) {
  if (d_base->row_spare != 0) restride_rows(d_base, 0);
}

double translate_real(database_DS d_base, int n_datum, int n_att, const char* value) {
  return translate_real_text(d_base, n_datum, n_att, std::string(value));
}

int translate_discrete(database_DS d_base, int n_att, att_DS attribute, const char* value,
                       std::FILE* log_file_fp, std::FILE* stream) {
  (void)d_base;
  return translate_discrete_text(n_att, attribute, value, log_file_fp, stream);
}

namespace {

// Texts of at most 40 characters: compared in place, without a library call.
inline bool same_text_p(const std::string& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  unsigned differ = 0;
  for (std::size_t i = 0; i < b.size(); ++i) differ |= static_cast<unsigned>(p[i] ^ q[i]);
  return differ == 0;
}

// FNV-1a over every byte (values are at most 40 characters), then a final
// mix so that the low bits, which pick the slot, depend on all of them.
// Values of one fixed shape (codes, e-mail names) differ anywhere, so a
// hash of a few positions would put them all on one probe chain.
inline std::uint32_t text_hash(std::string_view text) {
  std::uint32_t h = 0x811c9dc5u;
  for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x01000193u;
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  return h ^ (h >> 13);
}

void index_insert(translation_index* index, std::string_view text, int code) {
  const std::size_t mask = index->slots.size() - 1;
  std::size_t slot = text_hash(text) & mask;
  while (index->slots[slot] != -1) slot = (slot + 1) & mask;
  index->slots[slot] = code;
}

// Builds the index over all translations, with room to grow.
void index_rebuild(att_DS attribute) {
  translation_index& index = attribute->translation_codes;
  const int n_trans = att_n_trans(attribute);
  std::size_t size = 16;
  while (size < 2 * static_cast<std::size_t>(n_trans) + 2) size *= 2;
  index.slots.assign(size, -1);
  for (int code = 0; code < n_trans; ++code) {
    const std::string& t = attribute->translations[static_cast<std::size_t>(code)];
    // A repeated text keeps its first code.
    bool known = false;
    const std::size_t mask = size - 1;
    for (std::size_t slot = text_hash(t) & mask; index.slots[slot] != -1; slot = (slot + 1) & mask)
      known = known ||
              same_text_p(attribute->translations[static_cast<std::size_t>(index.slots[slot])], t);
    if (!known) index_insert(&index, t, code);
  }
  index.n_codes = n_trans;
}

int translate_discrete_text(int n_att, att_DS attribute, std::string_view text,
                            std::FILE* log_file_fp, std::FILE* stream) {
  if (text.size() > SHORT_STR_LEN - 1) return -1;
  const int n_trans = att_n_trans(attribute);
  translation_index& index = attribute->translation_codes;
  if (index.n_codes != n_trans || index.slots.empty()) index_rebuild(attribute);
  const std::size_t mask = index.slots.size() - 1;
  for (std::size_t slot = text_hash(text) & mask; index.slots[slot] != -1;
       slot = (slot + 1) & mask) {
    const int code = index.slots[slot];
    if (same_text_p(attribute->translations[static_cast<std::size_t>(code)], text)) return code;
  }

  const int code = n_trans;
  attribute->translations.emplace_back(text);
  if (2 * static_cast<std::size_t>(code + 1) + 2 > index.slots.size()) {
    index_rebuild(attribute);
  } else {
    index_insert(&index, text, code);
    index.n_codes = code + 1;
  }
  discrete_stats_DS stats = attribute->d_statistics;
  if (stats != nullptr && code + 1 > stats->range) {
    if (static_cast<int>(stats->observed.size()) < code + 1)
      stats->observed.resize(static_cast<std::size_t>(code + 1), 0);
    stats->n_observed = static_cast<int>(stats->observed.size());
    stats->range = code + 1;
    attribute->range = code + 1;
    const std::string value(text);
    to_screen_and_log_file(
        format_text("ADVISORY[2]: for attribute[%2d] %s range increased to %d,\n", n_att,
                    attribute->dscrp, code + 1),
        log_file_fp, stream, 1);
    to_screen_and_log_file(format_text("             for value %d -- translator (%d %s).\n", code,
                                       code, value.c_str()),
                           log_file_fp, stream, 1);
  }
  return code;
}

}  // namespace

void read_data(database_DS d_base, std::FILE* data_file_fp, int max_data, const char* data_file_ptr,
               std::FILE* log_file_fp, std::FILE* stream) {
  d_base->n_data = 0;
  d_base->row_length = d_base->n_atts;
  d_base->row_spare = 0;
  d_base->data.clear();
  d_base->datum_length.clear();
  const int binary_p = G_data_file_format == "binary" ? 1 : 0;
  const char* prefix = dir_prefix(data_file_ptr);
  if (binary_p == 1) {
    if (read_binary_cases(d_base, data_file_fp, max_data, data_file_ptr) == 1) {
      to_screen_and_log_file(
          format_text("\nWARNING[1]: read_data found a truncated datum at the end of\n"
                      "            \"%s%s\"; %d whole datum read\n\n",
                      prefix, data_file_ptr, d_base->n_data),
          G_log_file_fp, G_stream, 1);
    }
  } else {
    read_text_cases(d_base, data_file_fp, max_data, log_file_fp, stream);
  }

  if (d_base->n_data == 0) {
    input_error_message(
        format_text("\nERROR[1]: no data read by read_data from\n          \"%s%s\"\n", prefix,
                    data_file_ptr),
        G_log_file_fp, G_stream);
    stop_run();
  }
  if (max_data > 0 && d_base->n_data < max_data) {
    to_screen_and_log_file(format_text("\nWARNING[1]: read_data found *ONLY* %d datum in\n"
                                       "            \"%s%s\"\n\n",
                                       d_base->n_data, prefix, data_file_ptr),
                           G_log_file_fp, G_stream, 1);
  } else {
    to_screen_and_log_file(
        format_text("ADVISORY[1]: %s %d datum from \n             %s%s\n",
                    binary_p == 1 ? "loaded" : "read", d_base->n_data, prefix, data_file_ptr),
        G_log_file_fp, G_stream, 1);
  }
}

database_DS read_database(std::FILE* header_file_fp, std::FILE* log_file_fp,
                          const char* data_file_ptr, const char* header_file_ptr, int max_data,
                          int reread_p, std::FILE* stream) {
  database_DS d_base = find_database(data_file_ptr, header_file_ptr, max_data);
  if (d_base == nullptr) {
    d_base = create_database();
    d_base->data_file = data_file_ptr;
    d_base->header_file = header_file_ptr;
    d_base->n_data = 0;
    d_base->compressed_p = 0;
  } else if (reread_p == 0) {
    to_screen_and_log_file("Skipping a reread of the database\n", log_file_fp, stream, 1);
    return d_base;
  } else {
    d_base->invalid_value_errors.clear();
    d_base->incomplete_data.clear();
    d_base->long_value_errors.clear();
    d_base->bad_code_errors.clear();
    d_base->compressed_p = 0;
    for (int i = 0; i < d_base->n_atts; ++i) {
      att_DS a = d_base->att_info[static_cast<std::size_t>(i)];
      if (a != nullptr) clear_warn_err_DS(a->warnings_and_errors);
    }
  }

  G_input_data_base = d_base;
  // Each data file is read in its own form, known from its name: one run
  // may read a binary training file and a text test file, and the form last
  // validated need not be this file's.
  const std::string name = data_file_ptr;
  const auto ends_with = [&name](const char* ext) {
    const std::size_t n = std::strlen(ext);
    return name.size() >= n && name.compare(name.size() - n, n, ext) == 0;
  };
  if (ends_with(".dbb")) {
    G_data_file_format = "binary";
  } else if (ends_with(".db2")) {
    G_data_file_format = "ascii";
  }
  define_data_file_format(header_file_fp, log_file_fp, stream);
  define_attribute_definitions(header_file_fp, header_file_ptr, log_file_fp, stream);

  const char* mode = nullptr;
  if (G_data_file_format == "binary") {
    mode = "rb";
  } else if (G_data_file_format == "ascii") {
    mode = "r";
  } else {
    user_error("ERROR: G_data_file_format \"%s\" not handled\n", G_data_file_format.c_str());
  }
  file_ptr data_file(std::fopen(data_file_ptr, mode));
  if (!data_file) {
    user_error("ERROR: data file: %s%s not found! \n", dir_prefix(data_file_ptr), data_file_ptr);
  }
  // The table holds every case: its size is the data file's.
  with_memory_guard("the case table of the data file", [&] {
    read_data(d_base, data_file.get(), max_data, data_file_ptr, log_file_fp, stream);
  });
  data_file.reset();

  check_data_base(d_base, d_base->n_data);
  if (G_prediction_p != 1) {
    find_att_statistics(d_base, log_file_fp, stream);
    output_att_statistics(d_base, log_file_fp, stream);
  }
  register_database(d_base);
  return d_base;
}

}  // namespace vandrel
