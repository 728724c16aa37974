// What a match costs on the wire and how long a call "in server order" takes: three
// players in a room of the room server, on loopback or each through its own relay that
// loses 10 % of the datagrams and delays them 150 ms ± 30 ms (the impairment suite's).
//
// A match-like load: every player sends its pose 15 times a second (the transform
// sync's rate) and one such call a second, with its heartbeat. Latency: for each call,
// the time from its sending to its arrival at the last of the three peers (the sender's
// own copy included), p50 and p99. Load: the bytes each player's ENet host sends and
// receives a second (ENet's own headers and acknowledgements included), and the same
// with the 28 bytes of IP and UDP header of each datagram.
//
//   network_order_bench [--impaired] [--seconds S] [--quick] [--verbose]

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/protocol.h"
#include "server/room_server.h"
#include "tests/integration/impairment/impairment_relay.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  bool impaired = false;
  double seconds = 100;
  bool quick = false;
  bool verbose = false;  // the server's info lines too
};

// One player: a bare ENet client that speaks the protocol.
class Player {
 public:
  explicit Player(uint16_t port) {
    host_ = enet_host_create(nullptr, 1, net::kChannelCount, 0, 0);
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = port;
    peer_ = enet_host_connect(host_, &address, net::kChannelCount, 0);
  }
  ~Player() {
    if (peer_) enet_peer_disconnect_now(peer_, 0);
    enet_host_destroy(host_);
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  void Send(const net::ClientMessage& m) {
    std::vector<uint8_t> bytes;
    if (!net::Encode(m, bytes)) return;
    const uint8_t channel = net::ChannelOf(net::KindOf(m));
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(),
                                       channel == net::kChannelReliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    enet_peer_send(peer_, channel, p);
  }
  // Reads what arrived; `onMessage` sees each message.
  template <class F>
  void Pump(F&& onMessage) {
    const auto now = Clock::now();
    // The heartbeat, once Hello has gone: anything before it is a protocol error.
    if (connected && saidHello && now >= nextPing_) {
      Send(net::Ping{static_cast<uint32_t>(now.time_since_epoch().count() / 1000000)});
      nextPing_ = now + std::chrono::milliseconds(500);  // as the game's client, at the server's interval
    }
    ENetEvent e;
    while (enet_host_service(host_, &e, 0) > 0) {
      if (e.type == ENET_EVENT_TYPE_CONNECT) {
        connected = true;
      } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
        net::ServerMessage m;
        const bool ok = static_cast<bool>(net::Decode({e.packet->data, e.packet->dataLength}, m));
        enet_packet_destroy(e.packet);
        if (ok) onMessage(m);
      } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
        if (connected) std::fprintf(stderr, "a player lost its connection (reason %u)\n", e.data);
        connected = false;
      }
    }
    enet_host_flush(host_);
  }
  uint64_t sentBytes() const { return host_->totalSentData; }
  uint64_t receivedBytes() const { return host_->totalReceivedData; }
  uint64_t sentDatagrams() const { return host_->totalSentPackets; }
  uint64_t receivedDatagrams() const { return host_->totalReceivedPackets; }

  bool connected = false;
  bool saidHello = false;
  int actor = 0;

 private:
  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  Clock::time_point nextPing_{};
};

template <class Done>
bool PumpUntil(std::vector<std::unique_ptr<Player>>& players, Done done, double seconds,
               const std::function<void(size_t, net::ServerMessage&)>& onMessage) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    for (size_t i = 0; i < players.size(); ++i) players[i]->Pump([&](net::ServerMessage& m) { onMessage(i, m); });
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return done();
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

std::vector<uint8_t> SeqArgs(int32_t seq) {
  std::vector<uint8_t> out;
  const std::vector<net::Arg> args{seq};
  if (!net::EncodeArgs(args, out)) out.clear();
  return out;
}

