// Random: ranges, seeding, the unit ball.

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <set>
#include <vector>

#include "engine/runtime/engine.h"
#include "platform/random.h"

namespace {

// Draws many numbers from a stream seeded with a fixed value and checks bounds, coverage and
// averages, so the results repeat from run to run. Integer ranges leave out the upper bound, while
// float ranges may reach it. The stream is shared state: InitState and the construction of an
// Engine both restart it, so each test seeds before drawing.
TEST(RandomRanges, IntRangesExcludeTheTop) {
  Random::InitState(7);
  struct Case {
    int lo, hi;
  };
  const Case cases[] = {{0, 10}, {-3, 2}, {5, 6}, {-1000, 1000}, {INT_MIN, INT_MAX}, {INT_MAX - 1, INT_MAX}};
  for (const Case& c : cases) {
    std::set<int> seen;
    for (int i = 0; i < 5000; ++i) {
      const int v = Random::Range(c.lo, c.hi);
      ASSERT_GE(v, c.lo);
      ASSERT_LT(v, c.hi);
      seen.insert(v);
    }
    // Widened first, since INT_MAX - INT_MIN does not fit in an int.
    const long long span = static_cast<long long>(c.hi) - c.lo;
    // 5000 draws are plenty to hit each of at most 20 values, but not each of 2000.
    if (span <= 20) {
      EXPECT_EQ(static_cast<long long>(seen.size()), span) << "every value turns up";
    }
  }
  // An empty or reversed range gives its minimum.
  EXPECT_EQ(Random::Range(5, 5), 5);
  EXPECT_EQ(Random::Range(7, 3), 7);
}

TEST(RandomRanges, FloatRangesIncludeBothEnds) {
  Random::InitState(7);
  struct Case {
    float lo, hi;
  };
  const Case cases[] = {{0, 1}, {-2.5f, 2.5f}, {10, 10}, {3, -3}};
  for (const Case& c : cases) {
    // The range 3 to -3 is reversed; float draws then lie between the two, where the int version
    // returns its first argument.
    const float lo = std::min(c.lo, c.hi), hi = std::max(c.lo, c.hi);
    for (int i = 0; i < 5000; ++i) {
      const float v = Random::Range(c.lo, c.hi);
      ASSERT_GE(v, lo);
      ASSERT_LE(v, hi);
    }
  }
  float lo = 1, hi = 0;
  for (int i = 0; i < 200000; ++i) {
    const float v = Random::value();
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_GE(lo, 0.0f);
  EXPECT_LE(hi, 1.0f);
  EXPECT_LT(lo, 1e-3f);
  EXPECT_GT(hi, 1 - 1e-3f);
}

TEST(RandomSeeding, TheSameSeedRepeatsTheStream) {
  auto draw = [](uint64_t seed) {
    Random::InitState(seed);
    std::vector<int> out;
    for (int i = 0; i < 20; ++i) out.push_back(Random::Range(0, 1000000));
    return out;
  };
  EXPECT_EQ(draw(42), draw(42));
  EXPECT_NE(draw(42), draw(43));

  std::vector<int> first, second;
  for (std::vector<int>* run : {&first, &second}) {
    EngineConfig config;
    config.seed = 99;
    // Lives for one pass, so the second engine has to seed again after the first run's draws.
    Engine engine(config);
    for (int i = 0; i < 20; ++i) run->push_back(Random::Range(0, 1000000));
  }
  EXPECT_EQ(first, second) << "an engine seeds the stream from its config";
}

// The numbers of a seed, to the bit, as an x86-64 build draws them: an arm64 build
// (a phone) must draw the same, or a seeded run places pages and picks patrols
// differently there. A compiler that fuses the float range's multiply and add into one
// instruction (arm64 has one, x86-64 without FMA does not) rounds once instead of twice
// and fails this.
TEST(RandomSeeding, TheSameSeedDrawsTheSameNumbersOnEveryProcessor) {
  Random::InitState(20270102);
  std::vector<uint32_t> floats;
  std::vector<int> ints;
  for (int i = 0; i < 12; ++i) {
    floats.push_back(std::bit_cast<uint32_t>(Random::Range(-3.7f, 11.3f)));
    floats.push_back(std::bit_cast<uint32_t>(Random::value()));
    ints.push_back(Random::Range(-1000, 1000));
  }
  const std::vector<uint32_t> expectedFloats = {1084588054, 1060858032, 3162814592, 1055489249, 1089193122, 1043032701,
                                                1091943018, 1063971030, 1081529959, 1032538705, 1090623664, 1050882909,
                                                1058610588, 1052134911, 1083384714, 1040789637, 1091768398, 1063588801,
                                                1083667284, 1062038379, 1081052105, 1062403914, 3221821421, 1059565999};
  const std::vector<int> expectedInts = {-971, -250, -6, 878, 53, -593, 270, 490, 170, 521, -976, -84};
  EXPECT_EQ(floats, expectedFloats);
  EXPECT_EQ(ints, expectedInts);
}

TEST(RandomSphere, InsideUnitSphereIsUniformInTheBall) {
  Random::InitState(3);
  const int n = 40000;
  int innerHalf = 0;
  Vec3 sum{};
  for (int i = 0; i < n; ++i) {
    const Vec3 p = Random::insideUnitSphere();
    ASSERT_LE(p.sqrMagnitude(), 1.0f);
    // 0.5 cubed is 0.125, about 5000 of the 40000 points; a radius drawn evenly would put half of
    // them here.
    if (p.magnitude() <= 0.5f) ++innerHalf;
    sum += p;
  }
  // Uniform in volume: an eighth of the points lie within half the radius.
  EXPECT_NEAR(static_cast<double>(innerHalf) / n, 0.125, 0.01);
  // The ball is centred on zero, so each axis averages out.
  EXPECT_NEAR(sum.x / n, 0.0, 0.02);
  EXPECT_NEAR(sum.y / n, 0.0, 0.02);
  EXPECT_NEAR(sum.z / n, 0.0, 0.02);
  for (int i = 0; i < 1000; ++i) ASSERT_LE(Random::insideUnitCircle().sqrMagnitude(), 1.0f);
}

}  // namespace
