// A bot plays each numbered level in the real game, headless at 45 frames a second: it
// starts where a player starts, is put by a teleport on a floor cell of the crewmate's
// room two cells from the crewmate (a cell the navmesh joins to the start, which the
// content tests check), walks up to it with the stick and presses E.
//
// The rescue itself (the "report" prompt, "Level N" stored as 1, game time stopped) is
// the player's work; the second test checks it once the player's behaviour is built.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "level_maps.h"
#include "run_game.h"
#include "services/prefs/sqlite_preference_store.h"

using nlohmann::json;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Approach {
  Vec3 from;         // where the bot is put
  float yaw = 0;     // facing the crewmate
  std::string zone;  // the English name of the crewmate's room
};

// A free floor cell two cells from the crewmate in one of the four directions, with the
// cell between free as well, inside the crewmate's zone.
bool FindApproach(const MapData& m, Approach& out) {
  const MapCell crew = m.Spots(MapItem::Crewmate).front();
  const auto free = [&](MapCell c) {
    if (m.Tile(c) != MapTile::Floor) return false;
    for (const MapSpot& s : m.spots)
      if (s.cell == c) return false;
    return !(c == m.playerStart);
  };
  const MapZone* zone = nullptr;
  for (const MapZone& z : m.zones)
    for (const MapRect& r : z.rects)
      if (crew.row >= r.row && crew.row < r.row + r.rows && crew.col >= r.col && crew.col < r.col + r.cols) zone = &z;
  if (!zone) return false;
  const auto inZone = [&](MapCell c) {
    for (const MapRect& r : zone->rects)
      if (c.row >= r.row && c.row < r.row + r.rows && c.col >= r.col && c.col < r.col + r.cols) return true;
    return false;
  };
  static constexpr int kDr[] = {1, -1, 0, 0};
  static constexpr int kDc[] = {0, 0, 1, -1};
  for (int k = 0; k < 4; ++k) {
    const MapCell near{crew.row + kDr[k], crew.col + kDc[k]};
    const MapCell far{crew.row + 2 * kDr[k], crew.col + 2 * kDc[k]};
    if (!free(near) || !free(far) || !inZone(far)) continue;
    out.from = m.CellCenter(far);
    out.from.y = 6.5f;
    const Vec3 to = m.CellCenter(crew);
    out.yaw = static_cast<float>(std::atan2(to.x - out.from.x, to.z - out.from.z) * 180.0 / kPi);
    out.zone = zone->name;
    return true;
  }
  return false;
}

std::string Script(const Approach& a, const std::string& zoneText) {
  const json steps = json::array({
      json{{"wait", 0.5}},
      // The level's briefing holds the player still until it has faded.
      json{{"expect", "match.player.paused"}, {"equals", false}, {"timeout", 10}},
      json{{"wait", 0.2}},
      json{{"dump", {"scene", "game_manager", "player"}}},
      json{{"teleport", {a.from.x, a.from.y, a.from.z}}, {"yaw", a.yaw}},
      json{{"wait", 0.3}},
      json{{"expect", "zone.text"}, {"equals", zoneText}, {"timeout", 5}},
      json{{"hold_stick", "MoveJoy"}, {"x", 0}, {"y", 1}, {"seconds", 0.35}},
      json{{"wait", 0.3}},
      json{{"dump", {"player", "zone", "prompt"}}},
      json{{"key", "E"}, {"action", "press"}},
      // A rescue stops game time, so this waits on the time scale, not on game time.
      json{{"expect", "time.timeScale"}, {"equals", 0}, {"timeout", 5}},
      json{{"dump", {"player", "time"}}},
  });
  return steps.dump();
}

}  // namespace

class LevelBot : public ::testing::TestWithParam<int> {};

