/*
 * Runs the client side of a networked room over ENet: one connection whose progress is kept in
 * `state_`. Pump() drives it: deferred callbacks first, then ENet events, deadlines and
 * heartbeats, and last the room events waiting in `held_`. A message is decoded into one reused
 * buffer and goes to an On() overload, which acts at once or queues it; queued events reach an
 * Apply() overload in order and wait while a level loads. Game calls check the state, send a
 * message and move the state on, and the server's answers complete the step through Notify(). A
 * connection lost inside a room goes through StartResume() and TryResume(), which keep the room's
 * data and this player's spawns until the slot is regained or given up.
 */
#include "services/network/network_client.h"

#include <enet/enet.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/log.h"
#include "platform/time.h"
#include "services/network/network_access.h"
#include "services/network/wire_text.h"

namespace {

// Several clients can live in one process, but ENet is initialised once for all of them, so the
// constructor comes through this flag; call_once also makes a second thread wait until the first
// has finished.
void EnsureEnet() {
  static std::once_flag once;
  std::call_once(once, [] {
    const int rc = enet_initialize();
    assert(rc == 0 && "ENet could not start");
    (void)rc;
  });
}

net::Vec3 ToWire(Vec3 v) { return {v.x, v.y, v.z}; }
net::Quat ToWire(Quat q) { return {q.x, q.y, q.z, q.w}; }
Vec3 FromWire(net::Vec3 v) { return {v.x, v.y, v.z}; }
Quat FromWire(net::Quat q) { return {q.x, q.y, q.z, q.w}; }

// The lambda names its return type because std::visit needs the same type from each alternative: a
// Vec3 branch would otherwise give net::Vec3 and a plain value its own type. Alternatives other
// than Vec3 and Quat pass through unchanged, so a new kind of argument must be convertible to
// net::Arg or get a branch here and in FromWire().
net::Arg ToWire(const NetArg& a) {
  return std::visit(
      [](const auto& v) -> net::Arg {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Vec3> || std::is_same_v<T, Quat>) {
          return ToWire(v);
        } else {
          return v;
        }
      },
      a);
}
NetArg FromWire(const net::Arg& a) {
  return std::visit(
      [](const auto& v) -> NetArg {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, net::Vec3> || std::is_same_v<T, net::Quat>) {
          return FromWire(v);
        } else {
          return v;
        }
      },
      a);
}

// A delta, not a replacement: {a:1, b:2} merged with {b:3, c:4} gives {a:1, b:3, c:4}. Keys the
// changes do not name keep their value, new ones go to the end, and no key is ever taken out.
void Merge(PropertyTable& into, const PropertyTable& changes) {
  for (const auto& [key, value] : changes) {
    auto it = std::find_if(into.begin(), into.end(), [&](const auto& e) { return e.first == key; });
    if (it != into.end()) {
      it->second = value;
    } else {
      into.emplace_back(key, value);
    }
  }
}

std::string_view StateName(ClientState s) {
  switch (s) {
    case ClientState::Disconnected: return "Disconnected";
    case ClientState::Connecting: return "Connecting";
    case ClientState::ConnectedToMaster: return "ConnectedToMaster";
    case ClientState::JoiningLobby: return "JoiningLobby";
    case ClientState::InLobby: return "InLobby";
    case ClientState::Joining: return "Joining";
    case ClientState::InRoom: return "InRoom";
    case ClientState::Leaving: return "Leaving";
    case ClientState::Disconnecting: return "Disconnecting";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler that
  // warns about unhandled enumerators can point here when a state is added.
  return "?";
}

// What a peer's call may carry: numbers that are finite and within the world's bounds
// (a NaN or 1e30 reaching a transform or a timer breaks it for good).
bool IsSaneArg(const net::Arg& a) {
  if (const auto* f = std::get_if<float>(&a)) {
    // A NaN fails both comparisons and an infinity fails one of them, so neither needs a test of
    // its own.
    return *f >= -net::limits::kMaxCoordinate && *f <= net::limits::kMaxCoordinate;
  }
  if (const auto* v = std::get_if<net::Vec3>(&a)) return net::IsSaneVec3(*v);
  if (const auto* q = std::get_if<net::Quat>(&a)) return net::IsSaneQuat(*q);
  // The remaining kinds of argument have no range to check here and pass as they are.
  return true;
}

// A room name the server can take: whole UTF-8 without control characters, 1 to the
// limit's bytes. Anything else is refused here rather than by a closed session.
bool IsSendableRoomName(std::string_view name) {
  return !name.empty() && name.size() <= net::limits::kMaxRoomName && net::IsCleanName(name);
}

}  // namespace

// Holds what needs ENet's types, together with buffers reused from call to call. The buffers are
// shared by the methods, so a value that must outlive a callback or the next message has to be
// moved or copied out first.
struct NetworkClient::Impl {
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  enet_uint32 incomingSeen = 0;  // the peer's incomingDataTotal at the last pump
  bool transportUp = false;      // ENet connected: something answers at the address
  bool welcomed = false;         // the server accepted our Hello
  std::vector<uint8_t> out;      // encoding scratch, its capacity kept
  // Overwritten by each decoded message. Handlers get a mutable reference into it and move strings
  // and tables out instead of copying them.
  net::ServerMessage in;
  // Must always hold a SendState: SendPose() fetches that alternative with std::get, which throws
  // if another one is stored.
  net::ClientMessage pose = net::SendState{};
  std::vector<net::Arg> wireArgs;
  std::vector<RoomInfo> rooms;
  std::unordered_set<int> badPoseViews;  // logged once each
  // DeliverHeld() remembers this number and stops when it changes. Comparing the room's name or
  // actor number would miss a callback that leaves and enters the same room again.
  uint64_t roomEpoch = 0;                // moves on whenever the room state is dropped
  // Set while DeliverHeld() runs, so a nested call from game code returns instead of delivering
  // later events in the middle of an earlier one.
  bool delivering = false;
};

// A protocol version of 0 in the options stands for the one this client was built with; any other
// value goes into the Hello as given. Nothing is opened here: a connection starts with
// ConnectUsingSettings().
NetworkClient::NetworkClient(NetworkClientOptions options)
    : impl_(std::make_unique<Impl>()), options_(std::move(options)) {
  EnsureEnet();
  if (options_.protocolVersion == 0) options_.protocolVersion = net::kProtocolVersion;
  local_.isLocal = true;
}

// Closes the socket without telling any callback target, unlike Disconnect() and Finish().
NetworkClient::~NetworkClient() { CloseConnection(); }

double NetworkClient::Seconds(Clock::time_point t) const { return std::chrono::duration<double>(t - started_).count(); }

// The local clock plus an offset that Welcome sets roughly and each Pong replaces, so the value
// may jump a little, even backwards, when a new Pong arrives.
double NetworkClient::serverTime() const { return Seconds(Clock::now()) + serverClockOffset_; }

// False during a redirect or a resume until the new server's Welcome arrives, because
// CloseConnection() clears `welcomed` while the state is still Joining or Connecting.
bool NetworkClient::isConnected() const {
  return impl_->welcomed && state_ != ClientState::Disconnecting && state_ != ClientState::Disconnected;
}

bool NetworkClient::isConnectedAndReady() const {
  return isConnected() &&
         (state_ == ClientState::ConnectedToMaster || state_ == ClientState::InLobby || state_ == ClientState::InRoom);
}

template <class F>
void NetworkClient::Notify(F&& tell) {
  // Callbacks may add or remove targets, or cause another notification, while this loop runs. The
  // counter tracks the nesting: as long as it is above zero, removal only nulls a slot, so the
  // indices of all running loops stay right.
  ++notifying_;
  // Targets added while telling hear from the next notification on.
  const size_t count = targets_.size();
  // Goes by index, since a target added in a callback can make the vector reallocate and would
  // invalidate iterators. The slot is read again on each turn, so a target removed by an earlier
  // one is skipped.
  for (size_t i = 0; i < count; ++i)
    if (NetworkCallbacks* t = targets_[i]) tell(*t);
  // Only the outermost notification compacts the list; doing it in a nested one would shift
  // entries under the loop outside it and make that loop miss a target.
  if (--notifying_ == 0) std::erase(targets_, nullptr);
}

void NetworkClient::AddCallbackTarget(NetworkCallbacks* target) {
  if (target && std::find(targets_.begin(), targets_.end(), target) == targets_.end()) targets_.push_back(target);
}

// After this returns the target is not called again, even by a notification already under way, so
// a target may remove itself from inside its own callback and then be destroyed. Targets are not
// owned here and must be removed before they die.
void NetworkClient::RemoveCallbackTarget(NetworkCallbacks* target) {
  for (auto& t : targets_)
    if (t == target) t = nullptr;
  if (notifying_ == 0) std::erase(targets_, nullptr);
}

