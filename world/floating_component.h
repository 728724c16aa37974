#pragma once
// An object that drifts back and forth along its local z axis between `MinZ` and
// `MaxZ`, at `Speed` units per second.

#include "platform/math.h"
#include "platform/scene.h"

class FloatingComponent final : public Component {
 public:
  float MinZ = 0;
  float MaxZ = 0;
  float Speed = 1;
  Vec3 _position;        // the local position at creation
  bool _revert = false;  // false: on the way to MaxZ
  float _currentZ = 0;

  void Awake() override;
  void Update() override;
};
