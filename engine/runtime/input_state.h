#pragma once
// The injection point of platform/input.h: the window back-end, the script runner and
// tests report what happened here, between frames or from EngineSystem::PollEvents.
// Each frame latches what was injected since the last one, so a key that went down
// reads "down" for exactly one frame: in its Update and in its fixed steps alike.

#include "platform/input.h"

class InputState {
 public:
  static void InjectKey(KeyCode key, bool down);
  static void InjectMouseButton(int button, bool down);  // 0 left, 1 right, 2 middle
  static void InjectMousePosition(Vec2 position);        // pixels, origin bottom-left
  static void InjectMouseMotion(Vec2 delta);             // relative motion (captured pointer)
  static void InjectScroll(float delta);
  // Began, Moved, Ended or Canceled; a finger that sends nothing reads Stationary.
  static void InjectTouch(int fingerId, Vec2 position, TouchPhase phase);
  // Releases every key, button and touch (the window lost focus).
  static void ReleaseAll();
};
