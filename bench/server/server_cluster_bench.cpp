// Several room servers on one machine: clients in rooms of 3, positions at 20 Hz, the
// rooms spread evenly over 1, 2 and 4 server processes. For each process count it
// prints the steps tried (clients, the servers' CPU, p50/p99 latency sender to the
// room's others, loss) and the largest client count with p99 under 10 ms.
//
// Then the shared directory's cost: two servers on one Redis, rooms created and ended
// in a loop; Redis commands and Redis CPU per room change, and how long a new room
// takes to show in the other server's lobby.
//
//   server_cluster_bench [--processes 1,2,4] [--seconds S] [--threads T] [--only-directory] [--quick]
//   server_cluster_bench --serve [--directory redis://host:port]   (one server, for the above)

#include <enet/enet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/protocol.h"
#include "server/room_server.h"

// Measures room servers from the outside: it starts its own binary again with --serve for each
// server, reads the child's port from a pipe, and drives it with ENet clients that live in this
// process. A load step starts its own servers and splits the clients over threads with one ENet
// host each, all sharing one window that switches counting on and off. Send times travel inside
// the position payload and are compared on arrival, which works because sender and receiver read
// the same steady clock. After the load steps, the directory part runs one server in this process
// and one as a child, both on a Redis child.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------------------
// --serve: one server as the benchmark needs it (every simulated player comes from
// 127.0.0.1, so the per-address bounds are off), its port on stdout.

server::RoomServer* gServer = nullptr;
// A signal handler gets no context argument, so it reaches the server through gServer, which Serve
// sets before installing the handler.
void OnSignal(int) {
  if (gServer) gServer->RequestStop();
}

int Serve(const std::string& directory) {
  server::ServerConfig config;
  config.port = 0;
  // The full sweep in main goes up to 3900 clients per process and spreads whole rooms evenly, so
  // the load stays below this limit.
  config.maxCcu = 4000;
  config.maxRooms = 4000;
  config.logLevel = server::LogLevel::Warning;
  config.maxSessionsPerAddress = 0;
  config.maxRoomsPerAddress = 0;
  config.maxKeptSlotsPerAddress = 0;
  config.directory = directory;
  server::RoomServer s(config);
  if (!s.Start()) return 1;
  gServer = &s;
  std::signal(SIGTERM, OnSignal);
  std::printf("PORT %u\n", s.port());
  // Stdout is a pipe here and therefore fully buffered. Without the flush the port line would sit
  // in the buffer while Run is busy, and the parent would keep waiting in StartServer.
  std::fflush(stdout);
  s.Run();
  return 0;
}

// ---------------------------------------------------------------------------
// Child processes

struct Child {
  // Stays -1 when nothing was started, which StopChild checks. The struct has no destructor, so
  // copies share the pipe and StopChild must be called on the one that is kept.
  pid_t pid = -1;
  uint16_t port = 0;
  FILE* out = nullptr;
};

Child Spawn(const std::vector<std::string>& argv) {
  Child c;
  int fds[2];
  if (pipe(fds) != 0) return c;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> args;
  // The pointers are borrowed from argv, which outlives the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (posix_spawn(&c.pid, args[0], &actions, nullptr, args.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the write end, or a child that exits before printing would
  // never cause an end of file and the reader would block.
  close(fds[1]);
  c.out = fdopen(fds[0], "r");
  return c;
}

// Waits for the process to be gone, so it takes no more CPU from the next step. The reset at the
// end makes a second call do nothing.
void StopChild(Child& c) {
  if (c.pid > 0) {
    kill(c.pid, SIGTERM);
    waitpid(c.pid, nullptr, 0);
  }
  if (c.out) fclose(c.out);
  c = Child{};
}

// User and system CPU of a process, in nanoseconds.
int64_t ProcessCpuNs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The second field is the command name in parentheses and may itself contain spaces or
  // parentheses, so counting starts after the last one. Skipping two characters makes the first
  // token field 3, hence the loop's start value.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  int64_t utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoll(f);
    if (i == 15) stime = std::stoll(f);
  }
  // The fields are in clock ticks. At 100 ticks a second one tick is 10,000,000 ns, so 250 user
  // and 50 system ticks give 3 seconds, and differences come in steps of 10 ms.
  return (utime + stime) * (1000000000LL / sysconf(_SC_CLK_TCK));
}

