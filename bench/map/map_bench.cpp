// The station map, measured three ways:
//  1. load: building the scene from assets/maps/station.map, navmesh included, first
//     with an empty navmesh cache and then from the cache (what a player waits);
//  2. frame: engine CPU per frame (physics, navigation, the renderer's front-end, audio,
//     widgets, every component) while the player walks the corridors with the stick
//     held and the view turning;
//  3. the match: frame CPU with the monster chasing the player and 30 of its sight tests
//     on top every frame (goal: median < 0.3 ms), and the cost of one sight test;
//  4. memory: the peak resident size of a real headless `spooker` playing the map.
// Goals: frame < 2 ms, load < 1 s, peak memory < 200 MB.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/input_state.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "player/first_person_controller.h"
#include "player/player_behaviour.h"
#include "scenes/map_builder.h"
#include "tests/fixtures/headless_game.h"
#include "tests/fixtures/walk_frames.h"
#include "world/ai_controller.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench_walk::Mean;
using bench_walk::Ms;
using bench_walk::Percentile;

struct Rig : HeadlessGame {
  BuiltMap built;
  double loadMs = 0;

  // With `match`, the default game's match: the monster, the pickups, the placers.
  explicit Rig(const fs::path& dataDir, bool match = false) : HeadlessGame(5, dataDir) {
    MapBuildOptions options;
    options.singlePlayerMatch = match;
    std::vector<SceneEntry> list{{"Loading", {}}, {"Menu", {}}};
    list.push_back({"GameMode", [this, options](Scene&) {
                      const auto t0 = Clock::now();
                      built = BuildMapFromAssets("station.map", options);
                      loadMs = Ms(Clock::now() - t0);
                    }});
    engine->SetBuildList(std::move(list));
    engine->StartAt(2);
  }
};

// The monster after the walking player round the station, never giving up and never
// quite catching it (the player's health is topped up), with 30 extra sight tests a
// frame.
void MatchFrames(const fs::path& dataDir, int frames) {
  Rig rig(dataDir, /*match=*/true);
  rig.engine->Tick(0.022);
  PlayerBehaviour* player = rig.built.playerBehaviour.get();
  AiController* monster = rig.built.monster.get();
  if (!player || !monster) {
    std::printf("match: the station's match did not build\n");
    return;
  }
  // Both in the corridor south of the start's stub, the player walking west away from
  // the monster, which faces it from 60 east.
  const Vec3 start = player->transform().position();
  player->transform().SetPositionAndRotation(start + Vec3{0, 0, -10}, Quat::Euler(0, 270, 0));
  if (FirstPersonController* fpc = player->FPSController.get())
    if (Transform* camera = player->transform().Find("Main Camera"))
      fpc->m_MouseLook.Init(player->transform(), *camera);
  monster->NavAgent->Warp({start.x + 60, 0, start.z - 10});
  monster->transform().SetRotation(Quat::Euler(0, 270, 0));
  // A chase that lasts the whole run: it never gives up, and it is a little slower
  // than the player, so its path follows the player round the station.
  monster->ChasingTimeot = 1e6f;
  monster->NavAgent->SetSpeed(25);
  InputState::InjectKey(KeyCode::W, true);
  std::vector<double> frameMs;
  frameMs.reserve(static_cast<size_t>(frames));
  int chasing = 0, seen = 0;
  for (int i = 0; i < 30; ++i) rig.engine->Tick(0.022);
  for (int i = 0; i < frames; ++i) {
    if (i % 90 < 20) InputState::InjectMouseMotion({9, 0});
    player->health = player->healthMax;
    const auto t0 = Clock::now();
    rig.engine->Tick(0.022);
    for (int k = 0; k < 30; ++k) seen += monster->CanSee(player->gameObject()) ? 1 : 0;
    frameMs.push_back(Ms(Clock::now() - t0));
    chasing += monster->state() == SpookerState::Chase ? 1 : 0;
  }
  InputState::InjectKey(KeyCode::W, false);
  std::printf(
      "match frame CPU (monster chasing, +30 sight tests) over %d frames: median %.3f ms, p95 %.3f ms, "
      "p99 %.3f ms  (goal: median < 0.3 ms)\n",
      frames, Percentile(frameMs, 0.5), Percentile(frameMs, 0.95), Percentile(frameMs, 0.99));
  std::printf("  the monster chased in %d of %d frames; %d of the extra tests saw the player\n", chasing, frames, seen);

  // One sight test, alone: the player 60 ahead down the corridor (the angle passes and
  // the ray is cast), then behind the monster (the angle alone decides).
  InputState::ReleaseAll();
  rig.engine->Tick(0.022);
  monster->SetPause(true);
  // Both in the corridor south of the start's stub, a cell south of it.
  const Vec3 corridor = start + Vec3{0, 0, -10};
  player->transform().SetPosition(corridor);
  monster->NavAgent->Warp({corridor.x + 60, 0, corridor.z});
  for (const float yaw : {270.0f, 90.0f}) {
    monster->transform().SetRotation(Quat::Euler(0, yaw, 0));
    Physics::SyncTransforms();
    constexpr int kTests = 200000;
    int hits = 0;
    const auto t0 = Clock::now();
    for (int i = 0; i < kTests; ++i) hits += monster->CanSee(player->gameObject()) ? 1 : 0;
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / kTests;
    std::printf("one sight test, %s: %.0f ns (%s)\n", yaw == 270 ? "ray cast" : "outside the angle", ns,
                hits ? "seen" : "not seen");
  }
}

