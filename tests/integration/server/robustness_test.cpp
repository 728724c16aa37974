// Bad input, limits, liveness and shutdown: one misbehaving or vanished peer never
// disturbs the others.
#include "server_fixture.h"

#include <chrono>
#include <thread>

namespace {

using ServerLimits = ServerTest;

// Takes ints so that enum values, characters and numbers such as 0xEE can stand in one list
// without narrowing errors. Values above 255 would be cut to their low byte.
std::vector<uint8_t> Packet(std::initializer_list<int> bytes) {
  std::vector<uint8_t> out;
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}

TEST_F(ServerLimits, BadMessagesCloseOnlyTheirSessionWithALoggedReason) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;  // sent by a player in a room
    const char* logged;
  };
  // One byte over the limit, which is where the 4097 in the expected log line comes from. The
  // first byte is a valid kind, so the size is what gets the message refused.
  std::vector<uint8_t> oversized(net::limits::kMaxClientMessageBytes + 1, 0);
  oversized[0] = static_cast<uint8_t>(net::MsgKind::Ping);
  std::vector<uint8_t> badArgs;
  // The call itself encodes properly and only its argument bytes are bad, so the fault shows up
  // when the server checks the arguments.
  ASSERT_TRUE(net::Encode(net::ClientMessage{net::SendRpc{5, "DoorOpen", net::RpcDelivery::All, 0, {3, 9}}}, badArgs));
  std::vector<uint8_t> secondHello;
  // A valid Hello in itself; it is a fault because NewClient has already sent one on that session.
  ASSERT_TRUE(net::Encode(net::ClientMessage{net::Hello{net::kProtocolVersion, "4", "", "", ""}}, secondHello));
  std::vector<uint8_t> createInRoom;
  ASSERT_TRUE(net::Encode(net::ClientMessage{net::CreateRoom{"other", 3, true, true, {}, {}, {}}}, createInRoom));
  // The logged text is part of each case, since all six end with the same disconnect reason and
  // could not be told apart otherwise. 0xEE is the 238 in the first one.
  const Case cases[] = {
      {"garbage", Packet({0xEE, 1, 2, 3}), "malformed message (kind 238): unknown message kind"},
      {"a cut-off message", Packet({static_cast<int>(net::MsgKind::SetNickName), 10, 'a'}),
       "malformed message (SetNickName): truncated at SetNickName.nickName"},
      {"an oversized message", oversized, "oversized message of 4097 bytes"},
      {"malformed call arguments", badArgs, "malformed arguments of the call \"DoorOpen\""},
      {"a second Hello", secondHello, "a second Hello"},
      {"a room created from inside a room", createInRoom, "CreateRoom while in a room"},
  };
  StartServer();
  int n = 0;
  for (const auto& c : cases) {
    // A new name for each case, room0 to room5, so that a room the server has not yet ended cannot
    // make the next create fail.
    const std::string room = "room" + std::to_string(n++);
    auto victim = NewClient("victim");
    auto bystander = NewClient("bystander");
    ASSERT_TRUE(bystander->Create(room));
    ASSERT_TRUE(victim->Join(room));
    ASSERT_TRUE(bystander->WaitFor<net::PlayerEntered>());

    // Goes around the encoder, which could not produce some of these bytes.
    victim->SendRaw(c.bytes);
    EXPECT_EQ(victim->WaitDisconnected(), net::DisconnectReason::ProtocolError) << c.what;
    auto left = bystander->WaitFor<net::PlayerLeft>();
    ASSERT_TRUE(left) << c.what;
    EXPECT_FALSE(left->becameInactive) << c.what;  // broke the rules: no kept slot
    EXPECT_TRUE(LogHas(c.logged)) << c.what;
    // The room and its other player go on.
    bystander->Send(Rpc(5, "DoorOpen", net::RpcDelivery::All));
    // The call before this gets no echo, as the bystander is now alone. A property change is
    // announced to its sender too, so its arrival proves that the server still handles this
    // session.
    bystander->Send(net::SetPlayerProperties{0, {{"isVisible", true}}});
    EXPECT_TRUE(bystander->WaitFor<net::PlayerPropertiesChanged>()) << c.what;
    EXPECT_TRUE(bystander->connected()) << c.what;
  }
}