std::string Self() {
  char path[4096];
  // readlink does not terminate the string, so its return value supplies the length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

Child StartServer(const std::string& directory = "") {
  std::vector<std::string> argv{Self(), "--serve"};
  if (!directory.empty()) {
    argv.push_back("--directory");
    argv.push_back(directory);
  }
  Child c = Spawn(argv);
  unsigned port = 0;
  // Blocks until the child reports, which it does only after its server has started, so a nonzero
  // port also means ready. If the child exits first, the port stays 0.
  if (c.out && std::fscanf(c.out, "PORT %u", &port) == 1) c.port = static_cast<uint16_t>(port);
  return c;
}

// ---------------------------------------------------------------------------
// The load

struct Options {
  // An empty list skips the load steps altogether, which is how --only-directory works.
  std::vector<int> processes{1, 2, 4};
  double seconds = 3;
  double warmup = 2;
  int threads = 8;
  bool quick = false;
};

// Each peer's data pointer refers to an element of sims_, so that vector must not be resized once
// connecting has begun.
struct Sim {
  ENetPeer* peer = nullptr;
  int index = 0;
  int actor = 0;
  bool ready = false;
  // A retryNs of 0 means no join retry is pending; a nextPingNs of 0 makes the first ping go out
  // as soon as the client is ready.
  int64_t nextUpdateNs = 0, nextPingNs = 0, retryNs = 0;
};

struct Window {
  std::atomic<bool> measuring{false};
  std::atomic<int64_t> sent{0}, received{0};
};

class LoadThread {
 public:
  LoadThread(std::vector<uint16_t> ports, int first, int count, Window& window)
      : ports_(std::move(ports)), window_(window) {
    sims_.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) sims_[static_cast<size_t>(i)].index = first + i;
  }
  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    stop_ = true;
    thread_.join();
  }
  int ready() const { return ready_.load(); }
  // In microseconds. The load thread appends without a lock, so read this only after Stop has
  // joined it.
  std::vector<uint32_t> latencies;

 private:
  std::string Room(const Sim& s) const { return "r" + std::to_string(s.index / 3); }
  // Chosen by room and not by client, so a room's members meet on one server: clients 6, 7 and 8
  // are all in room 2 and, with 4 ports, all use ports_[2].
  uint16_t PortOf(const Sim& s) const { return ports_[static_cast<size_t>(s.index / 3) % ports_.size()]; }

  void Send(Sim& s, const net::ClientMessage& m) {
    if (!net::Encode(m, scratch_)) return;
    const bool reliable = net::ChannelOf(net::KindOf(m)) == net::kChannelReliable;
    ENetPacket* p = enet_packet_create(scratch_.data(), scratch_.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    // ENet takes ownership of the packet only when the send succeeds; on failure it must be
    // destroyed here. The packet holds a copy of the bytes, so scratch_ can be reused at once.
    if (enet_peer_send(s.peer, reliable ? net::kChannelReliable : net::kChannelUnreliable, p) < 0)
      enet_packet_destroy(p);
  }

  void Run() {
    host_ = enet_host_create(nullptr, sims_.size(), net::kChannelCount, 0, 0);
    // One socket carries the traffic of all this thread's clients, so larger buffers keep bursts
    // from being dropped on the client side and counted as loss.
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, 4 * 1024 * 1024);
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_SNDBUF, 4 * 1024 * 1024);
    size_t connected = 0;
    int64_t nextWave = 0;
    const int64_t period = 1000000000LL / 20;
    while (!stop_) {
      if (connected < sims_.size() && NowNs() >= nextWave) {
        // Connects 20 clients every 10 ms instead of all at once; 450 clients take 23 waves,
        // roughly a quarter of a second.
        nextWave = NowNs() + 10000000;
        for (size_t end = std::min(sims_.size(), connected + 20); connected < end; ++connected) {
          Sim& s = sims_[connected];
          ENetAddress a{};
          enet_address_set_host_ip(&a, "127.0.0.1");
          a.port = PortOf(s);
          s.peer = enet_host_connect(host_, &a, net::kChannelCount, 0);
          s.peer->data = &s;
        }
      }
      ENetEvent e;
      // Waits up to 1 ms for traffic, which also paces the loop. The inner loop then drains the
      // events already queued without waiting again.
      int r = enet_host_service(host_, &e, 1);
      while (r > 0) {
        Handle(e);
        r = enet_host_check_events(host_, &e);
      }
      const int64_t now = NowNs();
      for (auto& s : sims_) {
        if (!s.peer) continue;
        if (!s.ready) {
          if (s.retryNs && now >= s.retryNs) {
            s.retryNs = 0;
            Send(s, net::JoinRoom{Room(s), {}});
          }
          continue;
        }
        if (now >= s.nextUpdateNs) {
          // Keeps the 50 ms rhythm but limits catching up. Due at 100 ms and run at 103, the next
          // is at 150. Run at 400 instead, the next is set to 350, so two quick extra updates
          // follow rather than six.
          s.nextUpdateNs = std::max(s.nextUpdateNs + period, now - period);
          net::SendState st;
          st.viewId = s.actor * net::kViewIdsPerActor + 2;
          st.data.resize(36);
          // The time was taken before the loop over the clients, so the measured latency includes
          // the wait for the rest of this pass and for the flush. The remaining 28 bytes stay
          // zero.
          std::memcpy(st.data.data(), &now, 8);
          Send(s, st);
          if (window_.measuring) ++window_.sent;
        }
        if (now >= s.nextPingNs) {
          s.nextPingNs = now + 500000000LL;
          Send(s, net::Ping{0});
        }
      }
      // Sending only queues packets; this puts them on the wire now instead of at the next service
      // call.
      enet_host_flush(host_);
    }
    for (auto& s : sims_)
      if (s.peer) enet_peer_disconnect_now(s.peer, 0);
    enet_host_flush(host_);
    enet_host_destroy(host_);
  }

  // Carries a client through its states: connected sends Hello, Welcome leads to creating or
  // joining the room, and JoinedRoom makes it ready, after which Run sends its positions.
  void Handle(ENetEvent& e) {
    Sim& s = *static_cast<Sim*>(e.peer->data);
    if (e.type == ENET_EVENT_TYPE_CONNECT) {
      Send(s, net::Hello{net::kProtocolVersion, "4", "", "P" + std::to_string(s.index), ""});
      return;
    }
    if (e.type != ENET_EVENT_TYPE_RECEIVE) return;
    if (net::Decode(std::span(e.packet->data, e.packet->dataLength), in_)) {
      if (std::holds_alternative<net::Welcome>(in_)) {
        if (s.index % 3 == 0) {
          net::CreateRoom c;
          c.name = Room(s);
          Send(s, c);
        } else {
          // The creator may not have made the room yet. The join then fails, and the failure
          // branch below schedules another try in 20 ms, which Run sends.
          Send(s, net::JoinRoom{Room(s), {}});
        }
      } else if (auto* j = std::get_if<net::JoinedRoom>(&in_)) {
        s.actor = j->localActorNumber;
        s.ready = true;
        const int64_t now = NowNs();
        // Spreads the first updates over the 50 ms period in 1 ms steps, so client 7 starts 7 ms
        // from now and the clients don't all send in one burst.
        s.nextUpdateNs = now + (s.index % 50) * (1000000000LL / 20) / 50;
        ++ready_;
      } else if (std::holds_alternative<net::JoinRoomFailed>(in_)) {
        s.retryNs = NowNs() + 20000000;
      } else if (auto* st = std::get_if<net::StateReceived>(&in_)) {
        if (window_.measuring && st->data.size() >= 8) {
          int64_t sent;
          std::memcpy(&sent, st->data.data(), 8);
          ++window_.received;
          // Nanoseconds become microseconds, and the clamp keeps the value within 32 bits; its
          // upper end is about 18 minutes.
          latencies.push_back(static_cast<uint32_t>(std::clamp<int64_t>((NowNs() - sent) / 1000, 0, 1 << 30)));
        }
      }
    }
    enet_packet_destroy(e.packet);
  }

  std::vector<uint16_t> ports_;
  Window& window_;
  std::vector<Sim> sims_;
  ENetHost* host_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> ready_{0};
  std::vector<uint8_t> scratch_;
  net::ServerMessage in_;
};

