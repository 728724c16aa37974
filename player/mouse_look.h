#pragma once
// The look state a controller holds: yaw on the player object, pitch on its camera,
// turned by the touch panel's drag at "Sens" degrees per pixel.

#include "platform/math.h"

class Transform;

class MouseLook {
 public:
  // Overwritten from the "Sens" preference on every look update.
  float XSensitivity = 0.1f;
  float YSensitivity = 0.1f;
  bool clampVerticalRotation = true;
  float MinimumX = -90;
  float MaximumX = 90;
  bool smooth = false;
  float smoothTime = 5;
  Quat m_CameraTargetRot;
  Quat m_CharacterTargetRot;

  // Takes the targets from the two transforms as they stand.
  void Init(const Transform& character, const Transform& camera);
  // One look update with this frame's drag (screen pixels).
  void LookRotation(Transform& character, Transform& camera, Vec2 touchDist);
};
