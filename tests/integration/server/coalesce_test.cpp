// Per-tick coalescing (ServerConfig::coalesceTickUs): what goes to each player waits in
// the server and leaves on the tick. Held, nothing may be lost or reordered, the
// answers that a join waits for still come, and a shutdown still tells everyone.
#include <thread>

#include "server_fixture.h"

namespace {

class ServerCoalescedTrio : public ServerRoomTrio {
 protected:
  void SetUp() override {
    server::ServerConfig config;
    config.coalesceTickUs = 4000;
    StartServer(config);
    ServerRoomTrio::SetUp();  // the create and the joins go through the hold too
  }
};

TEST_F(ServerCoalescedTrio, CallsKeepTheirOrderAndStatesGetThroughOverManyTicks) {
  constexpr int kCalls = 40;
  for (int i = 0; i < kCalls; ++i) {
    a->Send(Rpc(1001, "Step", net::RpcDelivery::All, {int32_t{i}}));
    b->Send(net::SendState{2002, {static_cast<uint8_t>(i)}});
    // Now and then a pause, so that the sends spread over several ticks and some land
    // while others are held.
    if (i % 8 == 7) TestClient::PumpAll(5);
  }
  for (TestClient* peer : {b.get(), c.get()}) {
    for (int i = 0; i < kCalls; ++i) {
      auto call = peer->WaitFor<net::RpcReceived>();
      ASSERT_TRUE(call) << "call " << i;
      std::vector<net::Arg> args;
      ASSERT_TRUE(net::DecodeArgs(call->args, args));
      EXPECT_EQ(args, std::vector<net::Arg>{int32_t{i}});
    }
  }
  // States are unreliable, but loopback loses none of so few: each one arrives, in order.
  for (TestClient* peer : {a.get(), c.get()}) {
    for (int i = 0; i < kCalls; ++i) {
      auto state = peer->WaitFor<net::StateReceived>();
      ASSERT_TRUE(state) << "state " << i;
      EXPECT_EQ(state->data, std::vector<uint8_t>{static_cast<uint8_t>(i)});
    }
  }
}

TEST_F(ServerCoalescedTrio, AKickAndAShutdownStillReachThePlayers) {
  a->Send(net::RemovePlayer{3});
  ASSERT_TRUE(c->WaitFor<net::LeftRoom>());
  auto left = b->WaitFor<net::PlayerLeft>();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->actorNumber, 3);
  // Traffic in flight when the server stops: what is held goes with the sessions.
  b->Send(net::SendState{2002, {1}});
  std::thread stopper([this] { server_->StopThread(); });
  for (TestClient* peer : {a.get(), b.get(), c.get()}) {
    EXPECT_EQ(peer->WaitDisconnected(), net::DisconnectReason::ServerShutdown);
  }
  stopper.join();
}

}  // namespace
