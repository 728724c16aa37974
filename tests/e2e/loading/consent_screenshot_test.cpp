// The first-run consent prompt as the player sees it (SDL window, OpenGL on Mesa's
// software rasteriser, a private Xvfb), in English and in Russian, judged by pixel
// statistics: the panel's texts are drawn, Cyrillic letters are real glyphs, both answer
// buttons show.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/render/gl_backend.h"
#include "engine/render/image_io.h"
#include "engine/render/render_system.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "engine/ui/ui_system.h"
#include "engine/window/window_system.h"
#include "picture.h"
#include "platform/ui.h"
#include "scenes/scene_builders.h"
#include "services/desktop/house_ad_overlay.h"
#include "services/i18n/csv_localization.h"
#include "tests/fixtures/service_doubles.h"
#include "tests/fixtures/windowed_renderer.h"
#include "xvfb_server.h"

namespace {

class ConsentScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(xvfb.Start("1280x720x24", error)) << error;
    i18n = std::make_unique<CsvLocalization>(
        LoadTranslations(std::filesystem::path(SPOOKER_ASSETS_DIR) / "i18n" / "strings.csv"), prefs);
  }
  void TearDown() override { engine.reset(); }

  // The loading scene on a first run, in `language`, after a few frames.
  Picture Shoot(const std::string& language) {
    EXPECT_TRUE(i18n->SetCurrentLanguage(language));
    engine.reset();
    engine = std::make_unique<Engine>();
    ServiceSet services;
    services.prefs = &prefs;
    services.i18n = i18n.get();
    services.ads = &ads;
    services.browser = &browser;
    engine->InstallServices(services);
    std::string error;
    const WindowedRenderer windowed = InstallWindowedRenderer(*engine, TestWindowOptions(), error, ui::WithUiOverlay);
    EXPECT_TRUE(windowed) << error;
    if (!windowed) return {};
    ui::InstallUi(*engine);
    renderer = windowed.renderer;
    engine->SetBuildList({{"Loading", BuildLoadingScene}, {"Menu", [](Scene&) {}}});
    EXPECT_TRUE(engine->StartAt(0));
    for (int i = 0; i < 3; ++i) engine->Tick(1.0 / 60);
    return Capture(language);
  }

  Picture Capture(const std::string& name) {
    const std::string path = shots.Png(name);
    Picture p;
    EXPECT_TRUE(TakeScreenshot(*engine, *renderer, path, p.width, p.height, p.rgba)) << "no screenshot at " << path;
    return p;
  }

  // Where an object of the prompt lies in the picture (origin top-left).
  static Rect Where(const Picture& p, const char* path) {
    GameObject* go = Find(path);
    EXPECT_NE(go, nullptr) << path;
    if (!go) return {};
    const UiRect r = go->GetComponent<RectTransform>()->screenRect();
    return {static_cast<int>(r.x), static_cast<int>(p.height - r.yMax()), static_cast<int>(r.width),
            static_cast<int>(r.height)};
  }
  static int Pale(const Picture& p, Rect r) {
    return p.Count([](const uint8_t* c) { return Picture::Luma(c) > 150; }, r);
  }
  static int Reddish(const Picture& p, Rect r) {
    return p.Count([](const uint8_t* c) { return c[0] > 110 && c[1] < 50 && c[2] < 50; }, r);
  }
  static int Greyish(const Picture& p, Rect r) {
    return p.Count(
        [](const uint8_t* c) {
          return c[0] > 45 && c[0] < 90 && std::abs(c[0] - c[1]) < 8 && std::abs(c[1] - c[2]) < 10;
        },
        r);
  }

  LogCapture log{false};
  XvfbServer xvfb;
  MemoryPreferenceStore prefs;
  std::unique_ptr<CsvLocalization> i18n;
  FakeAdService ads;
  FakeBrowser browser;
  std::unique_ptr<Engine> engine;
  render::RenderSystem* renderer = nullptr;
  ShotFolder shots{"consent"};
};

