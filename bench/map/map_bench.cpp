// The station map, measured three ways:
//  1. load: building the scene from assets/maps/station.map, navmesh included, first
//     with an empty navmesh cache and then from the cache (what a player waits);
//  2. frame: engine CPU per frame (physics, navigation, the renderer's front-end, audio,
//     widgets, every component) while the player walks the corridors with the stick
//     held and the view turning;
//  3. memory: the peak resident size of a real headless `spooker` playing the map.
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
#include "platform/scene.h"
#include "scenes/map_builder.h"
#include "tests/fixtures/headless_game.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

struct Rig : HeadlessGame {
  BuiltMap built;
  double loadMs = 0;

  explicit Rig(const fs::path& dataDir) : HeadlessGame(5, dataDir) {
    engine->SetBuildList({{"GameMode", [this](Scene&) {
                             const auto t0 = Clock::now();
                             built = BuildMapFromAssets("station.map");
                             loadMs = Ms(Clock::now() - t0);
                           }}});
    engine->StartAt(0);
  }
};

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

  // 2. Frames at the game's 45 fps with the stick held forward (keyboard W, as the
  // desktop drives it) and the view turning now and then.
  InputState::InjectKey(KeyCode::W, true);
  std::vector<double> frameMs;
  frameMs.reserve(static_cast<size_t>(frames));
  for (int i = 0; i < 60; ++i) rig.engine->Tick(0.022);  // warm-up
  for (int i = 0; i < frames; ++i) {
    if (i % 90 < 20) InputState::InjectMouseMotion({9, 0});
    const auto t0 = Clock::now();
    rig.engine->Tick(0.022);
    frameMs.push_back(Ms(Clock::now() - t0));
  }
  double sum = 0;
  for (double v : frameMs) sum += v;
  const Vec3 end = rig.built.player->transform().position();
  std::printf("frame CPU over %d frames: mean %.3f ms, median %.3f ms, p95 %.3f ms, p99 %.3f ms  (goal < 2 ms)\n",
              frames, sum / static_cast<double>(frames), Percentile(frameMs, 0.5), Percentile(frameMs, 0.95),
              Percentile(frameMs, 0.99));
  std::printf("player ended at (%.0f, %.0f, %.0f)\n", end.x, end.y, end.z);

  // 3. A real game process on the same map.
  const long kb = PeakKilobytesOfGame(dataDir, std::max(200, frames / 2));
  if (kb > 0) std::printf("peak memory of a headless game on the map: %.1f MB  (goal < 200 MB)\n", static_cast<double>(kb) / 1024.0);
  else std::printf("peak memory: the game could not be started\n");

  fs::remove_all(dataDir);
  return 0;
}
