// Ray and sphere casts: layer masks, triggers, what blocks sight, ordering, and the
// colliders that follow their objects between steps.

#include "physics_fixture.h"

namespace {

// Casts the way the monster looks: from its eye towards a point, mask -2049 unless
// told, the first collider hit decides.
std::string FirstHitName(Vec3 from, Vec3 to, int mask = -2049,
                         QueryTriggerInteraction q = QueryTriggerInteraction::UseGlobal) {
  auto hit = Physics::Raycast(from, to - from, (to - from).magnitude() + 10, mask, q);
  return hit ? hit->gameObject().name() : "";
}

struct MaskCase {
  int blockerLayer;
  int mask;
  const char* firstHit;
};

class LayerMaskTest : public PhysicsTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(LayerMaskTest, TheMaskDecidesWhatTheRaySees) {
  const MaskCase c = GetParam();
  Box("Target", {0, 13, 100}, {10, 10, 10});
  Box("Blocker", {0, 13, 50}, {20, 20, 2}).SetLayer(c.blockerLayer);
  Step();
  EXPECT_EQ(FirstHitName({0, 13, 0}, {0, 13, 100}, c.mask), c.firstHit);
}

INSTANTIATE_TEST_SUITE_P(Masks, LayerMaskTest,
                         ::testing::Values(MaskCase{11, -2049, "Target"},  // the monster's mask skips 11
                                           MaskCase{11, Physics::kDefaultRaycastLayers, "Blocker"},
                                           MaskCase{0, -2049, "Blocker"},                          // walls block sight
                                           MaskCase{2, Physics::kDefaultRaycastLayers, "Target"},  // ignore-raycast
                                           MaskCase{2, Physics::kAllLayers, "Blocker"},
                                           MaskCase{31, Physics::kDefaultRaycastLayers, "Blocker"},
                                           MaskCase{31, ~(1 << 31), "Target"}, MaskCase{0, 0, ""}));

TEST_F(PhysicsTest, TriggersAreHitUnlessTheCastOrTheWorldSaysOtherwise) {
  Box("Target", {0, 0, 100}, {10, 10, 10});
  Box("MonsterSphere", {0, 0, 50}, {10, 10, 10}, true);
  Step();
  const Vec3 from{0, 0, 0}, to{0, 0, 100};
  EXPECT_EQ(FirstHitName(from, to), "MonsterSphere");
  EXPECT_EQ(FirstHitName(from, to, -2049, QueryTriggerInteraction::Ignore), "Target");
  Physics::SetQueriesHitTriggers(false);
  EXPECT_EQ(FirstHitName(from, to), "Target");
  EXPECT_EQ(FirstHitName(from, to, -2049, QueryTriggerInteraction::Collide), "MonsterSphere");
}

TEST_F(PhysicsTest, TheNearestHitComesFirstWhateverTheCreationOrder) {
  Box("Far", {0, 0, 90}, {10, 10, 2});
  Box("Middle", {0, 0, 60}, {10, 10, 2}, true);
  Box("Near", {0, 0, 30}, {10, 10, 2});
  Step();

  auto hit = Physics::Raycast({0, 0, 0}, {0, 0, 1});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->gameObject().name(), "Near");
  EXPECT_NEAR(hit->distance, 29, 1e-3f);
  EXPECT_NEAR(hit->point.z, 29, 1e-3f);
  EXPECT_NEAR(hit->normal.z, -1, 1e-4f);

  std::vector<RaycastHit> hits;
  ASSERT_EQ(Physics::RaycastAll({0, 0, 0}, {0, 0, 1}, hits), 3);
  EXPECT_EQ(hits[0].gameObject().name(), "Near");
  EXPECT_EQ(hits[1].gameObject().name(), "Middle");
  EXPECT_EQ(hits[2].gameObject().name(), "Far");
  // Out of range is out.
  EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, 28.9f));
}

