#pragma once
// A stand-alone drag-to-turn camera (no controller uses it): a touch dragged outside the
// lower-left corner of the screen turns its object.

#include "platform/math.h"
#include "platform/scene.h"

class BasicCameraRotation : public Component {
 public:
  // About the object's own right axis, by -axis × frame time degrees.
  void RotateUpDown(float axis);
  // About the world up axis, by -axis × frame time degrees.
  void RotateRightLeft(float axis);
};

class CameraMove final : public BasicCameraRotation {
 public:
  Vec3 firstPoint;  // screen pixels, z 0
  float sensitivity = 5;

  void Awake() override;
  void Update() override;
};
