#pragma once
// The desktop mapping's engine part: it holds the bindings, the gamepad's state and the
// pointer capture, and presses the game's keys for the other keys and buttons bound to
// them. Install it after the window's system, so a key it presses for a key pressed in
// a frame counts in the next one.

#include <array>
#include <filesystem>

#include "engine/input/bindings.h"
#include "engine/input/gamepad_state.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/system.h"
#include "platform/controls.h"

class ControlsSystem final : public EngineSystem {
 public:
  explicit ControlsSystem(Bindings bindings);
  static ControlsSystem* current();

  const Bindings& bindings() const { return bindings_; }
  // What the bindings file gave; rebinding starts from and returns to it.
  const Bindings& defaults() const { return defaults_; }
  Bindings& mutableBindings() { return bindings_; }
  void ResetBindings();
  bool buttonHeld(GamepadButton b) const { return b < GamepadButton::Count && buttons_[static_cast<size_t>(b)]; }
  // The last button that went down since the last call; Count when none.
  GamepadButton TakePress();
  void PollEvents() override;

  float axis(GamepadAxis a) const { return axes_[static_cast<size_t>(a)]; }
  bool button(GamepadButton b) const { return b < GamepadButton::Count && buttons_[static_cast<size_t>(b)]; }
  void SetAxis(GamepadAxis a, float value);
  void SetButton(GamepadButton b, bool down);
  void ReleasePad();
  bool captured = false;
  bool touchScreen = false;
  // Nothing used yet: the HUD and the prompts go by the touch screen.
  bool anyUsed() const { return anyUsed_; }
  InputDevice lastDevice() const { return lastDevice_; }

 private:
  // Presses (or lets go) the game's key for one of the things bound to it; the key
  // stays down while any of them is held.
  void Hold(KeyCode key, int& holders, bool down);
  void Used(InputDevice device);
  // What the keyboard, mouse and fingers did in the frame that just ran.
  void NoteKeyboardAndTouch();

  Bindings bindings_;
  Bindings defaults_;
  GamepadButton lastPress_ = GamepadButton::Count;
  std::array<float, static_cast<size_t>(GamepadAxis::Count)> axes_{};
  std::array<bool, static_cast<size_t>(GamepadButton::Count)> buttons_{};
  int interactHolders_ = 0;
  int backHolders_ = 0;
  InputDevice lastDevice_ = InputDevice::Keyboard;
  bool anyUsed_ = false;
  // The game's keys this system pressed for a pad button: their going down is the pad's
  // doing, not the keyboard's.
  bool padPressedInteract_ = false;
  bool padPressedBack_ = false;
};

// Loads the bindings from `bindingsFile` and adds the system.
ControlsSystem& InstallControls(Engine& engine, const std::filesystem::path& bindingsFile);
