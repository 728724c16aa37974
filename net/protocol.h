#pragma once
// The wire protocol between the game's network client and spooker-server.
//
// Transport: ENet over UDP, two channels (kChannelReliable for everything except
// SendState/StateReceived, which go on kChannelUnreliable). One ENet packet carries
// exactly one message: a kind byte followed by the message's fields. Nothing else is
// framed; a packet with bytes left over after its message is malformed.
//
// Field encoding (all little-endian):
//   u8, bool       one byte (bool is 0 or 1, anything else is malformed)
//   u16            two bytes
//   u32 (varint)   unsigned LEB128, at most 5 bytes, must fit 32 bits
//   i32 (varint)   zigzag then LEB128
//   f32            four bytes, IEEE 754
//   string         varint byte length, then UTF-8 bytes (validated)
//   bytes          varint byte length, then the bytes
//   list           varint count, then the items
// Every length and count is checked against its limit below and against the bytes left
// before anything is allocated, so a decoder never reserves more than the packet could
// hold.
//
// Who may send what, and when (the server closes a session that breaks these):
//   Hello first and once; then anything. Room messages (SetPlayerProperties,
//   SetRoomFlags, LoadLevel, SendRpc, Spawn, Despawn, RemovePlayer) only while in a room; CreateRoom
//   and JoinRoom only while not in a room. SendState outside a room is dropped quietly,
//   since the unreliable channel can overtake a LeaveRoom.
//
// This header depends on the standard library only; the client and the server both
// build it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace net {

// Bumped whenever the encoding or a message changes; a Hello with another value is
// answered by a disconnect with DisconnectReason::ProtocolVersion.
inline constexpr uint16_t kProtocolVersion = 5;
inline constexpr uint16_t kDefaultPort = 5056;

inline constexpr uint8_t kChannelReliable = 0;
inline constexpr uint8_t kChannelUnreliable = 1;
inline constexpr uint8_t kChannelCount = 2;

// View ids: scene objects use 1..kViewIdsPerActor-1 (the same id on every peer from the
// scene builder's order); an actor's spawns use actor * kViewIdsPerActor + 1 .. +999.
// The server refuses a spawn whose id is outside the spawner's range.
inline constexpr int32_t kViewIdsPerActor = 1000;
constexpr int32_t ViewOwnerActor(int32_t viewId) { return viewId / kViewIdsPerActor; }

// Bounds. Client messages are checked against them by the server, server messages by
// the client.
namespace limits {
inline constexpr size_t kMaxClientMessageBytes = 4096;
inline constexpr size_t kMaxServerMessageBytes = 128 * 1024;
inline constexpr size_t kMaxGameVersion = 32;
inline constexpr size_t kMaxUserId = 64;
inline constexpr size_t kMaxResumeToken = 64;
inline constexpr size_t kMaxNickName = 32;
inline constexpr size_t kMaxRoomName = 32;  // at least 1
inline constexpr size_t kMaxRegion = 32;
inline constexpr size_t kMaxHostName = 253;  // Redirect.host, at least 1
inline constexpr size_t kMaxKey = 32;        // property keys, at least 1
inline constexpr size_t kMaxPropertyString = 256;
inline constexpr size_t kMaxProperties = 16;  // per table, also after merging
inline constexpr size_t kMaxLobbyKeys = 16;
inline constexpr size_t kMaxSceneName = 64;
inline constexpr size_t kMaxMethodName = 64;    // at least 1
inline constexpr size_t kMaxTemplateName = 64;  // at least 1
inline constexpr size_t kMaxArgsBytes = 2048;
inline constexpr size_t kMaxArgs = 16;
inline constexpr size_t kMaxArgString = 512;
inline constexpr size_t kMaxArgListItems = 16;
inline constexpr size_t kMaxStateBytes = 256;
inline constexpr size_t kMaxMessageText = 128;       // failure texts
inline constexpr size_t kMaxPlayersPerRoom = 16;     // a room's maxPlayers is 1..this
inline constexpr size_t kMaxRoomListEntries = 1024;  // per RoomList message
// Positions and sizes a peer may send: far beyond any map, short of where float
// arithmetic stops being arithmetic.
inline constexpr float kMaxCoordinate = 1.0e6f;
}  // namespace limits

