// The station's look as a player sees it, drawn for real and judged by pixel statistics,
// never against stored pictures: the flashlight's hot spot outshines the rim of its beam
// at every distance and never burns a near wall white; the station's walls show no tile
// grid; the monster is a dark shape until the beam finds it, and its eyes catch the light.
// SPOOKER_KEEP_SHOTS=1 keeps the pictures in the test's temp directory.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/gl_backend.h"
#include "engine/render/image_io.h"
#include "engine/render/render_system.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "engine/window/window_system.h"
#include "gl_apis.h"
#include "picture.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "scenes/figures.h"
#include "scenes/look.h"
#include "tests/fixtures/windowed_renderer.h"
#include "xvfb_server.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr float kFov = 65;  // the player's camera

void Empty(Scene&) {}

class LookTest : public ::testing::TestWithParam<render::GlApi> {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(xvfb.Start("1280x720x24", error)) << error;
    EngineConfig config;
    config.seed = 3;
    engine = std::make_unique<Engine>(config);
    const WindowedRenderer windowed = InstallWindowedRenderer(*engine, TestWindowOptions(GetParam()), error);
    ASSERT_TRUE(windowed) << error;
    ASSERT_EQ(render::CurrentGlApi(), GetParam()) << render::GlRendererName();
    renderer = windowed.renderer;
    engine->SetBuildList({{"Look", Empty}});
    ASSERT_TRUE(engine->StartAt(0));
    engine->Tick(1.0 / 60);  // the (empty) scene is loaded: what the tests add stays
    // The station's lighting: near black ambient, black fog.
    RenderSettings::SetAmbientLight(Color{0.024f, 0.024f, 0.035f});
    RenderSettings::SetFog(true);
    RenderSettings::SetFogMode(FogMode::ExponentialSquared);
    RenderSettings::SetFogColor(Color::black());
    RenderSettings::SetFogDensity(0.008f);
  }

  void TearDown() override { engine.reset(); }

  // The player's eye at the origin looking along +z, 13.5 above the floor, with the
  // flashlight as the player carries it at full charge (intensity 3) and the film look.
  Camera& MakeEye() {
    GameObject& eye = GameObject::Create("Main Camera");
    eye.SetTag("MainCamera");
    eye.transform().SetPosition({0, 13.5f, 0});
    Camera& camera = eye.AddComponent<Camera>();
    camera.fieldOfView = kFov;
    camera.nearClipPlane = 0.5f;
    camera.farClipPlane = 700;
    eye.AddComponent<PostProcessing>();
    GameObject& spot = GameObject::Create("Spotlight", &eye.transform());
    Light& light = spot.AddComponent<Light>();
    light.type = LightType::Spot;
    light.range = 140;
    light.spotAngle = 55;
    light.color = Color{1.0f, 0.93f, 0.8f, 1};
    light.intensity = 3;
    torch = light;
    return camera;
  }

  GameObject& Box(const char* name, Vec3 position, Vec3 scale, const Material& m) {
    GameObject& go = CreatePrimitive(MeshKind::Box, name, m);
    go.transform().SetPosition(position);
    go.transform().SetLocalScale(scale);
    go.GetComponent<MeshRenderer>()->SetStatic(true);
    return go;
  }

  Picture Shoot(const std::string& name) {
    for (int i = 0; i < 2; ++i) engine->Tick(1.0 / 60);
    const std::string path = shots.Png(name);
    Picture p;
    EXPECT_TRUE(TakeScreenshot(*engine, *renderer, path, p.width, p.height, p.rgba)) << "no screenshot at " << path;
    return p;
  }

  // Pixels of the screen (top-left origin) where a world point shows.
  static void ToScreen(Vec3 world, int& x, int& y) {
    const Vec3 s = Camera::main()->WorldToScreenPoint(world);
    x = static_cast<int>(s.x);
    y = kHeight - static_cast<int>(s.y);
  }

  LogCapture log{false};
  XvfbServer xvfb;
  std::unique_ptr<Engine> engine;
  render::RenderSystem* renderer = nullptr;
  Ref<Light> torch;
  ShotFolder shots{"look-" + GlApiTag(GetParam())};
};

// Mean luma of the pixels between two radii around the middle of the screen.
double RingLuma(const Picture& p, double inner, double outer) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const double r = std::hypot(x + 0.5 - p.width / 2.0, y + 0.5 - p.height / 2.0);
      if (r < inner || r >= outer) continue;
      sum += Picture::Luma(p.At(x, y));
      ++n;
    }
  return n ? sum / n : 0;
}

