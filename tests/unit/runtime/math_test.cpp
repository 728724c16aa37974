// The math conventions the game relies on: left-handed, y up, z forward, degrees.

#include <gtest/gtest.h>

#include "platform/math.h"

namespace {

// Pins down the sign, order and rounding rules of the vector, quaternion and scalar helpers by
// applying them to inputs whose results can be worked out by hand. Comparing Vec3 with == already
// allows a small error, so EXPECT_EQ works on rotated axes; ExpectNear is for results that need a
// stated tolerance. Where MoveTowards must land exactly, the components are compared as floats.
void ExpectNear(Vec3 actual, Vec3 expected, float tolerance = 1e-4f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(MathConventions, AxesAndTurns) {
  const Quat id = Quat::identity();
  EXPECT_EQ(id * Vec3::forward(), Vec3(0, 0, 1));
  EXPECT_EQ(id * Vec3::right(), Vec3(1, 0, 0));
  // A positive turn about y takes +z towards +x.
  EXPECT_EQ(Quat::Euler(0, 90, 0) * Vec3::forward(), Vec3::right());
  EXPECT_EQ(Quat::AngleAxis(90, Vec3::up()) * Vec3::forward(), Vec3::right());
  // A positive x angle pitches forward down; a positive z angle rolls right up.
  EXPECT_EQ(Quat::Euler(90, 0, 0) * Vec3::forward(), Vec3::down());
  EXPECT_EQ(Quat::Euler(0, 0, 90) * Vec3::right(), Vec3::up());
  // z is applied first, then x, then y.
  EXPECT_EQ(Quat::Euler(0, 90, 90) * Vec3::right(), Vec3::up());
  EXPECT_EQ(Quat::Euler(90, 90, 0) * Vec3::forward(), Vec3::down());
  // The x turn takes up to forward, then the y turn takes forward to right; in the other order up
  // would end on forward.
  EXPECT_EQ(Quat::Euler(90, 90, 0) * Vec3::up(), Vec3::right());
}

TEST(MathConventions, EulerAnglesReadBackInZeroTo360) {
  struct Case {
    Vec3 in, out;
  };
  // Negative angles gain 360, so -10 reads 350, and 735 loses two turns to read 15.
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 0}},     {{10, 20, 30}, {10, 20, 30}},     {{-10, -20, -30}, {350, 340, 330}},
      {{0, -90, 0}, {0, 270, 0}}, {{45, 720 + 15, 0}, {45, 15, 0}}, {{300, 200, 100}, {300, 200, 100}},
  };
  for (const Case& c : cases) {
    const Vec3 e = Quat::Euler(c.in).eulerAngles();
    ExpectNear(e, c.out, 2e-3f);
    for (float v : {e.x, e.y, e.z}) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LT(v, 360.0f);
    }
  }
}

TEST(MathConventions, EulerRoundTripKeepsTheRotation) {
  // Angles outside the canonical range (and looking straight up) come back as other
  // numbers for the same rotation.
  const Vec3 inputs[] = {{100, 0, 0}, {90, 30, 0}, {-90, 10, 20}, {170, 250, 80}, {33, 66, 99}};
  for (Vec3 in : inputs) {
    const Quat q = Quat::Euler(in);
    // The rotations are compared, not the angles: 100 about x is the same rotation as (80, 180,
    // 180).
    EXPECT_TRUE(Quat::Euler(q.eulerAngles()) == q) << in.x << " " << in.y << " " << in.z;
  }
}

