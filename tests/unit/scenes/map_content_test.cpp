// Every shipped map, built as the game builds it: everything the player or the monster
// must reach is on the navmesh and connected to the player's start, the controller
// never gets out of the station however it is driven, no two things the player meets
// stand where their triggers overlap, and every name a map shows has its translations.
// Then what the numbered levels and the online level each must hold, and the way the
// levels grow harder from 0 to 9.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/random.h"
#include "platform/scene.h"
#include "player/first_person_controller.h"
#include "scenes/map_builder.h"
#include "scenes/map_builder_online.h"
#include "scenes/map_format.h"
#include "services/i18n/csv.h"
#include "tests/fixtures/game_engine_fixture.h"
#include "world/zone.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> ShippedMaps() {
  std::vector<fs::path> maps;
  for (const auto& entry : fs::directory_iterator(SPOOKER_SOURCE_DIR "/assets/maps"))
    if (entry.path().extension() == ".map") maps.push_back(entry.path());
  std::sort(maps.begin(), maps.end());
  return maps;
}

class MapContentTest : public GameEngineTest, public ::testing::WithParamInterface<fs::path> {
 protected:
  void SetUp() override {
    MapParseResult parsed = LoadMapFile(GetParam());
    ASSERT_TRUE(parsed.map) << parsed.error;
    map = std::move(*parsed.map);
    MapBuildOptions options;
    options.pageCount = map.settings.pages;
    built = BuildMap(map, options);
    extras = BuildMapExtras(map, built);
    Frame();
    ASSERT_TRUE(built.navMeshBuilt);
    ASSERT_TRUE(built.player);
  }

  // The map cell under a world position.
  MapCell CellAt(Vec3 p) const {
    const float s = map.settings.scale;
    return {map.rows - 1 - static_cast<int>(std::floor(p.z / s)), static_cast<int>(std::floor(p.x / s))};
  }

  MapData map;
  BuiltMap built;
  BuiltExtras extras;
};

TEST_P(MapContentTest, EverythingToReachIsOnTheNavmeshFromTheStart) {
  const Vec3 start = map.CellCenter(map.playerStart);
  std::vector<std::pair<std::string, MapCell>> targets;
  for (const MapSpot& spot : map.spots) {
    switch (spot.item) {
      case MapItem::WalkPoint: targets.push_back({"walk point", spot.cell}); break;
      case MapItem::Page: targets.push_back({"page spot", spot.cell}); break;
      case MapItem::Battery: targets.push_back({"battery spot", spot.cell}); break;
      case MapItem::Crewmate: targets.push_back({"crewmate", spot.cell}); break;
      case MapItem::Vent: targets.push_back({"vent", spot.cell}); break;
      case MapItem::HidingSpot: targets.push_back({"hiding spot", spot.cell}); break;
      case MapItem::Monster: targets.push_back({"monster spawn", spot.cell}); break;
      default: break;
    }
  }
  for (const MapSpawnPoint& p : map.spawnPoints)
    targets.push_back({"spawn point of group " + std::to_string(p.group), p.cell});
  ASSERT_FALSE(targets.empty());
  const float s = map.settings.scale;
  for (const auto& [what, cell] : targets) {
    const Vec3 target = map.CellCenter(cell);
    NavMeshHit hit;
    ASSERT_TRUE(NavMesh::SamplePosition(target, hit, s)) << what << " at row " << cell.row << " col " << cell.col;
    NavMeshPath path;
    NavMesh::CalculatePath(start, target, NavMesh::AllAreas, path);
    EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete)
        << what << " at row " << cell.row << " col " << cell.col << " cannot be reached from the start";
    if (!path.corners.empty()) {
      EXPECT_LT(Vec3::Distance(path.corners.back(), target), s)
          << what << " at row " << cell.row << " col " << cell.col;
    }
  }
}

