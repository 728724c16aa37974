// The station as a player sees it (the real game in a window on a private Xvfb, Mesa's
// software GL): at the start the flashlight's cone, Medbay's door in it and the HUD's
// controls; in a corridor, the glitch of a damage volume visibly bending the picture.
// Judged by pixel statistics of regions, never against a stored image.
// SPOOKER_KEEP_SHOTS=1 keeps the pictures in the test's temp directory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/render/image_io.h"
#include "picture.h"
#include "run_game.h"
#include "xvfb_server.h"

namespace {

Picture Load(const std::string& path) {
  Picture p;
  EXPECT_TRUE(render::ReadPng(path, p.width, p.height, p.rgba)) << path;
  return p;
}

// The HUD is laid out on 1920×1080 and scaled to the 1280×720 window: 2/3.
Rect Hud(int x, int y, int w, int h) { return {x * 2 / 3, y * 2 / 3, w * 2 / 3, h * 2 / 3}; }

int Pale(const Picture& p, Rect r) {
  return p.Count([](const uint8_t* c) { return Picture::Luma(c) > 170; }, r);
}

}  // namespace

TEST(MapScreenshot, TheStartShowsTheConeTheDoorAndTheHudAndTheGlitchBendsACorridor) {
  XvfbServer xvfb;
  std::string error;
  ASSERT_TRUE(xvfb.Start("1280x720x24", error)) << error;
  const std::string dir = MakeTempDir("map-shots");
  const std::string script = WriteFile(dir, "shots.json", R"([
    {"wait": 0.6},
    {"screenshot": ")" + dir + R"(/desktop.png"},
    {"drag": "Canvas/Panel", "by": [0, 0], "seconds": 0},
    {"wait": 0.1},
    {"screenshot": ")" + dir + R"(/start.png"},
    {"teleport": [345, 6.1, 335], "yaw": 90},
    {"wait": 0.3},
    {"screenshot": ")" + dir + R"(/corridor.png"},
    {"glitch": true},
    {"wait": 0.3},
    {"screenshot": ")" + dir + R"(/glitch.png"}
  ])");
  const GameRun run = RunGame(
      {"--data-dir", dir + "/data", "--scene", "GameMode", "--seed", "4", "--frames", "2000", "--script", script});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  const Picture start = Load(dir + "/start.png");
  ASSERT_EQ(start.width, 1280);
  // The cone: the middle of the view is lit, the dark beside it is not.
  const Rect middle{480, 200, 320, 300};
  const Rect besideLeft{0, 150, 200, 250};
  EXPECT_GT(start.MeanLuma(middle), 40.0);
  EXPECT_LT(start.MeanLuma(besideLeft), 12.0);
  // Medbay's door fills the cone: its warm hazard stripes.
  const int stripes =
      start.Count([](const uint8_t* c) { return c[0] > 90 && c[0] > c[2] + 50 && c[1] > c[2] + 20; }, middle);
  EXPECT_GT(stripes, middle.w * middle.h / 10) << "no door in the light";
  // A desktop run shows no touch controls until a finger touches the screen.
  const Picture desktop = Load(dir + "/desktop.png");
  EXPECT_LT(desktop.Count([](const uint8_t* c) { return Picture::Luma(c) > 100; }, Hud(170, 740, 240, 240)), 200)
      << "movement stick before a touch";
  EXPECT_LT(Pale(desktop, Hud(1610, 780, 200, 200)), 200) << "interact button before a touch";
  EXPECT_GT(Pale(desktop, Hud(1780, 30, 110, 110)), 500) << "the pause button stays";
  // The HUD after the touch: stick, interact and flashlight buttons, pause button, battery bar.
  EXPECT_GT(start.Count([](const uint8_t* c) { return Picture::Luma(c) > 100; }, Hud(170, 740, 240, 240)), 2000)
      << "movement stick";
  EXPECT_GT(Pale(start, Hud(1610, 780, 200, 200)), 2000) << "interact button";
  EXPECT_GT(Pale(start, Hud(1430, 810, 150, 150)), 800) << "flashlight button";
  EXPECT_GT(Pale(start, Hud(1780, 30, 110, 110)), 500) << "pause button";
  EXPECT_GT(start.Count([](const uint8_t* c) { return c[0] > 120 && c[1] < 60; }, Hud(100, 30, 420, 50)), 1500)
      << "battery bar";

  const Picture corridor = Load(dir + "/corridor.png");
  const Picture glitch = Load(dir + "/glitch.png");
  const Rect view{300, 100, 680, 450};
  EXPECT_GT(corridor.MeanLuma(view), 15.0) << "the corridor is lit by the flashlight";
  EXPECT_GT(glitch.ChangedFraction(corridor, 6, view), 0.05) << "the glitch changed nothing";

  if (const char* keep = std::getenv("SPOOKER_KEEP_SHOTS"); !keep || *keep != '1') {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
}
