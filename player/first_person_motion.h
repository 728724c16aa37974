#pragma once
// The walking of a first-person controller, for the single-player controller and a
// second controller beside it: the state a controller keeps between steps and the
// steps that run on it (the ground switch, the move, the step cycle, the footsteps, the
// push of loose bodies), and the camera a controller turns. Each controller keeps its
// own FirstPersonMotion and MouseLook and passes its own parts in.

#include <span>

#include "platform/audio.h"
#include "platform/math.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/ui.h"

// The controller's walking configuration as one step reads it: the single-player
// controller is one (scene data on the component), a second controller can be another.
struct FirstPersonTuning {
  bool m_IsWalking = true;
  float m_WalkSpeed = 5;
  float m_RunSpeed = 10;
  float m_RunstepLenghten = 0.7f;
  float m_StickToGroundForce = 10;
  float m_GravityMultiplier = 2;
  float m_StepInterval = 5;
};

struct FirstPersonMotion {
  CollisionFlags m_CollisionFlags = CollisionFlags::None;
  Vec2 m_Input;
  Vec3 m_MoveDir;
  float m_NextStep = 0;
  bool m_PreviouslyGrounded = false;
  float m_StepCycle = 0;

  // True while the last move went towards positive x or positive y.
  bool IsMoving() const;
};

// The camera a controller on `controller`'s object turns: the object's own (a copy of
// the player never pitches another copy's view), or the main camera when it has none.
Camera* ControllerCamera(Component& controller);

// The frame's grounded/airborne switch; true on the frame it lands, when the caller
// plays its landing sound (the next footstep is already put half a step away).
bool TrackGround(FirstPersonMotion& motion, bool grounded);

// One physics step: the stick (unit square, ignored unless `canMove`) moves the mover
// along the ground under gravity. True when the step cycle has come to a footstep.
bool MoveStep(FirstPersonMotion& motion, const FirstPersonTuning& tuning, CharacterController& mover, Vec2 stick,
              bool canMove);

// One footstep on `source` from `clips` (at least two) while grounded: never the same
// clip twice in a row, since slot 0 keeps the last one played.
void PlayFootStep(std::span<const AudioClip*> clips, AudioSource* source, bool grounded);

// The frame's landing: `landSound` on `source` on the frame the mover lands.
void LandingStep(FirstPersonMotion& motion, const CharacterController& mover, AudioSource* source,
                 const AudioClip* landSound);

// The physics step of a walking controller: the stick's input (none unless `canMove`)
// moves the mover, and a footstep sounds when the step cycle comes to one.
void WalkStep(FirstPersonMotion& motion, const FirstPersonTuning& tuning, CharacterController& mover,
              const Joystick* stick, bool canMove, std::span<const AudioClip*> footsteps, AudioSource* source);

// A loose body the mover ran into is pushed along; standing on it is not pushing it.
void PushBody(const FirstPersonMotion& motion, const CharacterController& mover, const ControllerColliderHit& hit);
