/*
 * Ends review flows as unsupported, hands web addresses to an opener process, and checks and
 * measures the network. Review answers travel through the ServiceQueue, while browser and
 * reachability calls return their result directly. A ping is an object the caller polls: Ping()
 * sends one echo and passes its socket to an IcmpPing, which closes it on a reply, a timeout or
 * destruction. A ping that could not be sent comes back as a FinishedPing, already done with time
 * -1.
 */
#include "services/desktop/desktop_system.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/log.h"

extern char** environ;

void DesktopReviewService::RequestReviewFlow(std::function<void(ReviewErrorCode, ReviewInfo)> done) {
  Log::Info("REVIEW: no in-app review on the desktop");
  queue_.Post([done = std::move(done)] { done(ReviewErrorCode::NotSupported, ReviewInfo{}); });
}

void DesktopReviewService::LaunchReviewFlow(ReviewInfo, std::function<void(ReviewErrorCode)> done) {
  queue_.Post([done = std::move(done)] { done(ReviewErrorCode::NotSupported); });
}

bool SystemOpenerBrowser::IsOpenableUrl(std::string_view url) {
  const size_t scheme = url.starts_with("https://") ? 8 : url.starts_with("http://") ? 7 : 0;
  if (scheme == 0 || url.size() == scheme) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

bool SystemOpenerBrowser::OpenURL(std::string_view url) {
  if (!IsOpenableUrl(url)) {
    Log::Warning("BROWSER: refused to open '" + std::string(url) + "' (only http and https pages)");
    return false;
  }
  std::string arg(url);
  // argv takes pointers to writable characters, so the opener's name is copied from the member.
  std::string program = opener_;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp() returns the error number itself, so the message is built from err and not from
  // errno.
  if (const int err = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ); err != 0) {
    Log::Warning("BROWSER: cannot start " + program + " (" + std::strerror(err) + "); open " + arg + " by hand");
    return false;
  }
  // The opener hands over to the browser and exits; reap it off the main thread.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  Log::Info("BROWSER: opened " + arg);
  return true;
}

NetworkReachability DesktopReachability::internetReachability() const {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    Log::Warning(std::string("NET: cannot list network interfaces (") + std::strerror(errno) + ")");
    return NetworkReachability::NotReachable;
  }
  NetworkReachability result = NetworkReachability::NotReachable;
  // An interface appears once per address, and some entries have no address at all, hence the null
  // test. The first running non-loopback entry with an IPv4 or IPv6 address settles the answer.
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || (i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_RUNNING))
      continue;
    const int family = i->ifa_addr->sa_family;
    if (family == AF_INET || family == AF_INET6) {
      result = NetworkReachability::ReachableViaLocalAreaNetwork;
      break;
    }
  }
  freeifaddrs(list);
  return result;
}

namespace {

// Internet checksum: adds big-endian 16-bit words, folds the carries back in and inverts. For ff
// ff 00 02 the sum is 0x10001, folded to 0x0002, giving 0xfffd. An odd last byte counts as the
// high half of a word.
uint16_t Checksum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (size & 1) sum += static_cast<uint32_t>(data[size - 1] << 8);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

class FinishedPing final : public PingRequest {
 public:
  bool isDone() const override { return true; }
  int time() const override { return -1; }
};

// Polled by the game each frame: each isDone() looks for the reply without blocking.
class IcmpPing final : public PingRequest {
 public:
  IcmpPing(int socket, std::chrono::steady_clock::time_point sent) : socket_(socket), sent_(sent) {}
  ~IcmpPing() override { Close(); }

  // The interface makes this const, so the socket and the result are mutable. Once done, the
  // answer is fixed and the socket is not read again.
  bool isDone() const override {
    if (done_) return true;
    uint8_t reply[256];
    for (;;) {
      // Reads until nothing is waiting, so messages of another type are dropped. A negative
      // result, be it an empty socket or an error, falls through to the timeout test.
      const ssize_t n = recv(socket_, reply, sizeof reply, MSG_DONTWAIT);
      if (n < 0) break;
      // The kernel filters replies to this socket's own echo id; only the type matters.
      if (n >= 8 && reply[0] == ICMP_ECHOREPLY) {
        // Measured when the poll finds the reply, so the time includes the wait since the reply
        // arrived.
        const auto elapsed = std::chrono::steady_clock::now() - sent_;
        Finish(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
        return true;
      }
    }
    // Tested after reading, so a reply already waiting is accepted even if this poll comes later
    // than the timeout.
    if (std::chrono::steady_clock::now() - sent_ > std::chrono::milliseconds(DesktopReachability::kPingTimeoutMs))
      Finish(-1);
    return done_;
  }
  int time() const override { return done_ ? time_ : -1; }

 private:
  void Finish(int time) const {
    done_ = true;
    time_ = time;
    Close();
  }
  // The -1 keeps the destructor from closing the number again after Finish(), when it may belong
  // to another descriptor.
  void Close() const {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
  }
  mutable int socket_;
  std::chrono::steady_clock::time_point sent_;
  mutable bool done_ = false;
  mutable int time_ = -1;
};

}  // namespace

std::unique_ptr<PingRequest> DesktopReachability::Ping(std::string_view ipv4Address) {
  const std::string address(ipv4Address);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) {
    Log::Warning("PING: '" + address + "' is not an IPv4 address");
    return std::make_unique<FinishedPing>();
  }
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (s < 0) {
    const int err = errno;
    if (err == EACCES || err == EPERM)
      Log::Warning(
          "PING: the system does not allow unprivileged ICMP sockets for this user "
          "(sysctl net.ipv4.ping_group_range); ping times are not measured");
    else Log::Warning(std::string("PING: cannot open an ICMP socket (") + std::strerror(err) + ")");
    return std::make_unique<FinishedPing>();
  }
  uint8_t packet[16] = {};
  packet[0] = ICMP_ECHO;
  packet[7] = 1;  // sequence number; the kernel sets the id of a datagram ICMP socket
  std::memcpy(packet + 8, "spooker!", 8);
  // The checksum bytes 2 and 3 must still be zero while the packet is summed; they are filled in
  // afterwards, high byte first.
  const uint16_t sum = Checksum(packet, sizeof packet);
  packet[2] = static_cast<uint8_t>(sum >> 8);
  packet[3] = static_cast<uint8_t>(sum & 0xff);
  const auto sent = std::chrono::steady_clock::now();
  if (sendto(s, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
    Log::Warning("PING: cannot send to " + address + " (" + std::strerror(errno) + ")");
    close(s);
    return std::make_unique<FinishedPing>();
  }
  // From here the IcmpPing owns the socket; until then each failing path has to close it itself.
  return std::make_unique<IcmpPing>(s, sent);
}
