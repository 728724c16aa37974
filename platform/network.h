#pragma once
// The room-based networking service: connection with a matchmaking version, the lobby
// and its room list, rooms with options and properties, players with actor numbers,
// nicknames and properties, the room master, remote calls through network views,
// network spawns of templates and scene synchronisation.
//
// Everything is delivered on the main thread from the service's per-frame pump;
// operations only send, and their outcomes arrive as notifications in a later frame.
// Room events (calls, spawns, players coming and going, property changes) are applied
// in the order they were sent. After a level-load request (the master's own, one
// relayed from it, or the room's level when joining), they are held until this peer's
// copy of the level exists.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/math.h"
#include "platform/scene.h"

// ---------------------------------------------------------------------------
// Values that travel

// Player and room property values.
using PropertyValue = std::variant<int32_t, float, bool, std::string>;
// Ordered: an update sends its keys in this order and announces them in it.
using PropertyTable = std::vector<std::pair<std::string, PropertyValue>>;

const PropertyValue* FindProperty(const PropertyTable& table, std::string_view key);

// Remote call arguments.
using NetArg = std::variant<int32_t, float, bool, std::string, Vec3, Quat, std::vector<std::string>>;

enum class RpcTarget : uint8_t {
  All = 0,          // runs here at once and on every other peer in the room
  AllBuffered = 1,  // as All, and kept by the room for players who join later
  // Runs on every peer of the room, this one too, when the server's copy arrives: every
  // peer applies these calls in the one order the server relayed them in, so two
  // players acting at the same moment end with the same result everywhere.
  AllViaServer = 2,
  AllBufferedViaServer = 3,  // as AllViaServer, and kept by the room for later joiners
};

enum class DisconnectCause : uint8_t {
  None = 0,
  ExceptionOnConnect = 1,  // nothing answered at the server address
  Exception = 2,
  ServerTimeout = 3,  // the server stopped answering
  ClientTimeout = 4,  // the server stopped hearing us (no heartbeat)
  DisconnectByServerLogic = 5,
  DisconnectByServerReasonUnknown = 6,
  DisconnectByClientLogic = 7,  // we asked to disconnect
  MaxCcuReached = 8,            // the server's concurrent-user limit
  InvalidVersion = 9,           // the server speaks another protocol version
  OperationNotAllowedInCurrentState = 10,
};
std::string_view DisconnectCauseName(DisconnectCause cause);

// Failure codes of room creation and joins.
namespace room_error {
inline constexpr int kGameIdAlreadyExists = 32766;  // a live room has that name
inline constexpr int kGameFull = 32765;
inline constexpr int kGameClosed = 32764;
inline constexpr int kGameDoesNotExist = 32758;
inline constexpr int kInvalidOperation = -2;
inline constexpr int kServerFull = 32762;  // the room limit of the server
}  // namespace room_error

enum class ClientState : uint8_t {
  Disconnected,
  Connecting,
  ConnectedToMaster,
  JoiningLobby,
  InLobby,
  Joining,
  InRoom,
  Leaving,
  Disconnecting,
};

// A player of the current room as this peer knows it.
struct NetPlayer {
  int actorNumber = 0;
  std::string nickName;
  bool isLocal = false;
  bool isMasterClient = false;
  bool isInactive = false;
  PropertyTable customProperties;
};

// An entry of the lobby's room list.
struct RoomInfo {
  std::string name;
  int playerCount = 0;
  int maxPlayers = 0;
  bool isOpen = true;
  bool isVisible = true;
  // Set in an update for a room that closed, filled, became invisible or ended: take
  // it out of the list.
  bool removedFromList = false;
  PropertyTable customProperties;  // only the lobby-listed keys
};

struct RoomOptions {
  int maxPlayers = 3;  // 0: as many as the server lets a room hold
  bool isVisible = true;
  bool isOpen = true;
  PropertyTable customRoomProperties;
  std::vector<std::string> customRoomPropertiesForLobby;
};

