// A 20:9 phone screen (2400×1080) with a camera cut-out: every widget a player presses
// or drags, in the menu scene and in a match's HUD and menus, lies inside the safe
// area; backgrounds still cover the whole screen. Hidden panels are laid out as well,
// so the windows that open later are checked too.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu_fixture.h"
#include "platform/render.h"
#include "scenes/prefabs_hud.h"
#include "scenes/prefabs_player.h"

namespace {

struct Cutout {
  const char* name;
  SafeAreaInsets insets;
};

void PrintTo(const Cutout& c, std::ostream* os) { *os << c.name; }

std::string Show(const UiRect& r) {
  return "(" + std::to_string(static_cast<int>(r.x)) + ", " + std::to_string(static_cast<int>(r.y)) + ", " +
         std::to_string(static_cast<int>(r.width)) + "×" + std::to_string(static_cast<int>(r.height)) + ")";
}

std::string PathOf(const Transform& t) {
  std::string path = t.gameObject().name();
  for (const Transform* p = t.parent(); p; p = p->parent()) path = p->gameObject().name() + "/" + path;
  return path;
}

bool Interactable(const GameObject& go) {
  for (const auto& c : go.components())
    if (dynamic_cast<const Selectable*>(c.get()) || dynamic_cast<const PointerHandler*>(c.get())) return true;
  return false;
}

// Every widget that takes the pointer under `t`, active or not. A scroll view's rows
// are checked as the view: they may lie scrolled out of it.
void Collect(const Transform& t, std::vector<const GameObject*>& out) {
  if (Interactable(t.gameObject())) out.push_back(&t.gameObject());
  if (t.gameObject().GetComponent<ScrollRect>()) return;
  for (int i = 0; i < t.childCount(); ++i) Collect(t.GetChild(i), out);
}

class SafeAreaTest : public MenuSceneTest, public ::testing::WithParamInterface<Cutout> {
 protected:
  void SetUp() override {
    MenuSceneTest::SetUp();
    Screen::SetResolution(2400, 1080, false);
    SafeArea::SetInsets(GetParam().insets);
  }
  void TearDown() override {
    SafeArea::SetInsets({});
    Screen::SetResolution(1280, 720, false);
  }

  // Checks every root canvas; returns how many widgets it looked at.
  int ExpectAllInside(const std::string& where) {
    UiInput::UpdateLayout();
    const UiRect safe = SafeArea::rect();
    int checked = 0;
    for (Canvas* canvas : FindObjectsOfType<Canvas>()) {
      if (canvas->transform().parent()) continue;
      EXPECT_EQ(canvas->safeRect(), safe);
      std::vector<const GameObject*> widgets;
      Collect(canvas->transform(), widgets);
      for (const GameObject* go : widgets) {
        const RectTransform* rt = go->GetComponent<RectTransform>();
        // A full-bleed touch panel (the look) may be touched anywhere, the cut-out too.
        if (!rt || (rt->ignoreSafeArea && go->transform().parent() == &canvas->transform())) continue;
        const UiRect r = rt->screenRect();
        const bool inside = r.x >= safe.x - 0.5f && r.y >= safe.y - 0.5f && r.xMax() <= safe.xMax() + 0.5f &&
                            r.yMax() <= safe.yMax() + 0.5f;
        EXPECT_TRUE(inside) << where << ": " << PathOf(go->transform()) << " " << Show(r) << " leaves the safe area "
                            << Show(safe);
        ++checked;
      }
    }
    return checked;
  }
};

TEST_P(SafeAreaTest, EveryMenuWidgetLiesInTheSafeArea) {
  OpenMenu();
  EXPECT_GT(ExpectAllInside("menu"), 60);
  // The backdrop is still the whole screen's: no strip of another colour by the cut-out.
  EXPECT_EQ(At<RectTransform>("Canvas/Background").screenRect(), (UiRect{0, 0, 2400, 1080}));
}

TEST_P(SafeAreaTest, TheLoadingScenesConsentWindowLiesInTheSafeArea) {
  engine->SetBuildList({{"Loading", BuildLoadingScene}});
  ASSERT_TRUE(engine->StartAt(0));
  Frames(2);
  ASSERT_NE(Find("ConsentCanvas/ConsentWindow"), nullptr);
  EXPECT_GT(ExpectAllInside("loading"), 0);
}

TEST_P(SafeAreaTest, EveryHudAndMatchMenuWidgetLiesInTheSafeArea) {
  const HudRefs hud = MakeHud(nullptr);
  MakePlayer(hud, {0, 6.5f, 0}, 0);
  Frame();
  EXPECT_GT(ExpectAllInside("match"), 30);
  // The look takes a drag anywhere; the dim of the pause menu covers the cut-out.
  EXPECT_EQ(At<RectTransform>("Canvas/Panel").screenRect(), (UiRect{0, 0, 2400, 1080}));
  EXPECT_EQ(At<RectTransform>("Canvas/InGameMenuPanel").screenRect(), (UiRect{0, 0, 2400, 1080}));
  // A touch in the corner the pause button had without insets misses it now; its new
  // place takes the press.
  UiInput::UpdateLayout();
  const UiRect pause = At<RectTransform>("Canvas/UI/PauseBtn").screenRect();
  EXPECT_EQ(UiInput::Raycast(pause.center()), Find("Canvas/UI/PauseBtn"));
}

INSTANTIATE_TEST_SUITE_P(Phones, SafeAreaTest,
                         ::testing::Values(
                             // A hole punched at the left edge and the gesture bar below.
                             Cutout{"LeftCutout", {150, 0, 0, 60}},
                             // Turned the other way, with rounded corners at the top.
                             Cutout{"RightCutout", {0, 150, 40, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
