// The current navmesh: adopting one, queries on it, and building it from a scene.

#include <DetourCommon.h>
#include <DetourNode.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "engine/navigation/nav_world.h"
#include "platform/application.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/time.h"

namespace navigation_detail {

// Holds the current Detour mesh together with its query and path graph, answers nearest-point and
// path questions on them, and makes new meshes from raw triangles or from the scene's static
// colliders. Scene colliders are turned into world-space triangles, hashed, and either read back
// from the cache or built by Recast. A mesh becomes current through Adopt, which rebinds the
// query, rebuilds the graph and raises the version, so polygon references taken before it must not
// be used after it. The public calls at the end go through gNav and report failure when no
// navigation system or mesh is there.
NavWorld* gNav = nullptr;

// The query object lives as long as the world; Adopt binds it to one mesh after another.
NavWorld::NavWorld() { query_ = dtAllocNavMeshQuery(); }

// The query points at the mesh, so it goes first. Both Detour calls accept null, which covers a
// world without a mesh.
NavWorld::~NavWorld() {
  dtFreeNavMeshQuery(query_);
  dtFreeNavMesh(mesh_);
}

// Takes ownership of the mesh and frees the one before it, so the mesh already held must not be
// passed in again. The version rises for a clear too, which lets holders of old polygon references
// notice that they are stale.
void NavWorld::Adopt(dtNavMesh* mesh, const ResolvedSettings& settings) {
  dtFreeNavMesh(mesh_);
  mesh_ = mesh;
  settings_ = settings;
  ++version_;
  // init ties the query to the new mesh and sizes its node pool. If it fails the mesh is dropped
  // and the world ends up as if cleared, so available() never promises a mesh that cannot be
  // queried.
  if (mesh_ && dtStatusFailed(query_->init(mesh_, kMaxQueryNodes))) {
    dtFreeNavMesh(mesh_);
    mesh_ = nullptr;
  }
  // The graph numbers the polygons of this very mesh, so it has to change in the same call.
  if (mesh_) {
    graph_.Build(*mesh_);
  } else {
    graph_.Clear();
  }
}

// BuildTile gives a polygon of area i the flag 1 << i, so the mask can serve directly as include
// flags. Detour's flags have 16 bits and the upper half of the mask is cut off: -1 becomes 0xffff,
// which lets areas 0 to 15 through, and 0 lets nothing through.
dtQueryFilter NavWorld::Filter(int areaMask) {
  dtQueryFilter f;
  f.setIncludeFlags(static_cast<unsigned short>(static_cast<uint32_t>(areaMask) & 0xffffu));
  f.setExcludeFlags(0);
  return f;
}

void NavWorld::PlaceExtents(float* out) const {
  const auto& a = settings_.agent;
  out[0] = out[2] = a.agentRadius * 2 + settings_.cellSize * 2;
  out[1] = a.agentHeight * 1.5f + a.agentClimb;
}

// More generous than PlaceExtents, since a destination may be picked well off the mesh. The same
// agent (radius 0.5, height 2, climb 0.4, cells 0.25) gets 5 sideways and 4.4 up and down.
void NavWorld::DestinationExtents(float* out) const {
  const auto& a = settings_.agent;
  out[0] = out[2] = std::max(a.agentRadius * 8, a.agentHeight) + settings_.cellSize * 4;
  out[1] = a.agentHeight * 2 + a.agentClimb;
}

// Detour reports success with a zero reference when the box holds no matching polygon, so the
// reference decides. `point` has a meaning only when this returns true.
bool NavWorld::Nearest(const float* pos, const float* halfExtents, const dtQueryFilter& filter, dtPolyRef& ref,
                       float* point) const {
  ref = 0;
  if (!mesh_) return false;
  if (dtStatusFailed(query_->findNearestPoly(pos, halfExtents, &filter, &ref, point))) return false;
  return ref != 0;
}

namespace {

// The polygon holding the point nearest to a position, by plain distance.
class NearestByDistance : public dtPolyQuery {
 public:
  // Keeps the pointer to the position, not a copy, so the position must outlive the query.
  NearestByDistance(const dtNavMeshQuery& q, const float* pos) : query_(q), pos_(pos) {}
  // Detour may hand over the polygons in several batches; the best one so far is carried in the
  // members from batch to batch.
  void process(const dtMeshTile*, dtPoly**, dtPolyRef* refs, int count) override {
    for (int i = 0; i < count; ++i) {
      float closest[3];
      bool over = false;
      if (dtStatusFailed(query_.closestPointOnPoly(refs[i], pos_, closest, &over))) continue;
      const float d = dtVdistSqr(closest, pos_);
      if (d < best) {
        best = d;
        ref = refs[i];
        dtVcopy(point, closest);
      }
    }
  }
  // A squared distance, as the comparisons need no root. It starts above any distance a level can
  // have, and `ref` stays 0 if nothing was found.
  float best = 1e38f;
  dtPolyRef ref = 0;
  float point[3] = {0, 0, 0};

