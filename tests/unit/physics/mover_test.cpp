// The character mover: walking, ramps, walls, speed, landing, ledges, pushing bodies,
// collision flags, and a long random walk through a maze.

#include <algorithm>
#include <cmath>
#include <random>

#include "physics_fixture.h"
#include "platform/time.h"

namespace {

constexpr float kDt = 0.02f;

// Drives its controller as the first-person controller does: a horizontal speed, a
// downward push while grounded, multiplied gravity while airborne.
class Driver : public Component {
 public:
  void FixedUpdate() override {
    auto* cc = GetComponent<CharacterController>();
    const Vec3 across = input * speed;
    if (cc->isGrounded()) {
      fall = -stick;
    } else {
      fall += Physics::gravity().y * gravityScale * kDt;
    }
    flags = cc->Move(Vec3{across.x, fall, across.z} * kDt);
    ++steps;
    if (cc->isGrounded()) ++groundedSteps;
    if (cc->isGrounded() != wasGrounded) ++groundedFlips;
    wasGrounded = cc->isGrounded();
    lowestBottom = std::min(lowestBottom, transform().position().y - cc->height() / 2);
  }

  Vec3 input;
  float speed = 40;
  float stick = 10;
  float gravityScale = 2;
  float fall = 0;
  CollisionFlags flags = CollisionFlags::None;
  int steps = 0, groundedSteps = 0, groundedFlips = 0;
  bool wasGrounded = false;
  float lowestBottom = 1e9f;
};

// Pushes what it bumps into, by the game's rule: a non-kinematic body, unless the last
// move touched nothing but the ground.
class Pusher : public Component {
 public:
  void OnControllerColliderHit(const ControllerColliderHit& hit) override {
    ++hits;
    Rigidbody* body = hit.rigidbody();
    auto* driver = GetComponent<Driver>();
    if (!body || body->isKinematic() || driver->flags == CollisionFlags::Below) return;
    body->AddForceAtPosition(hit.controller->velocity() * 0.1f, hit.point, ForceMode::Impulse);
    ++pushes;
  }
  int hits = 0, pushes = 0;
};

class MoverTest : public PhysicsTest {
 protected:
  // A floor whose top is at y = 0.
  void Floor(float size = 2000) { Box("Floor", {0, -1, 0}, {size, 2, size}); }
  // A player standing on the floor: capsule 12 tall, radius 2, bottom just above 0.
  Driver& Player(Vec3 at = {0, 6.05f, 0}) {
    CharacterController& cc = Mover("Player", at);
    return cc.gameObject().AddComponent<Driver>();
  }
  CharacterController& Cc(Driver& d) { return *d.GetComponent<CharacterController>(); }
};

TEST_F(MoverTest, WalksAlongAFloorWithoutSinking) {
  Floor();
  Driver& d = Player();
  d.input = {0, 0, 1};
  Step(100);
  const Vec3 p = d.transform().position();
  EXPECT_NEAR(p.z, 80, 1.0f);  // 2 s at 40
  EXPECT_NEAR(p.x, 0, 1e-3f);
  EXPECT_TRUE(Cc(d).isGrounded());
  EXPECT_GE(d.lowestBottom, -1e-3f);
  EXPECT_GE(d.groundedSteps, 97);
  EXPECT_EQ(d.flags, CollisionFlags::Below);
  EXPECT_NEAR(Cc(d).velocity().z, 40, 0.5f);
}

TEST_F(MoverTest, WalksUpARampAndStaysOnIt) {
  Floor();
  // A 100-long plank at 20 degrees, its low edge on the floor at z = 20, rising to +z.
  Quat tilt = Quat::Euler(20, 0, 0);
  if ((tilt * Vec3::up()).z > 0) tilt = Quat::Euler(-20, 0, 0);
  const Vec3 along = tilt * Vec3::forward(), normal = tilt * Vec3::up();
  GameObject& ramp = Box("Ramp", Vec3{0, 0, 20} + along * 50 - normal * 1, {40, 2, 100});
  ramp.transform().SetRotation(tilt);

  Driver& d = Player({0, 6.05f, 0});
  d.input = {0, 0, 1};
  int onRamp = 0, groundedOnRamp = 0;
  for (int i = 0; i < 100; ++i) {
    Step();
    const Vec3 p = d.transform().position();
    if (p.z > 25 && p.z < 80) {
      ++onRamp;
      if (Cc(d).isGrounded()) ++groundedOnRamp;
      // The capsule's bottom stays on the slope: at most a skin above, never inside.
      const float surface = (p.z - 20) * std::tan(20 * Mathf::Deg2Rad);
      const float bottomGap = (p.y - 6) - surface;
      EXPECT_GT(bottomGap, -0.05f) << "at z " << p.z;
      EXPECT_LT(bottomGap, 2.0f) << "at z " << p.z;
    }
  }
  EXPECT_GT(onRamp, 30);
  EXPECT_GE(groundedOnRamp, onRamp * 9 / 10);
  EXPECT_GT(d.transform().position().y, 6 + 18);
}

TEST_F(MoverTest, SlidesAlongAWallMetAtAnAngle) {
  Floor();
  Box("Wall", {11, 10, 0}, {2, 20, 400});  // its face at x = 10
  Driver& d = Player();
  d.input = Vec3{1, 0, 1}.normalized();
  float largestX = -1e9f;
  int sideSteps = 0;
  for (int i = 0; i < 75; ++i) {
    Step();
    largestX = std::max(largestX, d.transform().position().x);
    if (HasFlag(d.flags, CollisionFlags::Sides)) ++sideSteps;
  }
  const Vec3 p = d.transform().position();
  EXPECT_LE(largestX, 8.0f + 1e-3f);  // face minus radius
  EXPECT_GT(p.x, 7.7f);
  // The along-wall half of the motion is kept: 1.5 s at 40 / sqrt(2).
  EXPECT_NEAR(p.z, 1.5f * 40 / std::sqrt(2.0f), 1.0f);
  EXPECT_GT(sideSteps, 50);
}

TEST_F(MoverTest, RestsInAnAcuteCornerWithoutJudder) {
  // Two walls meeting at 40 degrees, the opening towards -z; the player walks in.
  Floor();
  for (float yaw : {20.0f, -20.0f}) {
    GameObject& wall = Box(yaw > 0 ? "Left" : "Right", {0, 10, 0}, {2, 20, 120});
    const Quat turn = Quat::Euler(0, yaw, 0);
    wall.transform().SetRotation(turn);
    wall.transform().SetPosition(turn * Vec3{yaw > 0 ? 1.0f : -1.0f, 0, -60} + Vec3{0, 10, 60});
  }
  Driver& d = Player({0, 6.05f, 0});
  d.input = {0, 0, 1};
  Step(150);
  const Vec3 rest = d.transform().position();
  const PhysicsStats before = GetPhysicsStats();
  float wander = 0;
  for (int i = 0; i < 25; ++i) {
    Step();
    wander = std::max(wander, Vec3::Distance(d.transform().position(), rest));
  }
  EXPECT_LT(wander, 0.01f);
  // Pressed into the crease, a move ends along it, not bouncing between the walls.
  EXPECT_EQ(GetPhysicsStats().bumpLimitMoves, before.bumpLimitMoves);
  EXPECT_NEAR(rest.x, 0, 0.05f);
  EXPECT_GT(rest.z, 40);  // deep in the wedge, where it is a capsule wide
}

struct SpeedCase {
  float degrees;  // approach angle from the wall's normal
  float wallThickness;
};

class FastMoverTest : public MoverTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(FastMoverTest, StopsAtAWallAtTenTimesTheWalkSpeedWithoutPassing) {
  const SpeedCase c = GetParam();
  Floor();
  Box("Wall", {10 + c.wallThickness / 2, 10, 0}, {c.wallThickness, 20, 2000});
  Driver& d = Player();
  d.speed = 400;  // 8 a step, more than the capsule is wide
  const float a = c.degrees * Mathf::Deg2Rad;
  d.input = {std::cos(a), 0, std::sin(a)};
  float largestX = -1e9f;
  for (int i = 0; i < 50; ++i) {
    Step();
    largestX = std::max(largestX, d.transform().position().x);
  }
  EXPECT_LE(largestX, 8.0f + 1e-3f);
  EXPECT_GT(d.transform().position().x, 7.5f);
  EXPECT_GE(d.lowestBottom, -1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Angles, FastMoverTest,
                         ::testing::Values(SpeedCase{0, 2}, SpeedCase{30, 2}, SpeedCase{60, 2}, SpeedCase{85, 2},
                                           SpeedCase{0, 0.2f}, SpeedCase{45, 0.2f}));

TEST_F(MoverTest, LandsOnceAndStays) {
  Floor();
  Driver& d = Player({0, 40, 0});
  Step(150);
  EXPECT_TRUE(Cc(d).isGrounded());
  EXPECT_EQ(d.groundedFlips, 1);
  EXPECT_GE(d.lowestBottom, -1e-3f);
  EXPECT_NEAR(d.transform().position().y, 6, 0.2f);
}

TEST_F(MoverTest, WalksOffALedgeAndFallsToTheFloorBelow) {
  Box("Lower", {0, -41, 0}, {400, 2, 400});  // top at -40
  Box("Ledge", {0, -1, -40}, {40, 2, 100});  // top at 0, edge at z = 10
  Driver& d = Player();
  d.input = {0, 0, 1};
  bool leftGround = false;
  float lastY = d.transform().position().y;
  for (int i = 0; i < 200 && !leftGround; ++i) {
    Step();
    if (!Cc(d).isGrounded() && d.steps > 5) leftGround = true;
    lastY = d.transform().position().y;
  }
  ASSERT_TRUE(leftGround);
  EXPECT_GT(d.transform().position().z, 10);  // past the edge, less a radius at most
  EXPECT_NEAR(lastY, 6.05f, 0.5f);
  Step(200);
  EXPECT_TRUE(Cc(d).isGrounded());
  EXPECT_NEAR(d.transform().position().y, -34, 0.2f);
  EXPECT_EQ(d.groundedFlips, 3);  // landed at the start, left the ledge, landed below
}

TEST_F(MoverTest, PushesANonKinematicBodyAndIsStoppedByAKinematicOne) {
  Floor();
  GameObject& crate = Box("Crate", {0, 3, 20}, {6, 6, 6});
  auto& body = crate.AddComponent<Rigidbody>();
  body.SetMass(1);
  GameObject& pillar = Box("Pillar", {40, 10, 20}, {6, 20, 6});
  pillar.AddComponent<Rigidbody>().SetIsKinematic(true);

  Driver& d = Player();
  auto& pusher = d.gameObject().AddComponent<Pusher>();
  d.input = {0, 0, 1};
  Step(75);
  EXPECT_GT(pusher.pushes, 0);
  EXPECT_GT(crate.transform().position().z, 30);
  // The crate went where it was pushed; the player never went through it.
  EXPECT_LT(d.transform().position().z, crate.transform().position().z);

  d.transform().SetPosition({40, 6.05f, 0});
  Step(75);
  EXPECT_NEAR(pillar.transform().position().z, 20, 1e-4f);
  EXPECT_LE(d.transform().position().z, 20 - 3 - 2 + 1e-3f);
}

TEST_F(MoverTest, ADoorSlidingIntoTheMoverPushesItOutNotThrough) {
  Floor();
  GameObject& door = Box("Door", {-20, 10, 0}, {20, 20, 2});
  door.transform().SetRotation(Quat::Euler(0, 90, 0));  // a panel across the x axis, 20 wide
  Driver& d = Player();
  Step();
  float deepest = 0;
  for (int i = 0; i < 30; ++i) {
    door.transform().Translate({1, 0, 0});  // into the player, a unit a step
    Step();
    const Vec3 p = d.transform().position();
    const float gap = std::fabs(p.x - door.transform().position().x) - 1;  // from the panel's face
    deepest = std::max(deepest, Cc(d).radius() - gap);
  }
  EXPECT_LE(deepest, 0.01f);
  // Carried along in front of the panel from the 17th step on (face at -19, radius 2).
  EXPECT_GE(d.transform().position().x, door.transform().position().x + 1 + 2 - 0.01f);
  EXPECT_GE(GetPhysicsStats().depenetrations, 13u);
}

struct FlagCase {
  Vec3 motion;
  CollisionFlags expected;
};

class FlagTest : public MoverTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(FlagTest, AMoveReportsWhereItTouched) {
  Floor();
  Box("Ceiling", {0, 15.5f, 0}, {100, 2, 100});  // underside at 14.5, 2.4 above the head
  Box("Wall", {11, 7, 0}, {2, 14, 100});         // face at x = 10
  CharacterController& cc = Mover("Player", {0, 6.05f, 0});
  Step();
  cc.Move({0, -1, 0});
  ASSERT_TRUE(cc.isGrounded());
  EXPECT_EQ(cc.Move(GetParam().motion), GetParam().expected);
  EXPECT_EQ(cc.collisionFlags(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Motions, FlagTest,
                         ::testing::Values(FlagCase{{0, -1, 0}, CollisionFlags::Below},
                                           FlagCase{{5, -1, 0}, CollisionFlags::Below},
                                           FlagCase{{20, -1, 0}, CollisionFlags::Sides | CollisionFlags::Below},
                                           FlagCase{{0, 5, 0}, CollisionFlags::Above},
                                           FlagCase{{20, 5, 0}, CollisionFlags::Above | CollisionFlags::Sides},
                                           FlagCase{{0, 0, 0}, CollisionFlags::None}));

// ---------------------------------------------------------------------------
// A long random walk through rooms joined by door gaps.

struct Wall {
  Vec3 center, half;  // half extents in the wall's frame
  float yaw = 0;      // degrees about y
};

class MazeWalker : public Component {
 public:
  void OnControllerColliderHit(const ControllerColliderHit& hit) override {
    if (std::fabs(hit.normal.y) < 0.5f) {
      lastWallNormal = Vec3{hit.normal.x, 0, hit.normal.z}.normalized();
      blocked = true;
    }
  }
  Vec3 lastWallNormal;
  bool blocked = false;
};

TEST_F(MoverTest, ARandomWalkThroughAMazeStaysInsideAndNeverWedges) {
  // Five by five rooms of 60, walls 2 thick and 20 tall, a 16-wide gap in every wall
  // between two rooms, and a turned pillar in some rooms.
  constexpr int kRooms = 5;
  constexpr float kRoom = 60, kThick = 2, kGap = 16, kTall = 20;
  std::vector<Wall> walls;
  const float extent = kRooms * kRoom;
  for (int i = 0; i <= kRooms; ++i) {
    const float line = i * kRoom;
    for (int j = 0; j < kRooms; ++j) {
      const float from = j * kRoom, to = from + kRoom;
      const bool outer = i == 0 || i == kRooms;
      auto add = [&](float a, float b, bool alongZ) {
        const float mid = (a + b) / 2, half = (b - a) / 2 + kThick / 2;
        if (alongZ) walls.push_back({{line, kTall / 2, mid}, {kThick / 2, kTall / 2, half}});
        else walls.push_back({{mid, kTall / 2, line}, {half, kTall / 2, kThick / 2}});
      };
      for (bool alongZ : {true, false}) {
        if (outer) {
          add(from, to, alongZ);
        } else {
          add(from, from + (kRoom - kGap) / 2, alongZ);
          add(to - (kRoom - kGap) / 2, to, alongZ);
        }
      }
    }
  }
  for (int r = 0; r < kRooms * kRooms; r += 3) {
    const float cx = (r % kRooms + 0.5f) * kRoom + 12, cz = (r / kRooms + 0.5f) * kRoom - 9;
    walls.push_back({{cx, kTall / 2, cz}, {4, kTall / 2, 7}, 30.0f + r * 7});
  }
  Box("Floor", {extent / 2, -1, extent / 2}, {extent + 40, 2, extent + 40});
  for (size_t i = 0; i < walls.size(); ++i) {
    GameObject& w = Box("Wall" + std::to_string(i), walls[i].center, walls[i].half * 2);
    w.transform().SetEulerAngles({0, walls[i].yaw, 0});
  }

  Driver& d = Player({kRoom / 2, 6.05f, kRoom / 2});
  auto& walker = d.gameObject().AddComponent<MazeWalker>();
  CharacterController& cc = Cc(d);
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> unit(0, 1);
  auto heading = [&](float degrees) {
    const float a = degrees * Mathf::Deg2Rad;
    return Vec3{std::sin(a), 0, std::cos(a)};
  };
  d.input = heading(unit(rng) * 360);
  Step();

  constexpr int kSteps = 10000;
  const PhysicsStats before = GetPhysicsStats();
  int stuckRun = 0, longestStuck = 0, untilTurn = 50;
  std::vector<bool> visited(kRooms * kRooms, false);
  float worstDepth = 0;
  for (int i = 0; i < kSteps; ++i) {
    // Mostly walking, now and then a burst at ten times the walk speed.
    d.speed = unit(rng) < 0.05f ? 400.0f : 40.0f;
    walker.blocked = false;
    const Vec3 start = d.transform().position();
    Step();
    const Vec3 end = d.transform().position();

    // Inside the maze and out of every wall, the capsule's axis at least a radius away.
    for (const Wall& w : walls) {
      const Vec3 local = Quat::Inverse(Quat::Euler(0, w.yaw, 0)) * (end - w.center);
      const float dx = std::max(std::fabs(local.x) - w.half.x, 0.0f);
      const float dz = std::max(std::fabs(local.z) - w.half.z, 0.0f);
      worstDepth = std::max(worstDepth, cc.radius() - std::sqrt(dx * dx + dz * dz));
    }
    ASSERT_GT(end.x, 0);
    ASSERT_LT(end.x, extent);
    ASSERT_GT(end.z, 0);
    ASSERT_LT(end.z, extent);
    ASSERT_GT(end.y - 6, -0.01f) << "sank into the floor at step " << i;
    visited[static_cast<int>(end.z / kRoom) * kRooms + static_cast<int>(end.x / kRoom)] = true;

    // Progress: less than a twentieth of the intended distance counts as stuck.
    const Vec3 moved{end.x - start.x, 0, end.z - start.z};
    stuckRun = moved.magnitude() < d.speed * kDt * 0.05f ? stuckRun + 1 : 0;
    longestStuck = std::max(longestStuck, stuckRun);

    // Turn away from a wall when one stops us, or now and then anyway.
    if (walker.blocked && moved.magnitude() < d.speed * kDt * 0.5f) {
      const Vec3 n = walker.lastWallNormal;
      const float base = std::atan2(n.x, n.z) * Mathf::Rad2Deg;
      d.input = heading(base + (unit(rng) - 0.5f) * 160);
    } else if (--untilTurn <= 0) {
      d.input = heading(unit(rng) * 360);
      untilTurn = 25 + static_cast<int>(unit(rng) * 50);
    }
  }
  const PhysicsStats after = GetPhysicsStats();
  const double bumpShare = double(after.bumpLimitMoves - before.bumpLimitMoves) / (after.moves - before.moves);
  EXPECT_LE(worstDepth, 0.01f);
  EXPECT_LE(bumpShare, 0.01);
  EXPECT_LE(longestStuck, 25) << "0.5 s without progress";
  // It went through the door gaps, not just round the first room.
  EXPECT_GE(std::count(visited.begin(), visited.end(), true), 8);
  RecordProperty("bump_limit_share", std::to_string(bumpShare));
  RecordProperty("longest_stuck_steps", longestStuck);
}

}  // namespace