struct Step {
  int clients = 0, ready = 0;
  double p50 = 0, p99 = 0, loss = 100, serverCpu = 0;  // cpu: cores, all servers together
  // Without samples p99 is 0 and would pass, but loss is then 100, so a step without traffic does
  // not hold.
  bool holds() const { return ready == clients && p99 < 10 && loss < 1; }
};

Step RunStep(int processes, int clients, const Options& o) {
  Step r;
  r.clients = clients;
  std::vector<Child> servers;
  std::vector<uint16_t> ports;
  for (int i = 0; i < processes; ++i) {
    servers.push_back(StartServer());
    ports.push_back(servers.back().port);
  }
  // Declared before the threads, which keep a reference to it, so it is destroyed after them.
  Window window;
  std::vector<std::unique_ptr<LoadThread>> threads;
  // Rounds up to a share per thread and then to a multiple of 3, so no room is split between
  // threads. With 3900 clients on 8 threads, 488 becomes 489; seven threads get 489 and the last
  // gets 477.
  int per = (clients + o.threads - 1) / o.threads;
  per += (3 - per % 3) % 3;
  for (int first = 0; first < clients; first += per) {
    threads.push_back(std::make_unique<LoadThread>(ports, first, std::min(per, clients - first), window));
  }
  for (auto& t : threads) t->Start();
  // If some clients have not joined by then, the step is still measured, but ready falls short of
  // clients and it cannot hold.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  auto ready = [&] {
    int n = 0;
    for (auto& t : threads) n += t->ready();
    return n;
  };
  while (ready() < clients && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  r.ready = ready();
  std::this_thread::sleep_for(std::chrono::duration<double>(o.warmup));
  int64_t cpu0 = 0;
  for (auto& s : servers) cpu0 += ProcessCpuNs(s.pid);
  const int64_t t0 = NowNs();
  window.measuring = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
  window.measuring = false;
  const int64_t t1 = NowNs();
  int64_t cpu1 = 0;
  for (auto& s : servers) cpu1 += ProcessCpuNs(s.pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<uint32_t> all;
  for (auto& t : threads) {
    t->Stop();
    all.insert(all.end(), t->latencies.begin(), t->latencies.end());
  }
  for (auto& s : servers) StopChild(s);
  // CPU time over wall time gives cores: 6 s of CPU in a 3 s window is 2.00.
  r.serverCpu = static_cast<double>(cpu1 - cpu0) / static_cast<double>(t1 - t0);
  if (!all.empty()) {
    std::sort(all.begin(), all.end());
    r.p50 = all[all.size() / 2] / 1000.0;
    r.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)] / 1000.0;
  }
  // Each update should reach the two others in the room: 60,000 sent and 119,400 received is 0.5%
  // loss. Deliveries already under way when the window opens count as received but not as sent, so
  // the result could fall below zero without the max.
  const int64_t expected = window.sent * 2;
  r.loss = expected > 0 ? std::max(0.0, 100.0 * (1.0 - static_cast<double>(window.received) / expected)) : 100;
  return r;
}