TEST_F(ServerLimits, MessagesOutOfTheirPlaceAreFaults) {
  StartServer();
  // Connected without logging in, so the lobby request is the first message the server gets.
  TestClient early(port_);
  ASSERT_TRUE(early.Connect());
  early.Send(net::JoinLobby{});
  EXPECT_EQ(early.WaitDisconnected(), net::DisconnectReason::ProtocolError);
  EXPECT_TRUE(LogHas("JoinLobby before Hello"));

  // A new client is needed, since the fault before closed the other session.
  auto outside = NewClient("outside");
  outside->Send(Rpc(5, "DoorOpen", net::RpcDelivery::All));
  EXPECT_EQ(outside->WaitDisconnected(), net::DisconnectReason::ProtocolError);
  EXPECT_TRUE(LogHas("SendRpc outside a room"));

  // Leaving twice and a late position update are only the client trailing behind.
  auto trailing = NewClient("trailing");
  ASSERT_TRUE(trailing->Create("r"));
  trailing->Send(net::LeaveRoom{false});
  trailing->Send(net::LeaveRoom{false});
  trailing->Send(net::SendState{1001, {1}});
  ASSERT_TRUE(trailing->WaitFor<net::LeftRoom>());
  // An answer to a later request shows that the session outlived the second leave and the stray
  // state.
  trailing->Send(net::JoinLobby{});
  EXPECT_TRUE(trailing->WaitFor<net::LobbyJoined>());
}

TEST_F(ServerLimits, TheTokenBucketTakesALevelLoadButNotAFlood) {
  server::ServerConfig config;
  // The bucket allows 200 messages at once and refills at 50 a second. The level load below sends
  // 2 + 150 = 152, which fits in the burst but would need about 3 s at the sustained rate.
  config.messagesPerSecond = 50;
  config.messageBurst = 200;
  StartServer(config);
  auto master = NewClient("master");
  auto peer = NewClient("peer");
  ASSERT_TRUE(master->Create("room"));
  ASSERT_TRUE(peer->Join("room"));

  // A level load: the set-up calls and spawns in one go, well past the sustained rate.
  master->Send(net::LoadLevel{14, ""});
  master->Send(net::Spawn{1001, "NetSpawnables/PlayerManager", {}, {}});
  for (int i = 0; i < 150; ++i) master->Send(Rpc(30 + i, "SetScreamer", net::RpcDelivery::All, {i, true}));
  // The loop ends at the first timeout, so a lost call shows as a count below 150.
  int calls = 0;
  while (calls < 150 && peer->WaitFor<net::RpcReceived>()) ++calls;
  EXPECT_EQ(calls, 150);
  EXPECT_TRUE(master->connected());

  // A flood: position updates are only dropped, anything else closes the session.
  for (int i = 0; i < 1000; ++i) master->Send(net::SendState{1001, {1}});
  // The client has to pump before the check: until it has processed a disconnect, connected()
  // would still say true. In 100 ms the bucket regains only about 5 messages.
  TestClient::PumpAll(100);
  EXPECT_TRUE(master->connected());
  // A thousand calls overrun even a full bucket of 200, so the outcome does not depend on what the
  // states left in it.
  for (int i = 0; i < 1000; ++i) master->Send(Rpc(5, "DoorOpen", net::RpcDelivery::All));
  EXPECT_EQ(master->WaitDisconnected(), net::DisconnectReason::RateLimited);
  EXPECT_TRUE(LogHas("more than 50 messages a second"));
  // The peer's inbox also holds relayed calls from the flood; waiting by type passes over them.
  auto master2 = peer->WaitFor<net::MasterChanged>();
  ASSERT_TRUE(master2);
  EXPECT_EQ(master2->actorNumber, 2);
}

TEST_F(ServerLimits, AFullBufferRefusesWithAClearAnswer) {
  server::ServerConfig config;
  // Spawns and buffered calls share this limit. The first spawn, EnableMap and DisableLighting
  // fill it, so DisableImposter and the second spawn are the two refused.
  config.maxBufferedItems = 3;
  StartServer(config);
  auto a = NewClient("a");
  auto b = NewClient("b");
  ASSERT_TRUE(a->Create("room"));
  ASSERT_TRUE(b->Join("room"));
  a->Send(net::Spawn{1001, "NetSpawnables/PlayerManager", {}, {}});
  a->Send(Rpc(7, "EnableMap", net::RpcDelivery::AllBuffered));
  a->Send(Rpc(7, "DisableLighting", net::RpcDelivery::AllBuffered));
  a->Send(Rpc(7, "DisableImposter", net::RpcDelivery::AllBuffered, {int32_t{1}}));
  a->Send(net::Spawn{1002, "NetSpawnables/PlayerController", {}, {}});
  // Both refusals have the same type and are taken in order of arrival, so the call's comes before
  // the spawn's.
  auto first = a->WaitFor<net::OperationRefused>();
  auto second = a->WaitFor<net::OperationRefused>();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->code, net::code::kBufferFull);
  EXPECT_EQ(first->operation, net::MsgKind::SendRpc);
  EXPECT_EQ(second->operation, net::MsgKind::Spawn);
  // Refused ones are not relayed either; unbuffered calls still are.
  a->Send(Rpc(7, "DoorOpen", net::RpcDelivery::All));
  std::vector<std::string> methods;
  // DoorOpen serves as a marker. It was sent last on the same connection, so a relayed
  // DisableImposter would take the third place and the comparison would fail.
  for (int i = 0; i < 3; ++i) {
    auto call = b->WaitFor<net::RpcReceived>();
    ASSERT_TRUE(call);
    methods.push_back(call->method);
  }
  EXPECT_EQ(methods, (std::vector<std::string>{"EnableMap", "DisableLighting", "DoorOpen"}));
  EXPECT_TRUE(a->connected());
}

