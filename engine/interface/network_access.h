#pragma once
// The client's door into the private state of the network components: the ids and
// owners it gives spawned views, and the poses it hands to transform syncs.

#include "platform/network.h"

class NetworkServiceAccess {
 public:
  // A spawned view: its id, owner and client are set before its object wakes, and the
  // client knows it at once so calls that follow the spawn find it.
  static void Bind(NetworkView& view, NetworkService& service, int viewId, int ownerActorNumber) {
    view.service_ = &service;
    view.viewId_ = viewId;
    view.ownerActorNumber_ = ownerActorNumber;
  }
  static void MarkRegistered(NetworkView& view, bool registered) { view.registered_ = registered; }
  static bool isRegistered(const NetworkView& view) { return view.registered_; }
  // Calls wait for this: the receivers register in Awake or Start.
  static bool isAwake(const NetworkView& view) { return view.awake_; }

  // A pose from the owner, stamped with its clock in milliseconds when sent,
  // arriving at local time `now` (Time::unscaledTime): copies buffer it for playback.
  static void ApplyPose(NetworkTransformSync& sync, Vec3 position, Quat rotation, uint32_t sentAtMs, double now);
};
