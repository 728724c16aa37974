// Rooms on a real server over loopback, several clients in one process: the lobby
// list, creating and joining with every failure, actor numbers, properties, the room
// master, leaving (also as inactive), versions, the user limit and a vanished client.

#include "network_harness.h"

namespace {

using Rooms = NetworkTest;

// Peer a sits in the lobby while b stays at the master, so one room is seen from both sides: first
// as a's list entry, then as a's joined room.
TEST_F(Rooms, ACreatedRoomIsListedWithItsPropertiesAsTextsAndCanBeJoined) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  ConnectToLobby(a);
  Connect(b);
  RoomOptions o = Room();
  o.customRoomProperties = {
      {"Imp", std::string("2")}, {"Map", std::string("0")}, {"Dark", std::string("1")}, {"Secret", std::string("x")}};
  // Three of the four properties are named here. "Secret" is left out on purpose, so the listed
  // table must have 3 entries while the joined room has 4.
  o.customRoomPropertiesForLobby = {"Imp", "Map", "Dark"};
  b.client.SetNickName("Bob");
  Create(b, "abc", o);
  // Compares the whole list, so order and absence count too: b never entered the lobby, and the
  // room is reported as created before it is reported as joined.
  EXPECT_EQ(b.events, (std::vector<std::string>{"ConnectedToMaster", "CreatedRoom", "JoinedRoom"}));
  EXPECT_EQ(b.actor(), 1);
  EXPECT_TRUE(b.client.isMasterClient());

  ASSERT_TRUE(Until([&] { return a.lobby.contains("abc"); }));
  // A reference into a's map, read only before the next frames run, because a later room update
  // may overwrite or erase the entry. The wait above matters as well: operator[] on a missing name
  // would insert a blank one.
  const RoomInfo& listed = a.lobby["abc"];
  EXPECT_EQ(listed.playerCount, 1);
  EXPECT_EQ(listed.maxPlayers, 3);
  EXPECT_EQ(listed.customProperties,
            (PropertyTable{{"Imp", std::string("2")}, {"Map", std::string("0")}, {"Dark", std::string("1")}}))
      << "only the lobby-listed keys travel, as the texts they were";

  a.client.SetNickName("Ann");
  Join(a, "abc");
  EXPECT_EQ(a.actor(), 2);
  EXPECT_FALSE(a.client.isMasterClient());
  ASSERT_TRUE(Until([&] { return b.Saw("PlayerEntered 2"); }));
  // The size is asserted before indexing. Index 0 is the creator (actor 1) and index 1 the later
  // joiner (actor 2).
  ASSERT_EQ(b.client.playerList().size(), 2u);
  EXPECT_EQ(b.client.playerList()[1].nickName, "Ann");
  EXPECT_EQ(a.client.playerList()[0].nickName, "Bob");
  EXPECT_TRUE(a.client.playerList()[0].isMasterClient);
  EXPECT_EQ(a.client.masterClient()->actorNumber, 1);
  EXPECT_EQ(a.client.currentRoom()->name, "abc");
  EXPECT_EQ(a.client.currentRoom()->customProperties.size(), 4u) << "inside, the room has all its properties";
  EXPECT_FALSE(a.client.inLobby()) << "a joined room takes the peer out of the lobby";
}