TEST_F(ServerLimits, ClientTextReachesTheLogEscaped) {
  StartServer();
  auto client = NewClient("Pl\xC3\xA4yer \"quoted\"");
  net::CreateRoom create;
  // Written raw, the carriage return and line feed would start a new line in the log and make the
  // rest look like an entry of its own.
  create.name = "evil\x1b[31m\r\nFAKE LOG LINE";
  client->Send(create);
  ASSERT_TRUE(client->WaitFor<net::CreateRoomFailed>());
  ASSERT_TRUE(client->Create("\xD0\xBA\xD0\xBE\xD0\xB4"));                            // Cyrillic is allowed in names
  client->Send(Rpc(5, std::string("m\x7f\xE2\x80\xAE"), net::RpcDelivery::All, {}));  // unclean method, no room peer
  // Nobody else is in the room, so the call brings no message to wait for; the pause gives the
  // server time to log it.
  TestClient::PumpAll(100);
  bool sawEscaped = false;
  for (const auto& line : Logs()) {
    // With a signed char, bytes from 0x80 up would be negative and the failure message would print
    // a negative number.
    for (unsigned char ch : line) {
      ASSERT_TRUE(ch >= 0x20 && ch < 0x7F) << "raw byte " << int(ch) << " in: " << line;
    }
    // The doubled backslashes look for the escape spelled out as text, not for the control bytes
    // themselves.
    if (line.find("evil\\x1b[31m\\x0d\\x0aFAKE") != std::string::npos) sawEscaped = true;
  }
  EXPECT_TRUE(sawEscaped);
  EXPECT_TRUE(LogHas("\"Pl\\xc3\\xa4yer \\\"quoted\\\"\""));
}

TEST_F(ServerLimits, TheConcurrentUserLimitHasItsOwnCause) {
  server::ServerConfig config;
  config.maxCcu = 2;
  StartServer(config);
  auto a = NewClient("a");
  auto b = NewClient("b");
  TestClient c(port_);
  c.Connect();
  // The result of Connect is left unchecked; what counts is the reason with which the session
  // ends.
  EXPECT_EQ(c.WaitDisconnected(), net::DisconnectReason::MaxCcu);
  EXPECT_TRUE(LogHas("concurrent-user limit of 2 reached"));
  // A slot frees when someone goes.
  b->Disconnect();
  // The server handles the disconnect in its own time. Logging in before its count has dropped to
  // 1 would run into the limit of 2 again.
  const int64_t deadline = TestNowMs() + 3000;
  while (server_->stats().sessions.load() > 1 && TestNowMs() < deadline) TestClient::PumpAll(10);
  TestClient d(port_);
  EXPECT_TRUE(d.Login("4", "d"));
}

TEST_F(ServerLimits, AVanishedPlayerIsNoticedAndItsSlotKeptForItsToken) {
  server::ServerConfig config;
  // Far longer than the 20 s allowed below for noticing the loss, so the slot cannot expire before
  // its owner is back.
  config.playerTtlMs = 60000;
  StartServer(config);
  auto master = NewClient("master");
  auto other = NewClient("other");
  ASSERT_TRUE(master->Create("room"));
  ASSERT_TRUE(other->Join("room"));
  // Gives the slot something to keep, so that the rejoin can show that the properties survived.
  master->Send(net::SetPlayerProperties{0, {{"playerId", int32_t{0}}}});
  ASSERT_TRUE(other->WaitFor<net::PlayerPropertiesChanged>());
  const std::string userId = master->userId();

  // Within 3 s on the server's clock (its unit tests); here the real host notices at all.
  master->Vanish();
  auto left = other->WaitFor<net::PlayerLeft>(20000);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->actorNumber, 1);
  EXPECT_TRUE(left->becameInactive);
  auto newMaster = other->WaitFor<net::MasterChanged>();
  ASSERT_TRUE(newMaster);
  EXPECT_EQ(newMaster->actorNumber, 2);
  EXPECT_TRUE(LogHas("heartbeat timeout"));

  // The same user comes back: same actor number, same properties, no longer master.
  TestClient back(port_);
  // The old user id and resume token go with the login, so that the new connection can claim the
  // kept slot.
  ASSERT_TRUE(back.Login("4", "master", userId, master->resumeToken()));
  auto joined = back.Join("room");
  ASSERT_TRUE(joined);
  EXPECT_TRUE(joined->rejoined);
  EXPECT_EQ(joined->localActorNumber, 1);
  // Mastership moved to actor 2 during the absence and stays there, although the returning player
  // has the lower number.
  EXPECT_EQ(joined->masterActorNumber, 2);
  EXPECT_EQ(std::get<int32_t>(*Prop(joined->players[0].properties, "playerId")), 0);
  auto returned = other->WaitFor<net::PlayerEntered>();
  ASSERT_TRUE(returned);
  EXPECT_TRUE(returned->returned);
  EXPECT_EQ(returned->player.actorNumber, 1);
}

