// Random numbers: xoshiro256** seeded through splitmix64. One stream for the whole
// game, reseeded by each Engine (--seed N makes a run repeatable).

#include <cmath>

#include "platform/random.h"

namespace {

__extension__ using U128 = unsigned __int128;

struct Xoshiro256 {
  uint64_t s[4];

  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  void Seed(uint64_t seed) {
    for (uint64_t& w : s) {
      seed += 0x9e3779b97f4a7c15ull;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
      w = z ^ (z >> 31);
    }
  }

  uint64_t Next() {
    const uint64_t result = Rotl(s[1] * 5, 7) * 9;
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = Rotl(s[3], 45);
    return result;
  }
};

Xoshiro256& Stream() {
  static Xoshiro256 stream = [] {
    Xoshiro256 x{};
    x.Seed(0x5eed);
    return x;
  }();
  return stream;
}

// [0, 1], both ends included.
float UnitInclusive() {
  constexpr float kMax = static_cast<float>((1u << 24) - 1);
  return static_cast<float>(Stream().Next() >> 40) / kMax;
}

}  // namespace

void Random::InitState(uint64_t seed) { Stream().Seed(seed); }

int Random::Range(int minInclusive, int maxExclusive) {
  if (maxExclusive <= minInclusive) return minInclusive;
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
  // Lemire's multiply-shift: bias below 2^-32 for any int span.
  const uint64_t pick = static_cast<uint64_t>((static_cast<U128>(Stream().Next()) * span) >> 64);
  return static_cast<int>(static_cast<int64_t>(minInclusive) + static_cast<int64_t>(pick));
}

float Random::Range(float minInclusive, float maxInclusive) {
  const float v = minInclusive + (maxInclusive - minInclusive) * UnitInclusive();
  // Guard the rounding of the product against leaving the closed range.
  const float lo = std::fmin(minInclusive, maxInclusive), hi = std::fmax(minInclusive, maxInclusive);
  return std::fmin(std::fmax(v, lo), hi);
}

float Random::value() { return UnitInclusive(); }

Vec3 Random::insideUnitSphere() {
  for (;;) {
    const Vec3 p{Range(-1.0f, 1.0f), Range(-1.0f, 1.0f), Range(-1.0f, 1.0f)};
    if (p.sqrMagnitude() <= 1.0f) return p;
  }
}

Vec2 Random::insideUnitCircle() {
  for (;;) {
    const Vec2 p{Range(-1.0f, 1.0f), Range(-1.0f, 1.0f)};
    if (p.sqrMagnitude() <= 1.0f) return p;
  }
}
