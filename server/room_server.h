#pragma once
// spooker-server as a library: the room server on an ENet host. `spooker-server` runs
// one from its main(); the game embeds one on loopback when no server answers; the
// tests and the load benchmark start them on free ports.
//
// The server is single-threaded: Poll (or Run, which loops on it) does all the work on
// the calling thread. RequestStop and stats() may be used from any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "net/protocol.h"

namespace server {

enum class LogLevel : uint8_t { Debug = 0, Info = 1, Warning = 2, Error = 3, Off = 4 };
std::optional<LogLevel> ParseLogLevel(std::string_view text);

// Whether the server can listen on `address`; when not, `why` says so in one line.
// ENet here speaks IPv4 only, so an IPv6 address is refused with that reason.
bool CheckBindAddress(const std::string& address, std::string& why);
std::string_view LogLevelName(LogLevel level);

// Receives every line at or above the configured level, without a trailing newline.
// Called on the server's thread.
using LogFn = std::function<void(LogLevel, std::string_view line)>;

struct ServerConfig {
  std::string bindAddress = "127.0.0.1";
  uint16_t port = net::kDefaultPort;  // 0 picks a free port; see RoomServer::port()
  int maxCcu = 2000;                  // sessions beyond it are told DisconnectReason::MaxCcu
  int maxRooms = 1000;                // creations beyond it fail with code::kServerFull
  LogLevel logLevel = LogLevel::Info;
  LogFn log;  // empty: stderr
  std::string region = "loopback";

  // Liveness: clients are asked to send a heartbeat every interval; a session that is
  // silent for the timeout is dropped (as if it had left as inactive).
  uint32_t heartbeatIntervalMs = 500;
  uint32_t heartbeatTimeoutMs = 2000;
  // How long the slot of a player who left as inactive (or vanished) is kept.
  uint32_t playerTtlMs = 10000;

  // Per-session token bucket on messages. The burst must cover a level load, when the
  // master sends its set-up calls and spawns in one go.
  double messagesPerSecond = 120;
  double messageBurst = 400;

  // Per session, what its calls and states cost once relayed: bytes times receivers.
  // A room of 16 multiplies every message by 15; this bounds what one sender makes the
  // server send. Over it, states are dropped and anything else closes the session
  // (RateLimited).
  double relayBytesPerSecond = 64 * 1024;
  double relayBurstBytes = 128 * 1024;
  // Pings closer together than this are heard (they count as heartbeats) but not
  // answered: a heartbeat is twice a second, the clock it carries needs no more. And a
  // session may ping this often at most (over it: RateLimited), since every ping is a
  // reliable packet for the server to read and acknowledge.
  uint32_t minPongIntervalMs = 100;
  double pingsPerSecond = 10;
  double pingBurst = 10;

  // Per room: buffered calls and spawns kept for later joiners. The master may use all
  // of it; every other player at most its share (the bounds over the room's size), so
  // no player can lock the master's set-up calls and spawns out.
  size_t maxBufferedItems = 1024;
  size_t maxBufferedBytes = 256 * 1024;

  // What one player, or one address, may hold at once, so that nobody fills the server
  // for the others. An address is the peer's IP. 0 lifts a bound.
  int maxSessionsPerAddress = 64;
  int maxRoomsPerAddress = 32;  // live rooms created from it
  int maxKeptSlotsPerUser = 2;  // inactive slots; beyond, a leave is for good
  int maxKeptSlotsPerAddress = 32;
  // The lobby-listed properties of a room, keys and text values together: every
  // lobby entry carries them.
  size_t maxLobbyPropertyBytes = 128;
  // A session gets the full room list at most this often; asked again sooner it gets
  // the list when the time has passed, and changes only in between.
  uint32_t fullListIntervalMs = 2000;
  // What may wait to go out to one peer (queued and unacknowledged). A peer that does
  // not take it is closed with DisconnectReason::SlowPeer.
  size_t maxOutgoingBytes = 1024 * 1024;

