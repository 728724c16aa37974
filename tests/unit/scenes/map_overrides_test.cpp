// The maps' per-scene component values: the parser takes each key only within its
// range and no key that no component takes, a shipped level with one bad value loads
// nothing, the builder hands every key to its component, and docs/maps.md lists them.

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/runtime/log_sink.h"
#include "platform/navigation.h"
#include "player/pickup_battery.h"
#include "player/player_behaviour.h"
#include "scenes/map_builder.h"
#include "scenes/map_format.h"
#include "scenes/map_overrides.h"
#include "tests/fixtures/game_engine_fixture.h"
#include "world/ai_controller.h"
#include "world/area_trigger.h"
#include "world/random_screamer_spawner.h"

namespace fs = std::filesystem;

namespace {

// Five rows of seven cells, two small rooms joined by one door. In the items grid the blank line
// stands for row 0, so the start sits at row 1, column 1, on floor. This text is valid as it
// stands, so a refusal can only come from the setting put in front of it.
constexpr const char* kRoom =
    "[structure]\n"
    "#######\n"
    "#..#..#\n"
    "#..D..#\n"
    "#..#..#\n"
    "#######\n"
    "[items]\n"
    "\n"
    ".@\n";

// A file that cannot be opened reads as empty text; both callers then stop at their ASSERT on a
// failed find. Binary mode keeps the bytes as they are, so the edited copy of a level differs only
// where the test changes it.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

MapParseResult ParseSetting(const std::string& line) { return ParseMap("[settings]\n" + line + "\n" + kRoom, "o.map"); }

// The second number of an error is a column counted from 1. For a bad value it is where the value
// starts: _viewRadius is 11 characters and " = " is 3, so -5 starts at column 15. For an unknown
// key it is column 1, the key itself.
struct SettingCase {
  const char* line;   // on line 2 of the file
  const char* error;  // what the message starts with after "o.map:", or null when accepted
};

TEST(MapOverrides, EachKeyIsTakenWithinItsRangeAndAnUnknownOneIsRefused) {
  const SettingCase cases[] = {
      {"_viewRadius = -5", "2:15: _viewRadius out of range (0 to 10000)"},  // a blind monster
      {"_viewRadius = 0", nullptr},
      {"removeBatteryValue = -2", nullptr},
      {"healthMax = 0", "2:13: healthMax out of range (1 to 1000)"},  // the bar would divide by it
      {"secondToRemoveBaterry = 0", "2:25: secondToRemoveBaterry out of range"},
      {"_viewAngle = 180.5", "2:14: _viewAngle out of range (0 to 180)"},
      {"ScreamersCount = 257", "2:18: ScreamersCount out of range (0 to 256)"},
      {"ScreamersCount = 1.5", "2:18: malformed number"},
      {"viewRadius = 3", "2:1: unknown key viewRadius (no component takes it)"},
  };
  for (const SettingCase& c : cases) {
    const MapParseResult r = ParseSetting(c.line);
    if (!c.error) {
      EXPECT_TRUE(r.map) << c.line << ": " << r.error;
      continue;
    }
    ASSERT_FALSE(r.map) << c.line;
    // rfind from position 0 matches only at the start, so a case may give just the beginning of
    // the message, as the secondToRemoveBaterry one does by leaving out the range.
    EXPECT_EQ(r.error.rfind(std::string("o.map:") + c.error, 0), 0u) << c.line << ": " << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << "one line: " << r.error;
  }
  // Every key's bounds are in, and a step past either is out.
  for (const MapOverride& o : MapOverrides()) {
    const std::string key(o.key);
    // Whole keys move by 1 because a fraction would be refused as malformed, not as out of range.
    // ScreamersCount, 0 to 256, is thus tried at 0 and 256, then at -1 and 257.
    const float step = o.whole ? 1.0f : 0.5f;
    // A whole value must be cast first: to_string on a float writes 256.000000.
    const auto text = [&](float v) { return o.whole ? std::to_string(static_cast<int>(v)) : std::to_string(v); };
    for (const float v : {o.min, o.max}) {
      const MapParseResult r = ParseSetting(key + " = " + text(v));
      ASSERT_TRUE(r.map) << key << " = " << v << ": " << r.error;
      EXPECT_FLOAT_EQ(r.map->settings.Override(key, -1), v) << key;
    }
    for (const float v : {o.min - step, o.max + step}) {
      const MapParseResult r = ParseSetting(key + " = " + text(v));
      EXPECT_FALSE(r.map) << key << " = " << v;
      EXPECT_NE(r.error.find(key), std::string::npos) << r.error;
    }
  }
}

// A separate fixture name, since gtest does not let TEST and TEST_F share one suite.
class MapOverridesBuildTest : public GameEngineTest {};

TEST_F(MapOverridesBuildTest, AShippedLevelWithOneValueOutOfRangeIsOneLineAndBuildsNothing) {
  const fs::path level = fs::path(SPOOKER_SOURCE_DIR) / "assets/maps/level_4.map";
  std::string text = ReadText(level);
  // The leading newline ties the match to a line start, and leaves the found position one
  // character before the key.
  const size_t at = text.find("\n_viewRadius = ");
  ASSERT_NE(at, std::string::npos) << "level 4 sets its monster's sight";
  // Counts the newlines up to and including the matched one, plus one. A key on the second line
  // has one newline before it and gives 2.
  const int line = static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at) + 1, '\n')) + 1;
  // Replaces the line's text but keeps its newline, so the line number computed above still holds.
  text.replace(at + 1, text.find('\n', at + 1) - at - 1, "_viewRadius = -5");
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("spooker-overrides-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "level_4.map";
  // The temporary stream closes at the end of this statement, so the whole text is on disk before
  // the builder reads it.
  std::ofstream(file, std::ios::binary) << text;

  LogCapture log;
  MapBuildOptions options;
  // The same option gives the next test its monster, so the missing monster below comes from the
  // refused value.
  options.singlePlayerMatch = true;
  // An absolute name stands for itself under the assets folder.
  const BuiltMap built = BuildMapFromAssets(file.string(), options);
  Frame();
  fs::remove_all(dir);
  EXPECT_EQ(log.Count(LogLevel::Error), 1u);
  EXPECT_TRUE(log.Contains(file.string() + ":" + std::to_string(line) + ":15: _viewRadius out of range"));
  EXPECT_FALSE(built.player);
  EXPECT_FALSE(built.monster);
  EXPECT_TRUE(SceneManager::GetActiveScene().GetRootGameObjects().empty()) << "the scene builds nothing";
}