TEST(MathConventions, LookRotationSlerpAndAngles) {
  const Vec3 dir = Vec3(1, 1, 0).normalized();
  const Quat look = Quat::LookRotation(dir);
  EXPECT_EQ(look * Vec3::forward(), dir);
  EXPECT_NEAR(Vec3::Dot(look * Vec3::right(), Vec3::up()), 0.0f, 1e-5f) << "no roll";
  // Here forward is parallel to up, so up cannot settle the sideways axis and only the forward
  // direction is checked.
  EXPECT_EQ(Quat::LookRotation(Vec3::up()) * Vec3::forward(), Vec3::up()) << "looking along up still works";
  EXPECT_TRUE(Quat::LookRotation(Vec3::zero()) == Quat::identity());

  const Quat quarter = Quat::Euler(0, 90, 0);
  EXPECT_TRUE(Quat::Slerp(Quat::identity(), quarter, 0.5f) == Quat::Euler(0, 45, 0));
  EXPECT_TRUE(Quat::Slerp(Quat::identity(), quarter, 2.0f) == quarter) << "t is clamped";
  EXPECT_NEAR(Quat::Angle(Quat::identity(), quarter), 90.0f, 1e-3f);
  EXPECT_NEAR(Quat::Angle(Quat::RotateTowards(Quat::identity(), quarter, 10), Quat::identity()), 10.0f, 1e-3f);
  EXPECT_TRUE(Quat::RotateTowards(Quat::identity(), quarter, 200) == quarter);
  EXPECT_NEAR(Vec3::Angle(Vec3::right(), Vec3::forward()), 90.0f, 1e-4f);
  EXPECT_NEAR(Vec3::Angle(Vec3::right(), -Vec3::right()), 180.0f, 1e-3f);
  EXPECT_EQ(Vec3::Angle(Vec3::zero(), Vec3::forward()), 0.0f);
  // A zero quaternion has no length to divide by; it becomes the identity.
  EXPECT_TRUE(Quat(0, 0, 0, 0).normalized() == Quat::identity());
}

TEST(MathConventions, MoveTowardsStopsExactlyOnTheTarget) {
  const Vec3 target{1.1f, -2.3f, 0.7f};
  Vec3 p{};
  // Compared field by field because == would accept a near miss. The way is about 2.64 long, so
  // steps of 0.3 arrive on the ninth; the 100 only ends a loop that never lands.
  for (int i = 0; i < 100 && !(p.x == target.x && p.y == target.y && p.z == target.z); ++i)
    p = Vec3::MoveTowards(p, target, 0.3f);
  EXPECT_EQ(p.x, target.x);
  EXPECT_EQ(p.y, target.y);
  EXPECT_EQ(p.z, target.z);
  EXPECT_FLOAT_EQ(Mathf::MoveTowards(0.1f, 1.0f, 0.3f), 0.4f);
  float f = 0;
  // Goes 0.3, 0.6, 0.9, then 0.95 on the fourth step; the other six must not overshoot or leave
  // it.
  for (int i = 0; i < 10; ++i) f = Mathf::MoveTowards(f, 0.95f, 0.3f);
  EXPECT_EQ(f, 0.95f);
}

TEST(MathConventions, NormalisingAndComparing) {
  EXPECT_EQ(Vec3::zero().normalized().sqrMagnitude(), 0.0f);
  EXPECT_NEAR(Vec3(3, 4, 0).normalized().magnitude(), 1.0f, 1e-6f);
  // 5e-6 squared is 2.5e-11, below the limit; 2e-5 squared is 4e-10, above it.
  EXPECT_TRUE(Vec3(1, 2, 3) == Vec3(1 + 5e-6f, 2, 3)) << "within a squared distance of 1e-10";
  EXPECT_FALSE(Vec3(1, 2, 3) == Vec3(1 + 2e-5f, 2, 3));
  EXPECT_EQ(Vec2(0, 0).normalized().sqrMagnitude(), 0.0f);
}

TEST(MathConventions, DeltaAngleIsTheShortestSignedTurn) {
  struct Case {
    float current, target, expected;
  };
  // From 10 to 350 is 340 one way, so -20 is the shorter turn; 540 folds to 180, and a half turn
  // comes out positive.
  const Case cases[] = {{10, 350, -20}, {350, 10, 20}, {0, 180, 180}, {0, 540, 180},
                        {0, -190, 170}, {720, 30, 30}, {45, 45, 0}};
  for (const Case& c : cases)
    EXPECT_NEAR(Mathf::DeltaAngle(c.current, c.target), c.expected, 1e-4f) << c.current << " -> " << c.target;
}

}  // namespace
