/*
 * Runs JSON scripts of UI steps against a headless menu, then checks the widgets and the reason
 * given when a step fails. The fixture registers the steps, has the scene built by StartAt and
 * ticks once; after that, Run alternates the runner's BeforeFrame with engine ticks until the
 * script ends. Scene and widgets outlive a Run, so later scripts in the same test meet the state
 * that earlier ones left.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/script_runner.h"
#include "app/script_steps_ui.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "engine/ui/ui_system.h"
#include "platform/ui.h"

namespace {

// Keeps the last non-zero direction of the stick. Zero readings are skipped because the stick
// returns to rest when a step lets go, and the test looks at `seen` only after the script has
// ended.
struct StickReader final : Component {
  Ref<Joystick> stick;
  Vec2 seen;
  void Update() override {
    if (Joystick* j = stick.get(); j && !(j->Direction() == Vec2{})) seen = j->Direction();
  }
};

// Counts presses and releases and records the distance between the two positions. It serves both
// as the drag target and as the object that covers a button.
struct Panel final : Component, PointerHandler {
  int downs = 0, ups = 0;
  Vec2 dragged;
  void OnPointerDown(PointerEventData&) override { ++downs; }
  void OnPointerUp(PointerEventData& e) override {
    ++ups;
    dragged = e.position - e.pressPosition;
  }
};

GameObject& Place(const std::string& name, Transform& parent, UiRect r) {
  GameObject& go = CreateUiObject(name, &parent);
  go.GetComponent<RectTransform>()->Place({0, 0}, {r.width, r.height}, {r.x, r.y});
  // The Image gives the object a graphic that the pointer can hit.
  go.AddComponent<Image>();
  return go;
}

class ScriptStepsTest : public ::testing::Test {
 protected:
  ScriptStepsTest() {
    RegisterUiScriptSteps();
    EngineConfig c;
    c.headless = true;
    engine = std::make_unique<Engine>(c);
    ui::InstallUi(*engine);
    // Build runs as the builder of scene 0, so the list has to be set before StartAt.
    engine->SetBuildList({{"Menu", [this](Scene&) { Build(); }}});
    engine->StartAt(0);
    engine->Tick(0.02);
  }

  void Build() {
    GameObject& root = GameObject::Create("Canvas");
    root.AddComponent<Canvas>().scaleMode = CanvasScaleMode::ConstantPixelSize;
    Transform& t = root.transform();
    Place("Play", t, {100, 100, 200, 80}).AddComponent<Button>().onClick.Add([this] { ++clicks; });
    Place("Locked", t, {400, 100, 200, 80}).AddComponent<Button>().interactable = false;
    Place("Under", t, {700, 100, 200, 80}).AddComponent<Button>();
    // Spans x 650 to 950 and y 50 to 250, which contains the whole of Under, and comes later among
    // the siblings, so it lies on top and takes the pointer.
    Place("Cover", t, {650, 50, 300, 200}).AddComponent<Panel>();
    InputField& f = Place("Name", t, {100, 300, 300, 60}).AddComponent<InputField>();
    f.onValidateInput = [](const std::string&, int, char32_t c) { return c == '!' ? U'\0' : c; };
    Place("Scary", t, {500, 300, 60, 60}).AddComponent<Toggle>();
    Place("Volume", t, {600, 300, 300, 40}).AddComponent<Slider>();
    Dropdown& d = Place("Count", t, {100, 500, 300, 60}).AddComponent<Dropdown>();
    d.AddOptions({"1", "2", "3"});
    GameObject& joy = Place("MoveJoy", t, {1000, 400, 200, 200});
    Joystick& j = joy.AddComponent<FixedJoystick>();
    j.desktopControls = false;
    CreateUiObject("Handle", &joy.transform());
    root.AddComponent<StickReader>().stick = &j;
    Place("Panel", t, {0, 620, 1280, 100}).AddComponent<Panel>();
  }

  // Runs the script to its end; the summary line (with a failure's reason) goes to `summary`.
  bool Run(const std::string& script, std::string* summary = nullptr) {
    ScriptRunner runner;
    std::string error;
    EXPECT_TRUE(runner.Load(script, error)) << error;
    // Allows 500 frames of 0.02, ten seconds of engine time. A script still running by then makes
    // Run return false, the same as a failed one.
    for (int i = 0; i < 500 && !runner.finished(); ++i) {
      runner.BeforeFrame();
      if (!runner.finished()) engine->Tick(0.02);
    }
    // PrintSummary writes to stdout, so the capture is opened just around it, after the frames
    // have run.
    testing::internal::CaptureStdout();
    runner.PrintSummary(false);
    const std::string out = testing::internal::GetCapturedStdout();
    if (summary) *summary = out;
    return runner.finished() && !runner.failed();
  }

  template <class T>
  T& Widget(const char* path) {
    return *Find(path)->GetComponent<T>();
  }

  std::unique_ptr<Engine> engine;
  int clicks = 0;
};

TEST_F(ScriptStepsTest, ClickFailsClearlyForMissingLockedCoveredAndInactive) {
  EXPECT_TRUE(Run(R"([{"click": "Canvas/Play"}, {"click": "Canvas/Play"}])"));
  EXPECT_EQ(clicks, 2);
  struct Case {
    const char* script;
    const char* reason;
  };
  Find("Canvas/Scary")->SetActive(false);
  // The summary prints its reasons with escaped quotes, so the expected texts hold the backslashes
  // literally. Dropdown values are indices from 0, which makes 3 the first one out of range for
  // three options.
  const Case cases[] = {
      {R"([{"click": "Canvas/Nope"}])", R"(no object at \"Canvas/Nope\")"},
      {R"([{"click": "Canvas/Locked"}])", R"(\"Canvas/Locked\" is not interactable)"},
      {R"([{"click": "Canvas/Under"}])", R"(covered by \"Cover\")"},
      {R"([{"click": "Canvas/Scary"}])", R"(\"Canvas/Scary\" is inactive)"},
      {R"([{"set_toggle": "Canvas/Play", "value": true}])", R"(\"Canvas/Play\" has no toggle)"},
      {R"([{"set_dropdown": "Canvas/Count", "value": 3}])", "has no option 3"},
  };
  for (const Case& c : cases) {
    // Run creates a new runner for each case, so one failure cannot carry over into the next.
    std::string summary;
    EXPECT_FALSE(Run(c.script, &summary)) << c.script;
    EXPECT_NE(summary.find(c.reason), std::string::npos) << summary;
  }
}

TEST_F(ScriptStepsTest, TypeAndSetStepsGoThroughTheWidgetsRules) {
  int changes = 0;
  Widget<Slider>("Canvas/Volume").onValueChanged.Add([&](float) { ++changes; });
  EXPECT_TRUE(Run(R"([
    {"type": "hi!there", "into": "Canvas/Name"},
    {"set_toggle": "Canvas/Scary", "value": true},
    {"set_slider": "Canvas/Volume", "value": 0.25},
    {"set_dropdown": "Canvas/Count", "value": 2}
  ])"));
  // The field's validator drops '!', which shows that the step types through the field's rules and
  // does not just store the text.
  EXPECT_EQ(Widget<InputField>("Canvas/Name").text(), "hithere");
  EXPECT_TRUE(Widget<Toggle>("Canvas/Scary").isOn());
  EXPECT_FLOAT_EQ(Widget<Slider>("Canvas/Volume").value(), 0.25f);
  EXPECT_EQ(changes, 1);
  // The value is an index, so 2 selects the option labelled "3".
  EXPECT_EQ(Widget<Dropdown>("Canvas/Count").value(), 2);
  EXPECT_TRUE(Run(R"([{"type": "new", "into": "Canvas/Name", "replace": true}])"));
  // With "replace" the new text takes the place of "hithere" from the first script.
  EXPECT_EQ(Widget<InputField>("Canvas/Name").text(), "new");
}

TEST_F(ScriptStepsTest, StickHoldAndPanelDragArriveAsFingers) {
  // Each step's 0.2 seconds spans about ten ticks of 0.02, so StickReader gets several frames in
  // which to see the stick held straight up.
  EXPECT_TRUE(Run(R"([{"hold_stick": "MoveJoy", "x": 0, "y": 1, "seconds": 0.2},
                      {"drag": "Canvas/Panel", "by": [200, 0], "seconds": 0.2}])"));
  const Vec2 seen = Find("Canvas")->GetComponent<StickReader>()->seen;
  EXPECT_NEAR(seen.x, 0, 1e-4);
  EXPECT_NEAR(seen.y, 1, 1e-4);
  EXPECT_FALSE(Widget<Joystick>("MoveJoy").isHeld());
  const Panel& p = Widget<Panel>("Canvas/Panel");
  // A single press and release show that the drag is one continuous gesture. On a canvas of one
  // pixel per unit, "by" 200 arrives as 200 pixels.
  EXPECT_EQ(p.downs, 1);
  EXPECT_EQ(p.ups, 1);
  EXPECT_NEAR(p.dragged.x, 200, 1e-3);
}

}  // namespace