TEST_F(Rooms, JoinsAndCreationsFailWithTheirCodes) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  Peer& c = AddPeer("c");
  Peer& d = AddPeer("d");
  // Three peers in a room with RoomOf's default limit of 3, so d would be the fourth.
  RoomOf({&a, &b, &c}, "full");
  Connect(d);

  ASSERT_TRUE(d.client.JoinRoom("full"));
  ASSERT_TRUE(Until([&] { return d.Saw("JoinRoomFailed " + std::to_string(room_error::kGameFull)); }));
  EXPECT_TRUE(d.client.isConnectedAndReady()) << "a failed join leaves the peer ready for the next";

  // The events are not cleared between attempts, so each wait needs a text not noted before. Here
  // the code differs from the one for the full room; a repeated code would be satisfied by the old
  // entry.
  ASSERT_TRUE(d.client.JoinRoom("nosuchroom"));
  ASSERT_TRUE(Until([&] { return d.Saw("JoinRoomFailed " + std::to_string(room_error::kGameDoesNotExist)); }));

  ASSERT_TRUE(d.client.CreateRoom("full", Room()));
  ASSERT_TRUE(Until([&] { return d.Saw("CreateRoomFailed " + std::to_string(room_error::kGameIdAlreadyExists)); }));

  Create(d, "closed", Room());
  d.client.SetRoomOpen(false);
  // Until runs a frame before its first check, so d's request has been flushed by the time e
  // connects and tries to join.
  ASSERT_TRUE(Until([&] { return !d.client.currentRoom()->isOpen; }));
  // d is inside the room, so another peer has to try the door. Adding one late leaves the earlier
  // references valid, since peers_ holds pointers and only those move when the vector grows.
  Peer& e = AddPeer("e");
  Connect(e);
  ASSERT_TRUE(e.client.JoinRoom("closed"));
  ASSERT_TRUE(Until([&] { return e.Saw("JoinRoomFailed " + std::to_string(room_error::kGameClosed)); }));

  // Both refusals are plain return values, so no frames are run and no failure callback is
  // awaited.
  EXPECT_FALSE(e.client.CreateRoom("", Room())) << "an empty name is refused here, not by a closed session";
  EXPECT_FALSE(e.client.CreateRoom(std::string(40, 'x'), Room()));
}

TEST_F(Rooms, APrivateRoomIsNotListedButJoinableByName) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  ConnectToLobby(a);
  Connect(b);
  Create(b, "hidden", Room(3, false));
  Peer& c = AddPeer("c");
  Connect(c);
  Create(c, "shown", Room());
  // "hidden" was made first: had it been listed, it would have come before "shown".
  ASSERT_TRUE(Until([&] { return a.lobby.contains("shown"); }));
  EXPECT_FALSE(a.lobby.contains("hidden"));
  a.client.LeaveLobby();
  ASSERT_TRUE(Until([&] { return a.Saw("LeftLobby"); }));
  Join(a, "hidden");
  EXPECT_FALSE(a.client.currentRoom()->isVisible);
}

TEST_F(Rooms, RoomsLeaveTheListWhenTheyCloseFillOrEnd) {
  Peer& watcher = AddPeer("watcher");
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  ConnectToLobby(watcher);
  Connect(a);
  Connect(b);
  Create(a, "two", Room(2));
  Create(b, "ends", Room());
  ASSERT_TRUE(Until([&] { return watcher.lobby.contains("two") && watcher.lobby.contains("ends"); }));

  a.client.SetRoomOpen(false);
  ASSERT_TRUE(Until([&] { return !watcher.lobby.contains("two"); }));
  // Peer::lobby also drops a room that is merely reported closed or invisible. lastUpdate keeps
  // the entry as it was heard, so this shows that the room was announced as removed.
  EXPECT_TRUE(watcher.lastUpdate["two"].removedFromList);

  // b was alone in "ends", so a plain leave empties the room, whereas "two" still has its creator
  // inside and is only closed.
  b.client.LeaveRoom();
  ASSERT_TRUE(Until([&] { return !watcher.lobby.contains("ends"); }));
  EXPECT_TRUE(watcher.lastUpdate["ends"].removedFromList);
  // The same text was noted when b first connected, so Saw would prove nothing here. As the last
  // event it has to follow the JoinedRoom and LeftRoom that came between.
  EXPECT_EQ(b.events.back(), "ConnectedToMaster") << "out of a room, back at the master";
  EXPECT_TRUE(b.Saw("LeftRoom"));

  Peer& late = AddPeer("late");
  ConnectToLobby(late);
  // An untouched lobby map is empty anyway, so the check below means something only once an update
  // has arrived.
  ASSERT_TRUE(Until([&] { return late.Saw("RoomListUpdate"); })) << "the full list comes even when empty";
  EXPECT_TRUE(late.lobby.empty()) << "a new lobby member gets the full list: none of these";
}

