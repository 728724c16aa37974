#pragma once
// A marker that keeps over its target in the horizontal plane (at its own height) and
// shows only while what it watches is shown: the target itself for a player, otherwise
// the target's model (the first child of its first child).
//
// Hiding the marker also stops its own frames, so a hidden marker stays hidden until
// something else shows it again.

#include "platform/ref.h"
#include "platform/scene.h"

class FollowComponent final : public Component {
 public:
  Ref<Transform> target;
  bool IsPlayer = false;
  Ref<Transform> parent;  // the marker's own parent, taken at the first frame

  void Start() override;
  void Update() override;
};