TEST_P(LookTest, TheBeamHasAHotSpotAtEveryDistanceAndNeverBurnsANearWallWhite) {
  // Off the panels' seam at x 0: the hot spot on a plate, not on a gap.
  MakeEye().transform().SetPosition({6, 13.5f, 0});
  GameObject& wall = Box("Wall", {6, 13.5f, 5}, {400, 200, 1}, station_look::Wall());
  // The beam's edge on the screen: its half-angle against the camera's.
  const double rim = kHeight / 2.0 * std::tan(27.5 * 3.14159265 / 180) / std::tan(kFov / 2 * 3.14159265 / 180);
  for (float distance : {5.0f, 15.0f, 40.0f}) {
    SCOPED_TRACE("wall at " + std::to_string(static_cast<int>(distance)));
    wall.transform().SetPosition({6, 13.5f, distance + 0.5f});
    const Picture p = Shoot("beam-" + std::to_string(static_cast<int>(distance)));
    const double hot = RingLuma(p, 0, rim * 0.12);
    const double body = RingLuma(p, rim * 0.45, rim * 0.55);
    const double edge = RingLuma(p, rim * 0.8, rim * 0.92);
    const double outside = RingLuma(p, rim * 1.15, rim * 1.3);
    EXPECT_GT(hot, edge * 1.8 + 5) << "hot spot " << hot << ", edge " << edge;
    EXPECT_GT(hot, body + 4) << "a hot spot in the middle of the beam, not a flat disc";
    EXPECT_GT(edge, outside + 1) << "the beam's faint rim still shows against the dark";
    // Nothing in the beam clips: the brightest pixel keeps headroom, so the wall's
    // panels and grime still read in the hot spot.
    int brightest = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        for (int c = 0; c < 3; ++c) brightest = std::max(brightest, static_cast<int>(p.At(x, y)[c]));
    EXPECT_LT(brightest, 250);
    if (distance == 5.0f) {
      EXPECT_GT(hot, 120) << "at arm's length the wall is brightly lit";
    }
  }
  EXPECT_EQ(log.Count(LogLevel::Error) + log.Count(LogLevel::Warning), 0u);
}

// A lit wall, its panels seen square on: the autocorrelation of each row's luma (each
// row's slow shading taken away) at the lag of the old tiles' 10 units.
double GridAt(const Picture& p, int lag, int top, int bottom) {
  double total = 0;
  int rows = 0;
  std::vector<double> line(static_cast<size_t>(p.width)), smooth(static_cast<size_t>(p.width));
  for (int y = top; y < bottom; y += 4) {
    for (int x = 0; x < p.width; ++x) line[static_cast<size_t>(x)] = Picture::Luma(p.At(x, y));
    constexpr int kHalf = 40;
    for (int x = 0; x < p.width; ++x) {
      double s = 0;
      int n = 0;
      for (int k = std::max(0, x - kHalf); k <= std::min(p.width - 1, x + kHalf); ++k, ++n)
        s += line[static_cast<size_t>(k)];
      smooth[static_cast<size_t>(x)] = line[static_cast<size_t>(x)] - s / n;
    }
    double num = 0, da = 0, db = 0;
    for (int x = 100; x + lag < p.width - 100; ++x) {
      const double a = smooth[static_cast<size_t>(x)], b = smooth[static_cast<size_t>(x + lag)];
      num += a * b;
      da += a * a;
      db += b * b;
    }
    if (da > 0 && db > 0) {
      total += num / std::sqrt(da * db);
      ++rows;
    }
  }
  return rows ? total / rows : 0;
}

TEST_P(LookTest, ALitWallShowsNoTileGrid) {
  Camera& camera = MakeEye();
  torch->intensity = 0;
  GameObject& sun = GameObject::Create("Room lights");
  Light& even = sun.AddComponent<Light>();
  even.type = LightType::Directional;  // an evenly lit wall: only the surface varies
  even.intensity = 0.9f;
  camera.GetComponent<PostProcessing>()->grain = 0;
  GameObject& wall = Box("Wall", {0, 20, 30.5f}, {600, 40, 1}, station_look::Wall());
  wall.transform().SetPosition({3, 20, 30.5f});
  // The old look: square tiles of 10 units.
  Material tiles(Color{0.42f, 0.46f, 0.52f, 1});
  tiles.mainTexture = Texture::Procedural(TextureKind::Tiles, 64, 3);
  tiles.textureScale = 0.025f;

  // 10 units at 30 units away, in pixels.
  const int lag = static_cast<int>(std::lround(10.0 * kHeight / 2 / (30.0 * std::tan(kFov / 2 * 3.14159265 / 180))));
  // Rows of the wall between 5 and 35 units up (the eye is at 13.5).
  int top = 0, bottom = 0, x = 0;
  ToScreen({0, 33, 30}, x, top);
  ToScreen({0, 6, 30}, x, bottom);
  const Picture station = Shoot("wall-station");
  wall.GetComponent<MeshRenderer>()->SetMaterial(tiles);
  const Picture old = Shoot("wall-tiles");
  const double now = GridAt(station, lag, top, bottom), before = GridAt(old, lag, top, bottom);
  std::printf("autocorrelation at the old tile period (%d px): station walls %.2f, old tiles %.2f\n", lag, now, before);
  EXPECT_GT(before, 0.45) << "the measure sees the old grid";
  EXPECT_LT(now, 0.3) << "the station's walls repeat at no such period";
  EXPECT_GT(station.MeanLuma({0, top, kWidth, bottom - top}), 30) << "the wall is lit";
}

