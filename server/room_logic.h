#pragma once
// The rules of the room server, apart from the socket: sessions, the lobbies of each
// matchmaking version, rooms, players, the relay and the buffers. RoomServer feeds it
// the host's events and gives it a Transport to answer through.

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/protocol.h"
#include "server/directory_link.h"
#include "server/room_server.h"

namespace server {

// A session is the slot of its ENet peer; the host hands out slots, the logic keeps one
// Session per slot, sized once at start.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual void Send(SessionId to, uint8_t channel, std::span<const uint8_t> bytes) = 0;
  // One packet shared by every receiver.
  virtual void SendMany(std::span<const SessionId> to, uint8_t channel, std::span<const uint8_t> bytes) = 0;
  // Ends the peer's connection with the reason as disconnect data.
  virtual void Close(SessionId session, net::DisconnectReason reason) = 0;
};
// A transport that finds a peer's outgoing queue over ServerConfig::maxOutgoingBytes
// tells the logic with OnSendQueueFull once it is safe to (not from inside a Send).

class Logger {
 public:
  Logger(LogLevel level, LogFn sink);
  bool enabled(LogLevel level) const { return level >= level_; }
  void Write(LogLevel level, std::string_view line) const;

 private:
  LogLevel level_;
  LogFn sink_;
};

class RoomLogic {
 public:
  RoomLogic(const ServerConfig& config, size_t sessionSlots, Transport& transport, const Logger& log,
            ServerStats& stats);
  ~RoomLogic();

  // `address` is the peer's IP: the per-address bounds count by it.
  void OnConnect(SessionId id, uint32_t nowMs, std::string_view address);
  void OnReceive(SessionId id, std::span<const uint8_t> bytes, uint32_t nowMs);
  // The peer is gone (it disconnected, or ENet gave up on it).
  void OnDisconnect(SessionId id, uint32_t nowMs);
  // The peer does not take what is sent to it: close it before it holds the memory.
  void OnSendQueueFull(SessionId id, size_t queuedBytes, uint32_t nowMs);
  // Everything that had reached the server by nowMs has been read. Silence counts only
  // up to this moment, so a server that falls behind does not blame its clients for it.
  void NoteCaughtUp(uint32_t nowMs) { caughtUpMs_ = nowMs; }
  // The peer's transport heard from it at `atMs` (an acknowledgement, a datagram held
  // for a lost one before it): it is alive even when no whole message got through. Only
  // for a while: a client that sends no message at all for four timeouts is closed all
  // the same, however well its transport answers.
  void NoteHeard(SessionId id, uint32_t atMs) {
    Session& s = sessions_[static_cast<size_t>(id)];
    if (s.state != Session::State::Ready || atMs - s.lastMessageMs > 4 * config_.heartbeatTimeoutMs) return;
    if (static_cast<int32_t>(atMs - s.lastHeardMs) > 0) s.lastHeardMs = atMs;
  }
  // Heartbeats, inactive slots and delayed full room lists; cheap enough to call every
  // poll.
  void Tick(uint32_t nowMs);
  // Sends the lobby lists their changes since the last flush.
  void FlushLobbies();
  // Closes every session for a shutdown.
  void CloseAll();

  int sessionCount() const { return sessionCount_; }

  // Shared room directory (several servers, one lobby): set once before traffic.
  void SetDirectoryLink(RoomDirectoryLink* link) { link_ = link; }
  // The link's later answers. Each checks that the session is still the one that
  // asked (same user, still out of a room) and does nothing otherwise.
  void ResumeCreate(SessionId id, const std::string& userId, const net::CreateRoom& m);
  void ResumeJoin(SessionId id, const std::string& userId, const net::JoinRoom& m);
  void FailCreate(SessionId id, const std::string& userId, int32_t code, const std::string& message);
  void SendRedirect(SessionId id, const std::string& userId, const net::Redirect& redirect);
  bool HasRoom(const std::string& version, const std::string& name) const;

 private:
  struct Room;
  struct Space;

