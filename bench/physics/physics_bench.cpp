// Physics hot paths: a ray cast through a level of 2,000 box colliders, beside Bullet's
// own rayTest on the very same world (the wrapper's overhead), and one
// CharacterController::Move of a walking player.
//
// After the Google Benchmark table the program prints the two rays timed in
// alternation over many rounds, their ratio, and how many rays got a different answer
// (Physics::Raycast meets boxes with an exact slab test; Bullet's general convex ray
// cast rounds grazing hits on box tops by a few hundredths).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "engine/physics/physics_system.h"
#include "engine/physics/physics_world.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "platform/physics.h"

namespace {

struct Ray {
  Vec3 from, dir;
};

// An Engine with a 2,000 by 2,000 level: a floor and 2,000 boxes of wall and crate
// sizes, and rays at eye height between random points, 300 long.
class Level {
 public:
  Level() {
    EngineConfig c;
    c.headless = true;
    c.seed = 1;
    engine = std::make_unique<Engine>(c);
    InstallPhysics(*engine);
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> pos(-1000, 1000), size(4, 60), height(10, 40), unit(0, 1);
    auto box = [](Vec3 at, Vec3 s) {
      GameObject& go = GameObject::Create("Box");
      go.transform().SetPosition(at);
      go.AddComponent<BoxCollider>().SetSize(s);
      return &go;
    };
    box({0, -1, 0}, {2000, 2, 2000});
    for (int i = 1; i < 2000; ++i) {
      const bool wall = unit(rng) < 0.7f;
      const Vec3 s =
          wall ? (unit(rng) < 0.5f ? Vec3{size(rng) * 2, height(rng), 2} : Vec3{2, height(rng), size(rng) * 2})
               : Vec3{size(rng) / 4, size(rng) / 4, size(rng) / 4};
      GameObject* go = box({pos(rng), s.y / 2, pos(rng)}, s);
      if (i % 10 == 0) go->SetLayer(11);
    }
    engine->Tick(0.02);
    for (int i = 0; i < 4096; ++i) {
      const Vec3 from{pos(rng), 13, pos(rng)};
      const float a = unit(rng) * 6.2831853f;
      rays.push_back({from, {std::sin(a), -0.02f, std::cos(a)}});
    }
  }
  std::unique_ptr<Engine> engine;
  std::vector<Ray> rays;
  static constexpr float kLength = 300;
};

Level& TheLevel() {
  static Level level;
  return level;
}

// Both rays ask the same: every layer, the nearest hit.
bool WrapperRay(const Ray& r, float* distance = nullptr) {
  auto hit = Physics::Raycast(r.from, r.dir, Level::kLength, Physics::kAllLayers);
  if (hit && distance) *distance = hit->distance;
  return hit.has_value();
}

bool BulletRay(const Ray& r, float* distance = nullptr) {
  btDiscreteDynamicsWorld& world = physics_detail::gWorld->bullet();
  const btVector3 from(r.from.x, r.from.y, r.from.z);
  const btVector3 to = from + btVector3(r.dir.x, r.dir.y, r.dir.z).normalized() * Level::kLength;
  btCollisionWorld::ClosestRayResultCallback cb(from, to);
  world.rayTest(from, to, cb);
  if (cb.hasHit() && distance) *distance = cb.m_closestHitFraction * Level::kLength;
  return cb.hasHit();
}

void BM_RaycastWrapper(benchmark::State& state) {
  Level& level = TheLevel();
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    hits += WrapperRay(level.rays[i++ & 4095]);
  }
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RaycastWrapper);

void BM_RaycastBullet(benchmark::State& state) {
  Level& level = TheLevel();
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    hits += BulletRay(level.rays[i++ & 4095]);
  }
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RaycastBullet);

// A player (radius 2, 12 tall) walking at 40 a second through the level, turning
// whenever a wall stops it.
void BM_CharacterControllerMove(benchmark::State& state) {
  Level& level = TheLevel();
  GameObject& player = GameObject::Create("Player");
  player.transform().SetPosition({0, 6.05f, 0});
  auto& cc = player.AddComponent<CharacterController>();
  cc.SetRadius(2);
  cc.SetHeight(12);
  cc.SetStepOffset(1.5f);
  cc.SetSkinWidth(0.1f);
  level.engine->Tick(0.02);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> turn(0, 6.2831853f);
  float a = turn(rng);
  for (auto _ : state) {
    const Vec3 step{std::sin(a) * 0.8f, -0.2f, std::cos(a) * 0.8f};
    const Vec3 before = player.transform().position();
    cc.Move(step);
    const Vec3 moved = player.transform().position() - before;
    if (moved.x * moved.x + moved.z * moved.z < 0.1f) a = turn(rng);
  }
  Destroy(player);
  level.engine->Tick(0.02);
}
BENCHMARK(BM_CharacterControllerMove);

// The two rays timed in alternation, so that both see the same machine state.
void CompareRays() {
  Level& level = TheLevel();
  constexpr int kRounds = 41, kPerRound = 2000;
  std::vector<double> wrapper, bullet;
  size_t sink = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (int which = 0; which < 2; ++which) {
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < kPerRound; ++i) {
        const Ray& r = level.rays[static_cast<size_t>(i) & 4095];
        sink += which == 0 ? WrapperRay(r) : BulletRay(r);
      }
      const double ns =
          std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kPerRound;
      (which == 0 ? wrapper : bullet).push_back(ns);
    }
  }
  // The answers must agree, or the comparison means nothing.
  int disagree = 0;
  for (const Ray& r : level.rays) {
    float a = -1, b = -1;
    const bool ha = WrapperRay(r, &a), hb = BulletRay(r, &b);
    if (ha != hb || std::fabs(a - b) > 0.05f) ++disagree;
  }
  std::sort(wrapper.begin(), wrapper.end());
  std::sort(bullet.begin(), bullet.end());
  const double w = wrapper[kRounds / 2], b = bullet[kRounds / 2];
  std::printf("\nray cast, 2000 boxes, 300 long (median of %d rounds of %d):\n", kRounds, kPerRound);
  std::printf("  Physics::Raycast   %8.1f ns\n", w);
  std::printf("  btCollisionWorld   %8.1f ns\n", b);
  std::printf("  wrapper overhead   %+7.1f %%  (goal: at most +10 %%)  [%zu hits]\n", (w / b - 1) * 100, sink);
  std::printf("  rays whose nearest hit differs by over 0.05: %d of %zu\n", disagree, level.rays.size());
}

}  // namespace

int main(int argc, char** argv) {
  LogCapture quiet;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  CompareRays();
  benchmark::Shutdown();
  return 0;
}
