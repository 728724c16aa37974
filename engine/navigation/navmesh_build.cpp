// The Recast build of a tiled navmesh and the cache key.

#include <DetourAlloc.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/navigation/nav_world.h"
#include "engine/navigation/navmesh_cache.h"
#include "platform/log.h"

namespace navigation_detail {

namespace {

// Cells along a tile's side. Big enough that a level needs few tiles, small enough
// that the tiles' polygons fit Detour's reference bits.
constexpr int kTileCells = 96;
// Detour's polygons hold at most six vertices, and dtCreateNavMeshData refuses a larger number.
constexpr int kVertsPerPoly = 6;
// A level loads once; its tiles are built side by side on up to this many threads.
constexpr unsigned kMaxBuildThreads = 8;

// Recast's objects must go back through its own free functions. These deleters let BuildTile
// return at any step without leaking the stages before it.
struct HeightfieldDeleter {
  void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
};
struct CompactDeleter {
  void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
};
struct ContourDeleter {
  void operator()(rcContourSet* p) const { rcFreeContourSet(p); }
};
struct PolyMeshDeleter {
  void operator()(rcPolyMesh* p) const { rcFreePolyMesh(p); }
};
struct DetailDeleter {
  void operator()(rcPolyMeshDetail* p) const { rcFreePolyMeshDetail(p); }
};

// The smallest power of two not below v: 5 gives 8, 8 stays 8, and 1 or less gives 1.
int NextPow2(int v) {
  int p = 1;
  while (p < v) p <<= 1;
  return p;
}
// Rounds down: 8 gives 3, and so does 15.
int Log2(int v) {
  int r = 0;
  while ((1 << (r + 1)) <= v) ++r;
  return r;
}

// Borrowed views of the build's arrays. The workers share them, so they are read only and must
// stay alive until the threads are joined.
struct TileInput {
  const float* verts;
  const std::vector<int>* tris;  // the triangles, three indices each
  const std::vector<unsigned char>* areas;
  const std::vector<int>* binned;  // indices of the triangles touching this tile
};

// One tile, as Recast's own tiled sample builds it; null data when it holds no floor.
bool BuildTile(rcContext& ctx, const TileInput& in, const rcConfig& base, int tx, int ty, const float* meshMin,
               const ResolvedSettings& s, unsigned char** outData, int* outSize, int& polys) {
  rcConfig cfg = base;
  const float tileWorld = cfg.tileSize * cfg.cs;
  // The tile is widened by the border on each side so that erosion and regions see its neighbours'
  // geometry. With cells of 0.25, 96 cells and a border of 5, tile 1 covers 24 to 48 and is
  // voxelized from 22.75 to 49.25, which is the 106 cells of cfg.width.
  cfg.bmin[0] = meshMin[0] + tx * tileWorld - cfg.borderSize * cfg.cs;
  cfg.bmin[1] = base.bmin[1];
  cfg.bmin[2] = meshMin[2] + ty * tileWorld - cfg.borderSize * cfg.cs;
  cfg.bmax[0] = meshMin[0] + (tx + 1) * tileWorld + cfg.borderSize * cfg.cs;
  cfg.bmax[1] = base.bmax[1];
  cfg.bmax[2] = meshMin[2] + (ty + 1) * tileWorld + cfg.borderSize * cfg.cs;

  std::unique_ptr<rcHeightfield, HeightfieldDeleter> solid(rcAllocHeightfield());
  if (!solid || !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
    return false;
  const auto& tris = *in.tris;
  // Steep triangles go in as well, with area 0: they are no floor, but they still block.
  for (int t : *in.binned) {
    const float* a = &in.verts[tris[t * 3] * 3];
    const float* b = &in.verts[tris[t * 3 + 1] * 3];
    const float* c = &in.verts[tris[t * 3 + 2] * 3];
    if (!rcRasterizeTriangle(&ctx, a, b, c, (*in.areas)[t], *solid, cfg.walkableClimb)) return false;
  }
  // The order matters: the first filter makes low obstacles walkable and would undo marks of the
  // ledge filter if it ran later.
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

  std::unique_ptr<rcCompactHeightfield, CompactDeleter> chf(rcAllocCompactHeightfield());
  if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf)) return false;
  // The compact form replaces the voxel columns, so their memory is given back before the next
  // stages allocate.
  solid.reset();
  // Shrinks the floor by the agent's radius, so the mesh shows where an agent's centre may be. It
  // has to happen before the distance field and the regions, which are made from what is left.
  if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) return false;
  if (!rcBuildDistanceField(&ctx, *chf)) return false;
  if (!rcBuildRegions(&ctx, *chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea)) return false;

