#pragma once
// Seedable pseudo-random numbers (--seed N makes a run repeatable).

#include <cstdint>

#include "platform/math.h"

class Random {
 public:
  static void InitState(uint64_t seed);
  static int Range(int minInclusive, int maxExclusive);  // min when max <= min
  static float Range(float minInclusive, float maxInclusive);
  static float value();            // [0, 1]
  static Vec3 insideUnitSphere();  // uniform in the ball of radius 1
  static Vec2 insideUnitCircle();
};
