// A damaged navmesh cache never reaches Detour: a real cache file, damaged by hand in
// every count and size and by seeded random flips, is reported in one line and rebuilt,
// and a run never crashes on it. Damage made with the checksum put right again shows
// that the counts themselves are checked, not only the checksum.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include <unistd.h>

#include "engine/navigation/navigation_system.h"
#include "engine/navigation/navmesh_cache.h"
#include "engine/physics/physics_system.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/scene.h"

namespace fs = std::filesystem;
using navigation_detail::NavMeshCacheChecksum;
using navigation_detail::NavMeshCacheHeader;
using Bytes = std::vector<unsigned char>;

namespace {

// Feeds the engine a valid navmesh cache file with chosen bytes damaged and checks that it either
// loads or is reported and rebuilt. The fixture's first run builds the level and leaves the file,
// whose bytes are kept in good. Each test copies good, damages the copy at offsets worked out by
// Layout, may put the checksum right, and hands it to RunOn. That writes the file, starts a new
// engine on it, queries the mesh and returns the build, load and report counts. A rebuild
// overwrites the damaged file, so one case leaves nothing behind for the next.
constexpr const char* kIgnored = "NAVIGATION: ignoring the cached navmesh";

GameObject& Block(const std::string& name, Vec3 center, Vec3 size) {
  GameObject& go = GameObject::Create(name);
  go.transform().SetPosition(center);
  go.AddComponent<BoxCollider>().SetSize(size);
  return go;
}

// A floor of several tiles with a wall across it, at the monster's scale.
void Level() {
  // The box is 2 high and centred at y = -1, so its top, the walkable surface, lies at y = 0.
  Block("Floor", {0, -1, 0}, {400, 2, 400});
  // The wall runs from z = -100 to 100, so RunOn's path from x = -100 to x = 100 has to go round
  // an end and cross more of the mesh than a straight line would.
  Block("Wall", {0, 20, 0}, {10, 40, 200});
  NavMeshBuildSettings s;
  s.agentRadius = 5;
  s.agentHeight = 24;
  s.agentClimb = 5;
  s.agentSlope = 45;
  GameObject::Create("Navigation").AddComponent<NavMeshSurface>().settings = s;
}

// Copies the bytes out instead of casting the pointer, so the offset need not be aligned for T.
// There is no bounds check: at + sizeof(T) must lie inside b.
template <class T>
T Get(const Bytes& b, size_t at) {
  T v;
  std::memcpy(&v, b.data() + at, sizeof(T));
  return v;
}
// Callers name T explicitly because it sets how many bytes are written: a size_t tile count goes
// in as the four bytes of the uint32_t field and leaves the next field alone.
template <class T>
void Put(Bytes& b, size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof(T));
}

// Rounds up to a multiple of 4: 5 gives 8 and 8 stays 8. Detour pads each section of a tile this
// way, so each section's size must be rounded before it is added to an offset.
size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }

// Where things are in a cache file.
struct Layout {
  struct Tile {
    size_t sizeField;  // the int32 before the tile
    size_t data;       // its dtMeshHeader
    size_t size;
    // A copy taken from the undamaged file, so the offsets below stay right after a test has
    // changed the counts in its own bytes.
    dtMeshHeader header;
    // Sections follow one another in Detour's order: header, vertices, polygons, links, detail
    // meshes, detail vertices, detail triangles, tree. Each offset is the one before plus its
    // padded size; a vertex is three floats, hence 12 bytes.
    size_t Polys() const { return data + Align4(sizeof(dtMeshHeader)) + Align4(12 * header.vertCount); }
    size_t DetailMeshes() const {
      return Polys() + Align4(sizeof(dtPoly) * header.polyCount) + Align4(sizeof(dtLink) * header.maxLinkCount);
    }
    size_t DetailTris() const {
      return DetailMeshes() + Align4(sizeof(dtPolyDetail) * header.detailMeshCount) +
             Align4(12 * header.detailVertCount);
    }
    // A detail triangle takes 4 bytes, three corner indices and one of edge flags, so 10 triangles
    // put the tree 40 bytes further on.
    size_t BvTree() const { return DetailTris() + Align4(4 * header.detailTriCount); }
  };
  std::vector<Tile> tiles;

