#pragma once
// The room client behind platform/network.h: one ENet connection to a room server.
//
// Everything happens on the thread that calls Pump() (the main thread, once per frame
// through NetworkPump): packets are read there, state changes there and every
// notification and remote call is delivered from there. Operations only queue
// messages; their outcomes arrive as notifications from a later Pump().
//
// Room events (remote calls, spawns, players coming and going, property changes) are
// applied strictly in the order the server sent them. From a level-load request (the
// master's own, one relayed from it, or the level named when joining) until this
// peer's copy of the level exists, they wait; a call for a view whose object has not
// woken yet waits for the next frame's awake phase. Several clients may live in one
// process: each has its own connection, views and templates.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/interface/system.h"
#include "net/protocol.h"
#include "platform/network.h"

struct NetworkClientOptions {
  std::string host = "127.0.0.1";
  uint16_t port = net::kDefaultPort;
  // Seconds a connection attempt may go unanswered before it fails as
  // ExceptionOnConnect.
  double connectTimeout = 2.0;
  // Seconds without a word from a connected server before we give up on it
  // (ServerTimeout); the server answers our heartbeat twice a second.
  double serverSilenceTimeout = 5.0;
  // Level loads go to the engine's SceneManager and end when the engine reports the
  // scene loaded (the game). Off: they are only recorded, and whoever drives the client
  // reports the level's copy with LevelLoaded() (tests, bots).
  bool followScenes = true;
  // Asked once per connection attempt when nothing answered at the address; true when
  // it made something answer there (the embedded server), and the attempt is repeated.
  std::function<bool()> whenNothingAnswers;
  // Seconds a client whose connection dropped in a room keeps trying to get back into
  // its kept slot (the server keeps it for its player time-to-live); 0: no way back.
  double rejoinTimeout = 12.0;
  // The protocol version this client claims; another value only to test the server.
  uint16_t protocolVersion = 0;  // 0: the one it speaks
  // Shown in logs to tell several clients of one process apart.
  std::string label = "client";
};

struct LevelRequest {
  int buildIndex = -1;  // -1: by name
  std::string sceneName;
};

class NetworkClient final : public NetworkService {
 public:
  explicit NetworkClient(NetworkClientOptions options = {});
  ~NetworkClient() override;
  NetworkClient(const NetworkClient&) = delete;
  NetworkClient& operator=(const NetworkClient&) = delete;

  // Reads the network, then delivers what is due. Once per frame.
  void Pump();
  // Delivers held room events whose time has come (after a frame's awake phase).
  void DeliverHeld();
  // Sends what was queued since the last pump without waiting for the next one.
  void Flush();
  // The engine finished a scene load (followScenes).
  void SceneLoaded(Scene& scene);
  // followScenes off: this peer's copy of the requested level exists now.
  void LevelLoaded();
  // The level this peer was last asked to load and has not finished, if any.
  const std::optional<LevelRequest>& pendingLevel() const { return pendingLevel_; }
  // Room events waiting for the level or for a view to wake.
  size_t heldCount() const { return held_.size() - heldHead_; }
  const NetworkClientOptions& options() const { return options_; }
  std::string_view userId() const { return userId_; }
  // The server this client talks to now: the configured one, or the one a redirect
  // sent it to.
  std::string_view serverHost() const { return serverHost_; }
  uint16_t serverPort() const { return serverPort_; }

  // NetworkService
  bool ConnectUsingSettings() override;
  void SetGameVersion(std::string_view version) override;
  std::string_view gameVersion() const override { return gameVersion_; }
  void Disconnect() override;
  ClientState state() const override { return state_; }
  bool isConnected() const override;
  bool isConnectedAndReady() const override;
  bool inLobby() const override { return state_ == ClientState::InLobby; }
  bool inRoom() const override { return state_ == ClientState::InRoom; }
  std::string_view cloudRegion() const override { return region_; }
  double serverTime() const override;

  bool JoinLobby() override;
  bool LeaveLobby() override;
  bool CreateRoom(std::string_view name, const RoomOptions& options) override;
  bool JoinRoom(std::string_view name) override;
  bool LeaveRoom(bool becomeInactive = false) override;
  const RoomState* currentRoom() const override;
  void SetRoomOpen(bool open) override;
  void SetRoomVisible(bool visible) override;
  void RemovePlayerFromRoom(int actorNumber) override;