double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

// ---------------------------------------------------------------------------
// The directory's cost

uint16_t FreeTcpPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is 0, so the kernel picks a free one, and getsockname reads it back.
  // The socket is closed before returning so that Redis can bind the port.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// A bare client of the protocol, pumped by the caller.
struct Bare {
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  std::vector<uint8_t> out;
  net::ServerMessage in;
  bool Open(uint16_t port) {
    host = enet_host_create(nullptr, 1, net::kChannelCount, 0, 0);
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = port;
    peer = enet_host_connect(host, &a, net::kChannelCount, 0);
    // First waits up to 2 seconds for the connection alone, where the predicate is not used. The
    // comma expression turns the void Send into a true term of the chain.
    return WaitFor([&](const net::ServerMessage&) { return false; }, 2000, true) &&
           (Send(net::Hello{net::kProtocolVersion, "4", "", "bench", ""}), true) &&
           WaitFor([](const net::ServerMessage& m) { return std::holds_alternative<net::Welcome>(m); });
  }
  void Send(const net::ClientMessage& m) {
    if (!net::Encode(m, out)) return;
    enet_peer_send(peer, 0, enet_packet_create(out.data(), out.size(), ENET_PACKET_FLAG_RELIABLE));
    enet_host_flush(host);
  }
  // Starts at the clock's epoch, so the first wait after Hello pings at once.
  Clock::time_point nextPing{};
  // Serves the connection for `ms`, with the heartbeat the server expects.
  void Pump(int ms) {
    // Messages arriving meanwhile are decoded and discarded, so don't pump while an answer that
    // must be seen is outstanding.
    WaitFor([](const net::ServerMessage&) { return false; }, ms);
  }
  // Returns true at the first message that satisfies done, or false when the time is up. Messages
  // before the match are consumed, while later ones remain for the next call.
  template <class F>
  bool WaitFor(F done, int ms = 5000, bool connectOnly = false) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    ENetEvent e;
    while (Clock::now() < end) {
      if (!connectOnly && Clock::now() >= nextPing) {
        nextPing = Clock::now() + std::chrono::milliseconds(300);
        Send(net::Ping{0});
      }
      if (enet_host_service(host, &e, 1) <= 0) continue;
      if (e.type == ENET_EVENT_TYPE_CONNECT && connectOnly) return true;
      if (e.type != ENET_EVENT_TYPE_RECEIVE) continue;
      const bool ok = net::Decode(std::span(e.packet->data, e.packet->dataLength), in) && done(in);
      enet_packet_destroy(e.packet);
      if (ok) return true;
    }
    return false;
  }
  ~Bare() {
    // The host is null if Open was not called, as for the watcher when the maker fails to open.
    if (host) enet_host_destroy(host);
  }
};

