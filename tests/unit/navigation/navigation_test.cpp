// Navigation: the navmesh a scene's surface collects, paths, agents, sampling and the
// cache on disk. Numbers at the game's scale: a monster 24 tall with a radius of 5.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

#include "engine/navigation/navigation_system.h"
#include "engine/physics/physics_system.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/scene.h"

namespace fs = std::filesystem;

namespace {

NavMeshBuildSettings MonsterSettings() {
  NavMeshBuildSettings s;
  s.agentRadius = 5;
  s.agentHeight = 24;
  s.agentClimb = 5;
  s.agentSlope = 45;
  return s;
}

GameObject& Block(const std::string& name, Vec3 center, Vec3 size) {
  GameObject& go = GameObject::Create(name);
  go.transform().SetPosition(center);
  go.AddComponent<BoxCollider>().SetSize(size);
  return go;
}

// A 400 by 400 floor (top at y = 0) with a navmesh surface over everything.
void Floor(float size = 400) {
  Block("Floor", {0, -1, 0}, {size, 2, size});
  GameObject::Create("Navigation").AddComponent<NavMeshSurface>().settings = MonsterSettings();
}

class NavigationTest : public ::testing::Test {
 protected:
  NavigationTest() {
    dataDir = fs::temp_directory_path() / ("spooker-nav-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dataDir);
    fs::create_directories(dataDir);
    Start();
  }
  ~NavigationTest() override {
    engine.reset();
    fs::remove_all(dataDir);
  }

  void Start() {
    engine.reset();
    EngineConfig c;
    c.headless = true;
    c.seed = 3;
    c.dataDirectory = dataDir;
    engine = std::make_unique<Engine>(c);
    InstallPhysics(*engine);
    InstallNavigation(*engine);
  }

  // Loads a scene made by `build`; its navmesh is built as it loads.
  void Load(std::function<void()> build) {
    engine->SetBuildList({{"Level", [build](Scene&) { build(); }}});
    engine->StartAt(0);
    Frame();
  }
  void Frame(int n = 1) {
    for (int i = 0; i < n; ++i) engine->Tick(0.02);
  }

  NavMeshAgent& Agent(Vec3 at, float speed = 40) {
    GameObject& go = GameObject::Create("Monster");
    go.transform().SetPosition(at);
    auto& agent = go.AddComponent<NavMeshAgent>();
    agent.SetSpeed(speed);
    agent.SetAcceleration(400);
    agent.SetAngularSpeed(720);
    return agent;
  }

  static float PathLength(const NavMeshPath& p) {
    float d = 0;
    for (size_t i = 1; i < p.corners.size(); ++i) d += Vec3::Distance(p.corners[i - 1], p.corners[i]);
    return d;
  }

  fs::path dataDir;
  LogCapture log;
  std::unique_ptr<Engine> engine;
};

// Whether the segment a-b passes through the box (x and z only, grown by `grow`).
bool Crosses(Vec3 a, Vec3 b, Vec3 center, Vec3 half, float grow) {
  for (int i = 0; i <= 100; ++i) {
    const Vec3 p = Vec3::Lerp(a, b, i / 100.0f);
    if (std::fabs(p.x - center.x) < half.x + grow && std::fabs(p.z - center.z) < half.z + grow) return true;
  }
  return false;
}

TEST_F(NavigationTest, APathGoesAroundAnObstacle) {
  Load([] {
    Floor();
    Block("Wall", {0, 20, 0}, {200, 40, 10});
  });
  ASSERT_TRUE(NavMesh::isAvailable());
  NavMeshPath path;
  ASSERT_TRUE(NavMesh::CalculatePath({0, 0, -100}, {0, 0, 100}, NavMesh::AllAreas, path));
  EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
  ASSERT_GE(path.corners.size(), 3u);
  // The path keeps the agent's radius off the wall, give or take a voxel.
  for (size_t i = 1; i < path.corners.size(); ++i)
    EXPECT_FALSE(Crosses(path.corners[i - 1], path.corners[i], {0, 0, 0}, {100, 0, 5}, 2.0f)) << "segment " << i;
  // Round an end of the wall: at least twice the way from the middle to an end.
  EXPECT_GT(PathLength(path), 2 * std::sqrt(100.0f * 100 + 100 * 100) - 10);
  EXPECT_LT(PathLength(path), 300);
}

TEST_F(NavigationTest, AnAgentWalksToItsDestinationAndReportsArrival) {
  Load([] { Floor(); });
  NavMeshAgent& agent = Agent({-150, 0, -150});
  agent.SetStoppingDistance(2);
  Frame();
  const Vec3 target{120, 0, 80};
  ASSERT_TRUE(agent.SetDestination(target));
  EXPECT_TRUE(agent.pathPending());
  EXPECT_EQ(agent.remainingDistance(), std::numeric_limits<float>::infinity());
  Frame();
  EXPECT_FALSE(agent.pathPending());
  EXPECT_TRUE(agent.hasPath());
  EXPECT_EQ(agent.pathStatus(), NavMeshPathStatus::PathComplete);
  EXPECT_NEAR(agent.remainingDistance(), Vec3::Distance({-150, 0, -150}, target), 5);

  // About 355 at 40 a second: nine seconds, and it faces the way it walks.
  int frames = 1;
  while (agent.remainingDistance() > agent.stoppingDistance() + 1e-3f && frames < 1000) {
    Frame();
    ++frames;
    if (frames == 100) {
      const Vec3 heading = (target - Vec3{-150, 0, -150}).normalized();
      EXPECT_GT(Vec3::Dot(agent.transform().forward(), heading), 0.99f);
      EXPECT_NEAR(agent.velocity().magnitude(), 40, 0.5f);
      EXPECT_NEAR(agent.transform().position().y, 0, 0.5f);  // on the floor's surface
    }
  }
  EXPECT_NEAR(frames * 0.02f, 355.0f / 40, 0.5f);
  Frame(5);
  const Vec3 p = agent.transform().position();
  EXPECT_NEAR(Vec3::Distance({p.x, 0, p.z}, target), 2, 0.5f);
  EXPECT_EQ(agent.velocity(), Vec3::zero());
  EXPECT_LE(agent.remainingDistance(), agent.stoppingDistance() + 1e-3f);
}

TEST_F(NavigationTest, AStoppedAgentStandsAndResumesItsPath) {
  Load([] { Floor(); });
  NavMeshAgent& agent = Agent({-150, 0, 0});
  agent.SetBaseOffset(12);  // the monster's pivot is halfway up its body
  Frame();
  agent.SetDestination({150, 0, 0});
  Frame(25);
  const Vec3 before = agent.transform().position();
  EXPECT_NEAR(before.y, 12, 0.5f);
  agent.SetIsStopped(true);
  Frame(25);
  EXPECT_EQ(agent.transform().position(), before);
  EXPECT_TRUE(agent.hasPath());
  agent.SetIsStopped(false);
  agent.SetSpeed(100);  // the flee speed
  Frame(25);
  EXPECT_GT(agent.transform().position().x - before.x, 30);
}

TEST_F(NavigationTest, AnUnreachableDestinationLeavesTheAgentAtTheNearestReachablePoint) {
  // Two floors with a ditch between them: nothing joins x < -20 to x > 20.
  Load([] {
    Block("West", {-110, -1, 0}, {180, 2, 300});
    Block("East", {110, -1, 0}, {180, 2, 300});
    GameObject::Create("Navigation").AddComponent<NavMeshSurface>().settings = MonsterSettings();
  });
  NavMeshAgent& agent = Agent({-150, 0, -100});
  Frame();
  ASSERT_TRUE(agent.SetDestination({120, 0, 50}));
  Frame(400);
  EXPECT_EQ(agent.pathStatus(), NavMeshPathStatus::PathPartial);
  EXPECT_EQ(agent.velocity(), Vec3::zero());
  const Vec3 p = agent.transform().position();
  // The west floor's edge is at x = -20, less the agent's radius; z as near 50 as it gets.
  EXPECT_NEAR(p.x, -25, 3);
  EXPECT_NEAR(p.z, 50, 5);
}

TEST_F(NavigationTest, SamplingFindsTheClosestPointOrSaysThereIsNone) {
  Load([] { Floor(); });
  struct Case {
    Vec3 from;
    float maxDistance;
    bool found;
    Vec3 expected;
  };
  // The walkable floor ends 5 (the radius) inside its 200 half-width.
  const Case cases[] = {
      {{30, 15, -40}, 20, true, {30, 0, -40}},  // straight below
      {{30, 15, -40}, 12, false, {}},           // too far below
      {{215, 0, 10}, 30, true, {195, 0, 10}},   // beside the floor: its edge
      {{215, 0, 10}, 12, false, {}},           {{0, 2000, 0}, 1100, false, {}},
  };
  for (const Case& c : cases) {
    NavMeshHit hit;
    EXPECT_EQ(NavMesh::SamplePosition(c.from, hit, c.maxDistance, NavMesh::AllAreas), c.found)
        << c.from.x << "," << c.from.y << " within " << c.maxDistance;
    EXPECT_EQ(hit.hit, c.found);
    if (!c.found) continue;
    // Within a voxel: the navmesh is the floor as Recast's grid sees it.
    EXPECT_NEAR(hit.position.x, c.expected.x, 3.0f);
    EXPECT_NEAR(hit.position.y, c.expected.y, 1.5f);
    EXPECT_NEAR(hit.position.z, c.expected.z, 3.0f);
    EXPECT_NEAR(hit.distance, Vec3::Distance(c.from, hit.position), 1e-3f);
  }
  // An area mask with no walkable area finds nothing.
  EXPECT_FALSE(NavMesh::SamplePosition({30, 15, -40}, 20, 0).hit);
}

TEST_F(NavigationTest, MovingThingsAndIgnoredObjectsStayOutOfTheNavmesh) {
  // A wall across the floor with one doorway; the doorway holds a door panel that the
  // navmesh must not see, and the room beyond holds a crate that can be pushed.
  Load([] {
    Floor();
    Block("WallLeft", {-110, 20, 0}, {180, 40, 10});
    Block("WallRight", {110, 20, 0}, {180, 40, 10});
    Block("DoorPanel", {0, 20, 0}, {40, 40, 4}).AddComponent<NavMeshModifier>();
    GameObject& crate = Block("Crate", {0, 10, 100}, {60, 20, 60});
    crate.AddComponent<Rigidbody>().SetIsKinematic(true);
    Block("Volume", {-100, 20, 100}, {60, 40, 60}).GetComponent<BoxCollider>()->SetIsTrigger(true);
  });
  NavMeshPath path;
  ASSERT_TRUE(NavMesh::CalculatePath({0, 0, -100}, {0, 0, 100}, NavMesh::AllAreas, path));
  EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
  EXPECT_LT(PathLength(path), 205);  // straight through the doorway and the crate
  EXPECT_TRUE(NavMesh::SamplePosition({-100, 0, 100}, 2, NavMesh::AllAreas).hit);  // under the volume
}

TEST_F(NavigationTest, TheNavmeshIsCachedOnDiskByItsGeometry) {
  auto level = [](float wallX) {
    return [wallX] {
      Floor();
      Block("Wall", {wallX, 20, 0}, {10, 40, 200});
    };
  };
  Load(level(0));
  EXPECT_EQ(GetNavigationStats().builds, 1u);
  const fs::path cacheDir = dataDir / "navmesh";
  ASSERT_TRUE(fs::exists(cacheDir));
  EXPECT_EQ(std::distance(fs::directory_iterator(cacheDir), fs::directory_iterator()), 1);
  NavMeshPath first;
  NavMesh::CalculatePath({-100, 0, 0}, {100, 0, 0}, NavMesh::AllAreas, first);

  // The same level in a new run comes from the file and gives the same paths.
  Start();
  Load(level(0));
  EXPECT_EQ(GetNavigationStats().builds, 0u);
  EXPECT_EQ(GetNavigationStats().cacheLoads, 1u);
  NavMeshPath again;
  NavMesh::CalculatePath({-100, 0, 0}, {100, 0, 0}, NavMesh::AllAreas, again);
  ASSERT_EQ(again.corners.size(), first.corners.size());
  for (size_t i = 0; i < first.corners.size(); ++i) EXPECT_EQ(again.corners[i], first.corners[i]);

  // Other geometry is another key.
  Start();
  Load(level(30));
  EXPECT_EQ(GetNavigationStats().builds, 1u);
  EXPECT_EQ(std::distance(fs::directory_iterator(cacheDir), fs::directory_iterator()), 2);

  // A damaged file is reported, rebuilt and replaced.
  for (const auto& entry : fs::directory_iterator(cacheDir)) {
    std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << "not a navmesh";
  }
  Start();
  log.Clear();
  Load(level(30));
  EXPECT_EQ(GetNavigationStats().builds, 1u);
  EXPECT_TRUE(log.Contains("NAVIGATION: ignoring the cached navmesh"));
  Start();
  Load(level(30));
  EXPECT_EQ(GetNavigationStats().cacheLoads, 1u);
}

TEST_F(NavigationTest, ASceneWithoutASurfaceHasNoNavmeshAndAgentsStandStill) {
  Load([] { Block("Floor", {0, -1, 0}, {400, 2, 400}); });
  EXPECT_FALSE(NavMesh::isAvailable());
  NavMeshAgent& agent = Agent({0, 0, 0});
  Frame();
  EXPECT_FALSE(agent.SetDestination({50, 0, 0}));
  Frame(10);
  EXPECT_EQ(agent.transform().position(), Vec3::zero());
  EXPECT_FALSE(NavMesh::SamplePosition({0, 0, 0}, 100).hit);

  // A builder's own triangles make one.
  const Vec3 quad[] = {{-100, 0, -100}, {100, 0, -100}, {100, 0, 100}, {-100, 0, 100}};
  const int tris[] = {0, 1, 2, 0, 2, 3};
  ASSERT_TRUE(NavMeshBuilder::BuildNavMesh(quad, tris, MonsterSettings()));
  EXPECT_TRUE(NavMesh::SamplePosition({0, 3, 0}, 10).hit);
  ASSERT_TRUE(agent.SetDestination({50, 0, 0}));
  Frame(100);
  EXPECT_NEAR(agent.transform().position().x, 50, 1);
}

}  // namespace
