// The desktop mapping (platform/controls.h) and the gamepad's injection point.

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "engine/input/controls_system.h"
#include "engine/runtime/input_state.h"
#include "platform/controls.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/time.h"

namespace {

// The game reads these keys itself; other bindings of the same action press them.
constexpr KeyCode kInteractKey = KeyCode::E;
constexpr KeyCode kBackKey = KeyCode::Escape;

// Used while no ControlsSystem is installed. The static is built on the first call and lives on,
// so references to it stay valid.
const Bindings& DefaultBindings() {
  static const Bindings defaults;
  return defaults;
}

// Refers to the system's live bindings when there is one, so callers see a rebinding at their next
// call.
const Bindings& ActiveBindings() {
  const ControlsSystem* s = ControlsSystem::current();
  return s ? s->bindings() : DefaultBindings();
}

bool AnyHeld(const std::vector<KeyCode>& keys) {
  return std::any_of(keys.begin(), keys.end(), [](KeyCode k) { return Input::GetKey(k); });
}

// Radial dead zone, with the rest of the reach stretched back over 0..1 so a stick
// barely past the dead zone creeps rather than jumps.
Vec2 Shape(Vec2 raw, float deadZone) {
  const float m = raw.magnitude();
  // The second test covers a dead zone of zero, where a centred stick would otherwise divide by
  // zero below.
  if (m <= deadZone || m <= 0) return {};
  // With a dead zone of 0.2, a push of 0.6 gives 0.4 / 0.8 = 0.5. The cap is for stick corners,
  // where two full axes have a magnitude of about 1.41.
  const float reach = std::min((m - deadZone) / (1 - deadZone), 1.0f);
  return raw * (reach / m);
}

// Both axes go through the dead zone as one vector, so a small x still counts when y is pushed
// far.
Vec2 Stick(const ControlsSystem& s, GamepadStick stick) {
  const bool left = stick == GamepadStick::Left;
  const Vec2 raw{s.axis(left ? GamepadAxis::LeftX : GamepadAxis::RightX),
                 s.axis(left ? GamepadAxis::LeftY : GamepadAxis::RightY)};
  return Shape(raw, s.bindings().deadZone);
}

// Shortens only what is longer than 1: (1, 1) becomes about (0.71, 0.71), while (0.3, 0) stays a
// gentle push.
Vec2 InsideUnitCircle(Vec2 v) { return v.sqrMagnitude() > 1 ? v.normalized() : v; }

// ActionName indexes this by the action's value, so the order must follow ControlAction.
constexpr std::array<std::string_view, static_cast<size_t>(ControlAction::Count)> kActionNames{
    "move_up", "move_down", "move_left", "move_right", "interact", "back"};

// `B` is Bindings or const Bindings.
template <class B>
auto& KeysOf(B& b, ControlAction a) {
  switch (a) {
    case ControlAction::MoveUp: return b.moveUp;
    case ControlAction::MoveDown: return b.moveDown;
    case ControlAction::MoveLeft: return b.moveLeft;
    case ControlAction::MoveRight: return b.moveRight;
    case ControlAction::Interact: return b.interact;
    // Any value without a case lands here, Count included, so code that writes through the result
    // must check the range first, as SetBinding does.
    default: return b.back;
  }
}

template <class B>
auto& PadOf(B& b, ControlAction a) {
  switch (a) {
    case ControlAction::MoveUp: return b.padMoveUp;
    case ControlAction::MoveDown: return b.padMoveDown;
    case ControlAction::MoveLeft: return b.padMoveLeft;
    case ControlAction::MoveRight: return b.padMoveRight;
    case ControlAction::Interact: return b.padInteract;
    default: return b.padBack;
  }
}

// The first two keys and the first button: what the options panel shows and edits.
ActionBinding Summary(const Bindings& b, ControlAction a) {
  ActionBinding out;
  const std::vector<KeyCode>& keys = KeysOf(b, a);
  // Stops at the shorter of the two: unused slots keep their default, and keys beyond the slots
  // are left out. Writing a summary back through SetBinding therefore drops those extra keys.
  for (size_t i = 0; i < out.keys.size() && i < keys.size(); ++i) out.keys[i] = keys[i];
  const std::vector<GamepadButton>& pad = PadOf(b, a);
  if (!pad.empty()) out.padButton = std::string(GamepadButtonName(pad.front()));
  return out;
}

// A resting stick drifts a little; only a push past this (or the dead zone, if larger)
// says the pad is the device in use.
constexpr float kStickUseThreshold = 0.35f;

constexpr std::array<std::string_view, 3> kDeviceNames{"keyboard", "gamepad", "touch"};

bool AnyButtonHeld(const ControlsSystem& s, const std::vector<GamepadButton>& buttons) {
  return std::any_of(buttons.begin(), buttons.end(), [&](GamepadButton b) { return s.buttonHeld(b); });
}

}  // namespace