  const NetPlayer& localPlayer() const override;
  std::string_view nickName() const override { return local_.nickName; }
  void SetNickName(std::string_view name) override;
  // The room's active players; one who left as inactive is out of it until it returns.
  std::span<const NetPlayer> playerList() const override { return players_; }
  const NetPlayer* masterClient() const override;
  bool isMasterClient() const override;
  void SetLocalPlayerProperties(const PropertyTable& changes) override;

  void SetAutomaticallySyncScene(bool on) override { syncScene_ = on; }
  bool automaticallySyncScene() const override { return syncScene_; }
  void LoadLevel(int buildIndex) override;
  void LoadLevel(std::string_view sceneName) override;

  void RegisterTemplate(std::string name, NetworkTemplate make) override;
  GameObject* Instantiate(std::string_view templateName, Vec3 position, Quat rotation) override;
  bool Despawn(GameObject& object) override;

  void AddCallbackTarget(NetworkCallbacks* target) override;
  void RemoveCallbackTarget(NetworkCallbacks* target) override;

  void SendRpc(NetworkView& view, std::string_view method, RpcTarget target, int toActor,
               std::vector<NetArg> args) override;
  void SendPose(NetworkView& view, Vec3 position, Quat rotation) override;
  void RegisterView(NetworkView& view) override;
  void UnregisterView(NetworkView& view) override;
  // While it gets back into its room after a drop, this peer's objects stay its own.
  int localActorNumber() const override { return inRoom() || resuming_ ? localActor_ : 0; }
  // On its way back into its room after a dropped connection.
  bool resuming() const { return resuming_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;  // the ENet side

  using Clock = std::chrono::steady_clock;
  // A room event in arrival order, or our own level request.
  using Held = std::variant<net::RpcReceived, net::Spawned, net::Despawned, net::LevelLoadRequested, net::PlayerEntered,
                            net::PlayerLeft, net::MasterChanged, net::PlayerPropertiesChanged, net::NickNameChanged,
                            net::RoomFlagsChanged, net::LeftRoom>;
  struct Spawn {
    Ref<GameObject> object;
    int ownerActor = 0;
    int views = 1;  // the ids it takes from its base on
  };

  bool Send(const net::ClientMessage& message);
  void HandleConnected();
  void HandleDisconnected(uint32_t reason);
  void HandleMessage(net::ServerMessage& message);
  // One handler per server message.
  void On(net::Welcome& m);
  void On(net::Pong& m);
  void On(net::LobbyJoined& m);
  void On(net::LobbyLeft& m);
  void On(net::RoomList& m);
  void On(net::CreateRoomFailed& m);
  void On(net::JoinRoomFailed& m);
  void On(net::JoinedRoom& m);
  void On(net::LeftRoom& m);
  void On(net::OperationRefused& m);
  void On(net::StateReceived& m);
  void On(net::Redirect& m);
  // The room events (the alternatives of Held): kept in order, applied by Apply.
  template <class RoomEvent>
  void On(RoomEvent& m);
  void Finish(DisconnectCause cause);
  // The way back into the room after a dropped connection.
  bool MayResume() const;
  void StartResume(DisconnectCause cause);
  void TryResume();
  void FailResume(const std::string& why);
  void AbandonResume();
  void CloseConnection();
  bool OpenConnection(const std::string& host, uint16_t port);
  // A redirected create or join: what became of it once the other server answered.
  void RedirectFailed(const std::string& why);
  // A refused create or join: the state it was asked from, and no redirect pending.
  void AfterRoomOpFailed();
  void EnterRoom(net::JoinedRoom& joined);
  // Back in the room after a drop: the level, the players who came or went, the word.
  void Resumed(const net::JoinedRoom& joined, const std::vector<NetPlayer>& before, int masterBefore);
  void ClearRoom(bool destroySpawns);
  void RequestLevel(LevelRequest level, bool own);
  // Whether the next held event can be applied now.
  bool Ready(const Held& event) const;
  void Apply(Held& event);
  void Apply(net::RpcReceived& m);
  void Apply(net::Spawned& m);
  void Apply(net::Despawned& m);
  void Apply(net::LevelLoadRequested& m);
  void Apply(net::PlayerEntered& m);
  void Apply(net::PlayerLeft& m);
  void Apply(net::MasterChanged& m);
  void Apply(net::PlayerPropertiesChanged& m);
  void Apply(net::NickNameChanged& m);
  void Apply(net::RoomFlagsChanged& m);
  void Apply(net::LeftRoom& m);
  GameObject* MakeSpawn(std::string_view templateName, int baseViewId, int ownerActor, Vec3 position, Quat rotation,
                        int* viewCount);
  void RefreshRoomCounts();
  NetPlayer* FindPlayer(int actorNumber);
  template <class F>
  void Notify(F&& tell);
  void Defer(std::function<void()> fn) { deferred_.push_back(std::move(fn)); }
  double Seconds(Clock::time_point t) const;

  NetworkClientOptions options_;
  ClientState state_ = ClientState::Disconnected;
  std::string gameVersion_;
  std::string userId_;         // from the server; presented again to get a kept slot back
  std::string resumeToken_;    // the secret that goes with it; told to nobody else
  std::string helloNickName_;  // the name our Hello carried
  std::string region_;
  bool syncScene_ = false;
  bool askedToDisconnect_ = false;
  bool triedFallback_ = false;
  bool wasInLobby_ = false;  // before a create or join, to go back on failure

  // A create or join may be sent on to another server (net::Redirect): the request is
  // kept until it is answered so it can be asked again there.
  std::optional<net::ClientMessage> pendingRoomOp_;
  bool redirecting_ = false;  // on the way to the server the redirect named
  int redirects_ = 0;         // for the pending request
  std::string serverHost_;
  uint16_t serverPort_ = 0;

  Clock::time_point started_ = Clock::now();
  Clock::time_point connectDeadline_{};
  Clock::time_point disconnectDeadline_{};
  Clock::time_point lastHeard_{};
  Clock::time_point nextPing_{};
  int heartbeatMs_ = 500;
  double serverClockOffset_ = 0;  // server seconds minus our seconds since started_

  NetPlayer local_;  // outside a room; its name and properties travel with a join
  RoomState room_;
  int localActor_ = 0;
  int masterActor_ = 0;
  std::vector<NetPlayer> players_;   // the room's active players, by actor number
  std::vector<NetPlayer> inactive_;  // kept slots of players who left as inactive

  std::vector<Held> held_;
  size_t heldHead_ = 0;
  bool holdForLevel_ = false;
  std::optional<LevelRequest> pendingLevel_;
  std::optional<LevelRequest> loadedLevel_;  // the room's level this peer's copy is of

  bool resuming_ = false;
  DisconnectCause resumeCause_ = DisconnectCause::None;  // what the drop was, if the way back fails
  Clock::time_point resumeDeadline_{};
  int nextSpawnIndex_ = 1;

  std::unordered_map<int, Ref<NetworkView>> views_;
  std::unordered_map<int, Spawn> spawns_;  // by base view id
  std::unordered_map<std::string, NetworkTemplate> templates_;

  std::vector<NetworkCallbacks*> targets_;
  int notifying_ = 0;
  std::vector<std::function<void()>> deferred_;  // notifications for the next Pump
};

// Plugs a client into the engine's frame: packets at the start of the frame, held
// events after the awake phase, sends flushed at the end. Owns the client when given
// one.
class NetworkPump final : public EngineSystem {
 public:
  explicit NetworkPump(NetworkClient& client) : client_(client) {}
  explicit NetworkPump(std::unique_ptr<NetworkClient> owned) : owned_(std::move(owned)), client_(*owned_) {}
  NetworkClient& client() { return client_; }

  void PollEvents() override { client_.Pump(); }
  void BeginFrame() override { client_.DeliverHeld(); }
  void EndFrame() override { client_.Flush(); }
  void OnSceneLoaded(Scene& scene) override { client_.SceneLoaded(scene); }

 private:
  std::unique_ptr<NetworkClient> owned_;
  NetworkClient& client_;
};
