/*
 * Runs the lobby and room rules on top of an abstract transport: a connection takes a session
 * slot, says Hello, and then lists, creates, joins and plays in rooms. OnReceive limits, decodes
 * and dispatches each message to an On overload, which changes the state and answers through Send
 * or SendToRoom. Tick handles what time alone brings about, and FlushLobbies reports changed rooms
 * to the lobbies. Sends share the scratch members outgoing_, encoded_ and targets_, so a handler
 * must finish with their contents before it sends anything else. A closing session leaves its room
 * first and gives up its identity and address afterwards.
 */
#include "server/room_logic.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <string>

#include "server/secure_random.h"

namespace server {
namespace {

// Reuses the message object when it already holds a T, so strings and vectors inside it can keep
// their memory from one relay to the next. The old field values stay as well: a caller has to set
// each field it sends.
template <class T>
T& Hold(net::ServerMessage& message) {
  if (!std::holds_alternative<T>(message)) message.emplace<T>();
  return std::get<T>(message);
}

constexpr uint32_t kTickIntervalMs = 100;
// A full room list is split so that no message comes near the client's size bound.
constexpr size_t kRoomListChunkBytes = 48 * 1024;

// A rough size used for splitting lists, with 8 bytes allowed for each name or property on top of
// its text. A room "abc" with the property "map" = "desert" counts 3 + 8 + 3 + 8 + 6 = 28. Values
// that are not strings are covered by the 8.
size_t EstimatedBytes(const net::RoomListEntry& e) {
  size_t n = e.name.size() + 8;
  for (const auto& [key, value] : e.properties) {
    n += key.size() + 8;
    if (const auto* s = std::get_if<std::string>(&value)) n += s->size();
  }
  return n;
}

// The messages that act on the session's room: outside one they are a protocol fault.
template <class T>
constexpr bool kActsOnRoom = false;
// SendState, SetNickName and LeaveRoom are left out on purpose: their handlers accept a session
// without a room, so OnReceive must not treat them as a fault. A new message whose handler
// dereferences s.room without a check has to be listed here.
template <>
constexpr bool kActsOnRoom<net::SetPlayerProperties> = true;
template <>
constexpr bool kActsOnRoom<net::SetRoomFlags> = true;
template <>
constexpr bool kActsOnRoom<net::LoadLevel> = true;
template <>
constexpr bool kActsOnRoom<net::RemovePlayer> = true;
template <>
constexpr bool kActsOnRoom<net::SendRpc> = true;
template <>
constexpr bool kActsOnRoom<net::Spawn> = true;
template <>
constexpr bool kActsOnRoom<net::Despawn> = true;

}  // namespace

// ---------------------------------------------------------------------------
// Logger (here rather than with the host, so that the rules build without ENet: the
// room-logic fuzzer takes this file alone)

std::optional<LogLevel> ParseLogLevel(std::string_view text) {
  // The match is exact and lower case. Anything else, the empty text included, gives nullopt, so
  // the caller can tell a bad setting from "off".
  if (text == "debug") return LogLevel::Debug;
  if (text == "info") return LogLevel::Info;
  if (text == "warning" || text == "warn") return LogLevel::Warning;
  if (text == "error") return LogLevel::Error;
  if (text == "off" || text == "none") return LogLevel::Off;
  return std::nullopt;
}

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Warning: return "WARNING";
    case LogLevel::Error: return "ERROR";
    case LogLevel::Off: return "OFF";
  }
  // Reached only by a value outside the enumeration, such as one made by a cast.
  return "?";
}

Logger::Logger(LogLevel level, LogFn sink) : level_(level), sink_(std::move(sink)) {}

// The level is checked again here, though many callers ask enabled() first; they do that to avoid
// building the text, not to decide whether it is written. Without a sink the line goes to stderr.
void Logger::Write(LogLevel level, std::string_view line) const {
  if (!enabled(level)) return;
  if (sink_) {
    sink_(level, line);
    return;
  }
  // A string_view need not end in a null byte, so its length is passed as the precision.
  std::fprintf(stderr, "%s %.*s\n", std::string(LogLevelName(level)).c_str(), static_cast<int>(line.size()),
               line.data());
}

// ---------------------------------------------------------------------------

RoomLogic::RoomLogic(const ServerConfig& config, size_t sessionSlots, Transport& transport, const Logger& log,
                     ServerStats& stats)
    : config_(config), transport_(transport), log_(log), stats_(stats), sessions_(sessionSlots) {
  // A SessionId is an index into sessions_, which gets its full size in the constructor and is not
  // resized here. That is why handlers can hold a Session& while they close or change other
  // sessions.
  encoded_.reserve(net::limits::kMaxClientMessageBytes);
  targets_.reserve(net::limits::kMaxPlayersPerRoom);
}

RoomLogic::~RoomLogic() = default;

// Names come from clients and are escaped so that they cannot break up a log line. Call it before
// the session is reset, since a blank session has neither name nor room to show.
std::string RoomLogic::Who(SessionId id) const {
  const Session& s = sessions_[id];
  std::string who = "session " + std::to_string(id);
  if (!s.nickName.empty()) who += " " + net::EscapeForLog(s.nickName);
  if (s.room) who += " (actor " + std::to_string(s.actor) + " in " + net::EscapeForLog(s.room->name) + ")";
  return who;
}

std::string RoomLogic::NewUserId() {
  // 128 bits from the operating system: neither guessable nor ever seen twice.
  std::string id;
  do {
    id = "u-" + RandomHex(16);
  } while (identities_.contains(id));
  return id;
}

// ---------------------------------------------------------------------------
// What sessions, users and addresses hold

void RoomLogic::ReleaseSession(SessionId id, Session& s) {
  // The identity may already belong to a newer connection: Hello hands it over before it closes
  // the old session. The comparison with id keeps the old session from taking it away again.
  if (!s.userId.empty()) {
    auto it = identities_.find(s.userId);
    if (it != identities_.end() && it->second.session == id) {
      it->second.session = -1;
      ForgetIdentityIfUnused(s.userId);
    }
  }
  if (!s.address.empty()) {
    auto it = addresses_.find(s.address);
    if (it != addresses_.end()) {
      --it->second.sessions;
      ForgetAddressIfUnused(s.address);
    }
  }
  // This undoes the count made at the end of OnConnect. A refused connection was never counted,
  // and a session in Closing has been released already, so neither may come through here.
  --sessionCount_;
  stats_.sessions = sessionCount_;
}

// An identity lives as long as a session uses it or a kept slot waits for it. Once both are gone
// the user id and its resume token are dropped, and a client presenting them later gets a fresh
// id.
void RoomLogic::ForgetIdentityIfUnused(const std::string& userId) {
  auto it = identities_.find(userId);
  if (it != identities_.end() && it->second.session < 0 && it->second.keptSlots <= 0) identities_.erase(it);
}

// Three counts hold an address entry: its open sessions, the rooms created from it and the slots
// kept for it. A room can outlive its creator's connection, so the session count alone would lose
// the room limit.
void RoomLogic::ForgetAddressIfUnused(const std::string& address) {
  auto it = addresses_.find(address);
  if (it != addresses_.end() && it->second.sessions <= 0 && it->second.rooms <= 0 && it->second.keptSlots <= 0) {
    addresses_.erase(it);
  }
}

// Asked before the slot is counted, hence the >=: with a limit of 2, a user holding 2 kept slots
// is refused a third. A limit of 0 turns that check off. User and address are judged separately,
// and either can refuse.
bool RoomLogic::MayKeepSlot(const Player& p) const {
  if (config_.maxKeptSlotsPerUser > 0) {
    auto it = identities_.find(p.userId);
    if (it != identities_.end() && it->second.keptSlots >= config_.maxKeptSlotsPerUser) return false;
  }
  if (config_.maxKeptSlotsPerAddress > 0) {
    auto it = addresses_.find(p.address);
    if (it != addresses_.end() && it->second.keptSlots >= config_.maxKeptSlotsPerAddress) return false;
  }
  return true;
}

// Each call has to be matched by one SlotReleased with the same user id and address, or the counts
// drift and the entries are never forgotten.
void RoomLogic::SlotKept(const Player& p) {
  // The identity outlives its session while the slot waits for it.
  ++identities_[p.userId].keptSlots;
  ++addresses_[p.address].keptSlots;
}

// The counts are found through the player's own userId and address, so it must run while these
// still hold what SlotKept saw.
void RoomLogic::SlotReleased(const Player& p) {
  if (auto it = identities_.find(p.userId); it != identities_.end()) {
    --it->second.keptSlots;
    ForgetIdentityIfUnused(p.userId);
  }
  if (auto it = addresses_.find(p.address); it != addresses_.end()) {
    --it->second.keptSlots;
    ForgetAddressIfUnused(p.address);
  }
}

// ---------------------------------------------------------------------------
// Session events

