// Key bindings from JSON (engine/input/bindings.h).

#include "engine/input/bindings.h"

#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/log.h"

using nlohmann::json;

namespace {

// Follows the order of GamepadButton, since a name's index is the button's value: "Back" is at 4,
// which is GamepadButton::Back. A button added to the enum needs its name at the same place here,
// or the names after it shift.
constexpr std::array<std::string_view, static_cast<size_t>(GamepadButton::Count)> kButtonNames{
    "A", "B", "X", "Y", "Back", "Start", "LeftShoulder", "RightShoulder", "DPadUp", "DPadDown", "DPadLeft", "DPadRight",
};

// Each reading method checks a value fully before it writes `out`, so the caller can pass fields
// that already hold their defaults. A missing name is passed over in silence; only a wrong value
// is logged.
class Reader {
 public:
  explicit Reader(std::string_view source) : source_(source) {}

  void Problem(const std::string& where, const std::string& what) const {
    Log::Warning("INPUT: " + std::string(source_) + ": " + where + ": " + what + "; keeping the default");
  }

  // A list of names turned into keys or buttons. A wrong entry is skipped; a list with
  // nothing usable keeps the default, an empty one unbinds.
  template <class T, class Convert>
  void List(const json& parent, const char* section, const char* name, std::vector<T>& out, Convert convert, T invalid,
            const char* kind) const {
    // `parent` comes from Section, so it is an object and can be searched by name.
    const auto it = parent.find(name);
    if (it == parent.end()) return;
    const std::string where = std::string(section) + "." + name;
    if (!it->is_array()) {
      Problem(where, "not a list of names");
      return;
    }
    std::vector<T> values;
    for (const json& e : *it) {
      // An entry that is not a string takes the same path as an unknown name: both become
      // `invalid` and are logged as they stand in the JSON.
      const T v = e.is_string() ? convert(e.get<std::string>()) : invalid;
      if (v == invalid) {
        Problem(where, std::string("no ") + kind + " named " + e.dump());
        continue;
      }
      values.push_back(v);
    }
    // With the default {A, X}, ["B", "Nope"] gives {B}, ["Nope"] keeps {A, X}, and [] gives an
    // empty list. Order is kept, which matters to whoever takes the first entry as the main one.
    if (!values.empty() || it->empty()) out = std::move(values);
  }

  void Number(const json& parent, const char* section, const char* name, float& out, float lo, float hi) const {
    const auto it = parent.find(name);
    if (it == parent.end()) return;
    const std::string where = std::string(section) + "." + name;
    // Whole numbers pass as well as fractions, so 700 needs no decimal point.
    if (!it->is_number()) {
      Problem(where, "not a number");
      return;
    }
    const float v = it->get<float>();
    // Both ends are allowed. The test is a negated "inside", so a value that compares false with
    // everything is refused too.
    if (!(v >= lo && v <= hi)) {
      Problem(where, "out of range");
      return;
    }
    out = v;
  }

  void Flag(const json& parent, const char* section, const char* name, bool& out) const {
    const auto it = parent.find(name);
    if (it == parent.end()) return;
    // Strictly a JSON boolean: 0, 1 and "true" in quotes are refused.
    if (!it->is_boolean()) {
      Problem(std::string(section) + "." + name, "not true or false");
      return;
    }
    out = it->get<bool>();
  }

  void Stick(const json& parent, const char* section, const char* name, GamepadStick& out) const {
    const auto it = parent.find(name);
    if (it == parent.end()) return;
    if (it->is_string() && *it == "Left") out = GamepadStick::Left;
    else if (it->is_string() && *it == "Right") out = GamepadStick::Right;
    else Problem(std::string(section) + "." + name, "not \"Left\" or \"Right\"");
  }

  // The result points into `doc` and is valid only while `doc` lives. Null means either a missing
  // section, which is silent, or a wrong one, which is logged; the caller skips both alike.
  const json* Section(const json& doc, const char* name) const {
    const auto it = doc.find(name);
    if (it == doc.end()) return nullptr;
    if (!it->is_object()) {
      Problem(name, "not an object");
      return nullptr;
    }
    return &*it;
  }