// The current room.
struct RoomState {
  std::string name;
  int playerCount = 0;
  int maxPlayers = 0;
  bool isOpen = true;
  bool isVisible = true;
  PropertyTable customProperties;
  // Its text form for diagnostics: name and state.
  std::string ToString() const;
};

// Who sent a remote call, as stamped by the server.
struct RpcInfo {
  int senderActorNumber = 0;
  double sentServerTime = 0;
  // The sender was the room master when the server relayed the call. Stamped by the
  // server and kept with a buffered call, so a master-only call replayed to a later
  // joiner counts even when the master has changed since.
  bool senderWasMaster = false;
};

// ---------------------------------------------------------------------------
// Notifications. Override what you need; add with NetworkService::AddCallbackTarget and
// remove before the target dies.
//
// Leaving a room ends with OnLeftRoom and then OnConnectedToMaster (ready for the lobby
// or another room); a disconnection while in a room sends OnLeftRoom before
// OnDisconnected. A property change is announced to every peer of the room, the one
// that made it too. A player who leaves as inactive (or whose connection dropped) is
// announced as leaving with isInactive set, and as entering when it comes back.

class NetworkCallbacks {
 public:
  virtual ~NetworkCallbacks() = default;
  virtual void OnConnectedToMaster() {}
  virtual void OnJoinedLobby() {}
  virtual void OnLeftLobby() {}
  virtual void OnRoomListUpdate(std::span<const RoomInfo> rooms) {}
  virtual void OnCreatedRoom() {}
  virtual void OnCreateRoomFailed(int code, std::string_view message) {}
  virtual void OnJoinedRoom() {}
  virtual void OnJoinRoomFailed(int code, std::string_view message) {}
  virtual void OnLeftRoom() {}
  virtual void OnDisconnected(DisconnectCause cause) {}
  virtual void OnPlayerEnteredRoom(const NetPlayer& player) {}
  virtual void OnPlayerLeftRoom(const NetPlayer& player) {}
  virtual void OnMasterClientSwitched(const NetPlayer& newMaster) {}
  virtual void OnPlayerPropertiesUpdate(const NetPlayer& target, const PropertyTable& changed) {}
  // The connection dropped while in a room (the socket went, not a chosen leave): the
  // client is on its way back into its kept slot on its own. Meanwhile nothing is sent
  // or received; the room, its players and this peer's own spawns stay as they were,
  // the others' spawns are gone. A leave or a disconnect now gives the way back up.
  virtual void OnRoomConnectionLost() {}
  // Back in the same room with the same actor number and properties. This peer's own
  // spawns are its own still (not spawned again); the others' spawns and the buffered
  // calls arrive as for any joiner, and players who came or went meanwhile are
  // announced. When the way back fails it ends with OnLeftRoom: then OnConnectedToMaster
  // when the server answered but the kept slot's time had run out (ready for the
  // lobby), or OnDisconnected with the drop's cause when no server answered in time.
  virtual void OnRejoinedRoom() {}
};

// ---------------------------------------------------------------------------
// Network views and remote calls

class NetworkView;
class NetworkService;

// What a registered receiver is called with: the arguments as they came, and the sender.
using RpcHandler = std::function<void(std::span<const NetArg> args, const RpcInfo& info)>;

// One networked scene object: the same view id on every peer. Scene objects get their
// ids from the scene builder's fixed order (1 to 999); spawned ones from the service.
class NetworkView : public Component {
 public:
  int viewId() const { return viewId_; }
  void SetViewId(int id);  // scene builders only, before the view wakes
  int ownerActorNumber() const { return ownerActorNumber_; }
  // True for an object this peer owns. Scene objects belong to the room master, and
  // outside a room to whoever holds them.
  bool isMine() const;

  // Makes `handler` reachable by remote calls of that name on this object. Only
  // registered names can be reached; a call for any other name, or with arguments of
  // other types, is dropped with a log line. Registering a name again replaces it.
  void RegisterRpc(std::string name, RpcHandler handler);

