// The HUD's touch controls on the real game: hidden on a desktop run, shown after a
// touch and hidden again by a key, still working while hidden, and held either way by
// the "TouchControls" preference; the door's prompt names E once a key was used.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "run_game.h"

using nlohmann::json;

// Each test hands one JSON script to a headless run in a fresh data directory, then reads back the
// states that the script dumped. Conditions that need waiting are checked by the script's own
// expect steps, while comparisons between moments are made here on the dumps. The dumps are
// indexed by their order in the script, so adding or moving a dump step shifts the checks below
// it.
TEST(TouchControls, HiddenOnTheDesktopShownAfterATouchAndHiddenAgainByAKey) {
  const std::string dir = MakeTempDir("touch-controls");
  const std::string script = WriteFile(dir, "hud.json", R"([
    {"wait": 0.3},
    {"dump": ["input", "player"]},
    {"hold_stick": "MoveJoy", "x": 0, "y": 1, "seconds": 1.5},
    {"expect": "input.touchControls", "equals": true, "timeout": 1},
    {"expect": "prompt.text", "equals": "Open the door", "timeout": 3},
    {"dump": ["input", "player", "prompt"]},
    {"key": "LeftShift", "action": "press"},
    {"expect": "input.touchControls", "equals": false, "timeout": 1},
    {"expect": "prompt.text", "equals": "E  Open the door", "timeout": 1},
    {"dump": ["input", "prompt"]}
  ])");
  // 900 frames of 0.022 s give 19.8 s, well above the 7.8 s that the waits, the hold and the
  // timeouts add up to. A run cut short by the frame limit exits with 1.
  const GameRun run = RunGame({"--headless", "--data-dir", dir + "/data", "--scene", "GameMode", "--seed", "3",
                               "--fixed-dt", "0.022", "--frames", "900", "--script", script});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::vector<json> dumps = run.Dumps();
  // This has to stop the test on a mismatch, since the checks below index up to dumps[2].
  ASSERT_EQ(dumps.size(), 3u) << run.out;
  EXPECT_EQ(dumps[0]["input"]["touchControls"], false) << "a machine without a touch screen";
  EXPECT_EQ(dumps[0]["input"]["touchScreen"], false);
  EXPECT_EQ(dumps[0]["player"]["scale"][1], 6) << "out of any hiding place";
  EXPECT_EQ(dumps[1]["input"]["device"], "touch");
  const json& before = dumps[0]["player"]["position"];
  const json& after = dumps[1]["player"]["position"];
  // Only x and z count, so a change of height can't pass for walking. The squared distance is
  // compared with 1, which needs no root: 0.6 and 0.9 give 1.17 and pass, whatever the direction.
  const double dx = after[0].get<double>() - before[0].get<double>();
  const double dz = after[2].get<double>() - before[2].get<double>();
  EXPECT_GT(dx * dx + dz * dz, 1.0) << "the stick pressed while hidden moved the player";
  EXPECT_EQ(dumps[1]["prompt"]["active"], true) << "in Medbay's doorway, offered its door";
  EXPECT_EQ(dumps[2]["input"]["device"], "keyboard");
}

// Stored before a match, or chosen in the options panel during one.
TEST(TouchControls, ThePreferenceKeepsThemShownOrHiddenWhateverIsUsed) {
  const std::string dir = MakeTempDir("touch-controls-pref");
  // Each preference is paired with the input that would otherwise switch the controls the other
  // way: 1 with a key, 2 with the stick. The dropdown step has no scene load after it, so it
  // covers a change in the running match.
  const std::string script = WriteFile(dir, "pref.json", R"([
    {"set_pref": "TouchControls", "value": 1},
    {"load_scene": "GameMode"},
    {"wait": 0.3},
    {"key": "LeftShift", "action": "press"},
    {"wait": 0.1},
    {"dump": ["input"]},
    {"set_pref": "TouchControls", "value": 2},
    {"load_scene": "GameMode"},
    {"wait": 0.3},
    {"hold_stick": "MoveJoy", "x": 0, "y": 1, "seconds": 0.2},
    {"wait": 0.1},
    {"dump": ["input"]},
    {"key": "Escape", "action": "press"},
    {"expect": "pause.paused", "equals": true},
    {"click": "Canvas/InGameMenuPanel/OptionsBtn"},
    {"click": "Canvas/OptionsPanel/Window/TabControls"},
    {"set_dropdown": "Canvas/OptionsPanel/Window/Pages/Controls/TouchControls", "value": 1},
    {"expect": "input.touchControls", "equals": true, "timeout": 1}
  ])");
  const GameRun run = RunGame({"--headless", "--data-dir", dir + "/data", "--scene", "GameMode", "--seed", "2",
                               "--fixed-dt", "0.02", "--frames", "900", "--script", script});
  // No dump follows the dropdown step, so its result reaches the test only through the exit code.
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::vector<json> dumps = run.Dumps();
  ASSERT_EQ(dumps.size(), 2u) << run.out;
  // The device shows that the key did register, so the controls stay because of the preference and
  // not because the input was missed.
  EXPECT_EQ(dumps[0]["input"]["device"], "keyboard");
  EXPECT_EQ(dumps[0]["input"]["touchControls"], true) << "forced on";
  EXPECT_EQ(dumps[1]["input"]["device"], "touch");
  EXPECT_EQ(dumps[1]["input"]["touchControls"], false) << "forced off";
}