 private:
  const dtNavMeshQuery& query_;
  const float* pos_;
};

}  // namespace

// Unlike Nearest, this measures straight-line distance; Detour's own findNearestPoly prefers a
// polygon right above or below the point within climbing height.
bool NavWorld::NearestWithin(const float* pos, float maxDistance, const dtQueryFilter& filter, dtPolyRef& ref,
                             float* point, float& distance) const {
  ref = 0;
  // Written as a negation so that NaN is refused along with negative distances.
  if (!mesh_ || !(maxDistance >= 0)) return false;
  const float extents[3] = {maxDistance, maxDistance, maxDistance};
  NearestByDistance nearest(*query_, pos);
  query_->queryPolygons(pos, extents, &filter, &nearest);
  // The box reaches further than the sphere inside it: with maxDistance 2 a corner is about 3.46
  // away, a squared distance of 12 against the allowed 4. Such finds are turned down here.
  if (!nearest.ref || nearest.best > maxDistance * maxDistance) return false;
  ref = nearest.ref;
  dtVcopy(point, nearest.point);
  distance = std::sqrt(nearest.best);
  return true;
}

namespace {

// The nearest point among the polygons of one connected part.
class NearestInPart : public dtPolyQuery {
 public:
  NearestInPart(const dtNavMeshQuery& q, const PathGraph& graph, const float* pos, int part)
      : query_(q), graph_(graph), pos_(pos), part_(part) {}
  void process(const dtMeshTile*, dtPoly**, dtPolyRef* refs, int count) override {
    for (int i = 0; i < count; ++i) {
      const int d = graph_.Dense(refs[i]);
      // Polygons the graph has no number for are skipped, and so are those of other parts, however
      // near they are.
      if (d < 0 || graph_.Component(d) != part_) continue;
      float p[3];
      if (dtStatusFailed(query_.closestPointOnPoly(refs[i], pos_, p, nullptr))) continue;
      const float dist = dtVdistSqr(p, pos_);
      if (dist < best) {
        best = dist;
        dense = d;
        dtVcopy(point, p);
      }
    }
  }
  float best = 1e38f;
  int dense = -1;
  float point[3] = {0, 0, 0};