// The numbering and master rules are the server's (its own suite proves them); here,
// that the client's player list and master follow what it is told.
TEST_F(Rooms, ThePlayerListAndTheMasterFollowLeavesAndJoins) {
  // RoomOf lets the peers in one at a time, in the order given, which is what makes a, b and c
  // actors 1, 2 and 3.
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  Peer& c = AddPeer("c");
  RoomOf({&a, &b, &c});
  EXPECT_EQ(a.actor(), 1);
  EXPECT_EQ(b.actor(), 2);
  EXPECT_EQ(c.actor(), 3);
  a.client.LeaveRoom();
  // Each client learns of the change through its own connection, so both are awaited before either
  // one's state is read.
  ASSERT_TRUE(Until([&] { return b.Saw("MasterSwitched 2") && c.Saw("MasterSwitched 2"); }));
  // Saw compares whole texts, so "PlayerLeft 1 inactive" would not satisfy this: the leave was a
  // final one.
  EXPECT_TRUE(b.Saw("PlayerLeft 1"));
  EXPECT_TRUE(b.client.isMasterClient());
  EXPECT_FALSE(c.client.isMasterClient());
  EXPECT_EQ(c.client.masterClient()->actorNumber, 2);
  EXPECT_EQ(c.client.currentRoom()->playerCount, 2);

  // Leaving takes some frames. The next join waits until the client is ready for requests again.
  ASSERT_TRUE(Until([&] { return a.client.isConnectedAndReady(); }));
  Join(a, "room");
  EXPECT_EQ(a.actor(), 4) << "a plain leave gives up the number";
  EXPECT_FALSE(a.client.isMasterClient());
  ASSERT_TRUE(Until([&] { return c.Saw("PlayerEntered 4"); }));
  // Actor 1 is gone and its owner returned as 4, so c's list reads 2, 3, 4, ordered by number,
  // with the master first because it now has the lowest.
  const auto list = c.client.playerList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].actorNumber, 2);
  EXPECT_EQ(list[1].actorNumber, 3);
  EXPECT_EQ(list[2].actorNumber, 4);
  EXPECT_TRUE(list[0].isMasterClient);
}

TEST_F(Rooms, PropertyChangesAreMergedIntoThatPlayerOnEveryPeer) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  Peer& c = AddPeer("c");
  RoomOf({&a, &b, &c});
  a.client.SetLocalPlayerProperties(
      {{"playerId", int32_t{0}}, {"nickName", std::string("Ann")}, {"actorNumber", int32_t{1}}});
  ASSERT_TRUE(Until([&] {
    return b.Saw("Properties 1 playerId,nickName,actorNumber") && c.Saw("Properties 1 playerId,nickName,actorNumber");
  }));
  // One new key and one existing key in a single call, to tell merging from replacing. playerId
  // goes from 0 to 5 and keeps its first place, while isFlashLightActive is appended as the fourth
  // entry.
  a.client.SetLocalPlayerProperties({{"isFlashLightActive", true}, {"playerId", int32_t{5}}});
  // The notification carries only the keys of this change, in the order they were passed, not the
  // whole merged table.
  ASSERT_TRUE(Until([&] { return c.Saw("Properties 1 isFlashLightActive,playerId"); }));

  for (Peer* p : {&b, &c}) {
    const NetPlayer* copy = p->Player(1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->customProperties, (PropertyTable{{"playerId", int32_t{5}},
                                                     {"nickName", std::string("Ann")},
                                                     {"actorNumber", int32_t{1}},
                                                     {"isFlashLightActive", true}}))
        << "merged, in first-set order";
    EXPECT_TRUE(p->client.localPlayer().customProperties.empty()) << "nobody else's properties changed";
  }
  EXPECT_TRUE(a.Saw("Properties 1 playerId,nickName,actorNumber")) << "the owner hears of its own change too";
  EXPECT_EQ(a.client.localPlayer().customProperties.size(), 4u);
}

