#include "player/flashlight_sway.h"

#include <algorithm>
#include <cmath>

#include "platform/time.h"
#include "player/first_person_controller.h"

void FlashlightSway::Start() {
  _restPosition = transform().localPosition();
  _restRotation = transform().localRotation();
  if (!controller) controller = GetComponentInParent<FirstPersonController>();
  if (!spot) spot = transform().FindComponent<Light>("Spotlight");
}

float FlashlightSway::NextRandom() {
  _random ^= _random << 13;
  _random ^= _random >> 17;
  _random ^= _random << 5;
  return static_cast<float>(_random & 0xffffff) / static_cast<float>(0xffffff);
}

void FlashlightSway::Update() {
  const float dt = Time::deltaTime();
  _time += dt;
  const std::optional<SwayStep> step = controller.get();
  const bool walking = step && step->moving;
  _walk += (walking ? 1.0f : -1.0f) * dt * 4.0f;
  _walk = std::clamp(_walk, 0.0f, 1.0f);

  // The idle drift: a few slow waves whose periods share nothing, so it never repeats
  // where the eye can catch it.
  const float t = _time;
  float yaw = swayDegrees * (0.6f * std::sin(t * 0.53f) + 0.4f * std::sin(t * 1.31f + 1.7f));
  float pitch = swayDegrees * (0.5f * std::sin(t * 0.71f + 0.4f) + 0.3f * std::sin(t * 1.93f));
  Vec3 lift{};
  if (step && step->stepInterval > 0) {
    // One dip per footstep and a side-to-side swing over two, in step with the sounds.
    const float phase = step->stepCycle / step->stepInterval * 3.14159265f;
    const float dip = std::fabs(std::sin(phase));
    pitch += _walk * bobDegrees * (dip - 0.5f);
    yaw += _walk * bobDegrees * 0.6f * std::sin(phase * 0.5f) * 2.0f;
    lift = Vec3{_walk * bobLift * 0.5f * std::sin(phase * 0.5f), _walk * bobLift * (0.5f - dip), 0};
  }
  transform().SetLocalPosition(_restPosition + lift);
  transform().SetLocalRotation(_restRotation * Quat::Euler(pitch, yaw, 0));

  if (Light* light = spot.get()) {
    UpdateFlicker(dt, light->intensity);
    light->dimmer = _dimmer;
  }
}

void FlashlightSway::UpdateFlicker(float dt, float intensity) {
  if (intensity <= 0 || intensity >= healthy) {
    _dimmer += (1 - _dimmer) * std::min(dt * 10, 1.0f);
    _burstLeft = 0;
    return;
  }
  const bool critical = intensity < low;
  // Between bursts the light holds, a little browner when nearly flat.
  const float rest = critical ? 0.82f + 0.06f * std::sin(_time * 2.3f) : 1.0f;
  if (_burstLeft <= 0) {
    _untilBurst -= dt;
    _dimmer += (rest - _dimmer) * std::min(dt * 8, 1.0f);
    if (_untilBurst <= 0) {
      _burstLeft = critical ? 0.25f + 0.6f * NextRandom() : 0.12f + 0.25f * NextRandom();
      _untilBurst = critical ? 0.8f + 2.2f * NextRandom() : 4.0f + 6.0f * NextRandom();
    }
    return;
  }
  // A burst: the contact stutters, the light dropping and catching at random.
  _burstLeft -= dt;
  _flickerHold -= dt;
  if (_flickerHold <= 0) {
    _flickerHold = 0.03f + 0.06f * NextRandom();
    const float dip = NextRandom();
    _flickerTarget = dip < 0.35f ? (critical ? 0.05f : 0.3f) : rest * (0.55f + 0.45f * NextRandom());
  }
  _dimmer += (_flickerTarget - _dimmer) * std::min(dt * 30, 1.0f);
}
