// Display, quality, pointer and lighting settings, and the renderer's bookkeeping, as a
// headless run sees them: values kept, the window (when there is one) told.

#include "render_fixture.h"

namespace {

// Screen, quality, cursor and lighting values are set on an engine without a window and read back,
// with a recording driver attached where it matters what a window would be told. The driver's
// state pointer must be set before the first mode change, because ApplyMode writes the new size
// through it, and Screen then reports that size. The last tests start from an engine with no
// RenderSystem at all, and one of them adds it later to see that existing components are found.
class FakeDisplay final : public render::DisplayDriver {
 public:
  void ApplyMode(int width, int height, bool fullScreen) override {
    modes.push_back({width, height, fullScreen});
    // A window that gets what it asked for.
    state->display.width = width;
    state->display.height = height;
  }
  void ApplyVSync(int count) override { vsync.push_back(count); }
  void ApplyCursor(bool visible, CursorLockMode lock) override { cursor.push_back({visible, lock}); }

  struct Mode {
    int w, h;
    bool full;
  };
  render::PresentationState* state = nullptr;
  std::vector<Mode> modes;
  std::vector<int> vsync;
  std::vector<std::pair<bool, CursorLockMode>> cursor;
};

// Builds the RenderSystem without a back-end. The engine owns it, so the renderer pointer is only
// borrowed and must not be used after the engine is gone.
class HeadlessRenderTest : public ::testing::Test {
 protected:
  HeadlessRenderTest() {
    EngineConfig c;
    c.headless = true;
    engine = std::make_unique<Engine>(c);
    renderer = static_cast<render::RenderSystem*>(&engine->AddSystem(std::make_unique<render::RenderSystem>()));
  }
  // Declared before the engine, so it is constructed first and destroyed last, and is there for
  // messages from start-up to shutdown.
  LogCapture log;
  std::unique_ptr<Engine> engine;
  render::RenderSystem* renderer = nullptr;
};

}  // namespace

TEST_F(HeadlessRenderTest, ScreenAndQualitySettingsAreKeptWithoutAWindow) {
  EXPECT_EQ(Screen::width(), 1280);
  EXPECT_EQ(Screen::height(), 720);
  EXPECT_FALSE(Screen::resolutions().empty());
  Screen::SetResolution(854, 480, true);
  EXPECT_EQ(Screen::width(), 854);
  EXPECT_EQ(Screen::currentResolution(), (Resolution{854, 480, 60}));
  EXPECT_TRUE(Screen::fullScreen());
  Screen::SetResolution(0, 480, false);
  EXPECT_TRUE(log.Contains("RENDER: resolution 0x480 refused"));
  // A refused request leaves the earlier size in place; the valid height of 480 does not let half
  // of it through.
  EXPECT_EQ(Screen::width(), 854);

  QualitySettings::SetVSyncCount(2);
  QualitySettings::SetAntiAliasing(8);
  QualitySettings::SetMasterTextureLimit(1);
  EXPECT_EQ(QualitySettings::vSyncCount(), 2);
  EXPECT_EQ(QualitySettings::antiAliasing(), 8);
  EXPECT_EQ(QualitySettings::masterTextureLimit(), 1);

  Cursor::SetLockState(CursorLockMode::Locked);
  EXPECT_EQ(Cursor::lockState(), CursorLockMode::Locked);
}

TEST_F(HeadlessRenderTest, TheWindowHearsWhatTheGameChanges) {
  FakeDisplay display;
  display.state = &renderer->state();
  // The display lives on this test's stack while the engine belongs to the fixture and outlives
  // it, which is why the pointer is cleared at the end of the test.
  renderer->state().display.driver = &display;

  Screen::SetResolution(1600, 900, false);
  Screen::SetFullScreen(true);
  Screen::SetFullScreen(true);  // no change, nothing to do
  QualitySettings::SetVSyncCount(0);
  Cursor::SetVisible(false);
  // Three calls but two modes: the resolution change and the first switch to full screen. The
  // repeated switch is dropped before it reaches the driver.
  ASSERT_EQ(display.modes.size(), 2u);
  EXPECT_EQ(display.modes[0].w, 1600);
  EXPECT_FALSE(display.modes[0].full);
  EXPECT_TRUE(display.modes[1].full);
  EXPECT_EQ(display.vsync, std::vector<int>{0});
  ASSERT_EQ(display.cursor.size(), 1u);
  EXPECT_FALSE(display.cursor[0].first);
  EXPECT_EQ(Screen::width(), 1600);
  renderer->state().display.driver = nullptr;
}