  // Under load Run lets some time pass between the starts of two polls: ENet walks
  // every peer on each service call, so polling again at once would spend more on
  // walking idle peers than on messages. The pause grows with the peers connected (a
  // microsecond each, so the walks stay a small share of the time) up to this bound,
  // which is also the most latency it adds. 0 polls again at once.
  uint32_t batchIntervalUs = 2000;
  // Per-tick coalescing: above 0, what the server sends a peer is held in the server and
  // handed to ENet on a fixed tick of this many microseconds (--coalesce-tick-us, up to
  // 5000): what a peer gets in several polls leaves in one datagram, and the sends to
  // all peers go out together. It adds up to a tick of latency to every message (half a
  // tick on average). With a tick Run polls again at once, without the batching pause
  // (batchIntervalUs is not used): the reads go on while the sends wait for the tick.
  // 0, the default: each poll's flush sends what it made.
  uint32_t coalesceTickUs = 0;

  // Several servers, one lobby: "redis://host:port" of the shared room directory
  // (server/directory.h). Empty, the default: this server alone, and no Redis.
  std::string directory;
  // The directory's Redis credentials (AUTH): a password and an ACL user (empty: Redis's
  // default user); empty, the default: none. Never logged; spooker-server reads them from
  // SPOOKER_DIRECTORY_USER and SPOOKER_DIRECTORY_PASSWORD, not from its command line,
  // so they do not show in the process list.
  std::string directoryUser;
  std::string directoryPassword;
  // Where the other servers send clients for this one's rooms; empty: the bind address.
  std::string advertiseHost;
  // How long this server's rooms outlive it in the directory (its heartbeat is a third).
  uint32_t directoryTtlMs = 3000;
  // "host:port" to serve the monitoring text format on (/metrics); empty, the default:
  // none. Whatever is set, a status line goes to the log every statusIntervalS.
  std::string metrics;
  uint32_t statusIntervalS = 60;
};

struct ServerStats {
  std::atomic<int64_t> sessions{0};  // connected now
  std::atomic<int64_t> rooms{0};     // live now
  std::atomic<int64_t> messagesIn{0};
  std::atomic<int64_t> messagesOut{0};         // one per receiving session
  std::atomic<int64_t> relayed{0};             // calls and states passed on (counted once per sender message)
  std::atomic<int64_t> sessionsClosed{0};      // closed by the server for a fault (protocol, rate, timeout, slow)
  std::atomic<int64_t> refusedConnections{0};  // over the user or the address limit
  std::atomic<int64_t> bytesIn{0};             // UDP payload, as ENet counts it
  std::atomic<int64_t> bytesOut{0};
  std::atomic<int64_t> datagramsOut{0};  // UDP datagrams sent, as ENet counts them
};

class RoomServer {
 public:
  explicit RoomServer(ServerConfig config);
  ~RoomServer();
  RoomServer(const RoomServer&) = delete;
  RoomServer& operator=(const RoomServer&) = delete;

  // Binds the host. False, with a log line, when the address is taken or invalid.
  bool Start();
  // The bound port (the chosen one when the config asked for 0).
  uint16_t port() const;

  // One step: waits up to timeoutMs for traffic, handles all of it, runs the timers
  // (heartbeats, inactive slots, lobby updates) and sends what is pending. Returns the
  // number of host events handled.
  int Poll(int timeoutMs);
  // After a Poll: whether the socket may still hold datagrams (ENet stops reading at a
  // connection event and after a full batch), so the next Poll should come at once.
  bool pollMayHaveMore() const;
  // Polls until RequestStop, then shuts down in order.
  void Run();
  // Safe from any thread and from a signal handler.
  void RequestStop();
  // Tells every session the server is going, waits up to graceMs for them to
  // acknowledge, and closes the host. Start may be called again afterwards.
  void Shutdown(int graceMs = 500);

  // Start and Run on a thread of its own (the embedded server); StopThread asks it to
  // stop and joins it.
  bool StartThread();
  void StopThread();

  const ServerStats& stats() const;
  // With a directory: whether it is connected to Redis now, and its id there.
  bool directoryConnected() const;
  std::string directoryServerId() const;
  int64_t directoryCommands() const;  // sent to Redis so far

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
};

// The pause Run makes between two busy polls with this many sessions connected.
std::chrono::microseconds BatchPause(uint32_t maxUs, int64_t sessions);

}  // namespace server
