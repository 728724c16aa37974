// The game's network set-up: with no server configured the first game hosts the room
// server on loopback when nothing answers there, and later clients join it; with one
// configured the game never hosts.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/boot_network.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "server/room_server.h"
#include "services/network/network_client.h"

namespace {

// A loopback port nobody listens on right now.
uint16_t FreePort() {
  // Starting a real server on port 0 makes the system choose the port. The probe is shut down
  // before returning, so the caller can bind that port itself.
  server::ServerConfig config;
  config.port = 0;
  config.logLevel = server::LogLevel::Off;
  server::RoomServer probe(config);
  EXPECT_TRUE(probe.Start());
  const uint16_t port = probe.port();
  probe.Shutdown(0);
  return port;
}

// Runs frames until the condition holds or the time is up. Clients in `others` are pumped here
// because ticking the engine does not drive them. The condition is tested once more after the
// deadline, so a late success still counts.
template <class F>
bool Until(Engine& engine, F done, std::vector<NetworkClient*> others = {}, double seconds = 5) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    engine.Tick(0.01);
    for (auto* c : others) c->Pump();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

TEST(BootNetwork, TheFirstGameHostsTheServerAndLaterOnesJoinIt) {
  LogCapture log;
  const uint16_t port = FreePort();
  NetworkClientOptions o;
  o.port = port;
  o.followScenes = false;
  // Built directly rather than through InstallNetwork, so it has no part in hosting and must be
  // passed to Until to make progress.
  NetworkClient second(o);  // a second game on the machine, started later
  Engine engine;
  GameSettingsConfig settings;
  settings.serverPort = port;
  // Only the port is set and the server address keeps its default, which is the case where the
  // game may host for itself.
  NetworkClient& client = InstallNetwork(engine, settings);
  EXPECT_EQ(&Net(), &client);
  EXPECT_EQ(client.options().host, "127.0.0.1");

  client.SetGameVersion("4");
  ASSERT_TRUE(client.ConnectUsingSettings());
  ASSERT_TRUE(Until(engine, [&] { return client.isConnectedAndReady(); }));
  // The log line tells a server hosted by the game from one that was already listening on the
  // port.
  EXPECT_TRUE(log.Contains("hosting the room server on 127.0.0.1:" + std::to_string(port)));

  RoomOptions room;
  ASSERT_TRUE(client.CreateRoom("abc", room));
  ASSERT_TRUE(Until(engine, [&] { return client.inRoom(); }));

  second.SetGameVersion("4");
  ASSERT_TRUE(second.ConnectUsingSettings());
  ASSERT_TRUE(Until(engine, [&] { return second.isConnectedAndReady(); }, {&second}));
  ASSERT_TRUE(second.JoinRoom("abc"));
  // Checked on the first client, which proves that both ended up in the same room on the same
  // server.
  ASSERT_TRUE(Until(engine, [&] { return client.playerList().size() == 2; }, {&second}));
}

TEST(BootNetwork, AConfiguredServerIsUsedAndNeverReplaced) {
  LogCapture log;
  const uint16_t port = FreePort();
  Engine engine;
  GameSettingsConfig settings;
  // Naming a server rules out hosting, even though the address is loopback and nothing listens
  // there yet.
  settings.server = "127.0.0.1:" + std::to_string(port);
  settings.serverPort = port;
  NetworkClient& client = InstallNetwork(engine, settings);
  EXPECT_EQ(client.options().port, port);

  ASSERT_TRUE(client.ConnectUsingSettings());
  // With nobody to answer, the attempt has to end in Disconnected. Only then does the missing log
  // line show that the game did not host in its place.
  ASSERT_TRUE(Until(engine, [&] { return client.state() == ClientState::Disconnected; }));
  EXPECT_FALSE(log.Contains("hosting the room server"));

  server::ServerConfig config;
  config.port = port;
  config.logLevel = server::LogLevel::Off;
  server::RoomServer configured(config);
  // The server runs on its own thread, so Until needs to tick only the engine.
  ASSERT_TRUE(configured.StartThread());
  // The same client connects again after its failed attempt, now that the configured address
  // answers.
  ASSERT_TRUE(client.ConnectUsingSettings());
  ASSERT_TRUE(Until(engine, [&] { return client.isConnectedAndReady(); }));
  // The client leaves and is seen to be disconnected before the server stops, so the state comes
  // from its own request and not from a lost server.
  client.Disconnect();
  ASSERT_TRUE(Until(engine, [&] { return client.state() == ClientState::Disconnected; }));
  configured.StopThread();
}

}  // namespace
