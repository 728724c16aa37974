#include "scenes/prefabs_player.h"

#include "menus/app_focus.h"
#include "menus/menu_in_game.h"
#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "player/first_person_controller.h"
#include "player/flashlight_sway.h"
#include "player/player_behaviour.h"
#include "scenes/look.h"
#include "scenes/prefabs_options.h"
#include "world/heartbeat.h"
#include "world/zone_reverb.h"

namespace {

using namespace player_tuning;

Camera& MakeCamera(Transform& player) {
  GameObject& go = GameObject::Create("Main Camera", &player);
  go.SetTag("MainCamera");
  go.transform().SetLocalPosition({0, kEyeHeight, 0});
  Camera& camera = go.AddComponent<Camera>();
  camera.fieldOfView = 65;
  camera.nearClipPlane = 0.5f;
  // Past the fog nothing shows anyway; a short far plane keeps depth precision.
  camera.farClipPlane = 700;
  camera.clearFlags = CameraClearFlags::SolidColor;
  camera.backgroundColor = Color::black();
  camera.cullingMask &= ~(1 << kOwnFigureLayer);
  go.AddComponent<PostProcessing>();
  return camera;
}

// Held low and to the right of the eye, so its beam does not start in the middle of the
// picture; local units of the camera, six times smaller than the world's.
GameObject& MakeFlashlight(Transform& camera) {
  GameObject& flashlight = GameObject::Create("Flashlight", &camera);
  flashlight.transform().SetLocalPosition({0.07f, -0.06f, 0.05f});
  GameObject& spot = GameObject::Create("Spotlight", &flashlight.transform());
  Light& light = spot.AddComponent<Light>();
  light.type = LightType::Spot;
  light.range = 140;
  light.spotAngle = 55;
  light.color = Color{1.0f, 0.93f, 0.8f, 1};
  light.intensity = 2.2f;
  flashlight.AddComponent<FlashlightSway>();
  return flashlight;
}

AudioSource& MakeDeathSound(Transform& player) {
  GameObject& go = GameObject::Create("DeathSound", &player);
  AudioSource& source = go.AddComponent<AudioSource>();
  source.SetClip(AudioClips::Get(ClipId::Death));
  source.SetSpatial(false);
  return source;
}

}  // namespace

void ConfigureWalking(FirstPersonTuning& fpc, std::vector<const AudioClip*>& footsteps, const AudioClip*& landSound) {
  fpc.m_IsWalking = true;
  fpc.m_WalkSpeed = kWalkSpeed;
  fpc.m_RunSpeed = kRunSpeed;
  fpc.m_RunstepLenghten = 0.7f;
  // Above the walk speed, so the capsule stays on the floor walking down a 45° slope.
  fpc.m_StickToGroundForce = 30;
  // With the world's gravity of about 65 units/s² (1 g at this scale), twice that makes a
  // short, heavy drop instead of a floaty one.
  fpc.m_GravityMultiplier = 2;
  fpc.m_StepInterval = kStepInterval;
  footsteps = AudioClips::Footsteps(FootstepSurface::Metal);
  landSound = AudioClips::Get(ClipId::Land);
}

PlayerBody MakePlayerBody(Vec3 position, float yawDegrees) {
  GameObject& player = GameObject::Create("Player");
  player.SetTag("Player");
  Transform& t = player.transform();
  t.SetPosition(position);
  t.SetRotation(Quat::Euler(0, yawDegrees, 0));
  t.SetLocalScale({kScale, kScale, kScale});

  CharacterController& mover = player.AddComponent<CharacterController>();
  mover.SetRadius(0.5f);
  mover.SetHeight(2);
  // The maps' navmesh agent climbs 2 units; the player walks over the same ledges.
  mover.SetStepOffset(2);

  AudioSource& audio = player.AddComponent<AudioSource>();
  audio.SetSpatial(false);

  Camera& camera = MakeCamera(t);
  GameObject& flashlight = MakeFlashlight(camera.transform());
  AudioSource& deathSound = MakeDeathSound(t);

  // The "Run", "Idle" and "Death" clips move the body, not the camera, which keeps the
  // controller's place (no head bob).
  GameObject& body = GameObject::Create("Body", &t);
  GameObject& figure = CreatePrimitive(MeshKind::Crewmate, "Figure",
                                       station_look::CrewmateBody(Color{0.85f, 0.88f, 0.9f, 1}), &body.transform());
  Animation& animation = player.AddComponent<Animation>();
  animation.SetParts({Ref<Transform>(body.transform())});

  return {player, camera, flashlight, deathSound, figure.GetComponent<MeshRenderer>()};
}

void AddLocalPlayerParts(const PlayerBody& body) {
  GameObject& eyes = body.camera->gameObject();
  // Its own camera, not the first one found: that may be another player's copy.
  body.player->AddComponent<ZoneReverb>().ears = eyes.transform();
  eyes.AddComponent<AudioListener>();
  eyes.AddComponent<Heartbeat>();
  // Nothing of the player's own body is drawn in first person.
  if (MeshRenderer* figure = body.figure.get()) figure->gameObject().SetLayer(kOwnFigureLayer);
}

GameObject& MakePlayer(const HudRefs& hud, Vec3 position, float yawDegrees) {
  const PlayerBody body = MakePlayerBody(position, yawDegrees);
  GameObject& player = *body.player;
  Transform& t = player.transform();

  FirstPersonController& fpc = player.AddComponent<FirstPersonController>();
  ConfigureWalking(fpc, fpc.m_FootstepSounds, fpc.m_LandSound);
  AddLocalPlayerParts(body);

  PlayerBehaviour& pb = player.AddComponent<PlayerBehaviour>();
  // The pause menu and the leave buttons sit on the player, beside its state.
  MenuInGame& menu = player.AddComponent<MenuInGame>();
  player.AddComponent<AppFocus>();
  if (GameObject* canvas = hud.canvas.get()) MakeOptionsPanel(canvas->transform(), menu);
  pb.Flashlight = body.flashlight;
  pb.MoveJoy = hud.joystick ? Ref<GameObject>(&hud.joystick->gameObject()) : Ref<GameObject>();
  pb.VentScreen = hud.ventScreen;
  pb.inGameMenuUI = hud.inGameMenu;
  pb.pickUpUI = hud.pickUpUI;
  pb.finishedGameUI = hud.finishedMenu;
  pb.FPSController = fpc;
  pb.InteractButton = hud.interactButton;
  pb.FlashlightButton = hud.flashlightButton;
  pb.slenderNoise = AudioClips::Get(ClipId::LowHealthNoise);
  pb.cameraNoise = AudioClips::Get(ClipId::CameraNoise);
  pb.DeathSound = body.deathSound;

  // The interact and flashlight buttons are bound by PlayerBehaviour at its first frame.
  if (MinimapMarker* marker = hud.marker.get()) marker->target = t;
  return player;
}
