// A small lit scene drawn for real (SDL window, OpenGL, Mesa's software rasteriser on a
// private Xvfb), written to PNG and judged by pixel statistics: the flashlight's cone
// stands out of the dark, a label shows, the glitch pass changes the picture.

#include <gtest/gtest.h>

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
#include "tests/fixtures/windowed_renderer.h"
#include "xvfb_server.h"

namespace {

// Sends the camera's image through the Glitch shader. The material is public so that a test can
// set its parameters between two shots.
class TestGlitch final : public ImageEffect {
 public:
  Material material = Material::WithShader("Glitch");
  void OnRenderImage(const RenderImage& source, const RenderImage& destination) override {
    Graphics::Blit(source, destination, material);
  }
};

Material Surface(Color c, TextureKind texture) {
  Material m(c);
  m.mainTexture = Texture::Procedural(texture, 128, 4);
  m.textureScale = 0.5f;
  return m;
}

GameObject& Box(const char* name, Vec3 position, Vec3 scale, const Material& m, bool isStatic = true) {
  GameObject& go = CreatePrimitive(MeshKind::Box, name, m);
  go.transform().SetPosition(position);
  go.transform().SetLocalScale(scale);
  go.GetComponent<MeshRenderer>()->SetStatic(isStatic);
  return go;
}

// A dark room: the player's camera with the flashlight on a child, a wall ahead, a floor,
// crates, a figure, one weak lamp in a corner and a nickname label above it all.
void BuildLitRoom(Scene&) {
  // Almost black, so that what the pictures show comes from the lights. The check that the room is
  // dark with the torch at 0 depends on it.
  RenderSettings::SetAmbientLight(Color{0.02f, 0.02f, 0.03f});
  RenderSettings::SetFog(true);
  RenderSettings::SetFogMode(FogMode::ExponentialSquared);
  RenderSettings::SetFogDensity(0.04f);
  // Black fog darkens with distance; a lighter colour would lift the corners that the cone is
  // compared with.
  RenderSettings::SetFogColor(Color::black());

  GameObject& player = GameObject::Create("Main Camera");
  player.SetTag("MainCamera");
  player.transform().SetPosition({0, 1.7f, -6});
  Camera& cam = player.AddComponent<Camera>();
  cam.farClipPlane = 100;
  // Starts switched off, so the other tests see the plain picture. The glitch test enables it.
  player.AddComponent<TestGlitch>().SetEnabled(false);
  // Torch() finds this object by the path "Main Camera/Spotlight", so its name and parent must
  // stay as they are.
  GameObject& torch = GameObject::Create("Spotlight", &player.transform());
  torch.transform().SetLocalPosition({0.3f, -0.2f, 0});
  Light& spot = torch.AddComponent<Light>();
  spot.type = LightType::Spot;
  spot.intensity = 3;
  // The back wall stands 12 units ahead of the camera (z from -6 to 6), well within this range.
  spot.range = 30;
  spot.spotAngle = 35;

  GameObject& floor = CreatePrimitive(MeshKind::Plane, "Floor", Surface(Color{0.6f, 0.6f, 0.6f}, TextureKind::Tiles));
  floor.transform().SetLocalScale({3, 1, 3});
  floor.GetComponent<MeshRenderer>()->SetStatic(true);
  const Material wall = Surface(Color{0.75f, 0.75f, 0.75f}, TextureKind::Bricks);
  Box("Back wall", {0, 3, 6}, {30, 6, 0.5f}, wall);
  Box("Left wall", {-7, 3, 0}, {0.5f, 6, 14}, wall);
  Box("Right wall", {7, 3, 0}, {0.5f, 6, 14}, wall);
  Box("Crate", {-3, 0.5f, 3}, {1, 1, 1}, Surface(Color{0.6f, 0.45f, 0.3f}, TextureKind::Noise));
  Box("Crate", {3, 0.5f, 4}, {1, 1, 1}, Surface(Color{0.6f, 0.45f, 0.3f}, TextureKind::Noise));
  GameObject& figure = CreatePrimitive(MeshKind::Crewmate, "Crewmate", Material(Color{0.8f, 0.1f, 0.1f}));
  figure.transform().SetPosition({1.2f, 1, 3});
  figure.transform().SetEulerAngles({0, 200, 0});

  GameObject& lamp = GameObject::Create("Lamp");
  lamp.transform().SetPosition({-5, 2, 1});
  Light& l = lamp.AddComponent<Light>();
  l.color = Color{1, 0.5f, 0.2f};
  l.intensity = 0.4f;
  // The back wall is 5 units further on in z, beyond this range, so the lamp adds nothing to the
  // patch that the torch tests measure.
  l.range = 4;

  GameObject& nick = GameObject::Create("NickName");
  nick.transform().SetPosition({-3.5f, 4, 4});
  TextMesh& label = nick.AddComponent<TextMesh>();
  label.text = "Игрок 1";
  // Green is five times red and blue here, which lets ALabelIsDrawn tell the label's pixels by
  // colour alone.
  label.color = Color{0.2f, 1, 0.2f};
  label.characterSize = 0.8f;
  label.faceCamera = true;
}

class ScreenshotTest : public ::testing::TestWithParam<render::GlApi> {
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
    engine->SetBuildList({{"Lit room", BuildLitRoom}});
    ASSERT_TRUE(engine->StartAt(0));
    for (int i = 0; i < 3; ++i) engine->Tick(1.0 / 60);
  }