 private:
  const dtNavMeshQuery& query_;
  const PathGraph& graph_;
  const float* pos_;
  int part_;
};

}  // namespace

// Searches boxes of doubling size around the point until one holds a polygon of the part, so a
// near find stays cheap. With cells of 0.25 the half extents go 4, 8, 16 and so on. The cell size
// must be above zero or the box would never grow; Resolve sees to that.
bool NavWorld::NearestInComponent(const float* pos, int component, int& dense, float* point) const {
  const dtQueryFilter all = Filter(NavMesh::AllAreas);
  for (float reach = settings_.cellSize * 16; reach < 1e7f; reach *= 2) {
    const float ext[3] = {reach, reach, reach};
    NearestInPart nearest(*query_, graph_, pos, component);
    query_->queryPolygons(pos, ext, &all, &nearest);
    if (nearest.dense < 0) continue;
    const float found = std::sqrt(nearest.best);
    // A find near a box corner can be further away than the box's sides. With reach 4 and a find
    // at distance 6, a polygon 5 away along one axis lies outside the box, so a second search with
    // half extent 6 checks for it. If that brings nothing nearer, the first find stands.
    if (found > reach) {
      // Something nearer may sit outside the box but within that distance.
      const float wider[3] = {found, found, found};
      NearestInPart again(*query_, graph_, pos, component);
      query_->queryPolygons(pos, wider, &all, &again);
      if (again.dense >= 0 && again.best < nearest.best) {
        dense = again.dense;
        dtVcopy(point, again.point);
        return true;
      }
    }
    dense = nearest.dense;
    dtVcopy(point, nearest.point);
    return true;
  }
  return false;
}

// Tries the prebuilt graph first and falls back to Detour's own search when the graph does not
// cover the filter or does not know one of the two polygons. `path` needs room for at least one
// polygon, and `reached` is set only when the count is above 0.
int NavWorld::PathTo(dtPolyRef startRef, const float* start, dtPolyRef endRef, const float* end,
                     const dtQueryFilter& filter, dtPolyRef* path, int maxPath, float* reached, bool& partial) const {
  partial = false;
  if (graph_.Covers(filter)) {
    const int s = graph_.Dense(startRef), e = graph_.Dense(endRef);
    if (s >= 0 && e >= 0) {
      int target = e;
      float goal[3];
      dtVcopy(goal, end);
      // Different parts mean that no path exists, known without searching. The goal is moved to
      // the start's own part, so the search below still has a target it can reach.
      if (graph_.Component(s) != graph_.Component(e)) {
        // Out of reach: go to the reachable point nearest to it.
        partial = true;
        // Nothing of the start's part was found: the answer is a partial path of one polygon that
        // stays where it is.
        if (!NearestInComponent(end, graph_.Component(s), target, goal)) {
          path[0] = startRef;
          dtVcopy(reached, start);
          return 1;
        }
      }
      const int count = graph_.Search(s, start, target, goal, path, maxPath);
      if (count == 0) return 0;
      // Ending on the target polygon means the whole path fitted. Otherwise it was cut at maxPath,
      // and `reached` becomes the point of the last polygon nearest to the end asked for.
      if (path[count - 1] == graph_.Ref(target)) {
        dtVcopy(reached, goal);
      } else {
        partial = true;  // longer than the caller can hold
        query_->closestPointOnPoly(path[count - 1], end, reached, nullptr);
      }
      return count;
    }
  }
  int count = 0;
  const dtStatus status = query_->findPath(startRef, endRef, start, end, &filter, path, &count, maxPath);
  if (dtStatusFailed(status) || count == 0) return 0;
  dtVcopy(reached, end);
  // Both checks are needed: a path cut short by maxPath may carry no partial flag, yet its last
  // polygon is not the end.
  if (!dtStatusDetail(status, DT_PARTIAL_RESULT) && path[count - 1] == endRef) return count;
  partial = true;
  // Detour's partial path stops at the polygon whose entry looked nearest; the search
  // has been through everything it can reach, so the nearest point is among its nodes.
  const dtNodePool* pool = query_->getNodePool();
  dtPolyRef best = 0;
  float bestDistance = 1e38f, bestPoint[3] = {0, 0, 0};
  // Detour counts node indices from 1; 0 stands for no node.
  for (int i = 1; i <= pool->getNodeCount(); ++i) {
    const dtNode* node = pool->getNodeAtIdx(static_cast<unsigned>(i));
    if (!node || !node->id) continue;
    float p[3];
    if (dtStatusFailed(query_->closestPointOnPoly(node->id, end, p, nullptr))) continue;
    const float d = dtVdistSqr(p, end);
    if (d < bestDistance) {
      bestDistance = d;
      best = node->id;
      dtVcopy(bestPoint, p);
    }
  }
  // Search again, this time to the polygon that really comes nearest. If that fails, the count of
  // the first partial path is kept.
  if (best && best != path[count - 1]) {
    int again = 0;
    const dtStatus second = query_->findPath(startRef, best, start, bestPoint, &filter, path, &again, maxPath);
    if (dtStatusSucceed(second) && again > 0) count = again;
  }
  // Worked out last, because the second search may have changed both the path and its length.
  query_->closestPointOnPoly(path[count - 1], end, reached, nullptr);
  return count;
}

// ---------------------------------------------------------------------------
// Building: the geometry of a scene's static colliders, the cache, the build.

namespace {

void AddTriangle(std::vector<int>& tris, int a, int b, int c) { tris.insert(tris.end(), {a, b, c}); }

// A box given by its eight corners in world space, faces wound to look outwards.
void AddBox(std::vector<float>& verts, std::vector<int>& tris, const Vec3 (&corner)[8]) {
  // Indices count from the vertices already in the list, so several shapes can share one pair of
  // arrays.
  const int base = static_cast<int>(verts.size() / 3);
  Vec3 middle{};
  for (const Vec3& c : corner) {
    verts.insert(verts.end(), {c.x, c.y, c.z});
    middle += c / 8;
  }
  // Corner i has bit 0 for +x, bit 1 for +y, bit 2 for +z (in the box's own frame).
  static constexpr int kFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                       {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  // The winding is tested face by face, because a mirroring transform turns all of them inside
  // out. In an unmirrored box, face 0, 2, 6, 4 lies on the -x side but its cross product points to
  // +x; the dot product is negative, and the triangles go in as 0, 6, 2 and 0, 4, 6.
  for (const auto& f : kFaces) {
    const Vec3 a = corner[f[0]], b = corner[f[1]], c = corner[f[2]];
    const Vec3 faceMiddle = (a + c) / 2;
    const bool outwards = Vec3::Dot(Vec3::Cross(b - a, c - a), faceMiddle - middle) >= 0;
    if (outwards) {
      AddTriangle(tris, base + f[0], base + f[1], base + f[2]);
      AddTriangle(tris, base + f[0], base + f[2], base + f[3]);
    } else {
      AddTriangle(tris, base + f[0], base + f[2], base + f[1]);
      AddTriangle(tris, base + f[0], base + f[3], base + f[2]);
    }
  }
}

void AddLocalBox(std::vector<float>& verts, std::vector<int>& tris, const Transform& t, Vec3 center, Vec3 half) {
  Vec3 corner[8];
  // The bits of i choose the signs: i = 5 is binary 101, which gives +x, -y, +z. Transforming
  // corner by corner keeps rotation and uneven scale, which a world-aligned box would lose.
  for (int i = 0; i < 8; ++i) {
    const Vec3 local{center.x + ((i & 1) ? half.x : -half.x), center.y + ((i & 2) ? half.y : -half.y),
                     center.z + ((i & 4) ? half.z : -half.z)};
    corner[i] = t.TransformPoint(local);
  }
  AddBox(verts, tris, corner);
}

// The collider's solid as triangles. Round shapes go in as the box around them: the
// navmesh only needs to keep agents off them.
void AddCollider(std::vector<float>& verts, std::vector<int>& tris, const Collider& c) {
  const Transform& t = c.transform();
  switch (c.shape()) {
    case ColliderShape::Box:
      AddLocalBox(verts, tris, t, c.center(), static_cast<const BoxCollider&>(c).size() * 0.5f);
      break;
    case ColliderShape::Sphere: {
      const float r = static_cast<const SphereCollider&>(c).radius();
      AddLocalBox(verts, tris, t, c.center(), {r, r, r});
      break;
    }
    case ColliderShape::Capsule: {
      const auto& cap = static_cast<const CapsuleCollider&>(c);
      Vec3 half{cap.radius(), cap.radius(), cap.radius()};
      // The height counts the round caps, so half of it is the reach along the axis, but never
      // less than the radius: height 1 with radius 0.8 still reaches 0.8.
      const float along = std::max(cap.height() / 2, cap.radius());
      (cap.direction() == 0 ? half.x : cap.direction() == 1 ? half.y : half.z) = along;
      AddLocalBox(verts, tris, t, c.center(), half);
      break;
    }
    case ColliderShape::Mesh: {
      const auto& mc = static_cast<const MeshCollider&>(c);
      const int base = static_cast<int>(verts.size() / 3);
      const int count = static_cast<int>(mc.vertices().size());
      for (const Vec3& v : mc.vertices()) {
        const Vec3 w = t.TransformPoint(v);
        verts.insert(verts.end(), {w.x, w.y, w.z});
      }
      const auto& idx = mc.triangles();
      // A bad index, once shifted by `base`, could name another collider's vertex or run past the
      // array, so the whole triangle is left out. One or two leftover indices at the end are
      // ignored.
      for (size_t i = 0; i + 2 < idx.size(); i += 3) {
        if (idx[i] < 0 || idx[i] >= count || idx[i + 1] < 0 || idx[i + 1] >= count || idx[i + 2] < 0 ||
            idx[i + 2] >= count)
          continue;
        AddTriangle(tris, base + idx[i], base + idx[i + 1], base + idx[i + 2]);
      }
      break;
    }
    case ColliderShape::Controller: break;
  }
}

// Whether a collider is part of the level's standing geometry.
bool Collectable(const Collider& c, int layerMask) {
  if (!c.isActiveAndEnabled() || c.isTrigger() || c.shape() == ColliderShape::Controller) return false;
  // Layer 3 needs bit 3, that is the value 8, in the mask. The & 31 keeps the shift within the 32
  // bits.
  if (((static_cast<uint32_t>(layerMask) >> (c.gameObject().layer() & 31)) & 1u) == 0) return false;
  if (c.GetComponent<CharacterController>()) return false;
  // The walk starts at the collider's own object and goes up to the root. A Rigidbody on an
  // ancestor can move the collider, so it is not standing geometry, and an ignoring modifier takes
  // out everything below it.
  for (const Transform* t = &c.transform(); t; t = t->parent()) {
    const GameObject& g = t->gameObject();
    if (g.GetComponent<Rigidbody>()) return false;
    if (const auto* m = g.GetComponent<NavMeshModifier>(); m && m->enabled() && m->ignoreFromBuild) return false;
  }
  return true;
}

// Padded to 16 digits, so names have one length: 255 becomes 00000000000000ff. The 17th character
// is the terminator.
std::string Hex(uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(v));
  return text;
}

// Loads or builds the mesh, makes it current and fills in the statistics. When neither way gives a
// mesh, null is still adopted, so the old mesh does not outlive a failed build.
bool Build(NavWorld& w, std::span<const float> verts, std::span<const int> tris, const NavMeshBuildSettings& settings) {
  const auto begin = std::chrono::steady_clock::now();
  const ResolvedSettings resolved = Resolve(settings);
  // The hash takes the resolved settings, so a voxel size of 0 with radius 0.5 and an explicit
  // 0.25 share one cache file.
  const uint64_t hash = HashBuildInput(verts, tris, resolved);
  std::filesystem::path file;
  // Without a data path `file` stays empty, and the cache is neither read nor written.
  if (const auto& data = Application::persistentDataPath(); !data.empty())
    file = data / "navmesh" / ("navmesh-" + Hex(hash) + ".bin");

  int tiles = 0, polygons = 0;
  bool fromCache = false;
  dtNavMesh* mesh = file.empty() ? nullptr : LoadCachedNavMesh(file, hash, tiles);
  if (mesh) {
    fromCache = true;
  } else {
    BuildResult built = BuildTiledNavMesh(verts, tris, resolved);
    mesh = built.mesh;
    tiles = built.tiles;
    polygons = built.polygons;
    // Saving comes before Adopt, which takes the mesh over and may free it. A failed save costs
    // only the next load its shortcut; the mesh is used all the same.
    if (mesh && !file.empty() && !SaveCachedNavMesh(*mesh, file, hash))
      Log::Info("NAVIGATION: could not write the navmesh cache " + file.string());
  }
  w.Adopt(mesh, resolved);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  w.stats.lastMilliseconds = ms;
  w.stats.lastTriangles = static_cast<int>(tris.size() / 3);
  w.stats.lastTiles = tiles;
  w.stats.lastPolygons = polygons;
  if (fromCache) ++w.stats.cacheLoads;
  else if (mesh) ++w.stats.builds;
  return w.available();
}

}  // namespace
}  // namespace navigation_detail

