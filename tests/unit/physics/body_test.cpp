// Rigid bodies: gravity, kinematic bodies, impulses at a point, and the transform the
// simulation writes back.

#include "physics_fixture.h"

namespace {

struct FallCase {
  bool kinematic;
  bool gravity;
  bool falls;
};

class BodyFallTest : public PhysicsTest, public ::testing::WithParamInterface<FallCase> {};

TEST_P(BodyFallTest, OnlyASimulatedBodyWithGravityFallsAndItStopsOnTheFloor) {
  const FallCase c = GetParam();
  Box("Floor", {0, -1, 0}, {200, 2, 200});
  GameObject& crate = Box("Crate", {0, 20, 0}, {4, 4, 4});
  auto& body = crate.AddComponent<Rigidbody>();
  body.SetIsKinematic(c.kinematic);
  body.SetUseGravity(c.gravity);
  Step(150);  // 3 s: time enough to fall 18 at the default gravity
  const float y = crate.transform().position().y;
  if (c.falls) {
    EXPECT_NEAR(y, 2, 0.1f);  // resting on the floor, half its height up
    EXPECT_NEAR(body.velocity().y, 0, 0.1f);
  } else {
    EXPECT_NEAR(y, 20, 1e-4f);
  }
}

INSTANTIATE_TEST_SUITE_P(Bodies, BodyFallTest,
                         ::testing::Values(FallCase{false, true, true}, FallCase{false, false, false},
                                           FallCase{true, true, false}));

TEST_F(PhysicsTest, AnImpulseOffTheCentrePushesAndTurns) {
  Physics::SetGravity(Vec3::zero());
  GameObject& crate = Box("Crate", {0, 0, 0}, {2, 2, 2});
  auto& body = crate.AddComponent<Rigidbody>();
  body.SetMass(2);
  Step();
  body.AddForceAtPosition({0, 0, 10}, {1, 0, 0}, ForceMode::Impulse);
  EXPECT_NEAR(body.velocity().z, 5, 1e-3f);           // impulse over mass
  EXPECT_GT(std::fabs(body.angularVelocity().y), 1);  // struck off its axis: it spins about y
  Step(50);
  EXPECT_NEAR(crate.transform().position().z, 5, 0.2f);
  EXPECT_GT(Quat::Angle(crate.transform().rotation(), Quat::identity()), 10);

  // The game may still move a simulated body by hand; it goes there and keeps going.
  crate.transform().SetPosition({100, 0, 0});
  Step();
  EXPECT_NEAR(crate.transform().position().x, 100, 0.2f);
  EXPECT_NEAR(body.velocity().z, 5, 0.2f);
  EXPECT_TRUE(Physics::Raycast({100, 0, -20}, Vec3::forward(), 40).has_value());
}

}  // namespace
