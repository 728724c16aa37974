// The HUD, the pause menu and the options panel at the screen shapes players have: 16:9
// (1280×720), 20:9 (2400×1080) and 4:3 (1024×768). Nothing may overlap or leave the
// screen. Checked on the laid-out rectangles, so a change that breaks one shape fails
// here before anyone looks at a picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/render.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "scenes/prefabs_hud.h"
#include "scenes/prefabs_player.h"
#include "services/i18n/csv_localization.h"
#include "tests/fixtures/game_engine_fixture.h"

namespace {

// Builds the game's real HUD and player prefabs, runs one frame and measures the rectangles and
// texts that come out of the layout. One suite runs per language and compares the size each menu
// text needs with its box; the other runs per screen shape and hands groups of named rectangles to
// ExpectApart, which checks them against a surrounding area and against each other. Resolution and
// insets must be set before the frame runs, because the rectangles are read after it. The insets
// are static state, so the fixture clears them when a test ends.
bool Overlap(const UiRect& a, const UiRect& b) {
  // Touching edges are fine; half a pixel of rounding too.
  return a.x < b.xMax() - 0.5f && b.x < a.xMax() - 0.5f && a.y < b.yMax() - 0.5f && b.y < a.yMax() - 0.5f;
}
bool Inside(const UiRect& inner, const UiRect& outer) {
  return inner.x >= outer.x - 0.5f && inner.y >= outer.y - 0.5f && inner.xMax() <= outer.xMax() + 0.5f &&
         inner.yMax() <= outer.yMax() + 0.5f;
}
// The casts cut off fractions, so 10.9 prints as 10 and two edges that fail by less than a pixel
// can look equal in the message.
std::string Show(const UiRect& r) {
  return "(" + std::to_string(static_cast<int>(r.x)) + ", " + std::to_string(static_cast<int>(r.y)) + ", " +
         std::to_string(static_cast<int>(r.width)) + "×" + std::to_string(static_cast<int>(r.height)) + ")";
}

// A wrong path fails the test but does not end it; the default rectangle returned may then cause
// follow-on failures. The object found must have a RectTransform.
UiRect RectOf(const char* path) {
  GameObject* go = Find(path);
  EXPECT_NE(go, nullptr) << path;
  if (!go) return {};
  return go->GetComponent<RectTransform>()->screenRect();
}

struct Named {
  std::string name;
  UiRect rect;
};

// Starting j after i compares each pair once, so the twelve HUD controls make 66 comparisons.
// EXPECT rather than ASSERT lets one run list all the clashes of a shape.
void ExpectApart(const std::vector<Named>& items, const UiRect& within, const std::string& where) {
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_TRUE(Inside(items[i].rect, within))
        << where << ": " << items[i].name << " " << Show(items[i].rect) << " leaves " << Show(within);
    for (size_t j = i + 1; j < items.size(); ++j)
      EXPECT_FALSE(Overlap(items[i].rect, items[j].rect))
          << where << ": " << items[i].name << " " << Show(items[i].rect) << " overlaps " << items[j].name << " "
          << Show(items[j].rect);
  }
}

// A screen shape, and the safe-area insets of a phone's camera cut-out where it has one.
struct ScreenShape {
  int width, height;
  SafeAreaInsets insets;
};
// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter instead of
// its raw bytes.
void PrintTo(const ScreenShape& s, std::ostream* os) { *os << s.width << "x" << s.height; }

class HudLayoutTest : public GameEngineTest, public ::testing::WithParamInterface<ScreenShape> {
 protected:
  // Insets left behind would shrink the safe area for the next test in the same process.
  void TearDown() override { SafeArea::SetInsets({}); }
};

// Every text of the menus fits its box in every language of the shipped table.
class MenuTextsTest : public GameEngineTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MenuTextsTest, EveryMenuTextFitsItsBox) {
  const TranslationTable table = LoadTranslations(SPOOKER_SOURCE_DIR "/assets/i18n/strings.csv");
  const std::string language = GetParam();
  // An unknown language makes find return end, so column equals the number of languages and the
  // assertion below stops the test before it is used as an index.
  const auto column = std::find(table.languages.begin(), table.languages.end(), language) - table.languages.begin();
  ASSERT_LT(static_cast<size_t>(column), table.languages.size());
  for (const auto& [key, texts] : table.texts) i18n.Add(language, key, texts[static_cast<size_t>(column)]);
  ASSERT_TRUE(i18n.SetCurrentLanguage(language));

  Screen::SetResolution(1024, 768, false);
  const HudRefs hud = MakeHud(nullptr);
  MakePlayer(hud, {0, 6.5f, 0}, 0);
  Frame();
  // Screen rectangles are in pixels, while preferred sizes are compared in canvas units: at 2
  // pixels per unit, a box 300 pixels wide is 150 units.
  const float unit = hud.canvas->GetComponent<Canvas>()->pixelsPerUnit();
  int checked = 0;
  for (const char* root : {"Canvas/InGameMenuPanel", "Canvas/FinishedGameMenu", "Canvas/OptionsPanel"}) {
    // The argument true takes in inactive children; the pause menu and the options start hidden
    // and would otherwise yield no texts.
    for (Text* text : Find(root)->GetComponentsInChildren<Text>(true)) {
      if (text->text.empty()) continue;
      const UiRect r = text->rectTransform()->screenRect();
      const Vec2 box{r.width / unit, r.height / unit};
      // A wrapping text is measured at its box's width, so need.y counts the broken lines; other
      // texts pass 0 and must fit in width as they are.
      const Vec2 need = text->PreferredSize(text->wrap ? box.x : 0);
      EXPECT_LE(need.y, box.y + 1) << language << ": \"" << text->text << "\" needs " << need.y << " of " << box.y;
      EXPECT_LE(need.x, box.x + 1) << language << ": \"" << text->text << "\" needs " << need.x << " of " << box.x;
      ++checked;
    }
  }
  // Guards against an empty pass: with no texts found, the loop above would succeed without
  // checking anything.
  EXPECT_GT(checked, 40);
}

