/*
 * Spawns network objects in two steps once the online scene loads. The load handler makes a player
 * manager, whose Start then makes the player object on the owning peer. RoomManager::Awake must
 * settle the single instance first, because OnEnable subscribes only for that one.
 */
#include "online/room_manager.h"

#include "core/scene_list.h"
#include "online/network_vocabulary.h"
#include "online/online_player_behaviour.h"
#include "platform/log.h"

void RoomManager::Awake() {
  if (instance && instance.get() != this) {
    Destroy(gameObject());
    return;
  }
  DontDestroyOnLoad(gameObject());
  instance = this;
}

void RoomManager::OnEnable() {
  // A duplicate awaiting destruction may still be enabled; if subscribed, it would spawn a second
  // manager per load.
  if (instance.get() != this) return;
  subscription_.Start(*this);
  if (listening_) return;
  const Ref<RoomManager> self(*this);
  sceneLoaded_ = SceneManager::sceneLoaded().Add([self](Scene& scene) {
    if (RoomManager* manager = self.get()) manager->OnSceneLoaded(scene);
  });
  listening_ = true;
}

void RoomManager::OnDisable() {
  subscription_.Stop(*this);
  if (!listening_) return;
  SceneManager::sceneLoaded().Remove(sceneLoaded_);
  listening_ = false;
}

void RoomManager::OnSceneLoaded(Scene& scene) {
  if (scene.buildIndex() != scenes::kOnlineGame) return;
  NetworkService* net = InstalledNetwork();
  if (!net || !net->inRoom()) return;
  net->Instantiate(wire::kPlayerManagerTemplate, Vec3{0, 0, 0}, Quat::identity());
}

void PlayerManager::Awake() {
  PV = GetComponent<NetworkView>();
  // PV is fetched first because the search skips managers without one: of two for actor 3, the
  // later to wake goes.
  if (PV && AnotherOfOwner(*this, PV->ownerActorNumber())) {
    Log::Warning("NET: a second player manager of actor " + std::to_string(PV->ownerActorNumber()) + " refused");
    Destroy(gameObject());
  }
}

void PlayerManager::Start() {
  if (PV && PV->isMine()) CreateController();
}

void PlayerManager::CreateController() {
  NetworkService* net = InstalledNetwork();
  if (!net) return;
  const int me = net->localActorNumber();
  for (OnlinePlayerBehaviour* player : FindObjectsOfType<OnlinePlayerBehaviour>()) {
    const NetworkView* view = player->GetComponent<NetworkView>();
    // An object already being destroyed doesn't count, so its replacement can spawn before it is
    // gone.
    if (view && view->ownerActorNumber() == me && !player->gameObject().isDestroying()) {
      Log::Warning("NET: this peer has its player object already; no second one");
      return;
    }
  }
  net->Instantiate(wire::kPlayerControllerTemplate, kPlayerControllerStart, Quat::identity());
}
