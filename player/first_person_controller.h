#pragma once
// The single-player controller: the movement stick ("MoveJoy") moves the capsule, the
// look panel ("Canvas/Panel") turns the player (yaw) and its camera (pitch). No jump, no
// run toggle, no head bob. Gravity, a ground probe, footsteps and a landing sound.

#include <vector>

#include "platform/audio.h"
#include "platform/math.h"
#include "platform/physics.h"
#include "platform/ref.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "player/first_person_motion.h"
#include "player/fixed_touch_field.h"
#include "player/mouse_look.h"

class FirstPersonController final : public Component {
 public:
  // Configuration (scene data).
  bool m_IsWalking = true;
  float m_WalkSpeed = 5;
  float m_RunSpeed = 10;
  float m_RunstepLenghten = 0.7f;
  float m_StickToGroundForce = 10;
  float m_GravityMultiplier = 2;
  MouseLook m_MouseLook;
  float m_StepInterval = 5;
  std::vector<const AudioClip*> m_FootstepSounds;  // at least two
  Ref<Joystick> MoveJoy;                           // found as "MoveJoy" at creation
  const AudioClip* m_LandSound = nullptr;

  // Set by the interact button; every interaction clears it.
  bool m_Interact = false;
  // False freezes the move input (in a vent, after death); gravity still acts.
  bool CanMove = true;
  Ref<FixedTouchField> touchField;  // found as "Canvas/Panel" at creation

  // True while the last move went towards positive x or positive y.
  bool IsMoving() const;

  // Read-only views of the controller's state, for the player's other components,
  // scripts and tests.
  Vec3 moveDir() const { return motion_.m_MoveDir; }
  Vec2 input() const { return motion_.m_Input; }
  float stepCycle() const { return motion_.m_StepCycle; }
  float nextStep() const { return motion_.m_NextStep; }
  bool previouslyGrounded() const { return motion_.m_PreviouslyGrounded; }
  CollisionFlags collisionFlags() const { return motion_.m_CollisionFlags; }
  // The camera the look turns: the one on this object (see ControllerCamera).
  Camera* camera() const { return m_Camera.get(); }

  void Awake() override;
  void Update() override;
  void FixedUpdate() override;
  void OnControllerColliderHit(const ControllerColliderHit& hit) override;

 private:
  FirstPersonTuning Tuning() const;

  Ref<AudioSource> m_AudioSource;
  Ref<Camera> m_Camera;
  Ref<CharacterController> m_CharacterController;
  // m_CollisionFlags, m_Input, m_MoveDir, m_NextStep, m_PreviouslyGrounded and
  // m_StepCycle, walked by the steps every controller shares.
  FirstPersonMotion motion_;
};