void RoomLogic::OnConnect(SessionId id, uint32_t nowMs, std::string_view address) {
  Session& s = sessions_[id];
  assert(s.state == Session::State::Free);
  s = Session{};
  // The overall limit comes before the address lookup, so a connection refused here leaves no
  // entry in addresses_.
  if (sessionCount_ >= config_.maxCcu) {
    if (log_.enabled(LogLevel::Info)) {
      log_.Write(LogLevel::Info, "SERVER: refused a connection from " + std::string(address) +
                                     ": concurrent-user limit of " + std::to_string(config_.maxCcu) + " reached");
    }
    // The slot stays in Closing until OnDisconnect frees it, so it is not reused while the
    // transport still has the connection. Closing also makes OnReceive ignore whatever the peer
    // sends meanwhile.
    s.state = Session::State::Closing;
    ++stats_.refusedConnections;
    transport_.Close(id, net::DisconnectReason::MaxCcu);
    return;
  }
  // The lookup creates the entry if needed. A refusal below requires at least one open session
  // from the address, so it cannot leave an unused entry behind.
  AddressUse& use = addresses_[std::string(address)];
  if (config_.maxSessionsPerAddress > 0 && use.sessions >= config_.maxSessionsPerAddress) {
    if (log_.enabled(LogLevel::Warning)) {
      log_.Write(LogLevel::Warning, "SERVER: refused a connection from " + std::string(address) + ": it has " +
                                        std::to_string(use.sessions) + " connections already");
    }
    s.state = Session::State::Closing;
    ++stats_.refusedConnections;
    transport_.Close(id, net::DisconnectReason::AddressLimit);
    return;
  }
  ++use.sessions;
  s.address = std::string(address);
  s.state = Session::State::AwaitingHello;
  s.connectedMs = s.lastHeardMs = s.lastMessageMs = s.tokensAtMs = nowMs;
  // The budgets start full, so a client may send its opening messages in one burst before the
  // refill rates begin to matter.
  s.tokens = config_.messageBurst;
  s.relayBytes = config_.relayBurstBytes;
  s.pingTokens = config_.pingBurst;
  s.pingsAtMs = nowMs;
  s.relayAtMs = nowMs;
  ++sessionCount_;
  stats_.sessions = sessionCount_;
  if (log_.enabled(LogLevel::Debug)) {
    log_.Write(LogLevel::Debug, "SERVER: session " + std::to_string(id) + " connected from " + std::string(address));
  }
}

void RoomLogic::OnDisconnect(SessionId id, uint32_t nowMs) {
  Session& s = sessions_[id];
  switch (s.state) {
    case Session::State::Free: return;
    // CloseSession or a refusal has done the accounting already; all that is left is to mark the
    // slot free for the next connection.
    case Session::State::Closing: s = Session{}; return;
    default: break;
  }
  if (log_.enabled(LogLevel::Info)) log_.Write(LogLevel::Info, "SERVER: " + Who(id) + " disconnected");
  // A peer that goes without leaving its room keeps its slot for a while, as if it had
  // left as inactive: it may come back.
  DetachSession(id, true, nowMs);
  // Detach comes before release. DetachSession may count a kept slot on the identity, and that
  // count is what stops ReleaseSession from erasing it. The other way round, SlotKept would create
  // a blank identity without the resume token, and the user could not prove itself when coming
  // back.
  ReleaseSession(id, s);
  s = Session{};
}

void RoomLogic::OnSendQueueFull(SessionId id, size_t queuedBytes, uint32_t nowMs) {
  CloseSession(id, net::DisconnectReason::SlowPeer,
               "it did not take " + std::to_string(queuedBytes) + " bytes sent to it", nowMs);
}

// Ends a session from the server's side: log, leave the room, release the counts, then tell the
// transport. Callers must return right afterwards, because their Session& now refers to a blank
// session in Closing. A second call for the same session does nothing.
void RoomLogic::CloseSession(SessionId id, net::DisconnectReason reason, std::string_view why, uint32_t nowMs) {
  Session& s = sessions_[id];
  if (s.state == Session::State::Free || s.state == Session::State::Closing) return;
  const bool fault = reason == net::DisconnectReason::ProtocolError || reason == net::DisconnectReason::RateLimited ||
                     reason == net::DisconnectReason::Timeout || reason == net::DisconnectReason::SlowPeer;
  const LogLevel level = fault ? LogLevel::Warning : LogLevel::Info;
  if (log_.enabled(level)) {
    log_.Write(level, "SERVER: closing " + Who(id) + ": " + std::string(net::DisconnectReasonName(reason)) + ": " +
                          std::string(why));
  }
  if (fault) ++stats_.sessionsClosed;
  // A vanished or replaced peer may come back to its slot; one that broke the rules
  // leaves for good.
  const bool asInactive = reason == net::DisconnectReason::Timeout || reason == net::DisconnectReason::Replaced ||
                          reason == net::DisconnectReason::SlowPeer;
  DetachSession(id, asInactive, nowMs);
  ReleaseSession(id, s);
  s = Session{};
  // Set before the transport is told, so that the disconnect reported for this connection takes
  // the short path in OnDisconnect and releases nothing twice.
  s.state = Session::State::Closing;
  transport_.Close(id, reason);
}

// For messages that break the protocol. ProtocolError is not among the reasons that keep a slot,
// so the player leaves its room for good; a request that is merely not allowed goes through Refuse
// instead and the connection stays.
void RoomLogic::Fault(SessionId id, std::string_view why, uint32_t nowMs) {
  CloseSession(id, net::DisconnectReason::ProtocolError, why, nowMs);
}

void RoomLogic::DetachSession(SessionId id, bool asInactive, uint32_t nowMs) {
  Session& s = sessions_[id];
  // The session still counts in its space at this point. If leaving ends the last room,
  // EndRoomIfEmpty therefore cannot erase the space, which RemoveFromLobby and the lines below
  // still use.
  if (s.room) LeaveRoomNow(*s.room, s.actor, asInactive, nowMs);
  RemoveFromLobby(id, s);
  if (s.space) {
    Space* space = s.space;
    s.space = nullptr;
    // A space goes when it has neither sessions nor rooms. One that still holds rooms with kept
    // slots stays, and EndRoomIfEmpty erases it when the last of these rooms ends.
    if (--space->sessions == 0 && space->rooms.empty()) spaces_.erase(space->gameVersion);
  }
}

// Takes the session out by moving the last member into its place, so the order of the lobby is not
// kept. sentFullList and fullListAtMs stay untouched: JoinLobby needs them to hold back a repeated
// full list.
void RoomLogic::RemoveFromLobby(SessionId id, Session& s) {
  if (!s.inLobby) return;
  auto& lobby = s.space->lobby;
  auto it = std::find(lobby.begin(), lobby.end(), id);
  assert(it != lobby.end());
  *it = lobby.back();
  lobby.pop_back();
  s.inLobby = false;
  s.fullListDue = false;
}

// A token bucket refilled by the time since the last call and capped at the burst. At 50 messages
// a second, 200 ms bring 200 * 50 / 1000 = 10 tokens. The unsigned subtraction survives the
// clock's wrap: from 4294967290 to 10 it gives 16 ms.
bool RoomLogic::TakeToken(Session& s, uint32_t nowMs) {
  const uint32_t elapsed = nowMs - s.tokensAtMs;
  s.tokensAtMs = nowMs;
  s.tokens = std::min(config_.messageBurst, s.tokens + elapsed * config_.messagesPerSecond / 1000.0);
  if (s.tokens < 1) return false;
  s.tokens -= 1;
  return true;
}

// The same bucket counted in outgoing bytes, since one message to a full room costs the server
// many copies: 200 bytes for 7 receivers take 1400. A refused message takes nothing from the
// budget, so a smaller one may still pass.
bool RoomLogic::TakeRelay(Session& s, size_t bytes, size_t receivers, uint32_t nowMs) {
  const uint32_t elapsed = nowMs - s.relayAtMs;
  s.relayAtMs = nowMs;
  s.relayBytes = std::min(config_.relayBurstBytes, s.relayBytes + elapsed * config_.relayBytesPerSecond / 1000.0);
  const double cost = static_cast<double>(bytes) * static_cast<double>(receivers);
  if (s.relayBytes < cost) return false;
  s.relayBytes -= cost;
  return true;
}

// Kept slots do not count, as nothing is sent to them. In a room of 4 active players and 1 kept
// slot, one of the active ones has 3 others. It must agree with the receivers SendBytesToRoom
// picks, because TakeRelay charges by it.
size_t RoomLogic::ActiveOthers(const Room& room, SessionId except) const {
  size_t n = 0;
  for (const auto& p : room.players) n += p.active() && p.session != except ? 1 : 0;
  return n;
}

