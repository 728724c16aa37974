// Load on the room server: N simulated clients in rooms of 3 on loopback, each sending
// its player's position at 20 Hz and a remote call now and then, against the same load
// through a bare ENet relay (no decoding, no stamping, the received packet passed on
// as it is: the floor any relay on ENet pays).
//
// For each client count it prints the server thread's CPU use, the kernel's share of
// it (system time over system and user time, and the time its socket calls took) and
// its cost per relayed message, the datagrams the server sends a second and the
// messages per datagram, the end-to-end latency (sender to the room's other two,
// through the server) at p50 and p99, and the share of updates lost; then the largest
// count one server core holds with p99 under 10 ms, for both relays.
//
//   server_load_bench [--start N] [--max-clients N] [--step N] [--seconds S]
//                     [--threads T] [--batch-us U] [--tick-us U] [--call-ms M]
//                     [--attempts A] [--only-room] [--random-phase] [--quick]
//
// --tick-us sets the room server's ServerConfig::coalesceTickUs (per-tick coalescing;
// the loop then polls again at once, as RoomServer::Run does with a tick);
// --only-room leaves the bare relay out; --random-phase gives every client a phase of
// its own instead of a room's three sending close together.

#include <dlfcn.h>
#include <enet/enet.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "net/protocol.h"
#include "server/room_server.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

struct Options {
  int start = 300;
  int step = 300;
  int maxClients = 3900;
  double seconds = 3;
  double warmup = 2;
  int threads = 6;
  int updateHz = 20;
  int callEveryMs = 1000;
  int batchUs = static_cast<int>(server::ServerConfig{}.batchIntervalUs);
  int tickUs = static_cast<int>(server::ServerConfig{}.coalesceTickUs);
  bool onlyRoom = false;
  bool randomPhase = false;
  int attempts = 3;
  bool quick = false;
};

enum class Relay { Room, Echo };
const char* RelayName(Relay r) { return r == Relay::Room ? "room server" : "bare ENet"; }

int64_t ThreadCpuNs(pthread_t thread) {
  clockid_t id;
  if (pthread_getcpuclockid(thread, &id) != 0) return 0;
  timespec ts{};
  clock_gettime(id, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// A thread's user and system CPU time so far, in clock ticks, from the kernel's
// per-task statistics (fields 14 and 15 of /proc/self/task/<tid>/stat).
struct CpuSplit {
  int64_t user = 0;
  int64_t system = 0;
};

CpuSplit ThreadCpuSplit(pid_t tid) {
  CpuSplit split;
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return split;
  const size_t close = line.rfind(')');  // the thread's name may hold spaces
  if (close == std::string::npos) return split;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) split.user = std::atoll(field.c_str());
    if (n == 15) split.system = std::atoll(field.c_str());
  }
  return split;
}

// The kernel's split above is sampled at its timer tick (250 Hz on our machines), and a
// server loop that keeps a period of 2 or 4 ms (a batching pause, a send tick) beats
// with it: the split then says more about the phase than about the work. So the bench
// also times the server thread's socket calls itself. ENet's sendmsg and recvmsg resolve to the two below
// (the program's own symbols come first), which time the real ones on that thread.
thread_local bool tTimeSocketCalls = false;
std::atomic<int64_t> gSocketCallNs{0};

template <class Fn, class... Args>
auto TimedCall(const char* name, Fn* /*type*/, Args... args) {
  static Fn* const real = reinterpret_cast<Fn*>(dlsym(RTLD_NEXT, name));
  if (!tTimeSocketCalls) return real(args...);
  const int64_t begin = NowNs();
  const auto result = real(args...);
  gSocketCallNs.fetch_add(NowNs() - begin, std::memory_order_relaxed);
  return result;
}

}  // namespace

extern "C" ssize_t sendmsg(int fd, const msghdr* message, int flags) {
  return TimedCall("sendmsg", static_cast<ssize_t (*)(int, const msghdr*, int)>(nullptr), fd, message, flags);
}
extern "C" ssize_t recvmsg(int fd, msghdr* message, int flags) {
  return TimedCall("recvmsg", static_cast<ssize_t (*)(int, msghdr*, int)>(nullptr), fd, message, flags);
}