TEST_F(ConsentScreenshotTest, ThePromptShowsItsTextsAndBothAnswersInEnglishAndRussian) {
  struct Shot {
    Picture picture;
    Rect title, text, agree, decline, more;
  };
  auto take = [&](const char* language) {
    Shot s;
    s.picture = Shoot(language);
    const std::string panel = "ConsentCanvas/ConsentWindow/Panel/";
    s.title = Where(s.picture, (panel + "Title").c_str());
    s.text = Where(s.picture, (panel + "Text").c_str());
    s.agree = Where(s.picture, (panel + "AgreeButton").c_str());
    s.decline = Where(s.picture, (panel + "DeclineButton").c_str());
    s.more = Where(s.picture, (panel + "MoreInfoButton").c_str());
    return s;
  };
  const Shot english = take("English");
  const Shot russian = take("Russian");
  ASSERT_EQ(english.picture.width, 1280);
  ASSERT_EQ(russian.picture.width, 1280);

  for (const Shot* s : {&english, &russian}) {
    const Picture& p = s->picture;
    const double area = static_cast<double>(s->text.w) * s->text.h;
    // Drawn text: pale strokes cover a few per cent of the text box, not all of it.
    const int textInk = Pale(p, s->text);
    EXPECT_GT(textInk, area * 0.02);
    EXPECT_LT(textInk, area * 0.5);
    EXPECT_GT(Pale(p, s->title), 300);
    EXPECT_GT(Pale(p, s->more), 50);
    // The answers: the red one and the grey one fill most of their boxes, captions on top.
    const double button = static_cast<double>(s->agree.w) * s->agree.h;
    EXPECT_GT(Reddish(p, s->agree), button * 0.5);
    EXPECT_GT(Greyish(p, s->decline), button * 0.5);
    EXPECT_GT(Pale(p, s->agree), 100);
    EXPECT_GT(Pale(p, s->decline), 100);
  }

  // Cyrillic is drawn as its own letters: the Russian title covers the English one's box
  // with other strokes, and it is ink, not an empty box (checked above).
  int changed = 0;
  const Rect t = english.picture.Clip(english.title);
  for (int y = t.y; y < t.y + t.h; ++y)
    for (int x = t.x; x < t.x + t.w; ++x) changed += english.picture.PixelDiff(russian.picture, x, y) > 80 ? 1 : 0;
  EXPECT_GT(changed, 500);
}

TEST_F(ConsentScreenshotTest, AHouseAdCoversTheScreenAndOffersItsCloseButtonAfterTheSkipTime) {
  const Picture prompt = Shoot("English");
  ASSERT_EQ(prompt.width, 1280);
  double now = 0;
  ServiceQueue queue;
  HouseAdService houseAds(queue, [&] { return now; });
  WidgetHouseAdOverlay overlay;
  houseAds.SetOverlay(&overlay);
  houseAds.Initialize("game", false);
  auto frame = [&](double t) {
    now = t;
    houseAds.Update();
    queue.Pump();
    engine->Tick(1.0 / 60);
  };
  frame(HouseAdService::kInitializeDelay);
  houseAds.Show();
  const double shown = now;
  frame(shown + 1.5);
  const Picture early = Capture("ad-early");
  frame(shown + HouseAdService::kSkipAfter + 0.5);
  const Picture late = Capture("ad-late");

  // The card hides the prompt: none of the red answer button is left.
  const Rect agree = Where(prompt, "ConsentCanvas/ConsentWindow/Panel/AgreeButton");
  EXPECT_GT(Reddish(prompt, agree), 1000);
  EXPECT_EQ(Reddish(early, agree), 0);
  // Its title is drawn in the middle, and the close button appears in the top-right corner.
  EXPECT_GT(Pale(early, Rect{240, 180, 800, 160}), 1000);
  const Rect corner{1280 - 140, 0, 140, 140};
  EXPECT_GT(Pale(late, corner) + Greyish(late, corner), Pale(early, corner) + Greyish(early, corner) + 200);
}

}  // namespace