  std::unique_ptr<rcContourSet, ContourDeleter> cset(rcAllocContourSet());
  if (!cset || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset)) return false;
  // No floor in this tile is a success without data, not a failure.
  if (cset->nconts == 0) return true;
  std::unique_ptr<rcPolyMesh, PolyMeshDeleter> pmesh(rcAllocPolyMesh());
  if (!pmesh || !rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh)) return false;
  std::unique_ptr<rcPolyMeshDetail, DetailDeleter> dmesh(rcAllocPolyMeshDetail());
  if (!dmesh || !rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh))
    return false;
  // No polygons counts as an empty tile, while too many vertices for Detour's 16-bit indices
  // counts as a failure.
  if (pmesh->npolys == 0 || pmesh->nverts >= 0xffff) return pmesh->npolys == 0;

  // One area, "walkable", is area 0; its flag bit is what an area mask selects.
  for (int i = 0; i < pmesh->npolys; ++i) {
    // RC_WALKABLE_AREA is 63, a shift that would not fit the 16 flag bits, so the area is changed
    // before the flag is made. Area 0 gives flag 1, which NavWorld::Filter matches with bit 0 of
    // the mask.
    if (pmesh->areas[i] == RC_WALKABLE_AREA) pmesh->areas[i] = 0;
    pmesh->flags[i] = static_cast<unsigned short>(1u << pmesh->areas[i]);
  }
  dtNavMeshCreateParams params;
  // Zero also means no off-mesh connections and no user id, which are not set below.
  std::memset(&params, 0, sizeof(params));
  params.verts = pmesh->verts;
  params.vertCount = pmesh->nverts;
  params.polys = pmesh->polys;
  params.polyAreas = pmesh->areas;
  params.polyFlags = pmesh->flags;
  params.polyCount = pmesh->npolys;
  params.nvp = pmesh->nvp;
  params.detailMeshes = dmesh->meshes;
  params.detailVerts = dmesh->verts;
  params.detailVertsCount = dmesh->nverts;
  params.detailTris = dmesh->tris;
  params.detailTriCount = dmesh->ntris;
  // Detour wants these three in world units, unlike the cell counts in cfg.
  params.walkableHeight = s.agent.agentHeight;
  params.walkableRadius = s.agent.agentRadius;
  params.walkableClimb = s.agent.agentClimb;
  params.tileX = tx;
  params.tileY = ty;
  params.tileLayer = 0;
  // The contour step has already taken the border off these bounds, so neighbouring tiles meet
  // edge to edge.
  rcVcopy(params.bmin, pmesh->bmin);
  rcVcopy(params.bmax, pmesh->bmax);
  params.cs = cfg.cs;
  params.ch = cfg.ch;
  params.buildBvTree = true;
  // The buffer comes from Detour's allocator and passes to the caller, who must give it to a mesh
  // or dtFree it.
  if (!dtCreateNavMeshData(&params, outData, outSize)) return false;
  polys = pmesh->npolys;
  return true;
}

}  // namespace

