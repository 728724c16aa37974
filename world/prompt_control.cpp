/*
 * Composes the panel's label from the stored text, the interact binding and the device used last.
 * Show brings a new text and LateUpdate notices a new device or binding; both end in Compose,
 * which records what it composed for, so an unchanged frame writes nothing.
 */
#include "world/prompt_control.h"

#include "platform/input.h"
#include "platform/ui.h"

std::string InteractControlName(InputDevice device, const ActionBinding& binding) {
  switch (device) {
    case InputDevice::Keyboard: return KeyCodeName(binding.keys[0] != KeyCode::None ? binding.keys[0] : KeyCode::E);
    case InputDevice::Gamepad: return binding.padButton;
    case InputDevice::Touch: return {};
  }
  // Reached only by a device value outside the three cases; the prompt then shows its text alone.
  return {};
}

std::string PromptWithControl(InputDevice device, const ActionBinding& binding, std::string_view text) {
  const std::string control = InteractControlName(device, binding);
  if (control.empty()) return std::string(text);
  return control + "  " + std::string(text);
}

void PromptControl::LateUpdate() {
  // The device or a rebinding changed under a prompt already shown.
  if (composed_ && (Controls::lastDevice() != device_ || Controls::GetBinding(ControlAction::Interact) != binding_))
    Compose();
}

void PromptControl::Show(const std::string& text) {
  // Called every frame by the triggers the player stands in: only a change writes.
  if (composed_ && text == text_) return;
  text_ = text;
  Compose();
}

void PromptControl::Compose() {
  device_ = Controls::lastDevice();
  binding_ = Controls::GetBinding(ControlAction::Interact);
  // Set before the label is looked up, so a panel without one is not retried until the text,
  // device or binding changes.
  composed_ = true;
  if (GameObject* icon = HandIcon.get()) icon->SetActive(device_ == InputDevice::Touch);
  if (transform().childCount() == 0) return;
  if (Text* label = transform().GetChild(0).gameObject().GetComponent<Text>())
    label->text = PromptWithControl(device_, binding_, text_);
}
