// The desktop mapping (platform/controls.h) and the gamepad's injection point.

#include <algorithm>
#include <cmath>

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

const Bindings& DefaultBindings() {
  static const Bindings defaults;
  return defaults;
}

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
  if (m <= deadZone || m <= 0) return {};
  const float reach = std::min((m - deadZone) / (1 - deadZone), 1.0f);
  return raw * (reach / m);
}

Vec2 Stick(const ControlsSystem& s, GamepadStick stick) {
  const bool left = stick == GamepadStick::Left;
  const Vec2 raw{s.axis(left ? GamepadAxis::LeftX : GamepadAxis::RightX), s.axis(left ? GamepadAxis::LeftY : GamepadAxis::RightY)};
  return Shape(raw, s.bindings().deadZone);
}

Vec2 InsideUnitCircle(Vec2 v) { return v.sqrMagnitude() > 1 ? v.normalized() : v; }

}  // namespace

// ---------------------------------------------------------------------------
// ControlsSystem

ControlsSystem::ControlsSystem(Bindings bindings) : bindings_(std::move(bindings)) {}

ControlsSystem* ControlsSystem::current() {
  Engine* engine = Engine::current();
  return engine ? engine->GetSystem<ControlsSystem>() : nullptr;
}

void ControlsSystem::SetAxis(GamepadAxis a, float value) {
  if (a >= GamepadAxis::Count) return;
  axes_[static_cast<size_t>(a)] = std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
}

void ControlsSystem::SetButton(GamepadButton b, bool down) {
  if (b >= GamepadButton::Count) return;
  bool& held = buttons_[static_cast<size_t>(b)];
  if (held == down) return;
  held = down;
  const auto bound = [b](const std::vector<GamepadButton>& list) {
    return std::find(list.begin(), list.end(), b) != list.end();
  };
  if (bound(bindings_.padInteract)) Hold(kInteractKey, interactHolders_, down);
  if (bound(bindings_.padBack)) Hold(kBackKey, backHolders_, down);
}

void ControlsSystem::ReleasePad() {
  axes_.fill(0);
  for (size_t i = 0; i < buttons_.size(); ++i) SetButton(static_cast<GamepadButton>(i), false);
}

void ControlsSystem::Hold(KeyCode key, int& holders, bool down) {
  if (down) {
    if (holders++ == 0) InputState::InjectKey(key, true);
  } else if (holders > 0 && --holders == 0) {
    InputState::InjectKey(key, false);
  }
}

void ControlsSystem::PollEvents() {
  // Keys pressed in the last frame are what Input reads until this frame latches; the
  // press of the game's key lands in this frame.
  const auto follow = [this](const std::vector<KeyCode>& keys, KeyCode gameKey, int& holders) {
    for (KeyCode k : keys) {
      if (k == gameKey) continue;
      if (Input::GetKeyDown(k)) Hold(gameKey, holders, true);
      if (Input::GetKeyUp(k)) Hold(gameKey, holders, false);
    }
  };
  follow(bindings_.interact, kInteractKey, interactHolders_);
  follow(bindings_.back, kBackKey, backHolders_);
}

ControlsSystem& InstallControls(Engine& engine, const std::filesystem::path& bindingsFile) {
  auto system = std::make_unique<ControlsSystem>(LoadBindings(bindingsFile));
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

// ---------------------------------------------------------------------------
// Controls

Vec2 Controls::moveAxis() {
  const Bindings& b = ActiveBindings();
  Vec2 keys{static_cast<float>(AnyHeld(b.moveRight)) - static_cast<float>(AnyHeld(b.moveLeft)),
            static_cast<float>(AnyHeld(b.moveUp)) - static_cast<float>(AnyHeld(b.moveDown))};
  // A diagonal on the keys is the stick pushed all the way to a corner of its circle.
  keys = InsideUnitCircle(keys);
  const ControlsSystem* s = ControlsSystem::current();
  const Vec2 pad = s ? Stick(*s, b.moveStick) : Vec2{};
  return InsideUnitCircle(keys + pad);
}

Vec2 Controls::lookDrag() {
  const ControlsSystem* s = ControlsSystem::current();
  if (!s) return {};
  const Bindings& b = s->bindings();
  Vec2 drag;
  if (s->captured) {
    drag = Input::mouseDelta() * b.mousePixelsPerPixel;
    if (b.mouseInvertY) drag.y = -drag.y;
  }
  // Unscaled: the look goes on turning while game time stands still, as touch does.
  drag += Stick(*s, b.lookStick) * (b.lookPixelsPerSecond * Time::unscaledDeltaTime());
  return drag;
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
