#pragma once
// The look panel ("Canvas/Panel"): tracks the pointer that went down on it and gives
// its drag since the previous frame.

#include "platform/math.h"
#include "platform/scene.h"
#include "platform/ui.h"

class FixedTouchField final : public Component, public PointerHandler {
 public:
  Vec2 TouchDist;  // (0, 0) while not pressed
  Vec2 PointerOld;
  bool Pressed = false;
  int PointerId = 0;

  void OnPointerDown(PointerEventData& event) override;
  void OnPointerUp(PointerEventData& event) override;
  void Update() override;
};