using navigation_detail::gNav;
using navigation_detail::NavWorld;

// ---------------------------------------------------------------------------
// NavMeshBuilder

bool NavMeshBuilder::BuildNavMesh(std::span<const Vec3> vertices, std::span<const int> triangles,
                                  const NavMeshBuildSettings& settings) {
  if (!gNav) return false;
  std::vector<float> verts;
  verts.reserve(vertices.size() * 3);
  for (const Vec3& v : vertices) verts.insert(verts.end(), {v.x, v.y, v.z});
  const int count = static_cast<int>(vertices.size());
  std::vector<int> tris;
  tris.reserve(triangles.size());
  // Triangles with an index out of range are dropped here, because the build reads vertices by
  // index without checking.
  for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
    const int a = triangles[i], b = triangles[i + 1], c = triangles[i + 2];
    if (a < 0 || b < 0 || c < 0 || a >= count || b >= count || c >= count) continue;
    tris.insert(tris.end(), {a, b, c});
  }
  // Set before the build and whatever its outcome, so a scene loading in this frame does not
  // replace the caller's mesh with one from its surfaces.
  gNav->explicitBuildFrame = Time::frameCount();
  return navigation_detail::Build(*gNav, verts, tris, settings);
}

// Merges the geometry of the active surfaces into one mesh. With no surface or no triangles the
// current mesh is cleared, so the mesh of an earlier scene does not linger.
bool NavMeshBuilder::BuildFromScene() {
  if (!gNav) return false;
  std::vector<NavMeshSurface*> surfaces;
  for (NavMeshSurface* s : FindObjectsOfType<NavMeshSurface>())
    if (s->isActiveAndEnabled()) surfaces.push_back(s);
  if (surfaces.empty()) {
    Clear();
    return false;
  }
  std::vector<float> verts;
  std::vector<int> tris;
  std::unordered_set<const Collider*> seen;
  for (NavMeshSurface* s : surfaces) {
    const std::vector<Collider*> colliders = s->collectObjects == CollectObjects::All
                                                 ? FindObjectsOfType<Collider>()
                                                 : s->gameObject().GetComponentsInChildren<Collider>();
    // Surfaces may overlap, and `seen` lets a collider in once. Collectable is asked first: a
    // collider turned down by one surface's layer mask is not marked and can still come in through
    // another surface.
    for (const Collider* c : colliders)
      if (navigation_detail::Collectable(*c, s->layerMask) && seen.insert(c).second)
        navigation_detail::AddCollider(verts, tris, *c);
  }
  if (tris.empty()) {
    Clear();
    return false;
  }
  // One mesh has one set of agent settings; those of the first active surface count for all.
  return navigation_detail::Build(*gNav, verts, tris, surfaces.front()->settings);
}

