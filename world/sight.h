#pragma once
// Looking across the map: the monster's eye and the flashlight's beam. The maps keep
// every trigger volume on one layer so that a look passes through zones, doorways and
// pickups; walls and bodies stop it. A player hiding in a vent is moved onto that layer
// to leave the monster's sight.

#include <optional>

#include "platform/math.h"
#include "platform/physics.h"

namespace sight {

inline constexpr int kPassLayer = 11;
inline constexpr int kMask = ~(1 << kPassLayer);
static_assert(kMask == -2049, "the monster's mask as the levels were made for it");

// The first collider on the ray from `from + eyeOffset` towards `to`'s pivot, at most
// `radius` long, trigger volumes included (the monster's sphere is one).
std::optional<RaycastHit> Ray(Vec3 from, Vec3 eyeOffset, Vec3 to, float radius);

}  // namespace sight