// The checks go from cheap to costly: state, size, rate, protocol version, decoding, and then
// whether the message is allowed now. Each failure closes the session or drops the message before
// anything in a room has changed.
void RoomLogic::OnReceive(SessionId id, std::span<const uint8_t> bytes, uint32_t nowMs) {
  Session& s = sessions_[id];
  if (s.state != Session::State::AwaitingHello && s.state != Session::State::Ready) return;
  ++stats_.messagesIn;
  s.lastHeardMs = s.lastMessageMs = nowMs;
  if (bytes.size() > net::limits::kMaxClientMessageBytes) {
    Fault(id, "oversized message of " + std::to_string(bytes.size()) + " bytes", nowMs);
    return;
  }
  // Only the first byte is looked at, so a SendState over the rate can be dropped without decoding
  // it.
  const bool isState = !bytes.empty() && bytes[0] == static_cast<uint8_t>(net::MsgKind::SendState);
  if (!TakeToken(s, nowMs)) {
    // Positions are sent again a moment later; dropping one costs nothing.
    if (isState) return;
    CloseSession(id, net::DisconnectReason::RateLimited,
                 "more than " + std::to_string(static_cast<int>(config_.messagesPerSecond)) + " messages a second",
                 nowMs);
    return;
  }
  // The version is read ahead of the full decode because a Hello of another protocol version may
  // not decode here. Its client is then told of the version mismatch instead of a malformed
  // message.
  if (s.state == Session::State::AwaitingHello) {
    const std::optional<uint16_t> version = net::PeekHelloVersion(bytes);
    if (version && *version != net::kProtocolVersion) {
      CloseSession(
          id, net::DisconnectReason::ProtocolVersion,
          "it speaks protocol " + std::to_string(*version) + ", this server " + std::to_string(net::kProtocolVersion),
          nowMs);
      return;
    }
  }
  const net::DecodeResult result = net::Decode(bytes, incoming_);
  if (!result) {
    // The empty case is tested first, since the other two read bytes[0].
    const std::string kind = bytes.empty() ? std::string("empty")
                             : result.error == net::DecodeError::UnknownKind
                                 ? "kind " + std::to_string(bytes[0])
                                 : std::string(net::MsgKindName(static_cast<net::MsgKind>(bytes[0])));
    Fault(id,
          "malformed message (" + kind + "): " + std::string(net::DecodeErrorName(result.error)) + " at " +
              std::string(result.field),
          nowMs);
    return;
  }
  const net::MsgKind kind = net::KindOf(incoming_);
  if (s.state == Session::State::AwaitingHello && kind != net::MsgKind::Hello) {
    Fault(id, std::string(net::MsgKindName(kind)) + " before Hello", nowMs);
    return;
  }
  if (log_.enabled(LogLevel::Debug) && kind != net::MsgKind::SendState && kind != net::MsgKind::Ping) {
    log_.Write(LogLevel::Debug, "SERVER: " + Who(id) + " sent " + std::string(net::MsgKindName(kind)));
  }
  // The overload of On is chosen by the decoded type. The test for a room is done once here, which
  // is why the handlers of the listed messages use *s.room unchecked.
  std::visit(
      [&](const auto& m) {
        if constexpr (kActsOnRoom<std::decay_t<decltype(m)>>) {
          if (!s.room) {
            // Sent before its client heard of the kick: it could not know.
            if (s.removedByMaster) {
              if (log_.enabled(LogLevel::Debug)) {
                log_.Write(LogLevel::Debug, "SERVER: dropped " + std::string(net::MsgKindName(kind)) + " of " +
                                                Who(id) + ": removed from its room");
              }
              return;
            }
            Fault(id, std::string(net::MsgKindName(kind)) + " outside a room", nowMs);
            return;
          }
        }
        On(id, s, m, nowMs);
      },
      incoming_);
}

// A ping pays from its own bucket on top of the token OnReceive took. With a heartbeat of 5000 ms
// the rate is at least 2000 / 5000 = 0.4 pings a second, whatever the setting says, so a client
// keeping to the heartbeat it was told is not closed for it.
void RoomLogic::On(SessionId id, Session& s, const net::Ping& m, uint32_t nowMs) {
  // Never below twice the heartbeat the server itself asks for.
  const double pingRate = std::max(config_.pingsPerSecond, 2000.0 / std::max<uint32_t>(config_.heartbeatIntervalMs, 1));
  s.pingTokens =
      std::min(std::max(config_.pingBurst, pingRate), s.pingTokens + (nowMs - s.pingsAtMs) * pingRate / 1000.0);
  s.pingsAtMs = nowMs;
  if (s.pingTokens < 1) {
    CloseSession(id, net::DisconnectReason::RateLimited,
                 "more than " + std::to_string(static_cast<int>(config_.pingsPerSecond)) + " pings a second", nowMs);
    return;
  }
  s.pingTokens -= 1;
  // Pings inside the budget but closer together than minPongIntervalMs get no answer; they still
  // count as a sign of life, which OnReceive noted. The flag lets the first ping be answered, when
  // lastPongMs means nothing yet.
  if (!s.ponged || nowMs - s.lastPongMs >= config_.minPongIntervalMs) {
    s.ponged = true;
    s.lastPongMs = nowMs;
    Send(id, net::Pong{m.clientTimeMs, nowMs});
  }
}

// ---------------------------------------------------------------------------
// Handshake and lobby

void RoomLogic::On(SessionId id, Session& s, const net::Hello& m, uint32_t nowMs) {
  if (s.state != Session::State::AwaitingHello) {
    Fault(id, "a second Hello", nowMs);
    return;
  }
  // Its version was checked before the Hello was read (OnReceive).
  if (!net::IsCleanName(m.nickName) || !net::IsCleanName(m.userId) || !net::IsCleanName(m.gameVersion)) {
    Fault(id, "control characters in Hello", nowMs);
    return;
  }
  s.state = Session::State::Ready;
  s.nickName = m.nickName;
  // A user id counts only with the resume token it was given with: ids are seen by
  // everyone in a room's log lines, tokens only by their client.
  auto claimed = m.userId.empty() ? identities_.end() : identities_.find(m.userId);
  // An unknown id, a missing token and a wrong token all end the same way, in a fresh identity
  // rather than a refusal. The client learns its real id and token from the Welcome.
  const bool proven = claimed != identities_.end() && !m.resumeToken.empty() &&
                      ConstantTimeEquals(claimed->second.resumeToken, m.resumeToken);
  if (!m.userId.empty() && !proven && log_.enabled(LogLevel::Warning)) {
    log_.Write(LogLevel::Warning, "SERVER: " + Who(id) + " presented user id " + net::EscapeForLog(m.userId) +
                                      " without its resume token: given a fresh identity");
  }
  if (proven) {
    s.userId = m.userId;
    const SessionId previous = claimed->second.session;
    // Taken over first, so that closing the old session does not forget the identity.
    claimed->second.session = id;
    // A client that reconnects after a silent drop may be faster than our heartbeat
    // check: the newer connection wins and the old one's room slot waits for it.
    if (previous >= 0 && previous != id) {
      CloseSession(previous, net::DisconnectReason::Replaced, "the same user connected again", nowMs);
    }
  } else {
    s.userId = NewUserId();
    // The identity is created with this session as its holder and no kept slots, so it is
    // forgotten when the session ends unless a slot is kept for it.
    identities_[s.userId] = Identity{RandomHex(32), id, 0};
  }
  // Looked up after the previous session was closed. That close can erase a space that has no
  // sessions or rooms left, and this session is not counted in it yet, so a pointer taken earlier
  // could be left dangling.
  auto& space = spaces_[m.gameVersion];
  if (!space) {
    space = std::make_unique<Space>();
    space->gameVersion = m.gameVersion;
  }
  s.space = space.get();
  ++space->sessions;
  if (log_.enabled(LogLevel::Info)) {
    log_.Write(LogLevel::Info,
               "SERVER: " + Who(id) + " connected with game version " + net::EscapeForLog(m.gameVersion));
  }
  net::Welcome welcome;
  welcome.userId = s.userId;
  welcome.resumeToken = identities_[s.userId].resumeToken;
  welcome.serverTimeMs = nowMs;
  welcome.region = config_.region;
  // The field has 16 bits, so the value is capped before the cast: 70000 would otherwise wrap to
  // 4464 and have the client ping far too often.
  welcome.heartbeatIntervalMs = static_cast<uint16_t>(std::min<uint32_t>(config_.heartbeatIntervalMs, 60000));
  Send(id, welcome);
}

void RoomLogic::On(SessionId id, Session& s, const net::JoinLobby&, uint32_t nowMs) {
  if (s.inLobby) {
    // It has the list and hears of every change: asking again brings nothing new.
    Send(id, net::LobbyJoined{});
    return;
  }
  s.space->lobby.push_back(id);
  s.inLobby = true;
  Send(id, net::LobbyJoined{});
  // With an interval of 5000 ms, a list sent at 10000 and a new join at 12000, the list is put off
  // to the first tick from 15000 on. Until then FlushLobbies leaves this session out, since
  // changes mean little without the list they apply to.
  if (s.sentFullList && nowMs - s.fullListAtMs < config_.fullListIntervalMs) {
    // Leaving and joining again does not make the server send the whole list again at
    // once: it goes out when the interval has passed (Tick).
    s.fullListDue = true;
    fullListsDue_ = true;
    return;
  }
  SendFullList(id, s, nowMs);
}

// Both timestamps are set before sending, whether the list was asked for or put off, so that the
// interval runs from the latest list. Rooms of other servers are added at the end and go out in
// the same message stream.
void RoomLogic::SendFullList(SessionId id, Session& s, uint32_t nowMs) {
  s.fullListDue = false;
  s.sentFullList = true;
  s.fullListAtMs = nowMs;
  std::vector<net::RoomListEntry> entries;
  for (const auto& [name, room] : s.space->rooms) {
    if (IsListable(*room)) entries.push_back(EntryOf(*room));
  }
  if (link_) link_->AppendRemoteListed(s.space->gameVersion, entries);
  SendRoomList(id, entries, true);
}