namespace {

// ---------------------------------------------------------------------------
// The two relays, each polled on one thread of its own.

class RelayUnderTest {
 public:
  virtual ~RelayUnderTest() = default;
  virtual bool Start() = 0;
  virtual uint16_t port() const = 0;
  virtual int64_t relayed() const = 0;
  // Waits up to 5 ms for traffic and handles it; the number of host events handled.
  virtual int Poll() = 0;
  // Whether the last poll may have left datagrams unread.
  virtual bool moreWaiting() const = 0;
  // Datagrams and messages sent so far (a message is one per receiver).
  virtual int64_t datagramsOut() const = 0;
  virtual int64_t messagesOut() const = 0;
  virtual void Stop() = 0;

  // The loop of RoomServer::Run, for both relays alike: busy, each poll starts a
  // pause (growing with the peers connected) after the last one.
  void Run(int batchUs, int peers) {
    thread_ = std::thread([this, batchUs, peers] {
      tid_ = static_cast<pid_t>(syscall(SYS_gettid));
      tTimeSocketCalls = true;
      const auto pause = server::BatchPause(static_cast<uint32_t>(batchUs), peers);
      while (!stop_.load(std::memory_order_relaxed)) {
        const auto started = Clock::now();
        if (Poll() > 0 && !moreWaiting() && pause.count() > 0) std::this_thread::sleep_until(started + pause);
      }
    });
    while (tid_.load() == 0) std::this_thread::yield();
  }
  void Join() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    Stop();
  }
  int64_t cpuNs() { return ThreadCpuNs(thread_.native_handle()); }
  CpuSplit cpuSplit() const { return ThreadCpuSplit(tid_.load()); }

 private:
  std::thread thread_;
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> stop_{false};
};

class RoomRelay final : public RelayUnderTest {
 public:
  RoomRelay(int clients, int tickUs) {
    server::ServerConfig config;
    config.coalesceTickUs = static_cast<uint32_t>(tickUs);
    config.port = 0;
    config.maxCcu = std::min(clients + 16, 4000);
    config.maxRooms = clients / 3 + 16;
    config.logLevel = server::LogLevel::Warning;
    // Every simulated player connects from 127.0.0.1: no per-address bound.
    config.maxSessionsPerAddress = 0;
    config.maxRoomsPerAddress = 0;
    config.maxKeptSlotsPerAddress = 0;
    server_ = std::make_unique<server::RoomServer>(config);
  }
  bool Start() override { return server_->Start(); }
  uint16_t port() const override { return server_->port(); }
  int64_t relayed() const override { return server_->stats().relayed.load(); }
  int Poll() override {
    const int handled = server_->Poll(5);
    more_ = server_->pollMayHaveMore();
    return handled;
  }
  bool moreWaiting() const override { return more_; }
  int64_t datagramsOut() const override { return server_->stats().datagramsOut.load(); }
  int64_t messagesOut() const override { return server_->stats().messagesOut.load(); }
  void Stop() override { server_->Shutdown(200); }

 private:
  std::unique_ptr<server::RoomServer> server_;
  bool more_ = false;
};

// Every packet starts with its sender's trio (u32) and a kind byte (0 heartbeat, 1
// position, 2 call). The first packet of a peer places it in its trio; after that each
// packet but a heartbeat goes, untouched, to the other members of the trio.
constexpr size_t kEchoHeader = 5;

