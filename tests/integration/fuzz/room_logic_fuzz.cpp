// libFuzzer entry for the room server's rules as a state machine: the input is a script
// of connections, disconnections, messages (well-formed ones built from the bytes, and
// raw bytes), clock steps and full send queues for up to eight sessions on three
// addresses. Whatever the order, the logic must not crash, must keep its session count
// true, must send only what decodes, and must send nothing to a session it closed.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "server/room_logic.h"

namespace {

[[noreturn]] void Broken() { std::abort(); }

constexpr int kSessions = 8;

enum class Peer : uint8_t { Free, Connected, Closing };

class Fake final : public server::Transport {
 public:
  Peer peers[kSessions] = {};
  std::vector<server::SessionId> closing;
  std::string lastUserId[kSessions];
  std::string lastToken[kSessions];

  void Send(server::SessionId to, uint8_t, std::span<const uint8_t> bytes) override { Deliver(to, bytes); }
  void SendMany(std::span<const server::SessionId> to, uint8_t, std::span<const uint8_t> bytes) override {
    for (server::SessionId id : to) Deliver(id, bytes);
  }
  void Close(server::SessionId id, net::DisconnectReason) override {
    if (peers[id] != Peer::Connected) Broken();  // closed twice, or never open
    peers[id] = Peer::Closing;
    closing.push_back(id);
  }

 private:
  void Deliver(server::SessionId to, std::span<const uint8_t> bytes) {
    if (to < 0 || to >= kSessions || peers[to] != Peer::Connected) Broken();
    net::ServerMessage m;
    if (!net::Decode(bytes, m)) Broken();
    if (auto* w = std::get_if<net::Welcome>(&m)) {
      lastUserId[to] = w->userId;
      lastToken[to] = w->resumeToken;
    }
  }
};

class Script {
 public:
  explicit Script(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool more() const { return pos_ < bytes_.size(); }
  uint8_t Byte() { return pos_ < bytes_.size() ? bytes_[pos_++] : 0; }
  std::span<const uint8_t> Take(size_t n) {
    n = std::min(n, bytes_.size() - pos_);
    auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

// A well-formed client message chosen and filled from the script, so that the fuzzer
// reaches rooms, buffers and slots instead of stopping at the decoder.
net::ClientMessage MessageFrom(Script& s, const Fake& fake, int session) {
  const std::string room = "r" + std::to_string(s.Byte() % 3);
  const int32_t actor = s.Byte() % 5;
  const int32_t viewId = actor * net::kViewIdsPerActor + s.Byte() % 4;
  switch (s.Byte() % 17) {
    case 0: {
      // A fresh Hello, or one presenting some session's identity, right or wrong.
      const int other = s.Byte() % kSessions;
      const bool withToken = s.Byte() & 1;
      return net::Hello{net::kProtocolVersion, s.Byte() & 1 ? "4" : "5", fake.lastUserId[other], "n",
                        withToken ? fake.lastToken[other] : std::string()};
    }
    case 1: return net::Ping{s.Byte()};
    case 2: return net::JoinLobby{};
    case 3: return net::LeaveLobby{};
    case 4: {
      net::CreateRoom m{room, static_cast<uint8_t>(s.Byte() % 5), static_cast<bool>(s.Byte() & 1), true, {}, {}, {}};
      if (s.Byte() & 1) {
        m.roomProperties = {{"Imp", std::string(s.Byte(), 'x')}};
        m.lobbyKeys = {"Imp"};
      }
      return m;
    }
    case 5: return net::JoinRoom{room, {}, (s.Byte() & 1) != 0};
    case 6: return net::LeaveRoom{static_cast<bool>(s.Byte() & 1)};
    case 7: return net::SetNickName{"nick" + std::to_string(session)};
    case 8: return net::SetPlayerProperties{actor, {{"k" + std::to_string(s.Byte() % 20), int32_t{1}}}};
    case 9: return net::SetRoomFlags{static_cast<bool>(s.Byte() & 1), std::nullopt};
    case 10: return net::LoadLevel{14, ""};
    case 11:
    case 12: {
      std::vector<uint8_t> args;
      (void)net::EncodeArgs(std::vector<net::Arg>{int32_t{s.Byte()}}, args);
      return net::SendRpc{viewId, "m", static_cast<net::RpcDelivery>(s.Byte() % 5), actor, args};
    }
    case 13: return net::Spawn{viewId, "t", {}, {}};
    case 14: return net::Despawn{viewId};
    case 15: return net::RemovePlayer{actor};
    default: return net::SendState{viewId, std::vector<uint8_t>(28, 0)};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  server::ServerConfig config;
  config.maxBufferedItems = 8;
  config.maxSessionsPerAddress = 3;
  config.maxRoomsPerAddress = 2;
  config.maxKeptSlotsPerUser = 1;
  config.maxKeptSlotsPerAddress = 2;
  config.playerTtlMs = 500;
  config.maxRooms = 4;
  server::Logger log(server::LogLevel::Off, nullptr);
  server::ServerStats stats;
  Fake fake;
  server::RoomLogic logic(config, kSessions, fake, log, stats);
  uint32_t now = 1000;
  Script s(std::span<const uint8_t>(data, size));
  std::vector<uint8_t> bytes;
  while (s.more()) {
    const uint8_t op = s.Byte();
    const int id = s.Byte() % kSessions;
    switch (op % 7) {
      case 0:
        if (fake.peers[id] == Peer::Free) {
          fake.peers[id] = Peer::Connected;
          logic.OnConnect(id, now, "10.0.0." + std::to_string(id % 3));
        }
        break;
      case 1:
        if (fake.peers[id] != Peer::Free) {
          fake.peers[id] = Peer::Free;
          std::erase(fake.closing, id);
          logic.OnDisconnect(id, now);
        }
        break;
      case 2:
      case 3:
        if (fake.peers[id] == Peer::Connected) {
          if (!net::Encode(MessageFrom(s, fake, id), bytes)) break;
          logic.OnReceive(id, bytes, now);
        }
        break;
      case 4:
        if (fake.peers[id] == Peer::Connected) {
          const auto raw = s.Take(s.Byte());
          logic.OnReceive(id, raw, now);
        }
        break;
      case 5: {
        now += 10u * s.Byte();
        if (s.Byte() & 1) logic.NoteCaughtUp(now);
        logic.Tick(now);
        logic.FlushLobbies();
        break;
      }
      default:
        if (fake.peers[id] == Peer::Connected) logic.OnSendQueueFull(id, 1 << 20, now);
        break;
    }
    // ENet's answer to a close: the peer's disconnect event, a moment later.
    if (s.Byte() & 1) {
      auto gone = std::move(fake.closing);
      fake.closing.clear();
      for (server::SessionId g : gone) {
        fake.peers[g] = Peer::Free;
        logic.OnDisconnect(g, now);
      }
    }
    int connected = 0;
    for (Peer p : fake.peers) connected += p == Peer::Connected ? 1 : 0;
    if (logic.sessionCount() != connected) Broken();
  }
  logic.CloseAll();
  return 0;
}
