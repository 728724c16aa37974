// Inside a room: properties, the master, remote calls, spawns, level loads and state.
#include "server_fixture.h"

#include <algorithm>

namespace {

TEST_F(ServerRoomTrio, PropertyChangesAreMergedAndAnnouncedWithTheChangedKeys) {
  // Actor 0 stands for the sender, here actor 2. The keys "nickName" and "actorNumber" are
  // ordinary entries in the property table.
  b->Send(net::SetPlayerProperties{0, {{"playerId", int32_t{1}}, {"nickName", std::string("b")}, {"actorNumber", 2}}});
  // The sender is in the loop as well: unlike calls, property changes are announced to the one who
  // made them.
  for (TestClient* peer : {a.get(), b.get(), c.get()}) {
    auto changed = peer->WaitFor<net::PlayerPropertiesChanged>();
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->actorNumber, 2);
    ASSERT_EQ(changed->changes.size(), 3u);
    EXPECT_EQ(changed->changes[0].first, "playerId");  // in the order sent
  }
  // Naming one's own number works like the 0 above.
  b->Send(net::SetPlayerProperties{2, {{"isVisible", false}}});
  auto second = c->WaitFor<net::PlayerPropertiesChanged>();
  ASSERT_TRUE(second);
  // The message carries the one key that changed, not the merged table, which has four by now.
  ASSERT_EQ(second->changes.size(), 1u);
  EXPECT_EQ(second->changes[0].first, "isVisible");

  // A later joiner sees the merged table.
  b->Send(net::SetPlayerProperties{0, {{"isVisible", true}}});
  // Another connection joins next, so the change must have been handled first or the newcomer
  // might see the older value.
  ASSERT_TRUE(c->WaitFor<net::PlayerPropertiesChanged>());
  a->Send(net::LeaveRoom{false});  // make space: rooms hold 3
  ASSERT_TRUE(a->WaitFor<net::LeftRoom>());
  auto d = NewClient("d");
  auto joined = d->Join("room");
  ASSERT_TRUE(joined);
  // Looked up by actor number so that the test does not depend on the order of the players.
  const net::PlayerInfo* bInfo = nullptr;
  for (const auto& p : joined->players) {
    if (p.actorNumber == 2) bInfo = &p;
  }
  ASSERT_NE(bInfo, nullptr);
  // Three keys from the first change and "isVisible" from the second make four; the third change
  // overwrites one and adds none.
  ASSERT_EQ(bInfo->properties.size(), 4u);
  EXPECT_EQ(std::get<bool>(*Prop(bInfo->properties, "isVisible")), true);
  EXPECT_EQ(std::get<int32_t>(*Prop(bInfo->properties, "playerId")), 1);
}

TEST_F(ServerRoomTrio, APeerSetsOnlyItsOwnProperties) {
  b->Send(net::SetPlayerProperties{1, {{"IsDeath", true}}});
  auto refused = b->WaitFor<net::OperationRefused>();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->operation, net::MsgKind::SetPlayerProperties);
  EXPECT_EQ(refused->code, net::code::kNotAllowed);
  // The first check waits 200 ms for anything that might still arrive. The check of c can use 0,
  // as that time has then passed for it too.
  EXPECT_FALSE(a->Arrives<net::PlayerPropertiesChanged>(200));
  EXPECT_FALSE(c->Arrives<net::PlayerPropertiesChanged>(0));
  EXPECT_TRUE(LogHas("setting the properties of actor 1"));
  // The session stays usable.
  b->Send(net::SetPlayerProperties{0, {{"IsDeath", true}}});
  // Actor 0 makes this b's own table, so the same key that was just refused is now accepted and
  // announced.
  EXPECT_TRUE(a->WaitFor<net::PlayerPropertiesChanged>());
}

TEST_F(ServerRoomTrio, OnlyTheMasterClosesHidesOrLoadsALevel) {
  b->Send(net::SetRoomFlags{false, std::nullopt});
  b->Send(net::LoadLevel{14, ""});
  auto first = b->WaitFor<net::OperationRefused>();
  // Refusals come back in the order of the requests, so the flags are answered first and the level
  // load second.
  auto second = b->WaitFor<net::OperationRefused>();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->operation, net::MsgKind::SetRoomFlags);
  EXPECT_EQ(second->operation, net::MsgKind::LoadLevel);
  EXPECT_FALSE(a->Arrives<net::RoomFlagsChanged>(200));
  // The wait above already covered this message too, since both requests had been answered before
  // it began.
  EXPECT_FALSE(a->Arrives<net::LevelLoadRequested>(0));
  EXPECT_FALSE(c->Arrives<net::LevelLoadRequested>(0));
}