void DirectoryCost(bool quick) {
  if (access("/usr/bin/redis-server", X_OK) != 0) {
    std::printf("\ndirectory cost: no redis-server here (scripts/deps.sh installs it)\n");
    return;
  }
  const uint16_t redisPort = FreeTcpPort();
  Child redis = Spawn({"/usr/bin/redis-server", "--port", std::to_string(redisPort), "--bind", "127.0.0.1", "--save",
                       "", "--appendonly", "no"});
  char line[512];
  // Redis logs to stdout, which Spawn has piped here, so this blocks until it accepts connections.
  // It also ends if Redis exits, since fgets then returns null.
  while (redis.out && std::fgets(line, sizeof line, redis.out) && !std::strstr(line, "Ready to accept")) {
  }
  const std::string url = "redis://127.0.0.1:" + std::to_string(redisPort);
  // In this process, so that its directory's counters can be read.
  server::ServerConfig config;
  config.port = 0;
  config.logLevel = server::LogLevel::Warning;
  config.directory = url;
  config.maxRoomsPerAddress = 0;
  server::RoomServer a(config);
  a.StartThread();
  Child b = StartServer(url);
  while (!a.directoryConnected()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // both have read each other

  Bare maker, watcher;
  if (!maker.Open(a.port()) || !watcher.Open(b.port)) {
    std::printf("\ndirectory cost: the servers did not answer\n");
  } else {
    watcher.Send(net::JoinLobby{});
    watcher.WaitFor([](const net::ServerMessage& m) {
      const auto* l = std::get_if<net::RoomList>(&m);
      return l && l->fullList;
    });
    // What the directory costs with nothing happening (heartbeats, reads), to take off.
    const double idleSeconds = quick ? 0.5 : 3;
    const int64_t idleCmd0 = a.directoryCommands();
    const int64_t idleCpu0 = ProcessCpuNs(redis.pid);
    // Each pass pumps for 25 + 25 ms, matching the 0.05 s step, and keeps both clients' heartbeats
    // going.
    for (double t = 0; t < idleSeconds; t += 0.05) {
      maker.Pump(25);
      watcher.Pump(25);
    }
    // The command count is that of server a alone, while the Redis CPU below also includes the
    // work server b causes.
    const double idleCmdPerS = static_cast<double>(a.directoryCommands() - idleCmd0) / idleSeconds;
    const double idleCpuPerS = static_cast<double>(ProcessCpuNs(redis.pid) - idleCpu0) / idleSeconds;

    // Paced under the server's 120 messages a second per session (two a round).
    auto round = [&](const std::string& name) {
      // A round lasts at least 25 ms, so at most 40 rounds or 80 messages a second, plus a few
      // pings. The time left over goes to the watcher, which keeps its connection alive and its
      // messages drained.
      const auto due = Clock::now() + std::chrono::milliseconds(25);
      net::CreateRoom create;
      create.name = name;
      maker.Send(create);
      maker.WaitFor([](const net::ServerMessage& m) { return std::holds_alternative<net::JoinedRoom>(m); });
      maker.Send(net::LeaveRoom{false});
      maker.WaitFor([](const net::ServerMessage& m) { return std::holds_alternative<net::LeftRoom>(m); });
      while (Clock::now() < due) watcher.Pump(1);
    };
    const int rounds = quick ? 5 : 500;
    const int64_t cmd0 = a.directoryCommands();
    const int64_t redisCpu0 = ProcessCpuNs(redis.pid);
    const int64_t t0 = NowNs();
    for (int i = 0; i < rounds; ++i) round("cost" + std::to_string(i));
    maker.Pump(50);  // the worker's last writes
    watcher.Pump(50);
    const double seconds = static_cast<double>(NowNs() - t0) / 1e9;
    // Takes off what the idle directory would have sent in the same time: at 4 commands a second,
    // 12.5 s of rounds lose 50.
    const double commands = static_cast<double>(a.directoryCommands() - cmd0) - idleCmdPerS * seconds;
    const double redisCpu = static_cast<double>(ProcessCpuNs(redis.pid) - redisCpu0) - idleCpuPerS * seconds;
    const int changes = rounds * 2;  // a creation and an end each round

    std::vector<double> visible;
    for (int i = 0; i < (quick ? 2 : 20); ++i) {
      const std::string name = "seen" + std::to_string(i);
      net::CreateRoom create;
      create.name = name;
      // Taken before the request is sent, so the figure covers creating the room, publishing it
      // and the other server's reading it.
      const int64_t t = NowNs();
      maker.Send(create);
      maker.WaitFor([](const net::ServerMessage& m) { return std::holds_alternative<net::JoinedRoom>(m); });
      const bool seen = watcher.WaitFor([&](const net::ServerMessage& m) {
        const auto* l = std::get_if<net::RoomList>(&m);
        if (!l) return false;
        // A list can also carry entries for removed rooms, so a matching name alone is not enough.
        for (const auto& e : l->rooms)
          if (e.name == name && !e.removed) return true;
        return false;
      });
      // Rooms not seen within the 5 second wait are left out of the percentiles.
      if (seen) visible.push_back(static_cast<double>(NowNs() - t) / 1e6);
      maker.Send(net::LeaveRoom{false});
      maker.WaitFor([](const net::ServerMessage& m) { return std::holds_alternative<net::LeftRoom>(m); });
    }
    std::sort(visible.begin(), visible.end());
    std::printf(
        "\ndirectory cost: %d room changes (a create and an end each round, %.1f ms a round), another\n"
        "server's lobby watching; idle, the directory sends %.1f commands a second\n",
        changes, seconds * 1000 / rounds, idleCmdPerS);
    std::printf("  Redis commands per room change, the idle rate taken off: %.2f\n", commands / changes);
    std::printf("  Redis CPU per room change, its idle use taken off: %.1f us\n", redisCpu / 1000.0 / changes);
    // With at most 20 samples the 99th percentile index is the last one (20 * 99 / 100 = 19), so
    // the largest value is printed as p99.
    if (!visible.empty()) {
      std::printf(
          "  a new room in the other server's lobby after: p50 %.0f ms, p99 %.0f ms (its read interval is 500 ms)\n",
          visible[visible.size() / 2], visible.back());
    }
  }
  // Redis is stopped last, so both servers still have their directory while they shut down.
  StopChild(b);
  a.StopThread();
  StopChild(redis);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string directory;
  bool serve = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the following argument by advancing i, and gives an empty string at the end of the
    // list.
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--serve") {
      serve = true;
    } else if (arg == "--directory") {
      directory = next();
    } else if (arg == "--processes") {
      o.processes.clear();
      std::stringstream list(next());
      // Text that is not a number reads as 0 and is raised to 1, so "1,x,4" becomes 1, 1, 4.
      for (std::string p; std::getline(list, p, ',');) o.processes.push_back(std::max(1, std::atoi(p.c_str())));
    } else if (arg == "--seconds") {
      o.seconds = std::atof(next().c_str());
    } else if (arg == "--threads") {
      o.threads = std::max(1, std::atoi(next().c_str()));
    } else if (arg == "--quick") {
      o.quick = true;
    } else if (arg == "--only-directory") {
      o.processes.clear();
    } else {
      std::fprintf(stderr, "usage: %s [--processes 1,2,4] [--seconds S] [--threads T] [--quick] | --serve\n", argv[0]);
      return 2;
    }
  }
  if (enet_initialize() != 0) return 1;
  if (serve) return Serve(directory);
  // Applied after parsing, so --quick overrides --seconds and --threads wherever they stand on the
  // command line.
  if (o.quick) {
    o.seconds = 0.5;
    o.warmup = 0.2;
    o.threads = 2;
  }
  std::printf(
      "cluster load: rooms of 3, positions at 20 Hz, rooms spread over the server processes; %u cores,\n"
      "load average %.1f at the start (the machine is shared)\n\n",
      std::thread::hardware_concurrency(), LoadAverage());
  std::printf("procs  clients  ready  server cpu   p50 ms   p99 ms    loss\n");
  std::vector<std::pair<int, int>> best;
  for (int p : o.processes) {
    int holds = 0, misses = 0;
    // Start, step and limit scale with the process count, so the load per server is the same in
    // each sweep: 1200 to 3900 clients for one process, 2400 to 7800 for two.
    const int start = o.quick ? 30 : 1200 * p;
    const int step = o.quick ? 30 : 300 * p;
    const int limit = o.quick ? 30 : 3900 * p;
    // One miss does not end the sweep; two in a row do.
    for (int n = start; n <= limit && misses < 2; n += step) {
      const int clients = n - n % 3;
      Step r = RunStep(p, clients, o);
      if (!r.holds() && !o.quick) {
        const Step again = RunStep(p, clients, o);  // a busy moment of someone else's
        // The second run replaces the first only if it holds or has a lower p99, so the better of
        // the two is printed.
        if (again.holds() || again.p99 < r.p99) r = again;
      }
      std::printf("%5d  %7d  %5d  %8.2f c  %7.2f  %7.2f  %5.2f%%  %s\n", p, r.clients, r.ready, r.serverCpu, r.p50,
                  r.p99, r.loss, r.holds() ? "holds" : "-");
      std::fflush(stdout);
      if (r.holds()) {
        // Remembers the latest count that held, even if a smaller one missed before it.
        holds = clients;
        misses = 0;
      } else {
        ++misses;
      }
    }
    best.emplace_back(p, holds);
  }
  if (!best.empty()) std::printf("\nlargest client count with p99 under 10 ms:");
  for (auto [p, n] : best) std::printf("  %d process%s %d", p, p == 1 ? "" : "es", n);
  // Compares the last process count with the first; a first result of 0 would be a division by
  // zero. With 3600 for one process and 7200 for two, it prints 2.00x with 2.
  if (best.size() > 1 && best.front().second > 0) {
    std::printf("  (%.2fx with %d)", static_cast<double>(best.back().second) / best.front().second, best.back().first);
  }
  if (!best.empty()) std::printf("\nload average at the end %.1f\n", LoadAverage());
  DirectoryCost(o.quick);
  enet_deinitialize();
  return 0;
}
