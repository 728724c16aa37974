#pragma once
// The single-player player: a capsule six times the engine's unit size (12 tall, 3 in
// radius, pivot at its centre) with its controller, its state, the camera at eye height
// and the flashlight under the camera, wired to a HUD made by MakeHud.

#include "platform/math.h"
#include "platform/scene.h"
#include "scenes/prefabs_hud.h"

// The maps' world is about 6.7 units to the metre; the controller's numbers assume the
// world gravity the map builder sets for it.
namespace player_tuning {
inline constexpr float kScale = 6;
inline constexpr float kWalkSpeed = 27;  // about 4 m/s
inline constexpr float kRunSpeed = 45;
inline constexpr float kStepInterval = 24.3f;  // a footstep every 0.45 s at walk speed
inline constexpr float kEyeHeight = 0.75f;     // local: 4.5 units above the pivot
}  // namespace player_tuning

// "Player", tagged "Player", standing with its pivot at `position`, turned `yawDegrees`
// about y. Binds the HUD's interact button to the controller's interact flag and puts
// the minimap's dot on the player.
GameObject& MakePlayer(const HudRefs& hud, Vec3 position, float yawDegrees);
