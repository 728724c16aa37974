// Three servers, one Redis, one lobby: what players on different servers see and do,
// and what happens when a server or Redis goes.
#include "directory_fixture.h"

namespace {

constexpr double kLong = 20;  // seconds: generous, for a loaded machine

}  // namespace

TEST_F(DirectoryTest, PlayersOnDifferentServersShareOneLobbyAndItsRooms) {
  Peer& host = PeerAt(0, "host");
  Peer& watcher = PeerAt(1, "watcher");
  Peer& guest = PeerAt(2, "guest");
  ConnectToLobby(host);
  ConnectToLobby(watcher);
  ConnectToLobby(guest);

  Create(host, "crypt", Room(2));
  const uint16_t roomPort = host.client.serverPort();
  // Listed on every server, with its fill.
  ASSERT_TRUE(Until([&] { return watcher.lobby.contains("crypt") && guest.lobby.contains("crypt"); }, kLong));
  EXPECT_EQ(watcher.lobby["crypt"].playerCount, 1);
  EXPECT_EQ(watcher.lobby["crypt"].maxPlayers, 2);

  // The name is taken on every server.
  Peer& copycat = PeerAt(1, "copycat");
  Connect(copycat);
  ASSERT_TRUE(copycat.client.CreateRoom("crypt", Room()));
  ASSERT_TRUE(Until([&] { return copycat.Saw("CreateRoomFailed 32766"); }, kLong));

  // Joining from another server lands in the same room, transparently.
  Join(guest, "crypt");
  EXPECT_EQ(guest.client.serverPort(), roomPort);
  EXPECT_EQ(guest.Count("JoinedRoom"), 1);
  EXPECT_EQ(guest.Count("ConnectedToMaster"), 1) << "the redirect shows";
  ASSERT_TRUE(Until([&] { return host.Saw("PlayerEntered 2"); }));
  // Full now: gone from the lobbies, and a join from elsewhere hears "full".
  ASSERT_TRUE(Until([&] { return !watcher.lobby.contains("crypt"); }, kLong));
  ASSERT_TRUE(watcher.client.JoinRoom("crypt"));
  ASSERT_TRUE(Until([&] { return watcher.Saw("JoinRoomFailed 32765"); }, kLong));
  // It is back in a lobby (the room's server's), which lists every server's rooms.
  ASSERT_TRUE(Until([&] { return watcher.client.inLobby(); }));
  Peer& other = PeerAt(2, "other");
  ConnectToLobby(other);
  Create(other, "vault", Room());
  ASSERT_TRUE(Until([&] { return watcher.lobby.contains("vault"); }, kLong));

  // A name nobody has is not found, wherever asked.
  Peer& lost = PeerAt(1, "lost");
  Connect(lost);
  ASSERT_TRUE(lost.client.JoinRoom("nowhere"));
  ASSERT_TRUE(Until([&] { return lost.Saw("JoinRoomFailed 32758"); }, kLong));
}

TEST_F(DirectoryTest, AnInvisibleRoomIsJoinedByNameFromAnotherServer) {
  Peer& host = PeerAt(0, "host");
  Peer& guest = PeerAt(1, "guest");
  ConnectToLobby(guest);
  Connect(host);
  Create(host, "secret", Room(3, false));
  // Not listed, but the directory knows where it is: retried until the others read it.
  ASSERT_TRUE(Until(
      [&] {
        if (guest.client.inRoom()) return true;
        if (guest.client.inLobby() || guest.client.state() == ClientState::ConnectedToMaster) {
          guest.client.JoinRoom("secret");
        }
        return false;
      },
      kLong));
  EXPECT_FALSE(guest.lobby.contains("secret"));
  EXPECT_EQ(guest.client.serverPort(), host.client.serverPort());
}

TEST_F(DirectoryTest, ANewRoomGoesToTheLeastLoadedServer) {
  // Server 0 carries a crowd; 1 and 2 are empty.
  std::vector<Peer*> crowd;
  for (int i = 0; i < 8; ++i) {
    crowd.push_back(&PeerAt(0, "crowd" + std::to_string(i)));
    Connect(*crowd.back());
  }
  Peer& maker = PeerAt(0, "maker");
  Connect(maker);
  // Loads travel with the heartbeat: until server 0 has heard the others', it keeps
  // the room; then it sends the next one away.
  int attempt = 0;
  ASSERT_TRUE(Until(
      [&] {
        if (maker.client.inRoom()) {
          if (maker.client.serverPort() != servers_[0].port) return true;
          maker.client.LeaveRoom();
        } else if (maker.client.isConnectedAndReady() && maker.client.state() != ClientState::Joining) {
          maker.client.CreateRoom("placed" + std::to_string(attempt++), Room());
        }
        return false;
      },
      kLong));
  EXPECT_NE(maker.client.serverPort(), servers_[0].port);
  EXPECT_TRUE(maker.Saw("CreatedRoom"));
}