TEST_F(Rooms, APlayerWhoLeftAsInactiveComesBackToItsSlot) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  RoomOf({&a, &b});
  b.client.SetLocalPlayerProperties({{"playerId", int32_t{1}}});
  // Once a has heard of the property it has passed through the server, so it belongs to the slot
  // before b leaves it.
  ASSERT_TRUE(Until([&] { return a.Saw("Properties 2 playerId"); }));
  b.client.LeaveRoom(true);
  ASSERT_TRUE(Until([&] { return a.Saw("PlayerLeft 2 inactive"); }));
  // An inactive player keeps its slot but is not in the player list, so a counts only itself.
  EXPECT_EQ(a.client.playerList().size(), 1u);

  Join(b, "room");
  // Compare the plain leave in the test above, where the returning player got a new number. Here
  // that would have been 3.
  EXPECT_EQ(b.actor(), 2);
  ASSERT_NE(b.client.localPlayer().customProperties.size(), 0u);
  EXPECT_EQ(b.client.localPlayer().customProperties[0].first, "playerId");
  ASSERT_TRUE(Until([&] { return a.Saw("PlayerEntered 2"); }));
  EXPECT_EQ(a.client.playerList().size(), 2u);
}

TEST_F(Rooms, PeersOfAnotherVersionNeverMeet) {
  Peer& four = AddPeer("four", "4");
  Peer& five = AddPeer("five", "5");
  Connect(four);
  Create(four, "abc", Room());
  ConnectToLobby(five);
  // As with any check for an empty lobby, the list must have arrived first.
  ASSERT_TRUE(Until([&] { return five.Saw("RoomListUpdate"); }));
  EXPECT_TRUE(five.lobby.empty());
  ASSERT_TRUE(five.client.LeaveLobby());
  ASSERT_TRUE(Until([&] { return five.client.state() == ClientState::ConnectedToMaster; }));
  ASSERT_TRUE(five.client.JoinRoom("abc"));
  ASSERT_TRUE(Until([&] { return five.Saw("JoinRoomFailed " + std::to_string(room_error::kGameDoesNotExist)); }));

  // This peer has the default game version "4", so only the protocol number, one below the
  // server's, can get it refused. Connect is not used because it asserts that the client becomes
  // ready.
  NetworkClientOptions o = Options("old protocol");
  o.protocolVersion = net::kProtocolVersion - 1;
  Peer& old = AddPeer(o);
  ASSERT_TRUE(old.client.ConnectUsingSettings());
  ASSERT_TRUE(Until([&] { return old.Saw("Disconnected InvalidVersion"); }));
  EXPECT_TRUE(ServerLogged("it speaks protocol " + std::to_string(net::kProtocolVersion - 1) + ", this server " +
                           std::to_string(net::kProtocolVersion)));
}

TEST_F(Rooms, TheUserLimitIsItsOwnDisconnectCause) {
  server::ServerConfig config;
  config.maxCcu = 2;
  // Must come before the peers are added: the new server takes another free port, and Options
  // copies the port when a peer is made.
  StartServer(config);
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  Peer& c = AddPeer("c");
  Connect(a);
  Connect(b);
  // a and b already fill the limit of 2. The call itself still succeeds, since the refusal arrives
  // later as a disconnect.
  ASSERT_TRUE(c.client.ConnectUsingSettings());
  ASSERT_TRUE(Until([&] { return c.Saw("Disconnected MaxCcuReached"); }));
  EXPECT_EQ(c.client.state(), ClientState::Disconnected);
  EXPECT_TRUE(a.client.isConnectedAndReady());
}

