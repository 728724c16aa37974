/*
 * Connects the player's scene parts to the shared walking steps. Awake looks the parts up once;
 * frame updates then turn the view and watch for landings, while physics steps move the capsule.
 * Both work on motion_, so what a frame changes there carries into the next physics step.
 */
#include "player/first_person_controller.h"

#include <cassert>

#include "platform/application.h"

bool FirstPersonController::IsMoving() const { return motion_.IsMoving(); }

void FirstPersonController::Awake() {
  // A level without the stick or the look panel still runs; their input reads as zero.
  if (GameObject* joy = Find("MoveJoy")) MoveJoy = joy->GetComponent<Joystick>();
  if (GameObject* panel = Find("Canvas/Panel")) touchField = panel->GetComponent<FixedTouchField>();

  Application::SetTargetFrameRate(45);

  m_CharacterController = GetComponent<CharacterController>();
  assert(m_CharacterController && "the player object carries its character mover");
  Camera* camera = ControllerCamera(*this);
  m_Camera = camera;

  motion_.m_NextStep = 0;
  motion_.m_StepCycle = 0;
  m_AudioSource = GetComponent<AudioSource>();

  if (camera) m_MouseLook.Init(transform(), camera->transform());
}

void FirstPersonController::Update() {
  if (Camera* camera = m_Camera.get()) {
    const FixedTouchField* field = touchField.get();
    m_MouseLook.LookRotation(transform(), camera->transform(), field ? field->TouchDist : Vec2{});
  }
  // Landing zeroes the vertical speed and re-times the footsteps: at step cycle 12 the next one
  // falls due past 12.5.
  LandingStep(motion_, *m_CharacterController, m_AudioSource.get(), m_LandSound);
}

void FirstPersonController::FixedUpdate() {
  // Footsteps reorder m_FootstepSounds in place, so its order at run time is not the configured
  // one.
  WalkStep(motion_, *this, *m_CharacterController, MoveJoy.get(), CanMove, m_FootstepSounds, m_AudioSource.get());
}

void FirstPersonController::OnControllerColliderHit(const ControllerColliderHit& hit) {
  PushBody(motion_, *m_CharacterController, hit);
}
