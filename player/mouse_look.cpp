#include "player/mouse_look.h"

#include <cmath>

#include "core/player_options.h"
#include "core/preference_keys.h"
#include "platform/scene.h"
#include "platform/time.h"

namespace {

// The pitch of a rotation about x alone, held inside [minimum, maximum] degrees. The
// quaternion is scaled so that w is 1, where x is tan(angle / 2).
Quat ClampRotationAroundXAxis(Quat q, float minimum, float maximum) {
  q.x /= q.w;
  q.y /= q.w;
  q.z /= q.w;
  q.w = 1.0f;
  float angleX = 2.0f * Mathf::Rad2Deg * std::atan(q.x);
  angleX = Mathf::Clamp(angleX, minimum, maximum);
  q.x = std::tan(0.5f * Mathf::Deg2Rad * angleX);
  // Same rotation at unit length, so the target can be read and compared as any other.
  return q.normalized();
}

}  // namespace

void MouseLook::Init(const Transform& character, const Transform& camera) {
  m_CharacterTargetRot = character.localRotation();
  m_CameraTargetRot = camera.localRotation();
}

void MouseLook::LookRotation(Transform& character, Transform& camera, Vec2 touchDist) {
  // Read every time, so the options slider takes effect on the next frame.
  // "Sens" with the options' per-axis factors and invert (1, 1 and off by default).
  const Vec2 sens = player_options::LookSensitivity(0.1f);
  XSensitivity = sens.x;
  YSensitivity = sens.y;

  // Degrees per pixel dragged, not per second: a drag is already a distance.
  const float yRot = touchDist.x * XSensitivity;
  const float xRot = touchDist.y * YSensitivity;

  m_CharacterTargetRot = m_CharacterTargetRot * Quat::AngleAxis(yRot, Vec3::up());
  // A positive turn about x looks down; dragging up must look up.
  m_CameraTargetRot = m_CameraTargetRot * Quat::AngleAxis(-xRot, Vec3::right());

  if (clampVerticalRotation) m_CameraTargetRot = ClampRotationAroundXAxis(m_CameraTargetRot, MinimumX, MaximumX);

  if (smooth) {
    const float t = smoothTime * Time::deltaTime();
    character.SetLocalRotation(Quat::Slerp(character.localRotation(), m_CharacterTargetRot, t));
    camera.SetLocalRotation(Quat::Slerp(camera.localRotation(), m_CameraTargetRot, t));
  } else {
    character.SetLocalRotation(m_CharacterTargetRot);
    camera.SetLocalRotation(m_CameraTargetRot);
  }
}
