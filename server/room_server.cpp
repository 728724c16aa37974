#include "server/room_server.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "server/directory.h"
#include "server/metrics.h"
#include "server/room_logic.h"

namespace server {
namespace {

// Connections beyond the concurrent-user limit still need a peer slot, or ENet would
// drop them without a word and the client could not tell "full" from "down".
constexpr size_t kSpareSlots = 64;
// What one peer may have queued with us (ENet's default is 32 MB).
constexpr size_t kMaxWaitingData = 256 * 1024;
// ENet's own give-up time for a reliable packet nobody acknowledges. The logic judges
// liveness itself (2 s without a word, or up to four heartbeat timeouts while only the
// transport answers), so this only has to stay out of its way: at 3 s a lossy link
// (10 % each way) lost a live session every minute or so to a run of lost
// retransmissions, which the logic would have kept.
constexpr enet_uint32 kPeerTimeoutMinMs = 8000;
constexpr enet_uint32 kPeerTimeoutMaxMs = 10000;
constexpr int kSocketBufferBytes = 4 * 1024 * 1024;
// Near ENet's 256 datagrams per read: the socket probably holds more.
constexpr int kFullBatch = 200;
// A walk over the peers costs well under a tenth of this per peer.
constexpr int64_t kPauseUsPerSession = 1;

// ENet slows a peer down (drops unreliable packets, shrinks the reliable window) when
// its round trip varies. Our traffic is small and the round trip on a quiet link is a
// millisecond or two, so the batching pause alone looks like congestion to it and
// position updates stall or vanish. The peer is told the same, so both ends keep the
// full rate.
void ConfigureThrottle(ENetPeer* peer) {
  enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE, 0);
}

std::string HostText(const ENetAddress& address) {
  char ip[64] = "?";
  enet_address_get_host_ip(&address, ip, sizeof ip);
  return ip;
}

std::string AddressText(const ENetAddress& address) { return HostText(address) + ":" + std::to_string(address.port); }

// What waits to go out to a peer: queued, and sent but not acknowledged.
size_t QueuedBytes(ENetPeer& peer) {
  size_t bytes = 0;
  for (ENetList* list : {&peer.outgoingCommands, &peer.sentReliableCommands}) {
    for (ENetListIterator it = enet_list_begin(list); it != enet_list_end(list); it = enet_list_next(it)) {
      bytes += reinterpret_cast<ENetOutgoingCommand*>(it)->fragmentLength;
    }
  }
  return bytes;
}

// A peer's queue is walked again after this much more was sent to it.
constexpr size_t kQueueCheckBytes = 16 * 1024;

}  // namespace

bool CheckBindAddress(const std::string& address, std::string& why) {
  if (address.find(':') != std::string::npos) {
    why = net::EscapeForLog(address, 64) +
          " is an IPv6 address, and this server's ENet speaks IPv4 only: bind an IPv4 address such as 127.0.0.1";
    return false;
  }
  ENetAddress parsed{};
  if (enet_initialize() != 0) {
    why = "ENet did not initialise";
    return false;
  }
  const bool ok =
      enet_address_set_host_ip(&parsed, address.c_str()) == 0 || enet_address_set_host(&parsed, address.c_str()) == 0;
  enet_deinitialize();
  if (!ok) why = net::EscapeForLog(address, 64) + " is neither an IPv4 address nor a host name that resolves to one";
  return ok;
}

struct RoomServer::Impl final : Transport {
  explicit Impl(ServerConfig c) : config(std::move(c)), log(config.logLevel, config.log) {}

  ServerConfig config;
  Logger log;
  ServerStats stats;
  ENetHost* host = nullptr;
  std::unique_ptr<RoomLogic> logic;
  std::unique_ptr<Directory> directory;
  std::unique_ptr<ServerMetrics> metrics;
  std::atomic<bool> stopRequested{false};
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  uint16_t boundPort = 0;

  uint32_t NowMs() const {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  }

  SessionId IdOf(const ENetPeer* peer) const { return static_cast<SessionId>(peer - host->peers); }

  // Bytes sent to each peer since its queue was last measured, and the peers found over
  // the bound (told to the logic between events, never from inside a send).
  std::vector<size_t> sentSinceCheck;
  std::vector<std::pair<SessionId, size_t>> overflowed;

