/*
 * Turns a Detour navmesh into a graph for finding ways quickly and searches it. The nodes are
 * portals, the midpoints of edges shared by two polygons, and two portals are joined when they
 * touch the same polygon. Build numbers the polygons, collects the portals and works out the
 * distance from a few landmark portals to all others; Search then runs a weighted A* guided by
 * those distances. Build has to come first, and the mesh must outlive the graph, which keeps a
 * pointer to it. Search is const but writes its working state into members, so two searches on one
 * graph must not overlap.
 */
#include "engine/navigation/path_graph.h"

#include <DetourCommon.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace navigation_detail {

namespace {

// An upper limit: points that fall on the same portal give one landmark, so small levels have
// fewer.
constexpr int kLandmarks = 12;
// Infinity loses every minimum and marks portals that a landmark cannot reach.
constexpr float kUnreached = std::numeric_limits<float>::infinity();

// Min-heap order on the first member.
struct Later {
  // The standard heap functions keep the largest element in front, so the comparison is turned
  // round to bring out the smallest.
  bool operator()(const std::pair<float, int>& x, const std::pair<float, int>& y) const { return x.first > y.first; }
};

// Searches stay within this factor of the shortest way. Above 1 it breaks the ties
// between the many near-equal ways through a grid of rooms, which is most of what an
// exact search spends its time on; on the benchmark level the ways come out 1 % longer
// than the shortest, for a third of the work.
constexpr float kHeuristicWeight = 1.2f;

}  // namespace

// Without mesh_, Dense answers -1 and Covers answers false. The search's working arrays stay,
// since Build sizes them again before they are used.
void PathGraph::Clear() {
  mesh_ = nullptr;
  refs_.clear();
  tileBase_.clear();
  component_.clear();
  portalStart_.clear();
  portalList_.clear();
  portals_.clear();
  landmarkDist_.clear();
  landmarks_ = 0;
  allFlags_ = 0;
}

// Turns a reference into an index that runs through all tiles: polygon 3 of a tile whose base is
// 40 becomes 43. Returns -1 for anything the graph does not hold.
int PathGraph::Dense(dtPolyRef ref) const {
  if (!mesh_ || !ref) return -1;
  unsigned salt, it, ip;
  mesh_->decodePolyId(ref, salt, it, ip);
  if (it >= tileBase_.size() || tileBase_[it] < 0) return -1;
  const int d = tileBase_[it] + static_cast<int>(ip);
  // Comparing the whole reference catches an outdated salt, and a polygon number too large for its
  // tile that would land in the next tile's range.
  if (d >= static_cast<int>(refs_.size()) || refs_[d] != ref) return -1;
  return d;
}

// Build looks at no filter, so the graph serves only filters that exclude nothing and include each
// flag found in the mesh. With flags 0x5 in use, an include mask of 0x1 is turned down.
bool PathGraph::Covers(const dtQueryFilter& filter) const {
  return mesh_ && filter.getExcludeFlags() == 0 && (filter.getIncludeFlags() & allFlags_) == allFlags_;
}

