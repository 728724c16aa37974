#include "player/camera_move.h"

#include "core/preference_keys.h"
#include "platform/input.h"
#include "platform/render.h"
#include "platform/time.h"

namespace {

// Finger jitter below half a pixel is not a drag.
float DeadBand(float v) { return v >= -0.5f && v <= 0.5f ? 0.0f : v; }

}  // namespace

void BasicCameraRotation::RotateUpDown(float axis) {
  Transform& t = transform();
  t.RotateAround(t.position(), t.right(), -axis * Time::deltaTime());
}

void BasicCameraRotation::RotateRightLeft(float axis) {
  Transform& t = transform();
  t.RotateAround(t.position(), Vec3::up(), -axis * Time::deltaTime());
}

void CameraMove::Awake() { sensitivity = ReadPref(keys::kSens, 5.0f); }

void CameraMove::Update() {
  sensitivity = ReadPref(keys::kSens, 5.0f);

  if (Input::touchCount() > 0) {
    const Touch touch = Input::GetTouch(0);
    if (touch.phase == TouchPhase::Began) firstPoint = {touch.position.x, touch.position.y, 0};

    // The lower-left corner is where the movement stick sits: a touch that starts there
    // moves, it does not turn.
    const bool inStickCorner = firstPoint.x < static_cast<float>(Screen::width() / 4) &&
                               firstPoint.y < static_cast<float>(Screen::height() / 3);
    if (!inStickCorner && touch.phase == TouchPhase::Moved) {
      const float dx = DeadBand(touch.position.x - firstPoint.x);
      const float dy = DeadBand(touch.position.y - firstPoint.y);
      RotateRightLeft(sensitivity * -dx);
      RotateUpDown(sensitivity * dy);
      firstPoint = {touch.position.x, touch.position.y, 0};
    }
  }

  // No roll, whatever the two turns added up to.
  const Vec3 e = transform().localEulerAngles();
  transform().SetLocalEulerAngles({Mathf::Clamp(e.x, -90.0f, 360.0f), e.y, 0});
}
