#include "player/fixed_touch_field.h"

#include "platform/controls.h"
#include "platform/input.h"

void FixedTouchField::OnPointerDown(PointerEventData& event) {
  Pressed = true;
  PointerId = event.pointerId;
  PointerOld = event.position;
}

void FixedTouchField::OnPointerUp(PointerEventData& event) { Pressed = false; }

void FixedTouchField::Update() {
  if (Pressed) {
    // The identifier is used as an index into this frame's touches; the mouse (id -1)
    // and any finger beyond the list follow the pointer instead.
    const Vec2 p = PointerId >= 0 && PointerId < Input::touchCount() ? Input::GetTouch(PointerId).position
                                                                     : Input::mousePosition();
    TouchDist = p - PointerOld;
    PointerOld = p;
  } else {
    TouchDist = {};
  }
  // On the desktop the captured mouse (and a gamepad's look stick) drags this panel, so
  // the controller turns the view with no desktop code of its own. It is added whether
  // or not a finger holds the panel: the pointer is captured, so no press ever comes.
  TouchDist += Controls::lookDrag();
}