TEST_F(DirectoryTest, AKilledServersRoomsLeaveEveryLobbyAndTheirNamesComeFree) {
  Peer& doomed = PeerAt(2, "doomed");
  Peer& watcher = PeerAt(0, "watcher");
  ConnectToLobby(watcher);
  Connect(doomed);
  Create(doomed, "ghost", Room());
  ASSERT_EQ(doomed.client.serverPort(), servers_[2].port);
  ASSERT_TRUE(Until([&] { return watcher.lobby.contains("ghost"); }, kLong));

  servers_[2].process->Stop(SIGKILL);  // no goodbye: only the time to live tells
  ASSERT_TRUE(Until([&] { return !watcher.lobby.contains("ghost"); }, kLong));
  EXPECT_TRUE(watcher.lastUpdate["ghost"].removedFromList);
  // Its player finds out by its own drop detection.
  ASSERT_TRUE(Until([&] { return doomed.Saw("Disconnected ServerTimeout"); }, kLong));

  // The name is free again once its claim has run out.
  Peer& heir = PeerAt(1, "heir");
  Connect(heir);
  ASSERT_TRUE(Until(
      [&] {
        if (heir.client.inRoom()) return true;
        if (heir.client.state() == ClientState::ConnectedToMaster) heir.client.CreateRoom("ghost", Room());
        return false;
      },
      kLong));
}

TEST_F(DirectoryTest, WithoutRedisEachServerServesItsOwnAndRejoinsWhenItReturns) {
  Peer& a = PeerAt(0, "a");
  Peer& b = PeerAt(1, "b");
  ConnectToLobby(a);
  Connect(b);
  Create(b, "before", Room());
  ASSERT_TRUE(Until([&] { return a.lobby.contains("before"); }, kLong));

  redis_.Stop(SIGKILL);
  for (auto& s : servers_) ASSERT_NE(s.process->WaitForLine("DIRECTORY: lost Redis"), "");
  // The other servers' rooms cannot be vouched for any more.
  ASSERT_TRUE(Until([&] { return !a.lobby.contains("before"); }, kLong));
  // Each server still makes and lists its own rooms.
  Peer& local = PeerAt(0, "local");
  Connect(local);
  Create(local, "during", Room());
  EXPECT_EQ(local.client.serverPort(), servers_[0].port);
  ASSERT_TRUE(Until([&] { return a.lobby.contains("during"); }, kLong));
  For(1.5);
  for (auto& s : servers_) EXPECT_EQ(s.process->CountLines("DIRECTORY: lost Redis"), 1) << "said once";

  StartRedis();  // the same port, an empty store
  for (auto& s : servers_) ASSERT_NE(s.process->WaitForLine("DIRECTORY: rejoined Redis"), "");
  ASSERT_TRUE(Until([&] { return a.lobby.contains("before") && a.lobby.contains("during"); }, kLong));
  Peer& c = PeerAt(2, "c");
  ConnectToLobby(c);
  ASSERT_TRUE(Until([&] { return c.lobby.contains("before") && c.lobby.contains("during"); }, kLong));
  // The names are claimed again.
  ASSERT_TRUE(c.client.CreateRoom("during", Room()));
  ASSERT_TRUE(Until([&] { return c.Saw("CreateRoomFailed 32766"); }, kLong));
}

namespace {

// GET /metrics over a plain socket; the body, or empty.
std::string Scrape(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  std::string out;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string request = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buf[4096];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  const size_t body = out.find("\r\n\r\n");
  return body == std::string::npos ? "" : out.substr(body + 4);
}

bool HasLine(const std::string& text, const std::string& prefix) {
  size_t at = 0;
  while ((at = text.find(prefix, at)) != std::string::npos) {
    if (at == 0 || text[at - 1] == '\n') return true;
    ++at;
  }
  return false;
}

}  // namespace

