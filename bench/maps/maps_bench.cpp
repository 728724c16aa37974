// Every shipped map, measured as bench/map measures the station:
//  1. load: building the scene from its file, navmesh included, first with an empty
//     navmesh cache and then from the cache;
//  2. frame: engine CPU per frame while the player walks from the start with the stick
//     held forward and the view turning now and then.
// Goals: load < 1 s; frame CPU within the station's.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/runtime/input_state.h"
#include "platform/scene.h"
#include "scenes/map_builder.h"
#include "scenes/map_builder_online.h"
#include "scenes/map_format.h"
#include "tests/fixtures/headless_game.h"
#include "tests/fixtures/walk_frames.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench_walk::Mean;
using bench_walk::Ms;
using bench_walk::Percentile;

// A headless game whose only scene reads, builds and times one map. The scene callback holds
// `this`, so a Rig must stay where it was constructed. Results are read after the first Tick.
struct Rig : HeadlessGame {
  BuiltMap built;
  double loadMs = 0;
  std::string error;

  Rig(const fs::path& dataDir, const fs::path& mapFile) : HeadlessGame(5, dataDir) {
    engine->SetBuildList({{"Bench", [this, mapFile](Scene&) {
                             const auto t0 = Clock::now();
                             // Reading and parsing the file count towards the load time. On
                             // failure `built` stays empty and loadMs stays 0; main notices the
                             // missing player and prints `error`.
                             MapParseResult parsed = LoadMapFile(mapFile);
                             if (!parsed.map) {
                               error = parsed.error;
                               return;
                             }
                             MapBuildOptions options;
                             options.pageCount = parsed.map->settings.pages;
                             built = BuildMap(*parsed.map, options);
                             // Needs the result of BuildMap, so it runs second, still inside the
                             // timed part.
                             BuildMapExtras(*parsed.map, built);
                             loadMs = Ms(Clock::now() - t0);
                           }}});
    engine->StartAt(0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  int frames = 1000;
  // Values below 10, and text that atoi reads as 0, become 10.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(10, std::atoi(argv[i + 1]));

  std::vector<fs::path> maps;
  for (const auto& entry : fs::directory_iterator(SPOOKER_SOURCE_DIR "/assets/maps"))
    if (entry.path().extension() == ".map") maps.push_back(entry.path());
  // Directory order is unspecified; sorting keeps the table's rows in the same order between runs.
  std::sort(maps.begin(), maps.end());

  std::printf("%-10s %8s %10s %10s %8s %8s %8s %8s %7s\n", "map", "cells", "load ms", "cached ms", "mean ms", "median",
              "p95", "p99", "lights");
  int failures = 0;
  for (const fs::path& file : maps) {
    // The process id keeps simultaneous runs apart. Emptying the directory for each map makes its
    // first load start without a cached navmesh.
    const fs::path dataDir = fs::temp_directory_path() / ("spooker-maps-bench-" + std::to_string(getpid()));
    fs::remove_all(dataDir);
    fs::create_directories(dataDir);
    double firstLoad = 0;
    {
      // The inner scope destroys this game before the next one is made, and leaves its navmesh in
      // dataDir for the second load to find.
      Rig rig(dataDir, file);
      rig.engine->Tick(0.022);
      firstLoad = rig.loadMs;
    }
    Rig rig(dataDir, file);
    rig.engine->Tick(0.022);
    // A map that fails is counted and the rest are still measured; the exit code reports it at the
    // end.
    if (!rig.built.player) {
      std::fprintf(stderr, "%s did not build: %s\n", file.filename().c_str(), rig.error.c_str());
      ++failures;
      continue;
    }
    const std::vector<double> frameMs = bench_walk::WalkFrames(*rig.engine, frames);
    // Parsed again, outside any timing, because Rig does not keep the map. Cells are the whole
    // grid: 20 rows of 30 columns give 600.
    const MapParseResult parsed = LoadMapFile(file);
    const int cells = parsed.map ? parsed.map->rows * parsed.map->cols : 0;
    const size_t lights = parsed.map ? parsed.map->lights.size() : 0;
    std::printf("%-10s %8d %10.1f %10.1f %8.3f %8.3f %8.3f %8.3f %7zu\n", file.stem().c_str(), cells, firstLoad,
                rig.loadMs, Mean(frameMs), Percentile(frameMs, 0.5), Percentile(frameMs, 0.95),
                Percentile(frameMs, 0.99), lights);
    fs::remove_all(dataDir);
  }
  return failures == 0 ? 0 : 1;
}
