// The options beyond the settings record: validated preferences, key rebinding, the
// menu widgets of the options panel, and the sound captions.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "core/player_options.h"
#include "core/preference_keys.h"
#include "engine/input/gamepad_state.h"
#include "engine/runtime/input_state.h"
#include "engine/runtime/log_sink.h"
#include "menus/control_options.h"
#include "menus/fps_toggle.h"
#include "menus/key_rebind_button.h"
#include "menus/language_button.h"
#include "menus/music_switch.h"
#include "menus/sens_settings.h"
#include "menus/sound_captions.h"
#include "platform/audio.h"
#include "platform/controls.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "tests/fixtures/game_engine_fixture.h"
#include "world/sound_caption.h"

namespace {

// Exercises stored options, key bindings, panel widgets and sound captions by writing preferences,
// injecting input and ticking frames, then reading back values, label texts and log lines. Widgets
// are put together by hand: their fields are set first, a frame lets them start and bind their
// handlers, and only then are events fired. The live bindings in Controls and the memory of which
// bad preferences were already reported are shared beyond a single test. The tests therefore reset
// them, or a result would depend on what ran earlier.
class OptionsTest : public GameEngineTest {
 protected:
  // The reports are forgotten first, because a bad preference is logged once and an earlier test
  // may have used that up. The empty scene gives each test a place for its own objects.
  OptionsTest() {
    player_options::ForgetReportedPreferences();
    engine->SetBuildList({{"Empty", [](Scene&) {}}});
    engine->StartAt(0);
    Frame();
  }
  // The key is down for one frame and up for the next, so it is not still held when the following
  // step begins.
  void Press(KeyCode k) {
    InputState::InjectKey(k, true);
    Frame();
    InputState::InjectKey(k, false);
    Frame();
  }
};

// Each case stores one bad value and expects the reader to give its default, with a single warning
// however often it is read.
TEST_F(OptionsTest, CorruptPreferencesReadAsTheirDefaultsWithOneLineEach) {
  struct Case {
    const char* what;
    void (*store)(PreferenceStore&);
    bool (*readsDefault)();
  };
  // The first case reads "Sens" through two functions and is evaluated twice, so four reads must
  // share one warning. NaN has its own case because it compares false with both ends of a range,
  // so a plain test for too small or too large would let it through.
  const Case cases[] = {
      {"negative sensitivity", [](PreferenceStore& p) { p.SetFloat("Sens", -3); },
       [] { return player_options::Sensitivity(0.1f) == 0.1f && player_options::LookSensitivity(0.1f).x == 0.1f; }},
      {"sensitivity not a number",
       [](PreferenceStore& p) { p.SetFloat("Sens", std::numeric_limits<float>::quiet_NaN()); },
       [] { return player_options::Sensitivity(5) == 5; }},
      {"field of view out of range", [](PreferenceStore& p) { p.SetFloat("FieldOfView", 400); },
       [] { return player_options::FieldOfView() == player_options::kDefaultFieldOfView; }},
      {"brightness zero", [](PreferenceStore& p) { p.SetFloat("Brightness", 0); },
       [] { return player_options::Brightness() == 1; }},
      {"vertical factor negative", [](PreferenceStore& p) { p.SetFloat("SensVertical", -1); },
       [] { return player_options::SensitivityScaleVertical() == 1; }},
      {"captions flag 7", [](PreferenceStore& p) { p.SetInt("SoundCaptions", 7); },
       [] { return !player_options::SoundCaptions(); }},
      {"dead zone 2", [](PreferenceStore& p) { p.SetFloat("StickDeadZone", 2); },
       [] { return player_options::StickDeadZone(0.2f) == 0.2f; }},
  };
  for (const Case& c : cases) {
    prefs.Clear();
    // The first two cases both store "Sens"; a report remembered from the first could silence the
    // second and leave its count at 0.
    player_options::ForgetReportedPreferences();
    c.store(prefs);
    LogCapture log;
    EXPECT_TRUE(c.readsDefault()) << c.what;
    EXPECT_TRUE(c.readsDefault()) << c.what;  // read every frame: still one line
    EXPECT_EQ(log.Count(LogLevel::Warning), 1u) << c.what;
  }
}

TEST_F(OptionsTest, DefaultsKeepTheLookAsItWas) {
  LogCapture log;
  // Exact equality is meant: with nothing stored, the factors of 1 must hand the caller's fallback
  // back unchanged on both axes.
  EXPECT_EQ(player_options::LookSensitivity(0.1f).x, 0.1f);
  EXPECT_EQ(player_options::LookSensitivity(0.1f).y, 0.1f);
  EXPECT_FALSE(player_options::FewerScares());
  EXPECT_FALSE(player_options::SoundCaptions());
  EXPECT_EQ(player_options::FieldOfView(), 65);
  // Horizontal is 0.3 × 2 = 0.6. No vertical factor is stored, so that axis stays at 0.3 and the
  // inversion only turns its sign, giving -0.3.
  prefs.SetFloat("Sens", 0.3f);
  prefs.SetFloat("SensHorizontal", 2);
  prefs.SetInt("InvertLook", 1);
  EXPECT_FLOAT_EQ(player_options::LookSensitivity(0.1f).x, 0.6f);
  EXPECT_FLOAT_EQ(player_options::LookSensitivity(0.1f).y, -0.3f);
  // The capture has run since the start of the test, so neither missing nor valid preferences may
  // log anything.
  EXPECT_EQ(log.records().size(), 0u);
}

TEST_F(OptionsTest, BindingTextsParseOnlyWhenEveryNameIsKnownAndAKeyIsBound) {
  struct Case {
    const char* text;
    bool ok;
  };
  // The text is one or two keys split by a comma, then an optional bar and gamepad button. So "Q"
  // and "Q|" both pass, while "|A" has no key, "Q,W,E|A" has one key too many and "Q|A|B" has a
  // second bar.
  const Case cases[] = {{"E,F|A", true},    {"Q|", true},     {"Q", true},       {"W,UpArrow|DPadUp", true},
                        {"|A", false},      {"", false},      {"Nope|A", false}, {"Q|Nope", false},
                        {"Q,W,E|A", false}, {"Q|A|B", false}, {"Mouse0", false}};
  for (const Case& c : cases) {
    ActionBinding b;
    EXPECT_EQ(control_options::ParseBinding(c.text, b), c.ok) << c.text;
    if (c.ok) {
      ActionBinding again;
      // The round trip compares the parsed bindings and not the texts, since "Q" and "Q|" are both
      // valid spellings.
      ASSERT_TRUE(control_options::ParseBinding(control_options::FormatBinding(b), again)) << c.text;
      EXPECT_EQ(again, b) << c.text;
    }
  }
}

TEST_F(OptionsTest, RebindingIsRefusedOnAClashAndUsedAtOnceWhenAccepted) {
  i18n.Add("English", "BindingClash", "Used by {0}");
  std::string message;
  ActionBinding up = Controls::GetBinding(ControlAction::MoveUp);
  // W moves forward already, E is the game's interact key, A (the gamepad's) interacts.
  ActionBinding clash = up;
  // S belongs to moving down, so the refusal has to name that action. The action names have no
  // translation here and show up in the message as their keys.
  clash.keys = {KeyCode::S, KeyCode::None};
  EXPECT_FALSE(control_options::Rebind(ControlAction::MoveUp, clash, message));
  EXPECT_NE(message.find("ActionMoveDown"), std::string::npos) << message;
  clash.keys = {KeyCode::E, KeyCode::None};
  EXPECT_FALSE(control_options::Rebind(ControlAction::MoveUp, clash, message));
  EXPECT_NE(message.find("ActionInteract"), std::string::npos) << message;
  // Starting again from the current binding leaves the gamepad button as the sole clash, which
  // shows that buttons are compared across actions as well as keys.
  clash = up;
  clash.padButton = "A";
  EXPECT_FALSE(control_options::Rebind(ControlAction::MoveUp, clash, message));
  // A refusal must leave both the live binding and the preferences untouched, even after three
  // attempts.
  EXPECT_EQ(Controls::GetBinding(ControlAction::MoveUp), up);
  EXPECT_FALSE(prefs.HasKey("Binding.move_up"));

  ActionBinding fresh;
  fresh.keys = {KeyCode::I, KeyCode::UpArrow};
  fresh.padButton = "DPadUp";
  ASSERT_TRUE(control_options::Rebind(ControlAction::MoveUp, fresh, message)) << message;
  EXPECT_EQ(prefs.GetString("Binding.move_up", ""), "I,UpArrow|DPadUp");
  InputState::InjectKey(KeyCode::I, true);
  Frame();
  EXPECT_FLOAT_EQ(Controls::moveAxis().y, 1);
  InputState::InjectKey(KeyCode::I, false);
  InputState::InjectKey(KeyCode::W, true);
  Frame();
  EXPECT_FLOAT_EQ(Controls::moveAxis().y, 0);  // W no longer moves
  InputState::InjectKey(KeyCode::W, false);
  GamepadState::InjectButton(GamepadButton::DPadUp, true);
  Frame();
  EXPECT_FLOAT_EQ(Controls::moveAxis().y, 1);
  GamepadState::InjectButton(GamepadButton::DPadUp, false);
  Frame();

  // The next match's menu hands the stored binding over again; a broken one is logged.
  Controls::ResetBindings();
  // The reset above clears the live bindings but not the stored ones, so the text for moving up is
  // still there to be applied. "|A" names no key, fails to parse and leaves interact at its
  // default.
  prefs.SetString("Binding.interact", "|A");
  LogCapture log;
  control_options::ApplyStoredOptions();
  EXPECT_EQ(Controls::GetBinding(ControlAction::MoveUp), fresh);
  EXPECT_EQ(Controls::GetBinding(ControlAction::Interact), Controls::DefaultBinding(ControlAction::Interact));
  EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
  EXPECT_TRUE(log.Contains("Binding.interact"));

  // Puts the live bindings back to their defaults, so the next test does not inherit the changed
  // keys.
  control_options::ResetBindings();
  EXPECT_EQ(Controls::GetBinding(ControlAction::MoveUp), Controls::DefaultBinding(ControlAction::MoveUp));
}

TEST_F(OptionsTest, AKeyCellWaitsForTheNextKeyAndShowsARefusal) {
  GameObject& canvas = CreateUiObject("Canvas");
  canvas.AddComponent<Canvas>();
  GameObject& cell = CreateUiObject("Cell", &canvas.transform());
  cell.AddComponent<Image>();
  Button& button = cell.AddComponent<Button>();
  Text& label = CreateUiObject("Label", &cell.transform()).AddComponent<Text>();
  Text& message = CreateUiObject("Message", &canvas.transform()).AddComponent<Text>();
  KeyRebindButton& rebind = cell.AddComponent<KeyRebindButton>();
  rebind.Action = ControlAction::Interact;
  // Slot counts from 0, so this cell edits the second key. Interact has just E by default, which
  // is why the label starts as "-".
  rebind.Slot = 1;
  rebind.Label = label;
  rebind.Message = message;
  Frame();
  EXPECT_EQ(label.text, "-");

  button.Press();
  Frame();
  EXPECT_TRUE(KeyRebindButton::AnyWaiting());
  EXPECT_EQ(label.text, "PressKey");
  Press(KeyCode::D);  // moves right already
  EXPECT_FALSE(KeyRebindButton::AnyWaiting());
  // No translation was added in this test, so the message carries the key "BindingClash" itself.
  EXPECT_NE(message.text.find("BindingClash"), std::string::npos);
  EXPECT_EQ(label.text, "-");

  button.Press();
  Frame();
  // F goes into the second slot while E and the gamepad's A are kept, so the stored text is
  // "E,F|A". The accepted key also clears the earlier refusal.
  Press(KeyCode::F);
  EXPECT_EQ(label.text, "F");
  EXPECT_TRUE(message.text.empty());
  EXPECT_EQ(prefs.GetString("Binding.interact", ""), "E,F|A");

  // Escape gives up and changes nothing.
  button.Press();
  Frame();
  Press(KeyCode::Escape);
  EXPECT_FALSE(KeyRebindButton::AnyWaiting());
  EXPECT_EQ(label.text, "F");
  control_options::ResetBindings();
}

TEST_F(OptionsTest, TheFrameCounterSwitchNeedsExactlyButtonCountPresses) {
  GameObject& counter = CreateUiObject("FPSCounter");
  counter.AddComponent<Text>();
  counter.AddComponent<UIFpsCounter>();
  GameObject& title = CreateUiObject("Title");
  Button& button = title.AddComponent<Button>();
  FPSToggle& toggle = title.AddComponent<FPSToggle>();
  // Two presses must change nothing; the third shows the counter and stores the choice.
  toggle.ButtonCount = 3;
  toggle.Button = button;
  toggle.FPSCounter = counter;
  Frame();
  EXPECT_FALSE(counter.activeSelf());  // "FPS" never stored: hidden
  button.Press();
  button.Press();
  EXPECT_FALSE(counter.activeSelf());
  button.Press();
  EXPECT_TRUE(counter.activeSelf());
  EXPECT_EQ(prefs.GetInt("FPS", 0), 1);
  // At 50 frames per second, thirty frames are 0.6 seconds, by which time the counter must have
  // written its text.
  Frames(30);
  EXPECT_NE(counter.GetComponent<Text>()->text.find("50 FPS\nHeap: "), std::string::npos)
      << counter.GetComponent<Text>()->text;
}

// A widget's button or slider can outlive the widget (a component removed on its own):
// the event then reaches nothing, rather than the freed widget.
TEST_F(OptionsTest, AWidgetsButtonOrSliderDoesNothingOnceTheWidgetIsGone) {
  struct Case {
    const char* what;
    // Builds the widget on `go` and returns it with the way to fire its event.
    std::function<Component&(GameObject& go, std::function<void()>& fire)> build;
    std::function<bool()> untouched;
  };
  // The lambdas capture the button or slider by reference. That is sound because it sits on the
  // object, which is destroyed only after the event has fired.
  const Case cases[] = {
      {"language button",
       [](GameObject& go, std::function<void()>& fire) -> Component& {
         Button& b = go.AddComponent<Button>();
         fire = [&b] { b.Press(); };
         // The button is not assigned to the widget, so it has to be on the same object before the
         // widget starts.
         LanguageButton& w = go.AddComponent<LanguageButton>();
         w.Language = Languages::Ru;
         return w;
       },
       [this] { return i18n.languageRequests.empty(); }},
      {"sensitivity slider",
       [](GameObject& go, std::function<void()>& fire) -> Component& {
         Slider& s = go.AddComponent<Slider>();
         fire = [&s] { s.SetValue(0.7f); };
         SensSettings& w = go.AddComponent<SensSettings>();
         w.Slider = s;
         return w;
       },
       [this] { return prefs.GetFloat("Sens", -1) == -1; }},
      {"frame counter switch",
       [](GameObject& go, std::function<void()>& fire) -> Component& {
         Button& b = go.AddComponent<Button>();
         fire = [&b] { b.Press(); };
         FPSToggle& w = go.AddComponent<FPSToggle>();
         // With a count of 1, a single press would already store "FPS" if the handler were still
         // live; a higher count would let the case pass without proving anything.
         w.ButtonCount = 1;
         w.Button = b;
         return w;
       },
       [this] { return prefs.GetInt("FPS", 0) == 0; }},
      {"key cell",
       [](GameObject& go, std::function<void()>& fire) -> Component& {
         Button& b = go.AddComponent<Button>();
         fire = [&b] { b.Press(); };
         KeyRebindButton& w = go.AddComponent<KeyRebindButton>();
         w.Action = ControlAction::Interact;
         w.Slot = 1;
         return w;
       },
       [] { return !KeyRebindButton::AnyWaiting(); }},
  };
  for (const Case& c : cases) {
    GameObject& go = CreateUiObject(c.what);
    std::function<void()> fire;
    Component& widget = c.build(go, fire);
    Frame();  // the widget starts and binds its handler
    // Only the component goes, and the object with its button or slider stays. The frame after
    // this lets the removal take effect before the event fires.
    Destroy(widget);
    Frame();
    fire();
    Frame();
    EXPECT_TRUE(c.untouched()) << c.what;
    // Clears the object away so the next case starts without this one's controls.
    Destroy(go);
    Frame();
  }
}

TEST_F(OptionsTest, TheMusicSwitchStoresItsToggleAndTheSwitcherMutesOnAChange) {
  GameObject& musicObject = GameObject::Create("Music");
  AudioSource& music = musicObject.AddComponent<AudioSource>();
  MusicSwitcher& switcher = musicObject.AddComponent<MusicSwitcher>();
  switcher.AudioSources.emplace_back(music);
  GameObject& toggleObject = CreateUiObject("Toggle");
  Toggle& toggle = toggleObject.AddComponent<Toggle>();
  // The toggle is set on without raising its event, so the stored 1 checked below comes from the
  // widget's start and not from a change.
  toggle.SetIsOnWithoutNotify(true);
  toggleObject.AddComponent<MusicSwitchButton>().Toggle = toggle;
  Frame();
  // The first switch ever made turns the music on, before the switcher's first look.
  EXPECT_EQ(prefs.GetInt("Music", 0), 1);
  EXPECT_EQ(prefs.GetInt("FirstSetup", 0), 1);
  EXPECT_FALSE(music.mute());
  // Unlike the quiet call above, this raises the event that stores 0. Two frames follow so that
  // the switcher can notice the new value, whichever component updates first.
  toggle.SetIsOn(false);
  Frame();
  Frame();
  EXPECT_EQ(prefs.GetInt("Music", 1), 0);
  EXPECT_TRUE(music.mute());
}

TEST_F(OptionsTest, CaptionsNameTheLoudestPlayingSoundsAndTheirSide) {
  struct SideCase {
    Vec3 direction;
    const char* side;
  };
  // Directions are as the listener hears them, with z ahead and x to the right. A source slightly
  // off centre, 0.3 across to 1 ahead, gets no side, and one diagonally behind on the left is
  // called left rather than behind.
  const SideCase sides[] = {
      {{0, 0, 1}, ""},    {{-1, 0, 0}, "CaptionLeft"}, {{1, 0, 0.2f}, "CaptionRight"}, {{0, 0, -1}, "CaptionBehind"},
      {{0.3f, 0, 1}, ""}, {{-1, 0, -1}, "CaptionLeft"}};
  for (const SideCase& c : sides) EXPECT_EQ(SoundCaptions::Side(c.direction), c.side) << c.direction.x;

  GameObject& ear = GameObject::Create("Ear");
  ear.AddComponent<AudioListener>();
  ear.transform().SetRotation(Quat::Euler(0, 90, 0));  // facing +x: -z is on the left
  const auto source = [](const char* key, Vec3 at, bool spatial) -> AudioSource& {
    GameObject& go = GameObject::Create(key);
    go.transform().SetPosition(at);
    AudioSource& s = go.AddComponent<AudioSource>();
    s.SetClip(AudioClips::Get(ClipId::AmbientDrone));
    s.SetLoop(true);
    s.SetSpatial(spatial);
    // The sources share a clip and these distances, so nearness alone decides loudness: the steps
    // at 10 units come before the breathing at 40.
    s.SetDistances(5, 500);
    go.AddComponent<SoundCaption>().key = key;
    return s;
  };
  AudioSource& steps = source("Footsteps", {0, 0, 10}, true);
  AudioSource& breath = source("Breathing", {0, 0, -40}, true);
  // It sits right at the ear and would head the list if it counted, so its absence shows that a
  // source must be playing.
  source("Silent", {0, 0, 0}, true);  // never played
  steps.Play();
  breath.Play();
  Frame();
  // With the ear turned to +x, the source at +z is expected on the left and the one at -z on the
  // right.
  EXPECT_EQ(SoundCaptions::Compose(2), "Footsteps CaptionLeft · Breathing CaptionRight");
  EXPECT_EQ(SoundCaptions::Compose(1), "Footsteps CaptionLeft");
  // No frame runs before the next check: the list is composed from what is playing at the moment
  // of the call.
  steps.Stop();
  EXPECT_EQ(SoundCaptions::Compose(2), "Breathing CaptionRight");

  // The HUD line shows only while the option is on.
  GameObject& hud = CreateUiObject("Captions");
  // The line is a child of the object holding SoundCaptions, so hiding it does not switch off the
  // component that has to show it again.
  Text& line = CreateUiObject("Line", &hud.transform()).AddComponent<Text>();
  hud.AddComponent<SoundCaptions>().Line = line;
  Frame();
  EXPECT_FALSE(line.gameObject().activeSelf());
  prefs.SetInt("SoundCaptions", 1);
  // The option is turned on while the HUD is running, and the line gets twenty frames to appear
  // rather than having to react in the next one.
  Frames(20);
  EXPECT_TRUE(line.gameObject().activeSelf());
  EXPECT_EQ(line.text, "Breathing CaptionRight");
}

}  // namespace