void PathGraph::Build(const dtNavMesh& mesh) {
  Clear();
  mesh_ = &mesh;
  tileBase_.assign(mesh.getMaxTiles(), -1);
  for (int t = 0; t < mesh.getMaxTiles(); ++t) {
    const dtMeshTile* tile = mesh.getTile(t);
    if (!tile || !tile->header) continue;
    // All tiles are numbered before any link is followed, because a link may lead to a later tile
    // and Dense needs that tile's base.
    tileBase_[t] = static_cast<int>(refs_.size());
    const dtPolyRef base = mesh.getPolyRefBase(tile);
    for (int i = 0; i < tile->header->polyCount; ++i) {
      refs_.push_back(base | static_cast<dtPolyRef>(i));
      allFlags_ |= tile->polys[i].flags;
    }
  }
  const int n = static_cast<int>(refs_.size());

  // One portal per pair of neighbours, from the side with the lower index.
  for (int t = 0; t < mesh.getMaxTiles(); ++t) {
    const dtMeshTile* tile = mesh.getTile(t);
    if (!tile || !tile->header) continue;
    for (int i = 0; i < tile->header->polyCount; ++i) {
      const dtPoly& poly = tile->polys[i];
      if (poly.getType() != DT_POLYTYPE_GROUND) continue;
      const int self = tileBase_[t] + i;
      for (unsigned l = poly.firstLink; l != DT_NULL_LINK; l = tile->links[l].next) {
        const dtLink& link = tile->links[l];
        const int other = Dense(link.ref);
        // This also drops links that Dense cannot place, since -1 is below every index.
        if (other <= self) continue;
        const float* va = &tile->verts[poly.verts[link.edge] * 3];
        // The modulo closes the outline: edge 4 of a five-sided polygon runs from vertex 4 back to
        // vertex 0.
        const float* vb = &tile->verts[poly.verts[(link.edge + 1) % poly.vertCount] * 3];
        float left[3], right[3];
        dtVcopy(left, va);
        dtVcopy(right, vb);
        // A link across a tile edge may cover only part of it.
        if (link.side != 0xff && (link.bmin != 0 || link.bmax != 255)) {
          // bmin and bmax are 255ths of the edge: 51 and 153 cut it at 0.2 and 0.6, which puts the
          // midpoint at 0.4.
          dtVlerp(left, va, vb, link.bmin / 255.0f);
          dtVlerp(right, va, vb, link.bmax / 255.0f);
        }
        Portal p;
        dtVlerp(p.mid, left, right, 0.5f);
        p.a = self;
        p.b = other;
        portals_.push_back(p);
      }
    }
  }
  // Counts go in one place late, so that the running sum turns them into start positions. Three
  // polygons in a row with two portals have counts 1, 2, 1 and starts 0, 1, 3, 4; polygon 1 owns
  // entries 1 and 2 of portalList_.
  portalStart_.assign(n + 1, 0);
  for (const Portal& p : portals_) {
    ++portalStart_[p.a + 1];
    ++portalStart_[p.b + 1];
  }
  for (int i = 0; i < n; ++i) portalStart_[i + 1] += portalStart_[i];
  portalList_.assign(portalStart_[n], 0);
  // A copy that moves forward as entries are placed, leaving portalStart_ itself intact.
  std::vector<int> fill(portalStart_.begin(), portalStart_.end() - 1);
  for (int i = 0; i < static_cast<int>(portals_.size()); ++i) {
    portalList_[fill[portals_[i].a]++] = i;
    portalList_[fill[portals_[i].b]++] = i;
  }

  // Connected parts, so that an unreachable target is known before any search.
  component_.assign(n, -1);
  std::vector<int> stack;
  int parts = 0;
  for (int s = 0; s < n; ++s) {
    if (component_[s] >= 0) continue;
    // Marked when pushed, not when popped, so no polygon enters the stack twice. One without
    // portals becomes a part of its own.
    component_[s] = parts;
    stack.push_back(s);
    while (!stack.empty()) {
      const int c = stack.back();
      stack.pop_back();
      for (int k = portalStart_[c]; k < portalStart_[c + 1]; ++k) {
        const Portal& p = portals_[portalList_[k]];
        const int o = p.a == c ? p.b : p.a;
        if (component_[o] < 0) {
          component_[o] = parts;
          stack.push_back(o);
        }
      }
    }
    ++parts;
  }

  // Landmarks round the edge of the level: the portals nearest to points spaced along
  // the border of its ground plan. Far from everything, they bound the way between two
  // points tightly, and being chosen up front their distances are worked out side by side.
  const int m = static_cast<int>(portals_.size());
  // Stamps and generation_ are reset together. Search raises the generation before using it, so no
  // node looks visited at first.
  nodes_.assign(m, Node{0, 0, -1, -1, 0, 0});
  generation_ = 0;
  // Without portals there is no border to measure and no landmark to pick; landmarks_ stays 0.
  if (m == 0) return;
  float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
  for (const Portal& p : portals_) {
    lo[0] = std::min(lo[0], p.mid[0]);
    hi[0] = std::max(hi[0], p.mid[0]);
    lo[1] = std::min(lo[1], p.mid[2]);
    hi[1] = std::max(hi[1], p.mid[2]);
  }
  const float w = hi[0] - lo[0], d = hi[1] - lo[1], perimeter = 2 * (w + d);
  std::vector<int> chosen;
  for (int l = 0; l < kLandmarks; ++l) {
    // Each failed test below takes one side off along. For a 30 by 20 plan the perimeter is 100,
    // and l = 4 gives 37.5: past the first side of 30, so 7.5 along the second.
    float along = perimeter * (l + 0.5f) / kLandmarks;
    float x, z;
    if (along < w) {
      x = lo[0] + along, z = lo[1];
    } else if ((along -= w) < d) {
      x = hi[0], z = lo[1] + along;
    } else if ((along -= d) < w) {
      x = hi[0] - along, z = hi[1];
    } else {
      x = lo[0], z = hi[1] - (along - w);
    }
    int best = 0;
    float bestDistance = 1e38f;
    for (int i = 0; i < m; ++i) {
      const float dx = portals_[i].mid[0] - x, dz = portals_[i].mid[2] - z;
      if (dx * dx + dz * dz < bestDistance) {
        bestDistance = dx * dx + dz * dz;
        best = i;
      }
    }
    if (std::find(chosen.begin(), chosen.end(), best) == chosen.end()) chosen.push_back(best);
  }
  landmarks_ = static_cast<int>(chosen.size());
  landmarkDist_.assign(static_cast<size_t>(landmarks_) * m, kUnreached);
  // Each landmark fills its own column, so the threads never write to the same one.
  std::vector<std::vector<float>> columns(landmarks_, std::vector<float>(m));
  std::atomic<int> next{0};
  auto work = [&] {
    std::vector<std::pair<float, int>> heap;
    // The atomic counter hands each landmark to exactly one thread, and a thread that finishes
    // early takes the next.
    for (int l = next++; l < landmarks_; l = next++) Dijkstra(chosen[l], columns[l].data(), heap);
  };
  // hardware_concurrency may return 0, hence the minimum of one. The calling thread works too, so
  // the pool starts one short of this number.
  const unsigned threads = std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()),
                                              std::min<unsigned>(8, static_cast<unsigned>(landmarks_)));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  // Turned round so that one portal's distances lie side by side, as Heuristic reads them: with 12
  // landmarks, portal 5 starts at entry 60.
  for (int l = 0; l < landmarks_; ++l)
    for (int i = 0; i < m; ++i) landmarkDist_[static_cast<size_t>(i) * landmarks_ + l] = columns[l][i];
  endLow_.assign(landmarks_, 0);
  endHigh_.assign(landmarks_, 0);
}

