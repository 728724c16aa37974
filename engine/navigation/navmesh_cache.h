#pragma once
// The navmesh cache file, <data>/navmesh/navmesh-<key>.bin. Internal to
// engine/navigation (and its tests, which damage real files on purpose).
//
// Layout, native byte order:
//   NavMeshCacheHeader
//   tileCount times: int32 size, then `size` bytes of Detour tile data
// and nothing after the last tile. `checksum` is NavMeshCacheChecksum over the whole
// file with the checksum field read as zero.
//
// The file is outside input: Detour trusts the counts in a tile's header and reads and
// writes wherever they point, so every count and size is checked against the bytes that
// are really there before a tile reaches it.

#include <DetourNavMesh.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace navigation_detail {

// Bumped whenever the build or the file changes, so old cache files miss.
inline constexpr uint32_t kCacheFormatVersion = 2;
inline constexpr char kCacheMagic[4] = {'S', 'N', 'A', 'V'};
// A level's cache is tens of kilobytes; anything near this is not one of ours.
inline constexpr size_t kMaxCacheFileBytes = size_t{256} << 20;

struct NavMeshCacheHeader {
  char magic[4];
  uint32_t version;
  uint64_t hash;      // the cache key: the build's geometry and settings
  uint64_t checksum;  // of the whole file, this field taken as zero
  dtNavMeshParams params;
  uint32_t tileCount;
};
static_assert(sizeof(NavMeshCacheHeader) == 56, "no padding: every byte of the header is written");

uint64_t NavMeshCacheChecksum(std::span<const unsigned char> file);

// Empty when the mesh parameters are ones our build makes and Detour can take safely;
// otherwise what is wrong.
std::string CheckMeshParams(const dtNavMeshParams& params);

// Empty when `data` is one whole Detour tile whose counts add up to exactly `data.size()`
// bytes and whose indices all stay inside their arrays; otherwise what is wrong.
std::string CheckTileData(std::span<const unsigned char> data, const dtNavMeshParams& params);

}  // namespace navigation_detail
