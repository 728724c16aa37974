#pragma once
// The controller of an online player object. Every copy carries one, but only the copy
// this peer owns walks and looks; the others stand still for the transform sync to
// move. The online player setup hands it the stick and the look panel. It walks through
// the steps the single-player controller shares (player/first_person_motion.h).

#include <vector>

#include "platform/audio.h"
#include "platform/math.h"
#include "platform/network.h"
#include "platform/physics.h"
#include "platform/ref.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "player/first_person_motion.h"
#include "player/fixed_touch_field.h"
#include "player/mouse_look.h"

class OnlineFPC final : public Component, public FirstPersonTuning {
 public:
  MouseLook m_MouseLook;
  std::vector<const AudioClip*> m_FootstepSounds;  // at least two
  Ref<Joystick> MoveJoy;                           // given by the online player setup
  const AudioClip* m_LandSound = nullptr;

  bool m_Interact = false;
  bool CanMove = true;
  Ref<FixedTouchField> touchField;  // given by the online player setup

  bool IsMoving() const { return motion_.IsMoving(); }
  Vec3 moveDir() const { return motion_.m_MoveDir; }
  bool previouslyGrounded() const { return motion_.m_PreviouslyGrounded; }
  // The camera this controller pitches: its own object's, never another copy's.
  Camera* camera() const { return m_Camera.get(); }
  bool isMine() const { return mine_; }

  void Awake() override;
  void Update() override;
  void FixedUpdate() override;
  void OnControllerColliderHit(const ControllerColliderHit& hit) override;

 private:
  Ref<NetworkView> PV;
  bool mine_ = false;
  Ref<AudioSource> m_AudioSource;
  Ref<Camera> m_Camera;
  Ref<CharacterController> m_CharacterController;
  FirstPersonMotion motion_;
};
