#include "world/sight.h"

namespace sight {

std::optional<RaycastHit> Ray(Vec3 from, Vec3 eyeOffset, Vec3 to, float radius) {
  // Aimed at the pivot from the raised eye, so the ray slopes down onto a shorter target.
  return Physics::Raycast(from + eyeOffset, to - from - eyeOffset, radius, kMask);
}

}  // namespace sight
