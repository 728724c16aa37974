// The room server under attack: a victim pair in a room of its own exchanges remote
// calls (each way every 20 ms, with heartbeats) while attackers on other loopback
// addresses try to hurt it:
//   hoard   create a room with large properties, leave it as inactive, repeat
//   list    ask for the full lobby list 110 times a second (join, leave, join ...)
//   bucket  64 sessions in rooms of 16, each sending 110 large calls a second (under
//           the token bucket), reading what comes back
//   ping    1,000 sessions on 16 addresses, each pinging 110 times a second
// Each attack runs alone, then all together; then, beyond the issue's list,
//   quiet   1,000 sessions on 16 addresses, each within every per-session bound (110
//           nickname changes a second outside a room, answered by nothing)
// which only a bound on the whole server's intake could stop. For each it prints the victims' call
// latency (p50, p99, max), whether a victim was dropped, and the server's memory
// (resident now and at its peak). The server runs in a child process with the
// production defaults, so its memory is its own.
//
//   server_flood_bench [--seconds S] [--quick]

#include <enet/enet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/protocol.h"
#include "server/room_server.h"

namespace {

using Clock = std::chrono::steady_clock;
// Text and a number, without operator+ on a temporary (which GCC 12 misreads as an
// overlapping copy).
std::string Cat(std::string_view text, int64_t n) {
  std::string out(text);
  out += std::to_string(n);
  return out;
}

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

struct Options {
  double seconds = 6;
  bool quick = false;
  int bucketSessions = 64;
  int pingSessions = 1000;
  int pingAddresses = 16;
  int attackRate = 110;  // messages a second per attacking session
};

// ---------------------------------------------------------------------------
// The server, in a child process

server::RoomServer* gChild = nullptr;
void OnTerm(int) {
  if (gChild) gChild->RequestStop();
}

struct ServerProcess {
  pid_t pid = -1;
  uint16_t port = 0;

  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      server::ServerConfig config;  // the production defaults
      config.port = 0;
      config.logLevel = server::LogLevel::Error;
      server::RoomServer s(config);
      uint16_t p = 0;
      if (s.Start()) p = s.port();
      if (write(fds[1], &p, sizeof p) != sizeof p) _exit(1);
      close(fds[1]);
      if (p == 0) _exit(1);
      gChild = &s;
      signal(SIGTERM, OnTerm);
      s.Run();
      _exit(0);
    }
    close(fds[1]);
    const bool ok = read(fds[0], &port, sizeof port) == sizeof port && port != 0;
    close(fds[0]);
    return ok;
  }
  // Resident memory in MB: now ("VmRSS") or at the peak ("VmHWM").
  double MemoryMb(const char* field) const {
    std::ifstream in(Cat("/proc/", pid) + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line)) {
      if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
    }
    return 0;
  }
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
  }
};

// ---------------------------------------------------------------------------
// Sessions: many on one ENet host (one address), each with its own behaviour.

struct Session;
using Behaviour = std::function<void(Session&, const net::ServerMessage*, int64_t nowUs)>;

struct Session {
  ENetPeer* peer = nullptr;
  int index = 0;
  bool connected = false;
  bool welcomed = false;
  bool dropped = false;
  int64_t nextUs = 0;
  int64_t nextPingUs = 0;
  int step = 0;
  int actor = 0;
  std::vector<uint8_t> scratch;

  void Send(const net::ClientMessage& m) {
    if (!connected || !net::Encode(m, scratch)) return;
    const bool reliable = net::ChannelOf(net::KindOf(m)) == net::kChannelReliable;
    ENetPacket* p = enet_packet_create(scratch.data(), scratch.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (enet_peer_send(peer, reliable ? net::kChannelReliable : net::kChannelUnreliable, p) < 0) enet_packet_destroy(p);
  }
};

// One thread, one host, `count` sessions from `address`.
class Group {
 public:
  Group(std::string address, int count, uint16_t port, Behaviour behaviour)
      : address_(std::move(address)), sessions_(count), port_(port), behaviour_(std::move(behaviour)) {}
  ~Group() { Stop(); }