TEST_P(LookTest, TheMonsterIsADarkShapeUntilTheBeamFindsItAndItsEyesCatchTheLight) {
  MakeEye();
  Box("Floor", {0, -1, 60}, {200, 2, 200}, station_look::Floor());
  Box("Back wall", {0, 20, 75}, {200, 40, 1}, station_look::Wall());
  GameObject& lamp = GameObject::Create("Lamp");
  lamp.transform().SetPosition({0, 30, 62});
  Light& l = lamp.AddComponent<Light>();
  l.range = 70;
  l.intensity = 1.1f;
  l.color = Color{1.0f, 0.85f, 0.66f, 1};
  GameObject& monster = GameObject::Create("Monster");
  monster.transform().SetRotation(Quat::Euler(0, 180, 0));  // facing the player
  MakeMonsterFigure(monster.transform(), /*friendly=*/false);

  for (float distance : {10.0f, 40.0f}) {
    SCOPED_TRACE("monster at " + std::to_string(static_cast<int>(distance)));
    const std::string tag = std::to_string(static_cast<int>(distance));
    monster.transform().SetPosition({0, 0, distance});
    int cx = 0, cy = 0, hx = 0, hy = 0, ex = 0, ey = 0;
    ToScreen({0, 12, distance}, cx, cy);
    ToScreen({2.4f, 12, distance}, ex, ey);
    const int half = std::max((ex - cx) / 2, 4);
    const Rect torso{cx - half, cy - half, 2 * half, 2 * half};
    // The wall behind, beside the figure, at the same height.
    const Rect behind{cx + 5 * half, cy - half, 2 * half, 2 * half};

    // The beam turned away: the figure is cut out of the lit wall behind it.
    torch->transform().SetLocalRotation(Quat::Euler(0, 50, 0));
    const Picture dark = Shoot("monster-" + tag + "-dark");
    // The beam on it.
    torch->transform().SetLocalRotation(Quat::Euler(0, 0, 0));
    const Picture lit = Shoot("monster-" + tag + "-lit");
    // And at its face: the player looks up at it, with the beam turned away and on it.
    Transform& eye = Camera::main()->transform();
    eye.SetRotation(Quat::LookRotation(Vec3{0, 19.5f, distance - 2.4f} - eye.position()));
    torch->transform().SetLocalRotation(Quat::Euler(0, 50, 0));
    const Picture eyesDark = Shoot("monster-" + tag + "-eyes-dark");
    torch->transform().SetLocalRotation(Quat::Euler(0, 0, 0));
    const Picture eyes = Shoot("monster-" + tag + "-eyes");
    ToScreen({0, 19.5f, distance - 2.4f}, hx, hy);
    const Rect face{hx - 2 * half, hy - 2 * half, 4 * half, 4 * half};
    eye.SetRotation(Quat{});

    const double darkFigure = dark.MeanLuma(torso), darkBehind = dark.MeanLuma(behind);
    const double litFigure = lit.MeanLuma(torso);
    std::printf("monster at %d: outside the beam %.1f against %.1f behind; in the beam %.1f\n",
                static_cast<int>(distance), darkFigure, darkBehind, litFigure);
    EXPECT_LT(darkFigure, darkBehind - 3) << "a silhouette darker than the room behind it";
    EXPECT_LT(darkFigure, 14) << "barely there in the dark";
    EXPECT_GT(litFigure, darkFigure + 6) << "the beam shows it";
    const int glint = eyes.Count([](const uint8_t* c) { return c[0] > 150; }, face);
    const int glintDark = eyesDark.Count([](const uint8_t* c) { return c[0] > 150; }, face);
    EXPECT_GT(glint, 2) << "its eyes flare in the beam";
    EXPECT_EQ(glintDark, 0) << "and only in the beam";
  }
}

INSTANTIATE_TEST_SUITE_P(BothApis, LookTest, BothGlApis(), GlApiName);

}  // namespace
