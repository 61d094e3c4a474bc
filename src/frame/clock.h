// frame/clock.h -- wall-clock time in whole seconds and its printed forms.
#pragma once

namespace vandrel {

// Seconds since 1970-01-01 00:00:00 UTC. A clock that yields 0 prints
// "Current time not available\n" on standard error and returns 0.
[[nodiscard]] unsigned long get_universal_time();

// The local date and time in the layout of ctime() without its newline
// ("Tue Dec 22 04:39:13 2026", 24 characters). The text lives in storage
// that the next call overwrites.
[[nodiscard]] const char* format_universal_time(unsigned long universal_time);

// " 2 hours 2 minutes 2 seconds": one piece per non-zero count of days,
// hours, minutes and seconds, each with a leading blank; " 0 seconds" for 0.
// The text lives in storage that the next call overwrites.
[[nodiscard]] const char* format_time_duration(unsigned long duration);

}  // namespace vandrel