  void Count(SessionId id, size_t bytes) {
    size_t& since = sentSinceCheck[static_cast<size_t>(id)];
    since += bytes;
    if (since < kQueueCheckBytes || config.maxOutgoingBytes == 0) return;
    since = 0;
    ENetPeer& peer = host->peers[id];
    if (peer.state != ENET_PEER_STATE_CONNECTED) return;
    const size_t queued = QueuedBytes(peer);
    if (queued > config.maxOutgoingBytes) overflowed.emplace_back(id, queued);
  }

  void TellOverflows() {
    if (overflowed.empty()) return;
    const uint32_t now = NowMs();
    auto found = std::move(overflowed);
    overflowed.clear();
    for (const auto& [id, queued] : found) logic->OnSendQueueFull(id, queued, now);
  }

  static ENetPacket* MakePacket(uint8_t channel, std::span<const uint8_t> bytes) {
    return enet_packet_create(bytes.data(), bytes.size(),
                              channel == net::kChannelReliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  }

  // Refusals are counted from what goes out: the rules need not know of the metrics.
  void NoteRefusal(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    const auto kind = static_cast<net::MsgKind>(bytes[0]);
    if (kind != net::MsgKind::CreateRoomFailed && kind != net::MsgKind::JoinRoomFailed &&
        kind != net::MsgKind::OperationRefused) {
      return;
    }
    net::ServerMessage m;
    if (!net::Decode(bytes, m)) return;
    std::visit(
        [&](const auto& v) {
          if constexpr (requires { v.code; }) metrics->CountRefusal(kind, v.code);
        },
        m);
  }

  // Per-tick coalescing (config.coalesceTickUs): what each peer is sent waits here, in
  // order, until the tick. ENet cannot hold it for us: every service call sends what is
  // queued with it. A held packet has no ENet reference yet; each is kept once in
  // heldPackets and freed after the release if no peer took it.
  struct Held {
    ENetPacket* packet;
    uint8_t channel;
  };
  std::vector<std::vector<Held>> held;
  std::vector<SessionId> holding;  // the peers with something held
  std::vector<ENetPacket*> heldPackets;
  std::chrono::steady_clock::time_point nextRelease{};
  bool coalescing() const { return config.coalesceTickUs > 0; }

  void Hold(SessionId to, uint8_t channel, ENetPacket* packet) {
    auto& queue = held[static_cast<size_t>(to)];
    if (queue.empty()) holding.push_back(to);
    queue.push_back({packet, channel});
  }

  void DropHeld(SessionId id) { held[static_cast<size_t>(id)].clear(); }

  // Hands every held message to ENet (the flush after it sends them), on the tick or
  // sooner when `force`d.
  void ReleaseHeld(std::chrono::steady_clock::time_point now, bool force) {
    if (!coalescing() || (!force && now < nextRelease)) return;
    const std::chrono::microseconds tick(config.coalesceTickUs);
    nextRelease = start + tick * ((now - start) / tick + 1);
    for (SessionId id : holding) {
      auto& queue = held[static_cast<size_t>(id)];
      ENetPeer& peer = host->peers[id];
      if (peer.state == ENET_PEER_STATE_CONNECTED) {
        for (const Held& h : queue) enet_peer_send(&peer, h.channel, h.packet);
      }
      queue.clear();
    }
    holding.clear();
    for (ENetPacket* packet : heldPackets) {
      if (packet->referenceCount == 0) enet_packet_destroy(packet);
    }
    heldPackets.clear();
  }

  void Send(SessionId to, uint8_t channel, std::span<const uint8_t> bytes) override {
    if (channel == net::kChannelReliable) NoteRefusal(bytes);
    ENetPacket* packet = MakePacket(channel, bytes);
    if (!packet) return;
    if (coalescing()) {
      heldPackets.push_back(packet);
      Hold(to, channel, packet);
    } else if (enet_peer_send(&host->peers[to], channel, packet) < 0) {
      // ENet owns the packet once a send succeeds; a refused one is still ours.
      enet_packet_destroy(packet);
    }
    Count(to, bytes.size());
  }

  void SendMany(std::span<const SessionId> to, uint8_t channel, std::span<const uint8_t> bytes) override {
    ENetPacket* packet = MakePacket(channel, bytes);
    if (!packet) return;
    if (coalescing()) {
      heldPackets.push_back(packet);
      for (SessionId id : to) Hold(id, channel, packet);
    } else {
      for (SessionId id : to) enet_peer_send(&host->peers[id], channel, packet);
      if (packet->referenceCount == 0) enet_packet_destroy(packet);
    }
    for (SessionId id : to) Count(id, bytes.size());
  }

  void Close(SessionId session, net::DisconnectReason reason) override {
    metrics->CountClose(reason);
    if (coalescing()) DropHeld(session);
    // Drops what was queued for the peer too: a slow one gives its memory back at once.
    enet_peer_disconnect(&host->peers[session], static_cast<enet_uint32>(reason));
    sentSinceCheck[static_cast<size_t>(session)] = 0;
  }

  void Handle(const ENetEvent& event) {
    const uint32_t now = NowMs();
    // A slot that changes hands starts with nothing held for its last peer.
    if (coalescing() && event.type != ENET_EVENT_TYPE_RECEIVE) DropHeld(IdOf(event.peer));
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT:
        enet_peer_timeout(event.peer, 0, kPeerTimeoutMinMs, kPeerTimeoutMaxMs);
        ConfigureThrottle(event.peer);
        logic->OnConnect(IdOf(event.peer), now, HostText(event.peer->address));
        break;
      case ENET_EVENT_TYPE_RECEIVE:
        logic->OnReceive(IdOf(event.peer), std::span<const uint8_t>(event.packet->data, event.packet->dataLength), now);
        enet_packet_destroy(event.packet);
        TellOverflows();
        break;
      case ENET_EVENT_TYPE_DISCONNECT: logic->OnDisconnect(IdOf(event.peer), now); break;
      case ENET_EVENT_TYPE_NONE: break;
    }
  }

