#pragma once
// The wire contract between copies of the game: every remote call (name, argument
// types in order, delivery), every room and player property, the network-spawned
// templates, the matchmaking version and the room size. Peers that disagree on any of
// it do not meet, so the online components name these and nothing else.
//
// Calls are typed: `wire::Send(view, wire::kSetScreamer, 3, true)` and
// `wire::Register(view, wire::kSetScreamer, this, &Spawner::SetScreamer)` only
// compile when the arguments and the receiver's parameters are the call's types.

#include <array>
#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/math.h"
#include "platform/network.h"

namespace wire {

// The matchmaking version: only peers presenting the same one see each other's rooms.
inline constexpr std::string_view kGameVersion = "4";
// Players per room.
inline constexpr int kMaxPlayers = 3;

// ---------------------------------------------------------------------------
// Remote calls

enum class Delivery : uint8_t {
  AllPeers,          // runs at once on the sender, and on every other peer
  AllPeersBuffered,  // as AllPeers, and kept by the room for later joiners
  OnePlayer,         // only on the addressed player's peer
};

enum class ArgType : uint8_t { Int, Float, Bool, String, Vec3, Quat, StringList };

template <class T>
constexpr ArgType ArgTypeOf() {
  if constexpr (std::is_same_v<T, int32_t>) return ArgType::Int;
  else if constexpr (std::is_same_v<T, float>) return ArgType::Float;
  else if constexpr (std::is_same_v<T, bool>) return ArgType::Bool;
  else if constexpr (std::is_same_v<T, std::string>) return ArgType::String;
  else if constexpr (std::is_same_v<T, Vec3>) return ArgType::Vec3;
  else if constexpr (std::is_same_v<T, Quat>) return ArgType::Quat;
  else {
    static_assert(std::is_same_v<T, std::vector<std::string>>, "not a type a remote call carries");
    return ArgType::StringList;
  }
}

// A remote call whose arguments are A..., in that order.
template <class... A>
struct RemoteCall {
  std::string_view name;
  Delivery delivery;
};

inline constexpr RemoteCall<std::vector<std::string>> kReceiveMessage{"ReceiveMessage", Delivery::AllPeersBuffered};
inline constexpr RemoteCall<> kKickPlayer{"KickPlayer", Delivery::OnePlayer};
inline constexpr RemoteCall<> kDisableBattery{"DisableBattery", Delivery::AllPeers};
inline constexpr RemoteCall<int32_t, bool> kSetScreamer{"SetScreamer", Delivery::AllPeers};
inline constexpr RemoteCall<int32_t, Vec3, Quat> kSetPosition{"SetPosition", Delivery::AllPeers};
inline constexpr RemoteCall<int32_t, float> kCollectCrewmate{"CollectCrewmate", Delivery::AllPeersBuffered};
inline constexpr RemoteCall<> kDoorOpen{"DoorOpen", Delivery::AllPeers};
inline constexpr RemoteCall<> kDoorClose{"DoorClose", Delivery::AllPeers};
inline constexpr RemoteCall<> kSpookerDoorOpen{"SpookerDoorOpen", Delivery::AllPeers};
inline constexpr RemoteCall<> kSpookerDoorClose{"SpookerDoorClose", Delivery::AllPeers};
inline constexpr RemoteCall<> kEnableMap{"EnableMap", Delivery::AllPeersBuffered};
inline constexpr RemoteCall<> kDisableMap{"DisableMap", Delivery::AllPeersBuffered};
inline constexpr RemoteCall<> kDisableLighting{"DisableLighting", Delivery::AllPeersBuffered};
inline constexpr RemoteCall<int32_t> kDisableImposter{"DisableImposter", Delivery::AllPeersBuffered};

// The same table as data, for listing and checking.
struct RemoteCallInfo {
  std::string_view name;
  Delivery delivery;
  std::array<ArgType, 3> args;
  int argCount;
};

template <class... A>
constexpr RemoteCallInfo Describe(const RemoteCall<A...>& call) {
  static_assert(sizeof...(A) <= 3);
  RemoteCallInfo info{call.name, call.delivery, {}, static_cast<int>(sizeof...(A))};
  int i = 0;
  ((info.args[i++] = ArgTypeOf<A>()), ...);
  return info;
}

inline constexpr std::array<RemoteCallInfo, 14> kRemoteCalls = {
    Describe(kReceiveMessage),  Describe(kKickPlayer),       Describe(kDisableBattery), Describe(kSetScreamer),
    Describe(kSetPosition),     Describe(kCollectCrewmate),  Describe(kDoorOpen),       Describe(kDoorClose),
    Describe(kSpookerDoorOpen), Describe(kSpookerDoorClose), Describe(kEnableMap),      Describe(kDisableMap),
    Describe(kDisableLighting), Describe(kDisableImposter),
};

namespace detail {
template <class... A, class... V>
std::vector<NetArg> Pack(V&&... values) {
  static_assert(sizeof...(A) == sizeof...(V), "a remote call takes exactly its listed arguments");
  return std::vector<NetArg>{NetArg(A(std::forward<V>(values)))...};
}
template <class... M>
struct ReceiverArgs;
template <>
struct ReceiverArgs<> {
  using type = std::tuple<>;
};
template <class M, class... Rest>
struct ReceiverArgs<M, Rest...> {
  using head = std::remove_cvref_t<M>;
  using rest = typename ReceiverArgs<Rest...>::type;
  // A trailing RpcInfo is the sender's stamp, not an argument.
  using type = std::conditional_t<std::is_same_v<head, RpcInfo> && sizeof...(Rest) == 0, std::tuple<>,
                                  decltype(std::tuple_cat(std::declval<std::tuple<head>>(), std::declval<rest>()))>;
};
}  // namespace detail

// Sends a call delivered to all peers (buffered or not); it also runs here at once.
template <class... A, class... V>
void Send(NetworkView& view, const RemoteCall<A...>& call, V&&... values) {
  assert(call.delivery != Delivery::OnePlayer && "a one-player call needs its player");
  view.RPC(call.name, call.delivery == Delivery::AllPeersBuffered ? RpcTarget::AllBuffered : RpcTarget::All,
           detail::Pack<A...>(std::forward<V>(values)...));
}

// Sends a one-player call to `player`.
template <class... A, class... V>
void SendTo(NetworkView& view, const RemoteCall<A...>& call, const NetPlayer& player, V&&... values) {
  assert(call.delivery == Delivery::OnePlayer && "only one-player calls are addressed to a player");
  view.RPC(call.name, player, detail::Pack<A...>(std::forward<V>(values)...));
}

// Makes `method` of `target` the receiver of `call` on this view. Its parameters are
// the call's arguments, optionally followed by `const RpcInfo&`.
template <class C, class... M, class... A>
void Register(NetworkView& view, const RemoteCall<A...>& call, C* target, void (C::*method)(M...)) {
  static_assert(std::is_same_v<typename detail::ReceiverArgs<M...>::type, std::tuple<A...>>,
                "the receiver's parameters must be the remote call's arguments");
  view.RegisterRpc(std::string(call.name), target, method);
}

// ---------------------------------------------------------------------------
// Player properties: each peer sets them on its own player only; every peer of the
// room hears of each change.

template <class T>
struct PlayerProperty {
  std::string_view key;
};

inline constexpr PlayerProperty<int32_t> kPlayerId{"playerId"};  // actor number - 1
inline constexpr PlayerProperty<std::string> kNickName{"nickName"};
inline constexpr PlayerProperty<int32_t> kActorNumber{"actorNumber"};
inline constexpr PlayerProperty<bool> kIsVisible{"isVisible"};
inline constexpr PlayerProperty<bool> kIsFlashLightActive{"isFlashLightActive"};
inline constexpr PlayerProperty<bool> kIsDeath{"IsDeath"};  // only its presence counts

inline constexpr std::array<std::string_view, 6> kPlayerPropertyKeys = {
    kPlayerId.key, kNickName.key, kActorNumber.key, kIsVisible.key, kIsFlashLightActive.key, kIsDeath.key};

// One entry of a property update.
template <class T, class V>
std::pair<std::string, PropertyValue> Entry(PlayerProperty<T> property, V&& value) {
  return {std::string(property.key), PropertyValue(T(std::forward<V>(value)))};
}
// The value of the property in `table` when it is there with its own type.
template <class T>
const T* Read(const PropertyTable& table, PlayerProperty<T> property) {
  const PropertyValue* v = FindProperty(table, property.key);
  return v ? std::get_if<T>(v) : nullptr;
}
inline bool Has(const PropertyTable& table, std::string_view key) { return FindProperty(table, key) != nullptr; }

// ---------------------------------------------------------------------------
// Room properties: set once by the creator, all listed in the lobby. Their values are
// texts holding the decimal digits of an integer.

inline constexpr std::string_view kRoomImp = "Imp";    // "1".."3": number of monsters
inline constexpr std::string_view kRoomMap = "Map";    // "0" map shown, "1" hidden
inline constexpr std::string_view kRoomDark = "Dark";  // "0" lights on, "1" off
inline constexpr std::array<std::string_view, 3> kLobbyListedKeys = {kRoomImp, kRoomMap, kRoomDark};

// The text of a room property, or null when the room has none (or a non-text one).
const std::string* RoomText(const PropertyTable& table, std::string_view key);

// ---------------------------------------------------------------------------
// Network-spawned templates

inline constexpr std::string_view kTemplateFolder = "NetSpawnables";
inline constexpr std::string_view kPlayerManagerTemplate = "NetSpawnables/PlayerManager";
inline constexpr std::string_view kPlayerControllerTemplate = "NetSpawnables/PlayerController";

// ---------------------------------------------------------------------------
// Room names

// The room code for a typed name: lower case (Latin and Cyrillic letters), the rest as
// typed.
std::string RoomNameFromTyped(std::string_view typed);

}  // namespace wire