// ---------------------------------------------------------------------------
// Connection

bool NetworkClient::ConnectUsingSettings() {
  // Only a fully disconnected client may start. A false result comes without any callback, both
  // here and when the socket cannot be opened; after true the outcome arrives through Pump().
  if (state_ != ClientState::Disconnected) {
    // The lobby window asks again whenever it opens while a connection is on its way.
    Log::Info("NET: connect ignored: the client is " + std::string(StateName(state_)));
    return false;
  }
  triedFallback_ = false;
  askedToDisconnect_ = false;
  redirecting_ = false;
  pendingRoomOp_.reset();
  CloseConnection();
  if (!OpenConnection(options_.host, options_.port)) return false;
  state_ = ClientState::Connecting;
  return true;
}

// Only begins the connection: ENet reports success later as a CONNECT event in Pump(). Resolving a
// host name can block the calling thread. Used for the first connection, for redirects and for
// each resume attempt; the state is left to the caller, and a failure leaves no host or peer
// behind.
bool NetworkClient::OpenConnection(const std::string& host, uint16_t port) {
  impl_->host = enet_host_create(nullptr, 1, net::kChannelCount, 0, 0);
  if (!impl_->host) {
    Log::Error("NET: cannot open a socket for the connection");
    return false;
  }
  ENetAddress address{};
  if (enet_address_set_host(&address, host.c_str()) != 0) {
    Log::Error("NET: cannot resolve the server address " + EscapeForLog(host));
    CloseConnection();
    return false;
  }
  address.port = port;
  impl_->peer = enet_host_connect(impl_->host, &address, net::kChannelCount, 0);
  if (!impl_->peer) {
    Log::Error("NET: cannot start a connection to " + EscapeForLog(host) + ":" + std::to_string(port));
    CloseConnection();
    return false;
  }
  // Remembered only once the attempt has started. After a redirect this is the other server's
  // address, so a later resume goes to the server that has the room and not to the one in the
  // options.
  serverHost_ = host;
  serverPort_ = port;
  connectDeadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(options_.connectTimeout));
  return true;
}

void NetworkClient::SetGameVersion(std::string_view version) {
  // Cut to the protocol's limit here, so that an overlong version cannot make the Hello fail to
  // encode. It travels only in the Hello, so a change takes effect with the next connection.
  gameVersion_ = FitText(version, net::limits::kMaxGameVersion);
}

// Takes one of three ways. A resume in progress is abandoned; an attempt nobody has answered is
// dropped on the spot; otherwise the server is told and the client stays Disconnecting until ENet
// confirms or the deadline passes.
void NetworkClient::Disconnect() {
  if (resuming_) {
    AbandonResume();
    return;
  }
  switch (state_) {
    case ClientState::Disconnected:
    case ClientState::Disconnecting: return;
    case ClientState::Connecting:
      if (!impl_->transportUp) {
        CloseConnection();
        state_ = ClientState::Disconnected;
        // Deferred to the next Pump(), so the caller of Disconnect() does not get OnDisconnected
        // from inside its own call.
        Defer([this] {
          Notify([](NetworkCallbacks& t) { t.OnDisconnected(DisconnectCause::DisconnectByClientLogic); });
        });
        return;
      }
      break;
    default: break;
  }
  askedToDisconnect_ = true;
  state_ = ClientState::Disconnecting;
  enet_peer_disconnect(impl_->peer, 0);
  // ENet waits for the server to acknowledge the disconnect. If that does not come within a
  // second, Pump() finishes by itself, so a dead server cannot hold the client in Disconnecting.
  disconnectDeadline_ = Clock::now() + std::chrono::seconds(1);
}

// Can be called in any state and more than once, since each part is checked for null. It frees the
// socket and clears the two transport flags but leaves the state, the room and the callbacks
// alone; the redirect and resume paths rely on that to change servers while the rest stays as it
// was.
void NetworkClient::CloseConnection() {
  if (impl_->peer && impl_->transportUp) enet_peer_disconnect_now(impl_->peer, 0);
  if (impl_->host) {
    enet_host_flush(impl_->host);
    enet_host_destroy(impl_->host);
  }
  impl_->host = nullptr;
  impl_->peer = nullptr;
  impl_->transportUp = false;
  impl_->welcomed = false;
}

// The common end of a session. Connection, state and flags are settled before any callback, so a
// target sees a disconnected client. In a room the game hears OnLeftRoom first and OnDisconnected
// after it.
void NetworkClient::Finish(DisconnectCause cause) {
  // Read before ClearRoom() sets the actor number to 0. During a resume the number is still set,
  // so giving up there also reports the room as left.
  const bool wasInRoom = localActor_ != 0;
  CloseConnection();
  state_ = ClientState::Disconnected;
  askedToDisconnect_ = false;
  redirecting_ = false;
  resuming_ = false;
  pendingRoomOp_.reset();
  Log::Info("NET: " + options_.label + " disconnected: " + std::string(DisconnectCauseName(cause)));
  if (wasInRoom) {
    ClearRoom(true);
    Notify([](NetworkCallbacks& t) { t.OnLeftRoom(); });
  }
  Notify([cause](NetworkCallbacks& t) { t.OnDisconnected(cause); });
}

// ENet's handshake is done, but the session counts as connected only after the server's Welcome.
// On a resume the kept user id and token go into the Hello, so the server can recognise the
// session.
void NetworkClient::HandleConnected() {
  impl_->transportUp = true;
  lastHeard_ = Clock::now();
  net::Hello hello;
  hello.protocolVersion = options_.protocolVersion;
  hello.gameVersion = gameVersion_;
  // The server a redirect names never gave us an identity: we are new there.
  hello.userId = redirecting_ ? std::string() : userId_;
  hello.resumeToken = redirecting_ ? std::string() : resumeToken_;
  hello.nickName = FitText(local_.nickName, net::limits::kMaxNickName);
  // The full local name is remembered, not the shortened one that was sent. Welcome compares it
  // with the current name to notice a change made while the Hello was under way.
  helloNickName_ = local_.nickName;
  Send(hello);
}

// The order of the tests matters: a disconnect the game asked for ends plainly, a failed redirect
// must also answer the pending create or join, and a drop during a resume leads to the next
// attempt. Only what is left is translated from the server's reason.
void NetworkClient::HandleDisconnected(uint32_t reason) {
  if (askedToDisconnect_) {
    Finish(DisconnectCause::DisconnectByClientLogic);
    return;
  }
  if (redirecting_ && !impl_->welcomed) {
    RedirectFailed("the server it was sent to closed the connection");
    return;
  }
  if (resuming_) {
    TryResume();
    return;
  }
  if (state_ == ClientState::Connecting && !impl_->transportUp) {
    // ENet gave up before our own deadline: nothing answered.
    connectDeadline_ = Clock::now();
    return;
  }
  // The starting value stays for a reason number this client does not know, since the switch below
  // has no default.
  DisconnectCause cause = DisconnectCause::DisconnectByServerReasonUnknown;
  switch (static_cast<net::DisconnectReason>(reason)) {
    case net::DisconnectReason::None:
      // Without a reason from the server the connection simply went away: after the Welcome that
      // is a timeout of the server, before it a failed connect.
      cause = impl_->welcomed ? DisconnectCause::ServerTimeout : DisconnectCause::ExceptionOnConnect;
      break;
    case net::DisconnectReason::ServerShutdown:
    case net::DisconnectReason::ProtocolError:
    case net::DisconnectReason::RateLimited:
    case net::DisconnectReason::Replaced: cause = DisconnectCause::DisconnectByServerLogic; break;
    case net::DisconnectReason::SlowPeer: cause = DisconnectCause::DisconnectByServerLogic; break;
    case net::DisconnectReason::MaxCcu:
    case net::DisconnectReason::AddressLimit: cause = DisconnectCause::MaxCcuReached; break;
    case net::DisconnectReason::ProtocolVersion: cause = DisconnectCause::InvalidVersion; break;
    case net::DisconnectReason::Timeout: cause = DisconnectCause::ClientTimeout; break;
  }
  if (reason != 0)
    Log::Info("NET: the server closed the session: " +
              std::string(net::DisconnectReasonName(static_cast<net::DisconnectReason>(reason))));
  // The socket went (or the server stopped hearing it) and the server keeps the slot: a
  // way back. A session the server ended on purpose has none.
  const auto why = static_cast<net::DisconnectReason>(reason);
  const bool dropped = why == net::DisconnectReason::None || why == net::DisconnectReason::Timeout ||
                       why == net::DisconnectReason::SlowPeer;
  if (dropped && MayResume()) {
    StartResume(cause);
    return;
  }
  Finish(cause);
}

