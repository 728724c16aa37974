#pragma once
// A bare client for the server tests: ENet plus the wire protocol, nothing of the game.
// Every live TestClient is pumped whenever any of them waits, so a test can drive
// several from one thread without any of them falling silent long enough to be dropped.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/protocol.h"

struct _ENetHost;
struct _ENetPeer;

class TestClient {
 public:
  // localAddress: the loopback address to send from (127.0.0.x), to stand for another
  // machine; null for the default.
  explicit TestClient(uint16_t port, const char* localAddress = nullptr);
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  // The ENet connection only.
  bool Connect(int timeoutMs = 3000);
  // Connect, Hello and wait for Welcome.
  bool Login(std::string gameVersion = "4", std::string nickName = "", std::string userId = "",
             std::string resumeToken = "");

  void Send(const net::ClientMessage& message);
  void SendRaw(std::vector<uint8_t> bytes, bool reliable = true);

  // Waits (pumping every client) for the first message of kind T, removes and returns
  // it; the messages before it stay in the inbox.
  template <class T>
  std::optional<T> WaitFor(int timeoutMs = 3000);
  // Pumps every client for `ms` and reports whether a T arrived meanwhile (it is left
  // in the inbox).
  template <class T>
  bool Arrives(int ms = 300);
  // Waits for the server to close the connection; the reason it gave.
  std::optional<net::DisconnectReason> WaitDisconnected(int timeoutMs = 3000);

  // Room shortcuts that wait for the answer.
  std::optional<net::JoinedRoom> Create(const std::string& name, uint8_t maxPlayers = 3, bool visible = true,
                                        net::Properties roomProperties = {}, std::vector<std::string> lobbyKeys = {});
  std::optional<net::JoinedRoom> Join(const std::string& name);

  // Goes silent at once, as a machine that lost its network would: no disconnect, no
  // heartbeat.
  void Vanish();
  void Disconnect();

  bool heartbeat = true;
  // Not serviced at all: it neither reads nor acknowledges, as a peer that cannot keep up.
  bool paused = false;
  bool connected() const { return connected_; }
  const std::string& userId() const { return userId_; }
  const std::string& resumeToken() const { return resumeToken_; }
  std::vector<net::ServerMessage> inbox;

  static void PumpAll(int ms);

 private:
  void Service(int timeoutMs);
  template <class T>
  std::optional<T> Take();

  uint16_t port_;
  _ENetHost* host_ = nullptr;
  _ENetPeer* peer_ = nullptr;
  bool connected_ = false;
  bool loggedIn_ = false;
  std::optional<uint32_t> disconnectData_;
  std::string userId_;
  std::string resumeToken_;
  int64_t lastPingMs_ = 0;
};

template <class T>
std::optional<T> TestClient::Take() {
  for (auto it = inbox.begin(); it != inbox.end(); ++it) {
    if (auto* m = std::get_if<T>(&*it)) {
      T found = std::move(*m);
      inbox.erase(it);
      return found;
    }
  }
  return std::nullopt;
}

int64_t TestNowMs();

template <class T>
std::optional<T> TestClient::WaitFor(int timeoutMs) {
  const int64_t deadline = TestNowMs() + timeoutMs;
  while (true) {
    if (auto m = Take<T>()) return m;
    if (TestNowMs() >= deadline) return std::nullopt;
    PumpAll(5);
  }
}

template <class T>
bool TestClient::Arrives(int ms) {
  PumpAll(ms);
  for (const auto& m : inbox) {
    if (std::holds_alternative<T>(m)) return true;
  }
  return false;
}
