#pragma once
// The match start: one room manager, kept across scene loads, spawns this peer's player
// manager each time the online level loads; the player manager, on the peer that owns
// it, spawns that peer's player object, which sets itself up (OnlinePlayerBehaviour).
// Every peer of a room of N players thus holds N player managers and N player objects,
// one of each its own.

#include "platform/event.h"
#include "platform/network.h"
#include "platform/ref.h"
#include "platform/scene.h"

class RoomManager final : public Component, public NetworkCallbacks {
 public:
  static inline Ref<RoomManager> instance;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

  // What a load of `scene` starts: the player manager in the online level, nothing
  // elsewhere.
  void OnSceneLoaded(Scene& scene);

 private:
  NetworkSubscription subscription_;
  EventToken sceneLoaded_{};
  bool listening_ = false;
};

class PlayerManager final : public Component {
 public:
  Ref<NetworkView> PV;

  void Awake() override;
  void Start() override;
  // Spawns this peer's player object; refused (with a log line) when this peer has one
  // in the level already.
  void CreateController();
};

// True when another component of type C that has woken (its PV fetched) belongs to
// `actor`: a peer has one player manager and one player object in a level, and a
// further spawn of either, forged or repeated, is refused by the one it would double.
template <class C>
bool AnotherOfOwner(const C& self, int actor) {
  for (C* c : FindObjectsOfType<C>())
    if (c != &self && c->PV && c->PV->ownerActorNumber() == actor) return true;
  return false;
}

// Where a player object is made before it moves to its spawn point.
inline constexpr Vec3 kPlayerControllerStart{-706.76434f, 47, -765.0764f};
