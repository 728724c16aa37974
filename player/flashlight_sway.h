#pragma once
// The flashlight in the hand: it drifts a little as a held light does, bobs with the
// controller's steps while walking, and flickers and browns out as the battery fails.
// It moves the "Flashlight" object it sits on (its pose at creation is the rest pose)
// and dims its spot light through Light::dimmer: the battery's tiers stay in the light's
// intensity, which the player's vitals set every frame; this only reads them.

#include <cstdint>

#include "platform/ref.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "player/twin_ref.h"

// The walk the bob keeps step with, from whichever controller carries the light.
struct SwayStep {
  bool moving = false;
  float stepCycle = 0;
  float stepInterval = 0;
  template <class Controller>
  static SwayStep Of(const Controller& c) {
    return {c.IsMoving(), c.stepCycle(), c.m_StepInterval};
  }
};

class FlashlightSway final : public Component {
 public:
  // The nearest FirstPersonController up the parents when unset.
  TwinRef<SwayStep> controller;
  Ref<Light> spot;           // the light on the child "Spotlight" when unset
  float swayDegrees = 0.7f;  // the idle drift's reach
  float bobDegrees = 1.4f;   // how far each step dips the beam
  float bobLift = 0.012f;    // local units of the flashlight's parent
  // The beam's intensity tiers read as the battery's state: at or above `healthy` it
  // holds steady; down to `low` it stutters now and then; below, it browns out often.
  float healthy = 2.2f;
  float low = 1.7f;

  void Start() override;
  void Update() override;

  // The flicker's current factor (1 steady), for tests and figures.
  float dimming() const { return _dimmer; }

 private:
  float NextRandom();  // its own sequence: the game's random numbers stay as they are
  void UpdateFlicker(float dt, float intensity);

  Vec3 _restPosition;
  Quat _restRotation;
  float _time = 0;
  float _walk = 0;  // 0 standing .. 1 walking, eased
  float _dimmer = 1;
  float _untilBurst = 3;
  float _burstLeft = 0;
  float _flickerTarget = 1;
  float _flickerHold = 0;
  uint32_t _random = 0x2545f491u;
};