// Sent as the data of the ENet disconnect (enet_peer_disconnect's `data`), so the client
// learns why the server closed its session.
enum class DisconnectReason : uint32_t {
  None = 0,
  ServerShutdown = 1,
  MaxCcu = 2,           // the server's concurrent-user limit: try later
  ProtocolVersion = 3,  // the client speaks another protocol version
  ProtocolError = 4,    // malformed, oversized or out-of-order message
  RateLimited = 5,      // more messages than the token bucket allows
  Timeout = 6,          // no heartbeat within the limit
  Replaced = 7,         // a newer connection of the same user (with its resume token) took over
  SlowPeer = 8,         // it did not take what was sent to it: its outgoing queue overflowed
  AddressLimit = 9,     // too many connections from its address
};
std::string_view DisconnectReasonName(DisconnectReason reason);

// Failure codes of CreateRoomFailed, JoinRoomFailed and OperationRefused. The room
// codes have the values of the client API's room_error constants.
namespace code {
inline constexpr int32_t kNotAllowed = -2;     // not the master, not your player, ...
inline constexpr int32_t kBadArguments = -3;   // e.g. maxPlayers out of range
inline constexpr int32_t kBufferFull = 32740;  // the room's buffer of calls and spawns
inline constexpr int32_t kNotFound = 32758;
inline constexpr int32_t kServerFull = 32762;  // the room limit of the server
inline constexpr int32_t kClosed = 32764;
inline constexpr int32_t kFull = 32765;
inline constexpr int32_t kAlreadyExists = 32766;
}  // namespace code

// ---------------------------------------------------------------------------
// Values

struct Vec3 {
  float x = 0, y = 0, z = 0;
  bool operator==(const Vec3&) const = default;
};
struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
  bool operator==(const Quat&) const = default;
};

// Property values: tag 0 int, 1 float, 2 bool, 3 string.
using Value = std::variant<int32_t, float, bool, std::string>;
// Ordered as sent; keys unique within a table.
using Properties = std::vector<std::pair<std::string, Value>>;

// True for finite numbers within kMaxCoordinate: what a position may be.
bool IsSaneVec3(const Vec3& v);
// True for a finite rotation of length near 1.
bool IsSaneQuat(const Quat& q);

// A view's pose as SendState and StateReceived carry it: position then rotation, seven
// f32 values, then the owner's clock (its unscaled time) when it sent the pose, u32
// milliseconds (wrapping; copies compare two stamps by their difference).
struct Pose {
  Vec3 position;
  Quat rotation;
  uint32_t sentAtMs = 0;
  bool operator==(const Pose&) const = default;
};
inline constexpr size_t kPoseBytes = 7 * 4 + 4;
// Replaces `out` with the pose's bytes.
void EncodePose(const Pose& pose, std::vector<uint8_t>& out);
// False for another size, or a position or rotation that is not sane (see above).
[[nodiscard]] bool DecodePose(std::span<const uint8_t> bytes, Pose& out);

// Remote call arguments: tag 0 int, 1 float, 2 bool, 3 string, 4 Vec3, 5 Quat,
// 6 list of strings. On the wire a call's arguments are one `bytes` field (count, then
// tagged values) which the server checks with ValidateArgs and relays untouched.
using Arg = std::variant<int32_t, float, bool, std::string, Vec3, Quat, std::vector<std::string>>;

// Appends the encoding of `args` to `out`; false (and `out` as it was) when a bound is
// exceeded.
[[nodiscard]] bool EncodeArgs(std::span<const Arg> args, std::vector<uint8_t>& out);
// Replaces `out` with the decoded arguments; false for anything malformed.
[[nodiscard]] bool DecodeArgs(std::span<const uint8_t> bytes, std::vector<Arg>& out);
// The check of DecodeArgs without building values (the server's relay path).
[[nodiscard]] bool ValidateArgs(std::span<const uint8_t> bytes);

// ---------------------------------------------------------------------------
// Message kinds. Values are fixed; new kinds get new values.

// The one list of the messages: each kind's struct and its fixed value. The enum, the
// two message variants, the kind of each struct and the names are all made from it.
#define NET_CLIENT_MESSAGES(X) \
  X(Hello, 1)                  \
  X(Ping, 2)                   \
  X(JoinLobby, 3)              \
  X(LeaveLobby, 4)             \
  X(CreateRoom, 5)             \
  X(JoinRoom, 6)               \
  X(LeaveRoom, 7)              \
  X(SetNickName, 8)            \
  X(SetPlayerProperties, 9)    \
  X(SetRoomFlags, 10)          \
  X(LoadLevel, 11)             \
  X(SendRpc, 12)               \
  X(Spawn, 13)                 \
  X(Despawn, 14)               \
  X(SendState, 15)             \
  X(RemovePlayer, 16)