int32_t SeqOf(const net::RpcReceived& m) {
  std::vector<net::Arg> args;
  if (!net::DecodeArgs(m.args, args) || args.empty() || !std::holds_alternative<int32_t>(args[0])) return -1;
  return std::get<int32_t>(args[0]);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--impaired") o.impaired = true;
    else if (a == "--seconds" && i + 1 < argc) o.seconds = std::stod(argv[++i]);
    else if (a == "--quick") o.quick = true;
    else if (a == "--verbose") o.verbose = true;
    else {
      std::fprintf(stderr, "usage: network_order_bench [--impaired] [--seconds S] [--quick] [--verbose]\n");
      return 2;
    }
  }
  if (o.quick) o.seconds = 3;
  if (enet_initialize() != 0) return 1;

  server::ServerConfig config;
  config.bindAddress = "127.0.0.1";
  config.port = 0;
  // A session closed under the load shows here.
  config.logLevel = o.verbose ? server::LogLevel::Info : server::LogLevel::Warning;
  server::RoomServer server(config);
  if (!server.StartThread()) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }
  const double patience = o.impaired ? 60 : 10;
  std::vector<std::unique_ptr<ImpairmentRelay>> relays;
  std::vector<std::unique_ptr<Player>> players;
  for (uint32_t i = 0; i < 3; ++i) {
    uint16_t port = server.port();
    if (o.impaired) {
      Impairment bad;
      bad.seed = 100 + i;
      relays.push_back(std::make_unique<ImpairmentRelay>(server.port(), bad));
      port = relays.back()->port();
    }
    players.push_back(std::make_unique<Player>(port));
  }

  // Connected, welcomed, one room.
  std::vector<int> welcomed(3, 0), joined(3, 0);
  // seq -> send time and arrivals
  struct Call {
    Clock::time_point sent;
    Clock::time_point last;
    int arrived = 0;
  };
  std::map<int32_t, Call> calls;
  auto onMessage = [&](size_t i, net::ServerMessage& m) {
    if (std::holds_alternative<net::Welcome>(m)) welcomed[i] = 1;
    if (auto* j = std::get_if<net::JoinedRoom>(&m)) {
      joined[i] = 1;
      players[i]->actor = j->localActorNumber;
    }
    if (auto* r = std::get_if<net::RpcReceived>(&m)) {
      auto it = calls.find(SeqOf(*r));
      if (it == calls.end()) return;
      it->second.arrived += 1;
      it->second.last = Clock::now();
    }
  };
  auto all = [](const std::vector<int>& v) { return std::all_of(v.begin(), v.end(), [](int x) { return x != 0; }); };
  if (!PumpUntil(
          players, [&] { return std::all_of(players.begin(), players.end(), [](auto& p) { return p->connected; }); },
          patience, onMessage)) {
    std::fprintf(stderr, "the players did not connect\n");
    return 1;
  }
  for (auto& p : players) {
    p->Send(net::Hello{net::kProtocolVersion, "4", "", "bench", ""});
    p->saidHello = true;
  }
  if (!PumpUntil(
          players, [&] { return all(welcomed); }, patience, onMessage)) {
    std::fprintf(stderr, "the server did not welcome the players\n");
    return 1;
  }
  players[0]->Send(net::CreateRoom{"bench", 3, true, true, {}, {}, {}});
  if (!PumpUntil(
          players, [&] { return joined[0] != 0; }, patience, onMessage)) {
    std::fprintf(stderr, "the room was not created\n");
    return 1;
  }
  players[1]->Send(net::JoinRoom{"bench", {}});
  players[2]->Send(net::JoinRoom{"bench", {}});
  if (!PumpUntil(
          players, [&] { return all(joined); }, patience, onMessage)) {
    std::fprintf(stderr, "the players did not join the room\n");
    return 1;
  }

  // A match: every player's pose at 15 Hz and a call in server order a second (the
  // players a third of a second apart), for `seconds`; each call's time to the last of
  // the three peers, and the bytes on the wire.
  std::vector<uint64_t> sent0, recv0, sentD0, recvD0;
  for (auto& p : players) {
    sent0.push_back(p->sentBytes());
    recv0.push_back(p->receivedBytes());
    sentD0.push_back(p->sentDatagrams());
    recvD0.push_back(p->receivedDatagrams());
  }
  int32_t seq = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(o.seconds);
  std::vector<Clock::time_point> nextPose(players.size(), start), nextCall(players.size(), start);
  for (size_t i = 0; i < players.size(); ++i) nextCall[i] = start + std::chrono::milliseconds(333 * i);
  std::vector<uint8_t> pose;
  while (Clock::now() < end) {
    const auto now = Clock::now();
    for (size_t i = 0; i < players.size(); ++i) {
      if (now >= nextPose[i]) {
        const float t = std::chrono::duration<float>(now - start).count();
        net::EncodePose({{t, 0, 0}, {0, 0, 0, 1}, static_cast<uint32_t>(t * 1000)}, pose);
        players[i]->Send(net::SendState{players[i]->actor * net::kViewIdsPerActor + 1, pose});
        nextPose[i] += std::chrono::microseconds(1000000 / 15);
      }
      if (now >= nextCall[i]) {
        calls[seq] = Call{now, {}, 0};
        players[i]->Send(net::SendRpc{5, "DoorOpen", net::RpcDelivery::AllViaServer, 0, SeqArgs(seq)});
        ++seq;
        nextCall[i] += std::chrono::seconds(1);
      }
    }
    PumpUntil(
        players, [] { return false; }, 0.002, onMessage);
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  double up = 0, down = 0, upIp = 0, downIp = 0;
  for (size_t i = 0; i < players.size(); ++i) {
    const double s = static_cast<double>(players[i]->sentBytes() - sent0[i]);
    const double r = static_cast<double>(players[i]->receivedBytes() - recv0[i]);
    up += s;
    down += r;
    upIp += s + 28.0 * static_cast<double>(players[i]->sentDatagrams() - sentD0[i]);
    downIp += r + 28.0 * static_cast<double>(players[i]->receivedDatagrams() - recvD0[i]);
  }
  // The last calls' copies are still on their way.
  PumpUntil(
      players, [&] { return std::all_of(calls.begin(), calls.end(), [](auto& c) { return c.second.arrived >= 3; }); },
      patience, onMessage);
  std::vector<double> latencies;
  int incomplete = 0;
  for (const auto& [id, c] : calls) {
    if (c.arrived < 3) {
      ++incomplete;
      continue;
    }
    latencies.push_back(std::chrono::duration<double, std::milli>(c.last - c.sent).count());
  }
  const double n = static_cast<double>(players.size()) * elapsed;
  std::printf("link: %s, %.0f s\n", o.impaired ? "impaired (10 % loss, 150 +- 30 ms each way)" : "loopback", elapsed);
  std::printf("in-server-order call to the last of 3 peers: %zu calls, p50 %.2f ms, p99 %.2f ms, max %.2f ms%s\n",
              latencies.size(), Percentile(latencies, 0.5), Percentile(latencies, 0.99),
              latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()),
              incomplete ? " (some never arrived)" : "");
  std::printf("per player: up %.0f B/s, down %.0f B/s (with IP and UDP headers: up %.0f B/s, down %.0f B/s)\n", up / n,
              down / n, upIp / n, downIp / n);
  players.clear();
  relays.clear();
  server.StopThread();
  enet_deinitialize();
  return incomplete == 0 ? 0 : 1;
}
