#include "player/first_person_motion.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "platform/random.h"
#include "platform/time.h"

namespace {

// The mover reports its configured capsule; the world scales it by the object's scale
// (radius by the larger of x and z, height by y), and the ground probe must match it.
float ScaledRadius(const CharacterController& cc) {
  const Vec3 s = cc.transform().lossyScale();
  return cc.radius() * std::max(std::fabs(s.x), std::fabs(s.z));
}

float ScaledHeight(const CharacterController& cc) { return cc.height() * std::fabs(cc.transform().lossyScale().y); }

// A walk straight along z must read as not moving, but the ground normal the probe
// returns carries float noise into x; anything below this is no motion at all.
constexpr float kMoveNoise = 1e-3f;  // world units per second

void ProgressStepCycle(FirstPersonMotion& m, const FirstPersonTuning& tuning, const CharacterController& cc,
                       float speed) {
  if (cc.velocity().sqrMagnitude() > 0 && (m.m_Input.x != 0 || m.m_Input.y != 0)) {
    const float stride = tuning.m_IsWalking ? 1.0f : tuning.m_RunstepLenghten;
    m.m_StepCycle += (cc.velocity().magnitude() + speed * stride) * Time::fixedDeltaTime();
  }
}

}  // namespace

bool FirstPersonMotion::IsMoving() const { return m_MoveDir.x > kMoveNoise || m_MoveDir.y > kMoveNoise; }

Camera* ControllerCamera(Component& controller) {
  if (Camera* own = controller.GetComponentInChildren<Camera>(true)) return own;
  return Camera::main();
}

bool TrackGround(FirstPersonMotion& m, bool grounded) {
  const bool landed = !m.m_PreviouslyGrounded && grounded;
  if (landed) {
    m.m_NextStep = m.m_StepCycle + 0.5f;
    m.m_MoveDir.y = 0;
  } else if (m.m_PreviouslyGrounded && !grounded) {
    // Off a ledge the fall starts from rest, not at the speed that held us to the ground.
    m.m_MoveDir.y = 0;
  }
  m.m_PreviouslyGrounded = grounded;
  return landed;
}

bool MoveStep(FirstPersonMotion& m, const FirstPersonTuning& tuning, CharacterController& cc, Vec2 stick,
              bool canMove) {
  float speed = 0;
  if (!canMove) {
    m.m_Input = {};
  } else {
    m.m_Input = stick;
    speed = tuning.m_IsWalking ? tuning.m_WalkSpeed : tuning.m_RunSpeed;
    // Only a diagonal past the rim is shortened; a partial deflection walks slower.
    if (m.m_Input.sqrMagnitude() > 1) m.m_Input = m.m_Input.normalized();
  }

  const Transform& t = cc.transform();
  Vec3 desiredMove = t.forward() * m.m_Input.y + t.right() * m.m_Input.x;

  // Walk along the surface underfoot. The projection shortens the move on a slope, so
  // its direction is kept and its length restored to the stick's.
  const float inputLength = std::min(m.m_Input.magnitude(), 1.0f);
  const auto hit = Physics::SphereCast(t.position(), ScaledRadius(cc), Vec3::down(), ScaledHeight(cc) / 2,
                                       Physics::kAllLayers, QueryTriggerInteraction::Ignore);
  const Vec3 normal = hit ? hit->normal : Vec3{};
  desiredMove = Vec3::ProjectOnPlane(desiredMove, normal).normalized() * inputLength;

  m.m_MoveDir.x = desiredMove.x * speed;
  m.m_MoveDir.z = desiredMove.z * speed;

  const float dt = Time::fixedDeltaTime();
  if (cc.isGrounded()) {
    m.m_MoveDir.y = -tuning.m_StickToGroundForce;
  } else {
    m.m_MoveDir += Physics::gravity() * tuning.m_GravityMultiplier * dt;
  }
  m.m_CollisionFlags = cc.Move(m.m_MoveDir * dt);

  ProgressStepCycle(m, tuning, cc, speed);
  if (!(m.m_StepCycle > m.m_NextStep)) return false;
  m.m_NextStep = m.m_StepCycle + tuning.m_StepInterval;
  return true;
}

void PlayFootStep(std::span<const AudioClip*> clips, AudioSource* source, bool grounded) {
  if (!grounded) return;
  // The pick starts at 1 and slot 0 holds the last clip played, so no clip plays twice
  // in a row; that needs two clips at least.
  assert(clips.size() >= 2 && "a controller needs two footstep clips");
  if (clips.size() < 2) return;
  const int n = Random::Range(1, static_cast<int>(clips.size()));
  const AudioClip* clip = clips[static_cast<size_t>(n)];
  if (source) {
    source->SetClip(clip);
    source->PlayOneShot(clip);
  }
  clips[static_cast<size_t>(n)] = clips[0];
  clips[0] = clip;
}

void PushBody(const FirstPersonMotion& m, const CharacterController& cc, const ControllerColliderHit& hit) {
  // Standing on something is not pushing it (m_CollisionFlags is still the last move's).
  if (m.m_CollisionFlags == CollisionFlags::Below) return;
  Rigidbody* body = hit.rigidbody();
  if (!body || body->isKinematic()) return;
  body->AddForceAtPosition(cc.velocity() * 0.1f, hit.point, ForceMode::Impulse);
}

void LandingStep(FirstPersonMotion& motion, const CharacterController& mover, AudioSource* source,
                 const AudioClip* landSound) {
  if (!TrackGround(motion, mover.isGrounded()) || !source) return;
  source->SetClip(landSound);
  source->Play();
}

void WalkStep(FirstPersonMotion& motion, const FirstPersonTuning& tuning, CharacterController& mover,
              const Joystick* stick, bool canMove, std::span<const AudioClip*> footsteps, AudioSource* source) {
  Vec2 input;
  if (canMove && stick) input = {stick->Horizontal(), stick->Vertical()};
  if (MoveStep(motion, tuning, mover, input, canMove)) PlayFootStep(footsteps, source, mover.isGrounded());
}
