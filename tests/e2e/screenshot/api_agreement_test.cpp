// The real game drawn on desktop OpenGL 3.3 and on OpenGL ES 3.0 (`--gles`, the phones'
// API) from the same seed and script, under a private Xvfb: the start, the menu, the
// options, the station in the flashlight at the start of a match and the monster in the
// beam come out the same on both, pixel for pixel within a rounding (the lit room with
// its lamp is compared in screenshot_test.cpp). A difference shows where one API's shaders or
// formats take another path (a precision, a conversion, a texture format, the
// multisampled resolve) that the statistics of the look tests would let through.
// SPOOKER_KEEP_SHOTS=1 keeps the pictures.

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "engine/render/image_io.h"
#include "gl_apis.h"
#include "picture.h"
#include "run_game.h"
#include "tests/fixtures/windowed_renderer.h"
#include "xvfb_server.h"

namespace {

constexpr const char* kShots[] = {"start", "menu", "options", "station", "monster"};

// The same walk through the game for both APIs; every picture is of a frame the fixed
// time step and the seed decide, so the two runs see the same world. "@" stands for the
// folder of the pictures.
constexpr const char* kScript = R"([
  {"wait": 0.1},
  {"screenshot": "@/start.png"},
  {"click": "ConsentCanvas/ConsentWindow/Panel/AgreeButton"},
  {"expect_log": "SCENE: loaded 'Menu'", "timeout": 10},
  {"expect": "house_ad.initialized", "equals": true},
  {"wait": 0.2},
  {"screenshot": "@/menu.png"},
  {"click": "Canvas/UI/OptionsButton"}, {"wait": 0.2},
  {"screenshot": "@/options.png"},
  {"load_scene": "GameMode"},
  {"expect_log": "SCENE: loaded 'GameMode'", "timeout": 10},
  {"wait": 1},
  {"screenshot": "@/station.png"},
  {"walk_to": "monster", "reach": 45, "timeout": 120},
  {"face": "monster"}, {"wait": 0.05},
  {"screenshot": "@/monster.png"}
])";

std::string Script(const std::string& dir) {
  std::string s = kScript;
  for (size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at + dir.size())) s.replace(at, 1, dir);
  return s;
}

}  // namespace

TEST(GlApiAgreement, TheGameLooksTheSameOnOpenGl33AndOpenGlEs30) {
  std::string error;
  XvfbServer xvfb;
  ASSERT_TRUE(xvfb.Start("1280x720x24", error)) << error;
  HoldMesaToEs30();  // the games started here inherit it
  ShotFolder shots("agreement");
  std::vector<Picture> pictures[2];
  const char* tags[2] = {"gl", "gles"};
  for (int api = 0; api < 2; ++api) {
    SCOPED_TRACE(tags[api]);
    const std::string dir = MakeTempDir(std::string("agreement-") + tags[api]);
    const std::string shotDir = std::filesystem::path(shots.Png(tags[api])).replace_extension().string();
    std::filesystem::create_directories(shotDir);
    const std::string script = WriteFile(dir, "script.json", Script(shotDir));
    std::vector<std::string> args{"--data-dir", dir + "/data", "--seed",   "11",    "--fixed-dt", "0.02",
                                  "--window",   "854x480",     "--frames", "20000", "--script",   script};
    if (api == 1) args.push_back("--gles");
    const GameRun run = RunGame(args);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // The log names the API the context really has: a silent fall-back to desktop GL
    // would compare the desktop with itself.
    const bool es = run.err.find("OpenGL ES 3") != std::string::npos;
    EXPECT_EQ(es, api == 1) << run.err;
    EXPECT_EQ(run.err.find("RENDER: OpenGL error"), std::string::npos) << run.err;
    for (const char* name : kShots) {
      Picture p;
      ASSERT_TRUE(render::ReadPng(shotDir + "/" + name + ".png", p.width, p.height, p.rgba)) << name;
      pictures[api].push_back(std::move(p));
    }
  }
  for (size_t i = 0; i < std::size(kShots); ++i) {
    SCOPED_TRACE(kShots[i]);
    const Picture& gl = pictures[0][i];
    const Picture& es = pictures[1][i];
    ASSERT_EQ(gl.width, es.width);
    ASSERT_EQ(gl.height, es.height);
    ExpectTheSamePicture(kShots[i], gl, es);
  }
}
