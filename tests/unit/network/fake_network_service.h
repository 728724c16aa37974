#pragma once
// An in-memory NetworkService for tests of the online components: it records what it
// is asked, keeps the room state the test gives it, and tells its callback targets
// only when the test fires a notification.

#include <functional>
#include <string>
#include <vector>

#include "platform/network.h"

class FakeNetworkService final : public NetworkService {
 public:
  struct SentRpc {
    int viewId = 0;
    std::string method;
    RpcTarget target = RpcTarget::All;
    int toActor = 0;
    std::vector<NetArg> args;
  };
  struct CreateCall {
    std::string name;
    RoomOptions options;
  };
  struct Spawn {
    std::string templateName;
    Vec3 position;
    Quat rotation;
  };

  // Puts the local player in a room of these actors (the local one among them).
  void EnterRoom(std::string name, int localActor, int masterActor, std::vector<int> actors);
  void LeaveRoomNow();
  // The current room's properties, as its creator set them.
  void SetRoomProperties(PropertyTable properties) { room_.customProperties = std::move(properties); }

  // What the room holds for that player's properties (as if it had published them).
  void SetPlayerProperties(int actor, PropertyTable properties);

  // Tells every callback target; a target may remove itself while being told.
  void Fire(const std::function<void(NetworkCallbacks&)>& tell);

  bool ConnectUsingSettings() override;
  void SetGameVersion(std::string_view version) override;
  std::string_view gameVersion() const override { return gameVersion_; }
  void Disconnect() override { Note("Disconnect"); }
  ClientState state() const override { return state_; }
  bool isConnected() const override { return connected; }
  bool isConnectedAndReady() const override { return connected; }
  bool inLobby() const override { return state_ == ClientState::InLobby; }
  bool inRoom() const override { return state_ == ClientState::InRoom; }
  std::string_view cloudRegion() const override { return region; }
  double serverTime() const override { return 12.5; }

  bool JoinLobby() override;
  bool LeaveLobby() override;
  bool CreateRoom(std::string_view name, const RoomOptions& options) override;
  bool JoinRoom(std::string_view name) override;
  bool LeaveRoom(bool becomeInactive = false) override;
  const RoomState* currentRoom() const override { return inRoom() ? &room_ : nullptr; }
  void SetRoomOpen(bool open) override { Note(open ? "SetRoomOpen:true" : "SetRoomOpen:false"); }
  void SetRoomVisible(bool visible) override { Note(visible ? "SetRoomVisible:true" : "SetRoomVisible:false"); }

  void RemovePlayerFromRoom(int actorNumber) override { Note("RemovePlayerFromRoom:" + std::to_string(actorNumber)); }

  const NetPlayer& localPlayer() const override;
  std::string_view nickName() const override { return local_.nickName; }
  void SetNickName(std::string_view name) override;
  std::span<const NetPlayer> playerList() const override { return players_; }
  const NetPlayer* masterClient() const override;
  bool isMasterClient() const override;
  void SetLocalPlayerProperties(const PropertyTable& changes) override;

  void SetAutomaticallySyncScene(bool on) override;
  bool automaticallySyncScene() const override { return syncScene_; }
  void LoadLevel(int buildIndex) override { Note("LoadLevel:" + std::to_string(buildIndex)); }
  void LoadLevel(std::string_view sceneName) override { Note("LoadLevel:" + std::string(sceneName)); }

  void RegisterTemplate(std::string name, NetworkTemplate make) override;
  GameObject* Instantiate(std::string_view templateName, Vec3 position, Quat rotation) override;
  bool Despawn(GameObject&) override { return false; }

  void AddCallbackTarget(NetworkCallbacks* target) override;
  void RemoveCallbackTarget(NetworkCallbacks* target) override;
  size_t callbackTargetCount() const;

  void SendRpc(NetworkView& view, std::string_view method, RpcTarget target, int toActor,
               std::vector<NetArg> args) override;
  void SendPose(NetworkView& view, Vec3 position, Quat rotation) override;
  void RegisterView(NetworkView& view) override;
  void UnregisterView(NetworkView& view) override;
  int localActorNumber() const override { return inRoom() ? local_.actorNumber : 0; }

  // What the test sets.
  bool connected = false;
  std::string region = "eu";

  // What the service was asked, in order ("ConnectUsingSettings", "SetGameVersion:4", ...),
  // also written to `journal` as "net:..." when the test gives one.
  std::vector<std::string> calls;
  std::vector<std::string>* journal = nullptr;
  std::vector<CreateCall> creates;
  std::vector<std::string> joins;
  std::vector<SentRpc> rpcs;
  std::vector<Spawn> spawns;
  std::vector<PropertyTable> propertyUpdates;
  int posesSent = 0;
  std::vector<NetworkView*> views;

 private:
  void Note(std::string call);
  ClientState state_ = ClientState::Disconnected;
  std::string gameVersion_;
  bool syncScene_ = false;
  NetPlayer local_ = MakeLocal();
  static NetPlayer MakeLocal() {
    NetPlayer p;
    p.isLocal = true;
    return p;
  }
  RoomState room_;
  std::vector<NetPlayer> players_;
  std::vector<NetworkCallbacks*> targets_;
};
