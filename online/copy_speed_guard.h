#pragma once
// Keeps a copy of another player from jumping: where the poses it is played from would
// move it faster than about twice a player's run, it is brought there at that speed
// instead (a teleport or a forged pose is never snapped to), with one log line per
// second. The copy's first pose is where it starts and counts as no move. Runs after
// the transform sync on the same object; the owner's own object is only measured.

#include <string>

#include "platform/math.h"
#include "platform/network.h"
#include "platform/ref.h"
#include "platform/scene.h"

class CopySpeedGuard final : public Component {
 public:
  // World units per second; the player's run speed is 45.
  float maxSpeed = 90;

  void Awake() override;
  void LateUpdate() override;

  int bridgedFrames() const { return bridged_; }
  // How far the object has been shown to move since it was made, and how fast in the
  // last frame (the owner's own object too): what a test of the copies reads.
  float travelled() const { return travelled_; }
  float speed() const { return speed_; }

 private:
  Ref<NetworkView> view_;
  Ref<NetworkTransformSync> sync_;
  Vec3 last_{};
  bool tracking_ = false;
  bool seen_ = false;
  float travelled_ = 0;
  float speed_ = 0;
  double nextLog_ = -1;
  int bridged_ = 0;
};