// A room and a corridor behind a door, with everything the keys set: the player, the
// monster on its walk point, a battery, a light switch and a screamer by the door.
constexpr const char* kEverything = R"(
[settings]
name = Everything
removeBatteryValue = -3
secondToRemoveBaterry = 7
healthMax = 120
batteryMax = 90
playerViewAngle = 35
playerViewRadius = 70
_viewAngle = 66
_viewRadius = 140
ChasingTimeot = 4.5
Health = 75
distanceToPoint = 12
yOffset = 11
ScreamersCount = 1
TimeToReset = 9
monsterSpeed = 31
chargeValue = 44

[structure]
#########
#.......#
#.......#
####D####
#.......#
#.......#
#########

[items]
.........
..S..W.M.
.........
.........
.P..L..B.
..@......
)";

// The readers are plain function pointers, so their lambdas capture nothing and get at the
// components only through the BuiltMap.
struct Applied {
  const char* key;
  float value;  // as kEverything sets it
  float (*read)(const BuiltMap&);
};

TEST_F(MapOverridesBuildTest, EveryKeyReachesTheComponentItNames) {
  MapParseResult parsed = ParseMap(kEverything, "everything.map");
  ASSERT_TRUE(parsed.map) << parsed.error;
  MapBuildOptions options;
  options.singlePlayerMatch = true;
  options.pageCount = 1;
  const BuiltMap built = BuildMap(*parsed.map, options);
  // These must be ASSERTs, as the readers below dereference the pointers and take element 0 of
  // both lists unchecked.
  ASSERT_TRUE(built.playerBehaviour && built.monster && built.screamerSpawner);
  ASSERT_EQ(built.batteries.size(), 1u);
  ASSERT_EQ(built.switches.size(), 1u);
  // One key may have several rows: yOffset is read from both the player and the monster.
  const Applied applied[] = {
      {"removeBatteryValue", -3, [](const BuiltMap& b) { return b.playerBehaviour->removeBatteryValue; }},
      {"secondToRemoveBaterry", 7, [](const BuiltMap& b) { return b.playerBehaviour->secondToRemoveBaterry; }},
      {"healthMax", 120, [](const BuiltMap& b) { return b.playerBehaviour->healthMax; }},
      {"batteryMax", 90, [](const BuiltMap& b) { return b.playerBehaviour->batteryMax; }},
      {"playerViewAngle", 35, [](const BuiltMap& b) { return b.playerBehaviour->_viewAngle; }},
      {"playerViewRadius", 70, [](const BuiltMap& b) { return b.playerBehaviour->_viewRadius; }},
      {"_viewAngle", 66, [](const BuiltMap& b) { return b.monster->_viewAngle; }},
      {"_viewRadius", 140, [](const BuiltMap& b) { return b.monster->_viewRadius; }},
      {"ChasingTimeot", 4.5f, [](const BuiltMap& b) { return b.monster->ChasingTimeot; }},
      {"Health", 75, [](const BuiltMap& b) { return b.monster->Health; }},
      {"distanceToPoint", 12, [](const BuiltMap& b) { return b.monster->distanceToPoint; }},
      {"yOffset", 11, [](const BuiltMap& b) { return b.playerBehaviour->_yOffset.y; }},
      {"yOffset", 11, [](const BuiltMap& b) { return b.monster->_yOffset.y; }},
      {"ScreamersCount", 1, [](const BuiltMap& b) { return static_cast<float>(b.screamerSpawner->ScreamersCount); }},
      {"TimeToReset", 9, [](const BuiltMap& b) { return b.switches[0]->TimeToReset; }},
      {"monsterSpeed", 31,
       [](const BuiltMap& b) { return b.monster->gameObject().GetComponent<NavMeshAgent>()->speed(); }},
      {"chargeValue", 44, [](const BuiltMap& b) { return b.batteries[0]->chargeValue; }},
  };
  std::vector<std::string> checked;
  for (const Applied& a : applied) {
    EXPECT_FLOAT_EQ(a.read(built), a.value) << a.key;
    checked.emplace_back(a.key);
  }
  // The check runs from the parser's list back to the table, so a new key fails here until it has
  // a row above and a value in kEverything.
  for (const MapOverride& o : MapOverrides())
    EXPECT_NE(std::find(checked.begin(), checked.end(), o.key), checked.end()) << o.key << " has no check here";
}

TEST(MapOverrides, DocsListEveryKeyWithItsRange) {
  const std::string docs = ReadText(fs::path(SPOOKER_SOURCE_DIR) / "docs/maps.md");
  for (const MapOverride& o : MapOverrides()) {
    // Backticks and bars pin the whole first cell, so a mention of Health in running text does not
    // count as its row.
    const std::string row = "| `" + std::string(o.key) + "` |";
    const size_t at = docs.find(row);
    ASSERT_NE(at, std::string::npos) << o.key << " is not in docs/maps.md";
    // On a last line without a newline, find returns npos and substr simply stops at the end of
    // the text.
    const std::string line = docs.substr(at, docs.find('\n', at) - at);
    EXPECT_NE(line.find("| " + MapOverrideRange(o) + " |"), std::string::npos) << line;
  }
}

}  // namespace