TEST_F(ServerRoomTrio, MasterPassesToTheLowestRemainingActor) {
  a->Send(net::LeaveRoom{false});
  ASSERT_TRUE(a->WaitFor<net::LeftRoom>());
  for (TestClient* peer : {b.get(), c.get()}) {
    auto left = peer->WaitFor<net::PlayerLeft>();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->actorNumber, 1);
    EXPECT_FALSE(left->becameInactive);
    auto master = peer->WaitFor<net::MasterChanged>();
    ASSERT_TRUE(master);
    EXPECT_EQ(master->actorNumber, 2);
  }
  // The new master has the master's rights; mastership does not return to a newcomer.
  b->Send(net::SetRoomFlags{false, std::nullopt});
  // Seeing the change at c proves that the server accepted it from b, which the earlier test shows
  // it refuses to a player who is not the master.
  EXPECT_TRUE(c->WaitFor<net::RoomFlagsChanged>());
  c->Send(net::LeaveRoom{false});
  ASSERT_TRUE(c->WaitFor<net::LeftRoom>());
  // Actor 2 was master before c left, so nothing changes and nothing is announced.
  EXPECT_FALSE(b->Arrives<net::MasterChanged>(200));
}

TEST_F(ServerRoomTrio, CallsToAllReachTheOthersStampedWithTheSender) {
  b->Send(Rpc(5, "DoorOpen", net::RpcDelivery::All));
  for (TestClient* peer : {a.get(), c.get()}) {
    auto call = peer->WaitFor<net::RpcReceived>();
    ASSERT_TRUE(call);
    // The call as sent names no sender; the server fills in the number of the session it came
    // from, so a client cannot pose as somebody else.
    EXPECT_EQ(call->senderActor, 2);
    EXPECT_EQ(call->viewId, 5);
    EXPECT_EQ(call->method, "DoorOpen");
  }
  // The sender ran it itself.
  EXPECT_FALSE(b->Arrives<net::RpcReceived>(200));
}

TEST_F(ServerRoomTrio, OnePlayerCallsReachOnlyTheirTargetAndTheTargetSeesWhoSentThem) {
  // The master's kick and a forged one: the receiver decides by the stamped sender.
  a->Send(Rpc(3, "KickPlayer", net::RpcDelivery::OnePlayer, {}, 3));
  c->Send(Rpc(3, "KickPlayer", net::RpcDelivery::OnePlayer, {}, 2));
  // The two calls come from different connections and go to different players, so the test assumes
  // no order between them.
  auto toC = c->WaitFor<net::RpcReceived>();
  auto toB = b->WaitFor<net::RpcReceived>();
  ASSERT_TRUE(toC && toB);
  EXPECT_EQ(toC->senderActor, 1);
  EXPECT_EQ(toB->senderActor, 3);
  EXPECT_FALSE(a->Arrives<net::RpcReceived>(200));
  EXPECT_FALSE(b->Arrives<net::RpcReceived>(0));
  EXPECT_FALSE(c->Arrives<net::RpcReceived>(0));

  // To a player who has gone: nothing happens, nobody is disturbed.
  a->Send(Rpc(3, "KickPlayer", net::RpcDelivery::OnePlayer, {}, 9));
  EXPECT_FALSE(b->Arrives<net::RpcReceived>(200));
  EXPECT_TRUE(a->connected());
}