#define NET_SERVER_MESSAGES(X)   \
  X(Welcome, 64)                 \
  X(Pong, 65)                    \
  X(LobbyJoined, 66)             \
  X(LobbyLeft, 67)               \
  X(RoomList, 68)                \
  X(CreateRoomFailed, 69)        \
  X(JoinedRoom, 70)              \
  X(JoinRoomFailed, 71)          \
  X(LeftRoom, 72)                \
  X(PlayerEntered, 73)           \
  X(PlayerLeft, 74)              \
  X(MasterChanged, 75)           \
  X(PlayerPropertiesChanged, 76) \
  X(NickNameChanged, 77)         \
  X(RoomFlagsChanged, 78)        \
  X(RpcReceived, 79)             \
  X(Spawned, 80)                 \
  X(Despawned, 81)               \
  X(LevelLoadRequested, 82)      \
  X(StateReceived, 83)           \
  X(OperationRefused, 84)        \
  X(Redirect, 120)

enum class MsgKind : uint8_t {
#define NET_KIND_VALUE(T, value) T = value,
  NET_CLIENT_MESSAGES(NET_KIND_VALUE) NET_SERVER_MESSAGES(NET_KIND_VALUE)
#undef NET_KIND_VALUE
};
// Client kinds are below this value, server kinds from it on.
inline constexpr uint8_t kFirstServerKind = 64;
std::string_view MsgKindName(MsgKind kind);
// The ENet channel a kind travels on.
constexpr uint8_t ChannelOf(MsgKind kind) {
  return kind == MsgKind::SendState || kind == MsgKind::StateReceived ? kChannelUnreliable : kChannelReliable;
}

// Remote call delivery as the client asks for it.
enum class RpcDelivery : uint8_t {
  All = 0,          // every other peer in the room (the sender ran it itself)
  AllBuffered = 1,  // as All, and kept with the room for players who join later
  OnePlayer = 2,    // only targetActor (which may be the sender itself)
  // Every peer of the room, the sender too, in the order the server relays them: the
  // sender runs it when its own copy comes back, so all peers apply such calls alike.
  AllViaServer = 3,
  AllBufferedViaServer = 4,  // as AllViaServer, and kept with the room for later joiners
};
constexpr bool IsBuffered(RpcDelivery d) {
  return d == RpcDelivery::AllBuffered || d == RpcDelivery::AllBufferedViaServer;
}
constexpr bool EchoesToSender(RpcDelivery d) {
  return d == RpcDelivery::AllViaServer || d == RpcDelivery::AllBufferedViaServer;
}

// ---------------------------------------------------------------------------
// Client -> server

// First message of a session. `userId` empty asks the server for a fresh identity (sent
// back in Welcome with its resume token); a client that reconnects presents the id and
// the token it got, which is what lets it replace its old session and rejoin a room slot
// kept for it. An id without its token (or with another) gets a fresh identity.
// `gameVersion` is the matchmaking version: sessions of different versions never see
// each other's rooms.
struct Hello {
  uint16_t protocolVersion = kProtocolVersion;
  std::string gameVersion;
  std::string userId;
  std::string nickName;
  std::string resumeToken;
  bool operator==(const Hello&) const = default;
};

// The heartbeat; send one at least every Welcome::heartbeatIntervalMs. A session the
// server hears nothing from for its timeout (under 3 s) is dropped as timed out.
struct Ping {
  uint32_t clientTimeMs = 0;
  bool operator==(const Ping&) const = default;
};

// Answered by LobbyJoined, then a RoomList with fullList set, then RoomList changes.
struct JoinLobby {
  bool operator==(const JoinLobby&) const = default;
};
// Answered by LobbyLeft. Creating or joining a room also takes the session out of the
// lobby (without LobbyLeft).
struct LeaveLobby {
  bool operator==(const LeaveLobby&) const = default;
};

// Answered by JoinedRoom (created = true) or CreateRoomFailed. The name must be unique
// among the live rooms of the same game version; maxPlayers 1..kMaxPlayersPerRoom;
// lobbyKeys name the room properties the lobby list carries. `playerProperties` are
// the creator's initial player properties.
struct CreateRoom {
  std::string name;
  uint8_t maxPlayers = 3;
  bool isVisible = true;
  bool isOpen = true;
  Properties roomProperties;
  std::vector<std::string> lobbyKeys;
  Properties playerProperties;
  bool operator==(const CreateRoom&) const = default;
};

