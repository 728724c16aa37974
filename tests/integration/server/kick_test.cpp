// The master's kick (RemovePlayer): it takes the player out of the room whatever that
// player's game does, only the master may use it, and the kicked player may come back
// while the room is open.
#include "server_fixture.h"

namespace {

using ServerKick = ServerRoomTrio;

TEST_F(ServerKick, TheMasterRemovesAPlayerWhoMayJoinAgainWhileTheRoomIsOpen) {
  // The call first, as the game sends it; the server relays it, then removes b.
  a->Send(net::SendRpc{1, "KickPlayer", net::RpcDelivery::OnePlayer, 2, {0}});
  a->Send(net::RemovePlayer{2});
  ASSERT_TRUE(b->WaitFor<net::RpcReceived>());
  // b ignores the call, and is out anyway.
  ASSERT_TRUE(b->WaitFor<net::LeftRoom>());
  for (TestClient* peer : {a.get(), c.get()}) {
    auto left = peer->WaitFor<net::PlayerLeft>();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->actorNumber, 2);
    EXPECT_FALSE(left->becameInactive) << "a kick is for good: no kept slot";
  }
  EXPECT_TRUE(LogHas("the master removes actor 2"));
  // b's own leave after the fact is harmless, and the session stays usable.
  b->Send(net::LeaveRoom{false});
  auto again = b->Join("room");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->localActorNumber, 4) << "a new slot, not the old one";
  EXPECT_FALSE(again->rejoined);
}

TEST_F(ServerKick, OnlyTheMasterMayRemoveAndOnlyAnotherActivePlayer) {
  struct Case {
    TestClient* sender;
    int32_t actor;
  };
  for (const Case& k : {Case{c.get(), 2}, Case{b.get(), 1}, Case{a.get(), 1}, Case{a.get(), 9}, Case{a.get(), 0}}) {
    k.sender->Send(net::RemovePlayer{k.actor});
    auto refused = k.sender->WaitFor<net::OperationRefused>();
    ASSERT_TRUE(refused) << k.actor;
    EXPECT_EQ(refused->operation, net::MsgKind::RemovePlayer);
    EXPECT_EQ(refused->code, net::code::kNotAllowed);
  }
  EXPECT_FALSE(a->Arrives<net::PlayerLeft>(200));
  EXPECT_FALSE(b->Arrives<net::LeftRoom>(0));
  EXPECT_FALSE(c->Arrives<net::LeftRoom>(0));
}

TEST_F(ServerKick, OutsideARoomItIsAProtocolError) {
  auto d = NewClient("d");
  d->Send(net::RemovePlayer{1});
  EXPECT_EQ(d->WaitDisconnected(), net::DisconnectReason::ProtocolError);
}

TEST_F(ServerKick, AfterTheMasterLeftTheNewMasterMayRemove) {
  a->Send(net::LeaveRoom{false});
  ASSERT_TRUE(a->WaitFor<net::LeftRoom>());
  auto master = b->WaitFor<net::MasterChanged>();
  ASSERT_TRUE(master);
  EXPECT_EQ(master->actorNumber, 2);
  b->Send(net::RemovePlayer{3});
  EXPECT_TRUE(c->WaitFor<net::LeftRoom>());
}

}  // namespace
