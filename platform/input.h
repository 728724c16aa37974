#pragma once
// Keys, mouse and touches as the game reads them. A key "went down" for the whole frame
// after its event, fixed steps included. Events come from the window (or from the script
// runner and tests, through the runtime's injection point).

#include <cstdint>

#include "platform/math.h"

enum class KeyCode : uint16_t {
  None = 0,
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  Alpha0,
  Alpha1,
  Alpha2,
  Alpha3,
  Alpha4,
  Alpha5,
  Alpha6,
  Alpha7,
  Alpha8,
  Alpha9,
  Space,
  Return,
  Escape,
  Backspace,
  Tab,
  Delete,
  LeftShift,
  RightShift,
  LeftControl,
  RightControl,
  LeftAlt,
  RightAlt,
  UpArrow,
  DownArrow,
  LeftArrow,
  RightArrow,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Mouse0,
  Mouse1,
  Mouse2,
  Count
};

enum class TouchPhase : uint8_t { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  Vec2 position;       // pixels, origin bottom-left
  Vec2 deltaPosition;  // since the last frame
  TouchPhase phase = TouchPhase::Began;
};

class Input {
 public:
  static bool GetKey(KeyCode key);
  static bool GetKeyDown(KeyCode key);
  static bool GetKeyUp(KeyCode key);
  static bool GetMouseButton(int button);
  static bool GetMouseButtonDown(int button);
  static bool GetMouseButtonUp(int button);
  static Vec2 mousePosition();  // pixels, origin bottom-left
  static Vec2 mouseDelta();     // this frame's motion (also while the pointer is captured)
  static float mouseScrollDelta();
  static int touchCount();
  static Touch GetTouch(int index);
  // Escape on a keyboard, back on a gamepad or phone.
  static bool backButtonDown() { return GetKeyDown(KeyCode::Escape); }
};

// Key names as written in scripts and key bindings ("E", "Escape", "W", "Space" ...).
KeyCode KeyCodeFromName(const char* name);
const char* KeyCodeName(KeyCode key);