// Does nothing when there is no mesh, so repeated clears do not raise the version. The settings
// are handed back unchanged.
void NavMeshBuilder::Clear() {
  if (gNav && gNav->available()) gNav->Adopt(nullptr, gNav->settings());
}

// ---------------------------------------------------------------------------
// NavMesh

bool NavMesh::SamplePosition(Vec3 sourcePosition, NavMeshHit& hit, float maxDistance, int areaMask) {
  // Reset first, so a failed call leaves no result of an earlier one behind.
  hit = NavMeshHit{};
  if (!gNav || !gNav->available()) return false;
  const float pos[3] = {sourcePosition.x, sourcePosition.y, sourcePosition.z};
  const dtQueryFilter filter = NavWorld::Filter(areaMask);
  dtPolyRef ref = 0;
  float point[3];
  float distance = 0;
  if (!gNav->NearestWithin(pos, maxDistance, filter, ref, point, distance)) return false;
  const dtMeshTile* tile = nullptr;
  const dtPoly* poly = nullptr;
  // The unchecked lookup is enough, since the reference has just come from a query on this same
  // mesh.
  gNav->mesh()->getTileAndPolyByRefUnsafe(ref, &tile, &poly);
  hit.position = {point[0], point[1], point[2]};
  hit.distance = distance;
  // The same bit an area mask uses: area 0 gives 1.
  hit.mask = 1 << poly->getArea();
  hit.hit = true;
  return true;
}