TEST_F(HeadlessRenderTest, LightingSettingsRoundTripAndComponentsKeepTheirData) {
  RenderSettings::SetFog(true);
  RenderSettings::SetFogDensity(-1);  // outside the sensible range: clamped
  EXPECT_TRUE(RenderSettings::fog());
  EXPECT_EQ(RenderSettings::fogDensity(), 0);

  // Three cameras carry the main tag. The first is disabled, so the search has to pass over it,
  // and the third is enabled but created too late to win.
  engine->SetBuildList({{"S", [](Scene&) {
                           GameObject& a = GameObject::Create("Off");
                           a.SetTag("MainCamera");
                           a.AddComponent<Camera>().SetEnabled(false);
                           GameObject& b = GameObject::Create("Eye");
                           b.SetTag("MainCamera");
                           b.AddComponent<Camera>().fieldOfView = 70;
                           GameObject& c = GameObject::Create("Second");
                           c.SetTag("MainCamera");
                           c.AddComponent<Camera>();
                           GameObject& d = GameObject::Create("Torch");
                           Light& l = d.AddComponent<Light>();
                           l.type = LightType::Spot;
                           l.intensity = 3;
                         }}});
  engine->StartAt(0);
  for (int i = 0; i < 3; ++i) engine->Tick(0.02);
  ASSERT_NE(Camera::main(), nullptr);
  EXPECT_EQ(Camera::main()->gameObject().name(), "Eye") << "the first enabled one in creation order";
  EXPECT_EQ(Camera::main()->fieldOfView, 70);
  Light* torch = Find("Torch")->GetComponent<Light>();
  torch->intensity = 1.35f;
  EXPECT_EQ(torch->intensity, 1.35f);
  // Two enabled cameras are in the scene, so the 0 comes from the missing back-end and not from a
  // lack of anything to draw.
  EXPECT_EQ(renderer->stats().passes, 0) << "nothing is drawn headless";
}

TEST(RenderWithoutRenderer, StaticsStillReadBackWhatWasSet) {
  LogCapture log;
  Engine engine;
  RenderSettings::SetAmbientLight(Color{0.1f, 0.2f, 0.3f});
  EXPECT_EQ(RenderSettings::ambientLight(), (Color{0.1f, 0.2f, 0.3f}));
  GameObject& go = CreatePrimitive(MeshKind::Sphere, "Ball");
  // A mesh exists but nothing can draw it; the tick still has to get through, and the mesh kind is
  // read back afterwards.
  engine.Tick(0.02);
  EXPECT_EQ(go.GetComponent<MeshFilter>()->mesh(), MeshKind::Sphere);
  EXPECT_EQ(Camera::main(), nullptr);
}

TEST(RenderWithoutRenderer, ARendererAddedLaterFindsTheComponentsAlreadyThere) {
  LogCapture log;
  Engine engine;
  GameObject& cam = GameObject::Create("Cam");
  cam.transform().SetPosition({0, 0, -10});
  cam.AddComponent<Camera>();
  GameObject& box = CreatePrimitive(MeshKind::Box, "Box");
  // This tick runs before the renderer exists, so the camera and box are already part of a running
  // engine when it is added.
  engine.Tick(0.02);
  auto backend = std::make_unique<render::RecordingBackend>();
  // Taken before the move below hands the back-end to the RenderSystem. The engine then owns both,
  // so the pointer is good only while the engine lives.
  render::RecordingBackend* rec = backend.get();
  engine.AddSystem(std::make_unique<render::RenderSystem>(std::move(backend)));
  engine.Tick(0.02);
  ASSERT_EQ(rec->frame().passes.size(), 1u);
  ASSERT_EQ(rec->frame().passes[0].draws.size(), 1u);
  // The source is the index of the box's own renderer handle, which shows that the one draw
  // belongs to the object created earlier.
  EXPECT_EQ(rec->frame().passes[0].draws[0].call.source, box.GetComponent<MeshRenderer>()->handle().index);
}
