// frame/random.h -- the program's one random stream, rounding, and the two
// operations built on the stream: an unused random index and a permutation.
//
// The stream is an additive-feedback generator (state of degree 31,
// separation 3) written here, so a seed gives the same stream on every
// platform. Seeding fills the state with x = 1103515245 x + 12345 from the
// seed and discards 310 outputs. Without a seed the generator starts from its
// built-in state (that of seed 1).
#pragma once

#include <cstdint>

namespace vandrel {

// The whole state of the stream, to be put back later.
struct random_snapshot {
  std::uint32_t r[31] = {};  // the 31 words of state
  int front = 0;             // index of the word the next output adds into
  int rear = 0;              // index of the word it adds
  int seeded_p = 0;          // 0 until the first seeding (built-in state = seed 1)
};

// The stream's state now, and the stream put back to a saved state: the
// draws in between are undone.
[[nodiscard]] random_snapshot save_random_stream();
void restore_random_stream(const random_snapshot& snapshot);

// Reseeds the stream.
void seed_random(unsigned int seed);

// The next value of the stream, 0 .. 2147483647.
[[nodiscard]] long next_random();

// A random index over n: r / (2147483647 / n) truncated, in 0 .. n (n only
// for the largest r).
[[nodiscard]] int random_index(int n);

// Halves of positive numbers go up; a negative non-whole x gives its floor;
// values beyond int saturate and NaN gives 0.
[[nodiscard]] int round(double x);

// A random index over n_data (n_data taken as n_data - 1) not among the first
// num entries of used_list; after min(10 n_data, 1000) failed attempts,
// "WARNING: new_random: unable to find an unused number\n" on standard error
// and 0.
[[nodiscard]] int new_random(int n_data, const int* used_list, int num);

// Permutes y in place with n - 1 draws (each over n, not over i + 1).
float* randomize_list(float* y, int n);

}  // namespace vandrel