// ---------------------------------------------------------------------------
// ControlsSystem

ControlsSystem::ControlsSystem(Bindings bindings) : bindings_(std::move(bindings)), defaults_(bindings_) {}

void ControlsSystem::ResetBindings() { bindings_ = defaults_; }

// Reading clears the press, so each is handed out at most once. Of several presses between two
// calls only the latest is kept.
GamepadButton ControlsSystem::TakePress() {
  const GamepadButton b = lastPress_;
  lastPress_ = GamepadButton::Count;
  return b;
}

// Looked up afresh on each call; null without a running engine, so callers test the result before
// using it.
ControlsSystem* ControlsSystem::current() {
  Engine* engine = Engine::current();
  return engine ? engine->GetSystem<ControlsSystem>() : nullptr;
}

void ControlsSystem::SetAxis(GamepadAxis a, float value) {
  if (a >= GamepadAxis::Count) return;
  // Clamping cannot put a NaN in range, so anything not finite counts as a centred stick; 1.7
  // becomes 1.
  const float v = std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
  axes_[static_cast<size_t>(a)] = v;
  // The value is stored either way; this only decides whether the pad becomes the device in use. A
  // dead zone of 0.2 leaves the threshold at 0.35, one of 0.5 raises it to 0.5.
  if (std::abs(v) > std::max(kStickUseThreshold, bindings_.deadZone)) Used(InputDevice::Gamepad);
}

void ControlsSystem::Used(InputDevice device) {
  lastDevice_ = device;
  anyUsed_ = true;
}

void ControlsSystem::NoteKeyboardAndTouch() {
  if (Input::touchCount() > 0) Used(InputDevice::Touch);
  bool keyboard = Input::mouseDelta().sqrMagnitude() > 0 || Input::mouseScrollDelta() != 0;
  for (int b = 0; b < 3; ++b) keyboard = keyboard || Input::GetMouseButtonDown(b);
  for (auto k = static_cast<uint16_t>(KeyCode::None) + 1; k < static_cast<uint16_t>(KeyCode::Count); ++k) {
    const auto key = static_cast<KeyCode>(k);
    if (!Input::GetKeyDown(key)) continue;
    // SetButton's injected key shows up here as an ordinary key press. The flag uses up that one
    // press, so a pad button does not switch the device to the keyboard; other keys in the same
    // frame still count.
    if (key == kInteractKey && padPressedInteract_) {
      padPressedInteract_ = false;
      continue;
    }
    if (key == kBackKey && padPressedBack_) {
      padPressedBack_ = false;
      continue;
    }
    keyboard = true;
  }
  // Comes after the touch check, so keyboard or mouse wins when both were used in one frame.
  if (keyboard) Used(InputDevice::Keyboard);
}

