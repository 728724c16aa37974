#pragma once
// The single-player monster: a tall dark figure with glowing eyes (or, with the friendly
// look chosen, a big purple crewmate), tagged "Spooker", on a navigation agent, with its
// contact sphere (a trigger on a kinematic body, so it also sets off door volumes) that
// hurts the player, its footsteps and breathing as 3D sounds, and the "Run", "Idle" and
// "Death" clips. The caller sets the player, the walk points and the music.

#include "platform/math.h"
#include "platform/scene.h"

class AiController;

namespace monster_tuning {
inline constexpr float kSpeed = 24;          // a little under the player's walk (27)
inline constexpr float kPivot = 10;          // the pivot is the body's middle, this high
inline constexpr float kContactRadius = 9;   // the sphere that hurts, round the pivot
inline constexpr float kContactDamage = 34;  // every second of contact: dead in three
inline constexpr float kHeight = 27;
}  // namespace monster_tuning

// "Spooker" standing on the floor at `position` (its pivot kPivot above), turned
// `yawDegrees`.
GameObject& MakeMonster(Vec3 position, float yawDegrees = 0);
