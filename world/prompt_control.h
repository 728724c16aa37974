#pragma once
// The prompt panel's control label: the name of what interacts on the device the player
// used last, before the prompt's own text ("E  Open the door" on a keyboard, "A  Open the
// door" on a pad), or the hand icon on touch, where the screen's hand button is what to
// press. It sits on the panel, so that a prompt written once, on entering a trigger,
// follows the player from keyboard to pad without its writer's help.

#include <string>
#include <string_view>

#include "platform/controls.h"
#include "platform/ref.h"
#include "platform/scene.h"

class PromptControl final : public Component {
 public:
  Ref<GameObject> HandIcon;  // shown on touch instead of a name

  void LateUpdate() override;

  // Writes `text`, after the control's name, into the panel's first child's Text.
  void Show(const std::string& text);
  // The text as given, without the control's name.
  const std::string& text() const { return text_; }

 private:
  void Compose();
  std::string text_;
  InputDevice device_ = InputDevice::Keyboard;
  ActionBinding binding_;
  bool composed_ = false;
};

// The name of the interact control on `device`, from the live bindings: the first key
// bound ("E" when none is: the game reads E whatever the bindings say), the pad's first
// button; empty on touch.
std::string InteractControlName(InputDevice device, const ActionBinding& binding);
// A prompt's text with the control named before it: "E  Open the door"; on touch (or
// with no pad button bound) the text alone.
std::string PromptWithControl(InputDevice device, const ActionBinding& binding, std::string_view text);
