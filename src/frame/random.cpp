// frame/random.cpp -- the program's one random stream and what is built on
// it. The generator is additive feedback over 31 words with separation 3:
// each output adds the rear word into the front word (mod 2^32) and returns
// the sum shifted right by one, so values lie in 0 .. 2^31 - 1. Written here
// rather than taken from the C library so that a seed gives the same stream
// on every platform.
#include "frame/random.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "frame/containers.h"
#include "frame/globals.h"

namespace vandrel {

namespace {

constexpr int DEGREE = 31;      // words of state
constexpr int SEPARATION = 3;   // front index starts this far ahead of the rear
constexpr int N_DISCARDED = 310;  // 10 * DEGREE outputs dropped after seeding

using random_state = random_snapshot;
static_assert(sizeof(random_snapshot::r) / sizeof(random_snapshot::r[0]) == DEGREE);

random_state g_random;

std::uint32_t step(random_state* s) {
  s->r[s->front] += s->r[s->rear];  // unsigned: wraps mod 2^32
  const std::uint32_t result = (s->r[s->front] >> 1) & 0x7fffffffu;
  s->front = s->front == DEGREE - 1 ? 0 : s->front + 1;
  s->rear = s->rear == DEGREE - 1 ? 0 : s->rear + 1;
  return result;
}

void fill_state(random_state* s, std::uint32_t seed) {
  // r[i] = 1103515245 r[i-1] + 12345 (mod 2^32)
  s->r[0] = seed;
  for (int i = 1; i < DEGREE; ++i) s->r[i] = 1103515245u * s->r[i - 1] + 12345u;
  s->front = SEPARATION;
  s->rear = 0;
  s->seeded_p = 1;
  for (int i = 0; i < N_DISCARDED; ++i) static_cast<void>(step(s));
}

}  // namespace

void seed_random(unsigned int seed) { fill_state(&g_random, seed); }

random_snapshot save_random_stream() { return g_random; }

void restore_random_stream(const random_snapshot& snapshot) { g_random = snapshot; }

long next_random() {
  if (!g_random.seeded_p) fill_state(&g_random, 1u);
  return static_cast<long>(step(&g_random));
}

int random_index(int n) {
  const double normalizer = G_rand_base_normalizer / double(n);
  return static_cast<int>(double(next_random()) / normalizer);
}

int round(double x) {
  // A value beyond int (a huge error against a tiny range in a percentage)
  // saturates: converting it would be undefined. NaN gives 0.
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<int>::max();
  if (x < -2147483647.0) return std::numeric_limits<int>::min();
  // The fraction is negative for a negative non-whole x, so it rounds down.
  const double f = x - std::trunc(x);
  return static_cast<int>(f >= 0.5 ? std::ceil(x) : std::floor(x));
}

int new_random(int n_data, const int* used_list, int num) {
  const int n_attempts = 10 * n_data < 1000 ? 10 * n_data : 1000;
  for (int i = 0; i < n_attempts; ++i) {
    int index = random_index(n_data);
    if (index == n_data) index = n_data - 1;
    if (!member_int(index, used_list, num)) return index;
  }
  std::fputs("WARNING: new_random: unable to find an unused number\n", stderr);
  return 0;
}

float* randomize_list(float* y, int n) {
  for (int i = n - 1; i > 0; --i) {
    int index = random_index(n);  // over n, not over i + 1
    if (index == n) index = n - 1;
    const float held = y[i];
    y[i] = y[index];
    y[index] = held;
  }
  return y;
}

}  // namespace vandrel