void ControlsSystem::SetButton(GamepadButton b, bool down) {
  if (b >= GamepadButton::Count) return;
  bool& held = buttons_[static_cast<size_t>(b)];
  // Hold counts its holders, so a repeated report of the same state must not get past here: two
  // downs and one up would leave the game's key pressed.
  if (held == down) return;
  held = down;
  if (down) {
    lastPress_ = b;
    Used(InputDevice::Gamepad);
  }
  const auto bound = [b](const std::vector<GamepadButton>& list) {
    return std::find(list.begin(), list.end(), b) != list.end();
  };
  if (bound(bindings_.padInteract)) {
    // Only the first holder makes the key go down, so only then is there a press to mark. This has
    // to come before Hold, which raises the count.
    if (down && interactHolders_ == 0) padPressedInteract_ = true;
    Hold(kInteractKey, interactHolders_, down);
  }
  // Tested separately from interact: a button found in both lists works both keys.
  if (bound(bindings_.padBack)) {
    if (down && backHolders_ == 0) padPressedBack_ = true;
    Hold(kBackKey, backHolders_, down);
  }
}

void ControlsSystem::ReleasePad() {
  axes_.fill(0);
  // Goes through SetButton rather than clearing the array, so that held buttons also give up their
  // hold on the game's keys. Buttons already up return early there.
  for (size_t i = 0; i < buttons_.size(); ++i) SetButton(static_cast<GamepadButton>(i), false);
}

// `holders` counts the keys and buttons now pressing `key`. With two of them it runs 1, 2, 1, 0,
// and the key is injected down at the first step and up at the last. A release at zero is ignored,
// so the count cannot go negative.
void ControlsSystem::Hold(KeyCode key, int& holders, bool down) {
  if (down) {
    if (holders++ == 0) InputState::InjectKey(key, true);
  } else if (holders > 0 && --holders == 0) {
    InputState::InjectKey(key, false);
  }
}

void ControlsSystem::PollEvents() {
  NoteKeyboardAndTouch();
  // Keys pressed in the last frame are what Input reads until this frame latches; the
  // press of the game's key lands in this frame.
  const auto follow = [this](const std::vector<KeyCode>& keys, KeyCode gameKey, int& holders) {
    for (KeyCode k : keys) {
      // Following the game's own key would count our injected press as one more holder. Letting go
      // of the other key would then bring the count to 1, not 0, and the key would never be
      // released.
      if (k == gameKey) continue;
      // Down is handled before up, so a key tapped within one frame ends with the count where it
      // began. The other way round, the release would be ignored at zero and the press would
      // stick.
      if (Input::GetKeyDown(k)) Hold(gameKey, holders, true);
      if (Input::GetKeyUp(k)) Hold(gameKey, holders, false);
    }
  };
  follow(bindings_.interact, kInteractKey, interactHolders_);
  follow(bindings_.back, kBackKey, backHolders_);
}

ControlsSystem& InstallControls(Engine& engine, const std::filesystem::path& bindingsFile) {
  auto system = std::make_unique<ControlsSystem>(LoadBindings(bindingsFile));
  // Taken before the move empties the pointer; the system itself stays where it is, so the
  // reference holds for as long as the engine keeps it.
  ControlsSystem& ref = *system;
  engine.AddSystem(std::move(system));
  return ref;
}

// ---------------------------------------------------------------------------
// GamepadState

void GamepadState::InjectAxis(GamepadAxis axis, float value) {
  if (ControlsSystem* s = ControlsSystem::current()) s->SetAxis(axis, value);
}

void GamepadState::InjectButton(GamepadButton button, bool down) {
  if (ControlsSystem* s = ControlsSystem::current()) s->SetButton(button, down);
}

void GamepadState::Disconnected() {
  if (ControlsSystem* s = ControlsSystem::current()) s->ReleasePad();
}

void TouchScreenState::Report(bool present) {
  if (ControlsSystem* s = ControlsSystem::current()) s->touchScreen = present;
}

// ---------------------------------------------------------------------------
// Controls

