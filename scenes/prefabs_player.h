#pragma once
// The single-player player: a capsule six times the engine's unit size (12 tall, 3 in
// radius, pivot at its centre) with its controller, its state, the camera at eye height
// and the flashlight under the camera, wired to a HUD made by MakeHud. It is built as a
// body every copy of a player has and the parts only the player at this screen has, so
// that a copy of another player can be built from the same body.

#include <vector>

#include "platform/audio.h"
#include "platform/math.h"
#include "platform/ref.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "player/first_person_motion.h"
#include "scenes/prefabs_hud.h"

// The maps' world is about 6.7 units to the metre; the controller's numbers assume the
// world gravity the map builder sets for it.
namespace player_tuning {
inline constexpr float kScale = 6;
inline constexpr float kWalkSpeed = 27;  // about 4 m/s
inline constexpr float kRunSpeed = 45;
inline constexpr float kStepInterval = 24.3f;  // a footstep every 0.45 s at walk speed
inline constexpr float kEyeHeight = 0.75f;     // local: 4.5 units above the pivot
// A player's own figure sits on this render layer, which every player's camera leaves
// out: the figure is for the others to see.
inline constexpr int kOwnFigureLayer = 13;
}  // namespace player_tuning

// What every copy of a player has, this screen's player and another's alike.
struct PlayerBody {
  Ref<GameObject> player;      // "Player", tagged "Player", with its mover and sounds
  Ref<Camera> camera;          // "Main Camera", with the film look
  Ref<GameObject> flashlight;  // under the camera; its child "Spotlight" is the light
  Ref<AudioSource> deathSound;
  Ref<MeshRenderer> figure;  // "Body/Figure": what the others see, a skin's material goes on it
};

// The walking every player controller has: speeds, gravity, steps, and the footstep
// and landing sounds.
void ConfigureWalking(FirstPersonTuning& tuning, std::vector<const AudioClip*>& footsteps, const AudioClip*& landSound);

// A player's body standing with its pivot at `position`, turned `yawDegrees` about y:
// the capsule, the camera, the flashlight and its sway, the death sound, and the figure
// the animation moves. No controller, no state, nothing that hears or shows the HUD.
PlayerBody MakePlayerBody(Vec3 position, float yawDegrees);

// The parts only the player at this screen has: its ears (the audio listener and the
// zones' reverb), its heartbeat, and its own figure kept out of its own view. A copy of
// another player never gets them, so it leaves this player's sound alone.
void AddLocalPlayerParts(const PlayerBody& body);

// "Player", tagged "Player", standing with its pivot at `position`, turned `yawDegrees`
// about y. Binds the HUD's interact button to the controller's interact flag and puts
// the minimap's dot on the player.
GameObject& MakePlayer(const HudRefs& hud, Vec3 position, float yawDegrees);
