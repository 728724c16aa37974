#include "player/first_person_controller.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "platform/application.h"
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

}  // namespace

bool FirstPersonController::IsMoving() const { return m_MoveDir.x > kMoveNoise || m_MoveDir.y > kMoveNoise; }

void FirstPersonController::Awake() {
  // A level without the stick or the look panel still runs; their input reads as zero.
  if (GameObject* joy = Find("MoveJoy")) MoveJoy = joy->GetComponent<Joystick>();
  if (GameObject* panel = Find("Canvas/Panel")) touchField = panel->GetComponent<FixedTouchField>();

  Application::SetTargetFrameRate(45);

  m_CharacterController = GetComponent<CharacterController>();
  assert(m_CharacterController && "the player object carries its character mover");
  // The camera's object may wake after the player's, before it counts as the main camera;
  // then the player's own camera is the one to pitch.
  Camera* camera = Camera::main();
  if (!camera) camera = GetComponentInChildren<Camera>(true);
  m_Camera = camera;

  m_NextStep = 0;
  m_StepCycle = 0;
  m_AudioSource = GetComponent<AudioSource>();

  if (camera) m_MouseLook.Init(transform(), camera->transform());
}

void FirstPersonController::Update() {
  if (Camera* camera = m_Camera.get()) {
    const FixedTouchField* field = touchField.get();
    m_MouseLook.LookRotation(transform(), camera->transform(), field ? field->TouchDist : Vec2{});
  }

  const bool grounded = m_CharacterController->isGrounded();
  if (!m_PreviouslyGrounded && grounded) {
    PlayLandingSound();
    m_MoveDir.y = 0;
  } else if (m_PreviouslyGrounded && !grounded) {
    // Off a ledge the fall starts from rest, not at the speed that held us to the ground.
    m_MoveDir.y = 0;
  }
  m_PreviouslyGrounded = grounded;
}

void FirstPersonController::PlayLandingSound() {
  if (AudioSource* source = m_AudioSource.get()) {
    source->SetClip(m_LandSound);
    source->Play();
  }
  m_NextStep = m_StepCycle + 0.5f;
}

void FirstPersonController::FixedUpdate() {
  CharacterController& cc = *m_CharacterController;

  float speed = 0;
  if (!CanMove) {
    m_Input = {};
  } else {
    const Joystick* joy = MoveJoy.get();
    m_Input = joy ? Vec2{joy->Horizontal(), joy->Vertical()} : Vec2{};
    speed = m_IsWalking ? m_WalkSpeed : m_RunSpeed;
    // Only a diagonal past the rim is shortened; a partial deflection walks slower.
    if (m_Input.sqrMagnitude() > 1) m_Input = m_Input.normalized();
  }

  const Transform& t = transform();
  Vec3 desiredMove = t.forward() * m_Input.y + t.right() * m_Input.x;

  // Walk along the surface underfoot. The projection shortens the move on a slope, so
  // its direction is kept and its length restored to the stick's.
  const float inputLength = std::min(m_Input.magnitude(), 1.0f);
  const auto hit = Physics::SphereCast(t.position(), ScaledRadius(cc), Vec3::down(), ScaledHeight(cc) / 2,
                                       Physics::kAllLayers, QueryTriggerInteraction::Ignore);
  const Vec3 normal = hit ? hit->normal : Vec3{};
  desiredMove = Vec3::ProjectOnPlane(desiredMove, normal).normalized() * inputLength;

  m_MoveDir.x = desiredMove.x * speed;
  m_MoveDir.z = desiredMove.z * speed;

  const float dt = Time::fixedDeltaTime();
  if (cc.isGrounded()) {
    m_MoveDir.y = -m_StickToGroundForce;
  } else {
    m_MoveDir += Physics::gravity() * m_GravityMultiplier * dt;
  }
  m_CollisionFlags = cc.Move(m_MoveDir * dt);

  ProgressStepCycle(speed);
}

void FirstPersonController::ProgressStepCycle(float speed) {
  const CharacterController& cc = *m_CharacterController;
  if (cc.velocity().sqrMagnitude() > 0 && (m_Input.x != 0 || m_Input.y != 0)) {
    const float stride = m_IsWalking ? 1.0f : m_RunstepLenghten;
    m_StepCycle += (cc.velocity().magnitude() + speed * stride) * Time::fixedDeltaTime();
  }
  if (!(m_StepCycle > m_NextStep)) return;
  m_NextStep = m_StepCycle + m_StepInterval;
  PlayFootStepAudio();
}

void FirstPersonController::PlayFootStepAudio() {
  if (!m_CharacterController->isGrounded()) return;
  // The pick starts at 1 and slot 0 holds the last clip played, so no clip plays twice
  // in a row; that needs two clips at least.
  assert(m_FootstepSounds.size() >= 2 && "a controller needs two footstep clips");
  if (m_FootstepSounds.size() < 2) return;
  const int n = Random::Range(1, static_cast<int>(m_FootstepSounds.size()));
  const AudioClip* clip = m_FootstepSounds[n];
  if (AudioSource* source = m_AudioSource.get()) {
    source->SetClip(clip);
    source->PlayOneShot(clip);
  }
  m_FootstepSounds[n] = m_FootstepSounds[0];
  m_FootstepSounds[0] = clip;
}

void FirstPersonController::OnControllerColliderHit(const ControllerColliderHit& hit) {
  // Standing on something is not pushing it (m_CollisionFlags is still the last move's).
  if (m_CollisionFlags == CollisionFlags::Below) return;
  Rigidbody* body = hit.rigidbody();
  if (!body || body->isKinematic()) return;
  body->AddForceAtPosition(m_CharacterController->velocity() * 0.1f, hit.point, ForceMode::Impulse);
}