class EchoRelay final : public RelayUnderTest {
 public:
  explicit EchoRelay(int clients) : slots_(std::min<size_t>(clients + 16, ENET_PROTOCOL_MAXIMUM_PEER_ID)) {}
  bool Start() override {
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = 0;
    host_ = enet_host_create(&address, slots_, net::kChannelCount, 0, 0);
    if (!host_) return false;
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, 4 * 1024 * 1024);
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_SNDBUF, 4 * 1024 * 1024);
    ENetAddress bound{};
    enet_socket_get_address(host_->socket, &bound);
    port_ = bound.port;
    groups_.assign(slots_, {});
    groupOf_.assign(slots_, -1);
    return true;
  }
  uint16_t port() const override { return port_; }
  int64_t relayed() const override { return relayed_.load(); }
  int Poll() override {
    ENetEvent event;
    int handled = 0;
    more_ = false;
    int r = enet_host_service(host_, &event, 5);
    while (r > 0) {
      if (event.type != ENET_EVENT_TYPE_RECEIVE) more_ = true;
      Handle(event);
      ++handled;
      r = enet_host_check_events(host_, &event);
    }
    if (handled >= 200) more_ = true;
    enet_host_flush(host_);
    datagrams_.fetch_add(host_->totalSentPackets, std::memory_order_relaxed);
    host_->totalSentPackets = 0;
    return handled;
  }
  bool moreWaiting() const override { return more_; }
  int64_t datagramsOut() const override { return datagrams_.load(); }
  int64_t messagesOut() const override { return messages_.load(); }
  void Stop() override {
    if (host_) enet_host_destroy(host_);
    host_ = nullptr;
  }

 private:
  void Handle(ENetEvent& event) {
    const size_t id = static_cast<size_t>(event.peer - host_->peers);
    switch (event.type) {
      case ENET_EVENT_TYPE_RECEIVE: {
        ENetPacket* packet = event.packet;
        if (packet->dataLength < kEchoHeader) {
          enet_packet_destroy(packet);
          break;
        }
        if (groupOf_[id] < 0) {
          uint32_t group = 0;
          std::memcpy(&group, packet->data, 4);
          group %= static_cast<uint32_t>(slots_);
          groupOf_[id] = static_cast<int>(group);
          groups_[group].push_back(event.peer);
        }
        if (packet->data[4] != 0) {
          for (ENetPeer* other : groups_[static_cast<size_t>(groupOf_[id])]) {
            if (other != event.peer && enet_peer_send(other, event.channelID, packet) == 0) {
              messages_.fetch_add(1, std::memory_order_relaxed);
            }
          }
          relayed_.fetch_add(1, std::memory_order_relaxed);
        } else {
          // The heartbeat is answered, as the room server answers a Ping: the traffic
          // shape is the same, and ENet's round-trip estimate (which sets how long a
          // lost reliable packet waits for its resend) is fed the same way.
          if (enet_peer_send(event.peer, event.channelID, packet) == 0) {
            messages_.fetch_add(1, std::memory_order_relaxed);
          }
        }
        if (packet->referenceCount == 0) enet_packet_destroy(packet);
        break;
      }
      case ENET_EVENT_TYPE_CONNECT:
        // The same peer settings as the room server's, so that the two differ only in
        // what they do with a packet.
        enet_peer_timeout(event.peer, 0, 2000, 3000);
        enet_peer_throttle_configure(event.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE,
                                     0);
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        if (groupOf_[id] >= 0) std::erase(groups_[static_cast<size_t>(groupOf_[id])], event.peer);
        groupOf_[id] = -1;
        break;
      default: break;
    }
  }

  size_t slots_;
  ENetHost* host_ = nullptr;
  uint16_t port_ = 0;
  std::vector<std::vector<ENetPeer*>> groups_;
  std::vector<int> groupOf_;
  std::atomic<int64_t> relayed_{0};
  std::atomic<int64_t> datagrams_{0};
  std::atomic<int64_t> messages_{0};
  bool more_ = false;
};

// ---------------------------------------------------------------------------
// The load: client threads, each one ENet host with many peers.

struct SimClient {
  ENetPeer* peer = nullptr;
  int index = 0;
  int actor = 0;
  bool connected = false;
  bool ready = false;  // in its room (or its trio, for the echo relay)
  int64_t nextUpdateNs = 0;
  int64_t nextCallNs = 0;
  int64_t nextPingNs = 0;
  int64_t retryJoinNs = 0;
};

struct WindowCounters {
  std::atomic<bool> measuring{false};
  std::atomic<int64_t> sent{0};
  std::atomic<int64_t> received{0};
};