TEST_F(DirectoryTest, OperatorsScrapeTheServerAndReadAStatusLine) {
  const uint16_t metricsPort = FreeLoopbackPort(SOCK_STREAM);
  server::ServerConfig config;
  config.directory = DirectoryUrl();
  config.metrics = "127.0.0.1:" + std::to_string(metricsPort);
  config.statusIntervalS = 1;
  StartServer(config);  // in this process, so that its log is at hand
  ASSERT_TRUE(Until([&] { return server_->directoryConnected(); }, kLong));

  Peer& p = AddPeer(At(0, "p"));
  p.client.SetGameVersion("4");
  Connect(p);
  Create(p, "watched", Room());
  Peer& q = AddPeer(Options("q"));
  Connect(q);
  ASSERT_TRUE(q.client.JoinRoom("watched"));  // lives on another server: sent there
  ASSERT_TRUE(Until([&] { return q.client.inRoom(); }, kLong));
  Peer& r = AddPeer(Options("r"));
  Connect(r);
  ASSERT_TRUE(r.client.JoinRoom("nowhere"));
  ASSERT_TRUE(Until([&] { return r.Saw("JoinRoomFailed 32758"); }, kLong));

  std::string text;
  ASSERT_TRUE(Until(
      [&] {
        text = Scrape(metricsPort);
        return HasLine(text, "spooker_directory_state 1") && HasLine(text, "spooker_directory_servers 3") &&
               HasLine(text, "spooker_directory_redirects_total 1");
      },
      kLong))
      << text;
  EXPECT_TRUE(HasLine(text, "spooker_clients 1")) << text;  // r; q was sent away
  EXPECT_TRUE(HasLine(text, "spooker_refusals_total{answer=\"JoinRoomFailed\",code=\"not_found\"} 1")) << text;
  EXPECT_TRUE(HasLine(text, "spooker_messages_total{direction=\"in\"}")) << text;
  EXPECT_TRUE(HasLine(text, "spooker_bytes_total{direction=\"out\"}")) << text;
  EXPECT_TRUE(HasLine(text, "spooker_datagrams_sent_total")) << text;
  EXPECT_TRUE(HasLine(text, "spooker_relay_latency_milliseconds{quantile=\"0.99\"}")) << text;
  ASSERT_TRUE(Until([&] { return ServerLogged("STATUS: 1 clients, 0 rooms"); }, kLong));
  EXPECT_TRUE(ServerLogged("directory connected (3 other servers"));
}

// A Redis that asks for a password: the servers given it (through the environment, not
// the command line) share the lobby; one without it or with a wrong one says so once,
// serves alone, and no log holds the password.
class DirectoryPasswordTest : public DirectoryTest {
 protected:
  void SetUp() override { StartRedis({"--requirepass", kPassword}); }
  static constexpr const char* kPassword = "crew-only-7d2f";
};

TEST_F(DirectoryPasswordTest, OnlyServersWithThePasswordJoinAndNoLogShowsIt) {
  const std::string given = std::string("SPOOKER_DIRECTORY_PASSWORD=") + kPassword;
  StartRoomServer({given});
  StartRoomServer({given, "SPOOKER_DIRECTORY_USER=default"});
  StartRoomServer({}, false);
  StartRoomServer({"SPOOKER_DIRECTORY_PASSWORD=guess"}, false);
  for (size_t i : {2u, 3u}) {
    ASSERT_NE(servers_[i].process->WaitForLine("DIRECTORY: Redis at"), "") << "server " << i;
    EXPECT_EQ(servers_[i].process->CountLines("joined Redis"), 0) << "server " << i;
  }

  Peer& host = PeerAt(0, "host");
  Peer& watcher = PeerAt(1, "watcher");
  Peer& outsider = PeerAt(2, "outsider");
  ConnectToLobby(host);
  ConnectToLobby(watcher);
  ConnectToLobby(outsider);
  Create(host, "bridge", Room());
  ASSERT_TRUE(Until([&] { return watcher.lobby.contains("bridge"); }, kLong));
  // The server that Redis would not take serves its own lobby, without the others' rooms.
  Peer& local = PeerAt(2, "local");
  Connect(local);
  Create(local, "galley", Room());
  ASSERT_TRUE(Until([&] { return outsider.lobby.contains("galley"); }, kLong));
  EXPECT_FALSE(outsider.lobby.contains("bridge"));
  EXPECT_FALSE(watcher.lobby.contains("galley"));

  For(1.5);  // several reconnection attempts
  for (size_t i : {2u, 3u}) EXPECT_EQ(servers_[i].process->CountLines("DIRECTORY: Redis at"), 1) << "said once";
  for (auto& s : servers_)
    for (const auto& line : s.process->Lines()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}
