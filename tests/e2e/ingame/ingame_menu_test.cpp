// The in-game menu of the real game: a headless match paused with Escape, the options
// opened and applied, and the settings file found with its six members; with a window,
// the options reach the display and the pictures of the HUD and the panel at three
// screen shapes are written for a look (SPOOKER_KEEP_SHOTS=1 keeps them).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/render/image_io.h"
#include "run_game.h"
#include "xvfb_server.h"

using nlohmann::json;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(InGameMenu, EscapePausesOptionsApplyWritesTheSettingsFileAndContinueResumes) {
  const std::string dir = MakeTempDir("ingame-menu");
  const std::string script = WriteFile(dir, "menu.json", R"([
    {"wait": 0.5},
    {"dump": ["pause"]},
    {"key": "Escape", "action": "press"},
    {"expect": "pause.paused", "equals": true, "timeout": 5},
    {"dump": ["pause"]},
    {"click": "Canvas/InGameMenuPanel/OptionsBtn"},
    {"expect": "pause.options", "equals": true},
    {"set_dropdown": "Canvas/OptionsPanel/Window/Pages/Graphics/AntiAliasing", "value": 3},
    {"set_dropdown": "Canvas/OptionsPanel/Window/Pages/Graphics/VSync", "value": 1},
    {"click": "Canvas/OptionsPanel/Window/ApplyBtn"},
    {"expect": "pause.options", "equals": false},
    {"dump": ["pause", "options"]},
    {"click": "Canvas/InGameMenuPanel/ContinueBtn"},
    {"expect": "pause.paused", "equals": false},
    {"dump": ["pause"]}
  ])");
  const GameRun run = RunGame({"--headless", "--data-dir", dir + "/data", "--scene", "GameMode", "--seed", "7",
                               "--fixed-dt", "0.02", "--frames", "3000", "--script", script});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::vector<json> dumps = run.Dumps();
  ASSERT_EQ(dumps.size(), 4u) << run.out;

  const json& playing = dumps[0]["pause"];
  EXPECT_EQ(playing["paused"], false);
  EXPECT_EQ(playing["pointerCaptured"], true);
  const json& paused = dumps[1]["pause"];
  EXPECT_EQ(paused["paused"], true);
  EXPECT_EQ(paused["menu"], true);
  EXPECT_EQ(paused["controllerEnabled"], false);
  EXPECT_EQ(paused["pointerCaptured"], false);
  EXPECT_EQ(paused["monsterPaused"], true) << "the station's monster stops with the match";

  const json& applied = dumps[2];
  EXPECT_EQ(applied["pause"]["menu"], true);  // back on the pause menu after apply
  EXPECT_EQ(applied["options"]["antiAliasing"], 8);
  EXPECT_EQ(applied["options"]["vSync"], 1);
  EXPECT_EQ(applied["options"]["settingsFileMembers"],
            json::array({"antialiasing", "fullscren", "musicVolume", "resolutionsIndex", "textureQuality", "vSync"}));
  const std::string text = ReadAll(dir + "/data/Assets/GameKit/gamesettings.json");
  EXPECT_EQ(text,
            "{\n  \"antialiasing\": 8,\n  \"fullscren\": false,\n  \"musicVolume\": 0.0,\n"
            "  \"resolutionsIndex\": 0,\n  \"textureQuality\": 0,\n  \"vSync\": 1\n}\n");

  const json& resumed = dumps[3]["pause"];
  EXPECT_EQ(resumed["paused"], false);
  EXPECT_EQ(resumed["controllerEnabled"], true);
  EXPECT_EQ(resumed["pointerCaptured"], true);
  EXPECT_EQ(resumed["pauseButton"], true);

  // The support interstitial was asked for after "SupportAd".
  const GameRun events = RunGame({"--analytics", "--data-dir", dir + "/data"});
  EXPECT_NE(events.out.find("SupportAd"), std::string::npos) << events.out;
}