void RoomLogic::On(SessionId id, Session& s, const net::LeaveLobby&, uint32_t) {
  if (!s.inLobby) return;
  RemoveFromLobby(id, s);
  Send(id, net::LobbyLeft{});
}

// Packs the entries into as many messages as they need. With `to` at 0 or above they go to that
// session; with -1 they go to whatever targets_ holds, so the caller has to fill it first.
void RoomLogic::SendRoomList(SessionId to, std::span<const net::RoomListEntry> entries, bool fullList) {
  auto& list = Hold<net::RoomList>(outgoing_);
  list.fullList = fullList;
  list.rooms.clear();
  size_t bytes = 0;
  auto flush = [&] {
    if (!net::Encode(outgoing_, encoded_)) {
      log_.Write(LogLevel::Error, "SERVER: a room list did not encode");
      return;
    }
    if (to >= 0) {
      transport_.Send(to, net::kChannelReliable, encoded_);
      ++stats_.messagesOut;
    } else {
      transport_.SendMany(targets_, net::kChannelReliable, encoded_);
      stats_.messagesOut += static_cast<int64_t>(targets_.size());
    }
    // Only the first message of a full list carries the flag. If the later ones did too, each
    // would make the client drop the rooms of the one before.
    list.fullList = false;
    list.rooms.clear();
    bytes = 0;
  };
  for (const auto& e : entries) {
    const size_t n = EstimatedBytes(e);
    // The limit is 48 * 1024 = 49152 bytes: with one entry of 30000 waiting, a second of 30000
    // would make 60000, so the first is sent alone. The test for an empty list lets a single entry
    // above the limit through and avoids an empty message before it.
    if (!list.rooms.empty() &&
        (list.rooms.size() == net::limits::kMaxRoomListEntries || bytes + n > kRoomListChunkBytes)) {
      flush();
    }
    list.rooms.push_back(e);
    bytes += n;
  }
  // A full list goes out even when empty: it tells the client to drop what it had.
  if (!list.rooms.empty() || list.fullList) flush();
}

// Turns all changes since the last flush into one list per game version. The dirty marks are
// cleared even where the lobby is empty: whoever joins later gets a full list anyway.
void RoomLogic::FlushLobbies() {
  std::vector<net::RoomListEntry> entries;
  for (auto& [version, space] : spaces_) {
    const bool remote = link_ && link_->HasRemoteChanges();
    if (space->dirty.empty() && space->endedListed.empty() && !remote) continue;
    entries.clear();
    for (Room* room : space->dirty) {
      room->dirty = false;
      const bool listable = IsListable(*room);
      if (link_) link_->RoomChanged(space->gameVersion, EntryOf(*room));
      // `listed` remembers whether the lobbies were last given the room as available. A room that
      // just filled up or closed is sent once more, as removed; one that was hidden from the start
      // is not sent to the lobbies at all. The directory link hears of both.
      if (listable || room->listed) entries.push_back(EntryOf(*room));
      room->listed = listable;
    }
    for (auto& name : space->endedListed) {
      net::RoomListEntry gone;
      gone.name = std::move(name);
      gone.isOpen = false;
      gone.removed = true;
      entries.push_back(std::move(gone));
    }
    space->dirty.clear();
    space->endedListed.clear();
    if (remote) link_->TakeRemoteChanges(space->gameVersion, entries);
    if (entries.empty() || space->lobby.empty()) continue;
    // A session waiting for its full list gets these with it.
    targets_.clear();
    for (SessionId member : space->lobby) {
      if (!sessions_[member].fullListDue) targets_.push_back(member);
    }
    if (targets_.empty()) continue;
    SendRoomList(-1, entries, false);
  }
  // Runs after all spaces had their turn, so changes for versions nobody here uses do not pile up
  // in the link.
  if (link_) link_->DropRemoteChanges();
}

// ---------------------------------------------------------------------------
// The shared directory's later answers

bool RoomLogic::AwaitsDirectory(SessionId id, const std::string& userId) const {
  // The answer comes later, and by then the slot may be free, belong to another user or be in a
  // room. Comparing the user id tells a reused slot from the session that asked; a stale answer is
  // dropped without a reply.
  if (id < 0 || static_cast<size_t>(id) >= sessions_.size()) return false;
  const Session& s = sessions_[static_cast<size_t>(id)];
  return s.state == Session::State::Ready && !s.room && s.userId == userId;
}

void RoomLogic::ResumeCreate(SessionId id, const std::string& userId, const net::CreateRoom& m) {
  // Goes through all local checks again, because the name, the room limit or the address's share
  // may have been taken while the directory was asked. The last argument keeps it from asking the
  // link a second time.
  if (AwaitsDirectory(id, userId)) HandleCreateRoom(id, sessions_[static_cast<size_t>(id)], m, true);
}

void RoomLogic::ResumeJoin(SessionId id, const std::string& userId, const net::JoinRoom& m) {
  // The second look either finds a room created here meanwhile or answers that there is none; with
  // lookedUp set it does not go back to the link.
  if (AwaitsDirectory(id, userId)) HandleJoinRoom(id, sessions_[static_cast<size_t>(id)], m, true);
}

void RoomLogic::FailCreate(SessionId id, const std::string& userId, int32_t code, const std::string& message) {
  if (AwaitsDirectory(id, userId)) Send(id, net::CreateRoomFailed{code, message});
}

void RoomLogic::SendRedirect(SessionId id, const std::string& userId, const net::Redirect& redirect) {
  if (!AwaitsDirectory(id, userId)) return;
  if (log_.enabled(LogLevel::Info)) {
    log_.Write(LogLevel::Info, "SERVER: " + Who(id) + " sent on to " + net::EscapeForLog(redirect.host) + ":" +
                                   std::to_string(redirect.port) + " for " +
                                   std::string(net::MsgKindName(redirect.operation)));
  }
  Send(id, redirect);
}

bool RoomLogic::HasRoom(const std::string& version, const std::string& name) const {
  // Uses find rather than [], so that a question about an unknown version does not create a space
  // for it.
  auto it = spaces_.find(version);
  return it != spaces_.end() && it->second->rooms.contains(name);
}

// ---------------------------------------------------------------------------
// Rooms

bool RoomLogic::IsListable(const Room& room) const {
  // Kept slots take up places here: a room for 4 with 3 active players and 1 kept slot is full and
  // not listed.
  return room.isOpen && room.isVisible && room.players.size() < room.maxPlayers;
}

net::RoomListEntry RoomLogic::EntryOf(const Room& room) const {
  net::RoomListEntry e;
  e.name = room.name;
  // Shows the players who are really there: 5 slots with 2 of them kept give a count of 3,
  // although IsListable reckons with 5.
  e.playerCount = static_cast<uint8_t>(room.players.size() - room.inactiveCount);
  e.maxPlayers = room.maxPlayers;
  e.isOpen = room.isOpen;
  e.isVisible = room.isVisible;
  e.removed = !IsListable(room);
  // Only the properties named in lobbyKeys leave the room, in the order of these keys. A key
  // without a matching property is skipped.
  for (const auto& key : room.lobbyKeys) {
    for (const auto& prop : room.properties) {
      if (prop.first == key) e.properties.push_back(prop);
    }
  }
  return e;
}

// The flag keeps a room from being queued twice, so many changes between two flushes become one
// entry with the latest state. The queue holds plain pointers, which EndRoomIfEmpty must take out
// before it frees the room.
void RoomLogic::MarkDirty(Room& room) {
  if (room.dirty) return;
  room.dirty = true;
  room.space->dirty.push_back(&room);
}

// The pointer leads into room.players and is invalid as soon as a player is added or erased; take
// what is needed later, such as the session, beforehand.
RoomLogic::Player* RoomLogic::FindPlayer(Room& room, int32_t actor) {
  for (auto& p : room.players) {
    if (p.actor == actor) return &p;
  }
  return nullptr;
}

void RoomLogic::On(SessionId id, Session& s, const net::CreateRoom& m, uint32_t) { HandleCreateRoom(id, s, m); }

