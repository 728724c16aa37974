#pragma once
// The options that live in the engine rather than in a component: key bindings, the
// movement stick's dead zone and the picture's brightness. They are kept in the
// PreferenceStore (core/preference_keys.h) and given to the engine by every in-game
// menu when it wakes, so a rebinding made in the menu is used by the next match.

#include <string>
#include <string_view>

#include "platform/controls.h"

namespace control_options {

// "E,F|A": the key names, a bar, the gamepad button's name.
std::string FormatBinding(const ActionBinding& binding);
// False when a name is unknown, a side holds more than two keys or one button, or the
// binding has no key at all (an action nobody could press).
bool ParseBinding(std::string_view text, ActionBinding& out);
std::string BindingKey(ControlAction action);  // "Binding.move_up" ...

// Every stored option given to the engine; a stored value that cannot be used is logged
// once and the default kept.
void ApplyStoredOptions();

// Rebinds and stores. Refused (nothing changes) when a key or button belongs to another
// action: `message` is then the translated reason naming that action.
bool Rebind(ControlAction action, const ActionBinding& binding, std::string& message);
// Every binding back to the bindings file's, and the stored ones forgotten.
void ResetBindings();

// The translated name of an action ("Move forward" ...), and of a key or button.
std::string ActionLabel(ControlAction action);
std::string KeyLabel(KeyCode key);

}  // namespace control_options