  struct Session {
    enum class State : uint8_t { Free, AwaitingHello, Ready, Closing };
    State state = State::Free;
    uint32_t lastHeardMs = 0;
    uint32_t lastMessageMs = 0;  // the last whole message (lastHeardMs may be the transport's)
    uint32_t connectedMs = 0;
    double tokens = 0;
    uint32_t tokensAtMs = 0;
    double relayBytes = 0;  // what it may still make the server relay
    uint32_t relayAtMs = 0;
    uint32_t lastPongMs = 0;
    double pingTokens = 0;
    uint32_t pingsAtMs = 0;
    bool ponged = false;
    std::string userId;
    std::string nickName;
    std::string address;
    Space* space = nullptr;  // the matchmaking version's lobby and rooms
    bool inLobby = false;
    bool fullListDue = false;  // in the lobby, waiting for its full list
    bool sentFullList = false;
    uint32_t fullListAtMs = 0;
    Room* room = nullptr;
    int32_t actor = 0;
    // The master took it out of its room: what it sent for the room before it heard so
    // is dropped, not held against it.
    bool removedByMaster = false;
  };

  struct Player {
    int32_t actor = 0;
    std::string userId;
    std::string nickName;
    std::string address;  // of the session that holds (or last held) the slot
    net::Properties properties;
    size_t bufferedItems = 0;  // its share of the room's buffer
    size_t bufferedBytes = 0;
    SessionId session = -1;  // -1 while inactive or on its way out
    bool inactive = false;   // its slot is kept for it
    uint32_t inactiveSinceMs = 0;
    bool active() const { return session >= 0; }
  };

  struct BufferedItem {
    bool isSpawn = false;
    int32_t senderActor = 0;
    int32_t viewId = 0;
    std::vector<uint8_t> bytes;  // the encoded RpcReceived or Spawned
  };

  struct Room {
    std::string name;
    std::string creatorAddress;
    Space* space = nullptr;
    uint8_t maxPlayers = 0;
    bool isOpen = true;
    bool isVisible = true;
    net::Properties properties;
    std::vector<std::string> lobbyKeys;
    std::vector<Player> players;  // in actor order
    int32_t nextActor = 1;
    int32_t master = 0;
    std::deque<BufferedItem> buffer;
    size_t bufferBytes = 0;
    net::LevelInfo level;
    bool listed = false;  // as the lobbies last heard
    bool dirty = false;
    int inactiveCount = 0;
  };

  struct Space {
    std::string gameVersion;
    std::unordered_map<std::string, std::unique_ptr<Room>> rooms;
    std::vector<SessionId> lobby;
    std::vector<Room*> dirty;
    std::vector<std::string> endedListed;  // rooms that ended while listed
    int sessions = 0;                      // connected with this version
  };

  // A user id with the secret that proves it, while a session or a kept slot has it.
  struct Identity {
    std::string resumeToken;
    SessionId session = -1;
    int keptSlots = 0;
  };
  // What one address holds.
  struct AddressUse {
    int sessions = 0;
    int rooms = 0;
    int keptSlots = 0;
  };

  // One handler per client message kind, picked by OnReceive from the decoded type.
  void On(SessionId id, Session& s, const net::Hello& m, uint32_t nowMs);
  void On(SessionId id, Session& s, const net::Ping& m, uint32_t nowMs);
  void On(SessionId id, Session& s, const net::JoinLobby& m, uint32_t nowMs);
  void On(SessionId id, Session& s, const net::LeaveLobby& m, uint32_t nowMs);
  void On(SessionId id, Session& s, const net::CreateRoom& m, uint32_t nowMs);
  void On(SessionId id, Session& s, const net::JoinRoom& m, uint32_t nowMs);
  void On(SessionId id, Session& s, const net::LeaveRoom& m, uint32_t nowMs);
  void On(SessionId id, Session& s, const net::SetNickName& m, uint32_t nowMs);
  void On(SessionId id, Session& s, const net::SendState& m, uint32_t nowMs);
  // These act on the session's room; OnReceive refuses them outside one.
  void On(SessionId id, Session& s, const net::SetPlayerProperties& m, uint32_t nowMs);
  void On(SessionId id, Session& s, const net::SetRoomFlags& m, uint32_t nowMs);
  void On(SessionId id, Session& s, const net::LoadLevel& m, uint32_t nowMs);
  void On(SessionId id, Session& s, const net::RemovePlayer& m, uint32_t nowMs);
  void On(SessionId id, Session& s, const net::SendRpc& m, uint32_t nowMs);
  void On(SessionId id, Session& s, const net::Spawn& m, uint32_t nowMs);
  void On(SessionId id, Session& s, const net::Despawn& m, uint32_t nowMs);
  // The work of CreateRoom and JoinRoom, run again when the shared directory answers.
  // `placed`: the directory has claimed the name for this server; `lookedUp`: it found
  // the name nowhere else.
  void HandleCreateRoom(SessionId id, Session& s, const net::CreateRoom& m, bool placed = false);
  void HandleJoinRoom(SessionId id, Session& s, const net::JoinRoom& m, bool lookedUp = false);
  bool AwaitsDirectory(SessionId id, const std::string& userId) const;