  void Start() {
    thread_ = std::thread([this] { Loop(); });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int dropped() const { return dropped_.load(); }
  int welcomed() const { return welcomed_.load(); }

 private:
  void Loop() {
    ENetAddress local{};
    enet_address_set_host_ip(&local, address_.c_str());
    host_ = enet_host_create(&local, sessions_.size(), net::kChannelCount, 0, 0);
    if (!host_) {
      std::fprintf(stderr, "bench: no host on %s\n", address_.c_str());
      return;
    }
    ENetAddress server{};
    enet_address_set_host_ip(&server, "127.0.0.1");
    server.port = port_;
    for (size_t i = 0; i < sessions_.size(); ++i) {
      Session& s = sessions_[i];
      s.index = static_cast<int>(i);
      s.peer = enet_host_connect(host_, &server, net::kChannelCount, 0);
      if (s.peer) s.peer->data = &s;
    }
    net::ServerMessage in;
    while (!stop_) {
      ENetEvent event;
      int budget = 4096;
      while (budget-- > 0 && enet_host_service(host_, &event, 0) > 0) {
        auto* s = static_cast<Session*>(event.peer->data);
        if (!s) {
          if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
          continue;
        }
        switch (event.type) {
          case ENET_EVENT_TYPE_CONNECT:
            s->connected = true;
            s->Send(net::Hello{net::kProtocolVersion, "4", "", Cat("Player", s->index), ""});
            break;
          case ENET_EVENT_TYPE_RECEIVE: {
            const bool ok = net::Decode(std::span(event.packet->data, event.packet->dataLength), in).error ==
                            net::DecodeError::None;
            enet_packet_destroy(event.packet);
            if (!ok) break;
            if (std::holds_alternative<net::Welcome>(in) && !s->welcomed) {
              s->welcomed = true;
              welcomed_.fetch_add(1);
            }
            behaviour_(*s, &in, NowUs());
            break;
          }
          case ENET_EVENT_TYPE_DISCONNECT:
            if (s->connected && !s->dropped) {
              s->dropped = true;
              dropped_.fetch_add(1);
            }
            s->connected = false;
            break;
          default: break;
        }
      }
      const int64_t now = NowUs();
      for (auto& s : sessions_) {
        if (!s.welcomed || !s.connected) continue;
        if (now >= s.nextPingUs) {
          s.Send(net::Ping{static_cast<uint32_t>(now / 1000)});
          s.nextPingUs = now + 300000;
        }
        behaviour_(s, nullptr, now);
      }
      enet_host_flush(host_);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    for (auto& s : sessions_) {
      if (s.peer && s.connected) enet_peer_disconnect_now(s.peer, 0);
    }
    enet_host_flush(host_);
    enet_host_destroy(host_);
  }

  std::string address_;
  std::vector<Session> sessions_;
  uint16_t port_;
  Behaviour behaviour_;
  ENetHost* host_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> dropped_{0};
  std::atomic<int> welcomed_{0};
};

// ---------------------------------------------------------------------------
// The victims: two sessions in room "victims", calling each other every 20 ms.

struct Latencies {
  std::mutex mutex;
  std::vector<int64_t> us;
  bool measuring = false;
};

Behaviour VictimBehaviour(Latencies& lat) {
  return [&lat](Session& s, const net::ServerMessage* m, int64_t now) {
    if (m) {
      if (std::holds_alternative<net::Welcome>(*m)) {
        if (s.index == 0) {
          s.Send(net::CreateRoom{"victims", 2, false, true, {}, {}, {}});
        } else {
          s.step = 1;  // join once the room is there
          s.nextUs = now + 100000;
        }
      } else if (auto* j = std::get_if<net::JoinedRoom>(m)) {
        s.actor = j->localActorNumber;
        s.step = 2;
      } else if (std::holds_alternative<net::JoinRoomFailed>(*m)) {
        s.nextUs = now + 50000;
      } else if (auto* call = std::get_if<net::RpcReceived>(m)) {
        std::vector<net::Arg> args;
        if (net::DecodeArgs(call->args, args) && args.size() == 2) {
          const int64_t sent = (static_cast<int64_t>(std::get<int32_t>(args[1])) << 32) |
                               static_cast<uint32_t>(std::get<int32_t>(args[0]));
          std::lock_guard lock(lat.mutex);
          if (lat.measuring) lat.us.push_back(now - sent);
        }
      }
      return;
    }
    if (s.step == 1 && now >= s.nextUs) {
      s.Send(net::JoinRoom{"victims", {}});
      s.nextUs = now + 1000000;
    } else if (s.step == 2 && now >= s.nextUs) {
      std::vector<uint8_t> args;
      const std::vector<net::Arg> values{static_cast<int32_t>(now & 0xFFFFFFFF), static_cast<int32_t>(now >> 32)};
      if (net::EncodeArgs(values, args)) {
        s.Send(net::SendRpc{s.actor * net::kViewIdsPerActor + 1, "Hello", net::RpcDelivery::OnePlayer,
                            s.actor == 1 ? 2 : 1, args});
      }
      s.nextUs = now + 20000;
    }
  };
}

// ---------------------------------------------------------------------------
// The attacks

Behaviour Hoard(int rate) {
  return [rate](Session& s, const net::ServerMessage* m, int64_t now) {
    if (m) {
      if (std::holds_alternative<net::JoinedRoom>(*m)) {
        s.Send(net::LeaveRoom{true});
      } else if (std::holds_alternative<net::LeftRoom>(*m) || std::holds_alternative<net::CreateRoomFailed>(*m) ||
                 std::holds_alternative<net::Welcome>(*m)) {
        s.step = 1;
      }
      return;
    }
    if (s.step != 1 || now < s.nextUs) return;
    net::CreateRoom create;
    create.name = Cat(Cat("hoard", s.index) + "-", s.actor++);
    create.maxPlayers = 16;
    for (int k = 0; k < 16; ++k) create.roomProperties.emplace_back(Cat("k", k), std::string(256, 'x'));
    // As much as a lobby entry may carry, and all of it listed.
    create.roomProperties[0].second = std::string(100, 'y');
    create.lobbyKeys = {"k0"};
    for (int k = 0; k < 16; ++k) create.playerProperties.emplace_back(Cat("p", k), std::string(256, 'z'));
    s.Send(create);
    s.step = 0;
    s.nextUs = now + 1000000 / rate;
  };
}

Behaviour List(int rate) {
  return [rate](Session& s, const net::ServerMessage* m, int64_t now) {
    if (m || !s.welcomed || now < s.nextUs) return;
    if (s.step++ % 2 == 0) {
      s.Send(net::JoinLobby{});
    } else {
      s.Send(net::LeaveLobby{});
    }
    s.nextUs = now + 1000000 / rate;
  };
}

Behaviour Bucket(int rate) {
  return [rate](Session& s, const net::ServerMessage* m, int64_t now) {
    if (m) {
      if (std::holds_alternative<net::Welcome>(*m)) {
        const std::string room = Cat("bucket", s.index / 16);
        if (s.index % 16 == 0) {
          s.Send(net::CreateRoom{room, 16, false, true, {}, {}, {}});
        } else {
          s.step = 1;
          s.nextUs = now + 200000;
        }
      } else if (auto* j = std::get_if<net::JoinedRoom>(m)) {
        s.actor = j->localActorNumber;
        s.step = 2;
      } else if (std::holds_alternative<net::JoinRoomFailed>(*m)) {
        s.step = 1;
        s.nextUs = now + 100000;
      }
      return;
    }
    if (s.step == 1 && now >= s.nextUs) {
      s.Send(net::JoinRoom{Cat("bucket", s.index / 16), {}});
      s.step = 3;  // waiting
    } else if (s.step == 2 && now >= s.nextUs) {
      std::vector<uint8_t> args;
      const std::vector<net::Arg> values{std::vector<std::string>(3, std::string(500, 'b'))};
      if (net::EncodeArgs(values, args)) {
        s.Send(net::SendRpc{s.actor * net::kViewIdsPerActor + 1, "Spam", net::RpcDelivery::All, 0, args});
      }
      s.nextUs = now + 1000000 / rate;
    }
  };
}

// Within every per-session bound: a nickname change outside a room costs the server a
// read and an acknowledgement, and is answered by nothing.
Behaviour Quiet(int rate) {
  return [rate](Session& s, const net::ServerMessage* m, int64_t now) {
    if (m || !s.welcomed || now < s.nextUs) return;
    s.Send(net::SetNickName{Cat("quiet", s.step++ % 1000)});
    s.nextUs = now + 1000000 / rate;
  };
}

Behaviour Ping(int rate) {
  return [rate](Session& s, const net::ServerMessage* m, int64_t now) {
    if (m || !s.welcomed || now < s.nextUs) return;
    s.Send(net::Ping{static_cast<uint32_t>(now / 1000)});
    s.nextUs = now + 1000000 / rate;
  };
}

// ---------------------------------------------------------------------------

struct Figures {
  double p50 = 0, p99 = 0, max = 0;
  size_t samples = 0;
  int victimsDropped = 0;
  int attackersWelcomed = 0, attackersDropped = 0;
  double rssMb = 0, peakMb = 0;
};

double Percentile(std::vector<int64_t>& v, double q) {
  if (v.empty()) return 0;
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(i), v.end());
  return static_cast<double>(v[i]) / 1000.0;
}

Figures RunPhase(const std::vector<std::string>& attacks, const Options& o) {
  Figures f;
  ServerProcess server;
  if (!server.Start()) {
    std::fprintf(stderr, "bench: the server did not start\n");
    return f;
  }
  Latencies lat;
  Group victims("127.0.0.1", 2, server.port, VictimBehaviour(lat));
  victims.Start();
  std::vector<std::unique_ptr<Group>> groups;
  for (const auto& a : attacks) {
    if (a == "hoard") groups.push_back(std::make_unique<Group>("127.0.0.2", 2, server.port, Hoard(o.attackRate)));
    if (a == "list") groups.push_back(std::make_unique<Group>("127.0.0.3", 2, server.port, List(o.attackRate)));
    if (a == "bucket") {
      groups.push_back(std::make_unique<Group>("127.0.0.4", o.bucketSessions, server.port, Bucket(o.attackRate)));
    }
    if (a == "ping" || a == "quiet") {
      const int per = (o.pingSessions + o.pingAddresses - 1) / o.pingAddresses;
      for (int k = 0; k < o.pingAddresses; ++k) {
        groups.push_back(std::make_unique<Group>(Cat(a == "ping" ? "127.0.1." : "127.0.2.", 10 + k), per, server.port,
                                                 a == "ping" ? Ping(o.attackRate) : Quiet(o.attackRate)));
      }
    }
  }
  // The victims settle first, then the attack starts and the measuring with it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (auto& g : groups) g->Start();
  {
    std::lock_guard lock(lat.mutex);
    lat.measuring = true;
  }
  const auto end = Clock::now() + std::chrono::duration<double>(o.seconds);
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    f.rssMb = std::max(f.rssMb, server.MemoryMb("VmRSS"));
  }
  {
    std::lock_guard lock(lat.mutex);
    lat.measuring = false;
    f.samples = lat.us.size();
    f.p50 = Percentile(lat.us, 0.5);
    f.p99 = Percentile(lat.us, 0.99);
    f.max = Percentile(lat.us, 1.0);
  }
  f.peakMb = server.MemoryMb("VmHWM");
  for (auto& g : groups) {
    g->Stop();
    f.attackersWelcomed += g->welcomed();
    f.attackersDropped += g->dropped();
  }
  victims.Stop();
  f.victimsDropped = victims.dropped();
  server.Stop();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      o.quick = true;
    } else if (arg == "--seconds" && i + 1 < argc) {
      o.seconds = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--seconds S] [--quick]\n", argv[0]);
      return 2;
    }
  }
  if (o.quick) {
    // Keeps it building and running in ctest; the figures come from a full run.
    o.seconds = 1;
    o.pingSessions = 64;
    o.pingAddresses = 2;
    o.bucketSessions = 16;
  }
  if (enet_initialize() != 0) return 1;
  const std::vector<std::vector<std::string>> phases = {
      {}, {"hoard"}, {"list"}, {"bucket"}, {"ping"}, {"hoard", "list", "bucket", "ping"}, {"quiet"},
  };
  std::printf("%-28s %8s %8s %8s %8s %7s %9s %9s %8s %8s\n", "attack", "samples", "p50 ms", "p99 ms", "max ms",
              "victims", "attackers", "att.drop", "RSS MB", "peak MB");
  bool held = true;
  for (const auto& phase : phases) {
    const bool ofTheIssue = phase.empty() || phase[0] != "quiet";
    std::string name;
    for (const auto& a : phase) name += (name.empty() ? "" : "+") + a;
    if (name.empty()) name = "none";
    const Figures f = RunPhase(phase, o);
    std::printf("%-28s %8zu %8.2f %8.2f %8.2f %7s %9d %9d %8.1f %8.1f\n", name.c_str(), f.samples, f.p50, f.p99, f.max,
                f.victimsDropped ? "DROPPED" : "kept", f.attackersWelcomed, f.attackersDropped, f.rssMb, f.peakMb);
    std::fflush(stdout);
    if (ofTheIssue && (f.samples == 0 || f.victimsDropped || f.p99 >= 10 || f.peakMb >= 100)) held = false;
  }
  std::printf("goal over the issue's attacks (victim p99 < 10 ms, no victim dropped, server under 100 MB): %s\n",
              held ? "held" : "NOT held");
  enet_deinitialize();
  return 0;
}
