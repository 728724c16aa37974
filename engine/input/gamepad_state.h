#pragma once
// The gamepad's injection point, beside the runtime's for keys and touches: the window
// reports the sticks and buttons of the pad in use here, from its event pump.

#include <cstdint>
#include <string_view>

enum class GamepadAxis : uint8_t { LeftX, LeftY, RightX, RightY, Count };

enum class GamepadButton : uint8_t {
  A,
  B,
  X,
  Y,
  Back,
  Start,
  LeftShoulder,
  RightShoulder,
  DPadUp,
  DPadDown,
  DPadLeft,
  DPadRight,
  Count
};

class GamepadState {
 public:
  // -1..1; x positive to the right, y positive pushed away from the player (up), as the
  // on-screen stick reads. SDL's y grows downwards: the window flips it.
  static void InjectAxis(GamepadAxis axis, float value);
  // A button bound to "interact" or "back" presses that key at once.
  static void InjectButton(GamepadButton button, bool down);
  // The pad went away: sticks centred, buttons let go.
  static void Disconnected();
};

// Whether the machine has a touch screen, as the window finds it; reported every frame,
// since one can come and go (a tablet's keyboard dock).
class TouchScreenState {
 public:
  static void Report(bool present);
};

// "A", "Back", "DPadUp" ...; Count when unknown.
GamepadButton GamepadButtonFromName(std::string_view name);
// The name of a button; empty for Count.
std::string_view GamepadButtonName(GamepadButton button);