// With a window: the resolution list holds the display's modes, full screen takes the
// whole screen, and the HUD with the pause menu and the options panel are pictured at
// each screen shape for a look. Overlap itself is checked in the layout unit test. The
// wait after pausing lets the window settle the pointer it has just let go (it reports
// the real one for a few frames, which would move a scripted click).
// A phone's screen may have a camera cut-out: then the safe-area insets too.
struct WindowShape {
  const char* screen;
  const char* safeArea;  // --safe-area, or null
};
void PrintTo(const WindowShape& s, std::ostream* os) { *os << s.screen; }

class InGameMenuWindow : public ::testing::TestWithParam<WindowShape> {};

TEST_P(InGameMenuWindow, FullScreenFillsTheDisplayAndTheMenusArePictured) {
  const std::string screen = GetParam().screen;
  XvfbServer xvfb;
  std::string error;
  ASSERT_TRUE(xvfb.Start(screen + "x24", error)) << error;
  const std::string dir = MakeTempDir("ingame-" + screen + (GetParam().safeArea ? "-cut" : ""));
  // The touch controls held shown: these are the phone's screen shapes.
  const std::string script = WriteFile(dir, "shots.json", R"([
    {"set_pref": "TouchControls", "value": 1},
    {"load_scene": "GameMode"},
    {"wait": 0.3},
    {"key": "Escape", "action": "press"},
    {"expect": "pause.paused", "equals": true},
    {"wait": 0.5},
    {"click": "Canvas/InGameMenuPanel/OptionsBtn"},
    {"expect": "pause.options", "equals": true},
    {"set_toggle": "Canvas/OptionsPanel/Window/Pages/Graphics/Fullscreen", "value": true},
    {"wait": 0.3},
    {"dump": ["options"]},
    {"screenshot": ")" + dir + R"(/options.png"},
    {"click": "Canvas/OptionsPanel/Window/TabKeys"},
    {"wait": 0.1},
    {"screenshot": ")" + dir + R"(/keys.png"},
    {"click": "Canvas/OptionsPanel/Window/CloseBtn"},
    {"wait": 0.1},
    {"screenshot": ")" + dir + R"(/pause.png"},
    {"click": "Canvas/InGameMenuPanel/ContinueBtn"},
    {"wait": 0.3},
    {"screenshot": ")" + dir + R"(/hud.png"}
  ])");
  std::vector<std::string> args{"--data-dir", dir + "/data", "--scene", "GameMode", "--seed",
                                "4",          "--frames",    "3000",    "--script", script};
  if (GetParam().safeArea) args.insert(args.end(), {"--safe-area", GetParam().safeArea});
  const GameRun run = RunGame(args);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::vector<json> dumps = run.Dumps();
  ASSERT_EQ(dumps.size(), 1u) << run.out;
  const std::string w = screen.substr(0, screen.find('x')), h = screen.substr(screen.find('x') + 1);
  EXPECT_EQ(dumps[0]["options"]["fullScreen"], true);
  EXPECT_EQ(std::to_string(dumps[0]["options"]["width"].get<int>()), w);
  EXPECT_EQ(std::to_string(dumps[0]["options"]["height"].get<int>()), h);
  for (const char* shot : {"options", "keys", "pause", "hud"}) {
    int pw = 0, ph = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(render::ReadPng(dir + "/" + shot + ".png", pw, ph, rgba)) << shot;
    EXPECT_EQ(std::to_string(pw), w) << shot;
    EXPECT_EQ(std::to_string(ph), h) << shot;
  }
  if (const char* keep = std::getenv("SPOOKER_KEEP_SHOTS"); !keep || *keep != '1') std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Screens, InGameMenuWindow,
                         ::testing::Values(WindowShape{"1280x720", nullptr}, WindowShape{"2400x1080", nullptr},
                                           WindowShape{"1024x768", nullptr},
                                           // A camera hole at the left edge, the gesture bar below.
                                           WindowShape{"2400x1080", "150,0,0,60"}),
                         [](const auto& info) {
                           std::string n = info.param.screen;
                           for (char& c : n)
                             if (c == 'x') c = '_';
                           return "S" + n + (info.param.safeArea ? "_cutout" : "");
                         });
