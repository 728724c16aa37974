// What one player must not be able to do to another on the real server: take over its
// session or its kept slot, or crowd it out by holding connections, the room's buffer
// or the server's memory.
#include "server_fixture.h"

namespace {

using ServerHardening = ServerTest;

TEST_F(ServerHardening, AUserIdWithoutItsTokenTakesOverNothing) {
  server::ServerConfig config;
  config.playerTtlMs = 60000;
  StartServer(config);
  auto victim = NewClient("victim");
  auto keeper = NewClient("keeper");
  ASSERT_TRUE(keeper->Create("room"));
  ASSERT_TRUE(victim->Join("room"));
  ASSERT_EQ(victim->resumeToken().size(), 64u);

  TestClient thief(port_);
  ASSERT_TRUE(thief.Login("4", "thief", victim->userId()));
  EXPECT_NE(thief.userId(), victim->userId());
  EXPECT_TRUE(LogHas("without its resume token: given a fresh identity"));
  // The victim is not replaced: its session still works.
  victim->Send(net::SetPlayerProperties{0, {{"isVisible", true}}});
  EXPECT_TRUE(victim->WaitFor<net::PlayerPropertiesChanged>());

  // Nor does the id win the victim's slot once it is kept.
  victim->Send(net::LeaveRoom{true});
  ASSERT_TRUE(victim->WaitFor<net::LeftRoom>());
  TestClient thief2(port_);
  ASSERT_TRUE(thief2.Login("4", "thief", victim->userId(), std::string(64, 'a')));
  auto stolen = thief2.Join("room");
  ASSERT_TRUE(stolen);
  EXPECT_FALSE(stolen->rejoined);
  EXPECT_NE(stolen->localActorNumber, 2);
  auto back = victim->Join("room");
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->rejoined);
  EXPECT_EQ(back->localActorNumber, 2);
}

TEST_F(ServerHardening, APeerThatDoesNotTakeItsMessagesIsClosedAsSlowNotTheServer) {
  server::ServerConfig config;
  config.maxOutgoingBytes = 32 * 1024;
  config.heartbeatTimeoutMs = 20000;  // the queue must be what closes it
  StartServer(config);
  auto sender = NewClient("sender");
  auto slow = NewClient("slow");
  ASSERT_TRUE(sender->Create("room"));
  ASSERT_TRUE(slow->Join("room"));
  ASSERT_TRUE(sender->WaitFor<net::PlayerEntered>());
  slow->paused = true;
  for (int i = 0; i < 60; ++i)
    sender->Send(Rpc(5, "Chat", net::RpcDelivery::All, {std::vector<std::string>(3, std::string(500, 'x'))}));
  auto left = sender->WaitFor<net::PlayerLeft>(10000);
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->becameInactive);
  EXPECT_TRUE(LogHas("outgoing queue overflowed"));
  slow->paused = false;
  EXPECT_EQ(slow->WaitDisconnected(10000), net::DisconnectReason::SlowPeer);
  EXPECT_TRUE(sender->connected());
  EXPECT_EQ(server_->stats().sessions.load(), 1);
}

TEST_F(ServerHardening, OneAddressHoldsABoundedNumberOfConnections) {
  server::ServerConfig config;
  config.maxSessionsPerAddress = 2;
  StartServer(config);
  TestClient a(port_, "127.0.0.2"), b(port_, "127.0.0.2"), c(port_, "127.0.0.2"), other(port_, "127.0.0.3");
  ASSERT_TRUE(a.Login("4", "a"));
  ASSERT_TRUE(b.Login("4", "b"));
  c.Connect();
  EXPECT_EQ(c.WaitDisconnected(), net::DisconnectReason::AddressLimit);
  EXPECT_TRUE(other.Login("4", "other"));
  EXPECT_TRUE(a.connected() && b.connected());
}

TEST_F(ServerHardening, ANonMasterCannotLockTheMasterOutOfTheRoomsBuffer) {
  server::ServerConfig config;
  config.maxBufferedItems = 30;  // rooms of 3: a share of 10
  StartServer(config);
  auto master = NewClient("master");
  auto guest = NewClient("guest");
  ASSERT_TRUE(master->Create("room"));
  ASSERT_TRUE(guest->Join("room"));
  for (int i = 0; i < 20; ++i) guest->Send(Rpc(5, "CollectCrewmate", net::RpcDelivery::AllBuffered, {i}));
  int refused = 0;
  while (auto r = guest->WaitFor<net::OperationRefused>(1000)) refused += r->code == net::code::kBufferFull;
  EXPECT_EQ(refused, 10);
  // The master's set-up still fits, every call of it relayed.
  for (int i = 0; i < 20; ++i) master->Send(Rpc(7, "SetScreamer", net::RpcDelivery::AllBuffered, {i, true}));
  master->Send(Rpc(7, "Done", net::RpcDelivery::All));
  int setUp = 0;
  while (auto call = guest->WaitFor<net::RpcReceived>()) {
    if (call->method == "Done") break;
    setUp += call->method == "SetScreamer";
  }
  EXPECT_EQ(setUp, 20);
  EXPECT_FALSE(master->Arrives<net::OperationRefused>(0));
}

TEST_F(ServerHardening, AskingForTheLobbyAgainBringsNoSecondFullList) {
  StartServer();
  auto host = NewClient("host");
  net::Properties props{{"Imp", std::string("1")}};
  ASSERT_TRUE(host->Create("listed", 3, true, props, {"Imp"}));
  auto looker = NewClient("looker");
  looker->Send(net::JoinLobby{});
  auto first = looker->WaitFor<net::RoomList>();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->fullList);
  for (int i = 0; i < 20; ++i) looker->Send(net::JoinLobby{});
  looker->Send(net::LeaveLobby{});
  ASSERT_TRUE(looker->WaitFor<net::LobbyLeft>());
  EXPECT_FALSE(looker->Arrives<net::RoomList>(0)) << "asked again within the lobby, nothing new is sent";

  // Nor does a creation with lobby properties too large for every entry to carry pass.
  net::CreateRoom big{"big", 3, true, true, {{"Imp", std::string(200, 'x')}}, {"Imp"}, {}};
  host->Send(net::LeaveRoom{false});
  host->Send(big);
  auto failed = host->WaitFor<net::CreateRoomFailed>();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, net::code::kBadArguments);
}

}  // namespace