// Answered by JoinedRoom or JoinRoomFailed (kNotFound, kClosed, kFull). A session whose
// user id holds an inactive slot in the room gets that slot back (same actor number and
// properties; `playerProperties` are then ignored), even when the room is closed or
// full. Invisible rooms are joinable by name. With rejoinOnly, only that kept slot is
// taken: without one the answer is JoinRoomFailed (kNotFound), never a new slot (a
// client getting back in after a dropped connection must not come back as a stranger).
struct JoinRoom {
  std::string name;
  Properties playerProperties;
  bool rejoinOnly = false;
  bool operator==(const JoinRoom&) const = default;
};

// Answered by LeftRoom. As inactive, the slot (actor number, properties, spawns and
// buffered calls) is kept for the server's player time-to-live; the others see
// PlayerLeft with becameInactive. A LeaveRoom outside a room is ignored.
struct LeaveRoom {
  bool becomeInactive = false;
  bool operator==(const LeaveRoom&) const = default;
};

// Allowed at any time; in a room every player (the sender too) gets NickNameChanged.
struct SetNickName {
  std::string nickName;
  bool operator==(const SetNickName&) const = default;
};

// Merged into the player's properties (a later value replaces an earlier one; key order
// is first-set order). Only your own player: actorNumber 0 or your own actor number,
// anything else is refused (OperationRefused, kNotAllowed). Every player in the room,
// the sender too, gets PlayerPropertiesChanged with just these changes.
struct SetPlayerProperties {
  int32_t actorNumber = 0;
  Properties changes;
  bool operator==(const SetPlayerProperties&) const = default;
};

// Master only. Absent fields stay as they are. Every player gets RoomFlagsChanged;
// the lobby lists see the room removed when it closes or hides.
struct SetRoomFlags {
  std::optional<bool> isOpen;
  std::optional<bool> isVisible;
  bool operator==(const SetRoomFlags&) const = default;
};

// Master only: the kick. The player `actorNumber` (active, not the master itself) leaves
// the room for good as if it had sent LeaveRoom: it gets LeftRoom, the others Despawned
// for its spawns and PlayerLeft. Anyone else, or an actor not in the room, gets
// OperationRefused (kNotAllowed).
struct RemovePlayer {
  int32_t actorNumber = 0;
  bool operator==(const RemovePlayer&) const = default;
};

// Master only. Every other player gets LevelLoadRequested; the room remembers it for
// later joiners (JoinedRoom::level) and forgets the spawns and buffered calls made
// before it (every peer's copies of them went with the old level). buildIndex -1 means
// by sceneName.
struct LoadLevel {
  int32_t buildIndex = -1;
  std::string sceneName;
  bool operator==(const LoadLevel&) const = default;
};

// A remote call on view `viewId`. The server stamps the sender's actor number and its
// time and relays `args` (see EncodeArgs) as they came. A OnePlayer call to an actor
// not in the room is dropped. AllBuffered calls beyond the room's buffer limit are
// refused (OperationRefused, kBufferFull) and not relayed.
struct SendRpc {
  int32_t viewId = 0;
  std::string method;
  RpcDelivery delivery = RpcDelivery::All;
  int32_t targetActor = 0;  // OnePlayer only
  std::vector<uint8_t> args;
  bool operator==(const SendRpc&) const = default;
};

// Spawns a template for every peer, owned by the sender. viewId is the sender's
// choice within its own range (see kViewIdsPerActor) and unused in the room. The spawn
// is buffered for later joiners and removed when the owner leaves for good (the others
// get Despawned). Every other player gets Spawned; over the buffer limit it is refused
// (kBufferFull).
struct Spawn {
  int32_t viewId = 0;
  std::string templateName;
  Vec3 position;
  Quat rotation;
  bool operator==(const Spawn&) const = default;
};

// Owner only: removes one of your spawns and the buffered calls on it; others get
// Despawned.
struct Despawn {
  int32_t viewId = 0;
  bool operator==(const Despawn&) const = default;
};

// Unreliable, unbuffered state of a view the sender owns (transform sync), relayed to
// every other player as StateReceived. Dropped first when the rate limit bites.
struct SendState {
  int32_t viewId = 0;
  std::vector<uint8_t> data;
  bool operator==(const SendState&) const = default;
};

// ---------------------------------------------------------------------------
// Server -> client

