// The navmesh cache file: writing it, and reading it back only when every byte adds up.

#include "engine/navigation/navmesh_cache.h"

#include <DetourAlloc.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "engine/navigation/nav_world.h"
#include "platform/log.h"

namespace navigation_detail {

namespace {

// More than any tile of ours holds, small enough that sizes cannot overflow.
constexpr int64_t kMaxCount = int64_t{1} << 22;
// Detour's 32-bit polygon references: salt, tile and polygon bits together.
constexpr int kRefBits = 32;
// Detour's init refuses a mesh whose references keep fewer salt bits than this, so tile and
// polygon numbers share at most 22 bits.
constexpr int kMinSaltBits = 10;

// Copies the value out instead of casting the pointer, since file bytes need not be aligned for T.
// The caller must have checked that sizeof(T) bytes are there.
template <class T>
T Read(const unsigned char* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

// Rounds up to a multiple of four, as Detour pads its tile sections: 5 becomes 8, 8 stays 8.
int64_t Align4(int64_t n) { return (n + 3) & ~int64_t{3}; }

// Bits needed to number v things: 1 gives 0, 5 gives 3, 256 gives 8.
int Log2Ceil(int64_t v) {
  int bits = 0;
  while ((int64_t{1} << bits) < v) ++bits;
  return bits;
}

// NaN slips through ordinary range tests, because every ordering comparison with it is false, so
// floats need this test as well.
bool Finite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

std::string Num(int64_t v) { return std::to_string(v); }

}  // namespace

uint64_t NavMeshCacheChecksum(std::span<const unsigned char> file) {
  // FNV-1a, 64 bits; the checksum field itself counts as zero.
  constexpr size_t kField = offsetof(NavMeshCacheHeader, checksum);
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < file.size(); ++i) {
    // By the header's layout the field is bytes 16 to 23. Counting them as zero gives the same sum
    // before the field is filled in and after.
    const unsigned char b = (i >= kField && i < kField + sizeof(uint64_t)) ? 0 : file[i];
    h = (h ^ b) * 0x100000001b3ull;
  }
  return h;
}

std::string CheckMeshParams(const dtNavMeshParams& p) {
  if (!Finite(p.orig, 3) || !std::isfinite(p.tileWidth) || !std::isfinite(p.tileHeight) || !(p.tileWidth > 0) ||
      !(p.tileHeight > 0))
    return "bad mesh origin or tile size";
  if (p.maxTiles < 1 || p.maxTiles > (1 << 14) || p.maxPolys < 1 || p.maxPolys > (1 << 22))
    return "bad tile or polygon limit";
  // Both numbers share one reference: 2^14 tiles take 14 bits and leave 8, enough for 256 polygons
  // a tile. With 257 polygons the sum is 23 and the mesh is refused.
  if (Log2Ceil(p.maxTiles) + Log2Ceil(p.maxPolys) > kRefBits - kMinSaltBits) return "bad tile or polygon limit";
  return {};
}

// Works in stages whose order matters: the header, its counts, the section sizes, then the
// contents. Each stage keeps the reads of the next one inside data.
std::string CheckTileData(std::span<const unsigned char> data, const dtNavMeshParams& params) {
  if (data.size() < sizeof(dtMeshHeader)) return "tile shorter than its header";
  const auto h = Read<dtMeshHeader>(data.data());
  if (h.magic != DT_NAVMESH_MAGIC || h.version != DT_NAVMESH_VERSION) return "not a Detour tile";

  const int64_t counts[] = {h.polyCount,      h.vertCount,   h.maxLinkCount,    h.detailMeshCount, h.detailVertCount,
                            h.detailTriCount, h.bvNodeCount, h.offMeshConCount, h.offMeshBase};
  // Has to run before the counts are used: the off-mesh sum below is plain int arithmetic and
  // relies on both terms being small and not negative.
  for (const int64_t c : counts)
    if (c < 0 || c > kMaxCount) return "count out of range";
  if (h.polyCount < 1 || h.vertCount < 3 || h.maxLinkCount < 1) return "empty tile";
  // Ground polygons come first and off-mesh ones fill the rest, so offMeshBase is also the number
  // of ground polygons: 10 polygons with 2 connections need a base of 8.
  if (h.offMeshBase + h.offMeshConCount != h.polyCount) return "off-mesh connections do not add up";
  if (h.detailMeshCount != h.offMeshBase) return "detail meshes do not match the polygons";
  if (h.bvNodeCount > int64_t{2} * h.polyCount) return "too many bounding-volume nodes";
  // Compares bit widths, not counts: with maxPolys at 200 a tile of 256 polygons still passes,
  // since both need 8 bits.
  if (Log2Ceil(h.polyCount) > Log2Ceil(params.maxPolys)) return "more polygons than the mesh can address";
  if (!Finite(h.bmin, 3) || !Finite(h.bmax, 3) || !std::isfinite(h.bvQuantFactor) || !std::isfinite(h.walkableHeight) ||
      !std::isfinite(h.walkableRadius) || !std::isfinite(h.walkableClimb))
    return "bad bounds";
  for (int i = 0; i < 3; ++i)
    if (h.bmin[i] > h.bmax[i]) return "bad bounds";

  // The sections, in Detour's order; their sum must be exactly the tile.
  const int64_t headerSize = Align4(sizeof(dtMeshHeader));
  // The int64_t factor comes first so that each product is worked out in 64 bits. Five vertices
  // take 60 bytes here.
  const int64_t vertsSize = Align4(int64_t{sizeof(float)} * 3 * h.vertCount);
  const int64_t polysSize = Align4(int64_t{sizeof(dtPoly)} * h.polyCount);
  const int64_t linksSize = Align4(int64_t{sizeof(dtLink)} * h.maxLinkCount);
  const int64_t detailMeshesSize = Align4(int64_t{sizeof(dtPolyDetail)} * h.detailMeshCount);
  const int64_t detailVertsSize = Align4(int64_t{sizeof(float)} * 3 * h.detailVertCount);
  const int64_t detailTrisSize = Align4(int64_t{4} * h.detailTriCount);
  const int64_t bvTreeSize = Align4(int64_t{sizeof(dtBVNode)} * h.bvNodeCount);
  const int64_t offMeshSize = Align4(int64_t{sizeof(dtOffMeshConnection)} * h.offMeshConCount);
  const int64_t expected = headerSize + vertsSize + polysSize + linksSize + detailMeshesSize + detailVertsSize +
                           detailTrisSize + bvTreeSize + offMeshSize;
  // The section pointers below depend on this exact match. Surplus bytes are refused like missing
  // ones, since the counts then describe some other tile.
  if (expected != static_cast<int64_t>(data.size()))
    return "counts add up to " + Num(expected) + " bytes, the tile has " + Num(static_cast<int64_t>(data.size()));

  const unsigned char* at = data.data() + headerSize;
  const unsigned char* verts = at;
  at += vertsSize;
  const unsigned char* polys = at;
  // The link section is stepped over unread, but its size still counts, or every later section
  // would be read from the wrong place.
  at += polysSize + linksSize;  // links are Detour's to fill in
  const unsigned char* detailMeshes = at;
  at += detailMeshesSize;
  const unsigned char* detailVerts = at;
  at += detailVertsSize;
  const unsigned char* detailTris = at;
  at += detailTrisSize;
  const unsigned char* bvTree = at;
  at += bvTreeSize;
  const unsigned char* offMesh = at;

  for (int64_t i = 0; i < int64_t{3} * h.vertCount; ++i)
    if (!std::isfinite(Read<float>(verts + i * sizeof(float)))) return "bad vertex";
  for (int64_t i = 0; i < int64_t{3} * h.detailVertCount; ++i)
    if (!std::isfinite(Read<float>(detailVerts + i * sizeof(float)))) return "bad detail vertex";

  for (int i = 0; i < h.polyCount; ++i) {
    const auto poly = Read<dtPoly>(polys + static_cast<size_t>(i) * sizeof(dtPoly));
    // Position alone decides which kind a polygon must be, and its stored type has to agree. An
    // off-mesh polygon is a segment with two vertices.
    const bool offMeshPoly = i >= h.offMeshBase;
    const int type = poly.getType();
    if (offMeshPoly ? (type != DT_POLYTYPE_OFFMESH_CONNECTION || poly.vertCount != 2)
                    : (type != DT_POLYTYPE_GROUND || poly.vertCount < 3 || poly.vertCount > DT_VERTS_PER_POLYGON))
      return "polygon " + Num(i) + " has a bad shape";
    for (int j = 0; j < poly.vertCount; ++j) {
      if (poly.verts[j] >= h.vertCount) return "polygon " + Num(i) + " names a vertex that is not there";
      // Inside a tile, neighbours are stored one higher than their index, with 0 for none. In a
      // tile of 10 polygons the value 10 means polygon 9, so only values above polyCount are
      // wrong. With DT_EXT_LINK set, the value describes a tile border and is no index.
      const unsigned nei = poly.neis[j];
      if ((nei & DT_EXT_LINK) == 0 && nei > static_cast<unsigned>(h.polyCount))
        return "polygon " + Num(i) + " names a neighbour that is not there";
    }
    // There are only offMeshBase detail meshes, so reading one for an off-mesh polygon would run
    // past that section.
    if (offMeshPoly) continue;
    const auto detail = Read<dtPolyDetail>(detailMeshes + static_cast<size_t>(i) * sizeof(dtPolyDetail));
    // The bases are 32-bit unsigned values from the file. Widening them first keeps a huge base
    // from wrapping round to a small sum that would pass.
    if (int64_t{detail.vertBase} + detail.vertCount > h.detailVertCount ||
        int64_t{detail.triBase} + detail.triCount > h.detailTriCount)
      return "polygon " + Num(i) + " has a detail mesh outside the tile";
    // Triangle corners count the polygon's own vertices first, then its extra detail vertices:
    // with 4 and 2 of them, 0 to 5 are valid.
    const int corners = poly.vertCount + detail.vertCount;
    for (int t = 0; t < detail.triCount; ++t) {
      const unsigned char* tri = detailTris + (static_cast<size_t>(detail.triBase) + t) * 4;
      if (tri[0] >= corners || tri[1] >= corners || tri[2] >= corners)
        return "polygon " + Num(i) + " has a detail triangle outside its mesh";
    }
  }

  for (int i = 0; i < h.bvNodeCount; ++i) {
    // A node with i at or above zero is a leaf naming a polygon. A negative i says how many nodes
    // to skip when the box is missed; it may land just past the last node but no further, so node
    // 2 of 9 may hold -7 but not -8.
    const auto node = Read<dtBVNode>(bvTree + static_cast<size_t>(i) * sizeof(dtBVNode));
    if (node.i >= 0 ? node.i >= h.polyCount : -int64_t{node.i} > int64_t{h.bvNodeCount} - i)
      return "bounding-volume node " + Num(i) + " points outside the tile";
  }

  for (int i = 0; i < h.offMeshConCount; ++i) {
    // The connection must point back at one of the off-mesh polygons, and pos holds both end
    // points, hence six floats.
    const auto con = Read<dtOffMeshConnection>(offMesh + static_cast<size_t>(i) * sizeof(dtOffMeshConnection));
    if (con.poly < h.offMeshBase || con.poly >= h.polyCount || !Finite(con.pos, 6) || !std::isfinite(con.rad))
      return "off-mesh connection " + Num(i) + " is damaged";
  }
  return {};
}

// Returns a mesh that the caller owns and must release with dtFreeNavMesh, or null when it has to
// be built. tiles is written only on success.
dtNavMesh* LoadCachedNavMesh(const std::filesystem::path& file, uint64_t hash, int& tiles) {
  std::error_code ec;
  // A missing file is an ordinary miss, so it gets no warning, unlike the failures below.
  if (!std::filesystem::exists(file, ec)) return nullptr;
  const auto bad = [&](const std::string& why) -> dtNavMesh* {
    Log::Warning("NAVIGATION: ignoring the cached navmesh " + file.string() + " (" + why + "); building it again");
    return nullptr;
  };
  // On failure file_size returns the largest possible value, so ec is looked at before the size
  // limits.
  const uintmax_t fileSize = std::filesystem::file_size(file, ec);
  if (ec) return bad("unreadable: " + ec.message());
  if (fileSize < sizeof(NavMeshCacheHeader)) return bad("too short");
  if (fileSize > kMaxCacheFileBytes) return bad("too large");
  std::vector<unsigned char> bytes(static_cast<size_t>(fileSize));
  {
    std::ifstream in(file, std::ios::binary);
    // Reading exactly the expected bytes and then meeting the end also catches a file that shrank
    // or grew since its size was taken.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())) ||
        in.peek() != std::ifstream::traits_type::eof())
      return bad("unreadable");
  }