// Fills dist, which needs room for every portal, with distances from source measured from midpoint
// to midpoint. It changes no members, which lets Build run several at once.
void PathGraph::Dijkstra(int source, float* dist, std::vector<std::pair<float, int>>& heap) const {
  const int m = static_cast<int>(portals_.size());
  std::fill(dist, dist + m, kUnreached);
  heap.clear();
  dist[source] = 0;
  heap.push_back({0.0f, source});
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), Later{});
    const auto [d, p] = heap.back();
    heap.pop_back();
    // Shorter ways are pushed as new entries and the old ones stay in the heap; this skips them
    // when they surface.
    if (d > dist[p]) continue;
    const Portal& from = portals_[p];
    for (int side : {from.a, from.b})
      for (int k = portalStart_[side]; k < portalStart_[side + 1]; ++k) {
        const int q = portalList_[k];
        const float nd = d + dtVdist(from.mid, portals_[q].mid);
        if (nd < dist[q]) {
          dist[q] = nd;
          heap.push_back({nd, q});
          std::push_heap(heap.begin(), heap.end(), Later{});
        }
      }
  }
}

// A lower bound of the way left from a portal to the end point: the straight line, or
// what the landmarks say about the way to any portal of the end polygon.
float PathGraph::Heuristic(int portal, const float* end) const {
  float h = dtVdist(portals_[portal].mid, end);
  const float* dist = &landmarkDist_[static_cast<size_t>(portal) * landmarks_];
  for (int l = 0; l < landmarks_; ++l) {
    const float d = dist[l];
    // Two infinities would subtract to NaN, and a single one would give a useless bound.
    if (d == kUnreached || endLow_[l] == kUnreached) continue;
    // By the triangle inequality, a landmark 20 from here and at least 50 from the end polygon's
    // portals leaves at least 30 to go. One 80 from here and at most 60 from them leaves at least
    // 20.
    h = std::max(h, std::max(endLow_[l] - d, d - endHigh_[l]));
  }
  return h;
}

