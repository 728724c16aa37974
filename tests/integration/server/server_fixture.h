#pragma once
// A real room server on a free loopback port, run on its own thread, with its log
// lines captured; and raw clients to talk to it.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/room_server.h"
#include "test_client.h"

class ServerTest : public ::testing::Test {
 protected:
  void StartServer(server::ServerConfig config = {}) {
    config.bindAddress = "127.0.0.1";
    config.port = 0;
    config.logLevel = server::LogLevel::Debug;
    config.log = [this](server::LogLevel, std::string_view line) {
      std::lock_guard lock(logMutex_);
      logs_.emplace_back(line);
    };
    server_ = std::make_unique<server::RoomServer>(std::move(config));
    ASSERT_TRUE(server_->StartThread());
    port_ = server_->port();
  }

  void TearDown() override {
    if (server_) server_->StopThread();
  }

  std::unique_ptr<TestClient> NewClient(const std::string& nick = "", const std::string& version = "4") {
    if (!server_) StartServer();
    auto client = std::make_unique<TestClient>(port_);
    EXPECT_TRUE(client->Login(version, nick)) << "login of " << nick;
    return client;
  }

  std::vector<std::string> Logs() {
    std::lock_guard lock(logMutex_);
    return logs_;
  }

  bool LogHas(std::string_view needle) {
    for (const auto& line : Logs()) {
      if (line.find(needle) != std::string::npos) return true;
    }
    return false;
  }

  std::unique_ptr<server::RoomServer> server_;
  uint16_t port_ = 0;

 private:
  std::mutex logMutex_;
  std::vector<std::string> logs_;
};

inline std::vector<uint8_t> Args(std::vector<net::Arg> args) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(net::EncodeArgs(args, out));
  return out;
}

inline net::SendRpc Rpc(int32_t viewId, std::string method, net::RpcDelivery delivery, std::vector<net::Arg> args = {},
                        int32_t target = 0) {
  return net::SendRpc{viewId, std::move(method), delivery, target, Args(std::move(args))};
}

inline const net::Value* Prop(const net::Properties& props, std::string_view key) {
  for (const auto& [k, v] : props) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Three players in "room": actors 1 (the master, "a"), 2 ("b") and 3 ("c").
class ServerRoomTrio : public ServerTest {
 protected:
  void SetUp() override {
    a = NewClient("a");
    b = NewClient("b");
    c = NewClient("c");
    ASSERT_TRUE(a->Create("room"));
    ASSERT_TRUE(b->Join("room"));
    ASSERT_TRUE(c->Join("room"));
    // Settle the entry notices so each test starts from quiet inboxes.
    ASSERT_TRUE(a->WaitFor<net::PlayerEntered>());
    ASSERT_TRUE(a->WaitFor<net::PlayerEntered>());
    ASSERT_TRUE(b->WaitFor<net::PlayerEntered>());
    a->inbox.clear();
    b->inbox.clear();
    c->inbox.clear();
  }
  void TearDown() override {
    // Gone before the server, so that its shutdown has nobody to wait for.
    a.reset(), b.reset(), c.reset();
    TestClient::PumpAll(20);
    ServerTest::TearDown();
  }
  std::unique_ptr<TestClient> a, b, c;
};
