/*
 * Brings up the store and then the servers, in that order because a server's start normally waits
 * for its own report of having joined Redis. Servers are known by the order they were started: the
 * index given to At or PeerAt picks the entry in servers_ whose port the client will use. Tests
 * also stop and restart these processes directly, to see how the rest cope.
 */
#pragma once
// A Redis and three spooker-servers sharing it, all real processes on loopback, and
// game clients (the real network client, redirects and all) in this process.

#include <memory>
#include <string>
#include <vector>

#include "processes.h"
#include "tests/integration/network/network_harness.h"

class DirectoryTest : public NetworkTest {
 protected:
  void SetUp() override {
    StartRedis();
    for (int i = 0; i < 3; ++i) StartRoomServer();
  }
  void TearDown() override {
    NetworkTest::TearDown();
    for (auto& s : servers_) s.process->Stop();
    redis_.Stop();
  }

  struct Server {
    std::unique_ptr<ChildProcess> process;
    uint16_t port = 0;
  };

  // `extra`: more of redis-server's options ("--requirepass", "...").
  void StartRedis(const std::vector<std::string>& extra = {}) {
    // Chosen once and kept, so a Redis started again after a kill is back at the address the
    // running servers were given.
    if (redisPort_ == 0) redisPort_ = FreeLoopbackPort(SOCK_STREAM);
    std::vector<std::string> argv = {
        "/usr/bin/redis-server", "--port", std::to_string(redisPort_), "--bind", "127.0.0.1", "--save", "",
        "--appendonly",          "no"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    ASSERT_TRUE(redis_.Start(argv, true)) << "redis-server did not start (scripts/deps.sh installs it)";
    ASSERT_NE(redis_.WaitForLine("Ready to accept connections"), "") << "Redis did not come up";
  }
  std::string DirectoryUrl() const { return "redis://127.0.0.1:" + std::to_string(redisPort_); }

  // `env`: "NAME=value" for the server's environment; `joins`: wait until it joined Redis.
  Server& StartRoomServer(const std::vector<std::string>& env = {}, bool joins = true) {
    Server s;
    s.process = std::make_unique<ChildProcess>();
    EXPECT_TRUE(s.process->Start({std::string(SPOOKER_BINARY_DIR) + "/server/spooker-server", "--port", "0",
                                  "--directory", DirectoryUrl(), "--log-level", "info"},
                                 false, env));
    const std::string line = s.process->WaitForLine("SERVER: listening on 127.0.0.1:");
    EXPECT_NE(line, "");
    const size_t at = line.find("127.0.0.1:") + 10;
    s.port = static_cast<uint16_t>(std::stoi(line.substr(at)));
    if (joins) {
      EXPECT_NE(s.process->WaitForLine("DIRECTORY: joined Redis"), "");
    }
    servers_.push_back(std::move(s));
    // Good only until the next call, since growing the vector may move its entries.
    return servers_.back();
  }

  NetworkClientOptions At(size_t server, std::string label) {
    NetworkClientOptions o;
    o.host = "127.0.0.1";
    o.port = servers_.at(server).port;
    o.followScenes = false;
    o.label = std::move(label);
    return o;
  }
  Peer& PeerAt(size_t server, std::string label) { return AddPeer(At(server, std::move(label))); }

  ChildProcess redis_;
  uint16_t redisPort_ = 0;
  std::vector<Server> servers_;
};