  // Typed registration: the method's parameters are the call's arguments in order
  // (int32_t, float, bool, std::string, Vec3, Quat, std::vector<std::string>, by value
  // or const reference), optionally followed by `const RpcInfo&`.
  template <class C, class... A>
  void RegisterRpc(std::string name, C* target, void (C::*method)(A...));

  void RPC(std::string_view method, RpcTarget target, std::vector<NetArg> args = {});
  // To one player only; to the local player it runs here and is not sent.
  void RPC(std::string_view method, const NetPlayer& target, std::vector<NetArg> args = {});

  // Runs a received call; false (with a log line) when nothing is registered for it or
  // the arguments do not match.
  bool Receive(std::string_view method, std::span<const NetArg> args, const RpcInfo& info);

  // The client this view talks through when it is not the installed one; for programs
  // and tests that run several clients in one process. Before the view wakes.
  void UseService(NetworkService& service) { service_ = &service; }
  NetworkService* service() const;

  void Awake() override;
  void OnDestroy() override;

 private:
  friend class NetworkServiceAccess;
  // The service a call can go out through now, or null (logged) when it cannot.
  NetworkService* SendingService(std::string_view method) const;
  int viewId_ = 0;
  int ownerActorNumber_ = 0;
  NetworkService* service_ = nullptr;
  bool registered_ = false;  // known to its service under viewId_
  bool awake_ = false;       // its object's components have woken: calls may run
  std::vector<std::pair<std::string, RpcHandler>> handlers_;
};

namespace net_detail {
template <class T>
using Plain = std::remove_cvref_t<T>;

template <class T>
inline constexpr bool kIsArgType = std::is_same_v<T, int32_t> || std::is_same_v<T, float> || std::is_same_v<T, bool> ||
                                   std::is_same_v<T, std::string> || std::is_same_v<T, Vec3> ||
                                   std::is_same_v<T, Quat> || std::is_same_v<T, std::vector<std::string>>;

template <class... A>
constexpr bool TakesInfo() {
  if constexpr (sizeof...(A) == 0) {
    return false;
  } else {
    return std::is_same_v<Plain<std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>>, RpcInfo>;
  }
}

template <class Tuple, size_t... I>
bool ArgsMatch([[maybe_unused]] std::span<const NetArg> args, std::index_sequence<I...>) {
  return (std::holds_alternative<Plain<std::tuple_element_t<I, Tuple>>>(args[I]) && ...);
}

template <class C, class... A, size_t... I>
void Invoke(C* target, void (C::*method)(A...), [[maybe_unused]] std::span<const NetArg> args,
            [[maybe_unused]] const RpcInfo& info, std::index_sequence<I...>) {
  using Tuple = std::tuple<A...>;
  if constexpr (TakesInfo<A...>()) {
    (target->*method)(std::get<Plain<std::tuple_element_t<I, Tuple>>>(args[I])..., info);
  } else {
    (target->*method)(std::get<Plain<std::tuple_element_t<I, Tuple>>>(args[I])...);
  }
}

template <class Tuple, size_t... I>
constexpr bool AllArgTypes(std::index_sequence<I...>) {
  return (kIsArgType<Plain<std::tuple_element_t<I, Tuple>>> && ...);
}

// Logs a refused call; defined by the service.
void LogRefusedCall(std::string_view method, std::string_view why);
}  // namespace net_detail

template <class C, class... A>
void NetworkView::RegisterRpc(std::string name, C* target, void (C::*method)(A...)) {
  constexpr size_t kArgs = sizeof...(A) - (net_detail::TakesInfo<A...>() ? 1 : 0);
  using Indices = std::make_index_sequence<kArgs>;
  static_assert(net_detail::AllArgTypes<std::tuple<A...>>(Indices{}),
                "a remotely callable method takes only the argument types a call can carry");
  Ref<C> ref(target);
  std::string methodName = name;
  RegisterRpc(std::move(name), [ref, method, methodName](std::span<const NetArg> args, const RpcInfo& info) {
    C* t = ref.get();
    if (!t) return;
    if (args.size() != kArgs) {
      net_detail::LogRefusedCall(methodName, "wrong number of arguments");
      return;
    }
    if (!net_detail::ArgsMatch<std::tuple<A...>>(args, Indices{})) {
      net_detail::LogRefusedCall(methodName, "argument of the wrong type");
      return;
    }
    net_detail::Invoke(t, method, args, info, Indices{});
  });
}