void RoomLogic::HandleCreateRoom(SessionId id, Session& s, const net::CreateRoom& m, bool placed) {
  if (s.room) {
    // No clock value reaches this function, as the directory's answers bring none, so the time of
    // the client's last message stands in for it.
    Fault(id, "CreateRoom while in a room", s.lastHeardMs);
    return;
  }
  auto fail = [&](int32_t code, std::string message) {
    if (log_.enabled(LogLevel::Info)) {
      log_.Write(LogLevel::Info,
                 "SERVER: " + Who(id) + " could not create " + net::EscapeForLog(m.name) + ": " + message);
    }
    Send(id, net::CreateRoomFailed{code, std::move(message)});
  };
  if (!net::IsCleanName(m.name)) return fail(net::code::kBadArguments, "the room name holds control characters");
  if (m.maxPlayers < 1 || m.maxPlayers > net::limits::kMaxPlayersPerRoom) {
    return fail(net::code::kBadArguments,
                "a room holds 1 to " + std::to_string(net::limits::kMaxPlayersPerRoom) + " players");
  }
  // Measures what this room would add to lobby lists, which is why properties outside lobbyKeys
  // are free here. "map" = "desert" counts 3 + 5 + 6 = 14 bytes.
  size_t listedBytes = 0;
  for (const auto& key : m.lobbyKeys) {
    for (const auto& [k, v] : m.roomProperties) {
      if (k != key) continue;
      listedBytes += k.size() + 5;
      if (const auto* text = std::get_if<std::string>(&v)) listedBytes += text->size();
    }
  }
  if (listedBytes > config_.maxLobbyPropertyBytes) {
    return fail(net::code::kBadArguments, "the lobby-listed properties take more than " +
                                              std::to_string(config_.maxLobbyPropertyBytes) + " bytes");
  }
  if (s.space->rooms.contains(m.name)) return fail(net::code::kAlreadyExists, "a room with that name exists");
  if (roomCount_ >= config_.maxRooms) return fail(net::code::kServerFull, "the server holds its most rooms");
  AddressUse& use = addresses_[s.address];
  if (config_.maxRoomsPerAddress > 0 && use.rooms >= config_.maxRoomsPerAddress) {
    return fail(net::code::kServerFull, "this address holds " + std::to_string(use.rooms) + " rooms already");
  }
  // The link is asked last and before anything is counted or built, so neither a refusal nor a
  // postponed answer leaves something to undo. HereNow falls out of the switch into the creation
  // below.
  if (link_ && !placed) {
    switch (link_->TakeCreate(id, s.userId, s.space->gameVersion, m, sessionCount_)) {
      case RoomDirectoryLink::CreateAnswer::HereNow: break;
      case RoomDirectoryLink::CreateAnswer::Taken:
        return fail(net::code::kAlreadyExists, "a room with that name exists");
      case RoomDirectoryLink::CreateAnswer::Later: return;
    }
  }

  auto owned = std::make_unique<Room>();
  Room& room = *owned;
  room.name = m.name;
  // Kept in the room itself, because the room may live on after its creator has gone and
  // EndRoomIfEmpty must lower the count of this same address.
  room.creatorAddress = s.address;
  ++use.rooms;
  room.space = s.space;
  room.maxPlayers = m.maxPlayers;
  room.isOpen = m.isOpen;
  room.isVisible = m.isVisible;
  room.properties = m.roomProperties;
  room.lobbyKeys = m.lobbyKeys;
  s.space->rooms.emplace(room.name, std::move(owned));
  ++roomCount_;
  stats_.rooms = roomCount_;

  Player player;
  // Numbers are handed out upwards and not reused within a room, so views and buffered calls of a
  // player who left cannot be taken for those of a newcomer.
  player.actor = room.nextActor++;
  player.userId = s.userId;
  player.nickName = s.nickName;
  player.address = s.address;
  player.properties = m.playerProperties;
  player.session = id;
  room.players.push_back(std::move(player));
  room.master = room.players.back().actor;
  if (log_.enabled(LogLevel::Info)) {
    log_.Write(LogLevel::Info, "SERVER: room " + net::EscapeForLog(room.name) + " created by " + Who(id) + " (max " +
                                   std::to_string(room.maxPlayers) + (room.isVisible ? "" : ", private") + ")");
  }
  EnterRoom(id, s, room, room.players.back(), true, false);
  MarkDirty(room);
}

void RoomLogic::On(SessionId id, Session& s, const net::JoinRoom& m, uint32_t) { HandleJoinRoom(id, s, m); }

void RoomLogic::HandleJoinRoom(SessionId id, Session& s, const net::JoinRoom& m, bool lookedUp) {
  if (s.room) {
    Fault(id, "JoinRoom while in a room", s.lastHeardMs);
    return;
  }
  auto fail = [&](int32_t code, std::string message) {
    if (log_.enabled(LogLevel::Info)) {
      log_.Write(LogLevel::Info,
                 "SERVER: " + Who(id) + " could not join " + net::EscapeForLog(m.name) + ": " + message);
    }
    Send(id, net::JoinRoomFailed{code, std::move(message)});
  };
  auto it = s.space->rooms.find(m.name);
  if (it == s.space->rooms.end()) {
    // A kept slot lives on the server that holds the room: nowhere else to look for one.
    if (link_ && !lookedUp && !m.rejoinOnly && link_->TakeJoinMiss(id, s.userId, s.space->gameVersion, m)) return;
    return fail(net::code::kNotFound, "no room has that name");
  }
  Room& room = *it->second;

  // Back into a kept slot: it was promised, so neither closed nor full stands in the way.
  for (auto& p : room.players) {
    if (!p.inactive || p.userId != s.userId) continue;
    // Must come before the address is overwritten below: the slot was counted under the address
    // the player had when it left, which may differ from the one it returns from.
    SlotReleased(p);
    p.session = id;
    p.inactive = false;
    p.address = s.address;
    --room.inactiveCount;
    // The nickname is taken from the new connection, but the kept player properties stay and those
    // in the join request are not used.
    p.nickName = s.nickName;
    // The master is 0 when no active player was left. Then the first to come back takes over, and
    // its own JoinedRoom already names it as master.
    const bool needsMaster = room.master == 0;
    if (needsMaster) room.master = p.actor;
    if (log_.enabled(LogLevel::Info)) {
      log_.Write(LogLevel::Info, "SERVER: " + Who(id) + " returned to " + net::EscapeForLog(room.name) + " as actor " +
                                     std::to_string(p.actor));
    }
    EnterRoom(id, s, room, p, false, true);
    // The newcomer is left out here, since JoinedRoom gave it the whole player list. The others
    // hear of the player before MasterChanged names it.
    SendToRoom(room, net::PlayerEntered{{p.actor, p.nickName, false, p.properties}, true}, id);
    if (needsMaster) SendToRoom(room, net::MasterChanged{p.actor}, id);
    MarkDirty(room);
    return;
  }
  if (m.rejoinOnly) return fail(net::code::kNotFound, "no kept slot of its own in the room");
  if (!room.isOpen) return fail(net::code::kClosed, "the room is closed");
  // Kept slots count as taken, otherwise their owners could come back to a room above its maximum.
  if (room.players.size() >= room.maxPlayers) return fail(net::code::kFull, "the room is full");

  Player player;
  player.actor = room.nextActor++;
  player.userId = s.userId;
  player.nickName = s.nickName;
  player.address = s.address;
  player.properties = m.playerProperties;
  player.session = id;
  room.players.push_back(std::move(player));
  Player& p = room.players.back();
  const bool needsMaster = room.master == 0;
  if (needsMaster) room.master = p.actor;
  if (log_.enabled(LogLevel::Info)) {
    log_.Write(LogLevel::Info, "SERVER: " + Who(id) + " joined " + net::EscapeForLog(room.name) + " as actor " +
                                   std::to_string(p.actor));
  }
  // Copies, since EnterRoom's replay may send a lot and `p` must not be relied on past
  // further changes to the player list.
  const net::PlayerInfo info{p.actor, p.nickName, false, p.properties};
  EnterRoom(id, s, room, p, false, false);
  SendToRoom(room, net::PlayerEntered{info, false}, id);
  if (needsMaster) SendToRoom(room, net::MasterChanged{info.actorNumber}, id);
  MarkDirty(room);
}

// The player must be in room.players and the master settled before this call, because JoinedRoom
// is built from both.
void RoomLogic::EnterRoom(SessionId id, Session& s, Room& room, Player& player, bool created, bool rejoined) {
  // Being in a room ends the lobby's list updates for this session.
  RemoveFromLobby(id, s);
  s.room = &room;
  s.actor = player.actor;
  // A new room ends the leniency after a kick: from now on a message sent outside a room is a
  // fault again.
  s.removedByMaster = false;
  net::JoinedRoom joined;
  joined.created = created;
  joined.rejoined = rejoined;
  joined.name = room.name;
  joined.maxPlayers = room.maxPlayers;
  joined.isOpen = room.isOpen;
  joined.isVisible = room.isVisible;
  joined.roomProperties = room.properties;
  joined.lobbyKeys = room.lobbyKeys;
  joined.localActorNumber = player.actor;
  joined.masterActorNumber = room.master;
  for (const auto& p : room.players) joined.players.push_back({p.actor, p.nickName, p.inactive, p.properties});
  joined.level = room.level;
  Send(id, joined);
  // Replayed in the order they were buffered, after JoinedRoom, so a spawn arrives before the
  // calls made on it. The bytes are the ones first sent and still carry the original sender and
  // server time.
  for (const auto& item : room.buffer) {
    transport_.Send(id, net::kChannelReliable, item.bytes);
    ++stats_.messagesOut;
  }
}

void RoomLogic::On(SessionId id, Session& s, const net::LeaveRoom& m, uint32_t nowMs) {
  if (!s.room) {
    // The client's view of its state can trail ours by a message; leaving twice is
    // harmless.
    if (log_.enabled(LogLevel::Debug)) log_.Write(LogLevel::Debug, "SERVER: " + Who(id) + " left no room");
    return;
  }
  if (log_.enabled(LogLevel::Info)) {
    log_.Write(LogLevel::Info, "SERVER: " + Who(id) + " leaves" + (m.becomeInactive ? " as inactive" : ""));
  }
  LeaveRoomNow(*s.room, s.actor, m.becomeInactive, nowMs);
  Send(id, net::LeftRoom{});
}

