// frame/clock.cpp -- wall-clock time in whole seconds, its ctime-style text,
// and durations spelled out in days, hours, minutes and seconds. The texts
// live in static storage that the next call of the same function overwrites.
#include "frame/clock.h"

#include <cstdio>
#include <ctime>
#include <string>

namespace vandrel {

unsigned long get_universal_time() {
  const std::time_t now = std::time(nullptr);
  if (now <= 0) {  // 0 is what the clock gives when it has no time; -1 is a failure
    std::fputs("Current time not available\n", stderr);
    return 0;
  }
  return static_cast<unsigned long>(now);
}

const char* format_universal_time(unsigned long universal_time) {
  // "Tue Dec 22 04:39:13 2026": the ctime layout, day of the month padded
  // with a blank. Room for years beyond 9999 as well.
  static char text[64];
  const std::time_t t = static_cast<std::time_t>(universal_time);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr ||
      std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local) == 0) {
    text[0] = '\0';
  }
  return text;
}

namespace {
// Appends " %lu <unit>" with an "s" for counts above 1; nothing for 0.
void append_piece(std::string* text, unsigned long count, const char* unit) {
  if (count == 0) return;
  char piece[48];
  std::snprintf(piece, sizeof piece, " %lu %s%s", count, unit, count > 1 ? "s" : "");
  *text += piece;
}
}  // namespace

const char* format_time_duration(unsigned long duration) {
  static std::string text;
  text.clear();
  append_piece(&text, duration / 86400, "day");
  append_piece(&text, duration % 86400 / 3600, "hour");
  append_piece(&text, duration % 3600 / 60, "minute");
  append_piece(&text, duration % 60, "second");
  if (text.empty()) text = " 0 seconds";
  return text.c_str();
}

}  // namespace vandrel
