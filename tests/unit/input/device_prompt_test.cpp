// The device the player used last, as the prompts name its interact control: a prompt
// shown once follows the player from one device to the next, with the live bindings.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/input/controls_system.h"
#include "engine/input/gamepad_state.h"
#include "engine/runtime/input_state.h"
#include "platform/controls.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "tests/fixtures/headless_engine.h"
#include "world/interaction.h"
#include "world/prompt_control.h"

namespace {

// Injects key, mouse, pad and touch input and checks which device counts as last used and how a
// visible prompt is worded for it. The fixture installs a controls system with default bindings
// and builds a small panel with a text, a hand icon and the component that updates them. A test
// shows the prompt once, then injects input and runs a few frames. The label must follow without a
// second ShowPrompt call, as it depends on both the last device and the current bindings.
class DevicePromptTest : public HeadlessEngineTest {
 protected:
  DevicePromptTest() {
    auto s = std::make_unique<ControlsSystem>(Bindings{});
    // Taken before the move, which leaves s empty and hands ownership to the engine.
    controls = s.get();
    engine.AddSystem(std::move(s));
    GameObject& panel = GameObject::Create("PickUpUI");
    label = &GameObject::Create("Text", &panel.transform()).AddComponent<Text>();
    hand = &GameObject::Create("HandIcon", &panel.transform());
    panel.AddComponent<PromptControl>().HandIcon = *hand;
    prompt = &panel;
    Frame();
  }
  ControlsSystem* controls = nullptr;
  GameObject* prompt = nullptr;
  GameObject* hand = nullptr;
  Text* label = nullptr;
};

// Press and release both come before the next frame, so a tap must count even though the key is
// already up when the frame runs.
void Key(KeyCode k) {
  InputState::InjectKey(k, true);
  InputState::InjectKey(k, false);
}

TEST_F(DevicePromptTest, ThePromptNamesTheControlOfTheDeviceUsedLast) {
  struct Case {
    const char* what;
    std::function<void()> use;
    InputDevice device;
    const char* text;
  };
  const Case cases[] = {
      {"a key", [] { Key(KeyCode::W); }, InputDevice::Keyboard, "E  Open the door"},
      {"the mouse",
       [] {
         InputState::InjectMouseMotion({4, 0});
       },
       InputDevice::Keyboard, "E  Open the door"},
      // A pushes E for the game: that E is still the pad's.
      {"the pad's interact button",
       [] {
         GamepadState::InjectButton(GamepadButton::A, true);
         GamepadState::InjectButton(GamepadButton::A, false);
       },
       InputDevice::Gamepad, "A  Open the door"},
      {"the pad's stick", [] { GamepadState::InjectAxis(GamepadAxis::LeftY, 0.9f); }, InputDevice::Gamepad,
       "A  Open the door"},
      {"a finger",
       [] {
         InputState::InjectTouch(3, {100, 100}, TouchPhase::Began);
         InputState::InjectTouch(3, {100, 100}, TouchPhase::Ended);
       },
       InputDevice::Touch, "Open the door"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // From the keyboard, or from the pad for the keyboard's own cases: every case is a switch.
    if (c.device == InputDevice::Keyboard) GamepadState::InjectButton(GamepadButton::Y, true);
    else Key(KeyCode::S);
    // Releases the button and centres the stick, so that nothing held over from the setup or an
    // earlier case counts as use in this one.
    GamepadState::InjectButton(GamepadButton::Y, false);
    GamepadState::InjectAxis(GamepadAxis::LeftY, 0);
    Frames(3);
    const std::string text = "Open the door";
    ShowPrompt(prompt, &text);
    Frame();
    // Proves that the setup took effect; without it a case could pass although its input switched
    // nothing.
    ASSERT_NE(Controls::lastDevice(), c.device);

    c.use();
    Frames(3);
    EXPECT_EQ(Controls::lastDevice(), c.device);
    EXPECT_EQ(label->text, c.text);
    // A finger has no control to name, so the hand icon stands in for the key or button name.
    EXPECT_EQ(hand->activeSelf(), c.device == InputDevice::Touch);
  }
}

TEST_F(DevicePromptTest, TheNamesComeFromTheLiveBindingsAndDriftChangesNothing) {
  ActionBinding rebound;
  rebound.keys = {KeyCode::F, KeyCode::None};
  rebound.padButton = "Y";
  ASSERT_TRUE(Controls::SetBinding(ControlAction::Interact, rebound));
  const std::string text = "Take the battery";
  Key(KeyCode::W);
  Frames(3);
  ShowPrompt(prompt, &text);
  Frame();
  EXPECT_EQ(label->text, "F  Take the battery");

  // 0.25 must not count as use, whereas the 0.9 of the stick case above does.
  GamepadState::InjectAxis(GamepadAxis::RightX, 0.25f);  // a resting stick's drift
  Frames(3);
  EXPECT_EQ(Controls::lastDevice(), InputDevice::Keyboard);

  // Pressing one button makes the pad the last device, but the prompt names Y, the button bound to
  // interact, not the one pressed.
  GamepadState::InjectButton(GamepadButton::DPadDown, true);
  Frames(3);
  EXPECT_EQ(label->text, "Y  Take the battery");

  // No pad button for interact: nothing to name.
  rebound.padButton.clear();
  ASSERT_TRUE(Controls::SetBinding(ControlAction::Interact, rebound));
  Frames(2);
  EXPECT_EQ(label->text, "Take the battery");
}

TEST_F(DevicePromptTest, BeforeAnyUseATouchScreenMeansTouch) {
  EXPECT_EQ(Controls::lastDevice(), InputDevice::Keyboard);
  // Reporting a touch screen changes the answer only while nothing has been used; the key press
  // below overrides it.
  TouchScreenState::Report(true);
  EXPECT_EQ(Controls::lastDevice(), InputDevice::Touch);
  Key(KeyCode::W);
  Frames(3);
  EXPECT_EQ(Controls::lastDevice(), InputDevice::Keyboard) << "a key on a touch laptop";
}

}  // namespace
