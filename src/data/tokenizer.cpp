// data/tokenizer.cpp -- the line tokenizer shared by the text readers. A line
// is read whole into one reused buffer and cut into tokens in place, in one
// pass; the readers get views into the buffer (or strings they reuse from
// line to line), so reading a large file allocates almost nothing.
#include "data/tokenizer.h"

#include <sys/types.h>

#include <cstdlib>
#include <cstring>

#include "frame/failure.h"

namespace vandrel {

namespace {

// The line buffer of the readers (getline's own): they are single-threaded,
// and one buffer that grows to the longest line read serves the whole run.
char* g_line = nullptr;
std::size_t g_line_capacity = 0;

// Reads the next line into g_line without its newline and returns its
// length, or -1 at end of file. *had_newline tells whether it ended in one.
long read_raw_line(std::FILE* stream, bool* had_newline) {
  const ssize_t n = getline(&g_line, &g_line_capacity, stream);
  if (n <= 0) return -1;
  auto length = static_cast<std::size_t>(n);
  *had_newline = g_line[length - 1] == '\n';
  if (*had_newline) --length;
  if (length > 0 && g_line[length - 1] == '\r') --length;
  // A line reaches the limit when 2999 characters stand before its newline
  // (a carriage return that precedes the newline is not counted).
  if (length > static_cast<std::size_t>(MAX_LINE_LEN))
    user_error("ERROR: read_line read a line longer than %d characters\n", MAX_LINE_LEN + 1);
  g_line[length] = '\0';
  return static_cast<long>(length);
}

// Characters that end an unquoted token (the separator, blank and tab), and
// those that stop a run of ordinary characters (those and the double quote).
struct token_end_table {
  char separator = '\0';
  bool built = false;
  bool ends[256] = {};
  bool stops[256] = {};
  void use(char separator_char) {
    if (built && separator == separator_char) return;
    std::memset(ends, 0, sizeof ends);
    ends[static_cast<unsigned char>(' ')] = true;
    ends[static_cast<unsigned char>('\t')] = true;
    ends[static_cast<unsigned char>(separator_char)] = true;
    std::memcpy(stops, ends, sizeof stops);
    stops[static_cast<unsigned char>('"')] = true;
    separator = separator_char;
    built = true;
  }
  [[nodiscard]] bool operator()(char c) const { return ends[static_cast<unsigned char>(c)]; }
  [[nodiscard]] bool stop(char c) const { return stops[static_cast<unsigned char>(c)]; }
};

// Cuts the line text[0 .. len) into tokens in place: each token's
// characters are moved to its start with the quotes left out (a token is
// never longer than the text it came from), and *views points at them.
int split_tokens(char* text, std::size_t len, char separator_char, int n_comment_chars,
                 const char* comment_chars, std::vector<std::string_view>* views) {
  static token_end_table ends;
  ends.use(separator_char);
  views->clear();
  if (len == 0 ||
      (n_comment_chars > 0 &&
       std::memchr(comment_chars, text[0], static_cast<std::size_t>(n_comment_chars)) != nullptr))
    return 0;
  std::size_t pos = 0;
  // The common line has no tab, no double quote, and blanks only as its
  // separator: then a token runs to the next separator, found by memchr.
  const bool plain = std::memchr(text, '"', len) == nullptr &&
                     std::memchr(text, '\t', len) == nullptr &&
                     (separator_char == ' ' || std::memchr(text, ' ', len) == nullptr);
  if (plain) {
    for (;;) {
      while (pos < len && text[pos] == separator_char) ++pos;
      if (pos >= len) break;
      const void* end = std::memchr(text + pos, separator_char, len - pos);
      const std::size_t stop =
          end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : len;
      views->emplace_back(text + pos, stop - pos);
      pos = stop;
    }
    return static_cast<int>(views->size());
  }
  for (;;) {
    while (pos < len && ends(text[pos])) ++pos;
    if (pos >= len) break;
    const std::size_t start = pos;
    std::size_t out = pos;  // where the next kept character goes
    if (text[pos] == '"') {
      const std::size_t open = pos + 1;
      const void* close = std::memchr(text + open, '"', len - open);
      const std::size_t end =
          close != nullptr ? static_cast<std::size_t>(static_cast<const char*>(close) - text) : len;
      std::memmove(text + out, text + open, end - open);
      out += end - open;
      pos = end < len ? end + 1 : len;
    }
    // The unquoted part: runs of ordinary characters, double quotes dropped.
    while (pos < len && !ends(text[pos])) {
      std::size_t run = pos;
      while (run < len && !ends.stop(text[run])) ++run;
      if (out != pos) std::memmove(text + out, text + pos, run - pos);
      out += run - pos;
      pos = run;
      if (pos < len && text[pos] == '"') ++pos;
    }
    views->emplace_back(text + start, out - start);
  }
  return static_cast<int>(views->size());
}

// The views as strings, reusing the strings *tokens already holds.
void copy_tokens(const std::vector<std::string_view>& views, std::vector<std::string>* tokens) {
  tokens->resize(views.size());
  for (std::size_t i = 0; i < views.size(); ++i) (*tokens)[i].assign(views[i]);
}

}  // namespace

int read_line(std::string* s, std::FILE* stream) {
  bool had_newline = false;
  const long length = read_raw_line(stream, &had_newline);
  if (length < 0) {
    s->clear();
    return 0;
  }
  s->assign(g_line, static_cast<std::size_t>(length));
  if (had_newline) s->push_back('\n');
  return 1;
}

int split_line_tokens(const std::string& line, char separator_char, int n_comment_chars,
                      const char* comment_chars, std::vector<std::string>* tokens) {
  std::string text = line;
  std::size_t len = text.size();
  if (len > 0 && text[len - 1] == '\n') --len;
  std::vector<std::string_view> views;
  split_tokens(text.data(), len, separator_char, n_comment_chars, comment_chars, &views);
  copy_tokens(views, tokens);
  return static_cast<int>(tokens->size());
}

namespace {

// 1 when the line begins with a blank and its first character that is not
// a separator, blank or tab is no comment character either: without the
// blank it would give tokens.
int blank_led_content_p(const char* text, std::size_t len, char separator_char,
                        int n_comment_chars, const char* comment_chars) {
  if (len == 0 || text[0] != ' ') return 0;
  std::size_t i = 0;
  while (i < len && (text[i] == ' ' || text[i] == '\t' || text[i] == separator_char)) ++i;
  if (i == len) return 0;
  return n_comment_chars > 0 &&
                 std::memchr(comment_chars, text[i], static_cast<std::size_t>(n_comment_chars)) !=
                     nullptr
             ? 0
             : 1;
}

}  // namespace

int get_line_token_views(std::FILE* stream, char separator_char, int n_comment_chars,
                         const char* comment_chars, int first_read,
                         std::vector<std::string_view>* views, int* n_blank_led) {
  bool had_newline = false;
  for (long length = read_raw_line(stream, &had_newline); length >= 0;
       length = read_raw_line(stream, &had_newline)) {
    // On a first read, every line up to the first that yields tokens is
    // skipped when it begins with '#', '!', ';' or a blank, or is empty.
    const char c = g_line[0];
    const bool skipped_first_p =
        first_read == 1 && (length == 0 || c == '#' || c == '!' || c == ';' || c == ' ');
    // A skipped line is left as it was read, so it can be looked at.
    if (!skipped_first_p &&
        split_tokens(g_line, static_cast<std::size_t>(length), separator_char, n_comment_chars,
                     comment_chars, views) > 0)
      return 1;
    if (n_blank_led != nullptr &&
        blank_led_content_p(g_line, static_cast<std::size_t>(length), separator_char,
                            n_comment_chars, comment_chars) == 1)
      ++*n_blank_led;
  }
  views->clear();
  return 0;
}

namespace {
std::vector<std::string_view> g_line_views;  // get_line_tokens' views, reused
}  // namespace

int get_line_tokens(std::FILE* stream, char separator_char, int n_comment_chars,
                    const char* comment_chars, int first_read, std::vector<std::string>* tokens) {
  const int found = get_line_token_views(stream, separator_char, n_comment_chars, comment_chars,
                                         first_read, &g_line_views);
  copy_tokens(g_line_views, tokens);
  return found;
}

void release_line_buffers() {
  std::free(g_line);  // getline's buffer
  g_line = nullptr;
  g_line_capacity = 0;
  std::vector<std::string_view>().swap(g_line_views);
}

}  // namespace vandrel
