// A headless match sent to the background by script, as a phone would: paused through
// its menu, silent, drawing nothing while the frames go on, and back on the pause menu.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "run_game.h"

using nlohmann::json;

TEST(Lifecycle, AMatchSentAwayPausesStopsSoundAndDrawingAndComesBackOnThePauseMenu) {
  const std::string dir = MakeTempDir("lifecycle");
  const std::string script = WriteFile(dir, "away.json", R"([
    {"wait": 0.5},
    {"dump": ["pause", "app", "render", "time"]},
    {"app": "background"},
    {"expect_log": "APP: did_enter_background"},
    {"dump": ["pause", "app", "render", "time"]},
    {"wait": 2},
    {"app": "low_memory"},
    {"expect_log": "AUDIO: low memory"},
    {"dump": ["pause", "app", "render", "time"]},
    {"app": "foreground"},
    {"expect": "app.background", "equals": false},
    {"wait": 0.5},
    {"dump": ["pause", "app", "render"]}
  ])");
  const GameRun run = RunGame({"--headless", "--data-dir", dir + "/data", "--scene", "GameMode", "--seed", "7",
                               "--fixed-dt", "0.02", "--frames", "3000", "--script", script});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::vector<json> d = run.Dumps();
  ASSERT_EQ(d.size(), 4u) << run.out;

  EXPECT_EQ(d[0]["pause"]["paused"], false);
  EXPECT_EQ(d[0]["app"]["background"], false);
  EXPECT_EQ(d[0]["app"]["audioPaused"], false);

  // Away: the pause menu's own pause, the monster's too, and no sound.
  for (const json* away : {&d[1], &d[2]}) {
    EXPECT_EQ((*away)["pause"]["paused"], true);
    EXPECT_EQ((*away)["pause"]["menu"], true);
    EXPECT_EQ((*away)["pause"]["monsterPaused"], true);
    EXPECT_EQ((*away)["app"]["background"], true);
    EXPECT_EQ((*away)["app"]["audioPaused"], true);
  }
  // Frames go on (for the network), none is drawn.
  EXPECT_GT(d[2]["time"]["frame"].get<int>(), d[1]["time"]["frame"].get<int>() + 50);
  EXPECT_EQ(d[2]["render"]["framesDrawn"], d[1]["render"]["framesDrawn"]);

  // Back: drawn again, still on the pause menu.
  EXPECT_EQ(d[3]["pause"]["paused"], true);
  EXPECT_EQ(d[3]["pause"]["menu"], true);
  EXPECT_EQ(d[3]["pause"]["pointerCaptured"], false);
  EXPECT_EQ(d[3]["app"]["audioPaused"], false);
  EXPECT_GT(d[3]["render"]["framesDrawn"].get<int>(), d[2]["render"]["framesDrawn"].get<int>());
  EXPECT_NE(run.err.find("MENU: the match is paused while the game is out of sight"), std::string::npos);
}