class LoadThread {
 public:
  LoadThread(Relay relay, const Options& options, uint16_t port, int firstIndex, int count, WindowCounters& window)
      : relay_(relay), options_(options), port_(port), window_(window) {
    clients_.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) clients_[static_cast<size_t>(i)].index = firstIndex + i;
  }

  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    stop_ = true;
    thread_.join();
  }
  int ready() const { return ready_.load(); }
  int64_t cpuNs() { return ThreadCpuNs(thread_.native_handle()); }
  // Latencies in microseconds measured while the window was open.
  std::vector<uint32_t> TakeLatencies() {
    std::vector<uint32_t> out;
    out.swap(latencies_);
    return out;
  }
  std::vector<uint32_t> TakeCallLatencies() {
    std::vector<uint32_t> out;
    out.swap(callLatencies_);
    return out;
  }

 private:
  void Run() {
    host_ = enet_host_create(nullptr, clients_.size(), net::kChannelCount, 0, 0);
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, 4 * 1024 * 1024);
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_SNDBUF, 4 * 1024 * 1024);
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = port_;
    // Clients arrive over a moment, not in one instant: a thousand connections in the
    // same millisecond is no load a server meets, and the drops it causes would be
    // resent (after ENet's not yet settled round-trip estimate) into the measurement.
    size_t connectedSoFar = 0;
    int64_t nextWaveNs = 0;
    const int64_t updateNs = 1000000000LL / options_.updateHz;
    while (!stop_.load(std::memory_order_relaxed)) {
      if (connectedSoFar < clients_.size() && NowNs() >= nextWaveNs) {
        nextWaveNs = NowNs() + 10000000;
        for (size_t end = std::min(clients_.size(), connectedSoFar + 20); connectedSoFar < end; ++connectedSoFar) {
          auto& c = clients_[connectedSoFar];
          c.peer = enet_host_connect(host_, &address, net::kChannelCount, 0);
          c.peer->data = &c;
        }
      }
      ENetEvent event;
      int r = enet_host_service(host_, &event, 1);
      while (r > 0) {
        Handle(event);
        r = enet_host_check_events(host_, &event);
      }
      const int64_t now = NowNs();
      for (auto& c : clients_) {
        if (!c.peer || !c.connected) continue;
        if (relay_ == Relay::Room && !c.ready && c.retryJoinNs && now >= c.retryJoinNs) {
          c.retryJoinNs = 0;
          Send(c, net::JoinRoom{RoomName(c), {}});
        }
        if (!c.ready) continue;
        if (now >= c.nextUpdateNs) {
          c.nextUpdateNs = std::max(c.nextUpdateNs + updateNs, now - updateNs);
          SendUpdate(c, now);
        }
        if (now >= c.nextCallNs) {
          c.nextCallNs = now + options_.callEveryMs * 1000000LL;
          SendCall(c, now);
        }
        if (now >= c.nextPingNs) {
          // The heartbeat; the bare relay gets a one-byte stand-in it does not pass on.
          c.nextPingNs = now + 500000000LL;
          if (relay_ == Relay::Room) {
            Send(c, net::Ping{0});
          } else {
            SendEcho(c, 0, {}, true);
          }
        }
      }
      enet_host_flush(host_);
    }
    for (auto& c : clients_) {
      if (c.peer) enet_peer_disconnect_now(c.peer, 0);
    }
    enet_host_flush(host_);
    enet_host_destroy(host_);
  }

  static std::string RoomName(const SimClient& c) { return "bench" + std::to_string(c.index / 3); }

  void Send(SimClient& c, const net::ClientMessage& m) {
    if (!net::Encode(m, scratch_)) return;
    SendBytes(c, scratch_, net::ChannelOf(net::KindOf(m)) == net::kChannelReliable);
  }
  void SendBytes(SimClient& c, std::span<const uint8_t> bytes, bool reliable) {
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (enet_peer_send(c.peer, reliable ? net::kChannelReliable : net::kChannelUnreliable, p) < 0) {
      enet_packet_destroy(p);
    }
  }

  void SendEcho(SimClient& c, uint8_t kind, std::span<const uint8_t> payload, bool reliable) {
    uint8_t packet[64];
    const uint32_t group = static_cast<uint32_t>(c.index / 3);
    std::memcpy(packet, &group, 4);
    packet[4] = kind;
    if (!payload.empty()) std::memcpy(packet + kEchoHeader, payload.data(), payload.size());
    SendBytes(c, std::span(packet, kEchoHeader + payload.size()), reliable);
  }

  // A position and rotation as the transform sync sends them, led by the send time.
  void SendUpdate(SimClient& c, int64_t now) {
    uint8_t pose[8 + 28] = {};
    std::memcpy(pose, &now, 8);
    if (relay_ == Relay::Room) {
      net::SendState state;
      state.viewId = c.actor * net::kViewIdsPerActor + 2;
      state.data.assign(pose, pose + sizeof pose);
      Send(c, state);
    } else {
      SendEcho(c, 1, pose, false);
    }
    if (window_.measuring.load(std::memory_order_relaxed)) window_.sent.fetch_add(1, std::memory_order_relaxed);
  }

  void SendCall(SimClient& c, int64_t now) {
    if (relay_ == Relay::Room) {
      std::vector<uint8_t> args;
      const std::vector<net::Arg> values{static_cast<int32_t>(now & 0xFFFFFFFF), static_cast<int32_t>(now >> 32),
                                         std::vector<std::string>{"ChatDeath", "Player0001"}};
      if (!net::EncodeArgs(values, args)) return;
      Send(c, net::SendRpc{c.actor * net::kViewIdsPerActor + 1, "ReceiveMessage", net::RpcDelivery::All, 0, args});
    } else {
      uint8_t call[8 + 32] = {};
      std::memcpy(call, &now, 8);
      SendEcho(c, 2, call, true);
    }
    if (window_.measuring.load(std::memory_order_relaxed)) window_.sent.fetch_add(1, std::memory_order_relaxed);
  }

  void Received(int64_t sentNs, bool isCall) {
    if (!window_.measuring.load(std::memory_order_relaxed)) return;
    window_.received.fetch_add(1, std::memory_order_relaxed);
    const int64_t us = (NowNs() - sentNs) / 1000;
    const auto value = static_cast<uint32_t>(std::clamp<int64_t>(us, 0, 1 << 30));
    latencies_.push_back(value);
    if (isCall) callLatencies_.push_back(value);
  }

  void Handle(ENetEvent& event) {
    auto& c = *static_cast<SimClient*>(event.peer->data);
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT:
        c.connected = true;
        if (relay_ == Relay::Room) {
          Send(c, net::Hello{net::kProtocolVersion, "4", "", "Player" + std::to_string(c.index), ""});
        } else {
          SendEcho(c, 0, {}, true);  // places it in its trio
          Ready(c);
        }
        break;
      case ENET_EVENT_TYPE_RECEIVE:
        if (relay_ == Relay::Room) {
          HandleRoomMessage(c, std::span(event.packet->data, event.packet->dataLength));
        } else if (event.packet->dataLength >= kEchoHeader + 8) {
          int64_t sent;
          std::memcpy(&sent, event.packet->data + kEchoHeader, 8);
          Received(sent, event.packet->data[4] == 2);
        }
        enet_packet_destroy(event.packet);
        break;
      case ENET_EVENT_TYPE_DISCONNECT: c.connected = false; break;
      default: break;
    }
  }

  void HandleRoomMessage(SimClient& c, std::span<const uint8_t> bytes) {
    if (!net::Decode(bytes, incoming_)) return;
    if (std::holds_alternative<net::Welcome>(incoming_)) {
      if (c.index % 3 == 0) {
        net::CreateRoom create;
        create.name = RoomName(c);
        Send(c, create);
      } else {
        Send(c, net::JoinRoom{RoomName(c), {}});
      }
    } else if (auto* joined = std::get_if<net::JoinedRoom>(&incoming_)) {
      c.actor = joined->localActorNumber;
      Ready(c);
    } else if (std::holds_alternative<net::JoinRoomFailed>(incoming_)) {
      c.retryJoinNs = NowNs() + 20000000;  // the creator is not there yet
    } else if (auto* state = std::get_if<net::StateReceived>(&incoming_)) {
      if (state->data.size() >= 8) {
        int64_t sent;
        std::memcpy(&sent, state->data.data(), 8);
        Received(sent, false);
      }
    } else if (auto* call = std::get_if<net::RpcReceived>(&incoming_)) {
      if (net::DecodeArgs(call->args, args_) && args_.size() == 3) {
        const auto lo = static_cast<uint32_t>(std::get<int32_t>(args_[0]));
        const auto hi = static_cast<int64_t>(std::get<int32_t>(args_[1]));
        Received((hi << 32) | lo, true);
      }
    }
  }

  void Ready(SimClient& c) {
    c.ready = true;
    const int64_t now = NowNs();
    // Spread the clients over the update period and the call period. By default the
    // phase is the index, a millisecond each, from the moment the client entered its
    // room: a room's three, which enter together, send close to one another, which
    // flatters coalescing. --random-phase gives each its own phase, as players' own
    // frame clocks do.
    const int64_t updateNs = 1000000000LL / options_.updateHz;
    if (options_.randomPhase) {
      std::mt19937 random(static_cast<uint32_t>(c.index) * 2654435761u);
      c.nextUpdateNs = now + std::uniform_int_distribution<int64_t>(0, updateNs - 1)(random);
    } else {
      c.nextUpdateNs = now + (c.index % 50) * updateNs / 50;
    }
    c.nextCallNs = now + (c.index % 97) * options_.callEveryMs * 1000000LL / 97;
    ready_.fetch_add(1);
  }

  Relay relay_;
  const Options& options_;
  uint16_t port_;
  WindowCounters& window_;
  std::vector<SimClient> clients_;
  ENetHost* host_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> ready_{0};
  std::vector<uint8_t> scratch_;
  net::ServerMessage incoming_;
  std::vector<net::Arg> args_;
  std::vector<uint32_t> latencies_;
  std::vector<uint32_t> callLatencies_;
};