TEST_F(ServerRoomTrio, BufferedCallsReachALateJoinerInOrderAndLeaveWithTheirSender) {
  // One sender at a time, so that the order the server saw is the order sent here.
  a->Send(Rpc(7, "EnableMap", net::RpcDelivery::AllBuffered));
  a->Send(Rpc(7, "DisableImposter", net::RpcDelivery::AllBuffered, {int32_t{2}}));
  ASSERT_TRUE(b->WaitFor<net::RpcReceived>());
  ASSERT_TRUE(b->WaitFor<net::RpcReceived>());
  b->Send(Rpc(8, "ReceiveMessage", net::RpcDelivery::AllBuffered, {std::vector<std::string>{"ChatDeath", "b"}}));
  ASSERT_TRUE(a->WaitFor<net::RpcReceived>());
  c->Send(Rpc(8, "ReceiveMessage", net::RpcDelivery::AllBuffered, {std::vector<std::string>{"Hello", "c"}}));
  ASSERT_TRUE(a->WaitFor<net::RpcReceived>());
  c->Send(net::LeaveRoom{false});
  // The leave has to be complete before d joins: it frees the third place and takes c's buffered
  // call with it.
  ASSERT_TRUE(c->WaitFor<net::LeftRoom>());

  auto d = NewClient("d");
  ASSERT_TRUE(d->Join("room"));
  std::vector<std::pair<int32_t, std::string>> got;
  // Four calls were buffered, two from a and one each from b and c. With c's gone, three are left.
  for (int i = 0; i < 3; ++i) {
    auto call = d->WaitFor<net::RpcReceived>();
    ASSERT_TRUE(call) << i;
    got.emplace_back(call->senderActor, call->method);
    if (call->method == "DisableImposter") {
      std::vector<net::Arg> args;
      // Arguments are relayed as encoded bytes, so they must be decoded before they can be
      // compared.
      ASSERT_TRUE(net::DecodeArgs(call->args, args));
      EXPECT_EQ(args, std::vector<net::Arg>{int32_t{2}});
    }
  }
  const std::vector<std::pair<int32_t, std::string>> expected{
      {1, "EnableMap"}, {1, "DisableImposter"}, {2, "ReceiveMessage"}};
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(d->Arrives<net::RpcReceived>(200));  // c's line left with c
}

TEST_F(ServerRoomTrio, SpawnsAreOwnedBufferedAndRemovedWithTheirOwner) {
  // The ids 2001 and 2002 lie in the range of actor 2, which is what makes b their rightful owner.
  b->Send(net::Spawn{2001, "NetSpawnables/PlayerManager", {}, {}});
  b->Send(net::Spawn{2002, "NetSpawnables/PlayerController", {-706.76434f, 47, -765.0764f}, {}});
  b->Send(Rpc(2002, "SomethingBuffered", net::RpcDelivery::AllBuffered));
  auto spawned = a->WaitFor<net::Spawned>();
  ASSERT_TRUE(spawned);
  EXPECT_EQ(spawned->ownerActor, 2);
  EXPECT_EQ(spawned->viewId, 2001);
  EXPECT_EQ(spawned->templateName, "NetSpawnables/PlayerManager");
  auto controller = c->WaitFor<net::Spawned>();
  ASSERT_TRUE(controller);
  // The first Spawned taken was the manager, so this second one is the controller, whose position
  // is checked below.
  controller = c->WaitFor<net::Spawned>();
  ASSERT_TRUE(controller);
  EXPECT_FLOAT_EQ(controller->position.x, -706.76434f);
  EXPECT_FALSE(b->Arrives<net::Spawned>(100));

  // Another actor's range, or an id in use, is refused.
  c->Send(net::Spawn{2003, "NetSpawnables/PlayerManager", {}, {}});
  auto refused = c->WaitFor<net::OperationRefused>();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->operation, net::MsgKind::Spawn);
  // The range is right this time, but 2001 is still in use by b's first spawn.
  b->Send(net::Spawn{2001, "NetSpawnables/PlayerManager", {}, {}});
  EXPECT_TRUE(b->WaitFor<net::OperationRefused>());

  // The room holds three, so c has to go before d can join.
  c->Send(net::LeaveRoom{false});
  ASSERT_TRUE(c->WaitFor<net::LeftRoom>());
  auto d = NewClient("d");
  ASSERT_TRUE(d->Join("room"));
  // The newcomer gets b's two spawns and its buffered call; the two refused spawns left nothing
  // behind.
  EXPECT_TRUE(d->WaitFor<net::Spawned>());
  EXPECT_TRUE(d->WaitFor<net::Spawned>());
  EXPECT_TRUE(d->WaitFor<net::RpcReceived>());

  b->Send(net::LeaveRoom{false});
  ASSERT_TRUE(b->WaitFor<net::LeftRoom>());
  for (TestClient* peer : {a.get(), d.get()}) {
    std::vector<int32_t> gone;
    for (int i = 0; i < 2; ++i) {
      auto despawned = peer->WaitFor<net::Despawned>();
      ASSERT_TRUE(despawned);
      gone.push_back(despawned->viewId);
    }
    // Sorted because the test does not fix the order in which an owner's objects are removed.
    std::sort(gone.begin(), gone.end());
    EXPECT_EQ(gone, (std::vector<int32_t>{2001, 2002}));
    EXPECT_TRUE(peer->WaitFor<net::PlayerLeft>());
  }
  auto e = NewClient("e");
  ASSERT_TRUE(e->Join("room"));
  // With b gone the buffer is empty, so a later joiner learns nothing of its objects or calls.
  EXPECT_FALSE(e->Arrives<net::Spawned>(200));
  EXPECT_FALSE(e->Arrives<net::RpcReceived>(0));
}