TEST_F(PhysicsTest, ARayFromInsideAColliderDoesNotSeeIt) {
  // The monster's eye can sit inside its own contact sphere.
  GameObject& monster = GameObject::Create("Monster");
  monster.AddComponent<SphereCollider>().SetRadius(20);
  monster.GetComponent<SphereCollider>()->SetIsTrigger(true);
  Box("Player", {0, 0, 60}, {4, 12, 4});
  Step();
  EXPECT_EQ(FirstHitName({0, 13, 0}, {0, 0, 60}), "Player");
}

TEST_F(PhysicsTest, TheGroundProbeFindsTheFloorAndItsSlopeNotTheOwnCapsule) {
  Box("Floor", {0, -1, 0}, {200, 2, 200});
  GameObject& ramp = Box("Ramp", {100, 0, 0}, {40, 2, 40});
  ramp.transform().SetEulerAngles({0, 0, 20});
  CharacterController& cc = Mover("Player", {0, 6.1f, 0});
  Step();

  // As the first-person controller probes: the mover's radius, half its height, all
  // layers, no triggers.
  RaycastHit hit;
  ASSERT_TRUE(Physics::SphereCast(cc.transform().position(), cc.radius(), Vec3::down(), hit, cc.height() / 2,
                                  Physics::kAllLayers, QueryTriggerInteraction::Ignore));
  EXPECT_EQ(hit.gameObject().name(), "Floor");
  EXPECT_NEAR(hit.normal.y, 1, 1e-3f);
  EXPECT_NEAR(hit.distance, 4.1f, 0.05f);  // the sphere's bottom starts 4.1 above the floor

  // Over the ramp the normal leans away from the slope.
  ASSERT_TRUE(Physics::SphereCast({100, 20, 0}, 2, Vec3::down(), hit, 40, Physics::kAllLayers,
                                  QueryTriggerInteraction::Ignore));
  EXPECT_EQ(hit.gameObject().name(), "Ramp");
  EXPECT_NEAR(Vec3::Angle(hit.normal, Vec3::up()), 20, 0.5f);

  // Too far down to reach anything.
  EXPECT_FALSE(Physics::SphereCast({0, 50, 0}, 2, Vec3::down(), 10));
}

TEST_F(PhysicsTest, CollidersFollowTheirObjectsBetweenSteps) {
  // A door slides up in Update; the sight ray in the same frame sees the new opening.
  GameObject& door = Box("Door", {0, 10, 50}, {20, 20, 2});
  Box("Target", {0, 10, 100}, {10, 10, 10});
  Step();
  door.transform().SetPosition({0, 11, 50});
  Step();  // the door has moved lately: casts re-read it
  EXPECT_EQ(FirstHitName({0, 10, 0}, {0, 10, 100}), "Door");
  door.transform().SetPosition({0, 40, 50});
  EXPECT_EQ(FirstHitName({0, 10, 0}, {0, 10, 100}), "Target");

  // Scale reaches the shape too: the player crouching in a vent is 1 tall, not 6.
  GameObject& pillar = Box("Pillar", {0, 0, 30}, {2, 2, 2});
  pillar.transform().SetLocalScale({1, 6, 1});
  Step();
  EXPECT_EQ(FirstHitName({0, 4, 0}, {0, 4, 100}), "Pillar");
  pillar.transform().SetLocalScale({1, 1, 1});
  Physics::SyncTransforms();
  EXPECT_EQ(FirstHitName({0, 4, 0}, {0, 4, 100}), "");
}

TEST_F(PhysicsTest, OverlapSphereListsWhatItTouches) {
  Box("A", {0, 0, 0}, {2, 2, 2});
  Box("B", {5, 0, 0}, {2, 2, 2}, true);
  Box("C", {50, 0, 0}, {2, 2, 2});
  Step();
  std::vector<Collider*> found;
  ASSERT_EQ(Physics::OverlapSphere({2.5f, 0, 0}, 2, found), 2);
  EXPECT_EQ(found[0]->gameObject().name(), "A");
  EXPECT_EQ(found[1]->gameObject().name(), "B");
  EXPECT_EQ(Physics::OverlapSphere({2.5f, 0, 0}, 2, found, Physics::kAllLayers, QueryTriggerInteraction::Ignore), 1);
}

}  // namespace