long PeakKilobytesOfGame(const fs::path& dataDir, int frames) {
  const fs::path script = dataDir / "walk.json";
  std::ofstream(script) << R"([{"wait": 1}, {"hold_stick": "MoveJoy", "x": 0, "y": 1, "seconds": 4},
    {"drag": "Canvas/Panel", "by": [400, 0], "seconds": 1}, {"hold_stick": "MoveJoy", "x": 0.3, "y": 1, "seconds": 4}])";
  const std::string framesArg = std::to_string(frames);
  std::fflush(stdout);  // or the child's stdio would print our buffered lines again
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string dir = dataDir.string(), scriptPath = script.string();
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execl(SPOOKER_GAME, SPOOKER_GAME, "--headless", "--data-dir", dir.c_str(), "--scene", "GameMode", "--fixed-dt",
          "0.022", "--frames", framesArg.c_str(), "--script", scriptPath.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) < 0) return -1;
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 2000;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(10, std::atoi(argv[i + 1]));

  const fs::path dataDir = fs::temp_directory_path() / ("spooker-map-bench-" + std::to_string(getpid()));
  fs::remove_all(dataDir);
  fs::create_directories(dataDir);

  // 1. Load, twice: the second build finds the navmesh in the cache.
  double firstLoad = 0, cachedLoad = 0;
  {
    Rig rig(dataDir);
    rig.engine->Tick(0.022);
    firstLoad = rig.loadMs;
  }
  {
    Rig rig(dataDir);
    rig.engine->Tick(0.022);
    cachedLoad = rig.loadMs;
    if (!rig.built.player) {
      std::fprintf(stderr, "the station map did not build\n");
      return 1;
    }
    std::printf("map load (navmesh built):     %.1f ms  (goal < 1000 ms)\n", firstLoad);
    std::printf("map load (navmesh from cache): %.1f ms\n", cachedLoad);
    std::printf("static boxes: %d, doorways: %zu, walk points: %zu\n", rig.built.staticBoxes, rig.built.doorways.size(),
                rig.built.walkPoints.size());

    // 2. Frames of the walk (tests/fixtures/walk_frames.h).
    const std::vector<double> frameMs = bench_walk::WalkFrames(*rig.engine, frames);
    const Vec3 end = rig.built.player->transform().position();
    std::printf("frame CPU over %d frames: mean %.3f ms, median %.3f ms, p95 %.3f ms, p99 %.3f ms  (goal < 2 ms)\n",
                frames, Mean(frameMs), Percentile(frameMs, 0.5), Percentile(frameMs, 0.95), Percentile(frameMs, 0.99));
    std::printf("player ended at (%.0f, %.0f, %.0f)\n", end.x, end.y, end.z);
  }  // one engine at a time

  // 3. The match.
  MatchFrames(dataDir, frames);

  // 4. A real game process on the same map.
  const long kb = PeakKilobytesOfGame(dataDir, std::max(200, frames / 2));
  if (kb > 0)
    std::printf("peak memory of a headless game on the map: %.1f MB  (goal < 200 MB)\n",
                static_cast<double>(kb) / 1024.0);
  else std::printf("peak memory: the game could not be started\n");

  fs::remove_all(dataDir);
  return 0;
}