TEST_P(LevelBot, ReachesTheCrewmateFromTheStartAndInteracts) {
  const int level = GetParam();
  const MapData m = LoadLevel(level);
  Approach a;
  ASSERT_TRUE(FindApproach(m, a)) << "no free cell two cells from the crewmate in its room";
  const std::string zoneText = English("Location") + English(a.zone);

  const std::string dir = MakeTempDir("level-bot");
  const std::string script = WriteFile(dir, "bot.json", Script(a, zoneText));
  const std::string scene = "Level " + std::to_string(level);
  const GameRun run = RunGame({"--headless", "--data-dir", dir + "/data", "--scene", scene, "--fixed-dt", "0.022",
                               "--seed", "5", "--frames", "1500", "--script", script});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  for (const auto& l : run.ErrLines()) EXPECT_FALSE(l.starts_with("[warn]") || l.starts_with("[error]")) << l;

  const std::vector<json> dumps = run.Dumps();
  ASSERT_EQ(dumps.size(), 3u) << run.out;
  EXPECT_EQ(dumps[0]["scene"]["name"], scene);
  ASSERT_FALSE(dumps[0]["player"].is_null()) << "the level has its player";
  EXPECT_TRUE(dumps[0]["player"]["grounded"].get<bool>()) << "on the floor at the start";
  const Vec3 start = m.CellCenter(m.playerStart);
  EXPECT_NEAR(dumps[0]["player"]["position"][0].get<double>(), start.x, 1);
  EXPECT_NEAR(dumps[0]["player"]["position"][2].get<double>(), start.z, 1);

  // Up to the crewmate: within its trigger (16 across), in its room.
  const Vec3 crew = m.CellCenter(m.Spots(MapItem::Crewmate).front());
  const json& at = dumps[1]["player"]["position"];
  const double dx = at[0].get<double>() - crew.x, dz = at[2].get<double>() - crew.z;
  EXPECT_LT(std::sqrt(dx * dx + dz * dz), 11.0) << "the bot stopped short of the crewmate";
  EXPECT_EQ(dumps[1]["zone"]["text"], zoneText);
}

// The rescue as the player's behaviour makes it: the "report" prompt at the crewmate,
// E, then game time stopped (the win step), "Level N" stored as 1 and the level's win
// reported.
TEST_P(LevelBot, RescuesTheCrewmate) {
  const int level = GetParam();
  const MapData m = LoadLevel(level);
  Approach a;
  ASSERT_TRUE(FindApproach(m, a));
  const std::string zoneText = English("Location") + English(a.zone);
  json steps = json::parse(Script(a, zoneText));
  // Before E: the prompt; after it: time stopped.
  steps.insert(steps.begin() + 10, json{{"expect", "prompt.text"}, {"contains", English("report")}, {"timeout", 5}});
  const std::string dir = MakeTempDir("level-rescue");
  const std::string script = WriteFile(dir, "bot.json", steps.dump());
  const std::string scene = "Level " + std::to_string(level);
  const GameRun run = RunGame({"--headless", "--data-dir", dir + "/data", "--scene", scene, "--fixed-dt", "0.022",
                               "--seed", "5", "--frames", "1500", "--script", script});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  // The level's progress, stored under the scene's name.
  const SqlitePreferenceStore prefs(std::filesystem::path(dir) / "data" / SqlitePreferenceStore::kFileName);
  EXPECT_EQ(prefs.GetInt(scene, 0), 1);
  EXPECT_EQ(AnalyticsEvents(dir + "/data"), (std::vector<std::string>{"WinLevel " + scene, "Win AD"}));
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelBot, ::testing::Range(0, 10),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

// The online level before the online components: it builds, and a player walks it
// headless from its start through the Barracks without a warning.
TEST(OnlineLevel, BuildsAndIsWalkableWithoutAWarning) {
  const std::string dir = MakeTempDir("online-walk");
  const std::string script = WriteFile(dir, "walk.json", R"([
    {"wait": 0.5},
    {"dump": ["scene", "player", "zone"]},
    {"hold_stick": "MoveJoy", "x": 0, "y": 1, "seconds": 2},
    {"drag": "Canvas/Panel", "by": [300, 0], "seconds": 0.5},
    {"hold_stick": "MoveJoy", "x": 0, "y": 1, "seconds": 2},
    {"dump": ["player", "zone"]}
  ])");
  const GameRun run = RunGame({"--headless", "--data-dir", dir + "/data", "--scene", "OnlineGame", "--fixed-dt",
                               "0.022", "--seed", "5", "--frames", "1500", "--script", script});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  for (const auto& l : run.ErrLines()) EXPECT_FALSE(l.starts_with("[warn]") || l.starts_with("[error]")) << l;
  const std::vector<json> dumps = run.Dumps();
  ASSERT_EQ(dumps.size(), 2u) << run.out;
  EXPECT_EQ(dumps[0]["scene"]["buildIndex"], 14);
  EXPECT_EQ(dumps[0]["zone"]["text"], English("Location") + English("Zone_Barracks"));
  const auto& a = dumps[0]["player"]["position"];
  const auto& b = dumps[1]["player"]["position"];
  const double moved = std::hypot(b[0].get<double>() - a[0].get<double>(), b[2].get<double>() - a[2].get<double>());
  EXPECT_GT(moved, 40) << "the player walked";
  EXPECT_TRUE(dumps[1]["player"]["grounded"].get<bool>());
}
