// data/tokenizer.cpp -- the line tokenizer shared by the text readers. A line
// is read whole, then cut into tokens in one pass; token strings are reused
// from line to line, so reading a large file allocates almost nothing.
#include "data/tokenizer.h"

#include <cstring>

#include "frame/failure.h"

namespace vandrel {

int read_line(std::string* s, std::FILE* stream) {
  s->clear();
  int c = 0;
  for (;;) {
    c = getc_unlocked(stream);
    if (c == EOF) break;
    if (c == '\n') {
      if (!s->empty() && s->back() == '\r') s->pop_back();
      s->push_back('\n');
      return 1;
    }
    s->push_back(static_cast<char>(c));
    if (static_cast<int>(s->size()) > MAX_LINE_LEN) {
      // A carriage return in the last place is still a line end when the
      // newline follows it.
      const int next = getc_unlocked(stream);
      if (s->back() == '\r' && next == '\n') {
        s->back() = '\n';
        return 1;
      }
      user_error("ERROR: read_line read a line longer than %d characters\n", MAX_LINE_LEN + 1);
    }
  }
  if (s->empty()) return 0;
  if (s->back() == '\r') s->pop_back();
  return 1;
}

namespace {
inline bool separator_p(char c, char separator_char) {
  return c == separator_char || c == ' ' || c == '\t';
}
}  // namespace

int split_line_tokens(const std::string& line, char separator_char, int n_comment_chars,
                      const char* comment_chars, std::vector<std::string>* tokens) {
  std::size_t len = line.size();
  if (len > 0 && line[len - 1] == '\n') --len;
  const char* text = line.data();
  int n = 0;
  if (len == 0 ||
      (n_comment_chars > 0 &&
       std::memchr(comment_chars, text[0], static_cast<std::size_t>(n_comment_chars)) != nullptr)) {
    tokens->clear();
    return 0;
  }
  std::size_t pos = 0;
  for (;;) {
    while (pos < len && separator_p(text[pos], separator_char)) ++pos;
    if (pos >= len) break;
    if (static_cast<std::size_t>(n) >= tokens->size()) tokens->emplace_back();
    std::string& token = (*tokens)[static_cast<std::size_t>(n)];
    token.clear();
    if (text[pos] == '"') {
      const std::size_t open = pos + 1;
      const void* close = std::memchr(text + open, '"', len - open);
      const std::size_t end =
          close != nullptr ? static_cast<std::size_t>(static_cast<const char*>(close) - text) : len;
      token.append(text + open, end - open);
      pos = end < len ? end + 1 : len;
    }
    // The unquoted part: runs of ordinary characters, double quotes dropped.
    while (pos < len && !separator_p(text[pos], separator_char)) {
      std::size_t run = pos;
      while (run < len && text[run] != '"' && !separator_p(text[run], separator_char)) ++run;
      token.append(text + pos, run - pos);
      pos = run;
      if (pos < len && text[pos] == '"') ++pos;
    }
    ++n;
  }
  tokens->resize(static_cast<std::size_t>(n));
  return n;
}

int get_line_tokens(std::FILE* stream, char separator_char, int n_comment_chars,
                    const char* comment_chars, int first_read,
                    std::vector<std::string>* tokens) {
  // One line buffer for the whole run: the readers are single-threaded.
  static std::string line;
  bool leading = first_read == 1;
  while (read_line(&line, stream) == 1) {
    if (leading) {
      const char c = line[0];
      if (c == '#' || c == '!' || c == ';' || c == ' ' || c == '\n') continue;
      leading = false;
    }
    if (split_line_tokens(line, separator_char, n_comment_chars, comment_chars, tokens) > 0)
      return 1;
  }
  tokens->clear();
  return 0;
}

}  // namespace vandrel
