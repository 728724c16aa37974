#include "online/online_fpc.h"

#include "platform/application.h"

void OnlineFPC::Awake() {
  PV = GetComponent<NetworkView>();
  // Pushing loose bodies needs the mover on every copy.
  m_CharacterController = GetComponent<CharacterController>();
  mine_ = PV && PV->isMine();
  if (!mine_) return;

  Application::SetTargetFrameRate(45);
  // The camera on this object: with every player's copy in the scene, "the main
  // camera" may be another player's.
  Camera* camera = ControllerCamera(*this);
  m_Camera = camera;
  motion_.m_NextStep = 0;
  motion_.m_StepCycle = 0;
  m_AudioSource = GetComponent<AudioSource>();
  if (camera) m_MouseLook.Init(transform(), camera->transform());
}

void OnlineFPC::Update() {
  if (!mine_) return;
  if (Camera* camera = m_Camera.get()) {
    const FixedTouchField* field = touchField.get();
    m_MouseLook.LookRotation(transform(), camera->transform(), field ? field->TouchDist : Vec2{});
  }
  const CharacterController* cc = m_CharacterController.get();
  if (cc) LandingStep(motion_, *cc, m_AudioSource.get(), m_LandSound);
}

void OnlineFPC::FixedUpdate() {
  if (!mine_) return;
  CharacterController* cc = m_CharacterController.get();
  if (cc) WalkStep(motion_, *this, *cc, MoveJoy.get(), CanMove, m_FootstepSounds, m_AudioSource.get());
}

void OnlineFPC::OnControllerColliderHit(const ControllerColliderHit& hit) {
  if (const CharacterController* cc = m_CharacterController.get()) PushBody(motion_, *cc, hit);
}