// Answer to a Hello that is accepted. serverTimeMs is the clock RpcReceived and Pong
// use (milliseconds since the server started). The resume token is this client's
// secret: only it is told, and only with it does the user id count again.
struct Welcome {
  uint16_t protocolVersion = kProtocolVersion;
  std::string userId;
  std::string resumeToken;
  uint32_t serverTimeMs = 0;
  std::string region;
  uint16_t heartbeatIntervalMs = 500;
  bool operator==(const Welcome&) const = default;
};

struct Pong {
  uint32_t clientTimeMs = 0;
  uint32_t serverTimeMs = 0;
  bool operator==(const Pong&) const = default;
};

struct LobbyJoined {
  bool operator==(const LobbyJoined&) const = default;
};
struct LobbyLeft {
  bool operator==(const LobbyLeft&) const = default;
};

// One room as the lobby sees it. Only the room's lobby-listed properties travel.
struct RoomListEntry {
  std::string name;
  uint8_t playerCount = 0;  // active players
  uint8_t maxPlayers = 0;
  bool isOpen = true;
  bool isVisible = true;
  // The room closed, filled, became invisible or ended: take it out of the list.
  bool removed = false;
  Properties properties;
  bool operator==(const RoomListEntry&) const = default;
};

// fullList: the first message after JoinLobby (drop what you had, then add these); a
// long list continues in further messages without the flag. Later messages carry only
// rooms that changed.
struct RoomList {
  bool fullList = false;
  std::vector<RoomListEntry> rooms;
  bool operator==(const RoomList&) const = default;
};

struct CreateRoomFailed {
  int32_t code = 0;
  std::string message;
  bool operator==(const CreateRoomFailed&) const = default;
};

struct PlayerInfo {
  int32_t actorNumber = 0;
  std::string nickName;
  bool isInactive = false;
  Properties properties;
  bool operator==(const PlayerInfo&) const = default;
};

struct LevelInfo {
  bool loaded = false;  // false: the master has not asked for a level yet
  int32_t buildIndex = -1;
  std::string sceneName;
  bool operator==(const LevelInfo&) const = default;
};

// You are in the room. `players` are in actor-number order and include you. When the
// master has loaded a level, `level` names it: load it before applying what follows.
// After this message come the room's buffered spawns and calls (as Spawned and
// RpcReceived), in the order they were sent.
struct JoinedRoom {
  bool created = false;
  bool rejoined = false;
  std::string name;
  uint8_t maxPlayers = 0;
  bool isOpen = true;
  bool isVisible = true;
  Properties roomProperties;
  std::vector<std::string> lobbyKeys;
  int32_t localActorNumber = 0;
  int32_t masterActorNumber = 0;  // 0 while every player is inactive
  std::vector<PlayerInfo> players;
  LevelInfo level;
  bool operator==(const JoinedRoom&) const = default;
};

struct JoinRoomFailed {
  int32_t code = 0;
  std::string message;
  bool operator==(const JoinRoomFailed&) const = default;
};

struct LeftRoom {
  bool operator==(const LeftRoom&) const = default;
};

// Another player joined, or (returned) came back into its kept slot.
struct PlayerEntered {
  PlayerInfo player;
  bool returned = false;
  bool operator==(const PlayerEntered&) const = default;
};

// Another player left; with becameInactive its slot is kept and it may return.
// Despawned messages for its spawns come before this when it left for good.
struct PlayerLeft {
  int32_t actorNumber = 0;
  bool becameInactive = false;
  bool operator==(const PlayerLeft&) const = default;
};

// The room master changed (the lowest remaining active actor after the master left).
struct MasterChanged {
  int32_t actorNumber = 0;
  bool operator==(const MasterChanged&) const = default;
};

struct PlayerPropertiesChanged {
  int32_t actorNumber = 0;
  Properties changes;
  bool operator==(const PlayerPropertiesChanged&) const = default;
};

struct NickNameChanged {
  int32_t actorNumber = 0;
  std::string nickName;
  bool operator==(const NickNameChanged&) const = default;
};

struct RoomFlagsChanged {
  bool isOpen = true;
  bool isVisible = true;
  bool operator==(const RoomFlagsChanged&) const = default;
};

// A relayed remote call, stamped by the server: who sent it, when, and whether the
// sender was the room master at that moment (kept with a buffered call, so a later
// joiner can judge a master-only call after the master changed).
struct RpcReceived {
  int32_t senderActor = 0;
  uint32_t serverTimeMs = 0;
  int32_t viewId = 0;
  std::string method;
  std::vector<uint8_t> args;
  bool senderWasMaster = false;
  bool operator==(const RpcReceived&) const = default;
};