// The lower limits keep the cell size above zero, as later code divides by it. Without a voxel
// size the cell is half the radius: radius 0.5 gives cells 0.25 wide and 0.125 high.
ResolvedSettings Resolve(const NavMeshBuildSettings& s) {
  ResolvedSettings r;
  r.agent = s;
  r.agent.agentRadius = std::max(s.agentRadius, 1e-3f);
  r.agent.agentHeight = std::max(s.agentHeight, 1e-3f);
  r.agent.agentClimb = std::max(s.agentClimb, 0.0f);
  r.agent.agentSlope = std::clamp(s.agentSlope, 0.0f, 89.9f);
  r.cellSize = s.voxelSize > 0 ? s.voxelSize : r.agent.agentRadius / 2;
  r.cellHeight = r.cellSize / 2;
  r.tileCells = kTileCells;
  return r;
}

BuildResult BuildTiledNavMesh(std::span<const float> vertices, std::span<const int> triangles,
                              const ResolvedSettings& s) {
  BuildResult result;
  const int nverts = static_cast<int>(vertices.size() / 3);
  const int ntris = static_cast<int>(triangles.size() / 3);
  // Too little input gives a result with a null mesh. Indices are not checked from here on;
  // callers must pass valid ones.
  if (nverts < 3 || ntris < 1) return result;

  // Two-sided input: a triangle that faces down is turned to face up, so a floor is a
  // floor whatever order its corners came in.
  std::vector<int> tris(triangles.begin(), triangles.begin() + ntris * 3);
  for (int t = 0; t < ntris; ++t) {
    const float* a = &vertices[tris[t * 3] * 3];
    const float* b = &vertices[tris[t * 3 + 1] * 3];
    const float* c = &vertices[tris[t * 3 + 2] * 3];
    const float e0[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float e1[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    // The upward part of the triangle's normal. For corners (0,0,0), (1,0,0), (0,0,1) it is 0 * 0
    // - 1 * 1 = -1, so two corners are swapped. This must precede the slope marking, which judges
    // a triangle by its normal.
    const float ny = e0[2] * e1[0] - e0[0] * e1[2];
    if (ny < 0) std::swap(tris[t * 3 + 1], tris[t * 3 + 2]);
  }

  rcContext ctx(false);
  std::vector<unsigned char> areas(ntris, 0);
  rcMarkWalkableTriangles(&ctx, s.agent.agentSlope, vertices.data(), nverts, tris.data(), ntris, areas.data());

  float bmin[3], bmax[3];
  rcCalcBounds(vertices.data(), nverts, bmin, bmax);

  rcConfig cfg;
  std::memset(&cfg, 0, sizeof(cfg));
  cfg.cs = s.cellSize;
  cfg.ch = s.cellHeight;
  cfg.walkableSlopeAngle = s.agent.agentSlope;
  // Height and radius round up and climb rounds down, so rounding never flatters the agent. Height
  // 2, climb 0.4 and radius 0.5 with cells 0.25 by 0.125 give 16, 3 and 2. Recast needs a height
  // of at least 3.
  cfg.walkableHeight = std::max(3, static_cast<int>(std::ceil(s.agent.agentHeight / cfg.ch)));
  cfg.walkableClimb = static_cast<int>(std::floor(s.agent.agentClimb / cfg.ch));
  cfg.walkableRadius = static_cast<int>(std::ceil(s.agent.agentRadius / cfg.cs));
  cfg.maxEdgeLen = static_cast<int>(s.agent.agentRadius * 8 / cfg.cs);
  cfg.maxSimplificationError = 1.3f;
  // By default, floors smaller than a square four radii wide are dropped: radius 0.5 gives an area
  // of 4, or 64 cells of 0.25.
  const float minArea =
      s.agent.minRegionArea > 0 ? s.agent.minRegionArea : (s.agent.agentRadius * 4) * (s.agent.agentRadius * 4);
  cfg.minRegionArea = std::max(1, static_cast<int>(minArea / (cfg.cs * cfg.cs)));
  cfg.mergeRegionArea = 400;
  cfg.maxVertsPerPoly = kVertsPerPoly;
  cfg.tileSize = s.tileCells;
  // Erosion eats the radius in from the edge of the voxels; the three extra cells keep that and
  // the region building away from the tile itself.
  cfg.borderSize = cfg.walkableRadius + 3;
  cfg.width = cfg.tileSize + cfg.borderSize * 2;
  cfg.height = cfg.tileSize + cfg.borderSize * 2;
  cfg.detailSampleDist = cfg.cs * 6;
  cfg.detailSampleMaxError = cfg.ch;
  rcVcopy(cfg.bmin, bmin);
  rcVcopy(cfg.bmax, bmax);
  // Room above the highest floor for an agent to stand there.
  cfg.bmax[1] += s.agent.agentHeight;

  int gw = 0, gh = 0;
  rcCalcGridSize(bmin, bmax, cfg.cs, &gw, &gh);
  // Rounded up, so a last part-filled tile counts: 200 cells need 3 tiles of 96.
  const int tw = (gw + cfg.tileSize - 1) / cfg.tileSize;
  const int th = (gh + cfg.tileSize - 1) / cfg.tileSize;
  // Tile and polygon numbers share 22 bits of a 32-bit reference, leaving Detour the 10 it demands
  // for its salt. A 3 by 4 grid rounds up to 16 tiles, so 4 bits for tiles and 18 for polygons.
  const int tileBits = std::min(Log2(NextPow2(tw * th)), 14);
  const int polyBits = 22 - tileBits;

  dtNavMeshParams navParams;
  std::memset(&navParams, 0, sizeof(navParams));
  // The same origin BuildTile counts its tiles from; if the two differed, tiles would land in the
  // wrong place.
  rcVcopy(navParams.orig, bmin);
  navParams.tileWidth = cfg.tileSize * cfg.cs;
  navParams.tileHeight = cfg.tileSize * cfg.cs;
  navParams.maxTiles = 1 << tileBits;
  navParams.maxPolys = 1 << polyBits;
  dtNavMesh* mesh = dtAllocNavMesh();
  if (!mesh || dtStatusFailed(mesh->init(&navParams))) {
    dtFreeNavMesh(mesh);
    return result;
  }

  // Each triangle goes to every tile its footprint (with the border) touches.
  std::vector<std::vector<int>> bins(static_cast<size_t>(tw) * th);
  const float tileWorld = cfg.tileSize * cfg.cs;
  const float border = cfg.borderSize * cfg.cs;
  for (int t = 0; t < ntris; ++t) {
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (int k = 0; k < 3; ++k) {
      const float* v = &vertices[tris[t * 3 + k] * 3];
      lo[0] = std::min(lo[0], v[0]);
      hi[0] = std::max(hi[0], v[0]);
      lo[1] = std::min(lo[1], v[2]);
      hi[1] = std::max(hi[1], v[2]);
    }
    // With tiles 24 wide and a border of 1.25, a triangle from 20 to 23 lies in tile 0, yet 23 +
    // 1.25 passes 24, so tile 1 gets it too. The clamp brings back what the border pushes off the
    // map.
    const int x0 = std::clamp(static_cast<int>(std::floor((lo[0] - border - bmin[0]) / tileWorld)), 0, tw - 1);
    const int x1 = std::clamp(static_cast<int>(std::floor((hi[0] + border - bmin[0]) / tileWorld)), 0, tw - 1);
    const int y0 = std::clamp(static_cast<int>(std::floor((lo[1] - border - bmin[2]) / tileWorld)), 0, th - 1);
    const int y1 = std::clamp(static_cast<int>(std::floor((hi[1] + border - bmin[2]) / tileWorld)), 0, th - 1);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) bins[static_cast<size_t>(y) * tw + x].push_back(t);
  }

  // Tiles are independent: workers build them, and they join the mesh here in tile
  // order, so the result is the same whatever the number of threads.
  struct Built {
    // One slot per tile, written by the single worker that drew its index, so no lock is needed.
    // The data belongs to the slot until addTile takes it.
    unsigned char* data = nullptr;
    int size = 0, polys = 0;
    bool failed = false;
  };
  std::vector<Built> built(bins.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    rcContext ctx(false);
    // The atomic counter hands out each index once, so quick threads simply draw more tiles. An
    // empty bin leaves its slot without data and not failed.
    for (size_t i = next++; i < bins.size(); i = next++) {
      if (bins[i].empty()) continue;
      const int x = static_cast<int>(i % tw), y = static_cast<int>(i / tw);
      TileInput in{vertices.data(), &tris, &areas, &bins[i]};
      Built& b = built[i];
      b.failed = !BuildTile(ctx, in, cfg, x, y, bmin, s, &b.data, &b.size, b.polys);
    }
  };
  // hardware_concurrency may answer 0, hence the max. The calling thread works too, so the pool
  // gets one thread fewer than this.
  const unsigned threads = std::min<unsigned>(
      {std::max(1u, std::thread::hardware_concurrency()), kMaxBuildThreads, static_cast<unsigned>(bins.size())});
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  // The slots may be read only after all workers are done.
  for (auto& t : pool) t.join();

  for (size_t i = 0; i < built.size(); ++i) {
    Built& b = built[i];
    // A failed tile leaves a hole in the mesh and a warning; the rest of the map is still used.
    if (b.failed) {
      dtFree(b.data);
      Log::Warning("NAVIGATION: tile " + std::to_string(i % tw) + "," + std::to_string(i / tw) + " could not be built");
      continue;
    }
    if (!b.data) continue;
    // With DT_TILE_FREE_DATA the mesh owns the buffer, but only once addTile has succeeded; after
    // a failure it has to be freed here.
    if (dtStatusFailed(mesh->addTile(b.data, b.size, DT_TILE_FREE_DATA, 0, nullptr))) {
      dtFree(b.data);
      continue;
    }
    ++result.tiles;
    result.polygons += b.polys;
  }
  // A mesh without tiles is reported as null, so callers need a single test for "nothing to walk
  // on".
  if (result.tiles == 0) {
    dtFreeNavMesh(mesh);
    return result;
  }
  result.mesh = mesh;
  return result;
}

// ---------------------------------------------------------------------------
// Cache

namespace {

struct Hasher {
  uint64_t h = 0x9e3779b97f4a7c15ull;
  // Each value is stirred into the state left by those before it, so the order of the calls is
  // part of the hash.
  void Mix(uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
  }
  void Bytes(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      uint64_t v;
      std::memcpy(&v, p + i, 8);
      Mix(v);
    }
    // The last 0 to 7 bytes, filled up with zeros, and the size in the top byte to tell them from
    // real zeros. For 12 bytes that is one whole word, then 4 bytes with 12 on top. The shift
    // keeps just the low 8 bits of the size, and HashBuildInput mixes in the full counts itself.
    uint64_t tail = 0;
    std::memcpy(&tail, p + i, size - i);
    Mix(tail ^ (static_cast<uint64_t>(size) << 56));
  }
  // Goes by the bit pattern, so 0.0 and -0.0 hash differently.
  void Float(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    Mix(bits);
  }
};

}  // namespace

// Anything that changes the built mesh has to be mixed in here, or an outdated cache file would be
// taken for a match. Vertices and triangles are hashed in the order given, so the same geometry
// listed in another order gets a file of its own.
uint64_t HashBuildInput(std::span<const float> vertices, std::span<const int> triangles, const ResolvedSettings& s) {
  Hasher h;
  h.Mix(kCacheFormatVersion);
  h.Mix(DT_NAVMESH_VERSION);
  h.Float(s.agent.agentRadius);
  h.Float(s.agent.agentHeight);
  h.Float(s.agent.agentClimb);
  h.Float(s.agent.agentSlope);
  h.Float(s.agent.minRegionArea);
  h.Float(s.cellSize);
  h.Float(s.cellHeight);
  h.Mix(static_cast<uint64_t>(s.tileCells));
  h.Mix(vertices.size());
  h.Bytes(vertices.data(), vertices.size_bytes());
  h.Mix(triangles.size());
  h.Bytes(triangles.data(), triangles.size_bytes());
  return h.h;
}

}  // namespace navigation_detail