TEST_F(Rooms, NothingAnsweringIsAFailedConnection) {
  NetworkClientOptions o = Options("nobody");
  // Stopped only after Options has read the port, so the client dials an address where a server
  // was but none answers now.
  server_->StopThread();
  o.connectTimeout = 0.3;
  int asked = 0;
  // The counter makes the result true on every call, so a client that kept asking would show up as
  // a count above 1.
  o.whenNothingAnswers = [&] { return ++asked > 0; };  // claims to have started something, but nothing answers
  Peer& p = AddPeer(o);
  ASSERT_TRUE(p.client.ConnectUsingSettings());
  ASSERT_TRUE(Until([&] { return p.Saw("Disconnected ExceptionOnConnect"); }));
  EXPECT_EQ(asked, 1) << "asked once per attempt, then the attempt fails";
  EXPECT_EQ(p.Count("Disconnected ExceptionOnConnect"), 1);
  EXPECT_EQ(p.client.state(), ClientState::Disconnected);
}

TEST_F(Rooms, AClientThatVanishesIsNoticedAndTheMasterMovesOn) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  Peer& c = AddPeer("c");
  RoomOf({&a, &b, &c});
  // Frame now skips this client's Pump and Flush, but the object stays alive, so no destructor
  // runs that could end the connection in an orderly way.
  a.pumped = false;  // the master goes silent: no heartbeat, no goodbye
  // How soon is the server's promise, proven on its own clock in its unit tests; here,
  // that the others hear of it as an inactive leave and a new master.
  ASSERT_TRUE(Until([&] { return b.Saw("PlayerLeft 1 inactive") && c.Saw("PlayerLeft 1 inactive"); }, 20));
  ASSERT_TRUE(Until([&] { return b.Saw("MasterSwitched 2") && c.Saw("MasterSwitched 2"); }));
  EXPECT_TRUE(b.client.isMasterClient());
}

TEST_F(Rooms, DisconnectingInARoomLeavesItFirst) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  RoomOf({&a, &b});
  // Drops the notes from connecting and joining, so the exact comparison below covers the
  // disconnect alone.
  a.events.clear();
  a.client.Disconnect();
  ASSERT_TRUE(Until([&] { return a.Saw("Disconnected DisconnectByClientLogic"); }));
  EXPECT_EQ(a.events, (std::vector<std::string>{"LeftRoom", "Disconnected DisconnectByClientLogic"}));
  // A dropped connection keeps the slot for a while, so a reconnect can take it back.
  ASSERT_TRUE(Until([&] { return b.Saw("PlayerLeft 1 inactive"); }));
  EXPECT_FALSE(a.client.inRoom());
  EXPECT_EQ(a.client.currentRoom(), nullptr);
}

TEST_F(Rooms, AReconnectingClientPresentsItsTokenAndGetsItsSlotBack) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  RoomOf({&a, &b});
  // Copied into a string of its own, so the comparison after reconnecting is against the old value
  // and not the client's current one.
  const std::string userId(a.client.userId());
  a.client.Disconnect();
  ASSERT_TRUE(Until([&] { return b.Saw("PlayerLeft 1 inactive"); }));
  // Two separate conditions: b's note shows that the server has set the slot aside, this one that
  // a's client has finished disconnecting and can connect anew.
  ASSERT_TRUE(Until([&] { return a.client.state() == ClientState::Disconnected; }));
  Connect(a);
  EXPECT_EQ(a.client.userId(), userId) << "the same identity, proven by the token it kept";
  Join(a, "room");
  EXPECT_EQ(a.actor(), 1) << "its kept slot";
  ASSERT_TRUE(Until([&] { return b.Saw("PlayerEntered 1"); }));
}

TEST_F(Rooms, AServerShuttingDownIsReportedAsItsDoing) {
  Peer& a = AddPeer("a");
  RoomOf({&a});
  server_->StopThread();
  // The cause tells an announced shutdown from a server that simply stops answering. The room is
  // reported as left here too, though the client did not ask to leave.
  ASSERT_TRUE(Until([&] { return a.Saw("Disconnected DisconnectByServerLogic"); }));
  EXPECT_TRUE(a.Saw("LeftRoom"));
  EXPECT_EQ(a.client.state(), ClientState::Disconnected);
}

}  // namespace