 private:
  // A view, not a copy: the text behind it must outlive the Reader.
  std::string_view source_;
};

// Key and Button give both lookups the same signature, so List can take either as `convert`.
KeyCode Key(const std::string& name) { return KeyCodeFromName(name.c_str()); }
GamepadButton Button(const std::string& name) { return GamepadButtonFromName(name); }

}  // namespace

std::string_view GamepadButtonName(GamepadButton button) {
  const auto i = static_cast<size_t>(button);
  return i < kButtonNames.size() ? kButtonNames[i] : std::string_view();
}

// The match is exact, including case. Count doubles as "not found", which is why the button lists
// pass it to List as their invalid value.
GamepadButton GamepadButtonFromName(std::string_view name) {
  for (size_t i = 0; i < kButtonNames.size(); ++i)
    if (kButtonNames[i] == name) return static_cast<GamepadButton>(i);
  return GamepadButton::Count;
}

Bindings ParseBindings(std::string_view text, std::string_view source) {
  // Starts with every default in place; the reads below only replace what the document gives
  // correctly.
  Bindings b;
  const Reader r(source);
  // With exceptions turned off, broken JSON comes back as a discarded value, which the next check
  // catches.
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    Log::Warning("INPUT: " + std::string(source) + " is not a JSON object; using the default bindings");
    return b;
  }
  if (const json* keys = r.Section(doc, "keys")) {
    r.List(*keys, "keys", "move_up", b.moveUp, Key, KeyCode::None, "key");
    r.List(*keys, "keys", "move_down", b.moveDown, Key, KeyCode::None, "key");
    r.List(*keys, "keys", "move_left", b.moveLeft, Key, KeyCode::None, "key");
    r.List(*keys, "keys", "move_right", b.moveRight, Key, KeyCode::None, "key");
    r.List(*keys, "keys", "interact", b.interact, Key, KeyCode::None, "key");
    r.List(*keys, "keys", "back", b.back, Key, KeyCode::None, "key");
  }
  if (const json* pad = r.Section(doc, "gamepad")) {
    r.Stick(*pad, "gamepad", "move_stick", b.moveStick);
    r.Stick(*pad, "gamepad", "look_stick", b.lookStick);
    // The upper bound stays below 1 because the stick shaping divides by 1 - deadZone.
    r.Number(*pad, "gamepad", "dead_zone", b.deadZone, 0.0f, 0.95f);
    r.Number(*pad, "gamepad", "look_pixels_per_second", b.lookPixelsPerSecond, 0.0f, 100000.0f);
    r.List(*pad, "gamepad", "interact", b.padInteract, Button, GamepadButton::Count, "gamepad button");
    r.List(*pad, "gamepad", "back", b.padBack, Button, GamepadButton::Count, "gamepad button");
    r.List(*pad, "gamepad", "move_up", b.padMoveUp, Button, GamepadButton::Count, "gamepad button");
    r.List(*pad, "gamepad", "move_down", b.padMoveDown, Button, GamepadButton::Count, "gamepad button");
    r.List(*pad, "gamepad", "move_left", b.padMoveLeft, Button, GamepadButton::Count, "gamepad button");
    r.List(*pad, "gamepad", "move_right", b.padMoveRight, Button, GamepadButton::Count, "gamepad button");
  }
  if (const json* mouse = r.Section(doc, "mouse")) {
    r.Number(*mouse, "mouse", "look_pixels_per_pixel", b.mousePixelsPerPixel, 0.0f, 1000.0f);
    r.Flag(*mouse, "mouse", "invert_y", b.mouseInvertY);
  }
  return b;
}

Bindings LoadBindings(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    Log::Warning("INPUT: cannot read " + file.string() + "; using the default bindings");
    return Bindings{};
  }
  std::ostringstream text;
  // An empty file leaves `text` empty, which then fails to parse and ends in the defaults with a
  // warning.
  text << in.rdbuf();
  // Both temporary strings live until the call returns, which is as long as ParseBindings needs
  // its views. The log names the file without its folders.
  return ParseBindings(text.str(), file.filename().string());
}