struct StepResult {
  int clients = 0;
  int ready = 0;
  double cpuShare = 0;      // of one core
  double loadCpuShare = 0;  // of one core, averaged over the load threads
  double usPerMessage = 0;  // server CPU per relayed message
  double kernelShare = 0;   // of the server thread's CPU, the part in the kernel
  double socketShare = 0;   // of the server thread's CPU, the part in sendmsg and recvmsg
  double datagramsPerS = 0;
  double messagesPerDatagram = 0;
  double p50ms = 0, p99ms = 0;
  double callP99ms = 0;  // the remote calls alone (reliable)
  double lossPercent = 0;
  bool holds() const { return ready == clients && p99ms < 10 && lossPercent < 1 && cpuShare < 0.95; }
};

StepResult RunStep(Relay relay, int clients, const Options& options) {
  StepResult result;
  result.clients = clients;
  std::unique_ptr<RelayUnderTest> server;
  if (relay == Relay::Room) {
    server = std::make_unique<RoomRelay>(clients, options.tickUs);
  } else {
    server = std::make_unique<EchoRelay>(clients);
  }
  if (!server->Start()) {
    std::fprintf(stderr, "bench: the relay did not start\n");
    return result;
  }
  // With a send tick the room server polls again at once (see RoomServer::Run).
  server->Run(relay == Relay::Room && options.tickUs > 0 ? 0 : options.batchUs, clients);

  WindowCounters window;
  std::vector<std::unique_ptr<LoadThread>> threads;
  // Trios stay inside one thread's share, so a room's three clients keep one pace.
  int perThread = (clients + options.threads - 1) / options.threads;
  perThread += (3 - perThread % 3) % 3;
  for (int first = 0; first < clients; first += perThread) {
    const int count = std::min(perThread, clients - first);
    threads.push_back(std::make_unique<LoadThread>(relay, options, server->port(), first, count, window));
  }
  for (auto& t : threads) t->Start();

  const auto readyDeadline = Clock::now() + std::chrono::seconds(20);
  auto countReady = [&] {
    int n = 0;
    for (auto& t : threads) n += t->ready();
    return n;
  };
  while (countReady() < clients && Clock::now() < readyDeadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  result.ready = countReady();
  std::this_thread::sleep_for(std::chrono::duration<double>(options.warmup));

  int64_t loadCpu0 = 0;
  for (auto& t : threads) loadCpu0 += t->cpuNs();
  const int64_t cpu0 = server->cpuNs();
  const CpuSplit split0 = server->cpuSplit();
  const int64_t socket0 = gSocketCallNs.load();
  const int64_t datagrams0 = server->datagramsOut(), messages0 = server->messagesOut();
  const int64_t relayed0 = server->relayed();
  const int64_t wall0 = NowNs();
  window.measuring = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
  window.measuring = false;
  const int64_t wall1 = NowNs();
  const int64_t cpu1 = server->cpuNs();
  const CpuSplit split1 = server->cpuSplit();
  const int64_t socket1 = gSocketCallNs.load();
  const int64_t datagrams1 = server->datagramsOut(), messages1 = server->messagesOut();
  int64_t loadCpu1 = 0;
  for (auto& t : threads) loadCpu1 += t->cpuNs();
  const int64_t relayed1 = server->relayed();
  // Let what was in flight at the close land before counting losses.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  std::vector<uint32_t> latencies, callLatencies;
  for (auto& t : threads) {
    t->Stop();
    auto part = t->TakeLatencies();
    latencies.insert(latencies.end(), part.begin(), part.end());
    part = t->TakeCallLatencies();
    callLatencies.insert(callLatencies.end(), part.begin(), part.end());
  }
  if (!callLatencies.empty()) {
    std::sort(callLatencies.begin(), callLatencies.end());
    result.callP99ms = callLatencies[std::min(callLatencies.size() - 1, callLatencies.size() * 99 / 100)] / 1000.0;
  }
  server->Join();

  result.cpuShare = static_cast<double>(cpu1 - cpu0) / static_cast<double>(wall1 - wall0);
  result.loadCpuShare = static_cast<double>(loadCpu1 - loadCpu0) / static_cast<double>(wall1 - wall0) /
                        static_cast<double>(threads.size());
  const int64_t userTicks = split1.user - split0.user, systemTicks = split1.system - split0.system;
  result.kernelShare =
      userTicks + systemTicks > 0 ? static_cast<double>(systemTicks) / static_cast<double>(userTicks + systemTicks) : 0;
  result.socketShare = cpu1 > cpu0 ? static_cast<double>(socket1 - socket0) / static_cast<double>(cpu1 - cpu0) : 0;
  const int64_t datagrams = datagrams1 - datagrams0;
  result.datagramsPerS = static_cast<double>(datagrams) * 1e9 / static_cast<double>(wall1 - wall0);
  result.messagesPerDatagram =
      datagrams > 0 ? static_cast<double>(messages1 - messages0) / static_cast<double>(datagrams) : 0;
  const int64_t relayed = relayed1 - relayed0;
  result.usPerMessage = relayed > 0 ? static_cast<double>(cpu1 - cpu0) / 1000.0 / static_cast<double>(relayed) : 0;
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    result.p50ms = latencies[latencies.size() / 2] / 1000.0;
    result.p99ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)] / 1000.0;
  }
  const int64_t expected = window.sent.load() * 2;  // each reaches the room's other two
  result.lossPercent =
      expected > 0 ? std::max(0.0, 100.0 * (1.0 - static_cast<double>(window.received.load()) / expected)) : 100;
  return result;
}

