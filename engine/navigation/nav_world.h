#pragma once
// The navigation engine behind platform/navigation.h: the current Detour navmesh and its
// query, the Recast build, the disk cache. Internal to engine/navigation (it includes
// Detour); the rest of the engine uses navigation_system.h.

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <cstdint>
#include <filesystem>
#include <span>

#include "engine/navigation/navigation_system.h"
#include "engine/navigation/path_graph.h"
#include "platform/navigation.h"

namespace navigation_detail {

inline constexpr int kMaxPathPolys = 512;
inline constexpr int kMaxQueryNodes = 8192;

// The settings a build really used, the voxel size worked out.
struct ResolvedSettings {
  NavMeshBuildSettings agent;
  float cellSize = 0, cellHeight = 0;
  int tileCells = 0;
};
ResolvedSettings Resolve(const NavMeshBuildSettings& s);

class NavWorld {
 public:
  NavWorld();
  ~NavWorld();
  NavWorld(const NavWorld&) = delete;
  NavWorld& operator=(const NavWorld&) = delete;

  // Takes the mesh (null clears) and tells the agents to find their feet again.
  void Adopt(dtNavMesh* mesh, const ResolvedSettings& settings);
  bool available() const { return mesh_ != nullptr; }
  dtNavMesh* mesh() const { return mesh_; }
  dtNavMeshQuery& query() const { return *query_; }
  const ResolvedSettings& settings() const { return settings_; }
  uint64_t version() const { return version_; }

  // The filter for an area mask (bit i: area i).
  static dtQueryFilter Filter(int areaMask);
  // How far around a point the agents look for the mesh: where they stand, where they go.
  void PlaceExtents(float* out) const;
  void DestinationExtents(float* out) const;
  // The polygon nearest to `pos` within the half extents, and the point on it.
  bool Nearest(const float* pos, const float* halfExtents, const dtQueryFilter& filter, dtPolyRef& ref,
               float* point) const;
  // The nearest point by true distance within maxDistance; false for none.
  bool NearestWithin(const float* pos, float maxDistance, const dtQueryFilter& filter, dtPolyRef& ref, float* point,
                     float& distance) const;

  // A polygon path from start to end, into `path`; the count, 0 for none. When the end
  // cannot be reached the path goes to the reachable point nearest to it instead, and
  // `partial` says so. `reached` is where the path ends.
  int PathTo(dtPolyRef startRef, const float* start, dtPolyRef endRef, const float* end, const dtQueryFilter& filter,
             dtPolyRef* path, int maxPath, float* reached, bool& partial) const;

  // The point of the mesh's connected part `component` nearest to `pos`.
  bool NearestInComponent(const float* pos, int component, int& dense, float* point) const;

  NavigationStats stats;
  // The frame in which a builder call made the current mesh; a scene that loads in that
  // frame keeps it instead of building from its surfaces.
  uint64_t explicitBuildFrame = ~0ull;

 private:
  dtNavMesh* mesh_ = nullptr;
  dtNavMeshQuery* query_ = nullptr;
  ResolvedSettings settings_;
  PathGraph graph_;
  uint64_t version_ = 0;
};

// The world of the installed navigation system; null when there is none.
extern NavWorld* gNav;

struct BuildResult {
  dtNavMesh* mesh = nullptr;  // owned by the caller
  int tiles = 0;
  int polygons = 0;
};

// Recast over world-space triangles (two-sided: a triangle facing down counts as facing
// up), tiled so that big maps stay within Detour's limits.
BuildResult BuildTiledNavMesh(std::span<const float> vertices, std::span<const int> triangles,
                              const ResolvedSettings& settings);

// The cache key: the geometry, the settings and the format of the file.
uint64_t HashBuildInput(std::span<const float> vertices, std::span<const int> triangles,
                        const ResolvedSettings& settings);
// Reads a cached navmesh; null (with a log line when the file was there but bad) if it
// cannot be used.
dtNavMesh* LoadCachedNavMesh(const std::filesystem::path& file, uint64_t hash, int& tiles);
// Writes a navmesh to the cache, replacing the file in one step.
bool SaveCachedNavMesh(const dtNavMesh& mesh, const std::filesystem::path& file, uint64_t hash);

}  // namespace navigation_detail