  bool Start() {
    if (host) return true;
    if (enet_initialize() != 0) {
      log.Write(LogLevel::Error, "SERVER: ENet did not initialise");
      return false;
    }
    ENetAddress address{};
    if (std::string why; !CheckBindAddress(config.bindAddress, why)) {
      log.Write(LogLevel::Error, "SERVER: cannot listen on " + why);
      enet_deinitialize();
      return false;
    }
    if (enet_address_set_host_ip(&address, config.bindAddress.c_str()) != 0) {
      enet_address_set_host(&address, config.bindAddress.c_str());
    }
    address.port = config.port;
    const size_t slots = std::clamp<size_t>(static_cast<size_t>(std::max(config.maxCcu, 0)) + kSpareSlots, 1,
                                            ENET_PROTOCOL_MAXIMUM_PEER_ID);
    host = enet_host_create(&address, slots, net::kChannelCount, 0, 0);
    if (!host) {
      log.Write(LogLevel::Error, "SERVER: cannot listen on " + AddressText(address) + " (address in use?)");
      return false;
    }
    // Server messages reach kMaxServerMessageBytes; client ones are bounded lower by
    // the logic, which can then close the session with a reason.
    host->maximumPacketSize = net::limits::kMaxServerMessageBytes;
    host->maximumWaitingData = kMaxWaitingData;
    enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, kSocketBufferBytes);
    enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, kSocketBufferBytes);
    ENetAddress bound{};
    enet_socket_get_address(host->socket, &bound);
    boundPort = bound.port;
    try {
      metrics = std::make_unique<ServerMetrics>(config.metrics);
    } catch (const std::exception& e) {
      log.Write(LogLevel::Error, "SERVER: cannot serve metrics on " + net::EscapeForLog(config.metrics, 64) + ": " +
                                     net::EscapeForLog(e.what(), 96));
      enet_host_destroy(host);
      host = nullptr;
      enet_deinitialize();
      return false;
    }
    if (metrics->exporting() && log.enabled(LogLevel::Info)) {
      log.Write(LogLevel::Info, "SERVER: metrics on http://" + config.metrics + "/metrics");
    }
    lastStatus = std::chrono::steady_clock::now();
    logic = std::make_unique<RoomLogic>(config, slots, *this, log, stats);
    if (!config.directory.empty()) {
      DirectoryOptions d;
      std::string why;
      if (!ParseDirectoryUrl(config.directory, d.redisHost, d.redisPort, why)) {
        log.Write(LogLevel::Error, "SERVER: no directory: " + why);
        logic.reset();
        enet_host_destroy(host);
        host = nullptr;
        enet_deinitialize();
        return false;
      }
      d.advertiseHost = config.advertiseHost.empty() ? config.bindAddress : config.advertiseHost;
      d.advertisePort = boundPort;
      d.redisUser = config.directoryUser;
      d.redisPassword = config.directoryPassword;
      d.ttlMs = std::max<uint32_t>(config.directoryTtlMs, 300);
      d.heartbeatMs = d.ttlMs / 3;
      d.readIntervalMs = std::min<uint32_t>(500, d.ttlMs / 4);
      directory = std::make_unique<Directory>(d, log);
      logic->SetDirectoryLink(directory.get());
      directory->Start(*logic, stats);
    }
    sentSinceCheck.assign(slots, 0);
    incomingSeen.assign(slots, 0);
    held.assign(slots, {});
    holding.clear();
    nextRelease = std::chrono::steady_clock::now();
    overflowed.clear();
    stopRequested = false;
    if (log.enabled(LogLevel::Info)) {
      log.Write(LogLevel::Info, "SERVER: listening on " + config.bindAddress + ":" + std::to_string(boundPort) +
                                    " (at most " + std::to_string(config.maxCcu) + " users and " +
                                    std::to_string(config.maxRooms) + " rooms, protocol " +
                                    std::to_string(net::kProtocolVersion) + ")");
    }
    return true;
  }

  // True when the last Poll may have left datagrams in the socket: ENet stops reading
  // at a connection or disconnection event, and after 256 datagrams.
  bool moreWaiting = false;

  // On a lossy link a heartbeat can wait behind a lost reliable packet (the channel is
  // ordered) for longer than the timeout, while the peer's datagrams keep arriving.
  // Those count as hearing from it: only a peer that sends nothing at all is silent.
  // ENet's lastReceiveTime moves only when the peer acknowledges something of ours, and
  // while one of our reliable packets waits for its acknowledgement ENet neither pings
  // nor hears anything newer, so on its own it can stall as long as the heartbeats do
  // (a healthy client at 10 % loss was dropped now and then); the bytes ENet counts per
  // datagram, in order or not, say "heard" at once. A walk over the peers every tick is
  // cheap next to the traffic.
  uint32_t lastLivenessWalkMs = 0;
  std::vector<enet_uint32> incomingSeen;  // each peer's incomingDataTotal at the last walk
  void NoteTransportLiveness(uint32_t now) {
    if (now - lastLivenessWalkMs < 100) return;
    lastLivenessWalkMs = now;
    for (size_t i = 0; i < host->peerCount; ++i) {
      const ENetPeer& p = host->peers[i];
      // ENet zeroes the count on its bandwidth tick: a change to 0 is not a datagram.
      const bool datagrams = p.incomingDataTotal != incomingSeen[i] && p.incomingDataTotal != 0;
      incomingSeen[i] = p.incomingDataTotal;
      if (p.state != ENET_PEER_STATE_CONNECTED) continue;
      if (datagrams) {
        logic->NoteHeard(static_cast<SessionId>(i), now);
        continue;
      }
      if (p.lastReceiveTime == 0) continue;
      const enet_uint32 age = host->serviceTime - p.lastReceiveTime;  // both on ENet's millisecond clock
      if (age < now) logic->NoteHeard(static_cast<SessionId>(i), now - age);
    }
  }

  int Poll(int timeoutMs) {
    if (!host) return 0;
    ENetEvent event;
    int handled = 0;
    moreWaiting = false;
    if (const auto due = HeldUntil()) {
      // Idle with messages held: wake for their tick.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
      timeoutMs = std::clamp<int>(static_cast<int>(left.count()), 0, std::max(timeoutMs, 0));
    }
    int result = enet_host_service(host, &event, static_cast<enet_uint32>(std::max(timeoutMs, 0)));
    const auto readAt = std::chrono::steady_clock::now();
    const int64_t relayedBefore = stats.relayed.load(std::memory_order_relaxed);
    while (result > 0) {
      if (event.type != ENET_EVENT_TYPE_RECEIVE) moreWaiting = true;
      Handle(event);
      ++handled;
      result = enet_host_check_events(host, &event);
    }
    if (handled >= kFullBatch) moreWaiting = true;
    const uint32_t now = NowMs();
    if (!moreWaiting) logic->NoteCaughtUp(now);
    NoteTransportLiveness(now);
    logic->Tick(now);
    if (directory) directory->Poll();
    logic->FlushLobbies();
    TellOverflows();
    ReleaseHeld(std::chrono::steady_clock::now(), false);
    enet_host_flush(host);
    Measure(readAt, relayedBefore);
    return handled;
  }

  std::optional<std::chrono::steady_clock::time_point> HeldUntil() const {
    if (holding.empty()) return std::nullopt;
    return nextRelease;
  }

  std::chrono::steady_clock::time_point lastStatus{};
  std::chrono::steady_clock::time_point lastRefresh{};
  void Measure(std::chrono::steady_clock::time_point readAt, int64_t relayedBefore) {
    const auto done = std::chrono::steady_clock::now();
    if (stats.relayed.load(std::memory_order_relaxed) != relayedBefore) {
      metrics->ObserveRelay(std::chrono::duration<double, std::milli>(done - readAt).count());
    }
    // ENet's own totals are 32 bits: taken and cleared as they come.
    metrics->AddBytes(host->totalReceivedData, host->totalSentData);
    stats.bytesIn += host->totalReceivedData;
    stats.bytesOut += host->totalSentData;
    stats.datagramsOut += host->totalSentPackets;
    host->totalReceivedData = 0;
    host->totalSentData = 0;
    host->totalSentPackets = 0;
    const DirectoryStats* d = directory ? &directory->stats() : nullptr;
    if (done - lastRefresh >= std::chrono::milliseconds(250)) {
      lastRefresh = done;
      metrics->Refresh(stats, d, !config.directory.empty());
    }
    const std::string status = metrics->StatusLineIfDue(
        stats, d, !config.directory.empty(), done, std::chrono::seconds(std::max<uint32_t>(config.statusIntervalS, 1)));
    if (!status.empty()) log.Write(LogLevel::Info, status);
  }

  void Shutdown(int graceMs) {
    if (!host) return;
    const int sessions = logic->sessionCount();
    logic->CloseAll();
    ReleaseHeld(std::chrono::steady_clock::now(), true);
    enet_host_flush(host);
    // Give the peers a moment to acknowledge, so each learns why it was dropped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (std::chrono::steady_clock::now() < deadline) {
      const bool anyLeft = std::any_of(host->peers, host->peers + host->peerCount,
                                       [](const ENetPeer& p) { return p.state != ENET_PEER_STATE_DISCONNECTED; });
      if (!anyLeft) break;
      ENetEvent event;
      while (enet_host_service(host, &event, 10) > 0) {
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
      }
    }
    if (directory) directory->Stop();
    enet_host_destroy(host);
    host = nullptr;
    if (logic) logic->SetDirectoryLink(nullptr);
    directory.reset();
    logic.reset();
    metrics.reset();
    enet_deinitialize();
    if (log.enabled(LogLevel::Info)) {
      log.Write(LogLevel::Info, "SERVER: stopped (" + std::to_string(sessions) + " sessions told)");
    }
  }
};

