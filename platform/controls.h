#pragma once
// The desktop's keyboard, mouse and gamepad, read as the touch controls read: the
// movement stick's two values and the look panel's drag. The on-screen stick and panel
// add these to what fingers do, so the game's controller needs no desktop code.
//
// Which keys and buttons do what is data (assets/config/bindings.json). The game's own
// keys keep working whatever the bindings say: E interacts and Escape is the back
// button; keys and gamepad buttons bound to "interact" or "back" press them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/input.h"
#include "platform/math.h"

// What the options panel lets the player rebind: two keys each and one gamepad button.
enum class ControlAction : uint8_t { MoveUp, MoveDown, MoveLeft, MoveRight, Interact, Back, Count };

// The kind of control the player used last: what the HUD shows and the prompts name.
enum class InputDevice : uint8_t { Keyboard, Gamepad, Touch };

struct ActionBinding {
  std::array<KeyCode, 2> keys{KeyCode::None, KeyCode::None};
  std::string padButton;  // "A", "DPadUp" ...; empty: none
  bool operator==(const ActionBinding&) const = default;
};

class Controls {
 public:
  // Keyboard (WASD and the arrows) and the gamepad's move stick: x sideways, y forward,
  // each in [-1, 1] and together inside the unit circle, as the on-screen stick gives.
  static Vec2 moveAxis();
  // Screen pixels (y up) the look panel would have been dragged this frame: mouse
  // motion while the pointer is captured, and the gamepad's look stick.
  static Vec2 lookDrag();
  // The interact key went down this frame.
  static bool interactDown();
  // The back button went down this frame.
  static bool backDown();

  // While set, the window hides the pointer and keeps it in place, and mouse motion
  // turns the view. The game sets it during play and clears it for menus.
  static bool lookCaptured();
  static void SetLookCaptured(bool captured);

  // Rebinding. Names as in bindings.json ("move_up", "interact" ...).
  static std::string_view ActionName(ControlAction action);
  // The bindings in use, and the ones the bindings file gave at start.
  static ActionBinding GetBinding(ControlAction action);
  static ActionBinding DefaultBinding(ControlAction action);
  // Refuses a key or button that another action already uses (E and Escape always
  // belong to interact and back), or a pad button name that names none: false, with
  // the action it clashes with in `clash` (Count for an unknown button).
  static bool SetBinding(ControlAction action, const ActionBinding& binding, ControlAction* clash = nullptr);
  // Every action back to the bindings file's.
  static void ResetBindings();
  static bool IsGamepadButtonName(std::string_view name);
  // The gamepad button pressed since the last call ("" when none), for "press a button".
  static std::string TakePadPress();

  // The device of the last key, mouse button or motion, pad button or stick push, or
  // touch. Before any, Touch on a machine with a touch screen and Keyboard elsewhere.
  static InputDevice lastDevice();
  static bool hasTouchScreen();
  // "keyboard", "gamepad", "touch".
  static std::string_view DeviceName(InputDevice device);

  // The movement stick's dead zone, 0 to 0.9 of its reach (the bindings file's at start).
  static float deadZone();
  static float defaultDeadZone();
  static void SetDeadZone(float deadZone);
};