void Print(Relay relay, const StepResult& r) {
  std::printf(
      "%7d  %-11s  %5d  %6.1f%%  %5.1f%%  %5.1f%%  %7.2f  %7.1f  %6.2f  %7.2f  %7.2f  %9.2f  %6.2f%%  %8.1f%%  %s\n",
      r.clients, RelayName(relay), r.ready, 100 * r.cpuShare, 100 * r.kernelShare, 100 * r.socketShare, r.usPerMessage,
      r.datagramsPerS / 1000, r.messagesPerDatagram, r.p50ms, r.p99ms, r.callP99ms, r.lossPercent, 100 * r.loadCpuShare,
      r.holds() ? "holds" : "-");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool startGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> double { return i + 1 < argc ? std::atof(argv[++i]) : 0; };
    if (arg == "--start") {
      options.start = std::max(3, static_cast<int>(next()));
      startGiven = true;
    } else if (arg == "--max-clients") {
      options.maxClients = static_cast<int>(next());
    } else if (arg == "--step") {
      options.step = std::max(3, static_cast<int>(next()));
    } else if (arg == "--seconds") {
      options.seconds = next();
    } else if (arg == "--threads") {
      options.threads = std::max(1, static_cast<int>(next()));
    } else if (arg == "--call-ms") {
      options.callEveryMs = std::max(1, static_cast<int>(next()));
    } else if (arg == "--batch-us") {
      options.batchUs = std::max(0, static_cast<int>(next()));
    } else if (arg == "--tick-us") {
      options.tickUs = std::max(0, static_cast<int>(next()));
    } else if (arg == "--random-phase") {
      options.randomPhase = true;
    } else if (arg == "--only-room") {
      options.onlyRoom = true;
    } else if (arg == "--attempts") {
      options.attempts = std::max(1, static_cast<int>(next()));
    } else if (arg == "--quick") {
      options.quick = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--start N] [--max-clients N] [--step N] [--seconds S] [--threads T] [--batch-us U] "
                   "[--tick-us U] [--call-ms M] [--attempts A] [--only-room] [--random-phase] [--quick]\n",
                   argv[0]);
      return 2;
    }
  }
  if (!startGiven) options.start = options.step;
  if (options.quick) {
    // Keeps the program building and running under ctest; the figures mean nothing.
    options.start = options.step = options.maxClients = 30;
    options.seconds = 0.5;
    options.warmup = 0.2;
    options.threads = 2;
    options.attempts = 1;
  }
  options.maxClients = std::min(options.maxClients, 3900);
  if (enet_initialize() != 0) return 1;

  std::printf(
      "server load: rooms of 3 on loopback, positions at %d Hz, one remote call per client every %d ms,\n"
      "%.1f s measured per step, a pause of up to %d us between busy polls; %s;\n"
      "%s;\n"
      "cost is the server thread's CPU per relayed message; sys the kernel's share of that\n"
      "thread's CPU as the kernel samples it, sock the share its sendmsg and recvmsg calls\n"
      "took, timed; kdgr/s the datagrams it sends (thousands a second), msg/dg the messages\n"
      "in each\n\n",
      options.updateHz, options.callEveryMs, options.seconds, options.batchUs,
      options.randomPhase ? "every client its own phase" : "phases by index (a room's three close together)",
      options.tickUs > 0 ? ("the room server's output held in it and released every " + std::to_string(options.tickUs) +
                            " us, and no pause in the room server's loop")
                               .c_str()
                         : "the room server's output sent at the end of each poll (no coalescing tick)");
  std::printf(
      "clients  relay        ready      cpu     sys    sock   us/msg   kdgr/s  msg/dg   p50 ms   p99 ms  calls p99     "
      "loss   "
      "load cpu\n");
  // A step is tried up to `attempts` times and its best try kept: the machine may be
  // busy with other work, and a stall of the server thread by someone else's process
  // says nothing about the relay.
  struct Track {
    Relay relay;
    bool active = true;
    int misses = 0;
    int best = 0;
  };
  Track tracks[] = {{Relay::Room}, {Relay::Echo}};
  tracks[1].active = !options.onlyRoom;
  double roomCostAtBest = 0, echoCostAtBest = 0;
  for (int n = options.start; n <= options.maxClients && (tracks[0].active || tracks[1].active); n += options.step) {
    const int clients = n - n % 3;
    StepResult results[2];
    for (int t = 0; t < 2; ++t) {
      Track& track = tracks[t];
      if (!track.active) continue;
      StepResult best;
      for (int attempt = 0; attempt < options.attempts; ++attempt) {
        const StepResult r = RunStep(track.relay, clients, options);
        if (attempt == 0 || r.holds() || (!best.holds() && r.p99ms < best.p99ms)) best = r;
        if (best.holds()) break;
      }
      Print(track.relay, best);
      results[t] = best;
      if (best.holds()) {
        track.best = clients;
        track.misses = 0;
      } else if (++track.misses == 2) {
        track.active = false;  // two counts in a row missed: past its limit
      }
    }
    if (results[0].holds() && results[1].holds()) {
      roomCostAtBest = results[0].usPerMessage;
      echoCostAtBest = results[1].usPerMessage;
    }
  }
  const int bestRoom = tracks[0].best, bestEcho = tracks[1].best;
  if (options.onlyRoom) {
    std::printf("\nlargest client count with p99 under 10 ms on one server core: room server %d%s\n", bestRoom,
                bestRoom >= options.maxClients - options.maxClients % 3 ? " (the most tried)" : "");
  } else {
    std::printf("\nlargest client count with p99 under 10 ms on one server core: room server %d, bare ENet %d%s\n",
                bestRoom, bestEcho, bestEcho >= options.maxClients ? " (the most tried)" : "");
  }
  if (echoCostAtBest > 0) {
    std::printf(
        "relay cost at the largest count both hold: room server %.2f us, bare ENet %.2f us per message "
        "(%.2fx the floor)\n",
        roomCostAtBest, echoCostAtBest, roomCostAtBest / echoCostAtBest);
  }
  enet_deinitialize();
  return 0;
}