RoomServer::RoomServer(ServerConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

RoomServer::~RoomServer() {
  StopThread();
  impl_->Shutdown(100);
}

bool RoomServer::Start() { return impl_->Start(); }
uint16_t RoomServer::port() const { return impl_->boundPort; }
int RoomServer::Poll(int timeoutMs) { return impl_->Poll(timeoutMs); }
bool RoomServer::pollMayHaveMore() const { return impl_->moreWaiting; }

void RoomServer::Run() {
  while (!impl_->stopRequested.load(std::memory_order_relaxed)) {
    const auto started = std::chrono::steady_clock::now();
    // Idle, the wait inside Poll answers the first packet at once; busy, the pause
    // gathers the next batch; with a backlog, read on. With a send tick there is no
    // pause: Poll's wait ends at the tick, and the tick gathers the sends.
    if (impl_->Poll(5) > 0 && !impl_->moreWaiting && !impl_->coalescing()) {
      const auto pause = BatchPause(impl_->config.batchIntervalUs, impl_->stats.sessions.load());
      if (pause.count() > 0) std::this_thread::sleep_until(started + pause);
    }
  }
  impl_->Shutdown(500);
}

std::chrono::microseconds BatchPause(uint32_t maxUs, int64_t sessions) {
  return std::chrono::microseconds(std::clamp<int64_t>(sessions * kPauseUsPerSession, 0, maxUs));
}

void RoomServer::RequestStop() { impl_->stopRequested.store(true); }
void RoomServer::Shutdown(int graceMs) { impl_->Shutdown(graceMs); }

bool RoomServer::StartThread() {
  if (thread_.joinable()) return true;
  if (!Start()) return false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void RoomServer::StopThread() {
  if (!thread_.joinable()) return;
  RequestStop();
  thread_.join();
}

const ServerStats& RoomServer::stats() const { return impl_->stats; }
bool RoomServer::directoryConnected() const { return impl_->directory && impl_->directory->stats().connected.load(); }
int64_t RoomServer::directoryCommands() const {
  return impl_->directory ? impl_->directory->stats().commands.load() : 0;
}
std::string RoomServer::directoryServerId() const {
  return impl_->directory ? impl_->directory->serverId() : std::string();
}

}  // namespace server