// The one way out for an active player, whether it leaves, is kicked or loses its connection. It
// does not send LeftRoom; callers do where the client is still there to hear it. The room may be
// destroyed on return, so neither `room` nor a player pointer may be used afterwards.
void RoomLogic::LeaveRoomNow(Room& room, int32_t actor, bool asInactive, uint32_t nowMs) {
  Player* p = FindPlayer(room, actor);
  assert(p && p->active());
  Session& s = sessions_[p->session];
  s.room = nullptr;
  s.actor = 0;
  // Over the limit the player still leaves, but without a kept slot. With playerTtlMs at 0 slots
  // are not kept at all, and the second test sends the player the same way.
  if (asInactive && config_.playerTtlMs > 0 && !MayKeepSlot(*p)) {
    if (log_.enabled(LogLevel::Info)) {
      log_.Write(LogLevel::Info, "SERVER: room " + net::EscapeForLog(room.name) + ": actor " + std::to_string(actor) +
                                     " leaves for good: its user or address holds its most kept slots");
    }
    asInactive = false;
  }
  if (asInactive && config_.playerTtlMs > 0) {
    p->session = -1;
    p->inactive = true;
    p->inactiveSinceMs = nowMs;
    ++room.inactiveCount;
    SlotKept(*p);
    SendToRoom(room, net::PlayerLeft{actor, true}, -1);
  } else {
    // The player is not yet marked inactive, so RemovePlayerForGood does not lower the counts of
    // kept slots, which were never raised for it.
    p->session = -1;
    RemovePlayerForGood(room, static_cast<size_t>(p - room.players.data()));
  }
  // A master is replaced even when its slot is kept; on return it comes back as an ordinary player
  // unless nobody else is active.
  if (room.master == actor) PickMaster(room);
  MarkDirty(room);
  EndRoomIfEmpty(room);
}

// Removes the player and what it left in the buffer, then tells the others. Choosing a new master,
// marking the room dirty and ending it when empty are left to the caller.
void RoomLogic::RemovePlayerForGood(Room& room, size_t index) {
  const int32_t actor = room.players[index].actor;
  if (room.players[index].inactive) {
    --room.inactiveCount;
    SlotReleased(room.players[index]);
  }
  // Erased before the buffer is cleaned, so ForgetBufferedItem does not find the leaver and gives
  // shares back only to players who stay. It also keeps the notices below from going to the
  // leaver.
  room.players.erase(room.players.begin() + static_cast<ptrdiff_t>(index));

  // Its spawns and the calls it buffered (or that were buffered on its spawns) go with
  // it, so a later joiner never meets an object nobody owns.
  std::vector<int32_t> despawned;
  size_t removedBytes = 0;
  std::erase_if(room.buffer, [&](const BufferedItem& item) {
    const bool gone = item.senderActor == actor || net::ViewOwnerActor(item.viewId) == actor;
    if (gone) {
      removedBytes += item.bytes.size();
      if (item.isSpawn) despawned.push_back(item.viewId);
      ForgetBufferedItem(room, item);
    }
    return gone;
  });
  room.bufferBytes -= removedBytes;
  // Sent after the erase is finished rather than from inside it, and ahead of PlayerLeft, so that
  // the others drop the objects while they still know their owner.
  for (int32_t viewId : despawned) SendToRoom(room, net::Despawned{viewId}, -1);
  SendToRoom(room, net::PlayerLeft{actor, false}, -1);
}

// Players stay in the order of their actor numbers, so the first active one has the lowest. If
// actor 1 leaves, 2 is a kept slot and 3 is active, 3 becomes master. With none active the master
// becomes 0, which the join code looks for.
void RoomLogic::PickMaster(Room& room) {
  int32_t next = 0;
  for (const auto& p : room.players) {
    if (p.active()) {
      next = p.actor;
      break;
    }
  }
  if (next == room.master) return;
  room.master = next;
  if (next == 0) return;  // nobody left to tell; the next to come back takes it
  if (log_.enabled(LogLevel::Info)) {
    log_.Write(LogLevel::Info,
               "SERVER: room " + net::EscapeForLog(room.name) + " has a new master: actor " + std::to_string(next));
  }
  SendToRoom(room, net::MasterChanged{next}, -1);
}

void RoomLogic::EndRoomIfEmpty(Room& room) {
  // Kept slots are players too: a room in which everyone is away lives on until the last slot
  // expires in Tick.
  if (!room.players.empty()) return;
  Space& space = *room.space;
  if (auto it = addresses_.find(room.creatorAddress); it != addresses_.end()) {
    --it->second.rooms;
    ForgetAddressIfUnused(room.creatorAddress);
  }
  // The lobbies learn of the end only if they were shown the room. The name is stored because the
  // room itself is gone when FlushLobbies reads it.
  if (room.listed) space.endedListed.push_back(room.name);
  // The queue would otherwise hold a pointer to freed memory for the next flush. LeaveRoomNow
  // marks the room just before it comes here, so this is the normal case.
  if (room.dirty) std::erase(space.dirty, &room);
  if (link_) link_->RoomEnded(space.gameVersion, room.name);
  if (log_.enabled(LogLevel::Info))
    log_.Write(LogLevel::Info, "SERVER: room " + net::EscapeForLog(room.name) + " ended");
  space.rooms.erase(room.name);  // `room` is gone from here on
  --roomCount_;
  stats_.rooms = roomCount_;
  // With nobody of this version connected, nobody needs the ended-room notice either.
  if (space.rooms.empty() && space.sessions == 0) spaces_.erase(space.gameVersion);
}

// ---------------------------------------------------------------------------
// In a room

void RoomLogic::On(SessionId id, Session& s, const net::SetNickName& m, uint32_t) {
  if (!net::IsCleanName(m.nickName)) {
    Refuse(id, net::MsgKind::SetNickName, net::code::kBadArguments, "the nickname holds control characters");
    return;
  }
  // Stored in the session as well, so a name changed outside a room is used for the next join.
  // Inside a room the sender gets the notice too.
  s.nickName = m.nickName;
  if (!s.room) return;
  if (Player* p = FindPlayer(*s.room, s.actor)) p->nickName = m.nickName;
  SendToRoom(*s.room, net::NickNameChanged{s.actor, m.nickName}, -1);
}

void RoomLogic::On(SessionId id, Session& s, const net::SetPlayerProperties& m, uint32_t) {
  Room& room = *s.room;
  // Actor 0 stands for the sender itself; its own number is accepted as well.
  if (m.actorNumber != 0 && m.actorNumber != s.actor) {
    if (log_.enabled(LogLevel::Warning)) {
      log_.Write(LogLevel::Warning,
                 "SERVER: refused " + Who(id) + " setting the properties of actor " + std::to_string(m.actorNumber));
    }
    Refuse(id, net::MsgKind::SetPlayerProperties, net::code::kNotAllowed, "only your own player's properties");
    return;
  }
  Player* p = FindPlayer(room, s.actor);
  assert(p);
  // New keys are counted before anything is written, so the whole change is applied or none of it.
  // With 3 properties held and 2 changes, one of them to a known key, the check is made for 3 + 1
  // = 4.
  size_t added = 0;
  for (const auto& change : m.changes) {
    const bool known = std::any_of(p->properties.begin(), p->properties.end(),
                                   [&](const auto& prop) { return prop.first == change.first; });
    if (!known) ++added;
  }
  if (p->properties.size() + added > net::limits::kMaxProperties) {
    Refuse(id, net::MsgKind::SetPlayerProperties, net::code::kBadArguments,
           "a player holds at most " + std::to_string(net::limits::kMaxProperties) + " properties");
    return;
  }
  for (const auto& change : m.changes) {
    auto it = std::find_if(p->properties.begin(), p->properties.end(),
                           [&](const auto& prop) { return prop.first == change.first; });
    if (it != p->properties.end()) {
      it->second = change.second;
    } else {
      p->properties.push_back(change);
    }
  }
  auto& out = Hold<net::PlayerPropertiesChanged>(outgoing_);
  out.actorNumber = s.actor;
  out.changes = m.changes;
  SendToRoom(room, outgoing_, -1);
}

void RoomLogic::On(SessionId id, Session& s, const net::SetRoomFlags& m, uint32_t) {
  Room& room = *s.room;
  if (room.master != s.actor) {
    if (log_.enabled(LogLevel::Warning)) {
      log_.Write(LogLevel::Warning, "SERVER: refused " + Who(id) + " changing the room: not the master");
    }
    Refuse(id, net::MsgKind::SetRoomFlags, net::code::kNotAllowed, "only the room master closes or hides the room");
    return;
  }
  // Either flag may be missing from the request and then keeps its value; the broadcast carries
  // both as they now stand.
  if (m.isOpen) room.isOpen = *m.isOpen;
  if (m.isVisible) room.isVisible = *m.isVisible;
  if (log_.enabled(LogLevel::Info)) {
    log_.Write(LogLevel::Info, "SERVER: room " + net::EscapeForLog(room.name) + " is now " +
                                   (room.isOpen ? "open" : "closed") + " and " +
                                   (room.isVisible ? "visible" : "hidden"));
  }
  SendToRoom(room, net::RoomFlagsChanged{room.isOpen, room.isVisible}, -1);
  MarkDirty(room);
}

