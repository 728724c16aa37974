/*
 * Carries control bindings between the preference store and Controls, as text with the keys
 * separated by commas, then a bar and the gamepad button. ApplyStoredOptions reads the text back
 * over the defaults, and also applies the stick dead zone and brightness; Rebind tries a new
 * binding on Controls and stores it only once accepted. FormatBinding and ParseBinding must stay
 * in step, or stored bindings stop loading.
 */
#include "menus/control_options.h"

#include <vector>

#include "core/player_options.h"
#include "core/preference_keys.h"
#include "platform/format.h"
#include "platform/i18n.h"
#include "platform/prefs.h"
#include "platform/render.h"

namespace control_options {

namespace {

// In the order of ControlAction, whose value is the index in ActionLabel.
constexpr const char* kActionKeys[] = {"ActionMoveUp",    "ActionMoveDown", "ActionMoveLeft",
                                       "ActionMoveRight", "ActionInteract", "ActionBack"};

// The parts are views into the text, which must outlive them. Empty text still gives one empty
// part, so the first part can be read without a check.
std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

}  // namespace

std::string BindingKey(ControlAction action) {
  return std::string(keys::kBindingPrefix) + std::string(Controls::ActionName(action));
}

// Keys K1 and K2 with button P give "K1,K2|P"; without a button the bar ends the text. An empty
// slot is skipped, so a lone second key is read back as the first.
std::string FormatBinding(const ActionBinding& b) {
  std::string out;
  for (KeyCode k : b.keys) {
    if (k == KeyCode::None) continue;
    if (!out.empty()) out += ',';
    out += KeyCodeName(k);
  }
  return out + "|" + b.padButton;
}

// Builds a local binding and moves it out at the end, so a failure leaves `out` untouched. The bar
// may be missing, which means no gamepad button.
bool ParseBinding(std::string_view text, ActionBinding& out) {
  const std::vector<std::string_view> sides = Split(text, '|');
  if (sides.size() > 2) return false;
  ActionBinding b;
  if (!sides[0].empty()) {
    const std::vector<std::string_view> names = Split(sides[0], ',');
    if (names.size() > b.keys.size()) return false;
    for (size_t i = 0; i < names.size(); ++i) {
      // A view need not end in a null character, so it is copied to a string first.
      const KeyCode k = KeyCodeFromName(std::string(names[i]).c_str());
      // Codes from Mouse0 upwards are refused along with unknown names.
      if (k == KeyCode::None || k >= KeyCode::Mouse0) return false;
      b.keys[i] = k;
    }
  }
  if (b.keys[0] == KeyCode::None) return false;
  if (sides.size() == 2 && !sides[1].empty()) {
    if (!Controls::IsGamepadButtonName(sides[1])) return false;
    b.padButton = std::string(sides[1]);
  }
  out = std::move(b);
  return true;
}

// Starts from the defaults, so an action with no stored binding, or one that does not parse, keeps
// its default.
void ApplyStoredOptions() {
  Controls::ResetBindings();
  for (int i = 0; i < static_cast<int>(ControlAction::Count); ++i) {
    const auto action = static_cast<ControlAction>(i);
    const std::string key = BindingKey(action);
    if (!Prefs().HasKey(key)) continue;
    ActionBinding b;
    if (!ParseBinding(Prefs().GetString(key, ""), b)) {
      player_options::ReportBadPreference(key, "not a binding of known keys");
      continue;
    }
    if (!Controls::SetBinding(action, b)) player_options::ReportBadPreference(key, "clashing with another binding");
  }
  Controls::SetDeadZone(player_options::StickDeadZone(Controls::defaultDeadZone()));
  QualitySettings::SetBrightness(player_options::Brightness());
}

bool Rebind(ControlAction action, const ActionBinding& binding, std::string& message) {
  ControlAction clash = ControlAction::Count;
  if (binding.keys[0] == KeyCode::None && binding.keys[1] == KeyCode::None) {
    message = Tr("BindingNeedsKey");
    return false;
  }
  if (!Controls::SetBinding(action, binding, &clash)) {
    // If clash is still Count, the refusal named no other action, and the general message is used.
    message = clash == ControlAction::Count ? Tr("BindingNeedsKey") : Format(Tr("BindingClash"), ActionLabel(clash));
    return false;
  }
  // Stores what Controls now holds, not the argument.
  Prefs().SetString(BindingKey(action), FormatBinding(Controls::GetBinding(action)));
  message.clear();
  return true;
}

void ResetBindings() {
  Controls::ResetBindings();
  // The store cannot forget a key; the defaults written out read back as the same.
  for (int i = 0; i < static_cast<int>(ControlAction::Count); ++i) {
    const auto action = static_cast<ControlAction>(i);
    if (Prefs().HasKey(BindingKey(action)))
      Prefs().SetString(BindingKey(action), FormatBinding(Controls::GetBinding(action)));
  }
}

// A value past the table, Count included, gives an empty label.
std::string ActionLabel(ControlAction action) {
  const auto i = static_cast<size_t>(action);
  return i < std::size(kActionKeys) ? Tr(kActionKeys[i]) : std::string();
}

std::string KeyLabel(KeyCode key) { return key == KeyCode::None ? std::string("-") : std::string(KeyCodeName(key)); }

}  // namespace control_options