struct Spawned {
  int32_t ownerActor = 0;
  uint32_t serverTimeMs = 0;
  int32_t viewId = 0;
  std::string templateName;
  Vec3 position;
  Quat rotation;
  bool operator==(const Spawned&) const = default;
};

struct Despawned {
  int32_t viewId = 0;
  bool operator==(const Despawned&) const = default;
};

// The master asked for a level: load it, and hold what arrives after this message
// until your copy of the level exists.
struct LevelLoadRequested {
  int32_t senderActor = 0;
  int32_t buildIndex = -1;
  std::string sceneName;
  bool operator==(const LevelLoadRequested&) const = default;
};

struct StateReceived {
  int32_t senderActor = 0;
  int32_t viewId = 0;
  std::vector<uint8_t> data;
  bool operator==(const StateReceived&) const = default;
};

// A request that was understood but not carried out (not the master, another player's
// properties, buffer full, unknown view ...). The session stays open.
struct OperationRefused {
  MsgKind operation = MsgKind::Hello;
  int32_t code = 0;
  std::string message;
  bool operator==(const OperationRefused&) const = default;
};

// The room asked for lives on another server of the same directory, or a new room is
// placed on a less loaded one: connect there and ask again. `operation` is the request
// it answers (CreateRoom or JoinRoom). The client hides this from the game.
struct Redirect {
  MsgKind operation = MsgKind::JoinRoom;
  std::string host;  // IPv4 address or host name
  uint16_t port = 0;
  bool operator==(const Redirect&) const = default;
};

namespace detail {
template <class Ignored, class... T>
struct VariantOfRest {
  using type = std::variant<T...>;
};
}  // namespace detail
#define NET_LIST_TYPE(T, value) , T
using ClientMessage = detail::VariantOfRest<void NET_CLIENT_MESSAGES(NET_LIST_TYPE)>::type;
using ServerMessage = detail::VariantOfRest<void NET_SERVER_MESSAGES(NET_LIST_TYPE)>::type;
#undef NET_LIST_TYPE

MsgKind KindOf(const ClientMessage& message);
MsgKind KindOf(const ServerMessage& message);

// ---------------------------------------------------------------------------
// Encoding and decoding

// Replaces `out` with the message's bytes (its capacity is reused). False, with `out`
// empty, when a field breaks a bound: the receiver would refuse it anyway.
[[nodiscard]] bool Encode(const ClientMessage& message, std::vector<uint8_t>& out);
[[nodiscard]] bool Encode(const ServerMessage& message, std::vector<uint8_t>& out);

enum class DecodeError : uint8_t {
  None = 0,
  Empty,          // no bytes at all
  UnknownKind,    // a kind byte this side does not accept
  Truncated,      // a field runs past the end
  TooLong,        // a length or count over its bound, or the message over its size
  BadValue,       // a bool that is not 0/1, an unknown tag, a varint over 32 bits ...
  BadText,        // a string that is not UTF-8, or empty where a name is required
  TrailingBytes,  // bytes left after the message
};
std::string_view DecodeErrorName(DecodeError error);

struct DecodeResult {
  DecodeError error = DecodeError::None;
  // Which field failed, for the log line ("CreateRoom.name").
  std::string_view field;
  explicit operator bool() const { return error == DecodeError::None; }
};

// Decodes one packet. When `out` already holds the decoded kind its strings and
// vectors are reused (the server keeps one message per kind for this). On failure
// `out` holds something unspecified.
DecodeResult Decode(std::span<const uint8_t> bytes, ClientMessage& out);
DecodeResult Decode(std::span<const uint8_t> bytes, ServerMessage& out);

// The protocol version of a packet that holds a Hello, read before the rest: a peer of
// another version is to be told so even when the rest of its Hello has another layout.
// Empty for anything else.
std::optional<uint16_t> PeekHelloVersion(std::span<const uint8_t> bytes);

// Text from the wire made safe for a log line: printable ASCII stays (backslash and
// quote escaped), every other byte becomes \xNN, and more than maxBytes input bytes end
// in "...". The result is quoted.
std::string EscapeForLog(std::string_view text, size_t maxBytes = 64);

// True for valid UTF-8 without control characters: what room names and nicknames may
// hold.
bool IsCleanName(std::string_view text);

}  // namespace net
