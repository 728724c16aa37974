// The widgets drawn for real over an empty world (SDL window, OpenGL, Mesa's software
// rasteriser on a private Xvfb), judged by pixels: a rounded panel with its corners cut,
// Cyrillic text that leaves glyph pixels, an inactive panel that leaves none, and a
// scroll view that clips its content.

#include <SDL.h>
#include <gtest/gtest.h>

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
#include "engine/ui/ui_system.h"
#include "engine/window/window_system.h"
#include "platform/ui.h"
#include "tests/fixtures/windowed_renderer.h"
#include "xvfb_server.h"

namespace {

GameObject& Place(const std::string& name, Transform& parent, UiRect r) {
  GameObject& go = CreateUiObject(name, &parent);
  go.GetComponent<RectTransform>()->Place({0, 0}, {r.width, r.height}, {r.x, r.y});
  return go;
}

void BuildPrompt(Scene&) {
  GameObject& root = GameObject::Create("Canvas");
  root.AddComponent<Canvas>().scaleMode = CanvasScaleMode::ConstantPixelSize;
  Transform& t = root.transform();
  Image& panel = Place("Panel", t, {100, 100, 400, 300}).AddComponent<Image>();
  panel.shape = ImageShape::RoundedRectangle;
  panel.cornerRadius = 40;
  panel.color = Color{0.9f, 0.1f, 0.1f, 1};
  Text& text = Place("Text", t, {600, 500, 600, 120}).AddComponent<Text>();
  text.text = "Загрузка ЖЁЩ";
  text.fontSize = 64;
  GameObject& hidden = Place("Hidden", t, {600, 100, 300, 200});
  hidden.AddComponent<Image>().color = Color::white();
  hidden.SetActive(false);
  GameObject& view = Place("View", t, {950, 100, 200, 200});
  view.AddComponent<ScrollRect>();
  Place("Tall", view.transform(), {0, -100, 200, 400}).AddComponent<Image>().color = Color{0.1f, 0.9f, 0.1f, 1};
  GameObject& field = Place("Field", t, {100, 450, 400, 60});
  field.AddComponent<Image>().color = Color{0.2f, 0.2f, 0.2f, 1};
  field.AddComponent<InputField>();
  // Every icon in a row along the bottom, for a person looking at the kept picture.
  for (int i = 1; i <= static_cast<int>(IconKind::Star); ++i) {
    Image& icon = Place("Icon", t, {20.0f + (i - 1) * 70, 10, 60, 60}).AddComponent<Image>();
    icon.color = Color{0.2f, 0.2f, 0.25f, 1};
    icon.shape = i % 2 ? ImageShape::RoundedRectangle : ImageShape::Outline;
    icon.icon = static_cast<IconKind>(i);
  }
}

class OverlayGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(xvfb.Start("1280x720x24", error)) << error;
    engine = std::make_unique<Engine>(EngineConfig{});
    const WindowedRenderer windowed = InstallWindowedRenderer(*engine, TestWindowOptions(), error, ui::WithUiOverlay);
    ASSERT_TRUE(windowed) << error;
    ui::InstallUi(*engine);
    renderer = windowed.renderer;
    engine->SetBuildList({{"Prompt", BuildPrompt}});
    ASSERT_TRUE(engine->StartAt(0));
    for (int i = 0; i < 3; ++i) engine->Tick(1.0 / 60);
  }

  // Pixel at (x, y) with y up, as the UI measures.
  const uint8_t* At(int x, int y) const { return &rgba[(static_cast<size_t>(height - 1 - y) * width + x) * 4]; }

  void Shoot() {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("spooker-ui-" + std::to_string(getpid()) + ".png")).string();
    ASSERT_TRUE(TakeScreenshot(*engine, *renderer, path, width, height, rgba)) << "no screenshot at " << path;
    if (const char* keep = std::getenv("SPOOKER_KEEP_SHOTS"); !keep || *keep != '1') std::filesystem::remove(path);
  }

  LogCapture log{false};
  XvfbServer xvfb;
  std::unique_ptr<Engine> engine;
  render::RenderSystem* renderer = nullptr;
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

TEST_F(OverlayGlTest, WidgetsAppearInTheScreenshot) {
  Shoot();
  ASSERT_EQ(width, 1280);
  const uint8_t* middle = At(300, 250);
  EXPECT_GT(middle[0], 200);
  EXPECT_LT(middle[1], 60);
  EXPECT_LT(At(102, 102)[0], 40);   // the rounded corner is cut away
  EXPECT_GT(At(102, 250)[0], 200);  // the straight edge is not

  int lit = 0;
  for (int y = 500; y < 620; ++y)
    for (int x = 600; x < 1200; ++x) lit += At(x, y)[0] > 128 ? 1 : 0;
  EXPECT_GT(lit, 2000) << "the text left too few glyph pixels";

  EXPECT_LT(At(750, 200)[0], 40);    // the inactive panel draws nothing
  EXPECT_GT(At(1050, 150)[1], 200);  // inside the scroll view
  EXPECT_LT(At(1120, 85)[1], 40);    // the part below it is clipped
}

TEST_F(OverlayGlTest, TextTypedInTheWindowReachesTheFocusedField) {
  InputField& f = *Find("Canvas/Field")->GetComponent<InputField>();
  auto type = [](const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, text, sizeof(e.text.text));
    SDL_PushEvent(&e);
  };
  type("no");  // nothing focused: dropped
  engine->Tick(1.0 / 60);
  f.ActivateInputField();
  type("Да");
  engine->Tick(1.0 / 60);
  engine->Tick(1.0 / 60);
  EXPECT_EQ(f.text(), "Да");
}

}  // namespace
