// Navigation figures on a level of about 50,000 triangles (32 by 32 rooms of 50, door
// gaps in most walls, a crate in most rooms): the navmesh build,
// the same navmesh read back from the cache, and path queries between random pairs
// of points (p50 and p99).

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "engine/navigation/navigation_system.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "platform/navigation.h"

namespace {

// Lengths are in world units: 32 rooms of 50 make a level 1,600 on a side. kGap has to stay wider
// than twice the agentRadius in MonsterSettings, or the doors close to the agent; 24 less 2 * 5
// leaves 14.
constexpr int kCells = 32;
constexpr float kCell = 50, kThick = 2, kTall = 40, kGap = 24;

// An indexed triangle list: each three entries of tris index verts. Floor quads and boxes append
// to the same arrays, so indices are offset by the vertex count before the append.
struct Soup {
  std::vector<Vec3> verts;
  std::vector<int> tris;

  void Box(Vec3 lo, Vec3 hi) {
    const int base = static_cast<int>(verts.size());
    // The bits of i choose the corner: 1 takes hi.x, 2 takes hi.y, 4 takes hi.z. Corner 5 is
    // therefore (hi.x, lo.y, hi.z), and kFaces relies on this numbering.
    for (int i = 0; i < 8; ++i) verts.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    // Corners are ordered so that the cross product of a triangle's edges points out of the box.
    // The top face, 2 6 7 3, points up, as the floor quads do.
    static constexpr int kFaces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                         {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (const auto& f : kFaces)
      tris.insert(tris.end(), {base + f[0], base + f[1], base + f[2], base + f[0], base + f[2], base + f[3]});
  }
};

Soup MakeMaze() {
  Soup s;
  const float extent = kCells * kCell;
  // The floor as one quad per room.
  for (int z = 0; z < kCells; ++z)
    for (int x = 0; x < kCells; ++x) {
      const int base = static_cast<int>(s.verts.size());
      const float x0 = x * kCell, z0 = z * kCell;
      s.verts.insert(s.verts.end(),
                     {{x0, 0, z0}, {x0, 0, z0 + kCell}, {x0 + kCell, 0, z0 + kCell}, {x0 + kCell, 0, z0}});
      s.tris.insert(s.tris.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
  // A random spanning tree of the rooms gets doors, so every room can be reached; so
  // do most other walls, as in a level of rooms and corridors rather than a labyrinth.
  std::mt19937 rng(99);
  std::vector<bool> seen(kCells * kCells, false);
  std::vector<bool> doorEast(kCells * kCells, false), doorNorth(kCells * kCells, false);
  std::vector<int> stack{0};
  seen[0] = true;
  // Depth-first walk with backtracking: a room stays on the stack until it has no unseen
  // neighbour. Each step into a new room opens one door, so the walk opens 1,023 doors for 1,024
  // rooms.
  while (!stack.empty()) {
    const int c = stack.back();
    const int cx = c % kCells, cz = c / kCells;
    int options[4], n = 0;
    // The column test stops c + 1 from wrapping into the next row: room 31 is the last of row 0
    // and room 32 the first of row 1.
    if (cx + 1 < kCells && !seen[c + 1]) options[n++] = 0;
    if (cx > 0 && !seen[c - 1]) options[n++] = 1;
    if (cz + 1 < kCells && !seen[c + kCells]) options[n++] = 2;
    if (cz > 0 && !seen[c - kCells]) options[n++] = 3;
    if (n == 0) {
      stack.pop_back();
      continue;
    }
    const int pick = options[rng() % n];
    const int next = pick == 0 ? c + 1 : pick == 1 ? c - 1 : pick == 2 ? c + kCells : c - kCells;
    // A door belongs to the room on the lower side of its wall. From room 33, going west sets
    // doorEast[32] and going back a row sets doorNorth[1].
    if (pick == 0) doorEast[c] = true;
    if (pick == 1) doorEast[c - 1] = true;
    if (pick == 2) doorNorth[c] = true;
    if (pick == 3) doorNorth[c - kCells] = true;
    seen[next] = true;
    stack.push_back(next);
  }
  auto wall = [&](float along0, float along1, float line, bool alongZ) {
    if (alongZ) s.Box({line - kThick / 2, 0, along0}, {line + kThick / 2, kTall, along1});
    else s.Box({along0, 0, line - kThick / 2}, {along1, kTall, line + kThick / 2});
  };
  // A doorway splits the wall in two round its middle. On a 50 long wall from 0, the pieces run 0
  // to 13 and 37 to 50.
  auto wallWithDoor = [&](float from, float to, float line, bool alongZ, bool door) {
    if (!door) return wall(from, to, line, alongZ);
    const float mid = (from + to) / 2;
    wall(from, mid - kGap / 2, line, alongZ);
    wall(mid + kGap / 2, to, line, alongZ);
  };
  std::uniform_real_distribution<float> chance(0, 1);
  // This only adds doors, so the tree's connections survive. Flags on the last column and row may
  // be set too, but the loop below never reads them, and the outer walls stay solid.
  for (int c = 0; c < kCells * kCells; ++c) {
    if (chance(rng) < 0.75f) doorEast[c] = true;
    if (chance(rng) < 0.75f) doorNorth[c] = true;
  }
  for (int z = 0; z < kCells; ++z)
    for (int x = 0; x < kCells; ++x) {
      const int c = z * kCells + x;
      if (x + 1 < kCells) wallWithDoor(z * kCell, (z + 1) * kCell, (x + 1) * kCell, true, doorEast[c]);
      if (z + 1 < kCells) wallWithDoor(x * kCell, (x + 1) * kCell, (z + 1) * kCell, false, doorNorth[c]);
    }
  wall(0, extent, 0, true);
  wall(0, extent, extent, true);
  wall(0, extent, 0, false);
  wall(0, extent, extent, false);
  // A crate in most rooms, away from the doors.
  std::uniform_real_distribution<float> unit(0, 1);
  for (int c = 0; c < kCells * kCells; ++c) {
    if (unit(rng) < 0.3f) continue;
    // The crate starts 12 to 18 from the room's lower wall lines and is 8 wide, so it ends by 26.
    // Wall faces lie 1 from the line, which leaves at least 11 beside the crate for an agent 10
    // across.
    const float cx = (c % kCells) * kCell + 12 + unit(rng) * 6, cz = (c / kCells) * kCell + 12 + unit(rng) * 6;
    s.Box({cx, 0, cz}, {cx + 8, 3 + unit(rng) * 20, cz + 8});
  }
  return s;
}

// All the builds here share these values, so the build, cache and path figures describe the same
// navmesh.
NavMeshBuildSettings MonsterSettings() {
  NavMeshBuildSettings s;
  s.agentRadius = 5;
  s.agentHeight = 24;
  s.agentClimb = 5;
  s.agentSlope = 45;
  return s;
}

std::unique_ptr<Engine> MakeEngine(const std::filesystem::path& data) {
  EngineConfig c;
  c.headless = true;
  c.seed = 1;
  c.dataDirectory = data;
  auto e = std::make_unique<Engine>(c);
  InstallNavigation(*e);
  return e;
}

// Built once, on the first call. The callers fetch it before their timed loops, so generating the
// level is not measured.
const Soup& Maze() {
  static const Soup maze = MakeMaze();
  return maze;
}

// Without a data directory there is no cache: every run is a Recast build.
void BM_NavMeshBuild(benchmark::State& state) {
  const Soup& maze = Maze();
  auto engine = MakeEngine({});
  for (auto _ : state) {
    if (!NavMeshBuilder::BuildNavMesh(maze.verts, maze.tris, MonsterSettings())) state.SkipWithError("no navmesh");
  }
  const NavigationStats s = GetNavigationStats();
  state.counters["triangles"] = s.lastTriangles;
  state.counters["tiles"] = s.lastTiles;
  state.counters["polygons"] = s.lastPolygons;
}
BENCHMARK(BM_NavMeshBuild)->Unit(benchmark::kMillisecond);

void BM_NavMeshCacheLoad(benchmark::State& state) {
  const Soup& maze = Maze();
  // The process id keeps runs at the same time out of each other's cache.
  const auto dir = std::filesystem::temp_directory_path() / ("spooker-navbench-" + std::to_string(::getpid()));
  auto engine = MakeEngine(dir);
  NavMeshBuilder::BuildNavMesh(maze.verts, maze.tris, MonsterSettings());  // writes the file
  for (auto _ : state) NavMeshBuilder::BuildNavMesh(maze.verts, maze.tris, MonsterSettings());
  state.counters["loads"] = static_cast<double>(GetNavigationStats().cacheLoads);
  // The engine goes before its data directory is deleted, so it is not left running on a removed
  // directory.
  engine.reset();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_NavMeshCacheLoad)->Unit(benchmark::kMillisecond);

// Paths between random points on the navmesh, each timed on its own.
void PathFigures() {
  const Soup& maze = Maze();
  auto engine = MakeEngine({});
  NavMeshBuilder::BuildNavMesh(maze.verts, maze.tris, MonsterSettings());
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> pos(0, kCells * kCell);
  std::vector<Vec3> points;
  while (points.size() < 2000) {
    NavMeshHit hit;
    // Points that miss the navmesh are drawn again, so both ends of each query lie on it.
    if (NavMesh::SamplePosition({pos(rng), 1, pos(rng)}, hit, 20, NavMesh::AllAreas)) points.push_back(hit.position);
  }
  NavMeshPath path;
  path.corners.reserve(512);
  std::vector<double> us;
  int complete = 0;
  size_t corners = 0;
  constexpr int kQueries = 5000;
  for (int i = 0; i < kQueries; ++i) {
    // The endpoints are picked before the clock starts. The two draws are independent and may give
    // the same point.
    const Vec3 a = points[rng() % points.size()], b = points[rng() % points.size()];
    const auto start = std::chrono::steady_clock::now();
    NavMesh::CalculatePath(a, b, NavMesh::AllAreas, path);
    // The clock is read before push_back runs, so growth of the vector is not counted in the
    // sample.
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    complete += path.status == NavMeshPathStatus::PathComplete;
    // Partial and failed paths count here too, since the average printed below divides by all the
    // queries.
    corners += path.corners.size();
  }
  std::sort(us.begin(), us.end());
  const NavigationStats s = GetNavigationStats();
  std::printf("\nnavmesh of %d triangles: %d tiles, %d polygons, built in %.1f ms (goal: under 150 ms)\n",
              s.lastTriangles, s.lastTiles, s.lastPolygons, s.lastMilliseconds);
  // With 5,000 sorted samples, p50 is index 2500 and p99 is index 4950, which leaves 49 samples
  // above it.
  std::printf("path queries, %d random pairs: p50 %.1f us, p99 %.1f us, max %.1f us (goal: p99 under 100 us)\n",
              kQueries, us[us.size() / 2], us[us.size() * 99 / 100], us.back());
  std::printf("  complete paths %d of %d, %.1f corners on average\n", complete, kQueries,
              static_cast<double>(corners) / kQueries);
}

}  // namespace

int main(int argc, char** argv) {
  LogCapture quiet;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  // Runs after the registered benchmarks whatever filter was given, since it is a plain call and
  // not one of them.
  PathFigures();
  benchmark::Shutdown();
  return 0;
}