Vec2 Controls::moveAxis() {
  // Opposite keys cancel out, and several keys bound to one direction count once.
  const Bindings& b = ActiveBindings();
  Vec2 keys{static_cast<float>(AnyHeld(b.moveRight)) - static_cast<float>(AnyHeld(b.moveLeft)),
            static_cast<float>(AnyHeld(b.moveUp)) - static_cast<float>(AnyHeld(b.moveDown))};
  // A diagonal on the keys is the stick pushed all the way to a corner of its circle.
  keys = InsideUnitCircle(keys);
  const ControlsSystem* s = ControlsSystem::current();
  Vec2 pad = s ? Stick(*s, b.moveStick) : Vec2{};
  if (s) {
    // Direction buttons add whole steps after the stick's dead zone has been applied, so they are
    // not shaped by it.
    pad.x +=
        static_cast<float>(AnyButtonHeld(*s, b.padMoveRight)) - static_cast<float>(AnyButtonHeld(*s, b.padMoveLeft));
    pad.y += static_cast<float>(AnyButtonHeld(*s, b.padMoveUp)) - static_cast<float>(AnyButtonHeld(*s, b.padMoveDown));
  }
  // Limited again because keys and pad add up: (0.71, 0.71) from the keys and (1, 0) from the
  // stick make (1.71, 0.71), which is cut to about (0.92, 0.38).
  return InsideUnitCircle(keys + pad);
}

// The result is this frame's drag in pixels. The mouse gives a distance already covered, so it
// takes no time factor; the stick gives a speed, so it is multiplied by the frame's length. At 600
// pixels per second, a half push over 1/60 s adds 5 pixels.
Vec2 Controls::lookDrag() {
  const ControlsSystem* s = ControlsSystem::current();
  if (!s) return {};
  const Bindings& b = s->bindings();
  Vec2 drag;
  // Only the mouse depends on the capture, and the inversion below is applied before the stick is
  // added, so the stick keeps its own direction.
  if (s->captured) {
    drag = Input::mouseDelta() * b.mousePixelsPerPixel;
    if (b.mouseInvertY) drag.y = -drag.y;
  }
  // Unscaled: the look goes on turning while game time stands still, as touch does.
  drag += Stick(*s, b.lookStick) * (b.lookPixelsPerSecond * Time::unscaledDeltaTime());
  return drag;
}

InputDevice Controls::lastDevice() {
  const ControlsSystem* s = ControlsSystem::current();
  if (!s) return InputDevice::Keyboard;
  // The touch screen only decides until the first input; after that the device last used wins.
  if (!s->anyUsed()) return s->touchScreen ? InputDevice::Touch : InputDevice::Keyboard;
  return s->lastDevice();
}

bool Controls::hasTouchScreen() {
  const ControlsSystem* s = ControlsSystem::current();
  return s && s->touchScreen;
}

std::string_view Controls::DeviceName(InputDevice device) {
  const auto i = static_cast<size_t>(device);
  return i < kDeviceNames.size() ? kDeviceNames[i] : std::string_view();
}

bool Controls::interactDown() { return Input::GetKeyDown(kInteractKey); }
bool Controls::backDown() { return Input::GetKeyDown(kBackKey); }

bool Controls::lookCaptured() {
  const ControlsSystem* s = ControlsSystem::current();
  return s && s->captured;
}

void Controls::SetLookCaptured(bool captured) {
  if (ControlsSystem* s = ControlsSystem::current()) s->captured = captured;
}

// ---------------------------------------------------------------------------
// Rebinding

std::string_view Controls::ActionName(ControlAction action) {
  const auto i = static_cast<size_t>(action);
  return i < kActionNames.size() ? kActionNames[i] : std::string_view();
}

ActionBinding Controls::GetBinding(ControlAction action) { return Summary(ActiveBindings(), action); }

