// A numbered level is a whole single-player match, with the values its map gives: the
// real game headless at 45 frames a second, put by teleports where a test needs it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "level_maps.h"
#include "run_game.h"

using nlohmann::json;

namespace {

struct LevelRun {
  GameRun run;
  std::vector<json> dumps;
  std::vector<std::string> events;
};

// The steps that wait for the briefing to let the player go.
json Briefed() {
  return json::array(
      {json{{"wait", 0.5}}, json{{"expect", "match.player.paused"}, {"equals", false}, {"timeout", 15}}});
}

LevelRun Play(const std::string& tag, int level, json steps, const std::string& seed = "5") {
  LevelRun r;
  const std::string dir = MakeTempDir(tag);
  const std::string script = WriteFile(dir, "script.json", steps.dump());
  r.run = RunGame({"--headless", "--data-dir", dir + "/data", "--scene", "Level " + std::to_string(level), "--fixed-dt",
                   "0.022", "--seed", seed, "--frames", "20000", "--script", script});
  r.dumps = r.run.Dumps();
  r.events = AnalyticsEvents(dir + "/data");
  return r;
}

json At(const MapData& m, MapCell cell) {
  const Vec3 c = m.CellCenter(cell);
  return json::array({c.x, 6.5, c.z});
}

void ExpectNoWarnings(const GameRun& run) {
  for (const auto& l : run.ErrLines()) EXPECT_FALSE(l.starts_with("[warn]") || l.starts_with("[error]")) << l;
}

}  // namespace

// Every level starts its match: the monster at its spawn with the level's speed, and the
// spawner has armed the level's count of screamers.
class LevelMatch : public ::testing::TestWithParam<int> {};

TEST_P(LevelMatch, StartsWithItsMonsterAndArmedScreamers) {
  const int level = GetParam();
  const MapData m = LoadLevel(level);
  json steps = Briefed();
  steps.push_back(json{{"dump", {"match"}}});
  const LevelRun r = Play("level-start", level, steps);
  ASSERT_EQ(r.run.exitCode, 0) << r.run.out << r.run.err;
  ExpectNoWarnings(r.run);
  ASSERT_EQ(r.dumps.size(), 1u);
  const json& match = r.dumps[0]["match"];
  ASSERT_FALSE(match["monster"].is_null()) << "the level has its monster";
  EXPECT_EQ(match["monster"]["active"], true);
  EXPECT_EQ(match["monster"]["dead"], false);
  EXPECT_FLOAT_EQ(match["monster"]["defSpeed"].get<float>(), m.settings.Override("monsterSpeed", -1));
  const int screamers = static_cast<int>(m.Spots(MapItem::Screamer).size());
  const int count = static_cast<int>(m.settings.Override("ScreamersCount", -1));
  EXPECT_EQ(match["screamers"]["total"], screamers);
  EXPECT_EQ(match["screamers"]["armed"], std::min(count, screamers));
  EXPECT_EQ(match["pages"].size(), static_cast<size_t>(m.settings.pages));
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelMatch, ::testing::Range(0, 10),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

// Walking into the monster of a level ends in the death menu and reports the level lost.
TEST(LevelMatch, TheMonsterKillsAndTheLevelIsLost) {
  json steps = Briefed();
  steps.push_back(json{{"walk_to", "monster"}, {"until", "dead"}, {"timeout", 300}});
  steps.push_back(json{{"wait", 1}});
  steps.push_back(json{{"dump", {"match"}}});
  const LevelRun r = Play("level-death", 0, steps);
  ASSERT_EQ(r.run.exitCode, 0) << r.run.out << r.run.err;
  ASSERT_EQ(r.dumps.size(), 1u);
  const json& after = r.dumps[0]["match"];
  EXPECT_EQ(after["player"]["dead"], true);
  EXPECT_EQ(after["menus"]["pause"], true) << "the death menu";
  EXPECT_LT(after["monster"]["distance"].get<double>(), 40) << "killed by its touch";
  EXPECT_EQ(r.events, (std::vector<std::string>{"Lose Level 0", "Lose AD"}));
}

// A battery of a draining level offers itself and charges by the level's value; a leak
// hurts the player standing in it.
TEST(LevelMatch, ABatteryChargesAndALeakHurts) {
  constexpr int kLevel = 9;  // the fastest drain, so the charge shows soon
  const MapData m = LoadLevel(kLevel);
  const float charge = m.settings.Override("chargeValue", -1);
  json steps = Briefed();
  steps.push_back(json{{"expect", "match.player.battery"}, {"at_most", 98}, {"timeout", 20}});
  steps.push_back(json{{"teleport", At(m, m.Spots(MapItem::Battery).front())}, {"yaw", 0}});
  steps.push_back(json{{"expect", "prompt.text"}, {"contains", English("GetBattery")}, {"timeout", 2}});
  steps.push_back(json{{"dump", {"match"}}});
  steps.push_back(json{{"key", "E"}, {"action", "press"}});
  steps.push_back(json{{"wait", 0.2}});
  steps.push_back(json{{"dump", {"match"}}});
  steps.push_back(json{{"teleport", At(m, m.Spots(MapItem::Damage).front())}, {"yaw", 0}});
  steps.push_back(json{{"wait", 2.5}});
  steps.push_back(json{{"dump", {"match"}}});
  const LevelRun r = Play("level-items", kLevel, steps);
  ASSERT_EQ(r.run.exitCode, 0) << r.run.out << r.run.err;
  ASSERT_EQ(r.dumps.size(), 3u);
  const double before = r.dumps[0]["match"]["player"]["battery"].get<double>();
  EXPECT_NEAR(r.dumps[1]["match"]["player"]["battery"].get<double>(), before + charge, 0.01);
  EXPECT_EQ(r.dumps[1]["match"]["player"]["health"], 100);
  // Two ticks of 20 in 2.5 s.
  EXPECT_EQ(r.dumps[2]["match"]["player"]["health"], 60);
}

// The placer hides the pages among the level's spots by the seed: the same seed the same
// way, another seed another way.
TEST(LevelMatch, TheSeedHidesThePages) {
  const auto places = [](const std::string& seed) {
    json steps = Briefed();
    steps.push_back(json{{"dump", {"match"}}});
    const LevelRun r = Play("level-seed-" + seed, 2, steps, seed);
    EXPECT_EQ(r.run.exitCode, 0) << r.run.err;
    json positions = json::array();
    if (!r.dumps.empty())
      for (const json& page : r.dumps[0]["match"]["pages"]) positions.push_back(page["position"]);
    return positions;
  };
  const json first = places("7");
  EXPECT_EQ(first.size(), 8u);
  EXPECT_EQ(places("7"), first);
  EXPECT_NE(places("8"), first);
}

// The careful bot (hiding from the monster on the way) rescues the crewmate of the first
// level on this seed, and the level reports its win.
TEST(LevelMatch, TheCarefulBotRescuesTheCrewmate) {
  json steps = Briefed();
  steps.push_back(json{{"walk_to", "Items/Crewmate"}, {"careful", true}, {"reach", 5}, {"timeout", 400}});
  steps.push_back(json{{"key", "E"}, {"action", "press"}});
  steps.push_back(json{{"expect", "match.player.won"}, {"equals", true}, {"timeout", 3}});
  const LevelRun r = Play("level-bot", 0, steps, "1");
  ASSERT_EQ(r.run.exitCode, 0) << r.run.out << r.run.err;
  EXPECT_EQ(r.events, (std::vector<std::string>{"WinLevel Level 0", "Win AD"}));
}