// Takes valid polygon indices as Dense gives them and a path array with room for maxPath. Returns
// how many references were written, or 0 when there is no way or no room.
int PathGraph::Search(int startPoly, const float* start, int endPoly, const float* end, dtPolyRef* path,
                      int maxPath) const {
  if (maxPath <= 0) return 0;
  if (startPoly == endPoly) {
    path[0] = refs_[startPoly];
    return 1;
  }
  // The nearest and farthest end portal for each landmark are found once per search, because
  // Heuristic needs them for every portal it rates.
  for (int l = 0; l < landmarks_; ++l) {
    float lo = kUnreached, hi = 0;
    for (int k = portalStart_[endPoly]; k < portalStart_[endPoly + 1]; ++k) {
      const float d = landmarkDist_[static_cast<size_t>(portalList_[k]) * landmarks_ + l];
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
    endLow_[l] = lo;
    endHigh_[l] = hi == kUnreached ? lo : hi;
  }
  // Raising the generation makes all nodes count as unvisited without touching them. When the
  // counter wraps to 0 the stamps are wiped, or very old ones could match again.
  if (++generation_ == 0) {
    for (Node& n : nodes_) n.stamp = 0;
    generation_ = 1;
  }
  heap_.clear();
  auto relax = [&](int q, float g, int parent, int entered) {
    Node& n = nodes_[q];
    // On the first visit g still holds a value from an earlier search, so it is overwritten
    // without being compared. The estimate is worked out once here and kept for later visits.
    if (n.stamp != generation_) {
      n.stamp = generation_;
      n.closed = 0;
      n.h = Heuristic(q, end) * kHeuristicWeight;
    } else if (n.closed || g >= n.g) {
      return;
    }
    n.g = g;
    n.parent = parent;
    n.entered = entered;
    heap_.push_back({g + n.h, q});
    std::push_heap(heap_.begin(), heap_.end(), Later{});
  };
  for (int k = portalStart_[startPoly]; k < portalStart_[startPoly + 1]; ++k) {
    const int q = portalList_[k];
    const Portal& p = portals_[q];
    // entered is the polygon on the far side of the portal, where the search goes on from.
    relax(q, dtVdist(start, p.mid), -1, p.a == startPoly ? p.b : p.a);
  }
  float best = kUnreached;
  int last = -1;
  while (!heap_.empty()) {
    std::pop_heap(heap_.begin(), heap_.end(), Later{});
    const auto [f, p] = heap_.back();
    heap_.pop_back();
    // Estimates only rise from here, so the search stops. As they are weighted, a slightly shorter
    // way may be passed over, within the factor above.
    if (f >= best) break;
    Node& at = nodes_[p];
    // Skips entries replaced by a shorter way; the small margin keeps rounding from discarding a
    // current one.
    if (at.closed || f > at.g + at.h + 1e-4f) continue;
    at.closed = 1;
    const int inside = at.entered;
    const float g = at.g;
    const Portal& from = portals_[p];
    if (inside == endPoly) {
      // The first arrival need not be the shortest, because the last leg to the end point differs
      // by portal, so the loop goes on.
      const float total = g + dtVdist(from.mid, end);
      if (total < best) {
        best = total;
        last = p;
      }
      continue;
    }
    for (int k = portalStart_[inside]; k < portalStart_[inside + 1]; ++k) {
      const int q = portalList_[k];
      if (q == p) continue;
      const Portal& to = portals_[q];
      relax(q, g + dtVdist(from.mid, to.mid), p, to.a == inside ? to.b : to.a);
    }
  }
  if (last < 0) return 0;
  // One for the start polygon and one for each portal crossed, since every portal enters one
  // polygon.
  int count = 1;
  for (int p = last; p >= 0; p = nodes_[p].parent) ++count;
  // The path may be longer than the caller's room: keep its start.
  const int keep = std::min(count, maxPath);
  // Parents lead from the end back to the start, so i counts down. With 4 polygons and room for 3,
  // entry 3 is skipped, 2 and 1 are written, and the start goes into 0.
  int i = count - 1;
  for (int p = last; p >= 0; p = nodes_[p].parent, --i)
    if (i < keep) path[i] = refs_[nodes_[p].entered];
  path[0] = refs_[startPoly];
  return keep;
}

}  // namespace navigation_detail
