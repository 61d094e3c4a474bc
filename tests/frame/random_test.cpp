// tests/frame/random_test.cpp -- the random stream against values worked out
// independently, rounding, and the two operations built on the stream.
#include "frame/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "test_support.h"

using namespace vandrel;

// Expected values come from this independent model of the generator:
//   M = 2**32
//   def stream(seed):
//       r = [seed % M]
//       for i in range(1, 31): r.append((1103515245 * r[i-1] + 12345) % M)
//       f, b = 3, 0
//       def out():
//           nonlocal f, b
//           r[f] = (r[f] + r[b]) % M
//           v = (r[f] >> 1) & 0x7fffffff
//           f, b = (f + 1) % 31, (b + 1) % 31
//           return v
//       for _ in range(310): out()
//       return out
// Its outputs:
//   seed 1:  2078917053 143302914 1027100827 1953210302 755253631, 40th 306246424
//   seed 42: 1413335460 1216574727 788678943 1175041577 1487451466
//   seed 0:  1990395451 1950343301 404384196 1972190027 2046836396
TEST(RandomStream, MatchesIndependentValues) {
  const struct {
    unsigned int seed;
    long first[5];
  } cases[] = {
      {1, {2078917053, 143302914, 1027100827, 1953210302, 755253631}},
      {42, {1413335460, 1216574727, 788678943, 1175041577, 1487451466}},
      {0, {1990395451, 1950343301, 404384196, 1972190027, 2046836396}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    seed_random(c.seed);
    for (const long expected : c.first) EXPECT_EQ(expected, next_random());
  }
  seed_random(1);
  for (int i = 0; i < 39; ++i) static_cast<void>(next_random());
  EXPECT_EQ(306246424, next_random());  // the state wraps around its 31 words
}

TEST(RandomStream, ReseedingRestartsTheStream) {
  seed_random(42);
  const long a = next_random();
  seed_random(42);
  EXPECT_EQ(a, next_random());
}

TEST(RandomStream, RandomIndexScalesTheDraw) {
  // seed 42 over n = 10: the five values above divided by 214748364.7 and
  // truncated: 6.58 5.67 3.67 5.47 6.93.
  seed_random(42);
  const int expected[] = {6, 5, 3, 5, 6};
  for (const int e : expected) EXPECT_EQ(e, random_index(10));
}

TEST(RandomRound, HalvesOfPositivesGoUpNegativesGoToTheFloor) {
  const struct {
    double x;
    int rounded;
  } cases[] = {{2.5, 3}, {2.49, 2}, {2.0, 2}, {0.5, 1}, {0.0, 0}, {-2.5, -3},
               {-2.0, -2}, {-2.3, -3}, {-0.4, -1}, {1e9 + 0.5, 1000000001},
               {2147483646.6, INT_MAX}, {1e30, INT_MAX}, {-2147483647.5, INT_MIN},
               {-1e30, INT_MIN}, {NAN, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(c.rounded, vandrel::round(c.x));
  }
}

TEST(RandomList, RandomizeListUsesNMinusOneDrawsOverN) {
  // seed 42, n = 5: indices 3 2 1 2 (draws over 5), exchanging positions
  // 4, 3, 2, 1 with them in turn: [0 1 2 3 4] -> [0 1 4 2 3]; the next draw
  // of the stream is then the fifth value, 1487451466.
  seed_random(42);
  float y[] = {0, 1, 2, 3, 4};
  EXPECT_EQ(y, randomize_list(y, 5));
  const std::vector<float> got(y, y + 5);
  EXPECT_EQ((std::vector<float>{0, 1, 4, 2, 3}), got);
  EXPECT_EQ(1487451466, next_random());

  // Lengths 0 and 1 draw nothing.
  seed_random(42);
  float one[] = {7};
  randomize_list(one, 1);
  randomize_list(one, 0);
  EXPECT_EQ(7.0f, one[0]);
  EXPECT_EQ(1413335460, next_random());
}

TEST(RandomList, NewRandomSkipsUsedValues) {
  // seed 7 over 5 draws 1 0 1 4 (same model): the first unused value is 4.
  seed_random(7);
  const int used[] = {0, 1, 2, 3};
  EXPECT_EQ(4, new_random(5, used, 4));
  // Only the first num entries count as used.
  seed_random(7);
  EXPECT_EQ(1, new_random(5, used, 1));
}

TEST(RandomList, NewRandomGivesUpWithAWarning) {
  const struct {
    int n_data;
    int n_attempts;  // min(10 n_data, 1000)
  } cases[] = {{1, 10}, {200, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n_data);
    std::vector<int> used(static_cast<std::size_t>(c.n_data));
    for (int i = 0; i < c.n_data; ++i) used[static_cast<std::size_t>(i)] = i;
    seed_random(3);
    int result = -1;
    {
      vandrel_test::CapturedStderr err;
      result = new_random(c.n_data, used.data(), c.n_data);
      EXPECT_EQ("WARNING: new_random: unable to find an unused number\n", err.text());
    }
    EXPECT_EQ(0, result);
    // Exactly n_attempts draws were made: the stream is that far on.
    const long after = next_random();
    seed_random(3);
    for (int i = 0; i < c.n_attempts; ++i) static_cast<void>(next_random());
    EXPECT_EQ(next_random(), after);
  }
}

// A saved stream put back gives the same draws again, and only the draws
// after the save are undone.
TEST(RandomStreamTest, RestoredStreamRepeatsItsDraws) {
  seed_random(4242u);
  static_cast<void>(next_random());
  const random_snapshot saved = save_random_stream();
  std::vector<long> first;
  for (int i = 0; i < 40; ++i) first.push_back(next_random());
  restore_random_stream(saved);
  std::vector<long> again;
  for (int i = 0; i < 40; ++i) again.push_back(next_random());
  EXPECT_EQ(first, again);
  EXPECT_NE(first[0], first[1]);
}