  const auto header = Read<NavMeshCacheHeader>(bytes.data());
  if (std::memcmp(header.magic, kCacheMagic, 4) != 0 || header.version != kCacheFormatVersion)
    return bad("not a navmesh file");
  // Tested before the checksum, so an outdated file is reported as such without hashing all of it.
  if (header.hash != hash) return bad("made from other geometry");
  if (header.checksum != NavMeshCacheChecksum(bytes)) return bad("checksum mismatch");
  if (const std::string why = CheckMeshParams(header.params); !why.empty()) return bad(why);
  if (header.tileCount == 0 || header.tileCount > static_cast<uint32_t>(header.params.maxTiles))
    return bad("bad tile count");

  std::vector<std::span<const unsigned char>> tileData;
  size_t offset = sizeof(NavMeshCacheHeader);
  for (uint32_t i = 0; i < header.tileCount; ++i) {
    // offset never passes bytes.size(), so this unsigned subtraction cannot wrap. The size test
    // below relies on the same rule.
    if (bytes.size() - offset < sizeof(int32_t)) return bad("cut short before tile " + std::to_string(i));
    const auto size = Read<int32_t>(bytes.data() + offset);
    offset += sizeof(int32_t);
    if (size <= 0 || static_cast<size_t>(size) > bytes.size() - offset)
      return bad("tile " + std::to_string(i) + " has a bad size");
    // Only a view into bytes, which therefore has to stay alive and unresized until the tiles are
    // copied below.
    const std::span<const unsigned char> data(bytes.data() + offset, static_cast<size_t>(size));
    if (const std::string why = CheckTileData(data, header.params); !why.empty())
      return bad("tile " + std::to_string(i) + ": " + why);
    tileData.push_back(data);
    offset += static_cast<size_t>(size);
  }
  if (offset != bytes.size()) return bad("bytes after the last tile");