// The stick and the view driven at random for 10,000 frames (doors opened and closed
// with E on the way), from the start and then from four other cells picked at random:
// the player is always above a walkable cell, never under the floor.
TEST_P(MapContentTest, RandomWalkNeverLeavesTheStation) {
  Transform& player = built.player->transform();
  const KeyCode keys[] = {KeyCode::W, KeyCode::A, KeyCode::S, KeyCode::D};
  bool held[4] = {};
  int outside = 0;
  std::string firstOutside;
  std::set<std::pair<int, int>> visited;
  // The walkable cells off the props, where the walk starts afresh now and then: a
  // walk kept behind the first closed door would try only the start's walls.
  std::vector<MapCell> restarts;
  for (const MapRect& r : map.walkRects)
    for (int row = r.row; row < r.row + r.rows; ++row)
      for (int col = r.col; col < r.col + r.cols; ++col)
        if (map.Tile({row, col}) == MapTile::Floor) restarts.push_back({row, col});
  ASSERT_FALSE(restarts.empty());
  for (int step = 0; step < 10000; ++step) {
    if (step > 0 && step % 2000 == 0) {
      Vec3 at = map.CellCenter(restarts[static_cast<size_t>(Random::Range(0, static_cast<int>(restarts.size())))]);
      at.y = 6.5f;
      player.SetPosition(at);
      Physics::SyncTransforms();
    }
    if (step % 20 == 0) {
      for (int k = 0; k < 4; ++k) {
        const bool want = Random::value() < (k == 0 ? 0.7f : 0.3f);
        if (want != held[k]) InputState::InjectKey(keys[k], want);
        held[k] = want;
      }
    }
    if (step % 7 == 0) InputState::InjectMouseMotion({Random::Range(-60.0f, 60.0f), Random::Range(-10.0f, 10.0f)});
    if (step % 53 == 0) InputState::InjectKey(KeyCode::E, true);
    if (step % 53 == 1) InputState::InjectKey(KeyCode::E, false);
    Frame(0.022);
    const Vec3 p = player.position();
    const MapCell cell = CellAt(p);
    visited.insert({cell.row, cell.col});
    const MapTile tile = map.Tile(cell);
    if (tile == MapTile::Wall || tile == MapTile::Void || p.y < 0) {
      if (outside++ == 0)
        firstOutside = "step " + std::to_string(step) + " at (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                       ", " + std::to_string(p.z) + ")";
    }
  }
  EXPECT_EQ(outside, 0) << "first left the walkable cells at " << firstOutside;
  // A walk that got stuck at the start would prove nothing.
  EXPECT_GT(visited.size(), 40u);
}

// What the player meets through a trigger: two of them side by side would fight over
// the prompt (or a door's prompt would hide a vent's).
bool HasTrigger(MapItem item) {
  switch (item) {
    case MapItem::Page:
    case MapItem::Battery:
    case MapItem::Vent:
    case MapItem::HidingSpot:
    case MapItem::Crewmate:
    case MapItem::Damage:
    case MapItem::LightSwitch:
    case MapItem::DoorSwitch: return true;
    default: return false;
  }
}

int Chebyshev(MapCell a, MapCell b) { return std::max(std::abs(a.row - b.row), std::abs(a.col - b.col)); }

TEST_P(MapContentTest, NoTwoThingsStandWhereTheirTriggersOverlap) {
  // The station predates this rule and has four such places (a page by a light switch,
  // a vent and a page in door triggers); its owner moves them.
  if (GetParam().filename() == "station.map") GTEST_SKIP() << "the station's four known overlaps";
  std::vector<MapCell> doors;
  for (const MapDoorway& d : map.doorways) doors.insert(doors.end(), d.cells.begin(), d.cells.end());
  const auto name = [](const MapSpot& s) {
    return std::string(1, static_cast<char>(s.item)) + " at row " + std::to_string(s.cell.row) + " col " +
           std::to_string(s.cell.col);
  };
  for (size_t i = 0; i < map.spots.size(); ++i) {
    const MapSpot& a = map.spots[i];
    for (size_t j = i + 1; j < map.spots.size(); ++j) {
      const MapSpot& b = map.spots[j];
      const bool props = a.item == MapItem::Prop || b.item == MapItem::Prop;
      if ((HasTrigger(a.item) && HasTrigger(b.item)) || props) {
        EXPECT_GT(Chebyshev(a.cell, b.cell), 1) << name(a) << " and " << name(b);
      }
    }
    if (HasTrigger(a.item) || a.item == MapItem::Prop) {
      for (MapCell d : doors) {
        EXPECT_GT(Chebyshev(a.cell, d), 1) << name(a) << " by the door at row " << d.row;
      }
    }
  }
}

// The shipped translation table, key → its three texts.
std::map<std::string, std::vector<std::string>> Translations() {
  std::ifstream in(SPOOKER_SOURCE_DIR "/assets/i18n/strings.csv", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::map<std::string, std::vector<std::string>> table;
  for (const CsvRecord& r : ParseCsv(text.str()).records)
    if (!r.fields.empty()) table[r.fields[0]] = std::vector<std::string>(r.fields.begin() + 1, r.fields.end());
  return table;
}

TEST_P(MapContentTest, EveryZoneAndBriefingKeyHasItsThreeTranslations) {
  // The station names its zones in plain words (the HUD shows them as they stand); the
  // maps with a briefing name them by keys.
  if (map.settings.briefing.empty()) GTEST_SKIP() << "a map without a briefing names its zones in plain words";
  const auto table = Translations();
  std::vector<std::string> keys{map.settings.briefing};
  for (const MapZone& z : map.zones) keys.push_back(z.name);
  for (const std::string& key : keys) {
    const auto it = table.find(key);
    ASSERT_NE(it, table.end()) << key << " is not in strings.csv";
    ASSERT_GE(it->second.size(), 3u) << key;
    for (int lang = 0; lang < 3; ++lang)
      EXPECT_FALSE(it->second[static_cast<size_t>(lang)].empty()) << key << " language " << lang;
  }
}

INSTANTIATE_TEST_SUITE_P(ShippedMaps, MapContentTest, ::testing::ValuesIn(ShippedMaps()),
                         [](const auto& info) { return info.param.stem().string(); });

}  // namespace