  // Closes a session for a fault or an end, with a log line naming the reason.
  void CloseSession(SessionId id, net::DisconnectReason reason, std::string_view why, uint32_t nowMs);
  void Fault(SessionId id, std::string_view why, uint32_t nowMs);
  void DetachSession(SessionId id, bool asInactive, uint32_t nowMs);
  void RemoveFromLobby(SessionId id, Session& s);
  bool TakeToken(Session& s, uint32_t nowMs);
  // Charges `bytes` sent to `receivers` peers to the sender's relay budget.
  bool TakeRelay(Session& s, size_t bytes, size_t receivers, uint32_t nowMs);
  size_t ActiveOthers(const Room& room, SessionId except) const;
  // The session's slot ends: its address and identity let go of it.
  void ReleaseSession(SessionId id, Session& s);
  void SlotKept(const Player& p);
  void SlotReleased(const Player& p);
  void ForgetIdentityIfUnused(const std::string& userId);
  void ForgetAddressIfUnused(const std::string& address);
  bool MayKeepSlot(const Player& p) const;
  void SendFullList(SessionId id, Session& s, uint32_t nowMs);
  void ForgetBufferedItem(Room& room, const BufferedItem& item);

  // Rooms.
  Player* FindPlayer(Room& room, int32_t actor);
  void EnterRoom(SessionId id, Session& s, Room& room, Player& player, bool created, bool rejoined);
  void LeaveRoomNow(Room& room, int32_t actor, bool asInactive, uint32_t nowMs);
  void RemovePlayerForGood(Room& room, size_t index);
  void PickMaster(Room& room);
  void EndRoomIfEmpty(Room& room);
  void MarkDirty(Room& room);
  bool IsListable(const Room& room) const;
  net::RoomListEntry EntryOf(const Room& room) const;
  bool BufferHasRoom(const Room& room, const Player& sender, size_t bytes) const;
  // Keeps the encoded message in the room's buffer for later joiners; false (refused to
  // the sender, logged) when the buffer is full.
  bool BufferEncoded(SessionId id, Session& s, net::MsgKind kind, bool isSpawn, int32_t viewId,
                     const std::string& what);
  void ClearBuffer(Room& room);

  // Sending.
  void Send(SessionId to, const net::ServerMessage& message);
  // To every active player of the room except `except` (-1: nobody excepted).
  void SendToRoom(const Room& room, const net::ServerMessage& message, SessionId except);
  void SendBytesToRoom(const Room& room, uint8_t channel, std::span<const uint8_t> bytes, SessionId except);
  void Refuse(SessionId to, net::MsgKind operation, int32_t code, std::string_view message);
  void SendRoomList(SessionId to, std::span<const net::RoomListEntry> entries, bool fullList);

  std::string Who(SessionId id) const;
  std::string NewUserId();

  const ServerConfig& config_;
  Transport& transport_;
  const Logger& log_;
  ServerStats& stats_;
  std::vector<Session> sessions_;
  int sessionCount_ = 0;
  std::unordered_map<std::string, std::unique_ptr<Space>> spaces_;
  std::unordered_map<std::string, Identity> identities_;
  std::unordered_map<std::string, AddressUse> addresses_;
  int roomCount_ = 0;
  uint32_t lastTickMs_ = 0;
  uint32_t caughtUpMs_ = 0;
  bool fullListsDue_ = false;
  RoomDirectoryLink* link_ = nullptr;

  // Scratch, reused so that the relay path does not allocate in steady state.
  net::ClientMessage incoming_;
  net::ServerMessage outgoing_;
  std::vector<uint8_t> encoded_;
  std::vector<SessionId> targets_;
};

}  // namespace server