NavMeshHit NavMesh::SamplePosition(Vec3 sourcePosition, float maxDistance, int areaMask) {
  NavMeshHit hit;
  SamplePosition(sourcePosition, hit, maxDistance, areaMask);
  return hit;
}

// Snaps both points to the mesh, finds the polygons between them and pulls the path tight into
// corners. On failure the corners are empty and the status is PathInvalid. A path that ends short
// of the target still returns true, with the status PathPartial.
bool NavMesh::CalculatePath(Vec3 sourcePosition, Vec3 targetPosition, int areaMask, NavMeshPath& path) {
  path.corners.clear();
  path.status = NavMeshPathStatus::PathInvalid;
  if (!gNav || !gNav->available()) return false;
  const dtQueryFilter filter = NavWorld::Filter(areaMask);
  float near[3], far[3];
  gNav->PlaceExtents(near);
  gNav->DestinationExtents(far);
  const float from[3] = {sourcePosition.x, sourcePosition.y, sourcePosition.z};
  const float to[3] = {targetPosition.x, targetPosition.y, targetPosition.z};
  dtPolyRef startRef, endRef;
  float start[3], end[3];
  // Points on or just above the mesh are found in a small box; the wide one is the fallback.
  const auto find = [&](const float* p, dtPolyRef& ref, float* at) {
    return gNav->Nearest(p, near, filter, ref, at) || gNav->Nearest(p, far, filter, ref, at);
  };
  if (!find(from, startRef, start) || !find(to, endRef, end)) return false;
  dtPolyRef polys[navigation_detail::kMaxPathPolys];
  float reached[3];
  bool partial = false;
  const int count =
      gNav->PathTo(startRef, start, endRef, end, filter, polys, navigation_detail::kMaxPathPolys, reached, partial);
  if (count == 0) return false;
  float straight[navigation_detail::kMaxPathPolys * 3];
  int corners = 0;
  // Runs to `reached` rather than `end`: on a partial path the end does not lie in the last
  // polygon.
  gNav->query().findStraightPath(start, reached, polys, count, straight, nullptr, nullptr, &corners,
                                 navigation_detail::kMaxPathPolys);
  for (int i = 0; i < corners; ++i) path.corners.push_back({straight[i * 3], straight[i * 3 + 1], straight[i * 3 + 2]});
  path.status = partial ? NavMeshPathStatus::PathPartial : NavMeshPathStatus::PathComplete;
  return true;
}

bool NavMesh::isAvailable() { return gNav && gNav->available(); }

// Compare with a remembered value to learn that the mesh was replaced or cleared; 0 means nothing
// has been adopted yet or no system is installed.
uint64_t NavMesh::version() { return gNav ? gNav->version() : 0; }
