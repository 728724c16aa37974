/*
 * Runs the map parser against small inline texts, damaged input and the shipped station map. The
 * inline tests pin exact results: error positions, grid cells, merged rectangles, doorways, lights
 * and world coordinates. The robustness test feeds cut, edited and random text and asks only for a
 * clean error or a grid of consistent size. The StationMap fixture loads the real map afresh for
 * each test and checks layout rules the parser does not enforce, such as room contents, distances
 * and reachability. Helpers for covering, walking and measuring cells are shared by these groups,
 * and cells are (row, column) pairs counted from the north-west corner.
 */
#include "scenes/map_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <queue>
#include <random>
#include <set>
#include <sstream>

namespace {

const std::filesystem::path kStation = std::filesystem::path(SPOOKER_SOURCE_DIR) / "assets/maps/station.map";

// Opens in binary so that line endings reach the parser unchanged. A file that cannot be opened
// gives an empty string rather than an error, so the caller has to check for that.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// How many rectangles cover each cell; a cell covered twice is an overlap.
std::vector<int> Coverage(const MapData& m, const std::vector<MapRect>& rects) {
  // One counter per cell in row-major order: cell (r, c) sits at r * cols + c, the same layout the
  // reachability test uses for its own array.
  std::vector<int> count(static_cast<size_t>(m.rows * m.cols), 0);
  for (const MapRect& r : rects)
    for (int dr = 0; dr < r.rows; ++dr)
      for (int dc = 0; dc < r.cols; ++dc) {
        const int row = r.row + dr, col = r.col + dc;
        EXPECT_TRUE(row >= 0 && row < m.rows && col >= 0 && col < m.cols) << row << "," << col;
        // EXPECT_TRUE records a failure but carries on, so the bounds test is repeated here to
        // keep a rectangle that leaves the grid from writing outside the vector.
        if (row >= 0 && row < m.rows && col >= 0 && col < m.cols) ++count[static_cast<size_t>(row * m.cols + col)];
      }
  return count;
}

// Takes a predicate over MapCell and demands a count of exactly 1 where it holds and 0 elsewhere.
// A gap, an overlap and a rectangle spilling onto the wrong kind of tile therefore all fail, each
// naming its cell.
void ExpectExactCover(const MapData& m, const std::vector<MapRect>& rects, auto wanted) {
  const std::vector<int> count = Coverage(m, rects);
  for (int r = 0; r < m.rows; ++r)
    for (int c = 0; c < m.cols; ++c)
      EXPECT_EQ(count[static_cast<size_t>(r * m.cols + c)], wanted(MapCell{r, c}) ? 1 : 0) << "cell " << r << "," << c;
}

// Doors count as walkable, so floor rectangles run through doorways and the reachability search
// passes them.
bool Walkable(MapTile t) { return t == MapTile::Floor || t == MapTile::Door; }

// Distance in which a diagonal step costs the same as a straight one: from (1, 1) to (3, 2) it is
// max(2, 1) = 2. The reach settings are compared with this measure.
int Chebyshev(MapCell a, MapCell b) { return std::max(std::abs(a.row - b.row), std::abs(a.col - b.col)); }

// Rows 1-3 of a tiny room split by a one-panel door at (2, 3); line numbers 1-6.
constexpr const char* kRoom =
    "[structure]\n"
    "#######\n"
    "#..#..#\n"
    "#..D..#\n"
    "#..#..#\n"
    "#######\n";

// One faulty text and what its error must say. The place has to follow the file name at the start
// of the message, while the word may stand anywhere in it.
struct BadCase {
  std::string text;
  const char* where;  // "line:column"
  const char* word;   // in the message
};

TEST(MapFormatErrors, EachFaultIsReportedWithItsPlace) {
  const std::string room = kRoom;
  // A line's position below its section header is its grid row, so the blank line stands for row 0
  // and the @ lands on (1, 1), a floor cell of kRoom.
  const std::string start = "[items]\n\n.@\n";  // lines 7-9
  const std::vector<BadCase> cases = {
      {"[stuff]\n" + room + start, "1:1", "unknown section"},
      {"[settings]\n[settings]\n", "2:1", "twice"},
      {"name = x\n", "1:1", "before the first section"},
      {"[settings]\nspeed = 3\n", "2:1", "unknown key"},
      {"[settings]\nscale 10\n", "2:1", "key = value"},
      {"[settings]\n  scale = abc\n", "2:11", "malformed number"},
      {"[settings]\nscale = 0\n", "2:9", "positive"},
      {"[settings]\nfogDensity = nan\n", "2:14", "malformed number"},
      {"[settings]\nScreamersCount = 2.5\n", "2:18", "whole number"},
      {"[settings]\nambient = #12345g\n", "2:11", "colour"},
      {"[settings]\nHealth = 10\nHealth = 20\n", "3:1", "twice"},
      {"[zones]\nab = Two letters\n", "2:1", "symbol"},
      {"[zones]\na = One\na = Again\n", "3:1", "twice"},
      {"[lights]\na = strobe\n", "2:5", "light kind"},
      {"[lights]\na = fixed color #fff\n", "2:17", "colour"},
      {"[lights]\nf = flicker smoothing 0\n", "2:23", "smoothing"},
      {"[lights]\nf = fixed min 0.5\n", "2:11", "does not apply"},
      {"[lights]\nf = flicker range\n", "2:13", "missing value"},
      {"[lights]\nf = fixed glow 3\n", "2:11", "unknown light parameter"},
      {"[structure]\n#####\n#.x.#\n#####\n", "3:3", "unknown character"},
      {"[structure]\n#####\n#.\t.#\n#####\n", "3:3", "unknown character"},
      {room + "[items]\n\n.Q\n", "9:2", "unknown character"},
      {room + "[items]\n\n.@.....P\n", "9:8", "longer"},
      {room + "[zone map]\n.\n.\n.\n.\n.\n.\n", "13:1", "more lines"},
      {room + "[items]\n@\n", "8:1", "on a wall"},
      {room + "[items]\n\n.@\n...P\n", "10:4", "on a door"},
      {"[structure]\n####\n#. #\n####\n[items]\n\n.@\n", "3:2", "void"},
      {"[structure]\n###\n#..\n###\n[items]\n\n.@\n", "3:3", "edge"},
      {"[structure]\n#####\n#...#\n#.D.#\n#...#\n#####\n[items]\n\n.@\n", "4:3", "not set in a wall"},
      {"[structure]\n######\n#....#\n#.DD.#\n#.D..#\n######\n[items]\n\n.@\n", "4:3", "straight"},
      {"[structure]\n#####\n#...#\n#DD.#\n#...#\n#####\n[items]\n\n.@\n", "4:2", "not set in a wall"},
      {"[structure]\n#####\n#...#\n##D##\n#.#.#\n#####\n[items]\n\n.@\n", "4:3", "floor to its north and south"},
      {room + start + "[zone map]\n\n.z\n", "12:2", "zone symbol 'z' not defined"},
      {room + start + "[light map]\n\n....q\n", "12:5", "light symbol 'q' not defined"},
      {room + "[items]\n\n.P\n", "7:1", "no player start"},
      {room, "1:1", "no player start"},
      {room + "[items]\n\n.@\n.@\n", "10:2", "second player start"},
      {"[settings]\nname = x\n", "1:1", "no [structure]"},
      {"[structure]\n\n\n", "1:1", "empty"},
      {"[settings]\nscreamerReach = 1\n" + room + "[items]\n\n.@\n\n.S\n", "13:2", "screamer"},
      {"[structure]\n#####\n#...#\n#####\n[items]\n\n.@S\n", "7:3", "screamer"},
      // Sizes out of their sane range: a scale of 1e5 hangs the navmesh build, 1e7
      // runs out of memory, 1e30 overflows.
      {"[settings]\nscale = 1e5\n" + room + start, "2:9", "scale out of range"},
      {"[settings]\nscale = 1e7\n" + room + start, "2:9", "out of range"},
      {"[settings]\nscale = 1e30\n" + room + start, "2:9", "out of range"},
      {"[settings]\nscale = 1e39\n" + room + start, "2:9", "malformed number"},
      {"[settings]\nscale = 0.001\n" + room + start, "2:9", "out of range"},
      {"[settings]\nwallHeight = 1e6\n", "2:14", "out of range"},
      {"[settings]\nagentRadius = 1e-6\n", "2:15", "out of range"},
      {"[settings]\nagentHeight = 5000\n", "2:15", "out of range"},
      {"[settings]\nagentClimb = -1\n", "2:14", "out of range"},
      {"[settings]\nagentSlope = 91\n", "2:14", "out of range"},
      {"[settings]\nfogDensity = 2\n", "2:14", "out of range"},
      {"[settings]\nscreamerReach = 100000\n", "2:17", "out of range"},
      {"[settings]\npages = 1000\n", "2:9", "out of range"},
      {"[settings]\nonline = 2\n", "2:10", "out of range"},
      {"[lights]\na = fixed range 1e9\n", "2:17", "out of range"},
      {"[lights]\na = flicker height 5000\n", "2:20", "out of range"},
      // In range one by one, too fine together: 50 across at a scale of 50 is 2500
      // world units over voxels of 0.25.
      {"[settings]\nscale = 50\nagentRadius = 0.5\n[structure]\n" + std::string(50, '#') + "\n", "3:15", "too large"},
      {"[settings]\nscale = 50\n[structure]\n" + std::string(300, '#') + "\n", "2:9", "too large"},
      {"[structure]\n" + std::string(600, '#') + "\n", "2:513", "longer than 512"},
  };
  for (const BadCase& c : cases) {
    const MapParseResult r = ParseMap(c.text, "bad.map");
    // An assertion that ends the test: if a faulty text is accepted there is no message to
    // compare. The two checks below let the loop go on, so one run lists every mismatch.
    ASSERT_FALSE(r.map) << c.text;
    // rfind with position 0 can match only at the start, which makes this a prefix test. The ": "
    // after the place matters, since otherwise an expected 2:1 would also accept 2:11.
    EXPECT_EQ(r.error.rfind(std::string("bad.map:") + c.where + ": ", 0), 0u) << r.error << "\n--- in ---\n" << c.text;
    EXPECT_NE(r.error.find(c.word), std::string::npos) << r.error << "\n--- in ---\n" << c.text;
  }
}

// The online level's spawn points: a digit in [items] is a point of that group.
TEST(MapFormatSmall, DigitsAreSpawnPointsInTheirGroups) {
  const std::string text = std::string(kRoom) + "[settings]\nbriefing = Briefing_Level3\npages = 12\nonline = 1\n" +
                           "[items]\n\n.@0.10\n.2\n";
  const MapParseResult r = ParseMap(text, "spawn.map");
  // Has to stop the test on failure, because the next line dereferences the result.
  ASSERT_TRUE(r.map) << r.error;
  const MapData& m = *r.map;
  ASSERT_EQ(m.spawnPoints.size(), 4u);
  EXPECT_EQ(m.spawnPoints[0].group, 0);
  // The parentheses around MapCell{1, 2} are needed: braces do not shield a comma from the
  // preprocessor, so the macro would see three arguments.
  EXPECT_EQ(m.spawnPoints[0].cell, (MapCell{1, 2}));
  EXPECT_EQ(m.spawnPoints[1].group, 1);
  EXPECT_EQ(m.spawnPoints[2].cell, (MapCell{1, 5}));
  EXPECT_EQ(m.spawnPoints[3].group, 2);
  EXPECT_TRUE(m.spots.empty()) << "spawn points are not items";
  EXPECT_EQ(m.settings.briefing, "Briefing_Level3");
  EXPECT_EQ(m.settings.pages, 12);
  EXPECT_EQ(m.settings.online, 1);
  // Spawn points stand on floor like every item.
  const MapParseResult onDoor = ParseMap(std::string(kRoom) + "[items]\n\n.@\n...0\n", "spawn.map");
  ASSERT_FALSE(onDoor.map);
  EXPECT_NE(onDoor.error.find("spawn.map:10:4: item '0' on a door"), std::string::npos) << onDoor.error;
}

TEST(MapFormatErrors, AScreamerWithinReachOfADoorIsAccepted) {
  // (2, 1) is two cells from the door at (2, 3): within the default reach of 6.
  const auto r = ParseMap(std::string(kRoom) + "[items]\n\n.@\n.S\n", "ok.map");
  ASSERT_TRUE(r.map) << r.error;
  EXPECT_EQ(r.map->Spots(MapItem::Screamer), std::vector<MapCell>{(MapCell{2, 1})});
}

TEST(MapFormatErrors, UnreadableFileIsNamed) {
  const auto r = LoadMapFile("/nonexistent/dir/nothing.map");
  EXPECT_FALSE(r.map);
  EXPECT_NE(r.error.find("/nonexistent/dir/nothing.map"), std::string::npos) << r.error;
  // A directory exists but is no readable file. On some systems opening one succeeds and only the
  // read fails, so a loader that checked just the open would miss this case.
  const auto dir = LoadMapFile(SPOOKER_SOURCE_DIR);
  EXPECT_FALSE(dir.map);
  EXPECT_NE(dir.error.find("cannot read"), std::string::npos) << dir.error;
}

// Mixes \r\n and \n endings, padded keys, a signed number and a comment in the middle of the
// structure layer. That comment does not use up a row: the layer still has 8 rows, and the line
// after it is row 6. In the other layers blank lines do count, which is how ".x" under [light map]
// reaches row 5.
constexpr const char* kSmall =
    "; a small map\r\n"
    "[settings]\n"
    "name = Small\r\n"
    "scale = 4\n"
    "ambient = #ff8000\n"
    "Health = 80\n"
    "  _viewRadius = +25  \n"
    "\n"
    "[zones]\n"
    "a = Big Room\n"
    "b = Store\n"
    "[lights]\n"
    "f = flicker min 0.2 max 0.8 smoothing 3 range 30 color #ff8000 switched\n"
    "x = fixed intensity 2 height 12\n"
    "[structure]\n"
    "#######\n"
    "#.....#\r\n"
    "#.....#\n"
    "##DD###\n"
    "#...#.#\n"
    "#...D.#\n"
    "; comments may sit inside a layer\n"
    "#...#.#\n"
    "#######\n"
    "\n"
    "[items]\n"
    "\n"
    " P..W\n"
    "..@\n"
    "\n"
    ".B...V\n"
    "...S\n"
    "\n"
    "\n"
    "[zone map]\n"
    "\n"
    ".aaaaa\n"
    ".aaaaa\n"
    "\n"
    ".....b\n"
    ".....b\n"
    ".....b\n"
    "[light map]\n"
    "\n"
    "...f\n"
    "\n"
    "\n"
    "\n"
    ".x\n";

TEST(MapFormatSmall, SettingsLightsAndZones) {
  const auto r = ParseMap(kSmall, "small.map");
  ASSERT_TRUE(r.map) << r.error;
  const MapData& m = *r.map;
  EXPECT_EQ(m.file, "small.map");
  EXPECT_EQ(m.settings.name, "Small");
  EXPECT_EQ(m.settings.scale, 4);
  EXPECT_EQ(m.settings.wallHeight, 40);  // not given: the default
  // Each pair of hex digits is divided by 255, so 80 becomes 128 / 255, and alpha is filled in as
  // 1.
  EXPECT_EQ(m.settings.ambient, (Color{1, 128.0f / 255, 0, 1}));
  // Override returns the value from the file when the key was given, and otherwise the fallback
  // passed in. The first two keys are set in kSmall, so their fallbacks 50 and 3 must be ignored;
  // the third is not set and yields its own fallback.
  EXPECT_EQ(m.settings.Override("Health", 50), 80);
  EXPECT_EQ(m.settings.Override("_viewRadius", 3), 25);
  EXPECT_EQ(m.settings.Override("ChasingTimeot", 2), 2);

  ASSERT_EQ(m.lightKinds.size(), 2u);
  const MapLightKind& f = m.lightKinds.at('f');
  EXPECT_TRUE(f.flicker);
  EXPECT_TRUE(f.switched);
  EXPECT_FLOAT_EQ(f.minIntensity, 0.2f);
  EXPECT_FLOAT_EQ(f.maxIntensity, 0.8f);
  EXPECT_EQ(f.smoothing, 3);
  EXPECT_EQ(f.range, 30);
  EXPECT_EQ(f.color, (Color{1, 128.0f / 255, 0, 1}));
  const MapLightKind& x = m.lightKinds.at('x');
  EXPECT_FALSE(x.flicker);
  EXPECT_FALSE(x.switched);
  EXPECT_EQ(x.intensity, 2);
  EXPECT_EQ(x.height, 12);
  // No range is given for x, so this is the default.
  EXPECT_EQ(x.range, 60);
  ASSERT_EQ(m.lights.size(), 2u);
  EXPECT_EQ(m.lights[0].symbol, 'f');
  EXPECT_EQ(m.lights[0].cell, (MapCell{1, 3}));
  EXPECT_EQ(m.lights[1].symbol, 'x');
  EXPECT_EQ(m.lights[1].cell, (MapCell{5, 1}));

  ASSERT_EQ(m.zones.size(), 2u);
  EXPECT_EQ(m.zones[0].name, "Big Room");
  // The fields are first row, first column, row count, column count. The two ".aaaaa" lines are
  // rows 1 and 2, columns 1 to 5, and must merge into a single rectangle.
  EXPECT_EQ(m.zones[0].rects, std::vector<MapRect>{(MapRect{1, 1, 2, 5})});
  EXPECT_EQ(m.zones[1].name, "Store");
  EXPECT_EQ(m.zones[1].rects, std::vector<MapRect>{(MapRect{4, 5, 3, 1})});
}

TEST(MapFormatSmall, GridRectsDoorwaysAndSpots) {
  const auto r = ParseMap(kSmall, "small.map");
  ASSERT_TRUE(r.map) << r.error;
  const MapData& m = *r.map;
  ASSERT_EQ(m.rows, 8);
  ASSERT_EQ(m.cols, 7);
  EXPECT_EQ(m.Tile({0, 0}), MapTile::Wall);
  EXPECT_EQ(m.Tile({1, 1}), MapTile::Floor);
  EXPECT_EQ(m.Tile({3, 2}), MapTile::Door);
  // Tile answers Void for a cell outside the grid on any side. The walks over the station map
  // below rely on this and do no bounds checks before calling it.
  EXPECT_EQ(m.Tile({-1, 0}), MapTile::Void);
  EXPECT_EQ(m.Tile({0, 7}), MapTile::Void);
  EXPECT_EQ(m.Tile({8, 0}), MapTile::Void);

  ExpectExactCover(m, m.wallRects, [&](MapCell c) { return m.Tile(c) == MapTile::Wall; });
  ExpectExactCover(m, m.floorRects, [&](MapCell c) { return Walkable(m.Tile(c)); });
  // Merged, not one box per cell: 31 wall cells, 25 walkable ones.
  EXPECT_LE(m.wallRects.size(), 10u);
  EXPECT_LE(m.floorRects.size(), 6u);

  ASSERT_EQ(m.doorways.size(), 2u);
  // Door cells side by side in one wall form a single doorway, so the DD in row 3 gives one entry
  // with two cells.
  EXPECT_EQ(m.doorways[0].cells, (std::vector<MapCell>{{3, 2}, {3, 3}}));
  EXPECT_TRUE(m.doorways[0].alongX);  // in an east-west wall: walked through north-south
  EXPECT_EQ(m.doorways[1].cells, (std::vector<MapCell>{{5, 4}}));
  EXPECT_FALSE(m.doorways[1].alongX);

  EXPECT_EQ(m.playerStart, (MapCell{2, 2}));
  // Spots are expected in reading order, row by row and west to east. The player start is held
  // separately and must not appear among them.
  const std::vector<std::pair<MapItem, MapCell>> want = {{MapItem::Page, {1, 1}},
                                                         {MapItem::WalkPoint, {1, 4}},
                                                         {MapItem::Battery, {4, 1}},
                                                         {MapItem::Vent, {4, 5}},
                                                         {MapItem::Screamer, {5, 3}}};
  ASSERT_EQ(m.spots.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(m.spots[i].item, want[i].first) << i;
    EXPECT_EQ(m.spots[i].cell, want[i].second) << i;
  }
  EXPECT_EQ(m.Spots(MapItem::Vent), std::vector<MapCell>{(MapCell{4, 5})});
  EXPECT_TRUE(m.Spots(MapItem::Monster).empty());

  // x = (col + 0.5) × scale, z = (rows - row - 0.5) × scale: row 0 is the north edge.
  const Vec3 c = m.CellCenter({2, 2});
  EXPECT_FLOAT_EQ(c.x, 10);
  EXPECT_FLOAT_EQ(c.y, 0);
  EXPECT_FLOAT_EQ(c.z, 22);
  const Vec3 corner = m.CellCenter({7, 0});
  EXPECT_FLOAT_EQ(corner.x, 2);
  EXPECT_FLOAT_EQ(corner.z, 2);
}

// The least that must hold for arbitrary input: either no map and a non-empty error, or a map
// whose tile array matches its dimensions. Damaged text may happen to stay valid, so both outcomes
// pass.
void ExpectSane(const MapParseResult& r) {
  if (!r.map) {
    EXPECT_FALSE(r.error.empty());
    return;
  }
  EXPECT_EQ(r.map->tiles.size(), static_cast<size_t>(r.map->rows * r.map->cols));
}

TEST(MapFormatRobustness, TruncatedAndMangledInputNeverCrashes) {
  const std::string station = ReadText(kStation);
  ASSERT_FALSE(station.empty());
  // Cuts at every byte within about 200 of either end and at every 13th byte between, which keeps
  // the number of parses down. The bound is inclusive, so the empty text and the whole file are
  // both tried.
  for (size_t n = 0; n <= station.size(); n += (n < 200 || n + 200 > station.size()) ? 1 : 13)
    ExpectSane(ParseMap(std::string_view(station).substr(0, n), "cut.map"));

  // The constant seed makes a failure come back when the same build is run again.
  std::mt19937 rng(1234);
  // Mostly characters that carry meaning in the format, such as tiles, brackets, = and line ends,
  // so edits often give nearly valid text that gets deep into the parser.
  const std::string alphabet = "#.D @CMPBVHXSLOW[]=;\n\r\tabz019#-+e";
  for (int i = 0; i < 300; ++i) {
    std::string mangled = station;
    const int edits = 1 + static_cast<int>(rng() % 20);
    for (int k = 0; k < edits; ++k) {
      const size_t at = rng() % mangled.size();
      switch (rng() % 3) {
        case 0: mangled[at] = alphabet[rng() % alphabet.size()]; break;
        // The count may run past the end of the string; erase stops there.
        case 1: mangled.erase(at, 1 + rng() % 40); break;
        default: mangled.insert(at, 1 + rng() % 5, alphabet[rng() % alphabet.size()]); break;
      }
      // The next edit takes a remainder by the size, so the string must never be left empty.
      if (mangled.empty()) mangled.push_back('[');
    }
    ExpectSane(ParseMap(mangled, "mangled.map"));
  }
  for (int i = 0; i < 300; ++i) {
    std::string noise(rng() % 600, '\0');
    // About one character in four is an arbitrary byte, including zero and values above 127, which
    // are negative where char is signed.
    for (char& ch : noise) ch = (rng() % 4 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    ExpectSane(ParseMap(noise, "noise.map"));
    // Noise alone tends to fail before any section has begun. With the header in front, the same
    // bytes are read as grid rows.
    ExpectSane(ParseMap("[structure]\n" + noise, "noise.map"));
  }
}

// Parses the shipped map again for every test. A fatal failure in SetUp keeps the test body from
// running, so the tests can use map without checking it.
class StationMap : public ::testing::Test {
 protected:
  void SetUp() override {
    const MapParseResult r = LoadMapFile(kStation);
    ASSERT_TRUE(r.map) << r.error;
    map = *r.map;
  }
  int Count(MapItem item) const { return static_cast<int>(map.Spots(item).size()); }
  // Returns the first zone holding the cell, or nullptr for a cell in none, which is how corridors
  // are recognised. The pointer goes into the fixture's map, so it can be compared with the
  // address of an element of map.zones.
  const MapZone* ZoneAt(MapCell c) const {
    for (const MapZone& z : map.zones)
      for (const MapRect& r : z.rects)
        if (c.row >= r.row && c.row < r.row + r.rows && c.col >= r.col && c.col < r.col + r.cols) return &z;
    return nullptr;
  }
  MapData map;
};

TEST_F(StationMap, HoldsWhatTheGameNeeds) {
  EXPECT_EQ(map.settings.scale, 10);
  EXPECT_EQ(map.settings.wallHeight, 40);
  EXPECT_GE(map.rows, 45);
  EXPECT_GE(map.cols, 60);
  EXPECT_GE(map.zones.size(), 8u);
  std::set<std::string> names;
  for (const MapZone& z : map.zones) {
    EXPECT_FALSE(z.rects.empty()) << z.name;
    names.insert(z.name);
  }
  // The set drops duplicates, so equal sizes mean that no two zones share a name.
  EXPECT_EQ(names.size(), map.zones.size());

  EXPECT_GE(map.doorways.size(), 10u);
  EXPECT_GE(
      std::count_if(map.doorways.begin(), map.doorways.end(), [](const MapDoorway& d) { return d.cells.size() == 2; }),
      2);
  // Vents and hiding spots count towards one total, so either may replace the other.
  EXPECT_GE(Count(MapItem::Vent) + Count(MapItem::HidingSpot), 6);
  EXPECT_GE(Count(MapItem::Page), 20);
  EXPECT_GE(Count(MapItem::Battery), 4);
  EXPECT_GE(Count(MapItem::Damage), 2);
  EXPECT_GE(Count(MapItem::Screamer), 4);
  EXPECT_GE(Count(MapItem::WalkPoint), 15);
  EXPECT_GE(Count(MapItem::LightSwitch), 1);
  EXPECT_GE(Count(MapItem::DoorSwitch), 1);
  EXPECT_EQ(Count(MapItem::Crewmate), 1);
  EXPECT_EQ(Count(MapItem::Monster), 1);

  // True if any cell of any doorway lies within reach, diagonals counting as one step. Walls in
  // between are not considered.
  const auto nearDoorway = [&](MapCell c, int reach) {
    for (const MapDoorway& d : map.doorways)
      for (const MapCell x : d.cells)
        if (Chebyshev(x, c) <= reach) return true;
    return false;
  };
  for (const MapCell s : map.Spots(MapItem::Screamer)) {
    EXPECT_TRUE(nearDoorway(s, map.settings.screamerReach)) << s.row << "," << s.col;
    EXPECT_NE(ZoneAt(s), nullptr) << "screamers wait in rooms: " << s.row << "," << s.col;
  }
  for (const MapCell s : map.Spots(MapItem::DoorSwitch))
    EXPECT_TRUE(nearDoorway(s, map.settings.switchReach)) << s.row << "," << s.col;

  // Every room has a walk point, so the monster's patrol reaches all of them.
  for (const MapZone& z : map.zones) {
    const auto points = map.Spots(MapItem::WalkPoint);
    // Compares addresses, not names, so z has to be a reference to the element in map.zones; a
    // copy would never match.
    EXPECT_TRUE(std::any_of(points.begin(), points.end(), [&](MapCell w) { return ZoneAt(w) == &z; })) << z.name;
  }

  // Dark overall; flickering corridor lights; every switched light has a switch in reach.
  EXPECT_LT(map.settings.ambient.r + map.settings.ambient.g + map.settings.ambient.b, 0.1f);
  // Both flags are set from lights placed on the map. A kind that is defined but never placed does
  // not count.
  bool flicker = false, fixed = false;
  for (const MapLight& l : map.lights) {
    // at() finds the kind for every placed light, since the parser rejects a light symbol that has
    // no definition.
    const MapLightKind& kind = map.lightKinds.at(l.symbol);
    flicker = flicker || kind.flicker;
    fixed = fixed || !kind.flicker;
    if (!kind.switched) continue;
    const auto switches = map.Spots(MapItem::LightSwitch);
    EXPECT_TRUE(std::any_of(switches.begin(), switches.end(),
                            [&](MapCell s) { return Chebyshev(s, l.cell) <= map.settings.switchReach; }))
        << "switched light at " << l.cell.row << "," << l.cell.col;
  }
  EXPECT_TRUE(flicker);
  EXPECT_TRUE(fixed);

  // The crewmate and the monster start far from the player.
  const auto far = [&](MapCell c) {
    // Row and column differences are added here, unlike in Chebyshev: 15 rows and 15 columns away
    // is just enough.
    return std::abs(c.row - map.playerStart.row) + std::abs(c.col - map.playerStart.col) >= 30;
  };
  // The count of one is checked above without stopping the test. If the list were empty, at(0)
  // would throw and GoogleTest would report it, where [0] would be undefined.
  EXPECT_TRUE(far(map.Spots(MapItem::Crewmate).at(0)));
  EXPECT_TRUE(far(map.Spots(MapItem::Monster).at(0)));
}

// The walk-in test starts here: in a corridor, a doorway 3-5 cells straight north, a
// named zone right behind it.
TEST_F(StationMap, StartFacesADoorIntoAZone) {
  const MapCell start = map.playerStart;
  EXPECT_EQ(ZoneAt(start), nullptr);
  // North is towards row 0, so the walk lowers the row until it meets something other than floor.
  // If it leaves the grid, row is -1, Tile gives Void and the door assertion fails.
  int row = start.row - 1;
  while (row >= 0 && map.Tile({row, start.col}) == MapTile::Floor) --row;
  ASSERT_EQ(map.Tile({row, start.col}), MapTile::Door);
  // The distance is counted to the door cell itself: from row 20 to a door in row 17 it is 3, with
  // two floor cells between.
  EXPECT_GE(start.row - row, 3);
  EXPECT_LE(start.row - row, 5);
  // Looks just one cell past the door, so the zone must begin directly behind it.
  const MapZone* zone = ZoneAt({row - 1, start.col});
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(zone->name, "Medbay");
}

TEST_F(StationMap, EveryWalkableCellIsReachableFromTheStart) {
  // Flood fill from the player start through the four straight neighbours. Cells that touch only
  // at a corner are not connected, and every door is treated as passable.
  std::vector<char> seen(static_cast<size_t>(map.rows * map.cols), 0);
  std::queue<MapCell> open;
  open.push(map.playerStart);
  seen[static_cast<size_t>(map.playerStart.row * map.cols + map.playerStart.col)] = 1;
  while (!open.empty()) {
    const MapCell c = open.front();
    open.pop();
    for (const MapCell n :
         {MapCell{c.row - 1, c.col}, MapCell{c.row + 1, c.col}, MapCell{c.row, c.col - 1}, MapCell{c.row, c.col + 1}}) {
      // Also rejects neighbours outside the grid, which read as Void, so the index computed next
      // stays in range.
      if (!Walkable(map.Tile(n))) continue;
      char& s = seen[static_cast<size_t>(n.row * map.cols + n.col)];
      if (!s) {
        // Marked when queued rather than when taken out, so no cell enters the queue twice.
        s = 1;
        open.push(n);
      }
    }
  }
  for (int r = 0; r < map.rows; ++r)
    for (int c = 0; c < map.cols; ++c)
      if (Walkable(map.Tile({r, c}))) {
        // Checks each walkable cell separately, so a sealed-off room is reported by all of its
        // cells and can be found on the map.
        EXPECT_TRUE(seen[static_cast<size_t>(r * map.cols + c)]) << r << "," << c;
      }
}

}  // namespace
