// The keys' focus: the arrows go to the nearest widget that way, Tab walks the draw
// order, only the top scope's widgets take the focus, Return uses the focused widget as
// a click would, Escape calls the top scope's back step; the ring shows only for keys.

#include <gtest/gtest.h>

#include "engine/ui/ui_batch.h"
#include "ui_fixture.h"

namespace {

class FocusTest : public UiTest {
 protected:
  // Press and release get a frame each, so two calls with the same key count as two presses and
  // not as one held key.
  void Key(KeyCode k) {
    InputState::InjectKey(k, true);
    Frame();
    InputState::InjectKey(k, false);
    Frame();
  }
  std::string Focused() const { return UiFocus::current() ? UiFocus::current()->gameObject().name() : "none"; }
};

TEST_F(FocusTest, TheArrowsGoToTheNearestWidgetThatWayAndTabWalksTheDrawOrder) {
  // A grid:   A  B
  //           C     D (lower, further right)
  MakeButton("A", {100, 500, 100, 50});
  // The rectangles are x, y, width and height with y growing upwards: A at 500 lies above C at
  // 300.
  MakeButton("B", {300, 500, 100, 50});
  MakeButton("C", {100, 300, 100, 50});
  MakeButton("D", {500, 250, 100, 50});
  Frame();
  EXPECT_EQ(Focused(), "none");
  Key(KeyCode::RightArrow);
  EXPECT_EQ(Focused(), "A") << "the first key lands on the first widget";
  Key(KeyCode::RightArrow);
  EXPECT_EQ(Focused(), "B");
  Key(KeyCode::RightArrow);
  EXPECT_EQ(Focused(), "D") << "nothing straight ahead: the nearest to that side";
  // From D's centre (550, 275), B's centre (350, 525) is about 320 away and C's (150, 325) about
  // 403. C is still expected, so being off to the side must weigh more than distance along the
  // arrow.
  Key(KeyCode::LeftArrow);
  EXPECT_EQ(Focused(), "C");
  Key(KeyCode::UpArrow);
  EXPECT_EQ(Focused(), "A");
  Key(KeyCode::UpArrow);
  EXPECT_EQ(Focused(), "A") << "nothing above: the focus stays";
  // The draw order here is the order of creation, so three presses go from A over B and C to D.
  Key(KeyCode::Tab);
  Key(KeyCode::Tab);
  Key(KeyCode::Tab);
  EXPECT_EQ(Focused(), "D");
  Key(KeyCode::Tab);
  EXPECT_EQ(Focused(), "A") << "Tab wraps";
  // Shift stays down through both frames of the Tab press. Going back from A also wraps, to D.
  InputState::InjectKey(KeyCode::LeftShift, true);
  Key(KeyCode::Tab);
  InputState::InjectKey(KeyCode::LeftShift, false);
  EXPECT_EQ(Focused(), "D") << "Shift+Tab goes back";
}

TEST_F(FocusTest, ReturnUsesTheFocusedWidgetAndTheArrowsMoveASlider) {
  Button& b = MakeButton("B", {100, 500, 100, 50});
  int clicks = 0;
  b.onClick.Add([&] { ++clicks; });
  GameObject& tg = Box("T", {100, 400, 50, 50});
  tg.AddComponent<Image>();
  Toggle& toggle = tg.AddComponent<Toggle>();
  GameObject& sl = Box("S", {100, 300, 300, 30});
  sl.AddComponent<Image>();
  Slider& slider = sl.AddComponent<Slider>();
  Frame();

  Key(KeyCode::Return);  // the first press only shows where the focus is
  Key(KeyCode::Return);
  EXPECT_EQ(clicks, 1);
  // The widgets stand in one column, B above T above S, so each press of the down arrow moves one
  // widget on.
  Key(KeyCode::DownArrow);
  Key(KeyCode::Return);
  EXPECT_TRUE(toggle.isOn());
  Key(KeyCode::DownArrow);
  // The slider moves by 0.05 a press: two to the right give 0.1, and one to the left brings it
  // back to 0.05.
  Key(KeyCode::RightArrow);
  Key(KeyCode::RightArrow);
  EXPECT_FLOAT_EQ(slider.value(), 0.1f);
  Key(KeyCode::LeftArrow);
  EXPECT_FLOAT_EQ(slider.value(), 0.05f);
  EXPECT_EQ(Focused(), "S") << "left and right belong to the slider";

  // The focus is on S. The first press goes up to T; the second would reach B, which is now
  // disabled, so the focus stays on T.
  b.interactable = false;
  Key(KeyCode::UpArrow);
  Key(KeyCode::UpArrow);
  EXPECT_EQ(Focused(), "T") << "a widget that cannot be used is passed by";
}

TEST_F(FocusTest, AnOpenListTakesTheArrowsAndOnlyReturnChooses) {
  GameObject& go = Box("D", {100, 500, 300, 50});
  go.AddComponent<Image>();
  Dropdown& d = go.AddComponent<Dropdown>();
  d.AddOptions({"640x480", "1280x720", "1920x1080"});
  // Records each notification, so a change applied too early or twice would show up, not just a
  // wrong final value.
  std::vector<int> changes;
  d.onValueChanged.Add([&](int v) { changes.push_back(v); });
  Frame();
  Key(KeyCode::Tab);
  Key(KeyCode::Return);
  ASSERT_TRUE(d.expanded());
  Key(KeyCode::DownArrow);
  Key(KeyCode::DownArrow);
  Key(KeyCode::DownArrow);
  EXPECT_TRUE(changes.empty()) << "passing over an option does not apply it";
  Key(KeyCode::Return);
  EXPECT_FALSE(d.expanded());
  EXPECT_EQ(changes, (std::vector<int>{2}));
  // Opens the list again with 2 chosen and moves to another option, so that Escape has a pending
  // move to throw away.
  Key(KeyCode::Return);
  Key(KeyCode::UpArrow);
  Key(KeyCode::Escape);
  EXPECT_FALSE(d.expanded());
  EXPECT_EQ(d.value(), 2) << "Escape closes the list and keeps the choice";
}

TEST_F(FocusTest, OnlyTheTopScopesWidgetsTakeTheFocusAndEscapeCallsItsBackStep) {
  Button& under = MakeButton("Under", {100, 500, 100, 50});
  GameObject& window = Box("Window", {0, 0, 1280, 720});
  window.AddComponent<Image>();
  FocusScope& scope = window.AddComponent<FocusScope>();
  MakeButton("First", {100, 200, 100, 50}, &window.transform());
  Button& second = MakeButton("Second", {300, 200, 100, 50}, &window.transform());
  // Deliberately not the first button made in the window, so the check below tells the scope's
  // choice apart from plain draw order.
  scope.firstSelected = Ref<Selectable>(&second);
  int backs = 0;
  scope.onCancel.Add([&] {
    ++backs;
    window.SetActive(false);
  });
  // The window starts closed so that Under can take the focus first; that is the focus Escape has
  // to give back later.
  window.SetActive(false);
  Frame();
  UiFocus::Set(&under, true);
  Frame();
  window.SetActive(true);
  Frame();
  EXPECT_EQ(Focused(), "Second") << "the window's chosen widget";
  // Four presses over two buttons go round the window twice, so the wrap at its end is covered
  // too.
  for (int i = 0; i < 4; ++i) {
    Key(KeyCode::Tab);
    EXPECT_NE(Focused(), "Under") << "the keys stay in the window";
  }
  Key(KeyCode::Escape);
  EXPECT_EQ(backs, 1);
  EXPECT_EQ(Focused(), "Under") << "closing the window gives the focus back";
  Key(KeyCode::Escape);
  EXPECT_EQ(backs, 1) << "no scope, no back step";
}

TEST_F(FocusTest, ThePointerHidesTheRingAndTheRingIsDrawnOnlyForTheKeys) {
  MakeButton("A", {100, 500, 100, 50});
  MakeButton("B", {300, 500, 100, 50});
  Frame();
  ui::UiBatch batch;
  ui::UiSystem& system = *ui::UiSystem::current();
  system.Build(1280, 720, &batch);
  // The vertex count stands in for the ring. It is taken before a key is pressed, and the widgets
  // stay the same afterwards, so extra vertices mean the ring. The last check wants this exact
  // count again, so a button's focused or hovered look must not add vertices.
  const size_t plain = batch.vertices().size();
  Key(KeyCode::Tab);
  ASSERT_TRUE(UiFocus::ringVisible());
  system.Build(1280, 720, &batch);
  EXPECT_GT(batch.vertices().size(), plain) << "the ring is drawn";
  Click({350, 525});
  EXPECT_FALSE(UiFocus::ringVisible());
  EXPECT_EQ(Focused(), "B") << "the pointer's press moves the focus";
  system.Build(1280, 720, &batch);
  EXPECT_EQ(batch.vertices().size(), plain);
}

TEST_F(FocusTest, WhileThePointerIsCapturedForLookingTheKeysLeaveTheWidgetsAlone) {
  Button& b = MakeButton("Pause", {100, 500, 100, 50});
  int clicks = 0;
  b.onClick.Add([&] { ++clicks; });
  Frame();
  // Shows the focus before Return is tried. Otherwise the first Return would just reveal it, and
  // the check for no clicks would pass for the wrong reason.
  Key(KeyCode::Tab);
  ASSERT_EQ(Focused(), "Pause");
  ui::UiBatch batch;
  ui::UiSystem& system = *ui::UiSystem::current();
  system.Build(1280, 720, &batch);
  // Unlike the test above, the baseline here includes the ring, so a smaller count means that it
  // is gone.
  const size_t withRing = batch.vertices().size();
  Cursor::SetLockState(CursorLockMode::Locked);
  Key(KeyCode::Return);
  EXPECT_EQ(clicks, 0) << "Return in play is not a click";
  system.Build(1280, 720, &batch);
  EXPECT_LT(batch.vertices().size(), withRing) << "no ring over the match";
  // No Tab follows: the focus must have outlived the lock for this single Return to click.
  Cursor::SetLockState(CursorLockMode::None);
  Key(KeyCode::Return);
  EXPECT_EQ(clicks, 1) << "the pointer is free again (a pause menu): the keys are back";
}

}  // namespace
