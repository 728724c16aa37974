/*
 * Runs an ENet host with a single peer for each client and turns its events into connection flags
 * and decoded messages that a test reads from the inbox. The waiting calls loop over PumpAll,
 * which services the clients in the shared list, so time passes for them together on the calling
 * thread. A connection must be up before anything is sent, since SendRaw drops bytes silently
 * without one. Heartbeats start after Login has sent its Hello.
 */
#include "test_client.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {
// The list has no lock, so clients must be made, pumped and destroyed on one thread.
std::vector<TestClient*>& LiveClients() {
  static std::vector<TestClient*> clients;
  return clients;
}
}  // namespace

int64_t TestNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TestClient::TestClient(uint16_t port, const char* localAddress) : port_(port) {
  enet_initialize();
  ENetAddress local{};
  if (localAddress) enet_address_set_host_ip(&local, localAddress);
  host_ = enet_host_create(localAddress ? &local : nullptr, 1, net::kChannelCount, 0, 0);
  LiveClients().push_back(this);
}

TestClient::~TestClient() {
  // Leaves the list first, so that no later pump can reach a destroyed host.
  std::erase(LiveClients(), this);
  if (peer_ && connected_) enet_peer_disconnect_now(peer_, 0);
  if (host_) enet_host_destroy(host_);
}

bool TestClient::Connect(int timeoutMs) {
  ENetAddress address{};
  enet_address_set_host_ip(&address, "127.0.0.1");
  address.port = port_;
  peer_ = enet_host_connect(host_, &address, net::kChannelCount, 0);
  // Ends early on a refusal too: the optional is set by any disconnect event, even one whose data
  // is 0.
  const int64_t deadline = TestNowMs() + timeoutMs;
  while (!connected_ && !disconnectData_ && TestNowMs() < deadline) PumpAll(5);
  return connected_;
}

bool TestClient::Login(std::string gameVersion, std::string nickName, std::string userId, std::string resumeToken) {
  if (!connected_ && !Connect()) return false;
  Send(net::Hello{net::kProtocolVersion, std::move(gameVersion), std::move(userId), std::move(nickName),
                  std::move(resumeToken)});
  loggedIn_ = true;  // the heartbeat may follow the Hello
  auto welcome = WaitFor<net::Welcome>();
  if (!welcome) return false;
  userId_ = welcome->userId;
  resumeToken_ = welcome->resumeToken;
  return true;
}

void TestClient::Send(const net::ClientMessage& message) {
  std::vector<uint8_t> bytes;
  if (!net::Encode(message, bytes)) {
    ADD_FAILURE() << "a " << net::MsgKindName(net::KindOf(message)) << " that does not encode";
    return;
  }
  SendRaw(std::move(bytes), net::ChannelOf(net::KindOf(message)) == net::kChannelReliable);
}

void TestClient::SendRaw(std::vector<uint8_t> bytes, bool reliable) {
  if (!peer_ || !connected_) return;
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (enet_peer_send(peer_, reliable ? net::kChannelReliable : net::kChannelUnreliable, packet) < 0) {
    // ENet owns a packet once it is queued; after a failed send it is still ours to free.
    enet_packet_destroy(packet);
  }
  // Sends now instead of at the next pump, which may be far off in a test.
  enet_host_flush(host_);
}

void TestClient::Service(int timeoutMs) {
  if (!host_ || paused) return;
  if (connected_ && loggedIn_ && heartbeat && TestNowMs() - lastPingMs_ >= 300) {
    lastPingMs_ = TestNowMs();
    Send(net::Ping{static_cast<uint32_t>(lastPingMs_)});
  }
  ENetEvent event;
  while (enet_host_service(host_, &event, static_cast<enet_uint32>(timeoutMs)) > 0) {
    // After the first event the rest are drained without waiting again.
    timeoutMs = 0;
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT: connected_ = true; break;
      case ENET_EVENT_TYPE_DISCONNECT:
        connected_ = false;
        disconnectData_ = event.data;
        break;
      case ENET_EVENT_TYPE_RECEIVE: {
        net::ServerMessage message;
        if (net::Decode(std::span<const uint8_t>(event.packet->data, event.packet->dataLength), message)) {
          // Pongs are dropped here, so waiting for one would time out.
          if (!std::holds_alternative<net::Pong>(message)) inbox.push_back(std::move(message));
        } else {
          // Keeps a decoding failure visible to the test as a refusal with code -999.
          inbox.push_back(net::OperationRefused{net::MsgKind::Hello, -999, "undecodable server message"});
        }
        enet_packet_destroy(event.packet);
        break;
      }
      case ENET_EVENT_TYPE_NONE: break;
    }
  }
}

void TestClient::PumpAll(int ms) {
  const int64_t deadline = TestNowMs() + ms;
  // One pass is made even when ms is 0.
  do {
    // A copy: a pump never adds or removes clients, but keep the walk safe anyway.
    const auto clients = LiveClients();
    for (TestClient* c : clients) c->Service(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (TestNowMs() < deadline);
}

std::optional<net::DisconnectReason> TestClient::WaitDisconnected(int timeoutMs) {
  const int64_t deadline = TestNowMs() + timeoutMs;
  while (!disconnectData_ && TestNowMs() < deadline) PumpAll(5);
  if (!disconnectData_) return std::nullopt;
  return static_cast<net::DisconnectReason>(*disconnectData_);
}

// A refusal is not looked for: it stays in the inbox and the call returns empty after the full
// wait.
std::optional<net::JoinedRoom> TestClient::Create(const std::string& name, uint8_t maxPlayers, bool visible,
                                                  net::Properties roomProperties, std::vector<std::string> lobbyKeys) {
  net::CreateRoom m;
  m.name = name;
  m.maxPlayers = maxPlayers;
  m.isVisible = visible;
  m.roomProperties = std::move(roomProperties);
  m.lobbyKeys = std::move(lobbyKeys);
  Send(m);
  return WaitFor<net::JoinedRoom>();
}

std::optional<net::JoinedRoom> TestClient::Join(const std::string& name) {
  Send(net::JoinRoom{name, {}});
  return WaitFor<net::JoinedRoom>(1500);
}

void TestClient::Vanish() {
  // A reset tells the server nothing and raises no local event, so disconnectData_ stays unset.
  if (peer_) enet_peer_reset(peer_);
  connected_ = false;
  peer_ = nullptr;
}

void TestClient::Disconnect() {
  // This merely queues the request; the pump below sends it and lets the answer clear connected_.
  if (peer_ && connected_) enet_peer_disconnect(peer_, 0);
  PumpAll(50);
}
