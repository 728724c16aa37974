/*
 * Each frame's position is measured against the one the previous frame ended on, an overlong step
 * of an object this peer does not own is shortened, and distance and speed are then taken from the
 * corrected position.
 */
#include "online/copy_speed_guard.h"

#include <algorithm>

#include "platform/format.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/time.h"

void CopySpeedGuard::Awake() {
  view_ = GetComponent<NetworkView>();
  sync_ = GetComponent<NetworkTransformSync>();
}

void CopySpeedGuard::LateUpdate() {
  Transform& t = transform();
  // The floor keeps the divisions by dt finite when a frame reports no elapsed time.
  const float dt = std::max(Time::unscaledDeltaTime(), 1e-3f);
  Vec3 shown = t.position();
  const NetworkView* view = view_.get();
  const NetworkTransformSync* sync = sync_.get();
  bool moving = true;
  if (view && !view->isMine()) {
    if (!tracking_) {
      // Until its first pose the copy stands where it was made or put; that pose is
      // where it starts, not a move.
      tracking_ = !sync || sync->playoutDelay() > 0;
      moving = false;
    } else {
      const Vec3 step = shown - last_;
      const float length = step.magnitude();
      const float allowed = maxSpeed * dt;
      if (length > allowed) {
        // At 90 units/s and a 0.02 s frame, 1.8 units are allowed: a 9-unit step is scaled by 0.2,
        // keeping its direction.
        shown = last_ + step * (allowed / length);
        t.SetPosition(shown);
        Physics::SyncTransforms();
        ++bridged_;
        const double now = Time::unscaledTime();
        if (now >= nextLog_) {
          nextLog_ = now + 1;
          Log::Warning(Format("NET: the copy of actor {0} would move at {1} units/s; bridged at {2}",
                              view->ownerActorNumber(), static_cast<int>(length / dt), static_cast<int>(maxSpeed)));
        }
      }
    }
  }
  if (seen_ && moving) {
    const float moved = (shown - last_).magnitude();
    travelled_ += moved;
    speed_ = moved / dt;
  }
  seen_ = true;
  // Storing the bridged position makes a distant pose be approached over several frames.
  last_ = shown;
}
