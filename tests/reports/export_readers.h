// tests/reports/export_readers.h -- independent readers for the exports,
// so the tests check what a program on the other side would get: a strict
// RFC 4180 CSV parser, a validator for the JSON Schema keywords the
// document's schema uses (any other keyword is reported, so the schema
// cannot hold a rule that is not checked), and a PNG decoder (zlib inflate
// and the five row filters) for the browser's screenshots.
#pragma once

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace vandrel_test {

// ---------------------------------------------------------------- CSV

// The records of an RFC 4180 text: every record ends in CR LF, a field is
// bare (no comma, quote, CR or LF) or quoted with inner quotes doubled.
// Returns "" or what is wrong and where.
inline std::string parse_csv(const std::string& text, std::vector<std::vector<std::string>>* rows) {
  // The caller's vector is cleared first, so after a failure it holds just the records completed
  // before the bad one. An empty text gives no records and no error.
  rows->clear();
  std::size_t at = 0;
  while (at < text.size()) {
    std::vector<std::string> record;
    // One pass per field. A comma starts another pass even at the end of a line, so "a," followed
    // by CR LF yields two fields, the second empty; a bare CR LF yields a record with one empty
    // field.
    while (true) {
      std::string field;
      if (at < text.size() && text[at] == '"') {
        ++at;
        while (true) {
          if (at >= text.size())
            return "unterminated quoted field in record " + std::to_string(rows->size() + 1);
          if (text[at] == '"') {
            // A doubled quote stands for one quote and the field goes on; a single one closes it.
            // Commas, CR and LF met before the closing quote are plain content.
            if (at + 1 < text.size() && text[at + 1] == '"') {
              field += '"';
              at += 2;
              continue;
            }
            ++at;
            break;
          }
          field += text[at++];
        }
      } else {
        while (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n') {
          if (text[at] == '"')
            return "quote inside a bare field in record " + std::to_string(rows->size() + 1);
          field += text[at++];
        }
      }
      record.push_back(field);
      if (at < text.size() && text[at] == ',') {
        ++at;
        continue;
      }
      // Reached with at on whatever follows the field. At the end of the text compare sees an
      // empty piece and differs, so a last record without CR LF is refused, as is a lone LF or
      // stray text after a closing quote.
      if (text.compare(at, 2, "\r\n") != 0) {
        return "record " + std::to_string(rows->size() + 1) + " does not end in CR LF";
      }
      at += 2;
      break;
    }
    // The first record sets the width for all later ones. The error counts records from 1, the
    // header included.
    if (!rows->empty() && record.size() != rows->front().size()) {
      return "record " + std::to_string(rows->size() + 1) + " has " +
             std::to_string(record.size()) + " fields, the header " +
             std::to_string(rows->front().size());
    }
    rows->push_back(std::move(record));
  }
  return "";
}

// ---------------------------------------------------------------- JSON Schema

// The findings of validating doc against schema (JSON Schema 2020-12, the
// keywords below); empty when doc is valid. root is the whole schema, for
// "$ref": "#/$defs/name".
inline void schema_findings(const nlohmann::json& root, const nlohmann::json& schema,
                            const nlohmann::json& doc, const std::string& where,
                            std::vector<std::string>* findings) {
  const auto fail = [&](const std::string& what) { findings->push_back(where + ": " + what); };
  // An unknown type name adds its own finding and also counts as not fitting, so a misspelt type
  // in the schema cannot pass unnoticed.
  const auto type_fits = [&](const std::string& type) {
    if (type == "object") return doc.is_object();
    if (type == "array") return doc.is_array();
    if (type == "string") return doc.is_string();
    if (type == "integer") return doc.is_number_integer();
    if (type == "number") return doc.is_number();
    if (type == "boolean") return doc.is_boolean();
    if (type == "null") return doc.is_null();
    findings->push_back(where + ": schema names unknown type " + type);
    return false;
  };
  // Each keyword is judged on its own and findings accumulate; a failed one does not stop the
  // rest. Keywords beside a $ref therefore apply as well.
  for (const auto& [key, rule] : schema.items()) {
    if (key == "$schema" || key == "$id" || key == "title" || key == "description" ||
        key == "$defs") {
      continue;
    } else if (key == "$ref") {
      const std::string ref = rule.get<std::string>();
      const std::string prefix = "#/$defs/";
      // The prefix is compared first because substr would throw on a reference shorter than the
      // prefix.
      if (ref.compare(0, prefix.size(), prefix) != 0 ||
          !root["$defs"].contains(ref.substr(prefix.size()))) {
        fail("unresolved $ref " + ref);
        continue;
      }
      // The target is applied to the same doc at the same path, so its findings read as if the
      // definition stood here inline.
      schema_findings(root, root["$defs"][ref.substr(prefix.size())], doc, where, findings);
    } else if (key == "type") {
      bool fits = false;
      if (rule.is_array()) {
        // type_fits stands before the || so that it runs for every listed name; the other way
        // round, an unknown type after a matching one would go unreported.
        for (const auto& t : rule) fits = type_fits(t.get<std::string>()) || fits;
      } else {
        fits = type_fits(rule.get<std::string>());
      }
      if (!fits) fail("is not of type " + rule.dump());
    } else if (key == "const") {
      if (doc != rule) fail("is not " + rule.dump());
    } else if (key == "enum") {
      bool found = false;
      for (const auto& v : rule) found = found || v == doc;
      if (!found) fail("is not one of " + rule.dump());
    } else if (key == "minimum") {
      // A bound says nothing about a value that is not a number; refusing such a value is the job
      // of "type". The keywords for objects and arrays below pass over other kinds of value in the
      // same way.
      if (doc.is_number() && doc.get<double>() < rule.get<double>())
        fail("is below " + rule.dump());
    } else if (key == "maximum") {
      if (doc.is_number() && doc.get<double>() > rule.get<double>())
        fail("is above " + rule.dump());
    } else if (key == "required") {
      if (!doc.is_object()) continue;
      for (const auto& name : rule) {
        if (!doc.contains(name.get<std::string>())) fail("lacks " + name.get<std::string>());
      }
    } else if (key == "properties") {
      if (!doc.is_object()) continue;
      for (const auto& [name, sub] : rule.items()) {
        // An absent member is no finding here, only under "required". The member name extends the
        // path, as in "/sources/data_file".
        if (doc.contains(name)) schema_findings(root, sub, doc[name], where + "/" + name, findings);
      }
    } else if (key == "additionalProperties") {
      if (!doc.is_object()) continue;
      for (const auto& [name, value] : doc.items()) {
        // Only members not named in the "properties" of this same schema object count as
        // additional; named ones were already handled by that keyword.
        if (schema.contains("properties") && schema["properties"].contains(name)) continue;
        // false refuses the extra member and true lets it pass; a rule that is not a boolean is a
        // schema the member's value must satisfy.
        if (rule.is_boolean()) {
          if (!rule.get<bool>()) fail("has unknown member " + name);
        } else {
          schema_findings(root, rule, value, where + "/" + name, findings);
        }
      }
    } else if (key == "items") {
      if (!doc.is_array()) continue;
      for (std::size_t i = 0; i < doc.size(); ++i) {
        schema_findings(root, rule, doc[i], where + "/" + std::to_string(i), findings);
      }
    } else if (key == "minItems") {
      if (doc.is_array() && doc.size() < rule.get<std::size_t>()) {
        fail("has fewer than " + rule.dump() + " items");
      }
    } else if (key == "oneOf") {
      int n_valid = 0;
      for (const auto& alternative : rule) {
        // Findings of each alternative go to a list of their own, since failing some alternatives
        // is normal. Only the number that come out empty matters: 0 or 2 matches are both an
        // error.
        std::vector<std::string> inner;
        schema_findings(root, alternative, doc, where, &inner);
        if (inner.empty()) ++n_valid;
      }
      if (n_valid != 1) fail("matches " + std::to_string(n_valid) + " of the oneOf schemas");
    } else {
      fail("schema keyword " + key + " is not checked by this validator");
    }
  }
}

// Starts the recursion with the schema as its own root and an empty path, so a finding on the top
// value begins with ": " and one deeper with something like "/items/0: ".
inline std::vector<std::string> schema_findings(const nlohmann::json& schema,
                                                const nlohmann::json& doc) {
  std::vector<std::string> findings;
  schema_findings(schema, schema, doc, "", &findings);
  return findings;
}

// ---------------------------------------------------------------- PNG

struct png_image {
  int width = 0;
  int height = 0;
  // Pixel (x, y) is at index y * width + x.
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB per pixel, row by row (alpha dropped)
};

// Raw DEFLATE (RFC 1951) into *out; false on a malformed stream.
inline bool inflate_deflate(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>* out) {
  std::size_t pos = 0;
  std::uint32_t bit_buf = 0;
  int bit_cnt = 0;
  bool bad = false;
  // Takes k bits, lowest bit of each byte first, and the first bit read becomes the lowest of the
  // result. Past the end of the input it sets bad and returns 0, so callers need not test each
  // read but their loops must test bad.
  const auto bits = [&](int k) {
    std::uint32_t v = 0;
    for (int i = 0; i < k; ++i) {
      if (bit_cnt == 0) {
        if (pos >= n) {
          bad = true;
          return 0u;
        }
        bit_buf = in[pos++];
        bit_cnt = 8;
      }
      v |= (bit_buf & 1u) << i;
      bit_buf >>= 1;
      --bit_cnt;
    }
    return v;
  };
  // A canonical Huffman code: the count of codes per length, the symbols
  // in code order.
  struct code {
    std::vector<int> counts = std::vector<int>(16, 0);
    std::vector<int> symbols;
  };
  // Turns code lengths into the tables decode uses. Lengths {2, 1, 3, 3} give one code of length
  // 1, one of 2 and two of 3, and the symbols in code order 1, 0, 2, 3.
  const auto build = [](const std::vector<int>& lengths) {
    code c;
    for (const int len : lengths) ++c.counts[static_cast<std::size_t>(len)];
    // Length 0 means the symbol is unused. Left in, that count would shift every offset computed
    // below.
    c.counts[0] = 0;
    std::vector<int> offsets(16, 0);
    for (int len = 1; len < 16; ++len) offsets[len] = offsets[len - 1] + c.counts[len - 1];
    c.symbols.assign(lengths.size(), 0);
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] != 0)
        c.symbols[static_cast<std::size_t>(offsets[lengths[s]]++)] = static_cast<int>(s);
    }
    return c;
  };
  // Reads one bit at a time, highest bit of the code first. first is the lowest code of the
  // current length and index the number of shorter codes. With the lengths {2, 1, 3, 3}, bits 110
  // reach length 3 with value 6, first 6 and index 2, so the result is symbols[2], which is 2.
  const auto decode = [&](const code& c) {
    int first = 0;
    int index = 0;
    int value = 0;
    for (int len = 1; len < 16; ++len) {
      value |= static_cast<int>(bits(1));
      const int count = c.counts[static_cast<std::size_t>(len)];
      if (value - count < first) return c.symbols[static_cast<std::size_t>(index + value - first)];
      index += count;
      first = (first + count) << 1;
      value <<= 1;
    }
    // No code of up to 15 bits matched. The 0 returned is only a filler; bad ends the caller's
    // loops.
    bad = true;
    return 0;
  };
  static const int length_base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const int length_extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static const int dist_base[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                  33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                  1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  static const int dist_extra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  int last = 0;
  while (last == 0 && !bad) {
    last = static_cast<int>(bits(1));
    const std::uint32_t type = bits(2);
    if (type == 0) {  // stored
      // A stored block starts on a byte boundary. At most one byte is buffered, so dropping its
      // remaining bits leaves pos on the first byte of the block.
      bit_cnt = 0;
      if (pos + 4 > n) return false;
      // The length has its low byte first and is followed by two bytes of its complement, hence
      // the step of 4.
      const std::size_t len = in[pos] | (in[pos + 1] << 8);
      pos += 4;
      if (pos + len > n) return false;
      out->insert(out->end(), in + pos, in + pos + len);
      pos += len;
      continue;
    }
    code lit;
    code dist;
    if (type == 1) {  // fixed codes
      std::vector<int> lengths(288, 8);
      for (int s = 144; s < 256; ++s) lengths[static_cast<std::size_t>(s)] = 9;
      for (int s = 256; s < 280; ++s) lengths[static_cast<std::size_t>(s)] = 7;
      lit = build(lengths);
      // Five bits could name 32 distances but only 30 are given codes; the patterns for 30 and 31
      // match nothing, and decode sets bad.
      dist = build(std::vector<int>(30, 5));
    } else if (type == 2) {  // dynamic codes
      const int n_lit = static_cast<int>(bits(5)) + 257;
      const int n_dist = static_cast<int>(bits(5)) + 1;
      const int n_len = static_cast<int>(bits(4)) + 4;
      static const int order[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
      // Lengths arrive in the order above and may stop early; those not sent stay 0, meaning
      // unused.
      std::vector<int> len_lengths(19, 0);
      for (int i = 0; i < n_len; ++i)
        len_lengths[static_cast<std::size_t>(order[i])] = static_cast<int>(bits(3));
      const code len_code = build(len_lengths);
      std::vector<int> lengths;
      // Literal and distance lengths form one run, because a repeat may cross from the first table
      // into the second. They are split only once the run is complete.
      while (static_cast<int>(lengths.size()) < n_lit + n_dist && !bad) {
        const int sym = decode(len_code);
        if (sym < 16) {
          lengths.push_back(sym);
        } else if (sym == 16) {
          if (lengths.empty()) return false;
          const int prev = lengths.back();
          // Symbol 16 repeats the previous length 3 to 6 times; 17 and 18 below add 3 to 10 and 11
          // to 138 zeros.
          for (int r = 3 + static_cast<int>(bits(2)); r > 0; --r) lengths.push_back(prev);
        } else {
          const int zeros =
              sym == 17 ? 3 + static_cast<int>(bits(3)) : 11 + static_cast<int>(bits(7));
          lengths.insert(lengths.end(), static_cast<std::size_t>(zeros), 0);
        }
      }
      // A repeat can overshoot the announced total, and running out of input can leave the run
      // short; both are refused before the split.
      if (static_cast<int>(lengths.size()) != n_lit + n_dist) return false;
      lit = build(std::vector<int>(lengths.begin(), lengths.begin() + n_lit));
      dist = build(std::vector<int>(lengths.begin() + n_lit, lengths.end()));
    } else {
      return false;
    }
    while (!bad) {
      const int sym = decode(lit);
      if (sym < 256) {
        out->push_back(static_cast<std::uint8_t>(sym));
      } else if (sym == 256) {
        break;
      } else {
        const int l = sym - 257;
        // The tables can hold codes for symbols 286 and 287, which have no entry in length_base;
        // the test on d guards the distance tables likewise.
        if (l >= 29) return false;
        // The order of reads is fixed: length code, its extra bits, distance code, its extra bits.
        // Symbol 266 gives l = 9, base 13 and one extra bit, so a length of 13 or 14.
        const std::size_t len = static_cast<std::size_t>(length_base[l]) + bits(length_extra[l]);
        const int d = decode(dist);
        if (d >= 30) return false;
        const std::size_t back = static_cast<std::size_t>(dist_base[d]) + bits(dist_extra[d]);
        if (back > out->size()) return false;
        // Copied byte by byte since the source may overlap what is being written: with back 1 and
        // len 5 the last byte is repeated five times. out->size() grows with each step, which
        // moves the source along.
        for (std::size_t k = 0; k < len; ++k) out->push_back((*out)[out->size() - back]);
      }
    }
  }
  return !bad;
}

// An 8-bit RGB or RGBA, non-interlaced PNG. Returns "" or what is wrong.
inline std::string decode_png(const std::string& file, png_image* image) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(file.data());
  const auto be32 = [&](std::size_t at) {
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) |
           (std::uint32_t(b[at + 2]) << 8) | std::uint32_t(b[at + 3]);
  };
  if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return "not a PNG file";
  std::vector<std::uint8_t> idat;
  int depth = 0;
  int colour_type = 0;
  int interlace = 0;
  // A chunk is 4 bytes of length, 4 of type, the data and 4 of checksum, so 12 bytes besides the
  // data, which the length does not count.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::size_t len = be32(at);
    const std::string type = file.substr(at + 4, 4);
    if (at + 12 + len > file.size()) return "truncated chunk " + type;
    if (type == "IHDR") {
      image->width = static_cast<int>(be32(at + 8));
      image->height = static_cast<int>(be32(at + 12));
      depth = b[at + 16];
      colour_type = b[at + 17];
      interlace = b[at + 20];
    } else if (type == "IDAT") {
      // The data of all IDAT chunks is joined before inflating, because they carry a single
      // compressed stream that may be cut at any byte.
      idat.insert(idat.end(), b + at + 8, b + at + 8 + len);
    }
    at += 12 + len;
  }
  // A file without an IHDR chunk ends here too, as depth is then still 0.
  if (depth != 8 || (colour_type != 2 && colour_type != 6) || interlace != 0) {
    return "only 8-bit RGB or RGBA without interlace is read";
  }
  if (idat.size() < 6) return "no image data";
  std::vector<std::uint8_t> raw;
  // Skips the two bytes of zlib header. The four checksum bytes at the end may stay in the input,
  // since inflating stops after the last block.
  if (!inflate_deflate(idat.data() + 2, idat.size() - 2, &raw)) return "bad compressed data";
  const std::size_t bpp = colour_type == 6 ? 4 : 3;
  const std::size_t stride = bpp * static_cast<std::size_t>(image->width);
  // Each row carries one filter byte before its pixels: 10 RGB pixels take 30 + 1 bytes.
  if (raw.size() < (stride + 1) * static_cast<std::size_t>(image->height))
    return "short image data";
  // The row above the first one counts as all zeros.
  std::vector<std::uint8_t> prev(stride, 0);
  std::vector<std::uint8_t> row(stride, 0);
  image->pixels.clear();
  for (int y = 0; y < image->height; ++y) {
    const std::uint8_t* src = raw.data() + static_cast<std::size_t>(y) * (stride + 1);
    const int filter = src[0];
    for (std::size_t x = 0; x < stride; ++x) {
      // a is the same channel of the pixel to the left, already restored, so the bytes of a row
      // must be handled from left to right. c is that channel in the row above.
      const int a = x >= bpp ? row[x - bpp] : 0;
      const int up = prev[x];
      const int c = x >= bpp ? prev[x - bpp] : 0;
      int predictor = 0;
      switch (filter) {
        case 0:
          predictor = 0;
          break;
        case 1:
          predictor = a;
          break;
        case 2:
          predictor = up;
          break;
        case 3:
          predictor = (a + up) / 2;
          break;
        case 4: {
          // The neighbour closest to a + up - c wins, ties going to left, then up. For a = 10, up
          // = 20, c = 12, p is 18 and the distances are 8, 2 and 6, so up is taken.
          const int p = a + up - c;
          const int pa = std::abs(p - a);
          const int pb = std::abs(p - up);
          const int pc = std::abs(p - c);
          predictor = pa <= pb && pa <= pc ? a : pb <= pc ? up : c;
          break;
        }
        default:
          return "bad row filter " + std::to_string(filter);
      }
      // The sum wraps modulo 256 as the format requires: 250 + 10 becomes 4.
      row[x] = static_cast<std::uint8_t>(src[1 + x] + predictor);
    }
    for (int x = 0; x < image->width; ++x) {
      const std::uint8_t* p = row.data() + bpp * static_cast<std::size_t>(x);
      image->pixels.push_back((std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]);
    }
    // The finished row becomes the one above. The old bytes now in row do no harm, as each is
    // overwritten before it is read.
    prev.swap(row);
  }
  return "";
}

}  // namespace vandrel_test