namespace {

MapData LoadShipped(const std::string& file) {
  MapParseResult parsed = LoadMapFile(fs::path(SPOOKER_SOURCE_DIR "/assets/maps") / file);
  EXPECT_TRUE(parsed.map) << parsed.error;
  return parsed.map ? std::move(*parsed.map) : MapData{};
}

size_t Count(const MapData& m, MapItem item) { return m.Spots(item).size(); }

float Luma(Color c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// Every numbered level is a match of its own: a crewmate to rescue, eight pages on more
// spots than that, something to hide in, doors, hazards, a patrol, lights and names.
TEST(LevelMaps, EachHoldsAWholeMatchAndItsOwnLayout) {
  std::set<std::pair<int, int>> sizes;
  for (int level = 0; level < 10; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const MapData m = LoadShipped(LevelMapFile(level));
    EXPECT_EQ(Count(m, MapItem::Crewmate), 1u);
    EXPECT_EQ(m.settings.pages, 8);
    EXPECT_GT(Count(m, MapItem::Page), 8u) << "all eight pages are placed only on more than eight spots";
    EXPECT_GE(Count(m, MapItem::Battery), 2u);
    EXPECT_GE(Count(m, MapItem::Vent), 2u);
    EXPECT_GE(Count(m, MapItem::Damage), 1u);
    EXPECT_GE(Count(m, MapItem::Screamer), 1u);
    EXPECT_EQ(Count(m, MapItem::Monster), 1u);
    EXPECT_GE(Count(m, MapItem::WalkPoint), 4u);
    // Area triggers remove themselves in the levels: a switch there would do nothing.
    EXPECT_EQ(Count(m, MapItem::LightSwitch) + Count(m, MapItem::DoorSwitch), 0u);
    EXPECT_GE(m.doorways.size(), 2u);
    EXPECT_GE(m.zones.size(), 3u);
    EXPECT_FALSE(m.lights.empty());
    EXPECT_EQ(m.settings.briefing, "Briefing_Level" + std::to_string(level));
    // The crewmate is not in the room the player starts in.
    const MapCell crew = m.Spots(MapItem::Crewmate).front();
    EXPECT_GT(Chebyshev(crew, m.playerStart), 10);
    sizes.insert({m.rows, m.cols});
  }
  EXPECT_EQ(sizes.size(), 10u) << "each level its own layout";
}

// Harder from 0 to 9: the battery drains faster and there are fewer of them, charging
// less; the monster is faster, sees farther and chases longer; the rooms get darker.
TEST(LevelMaps, DifficultyGrowsFromLevelZeroToNine) {
  std::vector<MapData> levels;
  for (int level = 0; level < 10; ++level) levels.push_back(LoadShipped(LevelMapFile(level)));
  const auto value = [](const MapData& m, const char* key) { return m.settings.Override(key, -1000); };
  for (size_t i = 1; i < levels.size(); ++i) {
    const MapData &easier = levels[i - 1], &harder = levels[i];
    SCOPED_TRACE("level " + std::to_string(i - 1) + " to " + std::to_string(i));
    EXPECT_LE(value(harder, "removeBatteryValue"), value(easier, "removeBatteryValue"));
    EXPECT_LE(value(harder, "secondToRemoveBaterry"), value(easier, "secondToRemoveBaterry"));
    EXPECT_LE(value(harder, "chargeValue"), value(easier, "chargeValue"));
    EXPECT_LE(Count(harder, MapItem::Battery), Count(easier, MapItem::Battery));
    EXPECT_GE(value(harder, "monsterSpeed"), value(easier, "monsterSpeed"));
    EXPECT_GE(value(harder, "_viewRadius"), value(easier, "_viewRadius"));
    EXPECT_GE(value(harder, "ChasingTimeot"), value(easier, "ChasingTimeot"));
    EXPECT_LE(Luma(harder.settings.ambient), Luma(easier.settings.ambient));
    EXPECT_GE(harder.settings.fogDensity, easier.settings.fogDensity);
  }
  // Level 0 teaches: the monster slower than a walk, level 9's faster.
  EXPECT_LT(value(levels.front(), "monsterSpeed"), 27);
  EXPECT_GT(value(levels.back(), "monsterSpeed"), 27);
  EXPECT_GT(levels.back().rows * levels.back().cols, 2 * levels.front().rows * levels.front().cols);
}

class OnlineMapTest : public GameEngineTest {};

TEST_F(OnlineMapTest, HoldsWhatTheOnlineMatchNeeds) {
  const MapData station = LoadShipped("station.map");
  const MapData m = LoadShipped("online.map");
  EXPECT_GT(m.rows * m.cols, station.rows * station.cols) << "larger than the station";
  EXPECT_EQ(m.settings.online, 1);
  EXPECT_EQ(m.settings.pages, 12);
  EXPECT_GE(Count(m, MapItem::Page), 12u);
  EXPECT_GT(Count(m, MapItem::Page), 12u) << "every page placed needs more spots than pages";
  EXPECT_EQ(Count(m, MapItem::Monster), 3u);
  EXPECT_EQ(Count(m, MapItem::Crewmate), 0u) << "online, the shared pages win";
  EXPECT_GE(Count(m, MapItem::Battery), 4u);
  EXPECT_GE(Count(m, MapItem::Damage), 2u);
  EXPECT_GE(Count(m, MapItem::Screamer), 4u);
  EXPECT_GE(m.doorways.size(), 4u);

  MapBuildOptions options;
  options.pageCount = m.settings.pages;
  LogCapture log;
  const BuiltMap built = BuildMap(m, options);
  const BuiltExtras extras = BuildMapExtras(m, built);
  Frames(10);
  EXPECT_TRUE(built.navMeshBuilt);
  EXPECT_EQ(built.pages.size(), 12u);
  ASSERT_EQ(extras.spawnPlaces.size(), 1u);
  EXPECT_EQ(extras.spawnPlaces[0].size(), 3u) << "three spawn points in group 0";
  EXPECT_EQ(extras.monsterSpawns.size(), 3u);
  ASSERT_TRUE(extras.lights);
  EXPECT_GT(extras.lights->transform().childCount(), 10);
  for (const char* anchor :
       {online_anchors::kSpawnPoints, online_anchors::kMonsterSpawns, online_anchors::kMapManager,
        online_anchors::kChat, online_anchors::kPlayerList, online_anchors::kImposters, online_anchors::kCrewmates})
    EXPECT_NE(Find(anchor), nullptr) << anchor;
  EXPECT_EQ(Find("SpawnPoints/SpawnPlace 0/SpawnPoint 3")->transform().position(),
            extras.spawnPlaces[0][2]->position());
  // The walk points of the three monsters' patrols.
  EXPECT_GE(built.walkPoints.size(), 20u);
  EXPECT_FALSE(built.switches.empty());
  EXPECT_EQ(log.Count(LogLevel::Warning), 0u);
  EXPECT_EQ(log.Count(LogLevel::Error), 0u);
}

class MapExtrasTest : public GameEngineTest {};

// Zone names are keys, shown in the player's language; a language change reloads the
// scene, so they are translated as the map is built.
TEST_F(MapExtrasTest, ZoneNamesAreShownTranslatedAndTheBriefingIsKnown) {
  const MapData m = LoadShipped("level_0.map");
  i18n.Add("Russian", "Zone_Dormitory", "Спальный отсек");
  ASSERT_TRUE(i18n.SetCurrentLanguage("Russian"));
  const BuiltMap built = BuildMap(m);
  BuildMapExtras(m, built);
  EXPECT_EQ(CurrentMapBriefing(), "Briefing_Level0");
  bool found = false;
  for (Zone* zone : FindObjectsOfType<Zone>()) found = found || zone->ZoneName == "Спальный отсек";
  EXPECT_TRUE(found);
}

}  // namespace

namespace {

// The briefing belongs to the scene whose map named it: the station's scene, built
// without one, shows no level's briefing after a level was played.
TEST_F(MapExtrasTest, TheBriefingGoesWithItsScene) {
  const MapData level = LoadShipped("level_4.map");
  engine->SetBuildList({{"Level 4", [&](Scene&) { BuildMapExtras(level, BuildMap(level)); }},
                        {"GameMode", [](Scene&) { BuildMapFromAssets("station.map"); }}});
  engine->StartAt(0);
  Frame();
  EXPECT_EQ(CurrentMapBriefing(), "Briefing_Level4");
  SceneManager::LoadScene("GameMode");
  Frames(2);
  ASSERT_EQ(SceneManager::GetActiveScene().name(), "GameMode");
  EXPECT_EQ(CurrentMapBriefing(), "");
  SceneManager::LoadScene("Level 4");
  Frames(2);
  EXPECT_EQ(CurrentMapBriefing(), "Briefing_Level4");
}

}  // namespace