void RoomLogic::On(SessionId id, Session& s, const net::RemovePlayer& m, uint32_t nowMs) {
  Room& room = *s.room;
  if (room.master != s.actor) {
    Refuse(id, net::MsgKind::RemovePlayer, net::code::kNotAllowed, "only the room master removes a player");
    return;
  }
  const Player* target = FindPlayer(room, m.actorNumber);
  if (!target || !target->active() || m.actorNumber == s.actor) {
    Refuse(id, net::MsgKind::RemovePlayer, net::code::kNotAllowed, "no other active player with that number");
    return;
  }
  // Read before LeaveRoomNow, which erases the player and leaves `target` dangling. The room
  // itself survives the call, since the master who asked is still in it.
  const SessionId removed = target->session;
  if (log_.enabled(LogLevel::Info)) {
    log_.Write(LogLevel::Info, "SERVER: room " + net::EscapeForLog(room.name) + ": the master removes actor " +
                                   std::to_string(m.actorNumber));
  }
  LeaveRoomNow(room, m.actorNumber, false, nowMs);
  sessions_[removed].removedByMaster = true;
  Send(removed, net::LeftRoom{});
}

void RoomLogic::On(SessionId id, Session& s, const net::LoadLevel& m, uint32_t) {
  Room& room = *s.room;
  if (room.master != s.actor) {
    if (log_.enabled(LogLevel::Warning)) {
      log_.Write(LogLevel::Warning, "SERVER: refused " + Who(id) + " loading a level: not the master");
    }
    Refuse(id, net::MsgKind::LoadLevel, net::code::kNotAllowed, "only the room master loads a level");
    return;
  }
  // Kept in the room so that JoinedRoom can tell later joiners which level is loaded.
  room.level = {true, m.buildIndex, m.sceneName};
  // What was spawned or buffered for the old level went with it on every peer.
  ClearBuffer(room);
  if (log_.enabled(LogLevel::Info)) {
    log_.Write(LogLevel::Info, "SERVER: room " + net::EscapeForLog(room.name) + " loads level " +
                                   (m.buildIndex >= 0 ? std::to_string(m.buildIndex) : net::EscapeForLog(m.sceneName)));
  }
  SendToRoom(room, net::LevelLoadRequested{s.actor, m.buildIndex, m.sceneName}, id);
}

// The room's totals bind everyone, the master included. For 1000 items and 8 places the others may
// hold 1000 / 8 = 125 each; for 4 items and 10 places the quotient is 0 and the lower bound lets
// each have one. The share follows maxPlayers, so it does not shrink as players join.
bool RoomLogic::BufferHasRoom(const Room& room, const Player& sender, size_t bytes) const {
  if (room.buffer.size() >= config_.maxBufferedItems || room.bufferBytes + bytes > config_.maxBufferedBytes) {
    return false;
  }
  if (sender.actor == room.master) return true;
  // Everyone else has a share, so the master's set-up always finds room.
  const size_t players = std::max<size_t>(room.maxPlayers, 1);
  return sender.bufferedItems < std::max<size_t>(config_.maxBufferedItems / players, 1) &&
         sender.bufferedBytes + bytes <= config_.maxBufferedBytes / players;
}

// Gives the item's share back to whoever buffered it, who need not be the owner of the view. A
// sender who has left has no share to correct. room.bufferBytes is the caller's to adjust.
void RoomLogic::ForgetBufferedItem(Room& room, const BufferedItem& item) {
  if (Player* sender = FindPlayer(room, item.senderActor)) {
    sender->bufferedItems -= 1;
    sender->bufferedBytes -= item.bytes.size();
  }
}

void RoomLogic::ClearBuffer(Room& room) {
  room.buffer.clear();
  room.bufferBytes = 0;
  // The shares have to go to zero along with the buffer, or players would be refused for items
  // that no longer exist.
  for (auto& p : room.players) p.bufferedItems = p.bufferedBytes = 0;
}

// Stores what encoded_ holds at the moment, so the message must have been encoded just before. On
// success encoded_ is untouched and can go out next; on failure Refuse has overwritten it and the
// caller must stop.
bool RoomLogic::BufferEncoded(SessionId id, Session& s, net::MsgKind kind, bool isSpawn, int32_t viewId,
                              const std::string& what) {
  Room& room = *s.room;
  Player* sender = FindPlayer(room, s.actor);
  assert(sender);
  if (!BufferHasRoom(room, *sender, encoded_.size())) {
    if (log_.enabled(LogLevel::Warning)) {
      log_.Write(LogLevel::Warning,
                 "SERVER: room " + net::EscapeForLog(room.name) + ": buffer full, refused " + what + " of " + Who(id));
    }
    Refuse(id, kind, net::code::kBufferFull, "the room's buffer of calls and spawns is full");
    return false;
  }
  room.buffer.push_back({isSpawn, s.actor, viewId, encoded_});
  room.bufferBytes += encoded_.size();
  sender->bufferedItems += 1;
  sender->bufferedBytes += encoded_.size();
  return true;
}

void RoomLogic::On(SessionId id, Session& s, const net::SendRpc& m, uint32_t nowMs) {
  Room& room = *s.room;
  if (!net::ValidateArgs(m.args)) {
    Fault(id, "malformed arguments of the call " + net::EscapeForLog(m.method), nowMs);
    return;
  }
  auto& out = Hold<net::RpcReceived>(outgoing_);
  out.senderActor = s.actor;
  out.serverTimeMs = nowMs;
  out.viewId = m.viewId;
  out.method = m.method;
  out.args = m.args;
  // Judged here, now: a receiver that gets the call later (from the buffer, after the
  // master changed) cannot tell any more who the master was when it was sent.
  out.senderWasMaster = room.master == s.actor;
  if (!net::Encode(outgoing_, encoded_)) {
    Fault(id, "a call that does not fit a message", nowMs);
    return;
  }
  const bool echo = net::EchoesToSender(m.delivery);
  // Counts the copies the server will send. With 4 active players a call to the others costs 3
  // times its size, one echoed to the sender 4 times, and one to a single player is charged once
  // even if that player turns out to be gone.
  const size_t receivers = m.delivery == net::RpcDelivery::OnePlayer ? 1 : ActiveOthers(room, id) + (echo ? 1 : 0);
  if (!TakeRelay(s, encoded_.size(), receivers, nowMs)) {
    CloseSession(id, net::DisconnectReason::RateLimited,
                 "its calls would have the server relay more than " +
                     std::to_string(static_cast<int64_t>(config_.relayBytesPerSecond)) + " bytes a second",
                 nowMs);
    return;
  }
  switch (m.delivery) {
    // Buffered before it is relayed: when the buffer is full, nobody gets the call, and players
    // present and players joining later do not end up with different states.
    case net::RpcDelivery::AllBuffered:
    case net::RpcDelivery::AllBufferedViaServer:
      if (!BufferEncoded(id, s, net::MsgKind::SendRpc, false, m.viewId, "the call " + net::EscapeForLog(m.method)))
        return;
      [[fallthrough]];
    case net::RpcDelivery::All:
    case net::RpcDelivery::AllViaServer:
      // The sender ran an All call itself; the others wait for their copy, the sender too.
      SendBytesToRoom(room, net::kChannelReliable, encoded_, echo ? -1 : id);
      break;
    case net::RpcDelivery::OnePlayer: {
      Player* target = FindPlayer(room, m.targetActor);
      if (!target || !target->active()) {
        // The player left a moment ago: the call finds no receiver, as if it had
        // arrived after the leave.
        if (log_.enabled(LogLevel::Debug)) {
          log_.Write(LogLevel::Debug, "SERVER: dropped a call to absent actor " + std::to_string(m.targetActor));
        }
        return;
      }
      transport_.Send(target->session, net::kChannelReliable, encoded_);
      ++stats_.messagesOut;
      break;
    }
  }
  // Counts the call once, however many receivers it had; messagesOut counts the copies.
  ++stats_.relayed;
}