  // Ends the engine while the display, the log and the shot folder still exist. Members declared
  // after the engine would otherwise be destroyed before it.
  void TearDown() override { engine.reset(); }

  // Draws the scene as it stands now, so changes must be made before the call. The check is EXPECT
  // because ASSERT cannot be used in a function that returns a value; after a failure the test
  // still goes on.
  Picture Shoot(const std::string& name) {
    const std::string path = shots.Png(name);
    Picture p;
    EXPECT_TRUE(TakeScreenshot(*engine, *renderer, path, p.width, p.height, p.rgba)) << "no screenshot at " << path;
    return p;
  }

  // Both lookups dereference what they find, so the scene must be loaded and keep these names.
  Light& Torch() { return *Find("Main Camera/Spotlight")->GetComponent<Light>(); }
  TestGlitch& Glitch() { return *Find("Main Camera")->GetComponent<TestGlitch>(); }

  LogCapture log{false};
  XvfbServer xvfb;
  std::unique_ptr<Engine> engine;
  render::RenderSystem* renderer = nullptr;
  ShotFolder shots{"shots-" + GlApiTag(GetParam())};
};

}  // namespace

TEST_P(ScreenshotTest, TheFlashlightConeStandsOutOfTheDark) {
  const Picture p = Shoot("cone");
  ASSERT_EQ(p.width, 1280);
  ASSERT_EQ(p.height, 720);
  const double centre = p.MeanLuma(Picture::Centre(p, 0.12));
  double corners = 0;
  for (const Rect& r : Picture::Corners(p, 0.12)) corners += p.MeanLuma(r) / 4;
  EXPECT_GT(centre, 60) << "the lit patch of wall ahead";
  EXPECT_GT(centre, 6 * corners + 1) << "centre " << centre << ", corners " << corners;
  EXPECT_EQ(log.Count(LogLevel::Error), 0u);
}

TEST_P(ScreenshotTest, TheLightsIntensityIsWhatYouSee) {
  // The battery's tiers: full, a tenth left, empty.
  const Rect cone = Picture::Centre(Picture{1280, 720, {}}, 0.3);
  Torch().intensity = 3;
  const double full = Shoot("full").MeanLuma(cone);
  Torch().intensity = 1.35f;
  const double low = Shoot("low").MeanLuma(cone);
  Torch().intensity = 0;
  const double off = Shoot("off").MeanLuma(cone);
  EXPECT_GT(full, low * 1.4) << full << " vs " << low;
  EXPECT_GT(low, off * 3 + 5) << low << " vs " << off;
  EXPECT_LT(off, 12) << "without the torch the room is dark";
}