// These names must match the language headings of the table exactly.
INSTANTIATE_TEST_SUITE_P(Languages, MenuTextsTest, ::testing::Values("English", "Russian", "Spanish"));

TEST_P(HudLayoutTest, NothingOverlapsOrLeavesTheScreen) {
  const auto [w, h, insets] = GetParam();
  Screen::SetResolution(w, h, false);
  SafeArea::SetInsets(insets);
  const HudRefs hud = MakeHud(nullptr);
  MakePlayer(hud, {0, 6.5f, 0}, 0);
  Frame();
  // The safe area: the whole screen where there is no cut-out.
  const UiRect screen = SafeArea::rect();
  const std::string where = std::to_string(w) + "×" + std::to_string(h) + (insets == SafeAreaInsets{} ? "" : " cut");

  // Whether a control is active is not asked, so parts that seldom show together must still keep
  // apart.
  std::vector<Named> controls;
  for (const char* path :
       {"Canvas/UI/MoveJoy", "Canvas/UI/BatteryIcon", "Canvas/UI/Battery System", "Canvas/UI/PagesQty",
        "Canvas/UI/PauseBtn", "Canvas/UI/InteractBtn", "Canvas/UI/FlashlightBtn", "Canvas/UI/FPSCounter",
        "Canvas/PickUpUI", "Canvas/ZoneText", "Canvas/MapPanel", "Canvas/SoundCaptions/CaptionLine"})
    controls.push_back({path, RectOf(path)});
  ExpectApart(controls, screen, where + " HUD");

  for (const char* window :
       {"Canvas/InGameMenuPanel/Window", "Canvas/FinishedGameMenu/Window", "Canvas/OptionsPanel/Window"})
    EXPECT_TRUE(Inside(RectOf(window), screen)) << where << ": " << window << " " << Show(RectOf(window));

  std::vector<Named> pauseMenu;
  for (const char* path :
       {"Canvas/InGameMenuPanel/Title", "Canvas/InGameMenuPanel/ContinueBtn", "Canvas/InGameMenuPanel/OptionsBtn",
        "Canvas/InGameMenuPanel/PlayAgainBtn", "Canvas/InGameMenuPanel/ExitBtn", "Canvas/InGameMenuPanel/QuitBtn"})
    pauseMenu.push_back({path, RectOf(path)});
  ExpectApart(pauseMenu, RectOf("Canvas/InGameMenuPanel/Window"), where + " pause menu");

  // Each page of the options with the panel's own parts around it.
  const UiRect options = RectOf("Canvas/OptionsPanel/Window");
  Transform& pages = Find("Canvas/OptionsPanel/Window/Pages")->transform();
  // Pages are checked one at a time and never against each other, so they may share the same area.
  for (int p = 0; p < pages.childCount(); ++p) {
    Transform& page = pages.GetChild(p);
    std::vector<Named> parts;
    for (const char* path : {"Canvas/OptionsPanel/Window/Title", "Canvas/OptionsPanel/Window/TabGraphics",
                             "Canvas/OptionsPanel/Window/TabSound", "Canvas/OptionsPanel/Window/TabControls",
                             "Canvas/OptionsPanel/Window/TabKeys", "Canvas/OptionsPanel/Window/Message",
                             "Canvas/OptionsPanel/Window/ApplyBtn", "Canvas/OptionsPanel/Window/CloseBtn",
                             "Canvas/OptionsPanel/Window/MoreGamesBtn"})
      parts.push_back({path, RectOf(path)});
    for (int c = 0; c < page.childCount(); ++c) {
      Transform& part = page.GetChild(c);
      // A child without a Graphic is left out, as are grandchildren. The index in the name tells
      // apart parts that share a name.
      if (const RectTransform* rt = part.GetComponent<RectTransform>(); rt && part.GetComponent<Graphic>())
        parts.push_back(
            {page.gameObject().name() + "/" + part.gameObject().name() + "#" + std::to_string(c), rt->screenRect()});
    }
    ExpectApart(parts, options, where + " options " + page.gameObject().name());
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, HudLayoutTest,
                         ::testing::Values(ScreenShape{1280, 720, {}}, ScreenShape{2400, 1080, {}},
                                           ScreenShape{1024, 768, {}},
                                           // A camera hole at the left and the gesture bar below.
                                           ScreenShape{2400, 1080, {150, 0, 0, 60}}),
                         [](const auto& info) {
                           // GoogleTest needs unique parameter names, and two shapes are
                           // 2400x1080; the suffix separates them.
                           const ScreenShape& s = info.param;
                           return std::to_string(s.width) + "x" + std::to_string(s.height) +
                                  (s.insets == SafeAreaInsets{} ? "" : "WithCutout");
                         });

}  // namespace
