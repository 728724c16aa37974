/*
 * Builds the objects online play runs on and hands the network service the factories for two of
 * them. RegisterOnlineTemplates ties each template name to a function that takes a position and a
 * rotation, while the network manager is made by a direct call. An online player starts as the
 * body MakePlayerBody returns, then gains its network components, its controller and an
 * OnlinePlayerBehaviour holding references to the parts. The parts for the owner's screen wait in
 * a callback, addLocalParts, and are not built here.
 */
#include "scenes/prefabs_online.h"

#include <vector>

#include "online/copy_speed_guard.h"
#include "online/network_manager.h"
#include "online/network_vocabulary.h"
#include "online/online_fpc.h"
#include "online/online_player_behaviour.h"
#include "online/room_manager.h"
#include "platform/render.h"
#include "scenes/look.h"
#include "scenes/minimap.h"
#include "scenes/prefabs_player.h"

namespace {

// The players' suits, by actor: the first three of a room are red, blue and green.
std::vector<Material> PlayerSkins() {
  std::vector<Material> skins;
  // The order decides which suit an index gives, so moving a colour here changes who wears it.
  for (const Color c : {Color{0.85f, 0.16f, 0.14f, 1}, Color{0.16f, 0.36f, 0.9f, 1}, Color{0.18f, 0.7f, 0.24f, 1},
                        Color{0.95f, 0.85f, 0.2f, 1}, Color{0.95f, 0.5f, 0.12f, 1}, Color{0.62f, 0.26f, 0.82f, 1}})
    skins.push_back(station_look::CrewmateBody(c));
  return skins;
}

// A label floating above the player's head, turned to whoever looks; local units of the
// player object (six times smaller than the world's: the head is at about 1).
TextMesh& MakeLabel(const char* name, Transform& player, float height, float size, Color color) {
  GameObject& go = GameObject::Create(name, &player);
  go.transform().SetLocalPosition({0, height, 0});
  TextMesh& text = go.AddComponent<TextMesh>();
  text.characterSize = size;
  text.color = color;
  text.faceCamera = true;
  return text;
}

GameObject& MakePlayerManager(Vec3 position, Quat rotation) {
  GameObject& go = GameObject::Create("PlayerManager");
  go.transform().SetPosition(position);
  go.transform().SetRotation(rotation);
  go.AddComponent<NetworkView>();
  go.AddComponent<PlayerManager>();
  return go;
}

}  // namespace

GameObject& MakeNetworkManager() {
  GameObject& go = GameObject::Create("NetworkManager");
  go.AddComponent<NetworkManager>();
  go.AddComponent<RoomManager>();
  return go;
}

GameObject& MakeOnlinePlayer(Vec3 position, Quat rotation) {
  const PlayerBody body = MakePlayerBody(position, 0);
  GameObject& player = *body.player;
  player.SetName("PlayerController");
  Transform& t = player.transform();
  t.SetRotation(rotation);

  player.AddComponent<NetworkView>();
  player.AddComponent<NetworkTransformSync>();
  player.AddComponent<CopySpeedGuard>();
  OnlineFPC& fpc = player.AddComponent<OnlineFPC>();
  ConfigureWalking(fpc, fpc.m_FootstepSounds, fpc.m_LandSound);

  OnlinePlayerBehaviour& pb = player.AddComponent<OnlinePlayerBehaviour>();
  // Body stays unset when the player object has no child of that name.
  if (Transform* figureBody = t.Find("Body")) pb.Body = figureBody->gameObject();
  pb.MainCamera = body.camera;
  pb.Flashlight = body.flashlight;
  pb.DeathSound = body.deathSound;
  pb.CurrentSkin = body.figure;
  pb.Skins = PlayerSkins();
  pb.FPSController = fpc;
  pb.slenderNoise = AudioClips::Get(ClipId::LowHealthNoise);
  pb.cameraNoise = AudioClips::Get(ClipId::CameraNoise);
  // At six to one, 1.35 puts the nickname about 8 world units above the pivot, and 1.7 below puts
  // the number about 10 above it.
  pb.NickNameText = MakeLabel("NickName", t, 1.35f, 0.22f, Color::white());
  TextMesh& number = MakeLabel("PlayerMarker", t, 1.7f, 0.3f, Color{1.0f, 0.78f, 0.25f, 1});
  pb.PlayerMarker = number.gameObject();
  pb.markerText = number;
  GameObject& blood =
      CreatePrimitive(MeshKind::Quad, "Blood", station_look::Glow(Color{0.35f, 0.02f, 0.02f, 1}, 0.2f), &t);
  // About 5.9 world units under the pivot, with a quarter turn about X so that the quad lies flat.
  blood.transform().SetLocalPosition({0, -0.98f, 0});
  blood.transform().SetLocalRotation(Quat::Euler(90, 0, 0));
  blood.transform().SetLocalScale({1.6f, 1.6f, 1});
  pb.Blood = blood;
  // Captures the body by value: the callback runs after this function has returned, when the local
  // variable is gone. A scene with no MinimapMarker just skips that step.
  pb.addLocalParts = [body] {
    AddLocalPlayerParts(body);
    if (MinimapMarker* marker = FindObjectOfType<MinimapMarker>())
      if (body.player) marker->target = body.player->transform();
  };
  return player;
}

void RegisterOnlineTemplates(NetworkService& net) {
  // Neither factory captures anything, so the service can keep them after this call.
  net.RegisterTemplate(std::string(wire::kPlayerManagerTemplate), [](Vec3 position, Quat rotation) -> GameObject* {
    return &MakePlayerManager(position, rotation);
  });
  net.RegisterTemplate(std::string(wire::kPlayerControllerTemplate), [](Vec3 position, Quat rotation) -> GameObject* {
    return &MakeOnlinePlayer(position, rotation);
  });
}