TEST_P(ScreenshotTest, ALabelIsDrawn) {
  auto green = [](const uint8_t* px) { return px[1] > 120 && px[1] > 2 * px[0] && px[1] > 2 * px[2]; };
  const Picture with = Shoot("label");
  Find("NickName")->GetComponent<TextMesh>()->text.clear();
  const Picture without = Shoot("nolabel");
  EXPECT_GT(with.Count(green), 300);
  EXPECT_LT(without.Count(green), 20);
  // It stands where the label is: above the middle, on the left.
  const Vec3 at = Camera::main()->WorldToScreenPoint({-3.5f, 4, 4});
  EXPECT_GT(with.Count(green, Rect{static_cast<int>(at.x) - 200, 720 - static_cast<int>(at.y) - 60, 400, 120}),
            with.Count(green) * 9 / 10);
}

TEST_P(ScreenshotTest, TheGlitchPassChangesThePicture) {
  const Picture plain = Shoot("plain");
  Glitch().SetEnabled(true);
  const Picture neutral = Shoot("neutral");
  Material& m = Glitch().material;
  m.SetFloat("_Intensity", 1);
  m.SetFloat("_ColorIntensity", 1);
  m.SetFloat("filterRadius", 3);
  m.SetVector("direction", Vec4{0.7f, 0.7f, 0, 0});
  m.SetFloat("flip_up", 0.15f);
  m.SetFloat("flip_down", 0.85f);
  m.SetFloat("displace", 0.2f);
  m.SetFloat("scale", 1);
  m.SetTexture("_DispTex", Texture::Procedural(TextureKind::Displacement, 128, 5));
  const Picture glitched = Shoot("glitched");

  // Through the pass with nothing set, the picture is the camera's own.
  EXPECT_LT(plain.MeanAbsDiff(neutral), 1.0);
  // Where the torch lights the room the glitch moves, splits and dims most pixels.
  const Rect lit = Picture::Centre(plain, 0.4);
  EXPECT_GT(plain.MeanAbsDiff(glitched, lit), 15.0);
  EXPECT_GT(plain.ChangedFraction(glitched, 12, lit), 0.3);
  // The band at the bottom shows the picture upside down: the label turns up there.
  const Rect band{0, 720 - 108, 1280, 108};
  EXPECT_GT(plain.MeanAbsDiff(glitched, band), 4.0);
}

INSTANTIATE_TEST_SUITE_P(BothApis, ScreenshotTest, BothGlApis(), GlApiName);

// Anti-aliasing draws each pass into a multisampled buffer and resolves it onto the
// screen; ES allows that resolve only between buffers of one format, so it is checked
// on both APIs: the same picture, its edges softened, and no GL error.
TEST_P(ScreenshotTest, AntiAliasingSoftensTheEdgesAndNothingElse) {
  const Picture aliased = Shoot("aliased");
  QualitySettings::SetAntiAliasing(4);
  const Picture smooth = Shoot("smooth");
  QualitySettings::SetAntiAliasing(0);
  EXPECT_LT(aliased.MeanAbsDiff(smooth), 2.0) << "the same picture";
  EXPECT_GT(aliased.ChangedFraction(smooth, 4, aliased.Whole()), 0.0005) << "its edges change";
  EXPECT_EQ(log.Count(LogLevel::Error), 0u);
}

// The room in the flashlight and the lamp, with fog and a label, on each API in turn.
TEST(LitRoomOnBothApis, IsTheSamePicture) {
  std::string error;
  XvfbServer xvfb;
  ASSERT_TRUE(xvfb.Start("1280x720x24", error)) << error;
  ShotFolder shots("lit-room");
  Picture pictures[2];
  const render::GlApi apis[2] = {render::GlApi::Desktop33, render::GlApi::Es30};
  for (int i = 0; i < 2; ++i) {
    EngineConfig config;
    config.seed = 3;
    Engine engine(config);
    const WindowedRenderer windowed = InstallWindowedRenderer(engine, TestWindowOptions(apis[i]), error);
    ASSERT_TRUE(windowed) << error;
    ASSERT_EQ(render::CurrentGlApi(), apis[i]);
    engine.SetBuildList({{"Lit room", BuildLitRoom}});
    ASSERT_TRUE(engine.StartAt(0));
    for (int f = 0; f < 3; ++f) engine.Tick(1.0 / 60);
    Picture& p = pictures[i];
    ASSERT_TRUE(TakeScreenshot(engine, *windowed.renderer, shots.Png(GlApiTag(apis[i])), p.width, p.height, p.rgba));
  }
  ExpectTheSamePicture("lit room", pictures[0], pictures[1]);
}
