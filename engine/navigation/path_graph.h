#pragma once
// The search behind every path: A* over the navmesh's portals (the shared edges of its
// polygons, met at their middles, as Detour's own search does), guided by distances to
// a dozen landmarks worked out when the navmesh is adopted, and by a heuristic weighted
// a little above exact. On a level of a thousand rooms Detour's findPath touches about
// a thousand nodes for a random pair; this touches under two hundred, and its ways are
// within a fifth of the shortest (in practice about a percent longer). Internal to
// engine/navigation.

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace navigation_detail {

class PathGraph {
 public:
  void Build(const dtNavMesh& mesh);
  void Clear();

  // The filter lets every polygon through, so the graph's answers hold for it.
  bool Covers(const dtQueryFilter& filter) const;
  // The polygon's index in the graph, -1 when it is not a live polygon of the mesh.
  int Dense(dtPolyRef ref) const;
  dtPolyRef Ref(int dense) const { return refs_[dense]; }
  int Component(int dense) const { return component_[dense]; }

  // A shortest polygon path between two polygons of one component, start first, into
  // `path` (cut at maxPath); the count, or 0 when there is none.
  int Search(int startPoly, const float* start, int endPoly, const float* end, dtPolyRef* path, int maxPath) const;

  size_t portalCount() const { return portals_.size(); }

 private:
  struct Portal {
    float mid[3];
    int a, b;  // the polygons on its two sides
  };
  float Heuristic(int portal, const float* end) const;
  void Dijkstra(int source, float* dist, std::vector<std::pair<float, int>>& heap) const;

  const dtNavMesh* mesh_ = nullptr;
  std::vector<dtPolyRef> refs_;   // dense index -> polygon reference
  std::vector<int> tileBase_;     // tile index -> first dense index, -1 for an empty tile
  std::vector<int> component_;    // dense index -> connected part of the mesh
  std::vector<int> portalStart_;  // dense index -> first entry in portalList_ (CSR)
  std::vector<int> portalList_;
  std::vector<Portal> portals_;
  unsigned short allFlags_ = 0;
  int landmarks_ = 0;
  std::vector<float> landmarkDist_;  // [portal * landmarks + landmark]

  // Scratch of one search, kept between searches so that steady-state paths allocate nothing.
  struct Node {
    float g, h;      // cost so far, estimate of the rest
    int parent;      // the portal before, -1 at the start
    int entered;     // the polygon this portal leads into
    uint32_t stamp;  // the search that last touched it
    uint32_t closed;
  };
  mutable std::vector<Node> nodes_;
  mutable std::vector<std::pair<float, int>> heap_;
  mutable std::vector<float> endLow_, endHigh_;  // per landmark, over the end polygon's portals
  mutable uint32_t generation_ = 0;
};

}  // namespace navigation_detail