TEST_F(ServerLimits, AKeptSlotHoldsThroughACloseAndExpiresAfterItsTime) {
  server::ServerConfig config;
  // Short enough to wait out at the end, but it also bounds the first part: the leaver must be
  // back within 400 ms of leaving, so no pauses belong in between.
  config.playerTtlMs = 400;
  StartServer(config);
  auto master = NewClient("master");
  auto leaver = NewClient("leaver");
  ASSERT_TRUE(master->Create("room", 2));
  ASSERT_TRUE(leaver->Join("room"));
  leaver->Send(net::SetPlayerProperties{0, {{"isVisible", false}}});
  leaver->Send(net::LeaveRoom{true});
  ASSERT_TRUE(leaver->WaitFor<net::LeftRoom>());
  auto inactive = master->WaitFor<net::PlayerLeft>();
  ASSERT_TRUE(inactive);
  EXPECT_TRUE(inactive->becameInactive);

  // The kept slot fills the room for newcomers, and a closed room still takes its
  // owner back.
  auto stranger = NewClient("stranger");
  // The room holds two: the active master and the inactive leaver.
  stranger->Send(net::JoinRoom{"room", {}});
  auto full = stranger->WaitFor<net::JoinRoomFailed>();
  ASSERT_TRUE(full);
  EXPECT_EQ(full->code, net::code::kFull);
  master->Send(net::SetRoomFlags{false, std::nullopt});
  // Without this wait the leaver's join could reach the server before the close, and a return into
  // a closed room would not be tested.
  ASSERT_TRUE(master->WaitFor<net::RoomFlagsChanged>());
  auto back = leaver->Join("room");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->localActorNumber, 2);

  // Gone for longer than its time: the slot is released and everyone is told.
  master->Send(net::SetRoomFlags{true, std::nullopt});
  leaver->Send(net::LeaveRoom{true});
  ASSERT_TRUE(leaver->WaitFor<net::LeftRoom>());
  // One departure brings two PlayerLeft messages. This takes the first, sent when the slot becomes
  // inactive, so that the next wait sees the one sent on expiry.
  ASSERT_TRUE(master->WaitFor<net::PlayerLeft>());
  auto expired = master->WaitFor<net::PlayerLeft>(2000);
  ASSERT_TRUE(expired);
  EXPECT_FALSE(expired->becameInactive);
  auto fresh = leaver->Join("room");
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->rejoined);
  // The released number 2 is not handed out again, so the leaver comes back as 3.
  EXPECT_EQ(fresh->localActorNumber, 3);
}

TEST_F(ServerLimits, ASecondServerOnATakenPortFailsToStart) {
  // The game starts its own server only when none answers; if one is there after all,
  // Start must say so rather than share the port.
  StartServer();
  server::ServerConfig config;
  config.port = port_;
  config.log = [](server::LogLevel, std::string_view) {};
  server::RoomServer second(config);
  EXPECT_FALSE(second.Start());
}

TEST_F(ServerLimits, ShutdownTellsEverySession) {
  StartServer();
  auto a = NewClient("a");
  auto b = NewClient("b");
  ASSERT_TRUE(a->Create("room"));
  // Stopping runs on its own thread because this one has to keep pumping the clients, or they
  // would not receive the reason.
  std::thread stopper([this] { server_->StopThread(); });
  EXPECT_EQ(a->WaitDisconnected(), net::DisconnectReason::ServerShutdown);
  EXPECT_EQ(b->WaitDisconnected(), net::DisconnectReason::ServerShutdown);
  // The log line with the count is checked after the join, when the stop has finished. A
  // std::thread destroyed while still joinable would end the program.
  stopper.join();
  EXPECT_TRUE(LogHas("stopped (2 sessions told)"));
}

}  // namespace