TEST_F(ServerRoomTrio, ALevelLoadIsFollowedByAllAndOrderedBeforeWhatComesAfter) {
  a->Send(Rpc(7, "FromTheMenu", net::RpcDelivery::AllBuffered));
  a->Send(net::SetRoomFlags{false, std::nullopt});
  a->Send(net::LoadLevel{14, ""});
  a->Send(net::Spawn{1001, "NetSpawnables/PlayerManager", {}, {}});
  a->Send(Rpc(20, "SetPosition", net::RpcDelivery::All, {int32_t{0}, net::Vec3{1, 2, 3}, net::Quat{}}));
  a->Send(Rpc(21, "EnableMap", net::RpcDelivery::AllBuffered));
  for (TestClient* peer : {b.get(), c.get()}) {
    // The master's six sends map one to one to these six kinds. A kind moved ahead of the level
    // load would mean that it reached the peers in the wrong scene.
    const std::vector<net::MsgKind> expected{net::MsgKind::RpcReceived,        net::MsgKind::RoomFlagsChanged,
                                             net::MsgKind::LevelLoadRequested, net::MsgKind::Spawned,
                                             net::MsgKind::RpcReceived,        net::MsgKind::RpcReceived};
    // Polls the inbox without taking anything out, since WaitFor picks messages by type and would
    // hide the order between types.
    const int64_t deadline = TestNowMs() + 3000;
    while (peer->inbox.size() < expected.size() && TestNowMs() < deadline) TestClient::PumpAll(5);
    // The inbox holds what came in the order it came.
    std::vector<net::MsgKind> order;
    for (const auto& m : peer->inbox) order.push_back(net::KindOf(m));
    // If the deadline passes first, the shorter list fails here and shows which messages had come.
    EXPECT_EQ(order, expected);
    auto load = peer->WaitFor<net::LevelLoadRequested>();
    ASSERT_TRUE(load);
    EXPECT_EQ(load->buildIndex, 14);
    EXPECT_EQ(load->senderActor, 1);
  }
  // The master gets no echo of its own level load, just as a caller gets none of its own call.
  EXPECT_FALSE(a->Arrives<net::LevelLoadRequested>(0));

  // A player who rejoins later learns the level first, then only what was sent for it.
  c->Send(net::LeaveRoom{true});
  ASSERT_TRUE(c->WaitFor<net::LeftRoom>());
  // The messages from the first part are still in the inbox, apart from the level load. Left
  // there, they would satisfy the waits below in place of the replayed ones.
  c->inbox.clear();
  auto back = c->Join("room");
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->rejoined);
  EXPECT_TRUE(back->level.loaded);
  EXPECT_EQ(back->level.buildIndex, 14);
  auto spawn = c->WaitFor<net::Spawned>();
  auto call = c->WaitFor<net::RpcReceived>();
  ASSERT_TRUE(spawn && call);
  // Of the three calls this one alone is replayed: FromTheMenu was buffered before the level load,
  // which discards it, and SetPosition was not buffered.
  EXPECT_EQ(call->method, "EnableMap");
  EXPECT_FALSE(c->Arrives<net::RpcReceived>(200));
}

TEST_F(ServerRoomTrio, StatesOfOwnViewsReachTheOthersUnreliably) {
  // No spawn comes before this, so the id being in the sender's range is enough for the state to
  // be relayed.
  b->Send(net::SendState{2002, {1, 2, 3}});
  auto state = a->WaitFor<net::StateReceived>();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->senderActor, 2);
  EXPECT_EQ(state->data, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(c->WaitFor<net::StateReceived>());
  // Somebody else's view: dropped quietly.
  b->Send(net::SendState{3002, {9}});
  EXPECT_FALSE(a->Arrives<net::StateReceived>(200));
  EXPECT_TRUE(b->connected());
}

TEST_F(ServerRoomTrio, NicknameChangesReachEveryone) {
  c->Send(net::SetNickName{"Игрок"});
  // The one who changed the name is told as well, and the text arrives unaltered although it is
  // not ASCII.
  for (TestClient* peer : {a.get(), b.get(), c.get()}) {
    auto changed = peer->WaitFor<net::NickNameChanged>();
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->actorNumber, 3);
    EXPECT_EQ(changed->nickName, "Игрок");
  }
}

}  // namespace