  // Walks the file by its own counts and sizes without checking them, so it must be given intact
  // bytes. Each step skips the 4-byte size field and then the tile: a size field at 100 holding
  // 500 puts the data at 104 and the next size field at 604.
  explicit Layout(const Bytes& b) {
    const auto h = Get<NavMeshCacheHeader>(b, 0);
    size_t at = sizeof(NavMeshCacheHeader);
    for (uint32_t i = 0; i < h.tileCount; ++i) {
      Tile t;
      t.sizeField = at;
      t.size = static_cast<size_t>(Get<int32_t>(b, at));
      t.data = at + 4;
      t.header = Get<dtMeshHeader>(b, t.data);
      tiles.push_back(t);
      at = t.data + t.size;
    }
  }
};

// The checksum put right for the damaged bytes, so only the other checks can catch them.
void Reseal(Bytes& b) { Put<uint64_t>(b, offsetof(NavMeshCacheHeader, checksum), NavMeshCacheChecksum(b)); }

constexpr size_t kHeader = 0;
#define HEADER_FIELD(f) (kHeader + offsetof(NavMeshCacheHeader, f))
// Counted from the start of a tile's dtMeshHeader, not of the file, so the tile's data offset has
// to be added.
#define TILE_FIELD(f) offsetof(dtMeshHeader, f)