// Keeps a copy of a player object where its owner puts it: the owner sends its pose
// `sendRate` times a second stamped with its own clock; copies play the poses back
// on that clock a little behind (a send interval and a half plus twice the jitter the
// poses arrive with), interpolating between the two around the playout time, so lost,
// late and bunched poses do not show. A pose that arrives after a newer one is
// dropped; when the poses run out a copy carries on along its last motion for a
// quarter of a second and then waits, and where the next pose shows it elsewhere it
// glides there rather than jumps. Needs a NetworkView on the same object.
class NetworkTransformSync : public Component {
 public:
  float sendRate = 15;
  void Awake() override;
  void Update() override;

  // How far behind the owner's clock a copy plays, in seconds (0 before its first pose).
  double playoutDelay() const;

 private:
  friend class NetworkServiceAccess;
  struct Sample {
    double at = 0;  // the owner's stamp, unwrapped, in seconds
    Vec3 position{};
    Quat rotation{};
  };
  static constexpr int kSamples = 16;
  double interval() const { return 1.0 / std::max(sendRate, 1.0f); }
  void Restart(const Sample& first, double now);

  Ref<NetworkView> view_;
  double nextSend_ = 0;
  // The poses not yet played, oldest first: the one before the playout time and those after.
  std::array<Sample, kSamples> samples_{};
  int count_ = 0;
  Sample previous_;  // the last pose played past, for carrying on beyond the newest
  uint32_t lastStampMs_ = 0;
  double offset_ = 0;  // arrival time minus stamp: the fastest seen, rising slowly
  double jitter_ = 0;  // how much later than that poses arrive, smoothed
  double playAt_ = 0;  // the owner's time being shown
  double lastUpdate_ = 0;
  // What was shown last frame, how it was moving, and the difference still fading out
  // after running on past the newest pose.
  Vec3 lastShown_{}, lastVelocity_{}, correction_{};
  bool wasPastNewest_ = false;
  bool hasPose_ = false;
};

// ---------------------------------------------------------------------------
// The service

// Makes the object a network template is spawned as; registered by name
// ("NetSpawnables/PlayerManager") by the game's content. Null refuses the spawn: nothing
// is built (a peer's spawn is then dropped with a log line, and so is every call for
// its views; a spawn of this peer's own is not sent).
using NetworkTemplate = std::function<GameObject*(Vec3 position, Quat rotation)>;

class NetworkService {
 public:
  virtual ~NetworkService() = default;

  // Connection. The version given before or right after ConnectUsingSettings is the
  // matchmaking version of that connection: only peers with the same one meet.
  virtual bool ConnectUsingSettings() = 0;
  virtual void SetGameVersion(std::string_view version) = 0;
  virtual std::string_view gameVersion() const = 0;
  virtual void Disconnect() = 0;
  virtual ClientState state() const = 0;
  virtual bool isConnected() const = 0;
  virtual bool isConnectedAndReady() const = 0;
  virtual bool inLobby() const = 0;
  virtual bool inRoom() const = 0;
  virtual std::string_view cloudRegion() const = 0;
  virtual double serverTime() const = 0;