  // No mesh exists until every tile has passed, so the checks above can return without freeing
  // anything.
  dtNavMesh* mesh = dtAllocNavMesh();
  if (!mesh || dtStatusFailed(mesh->init(&header.params))) {
    dtFreeNavMesh(mesh);
    return bad("bad parameters");
  }
  for (size_t i = 0; i < tileData.size(); ++i) {
    // DT_TILE_FREE_DATA makes the mesh release the tile with dtFree, so each tile needs its own
    // block from Detour's allocator and cannot point into bytes.
    auto* data = static_cast<unsigned char*>(dtAlloc(tileData[i].size(), DT_ALLOC_PERM));
    if (data) std::memcpy(data, tileData[i].data(), tileData[i].size());
    if (!data ||
        dtStatusFailed(mesh->addTile(data, static_cast<int>(tileData[i].size()), DT_TILE_FREE_DATA, 0, nullptr))) {
      // Ownership passes to the mesh only when addTile succeeds. The refused block is still ours,
      // while tiles added earlier go with the mesh.
      dtFree(data);
      dtFreeNavMesh(mesh);
      return bad("tile " + std::to_string(i) + " does not fit the mesh");
    }
  }
  tiles = static_cast<int>(header.tileCount);
  return mesh;
}

// Puts the whole file together in memory, writes it under a temporary name and renames it last, so
// a failed write leaves an earlier cache file as it was.
bool SaveCachedNavMesh(const dtNavMesh& mesh, const std::filesystem::path& file, uint64_t hash) {
  NavMeshCacheHeader header{};
  std::memcpy(header.magic, kCacheMagic, 4);
  header.version = kCacheFormatVersion;
  header.hash = hash;
  header.params = *mesh.getParams();
  // Holds the header's place with zeros, because tileCount is known only after the loop.
  std::vector<unsigned char> bytes(sizeof(header));
  for (int i = 0; i < mesh.getMaxTiles(); ++i) {
    const dtMeshTile* tile = mesh.getTile(i);
    // Unused tile slots are left out, so tileCount may be smaller than getMaxTiles().
    if (!tile || !tile->header || tile->dataSize <= 0) continue;
    ++header.tileCount;
    const int32_t size = tile->dataSize;
    const auto* sizeBytes = reinterpret_cast<const unsigned char*>(&size);
    bytes.insert(bytes.end(), sizeBytes, sizeBytes + sizeof(size));
    bytes.insert(bytes.end(), tile->data, tile->data + size);
  }
  // The header goes in twice: first so that the sum covers its final fields, tileCount among them,
  // then again with the sum filled in.
  std::memcpy(bytes.data(), &header, sizeof(header));
  header.checksum = NavMeshCacheChecksum(bytes);
  std::memcpy(bytes.data(), &header, sizeof(header));

  std::error_code ec;
  // The error is not looked at here; if the folder is missing, opening the temporary file fails
  // and reports it.
  std::filesystem::create_directories(file.parent_path(), ec);
  const std::filesystem::path temp = file.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may fail only when they reach the disk, so the stream is flushed before the
    // result counts as written.
    if (!out.flush()) {
      // Closed first because Windows normally refuses to delete an open file.
      out.close();
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  // Replaces an older cache file. The stream's block has ended by now, so the file is closed
  // before it is renamed.
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace navigation_detail
