#pragma once
// The desktop's keyboard, mouse and gamepad, read as the touch controls read: the
// movement stick's two values and the look panel's drag. The on-screen stick and panel
// add these to what fingers do, so the game's controller needs no desktop code.
//
// Which keys and buttons do what is data (assets/config/bindings.json). The game's own
// keys keep working whatever the bindings say: E interacts and Escape is the back
// button; keys and gamepad buttons bound to "interact" or "back" press them.

#include "platform/math.h"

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
};