  // Lobby and rooms.
  virtual bool JoinLobby() = 0;
  virtual bool LeaveLobby() = 0;
  virtual bool CreateRoom(std::string_view name, const RoomOptions& options) = 0;
  virtual bool JoinRoom(std::string_view name) = 0;
  // A plain leave gives the slot up; as inactive, the player's slot (actor number and
  // properties) is kept for a while and a join of the same room by this client takes it
  // back. A dropped connection counts as leaving as inactive.
  virtual bool LeaveRoom(bool becomeInactive = false) = 0;
  virtual const RoomState* currentRoom() const = 0;
  // Master only.
  virtual void SetRoomOpen(bool open) = 0;
  virtual void SetRoomVisible(bool visible) = 0;
  // Master only: takes that player out of the room for good (it gets OnLeftRoom, the
  // others OnPlayerLeftRoom); the server refuses it from anyone else.
  virtual void RemovePlayerFromRoom(int actorNumber) = 0;

  // Players.
  virtual const NetPlayer& localPlayer() const = 0;
  virtual std::string_view nickName() const = 0;
  virtual void SetNickName(std::string_view name) = 0;
  // The room's active players in actor-number order.
  virtual std::span<const NetPlayer> playerList() const = 0;
  virtual const NetPlayer* masterClient() const = 0;
  virtual bool isMasterClient() const = 0;
  // Merged into the local player's properties and announced to every peer. Set outside
  // a room, they travel with the next create or join; they end with the room.
  virtual void SetLocalPlayerProperties(const PropertyTable& changes) = 0;

  // Scenes: with automatic synchronisation on, the master's level loads are followed by
  // every peer of the room, and a later joiner loads the room's level first. A load by
  // a peer that is not the master is its own.
  virtual void SetAutomaticallySyncScene(bool on) = 0;
  virtual bool automaticallySyncScene() const = 0;
  virtual void LoadLevel(int buildIndex) = 0;
  virtual void LoadLevel(std::string_view sceneName) = 0;

  // Spawns.
  virtual void RegisterTemplate(std::string name, NetworkTemplate make) = 0;
  // Spawns for every peer of the room, owned by this peer; null outside a room or
  // for an unknown template. Spawns are kept for later joiners until their owner leaves
  // for good (then every peer's copy goes) or the master loads another level; leaving
  // a room destroys this peer's copies of all of them.
  virtual GameObject* Instantiate(std::string_view templateName, Vec3 position, Quat rotation) = 0;
  // Removes an object this peer spawned, here and on every peer, and from what later
  // joiners get. False (with a log line, nothing changed) for an object that is not a
  // spawn of this peer's, or outside a room.
  virtual bool Despawn(GameObject& object) = 0;

  virtual void AddCallbackTarget(NetworkCallbacks* target) = 0;
  virtual void RemoveCallbackTarget(NetworkCallbacks* target) = 0;

  // For NetworkView: sends a call. `toActor` is 0 for the deliveries to all peers.
  virtual void SendRpc(NetworkView& view, std::string_view method, RpcTarget target, int toActor,
                       std::vector<NetArg> args) = 0;
  // For NetworkTransformSync: the owner's pose of the view's object, sent unreliably
  // to the other peers of the room; only the newest pose counts.
  virtual void SendPose(NetworkView& view, Vec3 position, Quat rotation) = 0;
  virtual void RegisterView(NetworkView& view) = 0;
  virtual void UnregisterView(NetworkView& view) = 0;
  virtual int localActorNumber() const = 0;
};

// The service installed on the running engine; asserts when there is none.
NetworkService& Net();
// The same, or null when none is installed (tools and tests without online play), for
// components that only listen.
NetworkService* InstalledNetwork();

// A component's place among the installed client's callback targets: Start in OnEnable,
// Stop in OnDisable. Starting twice adds it once; with no client installed nothing
// starts; stopping takes it out only if it was added.
class NetworkSubscription {
 public:
  void Start(NetworkCallbacks& target) {
    if (active_) return;
    if (NetworkService* net = InstalledNetwork()) {
      net->AddCallbackTarget(&target);
      active_ = true;
    }
  }
  void Stop(NetworkCallbacks& target) {
    if (!active_) return;
    if (NetworkService* net = InstalledNetwork()) net->RemoveCallbackTarget(&target);
    active_ = false;
  }

 private:
  bool active_ = false;
};
