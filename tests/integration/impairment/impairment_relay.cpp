/*
 * Forwards UDP datagrams between clients and one server on loopback, dropping some and holding the
 * rest for a random time. The constructor binds the listening socket and then starts a single
 * thread, which owns the client tables and the queue of held datagrams. Each pass of its loop
 * polls the sockets, gives every datagram read a due time or drops it, then sends what has come
 * due. Other threads reach it only through atomics.
 */
#include "impairment_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <queue>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int LoopbackSocket(uint16_t port = 0) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

// The queue is built with std::greater, so this comparison puts the earliest due time on top, and
// the lower order number when times are equal.
struct Delivery {
  Clock::time_point at;
  uint64_t order;  // ties keep their order
  int fd;
  sockaddr_in to;
  std::vector<uint8_t> bytes;
  bool operator>(const Delivery& o) const { return at != o.at ? at > o.at : order > o.order; }
};

}  // namespace

ImpairmentRelay::ImpairmentRelay(uint16_t serverPort, Impairment impairment)
    : serverPort_(serverPort), impairment_(impairment) {
  // Binding to port 0 lets the kernel pick a free port, which getsockname reads back before the
  // thread starts.
  listenFd_ = LoopbackSocket();
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Run(); });
}

ImpairmentRelay::~ImpairmentRelay() {
  // The thread must be joined before listenFd_ is closed, since it polls and sends on it until it
  // ends.
  stop_ = true;
  thread_.join();
  close(listenFd_);
}

void ImpairmentRelay::Run() {
  std::mt19937 rng(impairment_.seed);
  std::uniform_real_distribution<double> chance(0, 1);
  // Both ends are included: 150 ± 30 gives 120 to 180 ms.
  std::uniform_int_distribution<int> delay(impairment_.delayMs - impairment_.jitterMs,
                                           impairment_.delayMs + impairment_.jitterMs);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  server.sin_port = htons(serverPort_);

  struct Client {
    sockaddr_in address;
    int upstream;
  };
  std::map<uint64_t, Client> clients;  // by address and port
  std::map<int, uint64_t> byUpstream;
  std::priority_queue<Delivery, std::vector<Delivery>, std::greater<>> due;
  uint64_t order = 0;
  std::vector<uint8_t> buffer(65536);

  auto schedule = [&](int fd, const sockaddr_in& to, const uint8_t* data, size_t size) {
    if (cut || chance(rng) < impairment_.loss) {
      ++dropped;
      return;
    }
    due.push(Delivery{Clock::now() + std::chrono::milliseconds(delay(rng)), order++, fd, to,
                      std::vector<uint8_t>(data, data + size)});
  };

  while (!stop_) {
    std::vector<pollfd> fds{{listenFd_, POLLIN, 0}};
    for (const auto& [key, c] : clients) fds.push_back({c.upstream, POLLIN, 0});
    // The wait never exceeds 20 ms, so stop_ is noticed soon even when no traffic comes.
    int timeoutMs = 20;
    if (!due.empty()) {
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due.top().at - Clock::now()).count();
      timeoutMs = static_cast<int>(std::clamp<int64_t>(wait, 0, 20));
    }
    poll(fds.data(), fds.size(), timeoutMs);
    for (const auto& p : fds) {
      if (!(p.revents & POLLIN)) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n =
          recvfrom(p.fd, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) continue;
      if (p.fd == listenFd_) {
        // The 32-bit address sits above the 16-bit port, so two clients never share a key.
        const uint64_t key = (uint64_t{from.sin_addr.s_addr} << 16) | from.sin_port;
        auto it = clients.find(key);
        if (it == clients.end()) {
          const int up = LoopbackSocket();
          it = clients.emplace(key, Client{from, up}).first;
          byUpstream[up] = key;
        }
        schedule(it->second.upstream, server, buffer.data(), static_cast<size_t>(n));
      } else {
        // Replies leave through listenFd_, so the client sees them come from the port it sent to.
        const Client& c = clients.at(byUpstream.at(p.fd));
        schedule(listenFd_, c.address, buffer.data(), static_cast<size_t>(n));
      }
    }
    const auto now = Clock::now();
    while (!due.empty() && due.top().at <= now) {
      // d refers into the queue, so pop must follow its last use.
      const Delivery& d = due.top();
      sendto(d.fd, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&d.to), sizeof d.to);
      ++forwarded;
      due.pop();
    }
  }
  for (const auto& [key, c] : clients) close(c.upstream);
}