ActionBinding Controls::DefaultBinding(ControlAction action) {
  const ControlsSystem* s = ControlsSystem::current();
  return Summary(s ? s->defaults() : DefaultBindings(), action);
}

bool Controls::IsGamepadButtonName(std::string_view name) {
  return GamepadButtonFromName(name) != GamepadButton::Count;
}

// Every check comes before the first write, so a refused binding leaves the old one whole. `clash`
// may be null, and it is written only when a button name or a conflict is the reason for the
// refusal.
bool Controls::SetBinding(ControlAction action, const ActionBinding& binding, ControlAction* clash) {
  ControlsSystem* s = ControlsSystem::current();
  if (!s || action >= ControlAction::Count) return false;
  const GamepadButton pad = binding.padButton.empty() ? GamepadButton::Count : GamepadButtonFromName(binding.padButton);
  // An empty name asks for no button, while an unknown one is an error. Both give Count, so the
  // name itself has to be tested too.
  if (!binding.padButton.empty() && pad == GamepadButton::Count) {
    // Count names no action, which lets the caller tell an unknown button from a conflict.
    if (clash) *clash = ControlAction::Count;
    return false;
  }
  Bindings& b = s->mutableBindings();
  const auto refuse = [&](ControlAction other) {
    if (clash) *clash = other;
    return false;
  };
  for (KeyCode k : binding.keys) {
    if (k == KeyCode::None) continue;
    // The game reads these two keys itself, whatever the bindings say.
    if (k == kInteractKey && action != ControlAction::Interact) return refuse(ControlAction::Interact);
    if (k == kBackKey && action != ControlAction::Back) return refuse(ControlAction::Back);
  }
  for (int i = 0; i < static_cast<int>(ControlAction::Count); ++i) {
    const auto other = static_cast<ControlAction>(i);
    if (other == action) continue;
    // Searches the whole lists, not the summary the options panel shows, so a key beyond the
    // visible slots clashes as well.
    const std::vector<KeyCode>& keys = KeysOf(b, other);
    for (KeyCode k : binding.keys)
      if (k != KeyCode::None && std::find(keys.begin(), keys.end(), k) != keys.end()) return refuse(other);
    const std::vector<GamepadButton>& buttons = PadOf(b, other);
    if (pad != GamepadButton::Count && std::find(buttons.begin(), buttons.end(), pad) != buttons.end())
      return refuse(other);
  }
  std::vector<KeyCode>& keys = KeysOf(b, action);
  keys.clear();
  // Empty slots are skipped and a key given twice is stored once. With no keys at all the list
  // stays empty, which is allowed; interact and back still answer to the keys the game reads
  // itself.
  for (KeyCode k : binding.keys)
    if (k != KeyCode::None && std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
  std::vector<GamepadButton>& buttons = PadOf(b, action);
  buttons.clear();
  if (pad != GamepadButton::Count) buttons.push_back(pad);
  return true;
}

void Controls::ResetBindings() {
  if (ControlsSystem* s = ControlsSystem::current()) s->ResetBindings();
}

// Gives an empty string when no button went down since the last call, as Count has no name.
std::string Controls::TakePadPress() {
  ControlsSystem* s = ControlsSystem::current();
  if (!s) return {};
  return std::string(GamepadButtonName(s->TakePress()));
}

float Controls::deadZone() { return ActiveBindings().deadZone; }

float Controls::defaultDeadZone() {
  const ControlsSystem* s = ControlsSystem::current();
  return s ? s->defaults().deadZone : DefaultBindings().deadZone;
}

// The upper limit keeps the divisor 1 - deadZone in Shape at 0.1 or more: 1.5 is stored as 0.9. A
// value that is not finite falls back to the default.
void Controls::SetDeadZone(float deadZone) {
  if (ControlsSystem* s = ControlsSystem::current())
    s->mutableBindings().deadZone = std::isfinite(deadZone) ? std::clamp(deadZone, 0.0f, 0.9f) : s->defaults().deadZone;
}
