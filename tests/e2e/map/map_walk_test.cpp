// A player's first minute in the station, headless at the game's 45 frames a second:
// from the start up the stub to Medbay's door, open it, walk into Medbay (the location
// label changes), step back into the doorway and close the door behind.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "run_game.h"

using nlohmann::json;

namespace {

constexpr const char* kWalk = R"([
  {"wait": 0.5},
  {"dump": ["player", "zone", "door"]},
  {"hold_stick": "MoveJoy", "x": 0, "y": 1, "seconds": 1.5},
  {"expect": "prompt.text", "equals": "Open the door", "timeout": 3},
  {"dump": ["player", "prompt", "door"]},
  {"key": "E", "action": "press"},
  {"expect": "door.panels.0.opened", "equals": true, "timeout": 5},
  {"hold_stick": "MoveJoy", "x": 0, "y": 1, "seconds": 2},
  {"expect": "zone.text", "equals": "Location: Medbay", "timeout": 3},
  {"dump": ["player", "zone", "door"]},
  {"hold_stick": "MoveJoy", "x": 0, "y": -1, "seconds": 1.4},
  {"expect": "prompt.text", "equals": "Close the door", "timeout": 3},
  {"key": "E", "action": "press"},
  {"expect": "door.panels.0.open", "equals": false, "timeout": 3},
  {"wait": 1.5},
  {"dump": ["player", "door"]}
])";

}  // namespace

TEST(MapWalk, ThroughMedbaysDoorIntoMedbayAndTheDoorClosedBehind) {
  const std::string dir = MakeTempDir("map-walk");
  const std::string script = WriteFile(dir, "walk.json", kWalk);
  const GameRun run = RunGame({"--headless", "--data-dir", dir + "/data", "--scene", "GameMode", "--fixed-dt", "0.022",
                               "--seed", "3", "--frames", "3000", "--script", script});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  for (const auto& l : run.ErrLines()) EXPECT_FALSE(l.starts_with("[warn]") || l.starts_with("[error]")) << l;

  const std::vector<json> dumps = run.Dumps();
  ASSERT_EQ(dumps.size(), 4u) << run.out;
  const auto z = [](const json& d) { return d["player"]["position"][2].get<double>(); };
  const auto x = [](const json& d) { return d["player"]["position"][0].get<double>(); };

  // On the floor at the start, nowhere named yet, Medbay's two-panel door shut ahead.
  EXPECT_TRUE(dumps[0]["player"]["grounded"].get<bool>());
  EXPECT_NEAR(x(dumps[0]), 235, 1);
  EXPECT_NEAR(z(dumps[0]), 345, 1);
  EXPECT_EQ(dumps[0]["zone"]["text"], "");
  EXPECT_EQ(dumps[0]["door"]["panels"].size(), 2u);
  EXPECT_EQ(dumps[0]["door"]["panels"][0]["opened"], false);

  // Against the closed door: stopped by it, in its trigger, offered to open it.
  EXPECT_GT(z(dumps[1]), 370);
  EXPECT_LT(z(dumps[1]), 385);
  EXPECT_EQ(dumps[1]["prompt"]["active"], true);

  // Through it and in Medbay, which starts a cell north of the door; both panels up.
  EXPECT_GT(z(dumps[2]), 400);
  EXPECT_NEAR(x(dumps[2]), 235, 1) << "walked straight";
  EXPECT_EQ(dumps[2]["zone"]["text"], "Location: Medbay");
  for (const json& panel : dumps[2]["door"]["panels"]) EXPECT_EQ(panel["opened"], true);

  // Back in the doorway's trigger with the door shut again behind the player.
  EXPECT_GT(z(dumps[3]), 385);
  EXPECT_LT(z(dumps[3]), z(dumps[2]));
  for (const json& panel : dumps[3]["door"]["panels"]) {
    EXPECT_EQ(panel["opened"], false);
    EXPECT_EQ(panel["blocked"], false);
  }
}
