// bench/bench_support.h -- what several benchmarks share: a small random
// stream for their generated data, and the process's resident memory.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

// A linear congruential stream: the same generated data on every machine, so
// that figures taken on different days compare.
struct bench_lcg {
  std::uint32_t state;

  double uniform() {  // in (0, 1)
    state = state * 1664525u + 1013904223u;
    return (static_cast<double>(state >> 8) + 0.5) / 16777216.0;
  }
  double normal() {  // Box-Muller
    const double u1 = uniform();
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }
};

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when absent.
inline long long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, n, field) == 0 && line[n] == ':') return std::stoll(line.substr(n + 1));
  return -1;
}

// Starts a new peak-memory window (the kernel resets VmHWM to VmRSS).
inline void reset_peak() {
  std::FILE* fp = std::fopen("/proc/self/clear_refs", "w");
  if (fp != nullptr) {
    std::fputs("5", fp);
    std::fclose(fp);
  }
}