void RoomLogic::On(SessionId id, Session& s, const net::Spawn& m, uint32_t nowMs) {
  Room& room = *s.room;
  // A client picks its own view ids, but only within the range of its actor number, so two players
  // cannot choose the same one. The multiples of kViewIdsPerActor themselves are not accepted.
  if (net::ViewOwnerActor(m.viewId) != s.actor || m.viewId % net::kViewIdsPerActor == 0) {
    Refuse(id, net::MsgKind::Spawn, net::code::kBadArguments,
           "view " + std::to_string(m.viewId) + " is outside your range");
    return;
  }
  // The room's buffer is also the record of its live spawns: a spawn stays in it until it is
  // despawned, its owner leaves or a level is loaded. A separate list is not kept.
  const bool used = std::any_of(room.buffer.begin(), room.buffer.end(),
                                [&](const BufferedItem& item) { return item.isSpawn && item.viewId == m.viewId; });
  if (used) {
    Refuse(id, net::MsgKind::Spawn, net::code::kBadArguments, "view " + std::to_string(m.viewId) + " is in use");
    return;
  }
  auto& out = Hold<net::Spawned>(outgoing_);
  out.ownerActor = s.actor;
  out.serverTimeMs = nowMs;
  out.viewId = m.viewId;
  out.templateName = m.templateName;
  out.position = m.position;
  out.rotation = m.rotation;
  if (!net::Encode(outgoing_, encoded_)) {
    Fault(id, "a spawn that does not fit a message", nowMs);
    return;
  }
  // A spawn that cannot be buffered is not relayed either, since later joiners and Despawn would
  // know nothing of it.
  if (!BufferEncoded(id, s, net::MsgKind::Spawn, true, m.viewId, "a spawn")) return;
  SendBytesToRoom(room, net::kChannelReliable, encoded_, id);
}

void RoomLogic::On(SessionId id, Session& s, const net::Despawn& m, uint32_t) {
  Room& room = *s.room;
  auto it = std::find_if(room.buffer.begin(), room.buffer.end(),
                         [&](const BufferedItem& item) { return item.isSpawn && item.viewId == m.viewId; });
  if (it == room.buffer.end() || it->senderActor != s.actor) {
    if (log_.enabled(LogLevel::Warning)) {
      log_.Write(LogLevel::Warning, "SERVER: refused " + Who(id) + " removing view " + std::to_string(m.viewId) +
                                        ": not one of its spawns");
    }
    Refuse(id, net::MsgKind::Despawn, net::code::kNotAllowed, "not one of your spawns");
    return;
  }
  size_t removedBytes = 0;
  // Takes out the spawn and all calls buffered on its view, including those of other players,
  // whose shares are given back. `it` is invalid from here on.
  std::erase_if(room.buffer, [&](const BufferedItem& item) {
    const bool gone = item.viewId == m.viewId;
    if (gone) {
      removedBytes += item.bytes.size();
      ForgetBufferedItem(room, item);
    }
    return gone;
  });
  room.bufferBytes -= removedBytes;
  SendToRoom(room, net::Despawned{m.viewId}, id);
}

void RoomLogic::On(SessionId id, Session& s, const net::SendState& m, uint32_t nowMs) {
  if (!s.room) return;  // overtook a LeaveRoom on the other channel
  Room& room = *s.room;
  const int32_t owner = net::ViewOwnerActor(m.viewId);
  // A view with owner 0 belongs to no player, and its state is accepted from the current master.
  // Other mismatches are dropped without an answer, since states may still be on their way when
  // the master changes.
  if (owner != s.actor && !(owner == 0 && room.master == s.actor)) {
    if (log_.enabled(LogLevel::Debug)) {
      log_.Write(LogLevel::Debug, "SERVER: dropped the state of view " + std::to_string(m.viewId) + " from " + Who(id));
    }
    return;
  }
  // States are not buffered: a player who joins later gets the next one instead.
  auto& out = Hold<net::StateReceived>(outgoing_);
  out.senderActor = s.actor;
  out.viewId = m.viewId;
  out.data.assign(m.data.begin(), m.data.end());
  if (!net::Encode(outgoing_, encoded_)) return;
  // Positions come again a moment later: over the budget one is only dropped.
  if (!TakeRelay(s, encoded_.size(), ActiveOthers(room, id), nowMs)) return;
  SendBytesToRoom(room, net::kChannelUnreliable, encoded_, id);
  ++stats_.relayed;
}

// ---------------------------------------------------------------------------
// Timers

void RoomLogic::Tick(uint32_t nowMs) {
  if (nowMs - lastTickMs_ < kTickIntervalMs) return;
  lastTickMs_ = nowMs;
  // Silence counts up to the moment the server had read all that reached it: what sits
  // unread in the socket while the server is busy is not the client's fault.
  const uint32_t judgedAt = caughtUpMs_;
  // Cleared before the loop and set again by any session that still has to wait, so ticks with no
  // list pending skip that test.
  const bool due = fullListsDue_;
  fullListsDue_ = false;
  for (SessionId id = 0; id < static_cast<SessionId>(sessions_.size()); ++id) {
    Session& s = sessions_[id];
    if (s.state != Session::State::AwaitingHello && s.state != Session::State::Ready) continue;
    // A client may have been heard after the moment of judgement: with judgedAt 1000 and
    // lastHeardMs 1040 the unsigned difference would be 4294967256. Read as signed it is -40,
    // which counts as no silence.
    const uint32_t silent = static_cast<int32_t>(judgedAt - s.lastHeardMs) > 0 ? judgedAt - s.lastHeardMs : 0;
    if (silent > config_.heartbeatTimeoutMs) {
      CloseSession(id, net::DisconnectReason::Timeout, "no heartbeat for " + std::to_string(silent) + " ms", nowMs);
      continue;
    }
    if (due && s.fullListDue) {
      if (nowMs - s.fullListAtMs >= config_.fullListIntervalMs) {
        SendFullList(id, s, nowMs);
      } else {
        fullListsDue_ = true;
      }
    }
  }
  // Inactive slots whose time ran out. Collected first: ending a room changes the maps.
  std::vector<std::pair<Room*, int32_t>> expired;
  for (auto& [version, space] : spaces_) {
    for (auto& [name, room] : space->rooms) {
      if (room->inactiveCount == 0) continue;
      for (const auto& p : room->players) {
        if (p.inactive && nowMs - p.inactiveSinceMs >= config_.playerTtlMs) expired.emplace_back(room.get(), p.actor);
      }
    }
  }
  for (size_t i = 0; i < expired.size(); ++i) {
    Room& room = *expired[i].first;
    Player* p = FindPlayer(room, expired[i].second);
    assert(p);
    if (log_.enabled(LogLevel::Info)) {
      log_.Write(LogLevel::Info, "SERVER: room " + net::EscapeForLog(room.name) + ": the kept slot of actor " +
                                     std::to_string(p->actor) + " expired");
    }
    // No new master is needed here: a player who becomes inactive has already handed the role on
    // in LeaveRoomNow.
    RemovePlayerForGood(room, static_cast<size_t>(p - room.players.data()));
    MarkDirty(room);
    // Later entries for the same room stay valid unless the room ends, which happens
    // only with its last player, so with its last entry.
    const bool last = i + 1 == expired.size() || expired[i + 1].first != &room;
    if (last) EndRoomIfEmpty(room);
  }
}

// Drops everything at once instead of closing sessions one by one, so no player is told of the
// others leaving and no slot is kept.
void RoomLogic::CloseAll() {
  for (SessionId id = 0; id < static_cast<SessionId>(sessions_.size()); ++id) {
    Session& s = sessions_[id];
    if (s.state != Session::State::AwaitingHello && s.state != Session::State::Ready) continue;
    // Reset before spaces_ is cleared, so no session is left pointing at a freed room or space.
    // The slots wait in Closing for their disconnect.
    s = Session{};
    s.state = Session::State::Closing;
    transport_.Close(id, net::DisconnectReason::ServerShutdown);
  }
  sessionCount_ = 0;
  roomCount_ = 0;
  spaces_.clear();
  identities_.clear();
  addresses_.clear();
  stats_.sessions = 0;
  stats_.rooms = 0;
}

// ---------------------------------------------------------------------------
// Sending

void RoomLogic::Send(SessionId to, const net::ServerMessage& message) {
  if (!net::Encode(message, encoded_)) {
    log_.Write(LogLevel::Error,
               "SERVER: a " + std::string(net::MsgKindName(net::KindOf(message))) + " message did not encode");
    return;
  }
  transport_.Send(to, net::ChannelOf(net::KindOf(message)), encoded_);
  ++stats_.messagesOut;
}

// Encodes once for all receivers and leaves out the session `except`; -1 leaves out nobody, as no
// session has that number.
void RoomLogic::SendToRoom(const Room& room, const net::ServerMessage& message, SessionId except) {
  if (!net::Encode(message, encoded_)) {
    log_.Write(LogLevel::Error,
               "SERVER: a " + std::string(net::MsgKindName(net::KindOf(message))) + " message did not encode");
    return;
  }
  SendBytesToRoom(room, net::ChannelOf(net::KindOf(message)), encoded_, except);
}

// Refills targets_ for each call and passes over kept slots, which have no connection. Relays call
// it directly with bytes they have already encoded and buffered.
void RoomLogic::SendBytesToRoom(const Room& room, uint8_t channel, std::span<const uint8_t> bytes, SessionId except) {
  targets_.clear();
  for (const auto& p : room.players) {
    if (p.active() && p.session != except) targets_.push_back(p.session);
  }
  if (targets_.empty()) return;
  transport_.SendMany(targets_, channel, bytes);
  stats_.messagesOut += static_cast<int64_t>(targets_.size());
}

// Answers a request that was understood but not granted. The session stays open and keeps its
// room, unlike after Fault.
void RoomLogic::Refuse(SessionId to, net::MsgKind operation, int32_t code, std::string_view message) {
  Send(to, net::OperationRefused{operation, code, std::string(message)});
}

}  // namespace server