// ---------------------------------------------------------------------------
// Back into the room after a dropped connection

bool NetworkClient::MayResume() const {
  // Only a settled room can be resumed. In Joining there is no slot yet, and in Leaving the player
  // wants out; a rejoinTimeout of zero or less turns resuming off.
  return options_.rejoinTimeout > 0 && state_ == ClientState::InRoom && localActor_ != 0;
}

// The room's name, its players, the actor number and this player's spawns must survive, so
// ClearRoom() is not called here. EnterRoom() later compares the kept players with the new list.
void NetworkClient::StartResume(DisconnectCause cause) {
  Log::Warning("NET: " + options_.label + " lost its connection in room '" + EscapeForLog(room_.name) + "' (" +
               std::string(DisconnectCauseName(cause)) + "); getting back in");
  resuming_ = true;
  resumeCause_ = cause;
  resumeDeadline_ =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.rejoinTimeout));
  // What was on its way belongs to the old session: the room sends what it keeps again.
  held_.clear();
  heldHead_ = 0;
  ++impl_->roomEpoch;
  // The others' objects come again as for any joiner; ours stay, they are the same ones.
  for (auto it = spawns_.begin(); it != spawns_.end();) {
    if (it->second.ownerActor == localActor_) {
      ++it;
      continue;
    }
    if (GameObject* go = it->second.object.get()) Destroy(*go);
    it = spawns_.erase(it);
  }
  CloseConnection();
  state_ = ClientState::Connecting;
  Notify([](NetworkCallbacks& t) { t.OnRoomConnectionLost(); });
  // A target may have called Disconnect() or LeaveRoom() from OnRoomConnectionLost, which clears
  // the flag through AbandonResume(); going on would then reconnect against the game's wish.
  if (resuming_) TryResume();
}

// One attempt. It is called again whenever the current one fails, times out or goes silent, each
// time on a new socket, until the overall deadline passes.
void NetworkClient::TryResume() {
  CloseConnection();
  state_ = ClientState::Connecting;
  if (Clock::now() >= resumeDeadline_) {
    FailResume("no server answered in time");
    return;
  }
  if (!OpenConnection(serverHost_, serverPort_)) {
    FailResume("no connection could be opened");
    return;
  }
  // The last attempt may not outlast the resume: with a connect timeout of 5 seconds and 3 seconds
  // left, this one gets 3.
  connectDeadline_ = std::min(connectDeadline_, resumeDeadline_);
}

// Has two endings, told apart by `welcomed`. Without a welcome the whole session ends with the
// cause of the original drop; with one, only the room is lost and the client stays usable at the
// master.
void NetworkClient::FailResume(const std::string& why) {
  Log::Warning("NET: " + options_.label + " could not get back into room '" + EscapeForLog(room_.name) + "': " + why);
  resuming_ = false;
  if (!impl_->welcomed) {
    // As a drop without a way back: the room ends here, then the connection.
    Finish(resumeCause_);
    return;
  }
  // The server answers but kept nothing for us: out of the room, as after any leave,
  // and ready for the lobby.
  ClearRoom(true);
  state_ = ClientState::ConnectedToMaster;
  Notify([](NetworkCallbacks& t) { t.OnLeftRoom(); });
  // Checked again because a target may have moved the client on from OnLeftRoom, for instance by
  // joining another room; announcing the master then would be out of date.
  if (state_ == ClientState::ConnectedToMaster) Notify([](NetworkCallbacks& t) { t.OnConnectedToMaster(); });
}

// Called from the game's own Disconnect() or LeaveRoom(), so the room is cleared at once while
// both callbacks wait for the next Pump(). The name is logged first, as ClearRoom() empties it.
void NetworkClient::AbandonResume() {
  Log::Info("NET: " + options_.label + " gives up the way back into room '" + EscapeForLog(room_.name) + "'");
  resuming_ = false;
  CloseConnection();
  state_ = ClientState::Disconnected;
  ClearRoom(true);
  Defer([this] {
    Notify([](NetworkCallbacks& t) { t.OnLeftRoom(); });
    Notify([](NetworkCallbacks& t) { t.OnDisconnected(DisconnectCause::DisconnectByClientLogic); });
  });
}

