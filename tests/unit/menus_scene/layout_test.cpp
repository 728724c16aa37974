// The menu's screens at the three shapes of screen the game is played on (16:9, 20:9,
// 4:3), in English and Russian with the shipped texts: every widget lies on the screen,
// no two buttons of one window meet, and every text fits its box.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/preference_keys.h"
#include "menu_fixture.h"
#include "platform/render.h"
#include "services/i18n/csv_localization.h"

namespace {

using namespace menu_paths;

// One screen to test: its size in pixels and the language name handed to SetCurrentLanguage.
struct Shape {
  int width, height;
  const char* language;
};

class MenuLayoutTest : public MenuSceneTest, public ::testing::WithParamInterface<Shape> {
 protected:
  // The base SetUp comes first because it installs its own services and the build list. This one
  // then copies the installed set, replaces only the translations and installs it again, so the
  // review and browser doubles stay in place. It has to be done before OpenMenu builds any text.
  void SetUp() override {
    MenuSceneTest::SetUp();
    texts = std::make_unique<CsvLocalization>(
        LoadTranslations(std::filesystem::path(SPOOKER_SOURCE_DIR) / "assets" / "i18n" / "strings.csv"), prefs);
    ASSERT_TRUE(texts->SetCurrentLanguage(GetParam().language));
    ServiceSet services = engine->services();
    services.i18n = texts.get();
    engine->InstallServices(services);
    Screen::SetResolution(GetParam().width, GetParam().height, false);
  }
  // The resolution is set through a static call, not on the fixture, so each run puts 1280x720
  // back for the tests that follow.
  void TearDown() override { Screen::SetResolution(1280, 720, false); }

  // Checks what shows now; `where` names the screen in the failures.
  void Check(const std::string& where) {
    // The last click may have shown another page, so the layout is brought up to date before any
    // rectangle is read.
    UiInput::UpdateLayout();
    const float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
    std::vector<std::pair<const Selectable*, UiRect>> buttons;
    Walk(Find("Canvas")->transform(), [&](GameObject& go) {
      const RectTransform* rt = go.GetComponent<RectTransform>();
      if (!rt) return;
      const UiRect r = rt->screenRect();
      // Only objects that draw something must stay on the screen; a plain container may reach past
      // it. One unit of slack absorbs rounding: at 1280 wide a right edge of 1281 passes and 1282
      // fails.
      if (go.GetComponent<Graphic>()) {
        EXPECT_TRUE(r.x >= -1 && r.y >= -1 && r.xMax() <= w + 1 && r.yMax() <= h + 1)
            << where << ": " << go.name() << " leaves the screen";
      }
      if (const Text* t = go.GetComponent<Text>(); t && !t->text.empty()) {
        const UiRect box = rt->rect();
        // A wrapping text is measured at the width of its box, so surplus words show up as extra
        // height. Any other text is measured with 0 and shows its surplus as width.
        const Vec2 needed = t->PreferredSize(t->wrap ? box.width : 0);
        EXPECT_LE(needed.y, box.height + 1) << where << ": \"" << t->text << "\" is cut off at the bottom";
        EXPECT_LE(needed.x, box.width + 1) << where << ": \"" << t->text << "\" runs out of its box";
      }
      if (const Selectable* s = go.GetComponent<Selectable>()) buttons.push_back({s, r});
    });
    // Without this, a page that failed to open would pass, since the pair loop below has nothing
    // to compare.
    EXPECT_GE(buttons.size(), 3u) << where << ": the screen is not there";
    for (size_t i = 0; i < buttons.size(); ++i)
      for (size_t j = i + 1; j < buttons.size(); ++j) {
        const auto& [a, ra] = buttons[i];
        const auto& [b, rb] = buttons[j];
        // A window may lie over the buttons of the menu behind it, so only buttons under the same
        // FocusScope are compared.
        if (a->GetComponentInParent<FocusScope>() != b->GetComponentInParent<FocusScope>()) continue;
        // Being clear on one axis is enough, and touching edges count as clear: a button ending at
        // x = 100 does not meet one starting at 100.
        const bool apart = ra.xMax() <= rb.x || rb.xMax() <= ra.x || ra.yMax() <= rb.y || rb.yMax() <= ra.y;
        EXPECT_TRUE(apart) << where << ": " << a->gameObject().name() << " meets " << b->gameObject().name();
      }
  }

  // Visits a parent before its children and drops an inactive object with its whole subtree, which
  // is why activeSelf is enough here.
  static void Walk(Transform& t, const std::function<void(GameObject&)>& visit) {
    if (!t.gameObject().activeSelf()) return;
    visit(t.gameObject());
    for (int i = 0; i < t.childCount(); ++i) Walk(t.GetChild(i), visit);
  }

  std::unique_ptr<CsvLocalization> texts;
};

TEST_P(MenuLayoutTest, NothingOverlapsAndNothingIsCutOff) {
  // Must be stored before the menu opens, as the review window is shown or left hidden when the
  // menu loads.
  WritePref(keys::kMenuCount, keys::kMenuCountReviewDue);
  OpenMenu();
  Check("the review window");
  Click("Canvas/ReviewWindow/Panel/CloseButton");
  Check("the menu");
  Click(kStart);
  Frame();
  Check("the modes page");
  Click(kPanel + "/LevelsButton");
  Check("the levels page");
  Click(kPanel + "/MultiplayerButton");
  Check("the online page");
  // The card clicked next lies on the modes page, which is hidden while another page shows.
  Click(kPanel + "/GameModesButton");
  Click(kDefault);
  Check("the pre-play page");
  // The ad service is never brought up in this test, so the locked map button answers with the
  // notice.
  Click(kMap);
  Check("the ad notice");
}

INSTANTIATE_TEST_SUITE_P(Screens, MenuLayoutTest,
                         ::testing::Values(Shape{1280, 720, "English"}, Shape{1280, 720, "Russian"},
                                           Shape{2400, 1080, "English"}, Shape{2400, 1080, "Russian"},
                                           Shape{1024, 768, "English"}, Shape{1024, 768, "Russian"},
                                           Shape{1024, 768, "Spanish"}),
                         [](const auto& info) {
                           // Gives names such as 1280x720English; googletest accepts only letters,
                           // digits and underscores here and needs each name to be unique.
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
                                  info.param.language;
                         });

}  // namespace