class NavMeshCacheTest : public ::testing::Test {
 protected:
  NavMeshCacheTest() {
    // The process id and the test's name keep tests that run side by side out of each other's
    // cache.
    dataDir = fs::temp_directory_path() / ("spooker-navcache-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dataDir);
    fs::create_directories(dataDir);
    // The directory is empty here, so this run has to build the mesh and write the file that the
    // next two lines find and read.
    LoadLevel();
    for (const auto& e : fs::directory_iterator(dataDir / "navmesh")) cacheFile = e.path();
    good = Read();
  }
  ~NavMeshCacheTest() override {
    // The engine goes first, so nothing is still running on the directory when it is deleted.
    engine.reset();
    fs::remove_all(dataDir);
  }

  // A fresh run that loads the level (and reads the cache if it can).
  void LoadLevel() {
    // The old engine is destroyed before the new one is made, so two never exist at once.
    engine.reset();
    EngineConfig c;
    c.headless = true;
    c.seed = 3;
    c.dataDirectory = dataDir;
    engine = std::make_unique<Engine>(c);
    InstallPhysics(*engine);
    InstallNavigation(*engine);
    engine->SetBuildList({{"Level", [](Scene&) { Level(); }}});
    engine->StartAt(0);
    engine->Tick(0.02);
  }

  Bytes Read() const {
    std::ifstream in(cacheFile, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void Write(const Bytes& b) const {
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the next run opens it.
    std::ofstream(cacheFile, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }

  struct Outcome {
    uint64_t builds, cacheLoads;
    size_t reports;
  };
  // Runs the level on a cache file of these bytes; the navmesh is then queried.
  Outcome RunOn(const Bytes& b) {
    // The file must be in place before LoadLevel, which reads it during its single tick. Clearing
    // the log first limits the reports to this run.
    Write(b);
    log.Clear();
    LoadLevel();
    NavMeshPath path;
    NavMesh::CalculatePath({-100, 0, 0}, {100, 0, 0}, NavMesh::AllAreas, path);
    NavMesh::SamplePosition({50, 0, 50}, 20, NavMesh::AllAreas);
    size_t reports = 0;
    for (const LogRecord& r : log.records())
      if (r.line.find(kIgnored) != std::string::npos) ++reports;
    return {GetNavigationStats().builds, GetNavigationStats().cacheLoads, reports};
  }

  fs::path dataDir, cacheFile;
  Bytes good;
  LogCapture log;
  std::unique_ptr<Engine> engine;
};

TEST_F(NavMeshCacheTest, TheRealFileLoadsBackAndHasSeveralTiles) {
  const Outcome o = RunOn(good);
  EXPECT_EQ(o.builds, 0u);
  EXPECT_EQ(o.cacheLoads, 1u);
  EXPECT_EQ(o.reports, 0u);
  EXPECT_GE(Layout(good).tiles.size(), 2u);
}

TEST_F(NavMeshCacheTest, EveryDamagedCountOrSizeIsReportedOnceAndRebuilt) {
  const Layout l(good);
  ASSERT_GE(l.tiles.size(), 2u);
  const Layout::Tile& t = l.tiles[0];
  const size_t th = t.data;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Most cases change one value. In a tree node a non-negative i is a leaf's polygon and a
  // negative one a jump over -i nodes, so polyCount + 5 and INT_MIN exercise different checks.
  const struct {
    const char* what;
    std::function<void(Bytes&)> damage;
    // False leaves the old checksum in place, so the damage must be caught by the checksum itself
    // or by an earlier check.
    bool reseal = true;
  } cases[] = {
      {"a flipped byte under the old checksum", [&](Bytes& b) { b[th + TILE_FIELD(polyCount)] ^= 0x04; }, false},
      {"a flipped byte in the file header", [](Bytes& b) { b[HEADER_FIELD(params) + 2] ^= 0x40; }, false},
      {"the tile count one more", [&](Bytes& b) { Put<uint32_t>(b, HEADER_FIELD(tileCount), l.tiles.size() + 1); }},
      {"the tile count one less", [&](Bytes& b) { Put<uint32_t>(b, HEADER_FIELD(tileCount), l.tiles.size() - 1); }},
      {"no tiles", [](Bytes& b) { Put<uint32_t>(b, HEADER_FIELD(tileCount), 0); }},
      {"2^31 tiles", [](Bytes& b) { Put<uint32_t>(b, HEADER_FIELD(tileCount), 1u << 31); }},
      {"no room for tiles", [](Bytes& b) { Put<int>(b, HEADER_FIELD(params.maxTiles), 0); }},
      {"a negative tile limit", [](Bytes& b) { Put<int>(b, HEADER_FIELD(params.maxTiles), -1); }},
      {"a huge tile limit", [](Bytes& b) { Put<int>(b, HEADER_FIELD(params.maxTiles), 1 << 30); }},
      {"a huge polygon limit", [](Bytes& b) { Put<int>(b, HEADER_FIELD(params.maxPolys), INT_MAX); }},
      {"a tile width that is not a number", [&](Bytes& b) { Put<float>(b, HEADER_FIELD(params.tileWidth), nan); }},
      {"a tile size 4 larger", [&](Bytes& b) { Put<int32_t>(b, t.sizeField, static_cast<int32_t>(t.size) + 4); }},
      {"a tile size 4 smaller", [&](Bytes& b) { Put<int32_t>(b, t.sizeField, static_cast<int32_t>(t.size) - 4); }},
      {"a negative tile size", [&](Bytes& b) { Put<int32_t>(b, t.sizeField, -100); }},
      {"a tile size past the file", [&](Bytes& b) { Put<int32_t>(b, t.sizeField, 1 << 30); }},
      {"a tile that is not Detour's", [&](Bytes& b) { Put<int>(b, th + TILE_FIELD(magic), 0x12345678); }},
      {"a tile of another Detour version", [&](Bytes& b) { Put<int>(b, th + TILE_FIELD(version), 6); }},
      {"one polygon more", [&](Bytes& b) { Put<int>(b, th + TILE_FIELD(polyCount), t.header.polyCount + 1); }},
      {"one polygon less", [&](Bytes& b) { Put<int>(b, th + TILE_FIELD(polyCount), t.header.polyCount - 1); }},
      {"INT_MAX polygons", [&](Bytes& b) { Put<int>(b, th + TILE_FIELD(polyCount), INT_MAX); }},
      {"a negative vertex count", [&](Bytes& b) { Put<int>(b, th + TILE_FIELD(vertCount), -3); }},
      {"1000 vertices more", [&](Bytes& b) { Put<int>(b, th + TILE_FIELD(vertCount), t.header.vertCount + 1000); }},
      {"no links", [&](Bytes& b) { Put<int>(b, th + TILE_FIELD(maxLinkCount), 0); }},
      {"one detail mesh more",
       [&](Bytes& b) { Put<int>(b, th + TILE_FIELD(detailMeshCount), t.header.detailMeshCount + 1); }},
      {"one detail vertex more",
       [&](Bytes& b) { Put<int>(b, th + TILE_FIELD(detailVertCount), t.header.detailVertCount + 1); }},
      {"one detail triangle less",
       [&](Bytes& b) { Put<int>(b, th + TILE_FIELD(detailTriCount), t.header.detailTriCount - 1); }},
      {"one tree node more", [&](Bytes& b) { Put<int>(b, th + TILE_FIELD(bvNodeCount), t.header.bvNodeCount + 1); }},
      {"an off-mesh connection more",
       [&](Bytes& b) { Put<int>(b, th + TILE_FIELD(offMeshConCount), t.header.offMeshConCount + 1); }},
      {"off-mesh connections from the middle",
       [&](Bytes& b) { Put<int>(b, th + TILE_FIELD(offMeshBase), t.header.offMeshBase - 1); }},
      {"bounds that are not numbers", [&](Bytes& b) { Put<float>(b, th + TILE_FIELD(bmin), nan); }},
      {"a polygon corner past the vertices",
       [&](Bytes& b) { Put<uint16_t>(b, t.Polys() + offsetof(dtPoly, verts), 0xfff0); }},
      {"a polygon neighbour past the polygons",
       [&](Bytes& b) { Put<uint16_t>(b, t.Polys() + offsetof(dtPoly, neis), 0x7ff0); }},
      {"a polygon with nine corners", [&](Bytes& b) { Put<uint8_t>(b, t.Polys() + offsetof(dtPoly, vertCount), 9); }},
      {"a detail mesh past the detail triangles",
       [&](Bytes& b) { Put<uint32_t>(b, t.DetailMeshes() + offsetof(dtPolyDetail, triBase), 1u << 20); }},
      {"a detail triangle corner past its mesh", [&](Bytes& b) { Put<uint8_t>(b, t.DetailTris(), 250); }},
      {"a tree leaf past the polygons",
       [&](Bytes& b) { Put<int>(b, t.BvTree() + offsetof(dtBVNode, i), t.header.polyCount + 5); }},
      {"a tree jump past the tree", [&](Bytes& b) { Put<int>(b, t.BvTree() + offsetof(dtBVNode, i), INT_MIN); }},
      {"two tiles in one place",
       [&](Bytes& b) {
         // Tile 1 takes tile 0's grid x and y, so each tile is well formed alone and only a
         // comparison between tiles can find the clash.
         Put<int>(b, l.tiles[1].data + TILE_FIELD(x), t.header.x);
         Put<int>(b, l.tiles[1].data + TILE_FIELD(y), t.header.y);
       }},
      {"cut short by a byte", [](Bytes& b) { b.pop_back(); }},
      {"a byte after the last tile", [](Bytes& b) { b.push_back(0); }},
      {"only the file header", [](Bytes& b) { b.resize(sizeof(NavMeshCacheHeader)); }},
      {"shorter than the file header", [](Bytes& b) { b.resize(sizeof(NavMeshCacheHeader) - 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = good;
    c.damage(b);
    // Bytes shorter than the file header are left alone, since resealing needs a whole header to
    // write into.
    if (c.reseal && b.size() >= sizeof(NavMeshCacheHeader)) Reseal(b);
    const Outcome o = RunOn(b);
    EXPECT_EQ(o.cacheLoads, 0u);
    EXPECT_EQ(o.builds, 1u);
    EXPECT_EQ(o.reports, 1u) << "one line per damaged file";
    EXPECT_TRUE(NavMesh::isAvailable());
  }
  // The rebuilt mesh replaced the damaged file.
  log.Clear();
  LoadLevel();
  EXPECT_EQ(GetNavigationStats().cacheLoads, 1u);
  // Byte equality holds only while building the same level gives the same file each time; anything
  // that varies between runs, such as a time written into the header, would break it.
  EXPECT_EQ(Read(), good);
}

TEST_F(NavMeshCacheTest, RandomFlipsInTileHeadersAreRebuiltAndNeverCrash) {
  const Layout l(good);
  std::mt19937 rng(20261224);
  auto flip = [&](Bytes& b, bool headersOnly) {
    const Layout::Tile& t = l.tiles[rng() % l.tiles.size()];
    const size_t span = headersOnly ? sizeof(dtMeshHeader) : t.size;
    // The mask runs from 1 to 255 and is never 0, so the XOR really changes the byte. The fixed
    // seed repeats the same flips in each run.
    b[t.data + rng() % span] ^= static_cast<unsigned char>(1 + rng() % 255);
  };
  // Under the file's own checksum every flip is caught.
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE("flip " + std::to_string(i));
    Bytes b = good;
    flip(b, true);
    const Outcome o = RunOn(b);
    EXPECT_EQ(o.builds, 1u);
    EXPECT_EQ(o.reports, 1u);
  }
  // With the checksum made to match, a flip that breaks a count, a size or an index is
  // still caught; one that does not (a tile's id, a bound) may load. Either way the run
  // goes on and the mesh answers queries.
  int caught = 0;
  for (int i = 0; i < 120; ++i) {
    SCOPED_TRACE("resealed flip " + std::to_string(i));
    Bytes b = good;
    // The first 60 flips hit only tile headers; the other 60 can land anywhere in a tile,
    // including its polygons, detail meshes and tree.
    flip(b, i < 60);
    Reseal(b);
    const Outcome o = RunOn(b);
    EXPECT_EQ(o.builds + o.cacheLoads, 1u);
    // A rebuild must come with exactly one report and a load with none, so damage is never dropped
    // silently and an accepted file is not complained about.
    EXPECT_EQ(o.reports, o.builds);
    caught += static_cast<int>(o.builds);
  }
  // Without this the loop would also pass if the loader accepted all 120 files.
  EXPECT_GT(caught, 0);
}

}  // namespace
