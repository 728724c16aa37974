#include "world/floating_component.h"

#include "platform/time.h"

void FloatingComponent::Awake() {
  Transform& t = transform();
  _position = t.localPosition();
  _currentZ = _position.z;
  t.SetLocalPosition({_position.x, _position.y, MinZ});
}

void FloatingComponent::Update() {
  const float step = Time::deltaTime() * Speed;
  if (_revert) {
    _currentZ -= step;
    if (_currentZ <= MinZ) _revert = false;
  } else if (_currentZ <= MaxZ) {
    _currentZ += step;
    if (_currentZ >= MaxZ) _revert = true;
  }
  // The shown z runs one step ahead of `_currentZ`; the levels' drift was tuned with it.
  transform().SetLocalPosition({_position.x, _position.y, _currentZ + step});
}