// True means the message was queued with ENet, not that it arrived. Callers change their state
// only after true, so a failed send leaves the client where it was.
bool NetworkClient::Send(const net::ClientMessage& message) {
  if (!impl_->peer || !impl_->transportUp) return false;
  const net::MsgKind kind = net::KindOf(message);
  if (!net::Encode(message, impl_->out)) {
    Log::Error("NET: " + std::string(net::MsgKindName(kind)) + " not sent: a field is over its limit");
    return false;
  }
  const uint8_t channel = net::ChannelOf(kind);
  // ENet copies the bytes into the packet, which is why the encoding buffer can be reused straight
  // away. Messages off the reliable channel go without the flag and may be lost.
  ENetPacket* packet = enet_packet_create(impl_->out.data(), impl_->out.size(),
                                          channel == net::kChannelReliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (!packet) return false;
  // After a successful send ENet owns the packet and frees it; after a failed one it still belongs
  // to us.
  if (enet_peer_send(impl_->peer, channel, packet) != 0) {
    enet_packet_destroy(packet);
    return false;
  }
  return true;
}

void NetworkClient::Flush() {
  if (impl_->host) enet_host_flush(impl_->host);
}

// Does not wait: ENet is serviced with a timeout of 0. Nothing is received, timed out or delivered
// between calls, so it must be called regularly for the connection to stay alive.
void NetworkClient::Pump() {
  if (!deferred_.empty()) {
    // Moved out before running, so a callback that defers more work does not change the list being
    // walked; the new work waits for the next Pump().
    auto due = std::move(deferred_);
    deferred_.clear();
    for (auto& fn : due) fn();
  }

  ENetEvent event;
  // Each event may change the state, close the connection or even open a new one.
  while (impl_->host && enet_host_service(impl_->host, &event, 0) > 0) {
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT: HandleConnected(); break;
      case ENET_EVENT_TYPE_RECEIVE: {
        lastHeard_ = Clock::now();
        const net::DecodeResult r =
            net::Decode(std::span<const uint8_t>(event.packet->data, event.packet->dataLength), impl_->in);
        // Freed before the handler runs, because a handler may close the connection. The decoded
        // message must therefore not point into the packet.
        enet_packet_destroy(event.packet);
        if (!r) {
          Log::Error("NET: a message from the server could not be read (" + std::string(net::DecodeErrorName(r.error)) +
                     " at " + std::string(r.field) + ")");
          Finish(DisconnectCause::Exception);
          break;
        }
        HandleMessage(impl_->in);
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT: HandleDisconnected(event.data); break;
      case ENET_EVENT_TYPE_NONE: break;
    }
  }
  // On a lossy link a message can wait behind a lost packet of its ordered channel for
  // longer than the silence timeout while the server's datagrams (acknowledgements,
  // later messages) keep arriving: those count as hearing from it, as they do on the
  // server. ENet zeroes the count on its bandwidth tick, so a change to 0 is no datagram.
  if (impl_->peer && impl_->peer->state == ENET_PEER_STATE_CONNECTED) {
    const enet_uint32 seen = impl_->peer->incomingDataTotal;
    if (seen != impl_->incomingSeen && seen != 0) lastHeard_ = Clock::now();
    impl_->incomingSeen = seen;
  }

  const auto now = Clock::now();
  // Covers the time until the Welcome. A resume starts its next attempt, a silent address goes to
  // the fallback, and a server that accepted the transport but never welcomed us ends the session.
  if (state_ == ClientState::Connecting && now >= connectDeadline_) {
    if (resuming_) {
      TryResume();
    } else if (!impl_->transportUp) {
      CloseConnection();
      state_ = ClientState::Disconnected;
      if (!triedFallback_ && options_.whenNothingAnswers) {
        // Set before the fallback runs and again after ConnectUsingSettings(), because that call
        // clears the flag. Without the second assignment each silent attempt would start another
        // fallback.
        triedFallback_ = true;
        // Once only: a second silence ends the attempt.
        if (options_.whenNothingAnswers() && ConnectUsingSettings()) triedFallback_ = true;
      }
      // Still Connecting means the fallback has started a new attempt, so the game hears nothing
      // of the first one.
      if (state_ != ClientState::Connecting) {
        Log::Info("NET: nothing answered at " + options_.host + ":" + std::to_string(options_.port));
        Notify([](NetworkCallbacks& t) { t.OnDisconnected(DisconnectCause::ExceptionOnConnect); });
      }
    } else {
      Log::Warning("NET: the server did not answer the handshake");
      Finish(DisconnectCause::ExceptionOnConnect);
    }
  } else if (redirecting_ && now >= connectDeadline_) {
    RedirectFailed("the server it was sent to did not answer");
  } else if (state_ == ClientState::Disconnecting && now >= disconnectDeadline_) {
    Finish(DisconnectCause::DisconnectByClientLogic);
  } else if (impl_->welcomed && state_ != ClientState::Disconnecting) {
    // `lastHeard_` is renewed by messages as well as by bare datagrams. Silence inside a room
    // leads to a resume with the same cause a lost connection would give; elsewhere it ends the
    // session.
    if (now - lastHeard_ > std::chrono::duration<double>(options_.serverSilenceTimeout)) {
      Log::Warning("NET: the server went silent");
      if (resuming_) {
        TryResume();
      } else if (MayResume()) {
        StartResume(DisconnectCause::ServerTimeout);
      } else {
        Finish(DisconnectCause::ServerTimeout);
      }
    } else if (now >= nextPing_) {
      // The local time travels with the ping, and the Pong handler measures the round trip from
      // the copy in the reply, so no list of open pings is needed.
      Send(net::Ping{static_cast<uint32_t>(Seconds(now) * 1000)});
      nextPing_ = now + std::chrono::milliseconds(heartbeatMs_);
    }
  }

  DeliverHeld();
  Flush();
}

// ---------------------------------------------------------------------------
// Messages from the server

void NetworkClient::HandleMessage(net::ServerMessage& message) {
  // Picks the On() overload by message type. Types without one of their own fall to the template,
  // which queues them as room events.
  std::visit([this](auto& m) { On(m); }, message);
}

// Serves three cases: a first connection, a resume and a redirect. Any other Welcome is ignored,
// so a stray one cannot replace the user id or the token.
void NetworkClient::On(net::Welcome& m) {
  const bool redirected = redirecting_ && state_ == ClientState::Joining && pendingRoomOp_;
  if (state_ != ClientState::Connecting && !redirected) return;
  impl_->welcomed = true;
  userId_ = m.userId;
  resumeToken_ = m.resumeToken;
  region_ = m.region;
  // Keeps the server's interval between 50 ms and 1 s: 10 would become 50, and 5000 would become
  // 1000.
  heartbeatMs_ = std::clamp<int>(m.heartbeatIntervalMs, 50, 1000);
  // A first estimate that ignores the travel time. `nextPing_` is due at once, so the first Pong
  // soon corrects it.
  serverClockOffset_ = m.serverTimeMs / 1000.0 - Seconds(Clock::now());
  nextPing_ = Clock::now();
  // Renamed while the handshake was on its way.
  if (local_.nickName != helloNickName_) Send(net::SetNickName{FitText(local_.nickName, net::limits::kMaxNickName)});
  if (resuming_) {
    // Straight back into the kept slot, and only into that.
    net::JoinRoom back;
    back.name = room_.name;
    back.rejoinOnly = true;
    Send(back);
    state_ = ClientState::Joining;
    return;
  }
  if (redirected) {
    // The game still waits for its create or join: ask this server, and say nothing.
    redirecting_ = false;
    Log::Info("NET: " + options_.label + " now at " + EscapeForLog(serverHost_) + ":" + std::to_string(serverPort_));
    Send(*pendingRoomOp_);
    return;
  }
  state_ = ClientState::ConnectedToMaster;
  Log::Info("NET: " + options_.label + " connected to " + options_.host + ":" + std::to_string(options_.port) +
            " (region " + EscapeForLog(region_) + ")");
  Notify([](NetworkCallbacks& t) { t.OnConnectedToMaster(); });
}

void NetworkClient::On(net::Redirect& m) {
  // A redirect must answer the create or join in progress, be of the same kind, and not arrive
  // while another is being followed. Otherwise it would close a working connection for nothing.
  if (state_ != ClientState::Joining || !pendingRoomOp_ || redirecting_ ||
      net::KindOf(*pendingRoomOp_) != m.operation) {
    Log::Warning("NET: a redirect that answers nothing asked for was ignored");
    return;
  }
  // Servers of one directory place a room once; a chain of redirects means their views
  // of each other disagree for the moment, and the game hears a failure.
  constexpr int kMaxRedirects = 3;
  // Counted per create or join, as both set the count to 0: three redirects are followed and the
  // fourth fails the operation.
  if (++redirects_ > kMaxRedirects) {
    RedirectFailed("sent on more than " + std::to_string(kMaxRedirects) + " times");
    return;
  }
  Log::Info("NET: " + options_.label + " sent on to " + EscapeForLog(m.host) + ":" + std::to_string(m.port) + " for " +
            std::string(net::MsgKindName(m.operation)));
  // Not in a room here, so leaving this server costs nothing but the lobby, which the
  // other server lists just the same.
  const std::string host = m.host;
  const uint16_t port = m.port;
  CloseConnection();
  if (!OpenConnection(host, port)) {
    RedirectFailed("cannot connect to the server it was sent to");
    return;
  }
  // The state stays Joining, so to the game the operation is still running. The flag makes the
  // Hello go without an identity and Welcome repeat the pending message; Pump() watches the
  // connect deadline.
  redirecting_ = true;
}

// Runs before the failure callbacks, so a target can create or join again from inside them. The
// lobby request after a redirect is answered while the state is already InLobby, so
// On(LobbyJoined) ignores it and the game hears no second OnJoinedLobby.
void NetworkClient::AfterRoomOpFailed() {
  // Back where the create or join was asked from.
  if (state_ == ClientState::Joining) state_ = wasInLobby_ ? ClientState::InLobby : ClientState::ConnectedToMaster;
  pendingRoomOp_.reset();
  // Sent on from the lobby of another server: this one's lobby is the same list, and
  // the game expects to be in it still.
  if (redirects_ > 0 && state_ == ClientState::InLobby) Send(net::JoinLobby{});
  redirects_ = 0;
}

void NetworkClient::RedirectFailed(const std::string& why) {
  // Read before the pending operation is cleared, since it decides which failure the game hears.
  const bool wasCreate = pendingRoomOp_ && std::holds_alternative<net::CreateRoom>(*pendingRoomOp_);
  Log::Warning("NET: " + options_.label + (wasCreate ? " could not create the room: " : " could not join the room: ") +
               why);
  redirecting_ = false;
  pendingRoomOp_.reset();
  const std::string text = "the room's server cannot be reached";
  if (wasCreate) {
    Notify([&](NetworkCallbacks& t) { t.OnCreateRoomFailed(net::code::kServerFull, text); });
  } else {
    Notify([&](NetworkCallbacks& t) { t.OnJoinRoomFailed(net::code::kNotFound, text); });
  }
  // The first server's session is gone too: the client starts again from the menu.
  Finish(DisconnectCause::ExceptionOnConnect);
}

void NetworkClient::On(net::Pong& m) {
  const double now = Seconds(Clock::now());
  const double rtt = std::max(0.0, now - m.clientTimeMs / 1000.0);
  // Takes the reply as having travelled half the round trip. Sent at 10.0 and answered at 10.1
  // with a server time of 50.0, the round trip is 0.1 and the offset 50.0 + 0.05 - 10.1 = 39.95,
  // so serverTime() gives 50.05 at that moment.
  serverClockOffset_ = m.serverTimeMs / 1000.0 + rtt / 2 - now;
}

void NetworkClient::On(net::LobbyJoined&) {
  if (state_ != ClientState::JoiningLobby && state_ != ClientState::ConnectedToMaster) return;
  state_ = ClientState::InLobby;
  Notify([](NetworkCallbacks& t) { t.OnJoinedLobby(); });
}

void NetworkClient::On(net::LobbyLeft&) {
  if (state_ == ClientState::InLobby || state_ == ClientState::JoiningLobby) state_ = ClientState::ConnectedToMaster;
  Notify([](NetworkCallbacks& t) { t.OnLeftLobby(); });
}

void NetworkClient::On(net::RoomList& m) {
  // The entries are reused by the next list, so a target that wants to keep a room must copy it:
  // the span is good only during the callback.
  auto& rooms = impl_->rooms;
  rooms.resize(m.rooms.size());
  for (size_t i = 0; i < m.rooms.size(); ++i) {
    auto& e = m.rooms[i];
    RoomInfo& r = rooms[i];
    r.name = std::move(e.name);
    r.playerCount = e.playerCount;
    r.maxPlayers = e.maxPlayers;
    r.isOpen = e.isOpen;
    r.isVisible = e.isVisible;
    r.removedFromList = e.removed;
    r.customProperties = std::move(e.properties);
  }
  const std::span<const RoomInfo> list(rooms);
  Notify([list](NetworkCallbacks& t) { t.OnRoomListUpdate(list); });
}

void NetworkClient::On(net::CreateRoomFailed& m) {
  AfterRoomOpFailed();
  Log::Info("NET: room creation failed: " + EscapeForLog(m.message) + " (code " + std::to_string(m.code) + ")");
  const int code = m.code;
  const std::string text = std::move(m.message);
  Notify([&](NetworkCallbacks& t) { t.OnCreateRoomFailed(code, text); });
}

void NetworkClient::On(net::JoinRoomFailed& m) {
  if (resuming_) {
    FailResume("the room kept no slot for it (" + EscapeForLog(m.message) + ")");
    return;
  }
  AfterRoomOpFailed();
  Log::Info("NET: join failed: " + EscapeForLog(m.message) + " (code " + std::to_string(m.code) + ")");
  const int code = m.code;
  const std::string text = std::move(m.message);
  Notify([&](NetworkCallbacks& t) { t.OnJoinRoomFailed(code, text); });
}

void NetworkClient::On(net::JoinedRoom& m) {
  // EnterRoom() replaces the whole room state, so only an answer to our own create, join or resume
  // may reach it.
  if (state_ != ClientState::Joining) {
    Log::Warning("NET: a room was joined that was not asked for");
    return;
  }
  pendingRoomOp_.reset();
  EnterRoom(m);
}

void NetworkClient::On(net::LeftRoom& m) {
  if (localActor_ == 0) return;
  // Taken out of the room unasked (the kick): what came before it still runs, in order,
  // the kick's own call first. A leave we asked for ends the room at once, and so does
  // one while a level loads, since the level it waits for will not be played here.
  if (state_ == ClientState::InRoom && !holdForLevel_) {
    held_.emplace_back(m);
    return;
  }
  Apply(m);
}

void NetworkClient::Apply(net::LeftRoom&) {
  if (localActor_ == 0) return;
  ClearRoom(true);
  // Joining and other states are left as they are. ClearRoom() has already emptied the queue and
  // moved the epoch on, so no event of the old room runs after this.
  if (state_ == ClientState::Leaving || state_ == ClientState::InRoom) state_ = ClientState::ConnectedToMaster;
  Notify([](NetworkCallbacks& t) { t.OnLeftRoom(); });
  // Out of a room we are back at the master: ready for the lobby or another room.
  if (state_ == ClientState::ConnectedToMaster) Notify([](NetworkCallbacks& t) { t.OnConnectedToMaster(); });
}

void NetworkClient::On(net::OperationRefused& m) {
  Log::Warning("NET: the server refused " + std::string(net::MsgKindName(m.operation)) + ": " +
               EscapeForLog(m.message) + " (code " + std::to_string(m.code) + ")");
}

// Poses skip the event queue: one that arrives while a level loads is dropped, as a later one
// takes its place.
void NetworkClient::On(net::StateReceived& m) {
  if (localActor_ == 0 || holdForLevel_) return;
  auto it = views_.find(m.viewId);
  NetworkView* view = it == views_.end() ? nullptr : it->second.get();
  if (!view || !NetworkServiceAccess::isAwake(*view)) return;
  // A view without an owner belongs to the room, and its poses come from the current master. A
  // pose from any other actor is ignored, so two peers cannot pull one object about.
  const int owner = view->ownerActorNumber() != 0 ? view->ownerActorNumber() : masterActor_;
  if (m.senderActor != owner) return;
  auto* sync = view->GetComponent<NetworkTransformSync>();
  if (!sync) return;
  net::Pose pose;
  if (!net::DecodePose(m.data, pose)) {
    // Poses come many times a second: one line per view is enough to see it happen.
    if (impl_->badPoseViews.insert(m.viewId).second) {
      Log::Warning("NET: a pose for view " + std::to_string(m.viewId) + " from actor " + std::to_string(m.senderActor) +
                   " dropped: not a position and rotation of this world");
    }
    return;
  }
  NetworkServiceAccess::ApplyPose(*sync, FromWire(pose.position), FromWire(pose.rotation), pose.sentAtMs,
                                  Time::unscaledTime());
}

// Room events keep their order; they wait while the level loads.
template <class RoomEvent>
void NetworkClient::On(RoomEvent& m) {
  if (localActor_ == 0) return;
  // Moved out of the shared decoding buffer, which the next message overwrites. DeliverHeld()
  // applies it at the end of the same Pump() unless something holds the queue.
  held_.emplace_back(std::move(m));
}

// Serves a fresh join and a resume alike: the server's picture replaces the local one entirely. On
// a resume the old players and master are saved first, so Resumed() can report the difference.
void NetworkClient::EnterRoom(net::JoinedRoom& j) {
  const bool resumed = resuming_;
  resuming_ = false;
  std::vector<NetPlayer> before;
  const int masterBefore = masterActor_;
  if (resumed) before = std::move(players_);
  room_ = RoomState{};
  room_.name = j.name;
  room_.maxPlayers = j.maxPlayers;
  room_.isOpen = j.isOpen;
  room_.isVisible = j.isVisible;
  room_.customProperties = j.roomProperties;
  localActor_ = j.localActorNumber;
  masterActor_ = j.masterActorNumber;
  players_.clear();
  inactive_.clear();
  for (auto& p : j.players) {
    NetPlayer np;
    np.actorNumber = p.actorNumber;
    np.nickName = std::move(p.nickName);
    np.isLocal = p.actorNumber == localActor_;
    np.isMasterClient = p.actorNumber == masterActor_;
    np.isInactive = p.isInactive;
    np.customProperties = std::move(p.properties);
    (np.isInactive ? inactive_ : players_).push_back(std::move(np));
  }
  // The server's name and properties win over the local copy; the name may have been shortened on
  // its way there.
  if (const NetPlayer* me = FindPlayer(localActor_)) {
    local_.customProperties = me->customProperties;
    local_.nickName = me->nickName;
  }
  local_.actorNumber = localActor_;
  RefreshRoomCounts();
  // Numbering starts again for the room. On a return to a kept slot, the spawns the room sends
  // again push it past the ids already in use.
  nextSpawnIndex_ = 1;
  state_ = ClientState::InRoom;
  if (!resumed)
    Log::Info("NET: " + options_.label + (j.created ? " created" : " joined") + " room '" + EscapeForLog(room_.name) +
              "' as actor " + std::to_string(localActor_));
  if (resumed) {
    Resumed(j, before, masterBefore);
    return;
  }
  // The room's level comes first: what follows in the room's buffer belongs to it.
  if (j.level.loaded && syncScene_) RequestLevel({j.level.buildIndex, j.level.sceneName}, false);
  if (j.created) Notify([](NetworkCallbacks& t) { t.OnCreatedRoom(); });
  Notify([](NetworkCallbacks& t) { t.OnJoinedRoom(); });
}

// Brings the game up to date as if the events of the gap had been seen: level, players gone,
// players new, change of master, and OnRejoinedRoom last, when the rest is in place.
void NetworkClient::Resumed(const net::JoinedRoom& j, const std::vector<NetPlayer>& before, int masterBefore) {
  auto isRoomLevel = [&](const std::optional<LevelRequest>& l) {
    return l && l->buildIndex == j.level.buildIndex && l->sceneName == j.level.sceneName;
  };
  if (j.level.loaded && syncScene_ && !isRoomLevel(loadedLevel_)) {
    if (isRoomLevel(pendingLevel_)) {
      holdForLevel_ = true;  // still on its way: what the room sends waits for it as before
    } else {
      // The master moved on meanwhile, and the room forgot our spawns with the old level.
      for (auto& [id, spawn] : spawns_)
        if (GameObject* go = spawn.object.get()) Destroy(*go);
      spawns_.clear();
      RequestLevel({j.level.buildIndex, j.level.sceneName}, false);
    }
  }
  // Players who came or went while we were away.
  for (const NetPlayer& old : before) {
    if (old.actorNumber == localActor_ || FindPlayer(old.actorNumber)) continue;
    NetPlayer left = old;
    left.isMasterClient = false;
    // A player who is now in the inactive list still has a slot and may return; one in neither
    // list is gone.
    left.isInactive = std::any_of(inactive_.begin(), inactive_.end(),
                                  [&](const NetPlayer& p) { return p.actorNumber == old.actorNumber; });
    Notify([&](NetworkCallbacks& t) { t.OnPlayerLeftRoom(left); });
  }
  // Walks a copy, since a callback may leave the room and empty `players_` during the loop.
  for (const NetPlayer& now : std::vector<NetPlayer>(players_)) {
    const bool known =
        std::any_of(before.begin(), before.end(), [&](const NetPlayer& p) { return p.actorNumber == now.actorNumber; });
    if (!known && now.actorNumber != localActor_) Notify([&](NetworkCallbacks& t) { t.OnPlayerEnteredRoom(now); });
  }
  if (masterActor_ != masterBefore)
    if (const NetPlayer* master = FindPlayer(masterActor_)) {
      const NetPlayer copy = *master;
      Notify([&](NetworkCallbacks& t) { t.OnMasterClientSwitched(copy); });
    }
  Log::Info("NET: " + options_.label + " is back in room '" + EscapeForLog(room_.name) + "' as actor " +
            std::to_string(localActor_));
  Notify([](NetworkCallbacks& t) { t.OnRejoinedRoom(); });
}

// Forgets the room without notifying anyone, which is the caller's part. Because the queue and the
// epoch are reset too, it can be called from inside a held event.
void NetworkClient::ClearRoom(bool destroySpawns) {
  if (destroySpawns) {
    for (auto& [id, spawn] : spawns_)
      if (GameObject* go = spawn.object.get()) Destroy(*go);
  }
  spawns_.clear();
  held_.clear();
  heldHead_ = 0;
  holdForLevel_ = false;
  pendingLevel_.reset();
  players_.clear();
  inactive_.clear();
  room_ = RoomState{};
  loadedLevel_.reset();
  localActor_ = 0;
  masterActor_ = 0;
  local_.actorNumber = 0;
  local_.isMasterClient = false;
  // A player's properties belong to the room it set them in.
  local_.customProperties.clear();
  ++impl_->roomEpoch;
}

void NetworkClient::RefreshRoomCounts() {
  // Only active players count. Master flags are derived here from `masterActor_`, so this must run
  // after each change to the players or the master.
  room_.playerCount = static_cast<int>(players_.size());
  for (auto& p : players_) p.isMasterClient = p.actorNumber == masterActor_;
  local_.isMasterClient = localActor_ != 0 && localActor_ == masterActor_;
}

NetPlayer* NetworkClient::FindPlayer(int actorNumber) {
  // The pointer goes into `players_` and is void after an insertion or removal. Handlers therefore
  // copy the player before calling the game.
  for (auto& p : players_)
    if (p.actorNumber == actorNumber) return &p;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Held room events

bool NetworkClient::Ready(const Held& event) const {
  if (const auto* rpc = std::get_if<net::RpcReceived>(&event)) {
    auto it = views_.find(rpc->viewId);
    const NetworkView* view = it == views_.end() ? nullptr : it->second.get();
    // Its receivers register when its object wakes, at the next awake phase; an
    // inactive object wakes only when switched on, and must not stop the queue.
    // Unknown views are dropped.
    return !view || NetworkServiceAccess::isAwake(*view) || !view->gameObject().activeInHierarchy();
  }
  return true;
}

void NetworkClient::DeliverHeld() {
  if (impl_->delivering) return;
  impl_->delivering = true;
  const uint64_t epoch = impl_->roomEpoch;
  // Stops at the end of the queue, when an event starts a level load, or when the room is dropped.
  // An event that is not ready also ends the run, so later ones never overtake it: with five held
  // and the third not ready, two run now and the next Pump() begins at the third.
  while (heldHead_ < held_.size() && !holdForLevel_ && epoch == impl_->roomEpoch) {
    if (!Ready(held_[heldHead_])) break;
    // Taken out first: applying it may run game code that leaves the room.
    Held event = std::move(held_[heldHead_]);
    // Advanced before the event runs, because ClearRoom() sets it back to 0. Advancing afterwards
    // would leave it at 1 and skip the first event of the next room.
    ++heldHead_;
    Apply(event);
  }
  if (heldHead_ >= held_.size()) {
    held_.clear();
    heldHead_ = 0;
  }
  impl_->delivering = false;
}

void NetworkClient::Apply(Held& event) {
  std::visit([this](auto& m) { Apply(m); }, event);
}

void NetworkClient::Apply(net::RpcReceived& m) {
  auto it = views_.find(m.viewId);
  NetworkView* view = it == views_.end() ? nullptr : it->second.get();
  if (!view) {
    Log::Warning("NET: remote call '" + EscapeForLog(m.method) + "' for view " + std::to_string(m.viewId) +
                 " dropped: no such view here");
    return;
  }
  if (!net::DecodeArgs(m.args, impl_->wireArgs)) {
    Log::Warning("NET: remote call '" + EscapeForLog(m.method) + "' dropped: its arguments could not be read");
    return;
  }
  // A list of its own, not the shared buffer: the receiver may send a call itself, and SendRpc()
  // refills `wireArgs`. One bad argument drops the whole call, so receivers never get a shortened
  // list.
  std::vector<NetArg> args;
  args.reserve(impl_->wireArgs.size());
  for (const auto& a : impl_->wireArgs) {
    if (!IsSaneArg(a)) {
      Log::Warning("NET: remote call '" + EscapeForLog(m.method) + "' from actor " + std::to_string(m.senderActor) +
                   " dropped: an argument is not a finite number of sane size");
      return;
    }
    args.push_back(FromWire(a));
  }
  view->Receive(m.method, args, RpcInfo{m.senderActor, m.serverTimeMs / 1000.0, m.senderWasMaster});
}

void NetworkClient::Apply(net::Spawned& m) {
  if (!net::IsSaneVec3(m.position) || !net::IsSaneQuat(m.rotation)) {
    Log::Warning("NET: the spawn of '" + EscapeForLog(m.templateName) + "' by actor " + std::to_string(m.ownerActor) +
                 " dropped: its position or rotation is not of this world");
    return;
  }
  if (auto kept = spawns_.find(m.viewId); kept != spawns_.end() && kept->second.object) {
    // Ours, kept through a dropped connection: the same object, not a second one.
    if (m.ownerActor == localActor_)
      nextSpawnIndex_ = std::max(nextSpawnIndex_, m.viewId % net::kViewIdsPerActor + kept->second.views);
    return;
  }
  if (!templates_.contains(m.templateName)) {
    Log::Warning("NET: the spawn of '" + EscapeForLog(m.templateName) + "' by actor " + std::to_string(m.ownerActor) +
                 " dropped: no such network template here");
    return;
  }
  int count = 0;
  MakeSpawn(m.templateName, m.viewId, m.ownerActor, FromWire(m.position), FromWire(m.rotation), &count);
  // Our own spawns come back when we return to a kept slot: new ones go after them.
  if (m.ownerActor == localActor_)
    nextSpawnIndex_ = std::max(nextSpawnIndex_, m.viewId % net::kViewIdsPerActor + std::max(count, 1));
}

void NetworkClient::Apply(net::Despawned& m) {
  auto it = spawns_.find(m.viewId);
  if (it == spawns_.end()) return;
  if (GameObject* go = it->second.object.get()) Destroy(*go);
  spawns_.erase(it);
}

void NetworkClient::Apply(net::LevelLoadRequested& m) {
  if (!syncScene_) {
    Log::Info("NET: the room master loads another level; not followed (scene sync is off)");
    return;
  }
  RequestLevel({m.buildIndex, m.sceneName}, false);
}

void NetworkClient::Apply(net::PlayerEntered& m) {
  NetPlayer np;
  np.actorNumber = m.player.actorNumber;
  np.nickName = std::move(m.player.nickName);
  np.customProperties = std::move(m.player.properties);
  // Removed from both lists first, so a returning player moves from inactive to active and a
  // repeated message cannot enter the same player twice. The new entry goes before the first
  // higher number: 3 joins 1, 2, 5 as 1, 2, 3, 5.
  std::erase_if(inactive_, [&](const NetPlayer& p) { return p.actorNumber == np.actorNumber; });
  std::erase_if(players_, [&](const NetPlayer& p) { return p.actorNumber == np.actorNumber; });
  auto at = std::find_if(players_.begin(), players_.end(),
                         [&](const NetPlayer& p) { return p.actorNumber > np.actorNumber; });
  at = players_.insert(at, std::move(np));
  const int actor = at->actorNumber;
  RefreshRoomCounts();
  const NetPlayer entered = *FindPlayer(actor);
  Notify([&](NetworkCallbacks& t) { t.OnPlayerEnteredRoom(entered); });
}

void NetworkClient::Apply(net::PlayerLeft& m) {
  NetPlayer* p = FindPlayer(m.actorNumber);
  if (!p) return;
  // Taken out before the erase, which makes `p` invalid; for the same reason the erase compares
  // with the message's number.
  NetPlayer left = std::move(*p);
  std::erase_if(players_, [&](const NetPlayer& q) { return q.actorNumber == m.actorNumber; });
  left.isMasterClient = false;
  left.isInactive = m.becameInactive;
  if (m.becameInactive) inactive_.push_back(left);
  RefreshRoomCounts();
  Notify([&](NetworkCallbacks& t) { t.OnPlayerLeftRoom(left); });
}

void NetworkClient::Apply(net::MasterChanged& m) {
  masterActor_ = m.actorNumber;
  RefreshRoomCounts();
  if (const NetPlayer* master = FindPlayer(masterActor_)) {
    const NetPlayer copy = *master;
    Notify([&](NetworkCallbacks& t) { t.OnMasterClientSwitched(copy); });
  }
}

void NetworkClient::Apply(net::PlayerPropertiesChanged& m) {
  NetPlayer* p = FindPlayer(m.actorNumber);
  if (!p) return;
  Merge(p->customProperties, m.changes);
  // The local player is kept twice, in the list and in `local_`, and both copies must agree.
  if (p->actorNumber == localActor_) local_.customProperties = p->customProperties;
  const NetPlayer target = *p;
  Notify([&](NetworkCallbacks& t) { t.OnPlayerPropertiesUpdate(target, m.changes); });
}

void NetworkClient::Apply(net::NickNameChanged& m) {
  if (NetPlayer* p = FindPlayer(m.actorNumber)) p->nickName = m.nickName;
}

void NetworkClient::Apply(net::RoomFlagsChanged& m) {
  room_.isOpen = m.isOpen;
  room_.isVisible = m.isVisible;
}

// ---------------------------------------------------------------------------
// Levels

void NetworkClient::RequestLevel(LevelRequest level, bool own) {
  Log::Info("NET: " + options_.label + " loads level " +
            (level.buildIndex >= 0 ? std::to_string(level.buildIndex) : "'" + EscapeForLog(level.sceneName) + "'") +
            (own ? " for the room" : " as the room master asked"));
  // Stops DeliverHeld() until LevelLoaded() or ClearRoom() lets go, so calls and spawns for the
  // new level do not reach objects of the old one.
  holdForLevel_ = true;
  // The server forgot the spawns of the old level, so their ids are free again.
  nextSpawnIndex_ = 1;
  if (options_.followScenes) {
    if (level.buildIndex >= 0) {
      SceneManager::LoadScene(level.buildIndex);
    } else {
      SceneManager::LoadScene(level.sceneName);
    }
  }
  // Stored last, as moving the request empties the scene name that is read above.
  pendingLevel_ = std::move(level);
}

void NetworkClient::SceneLoaded(Scene&) {
  // With followScenes off, scene events change nothing here, and the hold lasts until
  // LevelLoaded() is called directly.
  if (options_.followScenes && pendingLevel_) LevelLoaded();
}

void NetworkClient::LevelLoaded() {
  if (pendingLevel_) loadedLevel_ = std::move(pendingLevel_);
  pendingLevel_.reset();
  holdForLevel_ = false;
  // The old level's spawns went with it.
  std::erase_if(spawns_, [](const auto& e) { return !e.second.object; });
}

void NetworkClient::LoadLevel(int buildIndex) {
  if (inRoom() && isMasterClient()) {
    net::LoadLevel m;
    m.buildIndex = buildIndex;
    // The room is told first. If that fails the master does not load either, so it does not end up
    // alone in another level.
    if (!Send(m)) return;
    RequestLevel({buildIndex, {}}, true);
    return;
  }
  if (inRoom()) Log::Warning("NET: only the room master's level loads are followed; loading for this peer only");
  SceneManager::LoadScene(buildIndex);
}

void NetworkClient::LoadLevel(std::string_view sceneName) {
  if (inRoom() && isMasterClient()) {
    net::LoadLevel m;
    // A negative index means the level goes by its name; RequestLevel() tests for the same on the
    // receiving side.
    m.buildIndex = -1;
    m.sceneName = std::string(sceneName);
    if (!Send(m)) return;
    RequestLevel({-1, std::string(sceneName)}, true);
    return;
  }
  if (inRoom()) Log::Warning("NET: only the room master's level loads are followed; loading for this peer only");
  SceneManager::LoadScene(sceneName);
}

// ---------------------------------------------------------------------------
// Lobby and rooms

bool NetworkClient::JoinLobby() {
  if (state_ != ClientState::ConnectedToMaster) {
    Log::Warning("NET: JoinLobby ignored: the client is " + std::string(StateName(state_)));
    return false;
  }
  if (!Send(net::JoinLobby{})) return false;
  state_ = ClientState::JoiningLobby;
  return true;
}

bool NetworkClient::LeaveLobby() {
  if (state_ != ClientState::InLobby && state_ != ClientState::JoiningLobby) return false;
  // The state stays as it is until the server confirms with LobbyLeft.
  return Send(net::LeaveLobby{});
}

bool NetworkClient::CreateRoom(std::string_view name, const RoomOptions& options) {
  if (state_ != ClientState::ConnectedToMaster && state_ != ClientState::InLobby) {
    Log::Warning("NET: CreateRoom ignored: the client is " + std::string(StateName(state_)));
    return false;
  }
  if (!IsSendableRoomName(name)) {
    Log::Warning("NET: CreateRoom refused: '" + EscapeForLog(name) + "' is not a room name the server takes");
    return false;
  }
  net::CreateRoom m;
  m.name = std::string(name);
  // No limit asked for: as many as a room can hold.
  const int maxPlayers =
      options.maxPlayers <= 0 ? static_cast<int>(net::limits::kMaxPlayersPerRoom) : options.maxPlayers;
  // The field is one byte wide: without the cap a wish for 300 would wrap to 44, with it 255 is
  // sent.
  m.maxPlayers = static_cast<uint8_t>(std::min(maxPlayers, 255));
  m.isVisible = options.isVisible;
  m.isOpen = options.isOpen;
  m.roomProperties = options.customRoomProperties;
  m.lobbyKeys = options.customRoomPropertiesForLobby;
  m.playerProperties = local_.customProperties;
  if (!Send(m)) return false;
  // Kept so the same message can be sent again after a redirect, and so a redirect can be matched
  // to it. `wasInLobby_` must be read before the state becomes Joining, as a failure returns
  // there.
  pendingRoomOp_ = m;
  redirects_ = 0;
  wasInLobby_ = state_ == ClientState::InLobby;
  state_ = ClientState::Joining;
  return true;
}

bool NetworkClient::JoinRoom(std::string_view name) {
  if (state_ != ClientState::ConnectedToMaster && state_ != ClientState::InLobby) {
    Log::Warning("NET: JoinRoom ignored: the client is " + std::string(StateName(state_)));
    return false;
  }
  if (!IsSendableRoomName(name)) {
    Log::Warning("NET: JoinRoom refused: '" + EscapeForLog(name) + "' is not a room name the server takes");
    return false;
  }
  net::JoinRoom m;
  m.name = std::string(name);
  m.playerProperties = local_.customProperties;
  if (!Send(m)) return false;
  pendingRoomOp_ = m;
  redirects_ = 0;
  wasInLobby_ = state_ == ClientState::InLobby;
  state_ = ClientState::Joining;
  return true;
}

// During a resume there is no server to ask, so the room ends locally and `becomeInactive` has no
// effect. Otherwise the room lasts until the server's LeftRoom, which is applied at once in
// Leaving and drops the events still queued.
bool NetworkClient::LeaveRoom(bool becomeInactive) {
  if (resuming_) {
    AbandonResume();
    return true;
  }
  if (!inRoom()) return false;
  if (!Send(net::LeaveRoom{becomeInactive})) return false;
  state_ = ClientState::Leaving;
  return true;
}

const RoomState* NetworkClient::currentRoom() const { return localActor_ != 0 ? &room_ : nullptr; }

void NetworkClient::SetRoomOpen(bool open) {
  if (!inRoom() || !isMasterClient()) {
    Log::Warning("NET: only the room master opens or closes the room");
    return;
  }
  net::SetRoomFlags m;
  m.isOpen = open;
  Send(m);
}

void NetworkClient::RemovePlayerFromRoom(int actorNumber) {
  if (!inRoom() || !isMasterClient()) {
    Log::Warning("NET: only the room master removes a player from the room");
    return;
  }
  Send(net::RemovePlayer{actorNumber});
}

void NetworkClient::SetRoomVisible(bool visible) {
  if (!inRoom() || !isMasterClient()) {
    Log::Warning("NET: only the room master shows or hides the room");
    return;
  }
  net::SetRoomFlags m;
  m.isVisible = visible;
  Send(m);
}

// ---------------------------------------------------------------------------
// Players

const NetPlayer& NetworkClient::localPlayer() const {
  // In a room this is the entry of the player list, elsewhere `local_`. The reference should not
  // be kept, since the list changes as players come and go.
  for (const auto& p : players_)
    if (p.actorNumber == localActor_ && localActor_ != 0) return p;
  return local_;
}

const NetPlayer* NetworkClient::masterClient() const {
  for (const auto& p : players_)
    if (p.actorNumber == masterActor_) return &p;
  return nullptr;
}

bool NetworkClient::isMasterClient() const { return localActor_ != 0 && localActor_ == masterActor_; }

void NetworkClient::SetNickName(std::string_view name) {
  // The full name stays here and only the copy for the server is cut to the limit. Before the
  // Welcome nothing is sent; the handshake carries the name instead.
  local_.nickName = std::string(name);
  if (NetPlayer* me = FindPlayer(localActor_)) me->nickName = local_.nickName;
  if (impl_->welcomed) Send(net::SetNickName{FitText(name, net::limits::kMaxNickName)});
}

void NetworkClient::SetLocalPlayerProperties(const PropertyTable& changes) {
  if (changes.empty()) return;
  // Applied here without waiting for the server. Outside a room nothing is sent now: CreateRoom()
  // and JoinRoom() take the collected properties along.
  Merge(local_.customProperties, changes);
  if (NetPlayer* me = FindPlayer(localActor_)) Merge(me->customProperties, changes);
  if (inRoom()) {
    net::SetPlayerProperties m;
    m.actorNumber = 0;
    m.changes = changes;
    Send(m);
  }
}

// ---------------------------------------------------------------------------
// Spawns, views and calls

void NetworkClient::RegisterTemplate(std::string name, NetworkTemplate make) {
  templates_[std::move(name)] = std::move(make);
}

// Builds the object for our own spawns and for those of others. The views get consecutive ids in
// the order they are found, so a template must produce the same views in the same order on every
// peer, or calls reach the wrong view.
GameObject* NetworkClient::MakeSpawn(std::string_view templateName, int baseViewId, int ownerActor, Vec3 position,
                                     Quat rotation, int* viewCount) {
  auto it = templates_.find(std::string(templateName));
  if (it == templates_.end()) {
    Log::Error("NET: no network template '" + EscapeForLog(templateName) + "'");
    return nullptr;
  }
  GameObject* made = it->second(position, rotation);
  if (!made) {
    Log::Warning("NET: the spawn of '" + EscapeForLog(templateName) + "' by actor " + std::to_string(ownerActor) +
                 " refused by its template");
    return nullptr;
  }
  GameObject& go = *made;
  const auto views = go.GetComponentsInChildren<NetworkView>(true);
  // The last id decides whether the whole run fits: two views from base 7 take 7 and 8. If the
  // last one falls into another actor's range, the object is destroyed before any view is bound.
  const int last = baseViewId + static_cast<int>(views.size()) - 1;
  if (!views.empty() && net::ViewOwnerActor(last) != ownerActor) {
    Log::Error("NET: the spawn of '" + EscapeForLog(templateName) + "' does not fit the view ids of actor " +
               std::to_string(ownerActor));
    Destroy(go);
    return nullptr;
  }
  for (size_t k = 0; k < views.size(); ++k) {
    NetworkServiceAccess::Bind(*views[k], *this, baseViewId + static_cast<int>(k), ownerActor);
    RegisterView(*views[k]);
  }
  // Filed under the first view's id, which is also what Despawn() sends. An object without views
  // still counts as one, so its id is not given out again.
  spawns_[baseViewId] = Spawn{Ref<GameObject>(&go), ownerActor, std::max(static_cast<int>(views.size()), 1)};
  if (viewCount) *viewCount = static_cast<int>(views.size());
  return &go;
}

GameObject* NetworkClient::Instantiate(std::string_view templateName, Vec3 position, Quat rotation) {
  if (!inRoom()) {
    Log::Warning("NET: spawn of '" + EscapeForLog(templateName) + "' refused: not in a room");
    return nullptr;
  }
  // Each actor has its own block of ids, so peers can number spawns without asking the server. The
  // object exists here before the message goes out; if the template refuses, nothing is sent and
  // the index stays free.
  const int base = localActor_ * net::kViewIdsPerActor + nextSpawnIndex_;
  int count = 0;
  GameObject* go = MakeSpawn(templateName, base, localActor_, position, rotation, &count);
  if (!go) return nullptr;
  // Moves past all ids just used: starting at 1 with two views, the next spawn starts at 3.
  nextSpawnIndex_ += std::max(count, 1);
  net::Spawn m;
  m.viewId = base;
  m.templateName = std::string(templateName);
  m.position = ToWire(position);
  m.rotation = ToWire(rotation);
  if (!Send(m)) Log::Error("NET: the spawn of '" + EscapeForLog(templateName) + "' could not be sent");
  return go;
}

bool NetworkClient::Despawn(GameObject& object) {
  auto it =
      std::find_if(spawns_.begin(), spawns_.end(), [&](const auto& e) { return e.second.object.get() == &object; });
  std::string why;
  if (!inRoom()) {
    why = "not in a room";
  } else if (it == spawns_.end()) {
    why = "not a network spawn";
  } else if (it->second.ownerActor != localActor_) {
    why = "it belongs to actor " + std::to_string(it->second.ownerActor);
  }
  if (!why.empty()) {
    Log::Warning("NET: despawn of '" + EscapeForLog(object.name()) + "' refused: " + why);
    return false;
  }
  // Sent while the iterator is still valid, since the id is its key. Only the owner gets this far;
  // the others remove their copy through Apply(Despawned).
  Send(net::Despawn{it->first});
  spawns_.erase(it);
  Destroy(object);
  return true;
}

void NetworkClient::RegisterView(NetworkView& view) {
  const int id = view.viewId();
  auto [it, inserted] = views_.try_emplace(id, Ref<NetworkView>(&view));
  if (!inserted) {
    NetworkView* other = it->second.get();
    // The first living view keeps the id, and the second stays unregistered, so SendPose() sends
    // nothing for it. An entry whose view has died is simply taken over.
    if (other && other != &view) {
      Log::Error("NET: two network views with id " + std::to_string(id) + " ('" + other->gameObject().name() +
                 "' and '" + view.gameObject().name() + "')");
      return;
    }
    it->second = Ref<NetworkView>(&view);
  }
  NetworkServiceAccess::MarkRegistered(view, true);
}

void NetworkClient::UnregisterView(NetworkView& view) {
  auto it = views_.find(view.viewId());
  // Removes the entry only if it is this view's own or already dead; a view that lost the contest
  // for an id must not take the winner out of the table.
  if (it != views_.end() && (it->second.get() == &view || !it->second)) views_.erase(it);
  NetworkServiceAccess::MarkRegistered(view, false);
}

void NetworkClient::SendRpc(NetworkView& view, std::string_view method, RpcTarget target, int toActor,
                            std::vector<NetArg> args) {
  if (!inRoom()) return;
  net::SendRpc m;
  m.viewId = view.viewId();
  m.method = std::string(method);
  // A non-zero actor number addresses one player, and `target` is then ignored.
  m.delivery = net::RpcDelivery::OnePlayer;
  if (toActor == 0) {
    switch (target) {
      case RpcTarget::All: m.delivery = net::RpcDelivery::All; break;
      case RpcTarget::AllBuffered: m.delivery = net::RpcDelivery::AllBuffered; break;
      case RpcTarget::AllViaServer: m.delivery = net::RpcDelivery::AllViaServer; break;
      case RpcTarget::AllBufferedViaServer: m.delivery = net::RpcDelivery::AllBufferedViaServer; break;
    }
  }
  m.targetActor = toActor;
  auto& wire = impl_->wireArgs;
  wire.clear();
  for (const auto& a : args) wire.push_back(ToWire(a));
  if (!net::EncodeArgs(wire, m.args)) {
    Log::Error("NET: remote call '" + EscapeForLog(method) + "' not sent: its arguments are over the limits");
    return;
  }
  Send(m);
}

void NetworkClient::SendPose(NetworkView& view, Vec3 position, Quat rotation) {
  // An unregistered view sends nothing, as its id may belong to another view.
  if (!inRoom() || !NetworkServiceAccess::isRegistered(view)) return;
  auto& m = std::get<net::SendState>(impl_->pose);
  m.viewId = view.viewId();
  // This player's clock in milliseconds, wrapping: copies only compare two stamps.
  const auto sentAtMs = static_cast<uint32_t>(static_cast<int64_t>(Time::unscaledTime() * 1000.0));
  net::EncodePose({ToWire(position), ToWire(rotation), sentAtMs}, m.data);
  Send(impl_->pose);
}
