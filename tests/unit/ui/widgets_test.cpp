/*
 * Exercises buttons, toggles, sliders, dropdowns, scroll views and joysticks on the headless
 * canvas, along with the rules that decide which object a pointer hits. Each test builds its
 * widgets and runs a Frame before the first pointer input. Injected input takes effect in the next
 * Frame: MouseDown and MouseUp run one themselves, while touches, scrolling and plain mouse moves
 * need an explicit call. Value setters act at once, and handlers record what they hear so that
 * missing or extra notifications show up.
 */
#include <string>
#include <vector>

#include "engine/runtime/log_sink.h"
#include "ui_fixture.h"

namespace {

TEST_F(UiTest, ClickReachesButtonAndRemoveAllDropsBuilderHandlers) {
  Button& b = MakeButton("Play", {100, 100, 200, 80});
  int clicks = 0;
  b.onClick.Add([&] { ++clicks; });
  Frame();
  Click({150, 130});
  EXPECT_EQ(clicks, 1);

  // Pressed on the button, released elsewhere: no click.
  MouseDown({150, 130});
  MouseUp({600, 600});
  EXPECT_EQ(clicks, 1);

  b.onClick.RemoveAll();
  int later = 0;
  b.onClick.Add([&] { ++later; });
  // The first handler is gone, so `clicks` stays at 1 while the one added after RemoveAll hears
  // this click.
  Click({150, 130});
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(later, 1);
}

TEST_F(UiTest, ButtonsRefuseClicksWhenNotInteractableOrInactive) {
  struct Case {
    const char* what;
    void (*setup)(GameObject& parent, Button& b);
  };
  // Four separate ways to switch a button off: on itself, through a group on its parent, through
  // an inactive parent and by disabling the component.
  const Case cases[] = {
      {"own flag", [](GameObject&, Button& b) { b.interactable = false; }},
      {"group above", [](GameObject& p, Button&) { p.AddComponent<CanvasGroup>().interactable = false; }},
      {"inactive parent", [](GameObject& p, Button&) { p.SetActive(false); }},
      {"disabled component", [](GameObject&, Button& b) { b.SetEnabled(false); }},
  };
  for (const Case& c : cases) {
    GameObject& parent = Box(std::string("Panel ") + c.what, {0, 0, 1280, 720});
    Button& b = MakeButton("B", {100, 100, 200, 80}, &parent.transform());
    int clicks = 0;
    b.onClick.Add([&] { ++clicks; });
    c.setup(parent, b);
    Frame();
    Click({150, 130});
    EXPECT_EQ(clicks, 0) << c.what;
    // The next round puts its button in the same place, so the old panel has to go first; the
    // Frame after Destroy gives the engine a tick to do that.
    Destroy(parent);
    Frame();
  }
}

TEST_F(UiTest, TopmostTargetTakesThePointerAndGroupsOrFiltersLetItThrough) {
  Button& under = MakeButton("Under", {100, 100, 200, 200});
  Button& over = MakeButton("Over", {150, 150, 200, 200});
  int u = 0, o = 0;
  under.onClick.Add([&] { ++u; });
  over.onClick.Add([&] { ++o; });
  Frame();
  Click({200, 200});  // both cover it; the later sibling draws on top
  EXPECT_EQ(o, 1);
  EXPECT_EQ(u, 0);

  // A canvas with a higher sorting order covers the first one.
  GameObject& top = GameObject::Create("Top");
  Canvas& tc = top.AddComponent<Canvas>();
  tc.scaleMode = CanvasScaleMode::ConstantPixelSize;
  // The higher order puts this whole canvas above the first, so its blocker takes the pointer
  // before either button can.
  tc.sortingOrder = 5;
  GameObject& blocker = Box("Blocker", {0, 0, 400, 400}, &top.transform());
  blocker.AddComponent<Image>().color = Color::clear();  // invisible, still blocks
  Frame();
  Click({200, 200});
  EXPECT_EQ(o, 1);
  EXPECT_EQ(UiInput::Raycast({200, 200}), &blocker);

  CanvasGroup& g = blocker.AddComponent<CanvasGroup>();
  // The group takes the blocker out of hit testing although its Image is still there, so the click
  // falls through to Over again.
  g.blocksRaycasts = false;
  Click({200, 200});
  EXPECT_EQ(o, 2);

  // A raycast filter on the covering button refuses the hit, so the one under it gets it.
  struct Refuse final : Component, RaycastFilter {
    bool IsRaycastLocationValid(Vec2) const override { return false; }
  };
  over.gameObject().AddComponent<Refuse>();
  Click({200, 200});
  // The blocker still lets the pointer through and Over now refuses it, so Under gets its first
  // click while `o` stays at 2.
  EXPECT_EQ(u, 1);
  EXPECT_EQ(o, 2);
}

TEST_F(UiTest, TextOnTopOfAButtonDoesNotSwallowItsClick) {
  Button& b = MakeButton("Btn", {100, 100, 200, 80});
  GameObject& label = Box("Label", {0, 0, 200, 80}, &b.transform());
  // The label covers the whole button, so the first click below lands on both.
  label.AddComponent<Text>().text = "Play";
  GameObject& icon = Box("Icon", {10, 10, 40, 40}, &b.transform());
  icon.AddComponent<Image>().icon = IconKind::Play;  // a raycast target: bubbles to the button
  int clicks = 0;
  b.onClick.Add([&] { ++clicks; });
  Frame();
  Click({200, 140});
  // The icon is placed from the button's corner at (100, 100), so it spans 110 to 150 on both axes
  // and contains this point.
  Click({130, 130});  // on the icon
  EXPECT_EQ(clicks, 2);
}

TEST_F(UiTest, ToggleNotifiesOnlyOnChangeAndNotWithoutNotify) {
  GameObject& go = Box("Scary", {0, 0, 100, 100});
  go.AddComponent<Image>();
  Toggle& t = go.AddComponent<Toggle>();
  GameObject& check = Box("Checkmark", {10, 10, 80, 80}, &go.transform());
  // The toggle shows this object while it is on and hides it while it is off, also when the value
  // is set without notifying.
  t.graphic = &check;
  std::vector<bool> heard;
  t.onValueChanged.Add([&](bool on) { heard.push_back(on); });
  Frame();
  EXPECT_FALSE(check.activeSelf());
  Click({50, 50});
  EXPECT_TRUE(t.isOn());
  EXPECT_TRUE(check.activeSelf());
  t.SetIsOn(true);  // no change
  t.SetIsOnWithoutNotify(false);
  EXPECT_FALSE(check.activeSelf());
  t.SetIsOn(true);
  // The first entry comes from the click and the second from the last SetIsOn, which is a real
  // change only because the quiet call had turned the toggle off.
  EXPECT_EQ(heard, (std::vector<bool>{true, true}));
}

TEST_F(UiTest, SliderClampsRoundsAndFollowsThePointer) {
  GameObject& go = Box("Battery System", {100, 100, 400, 40});
  Slider& s = go.AddComponent<Slider>();
  go.AddComponent<Image>();
  GameObject& fill = Box("Fill", {0, 0, 0, 0}, &go.transform());
  s.fillRect = fill.GetComponent<RectTransform>();
  s.maxValue = 10;
  s.wholeNumbers = true;
  std::vector<float> heard;
  s.onValueChanged.Add([&](float v) { heard.push_back(v); });
  Frame();
  s.SetValue(3.4f);
  EXPECT_FLOAT_EQ(s.value(), 3);
  s.SetValue(42);
  EXPECT_FLOAT_EQ(s.value(), 10);
  s.SetValueWithoutNotify(5);
  // The fill's right anchor is the value as a share of the range: 5 / 10 = 0.5.
  EXPECT_FLOAT_EQ(fill.GetComponent<RectTransform>()->anchorMax.x, 0.5f);
  // Shrinking the range to 4 pulls the value down from 5 and notifies, which adds the last entry
  // in `heard`; the quiet 5 before it is absent.
  s.SetMaxValue(4);  // the value follows the new range
  EXPECT_FLOAT_EQ(s.value(), 4);
  EXPECT_EQ(heard, (std::vector<float>{3, 10, 4}));

  s.SetMaxValue(10);
  // The press lands a quarter of the way along the 400-wide bar, and 0.25 * 10 = 2.5.
  MouseDown({100 + 400 * 0.25f, 120});
  EXPECT_FLOAT_EQ(s.value(), 3);  // 2.5 rounds away from zero
  // The button is still held, so moving the mouse is enough to drag the value to 0.8 * 10 = 8.
  InputState::InjectMousePosition({100 + 400 * 0.8f, 120});
  Frame();
  EXPECT_FLOAT_EQ(s.value(), 8);
  MouseUp({100 + 400 * 0.8f, 120});
}

TEST_F(UiTest, DropdownOpensPicksAndSetsWithoutNotify) {
  GameObject& go = Box("ImpostorToggle", {100, 500, 300, 60});
  go.AddComponent<Image>();
  Dropdown& d = go.AddComponent<Dropdown>();
  GameObject& caption = Box("Label", {0, 0, 300, 60}, &go.transform());
  d.captionText = &caption.AddComponent<Text>();
  d.AddOptions({"1", "2", "3"});
  std::vector<int> heard;
  d.onValueChanged.Add([&](int v) { heard.push_back(v); });
  Frame();
  EXPECT_EQ(caption.GetComponent<Text>()->text, "1");

  Click({200, 530});
  ASSERT_TRUE(d.expanded());
  // Items are numbered from 0, so item 2 is the option "3". Its rectangle is asked for while the
  // list is open.
  Click(d.ItemRect(2).center());
  EXPECT_FALSE(d.expanded());
  EXPECT_EQ(d.value(), 2);
  EXPECT_EQ(caption.GetComponent<Text>()->text, "3");

  d.SetValueWithoutNotify(0);
  EXPECT_EQ(caption.GetComponent<Text>()->text, "1");
  d.SetValue(7);  // clamped to the last option
  EXPECT_EQ(d.value(), 2);
  // One entry comes from the pick and one from SetValue(7). The quiet reset to 0 leaves no entry
  // but makes the clamped 2 a change again.
  EXPECT_EQ(heard, (std::vector<int>{2, 2}));

  // A press outside an open list only closes it.
  Button& other = MakeButton("Other", {800, 100, 100, 100});
  int clicks = 0;
  other.onClick.Add([&] { ++clicks; });
  Click({200, 530});
  ASSERT_TRUE(d.expanded());
  Click({850, 150});
  EXPECT_FALSE(d.expanded());
  EXPECT_EQ(clicks, 0);
}

TEST_F(UiTest, ScrollRectScrollsWithTheWheelAndStopsAtTheEnds) {
  GameObject& view = Box("Scroll View", {100, 100, 400, 300});
  view.AddComponent<Image>();
  ScrollRect& sr = view.AddComponent<ScrollRect>();
  GameObject& content = CreateUiObject("Content", &view.transform());
  auto* rt = content.GetComponent<RectTransform>();
  // The content hangs from the view's top edge: it is as wide as the view, and with the pivot at
  // its top the extra height extends downwards.
  rt->anchorMin = {0, 1};
  rt->anchorMax = {1, 1};
  rt->pivot = {0.5f, 1};
  rt->sizeDelta = {0, 900};  // 600 more than the view
  sr.content = rt;
  Frame();
  EXPECT_FLOAT_EQ(sr.verticalNormalizedPosition(), 1);  // at the top
  InputState::InjectMousePosition({300, 250});
  InputState::InjectScroll(-5);  // down: towards the end
  Frame();
  // Five wheel units move the content by 200, or 40 each, out of a scroll range of 900 - 300 =
  // 600.
  EXPECT_NEAR(sr.verticalNormalizedPosition(), 1 - 200.0f / 600, 1e-4);
  // At 40 a unit this asks for 4000, far past the end, so the position stops at 0.
  InputState::InjectScroll(-100);
  Frame();
  EXPECT_FLOAT_EQ(sr.verticalNormalizedPosition(), 0);
  sr.SetNormalizedPosition({0, 0.5f});
  EXPECT_NEAR(sr.verticalNormalizedPosition(), 0.5f, 1e-4);
  // Halfway through the range of 600 the content has moved up by 300 from its place at the top.
  EXPECT_NEAR(rt->anchoredPosition.y, 300, 1e-3);

  // A child out of view is clipped away from hits.
  Button& deep = MakeButton("Far", {0, -880, 100, 50}, &content.transform());
  (void)deep;
  sr.SetNormalizedPosition({0, 1});
  EXPECT_EQ(UiInput::Raycast({150, 150}), &view);
}

TEST_F(UiTest, StickReadsTheFingerInsideTheUnitCircleAndResets) {
  GameObject& go = Box("MoveJoy", {100, 100, 200, 200});
  go.AddComponent<Image>().shape = ImageShape::Circle;
  FixedJoystick& j = go.AddComponent<FixedJoystick>();
  j.desktopControls = false;
  j.deadZone = 0.2f;
  GameObject& knob = CreateUiObject("Handle", &go.transform());
  knob.AddComponent<Image>();
  Frame();
  InputState::InjectTouch(3, {200 + 50, 200}, TouchPhase::Began);
  Frame();
  // The stick's centre is (200, 200) and its radius 100, so 50 to the right reads as 0.5. The dead
  // zone of 0.2 does not rescale values beyond it.
  EXPECT_NEAR(j.Horizontal(), 0.5f, 1e-4);
  EXPECT_NEAR(j.Vertical(), 0, 1e-4);
  // The same id keeps this the same finger. It is far outside the stick, so the direction is cut
  // to length 1, about 0.707 on each axis, and the knob stops at 70.7 units on each axis.
  InputState::InjectTouch(3, {200 + 500, 200 + 500}, TouchPhase::Moved);
  Frame();
  EXPECT_NEAR(j.Horizontal(), std::sqrt(0.5f), 1e-4);
  EXPECT_NEAR(j.Vertical(), std::sqrt(0.5f), 1e-4);
  EXPECT_NEAR(knob.GetComponent<RectTransform>()->anchoredPosition.x, 100 * std::sqrt(0.5f), 1e-3);
  // Ten units out of 100 is 0.1, below the dead zone of 0.2, so the direction reads as exactly
  // zero.
  InputState::InjectTouch(3, {200 + 10, 200}, TouchPhase::Moved);  // inside the dead zone
  Frame();
  EXPECT_EQ(j.Direction(), Vec2{});
  InputState::InjectTouch(3, {200 + 80, 200}, TouchPhase::Moved);
  Frame();
  // The finger is still down at this point: the reset has to clear both direction and knob at
  // once, without waiting for a release or a frame.
  j.ResetInput();
  EXPECT_EQ(j.Direction(), Vec2{});
  EXPECT_EQ(knob.GetComponent<RectTransform>()->anchoredPosition, Vec2{});
  InputState::InjectTouch(3, {200 + 80, 200}, TouchPhase::Ended);
  Frame();
  EXPECT_FALSE(j.isHeld());
}

// Writes down presses and releases in the order they arrive, with the pointer id, so that one list
// checks order and identity together.
struct TouchField final : Component, PointerHandler {
  std::vector<std::string> events;
  void OnPointerDown(PointerEventData& e) override { events.push_back("down " + std::to_string(e.pointerId)); }
  void OnPointerUp(PointerEventData& e) override { events.push_back("up " + std::to_string(e.pointerId)); }
};

TEST_F(UiTest, TouchPanelHearsEachPointerWithItsId) {
  GameObject& panel = Box("Panel", {640, 0, 640, 720});
  Image& img = panel.AddComponent<Image>();
  // The colour is fully transparent, yet the Image still makes the panel a target for the pointer.
  img.color = Color::clear();
  TouchField& f = panel.AddComponent<TouchField>();
  Frame();
  InputState::InjectTouch(0, {700, 100}, TouchPhase::Began);
  InputState::InjectTouch(1, {100, 100}, TouchPhase::Began);  // outside the panel
  Frame();
  // Sent a frame later than finger 0, which fixes the order of the two "down" entries.
  InputState::InjectTouch(2, {900, 300}, TouchPhase::Began);
  Frame();
  InputState::InjectTouch(0, {720, 120}, TouchPhase::Ended);
  InputState::InjectTouch(1, {100, 100}, TouchPhase::Ended);
  Frame();
  MouseDown({1000, 500});
  MouseUp({1000, 500});
  InputState::InjectTouch(2, {900, 300}, TouchPhase::Ended);
  Frame();
  // Finger 1 never touched the panel and leaves no entry. The mouse reports id -1, and its press
  // and release fall between those of finger 2, so one pointer does not end another.
  EXPECT_EQ(f.events, (std::vector<std::string>{"down 0", "down 2", "up 0", "down -1", "up -1", "up 2"}));
}

// Calls the Button version first in both overrides, since that is what keeps the pressed state and
// raises onClick. A subclass that left the call out would lose them.
class LoggingButton final : public Button {
 public:
  void OnPointerDown(PointerEventData& e) override {
    Button::OnPointerDown(e);
    Log::Info("Down");
  }
  void OnPointerUp(PointerEventData& e) override {
    Button::OnPointerUp(e);
    Log::Info("Up");
  }
};

TEST_F(UiTest, ButtonSubclassKeepsNormalHandlingAroundItsOwnHooks) {
  LogCapture capture;
  GameObject& go = Box("PickUpPanel", {0, 0, 300, 300});
  go.AddComponent<Image>();
  LoggingButton& b = go.AddComponent<LoggingButton>();
  int clicks = 0;
  b.onClick.Add([&] { ++clicks; });
  Frame();
  MouseDown({10, 10});
  // The press and the release are separate frames, so the pressed state can be seen in between.
  EXPECT_TRUE(b.isPressed());
  MouseUp({10, 10});
  EXPECT_FALSE(b.isPressed());
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(capture.Contains("Down"));
  EXPECT_TRUE(capture.Contains("Up"));
}

}  // namespace
