#pragma once
// Puts navigation into an Engine: an EngineSystem that builds (or loads from the cache)
// each scene's navmesh when the scene loads. Call once, right after constructing the
// Engine (beside InstallPhysics):
//
//   Engine engine(config);
//   InstallNavigation(engine);

#include <cstdint>

class Engine;

void InstallNavigation(Engine& engine);

// What the last navmesh build did, for tests and benchmarks.
struct NavigationStats {
  uint64_t builds = 0;          // navmeshes made by Recast
  uint64_t cacheLoads = 0;      // navmeshes read back from the cache
  double lastMilliseconds = 0;  // the last build or load, hashing and cache included
  int lastTriangles = 0;
  int lastTiles = 0;
  int lastPolygons = 0;
};

// The installed system's figures; all zero without one.
NavigationStats GetNavigationStats();
