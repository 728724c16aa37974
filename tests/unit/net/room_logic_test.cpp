// The room server's rules through its Transport seam, on a clock the test moves: the
// timing promises (a silent peer noticed within 3 s), and the bounds that keep one
// player from taking over another's session or filling the server for everyone else.
#include "server/room_logic.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using server::SessionId;

// Keeps what the logic sends, decoded, per session; closes are noted and answered the
// way ENet answers them (the peer's disconnect event), after the logic's call returns.
class FakeTransport final : public server::Transport {
 public:
  void Send(SessionId to, uint8_t, std::span<const uint8_t> bytes) override { Deliver(to, bytes); }
  void SendMany(std::span<const SessionId> to, uint8_t, std::span<const uint8_t> bytes) override {
    for (SessionId id : to) Deliver(id, bytes);
  }
  void Close(SessionId session, net::DisconnectReason reason) override {
    closed[session] = reason;
    pendingDisconnects.push_back(session);
  }

  std::map<SessionId, std::vector<net::ServerMessage>> inbox;
  std::map<SessionId, net::DisconnectReason> closed;
  std::vector<SessionId> pendingDisconnects;

 private:
  void Deliver(SessionId to, std::span<const uint8_t> bytes) {
    net::ServerMessage m;
    ASSERT_TRUE(net::Decode(bytes, m)) << "the server sent something it cannot read back";
    inbox[to].push_back(std::move(m));
  }
};

class RoomLogicTest : public ::testing::Test {
 protected:
  void Start(server::ServerConfig c = {}) {
    config = std::move(c);
    logic = std::make_unique<server::RoomLogic>(config, 64, transport, logger, stats);
  }

  // A connection from `address` that said Hello; its Welcome.
  SessionId Connect(const std::string& address = "10.0.0.1") {
    const SessionId id = nextId_++;
    logic->OnConnect(id, now, address);
    Settle();
    return id;
  }
  std::optional<net::Welcome> Hello(SessionId id, std::string userId = "", std::string token = "",
                                    std::string nick = "") {
    Send(id, net::Hello{net::kProtocolVersion, "4", std::move(userId), std::move(nick), std::move(token)});
    return Take<net::Welcome>(id);
  }
  SessionId Login(const std::string& address = "10.0.0.1") {
    const SessionId id = Connect(address);
    EXPECT_TRUE(Hello(id));
    return id;
  }

  void Send(SessionId id, const net::ClientMessage& m) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(net::Encode(m, bytes));
    logic->OnReceive(id, bytes, now);
    Settle();
  }
  // Moves the clock in steps of a poll, with `speaking` sending a Ping every 250 ms;
  // `caughtUp` false stands for a server that is behind with its reading.
  void Advance(uint32_t ms, std::set<SessionId> speaking = {}, bool caughtUp = true) {
    for (uint32_t t = 0; t < ms; t += 50) {
      now += 50;
      for (SessionId id : speaking) {
        if (now % 250 == 0 && !transport.closed.contains(id)) Send(id, net::Ping{now});
      }
      if (caughtUp) logic->NoteCaughtUp(now);
      logic->Tick(now);
      logic->FlushLobbies();
      Settle();
    }
  }
  // The peers the logic closed are gone from ENet a moment later.
  void Settle() {
    auto gone = std::move(transport.pendingDisconnects);
    transport.pendingDisconnects.clear();
    for (SessionId id : gone) logic->OnDisconnect(id, now);
  }

  template <class T>
  std::optional<T> Take(SessionId id) {
    auto& box = transport.inbox[id];
    for (auto it = box.begin(); it != box.end(); ++it) {
      if (auto* m = std::get_if<T>(&*it)) {
        T found = std::move(*m);
        box.erase(it);
        return found;
      }
    }
    return std::nullopt;
  }
  template <class T>
  int CountOf(SessionId id) {
    int n = 0;
    for (const auto& m : transport.inbox[id]) n += std::holds_alternative<T>(m) ? 1 : 0;
    return n;
  }

  std::optional<net::JoinedRoom> Create(SessionId id, const std::string& name, uint8_t maxPlayers = 3) {
    Send(id, net::CreateRoom{name, maxPlayers, true, true, {}, {}, {}});
    return Take<net::JoinedRoom>(id);
  }
  std::optional<net::JoinedRoom> Join(SessionId id, const std::string& name) {
    Send(id, net::JoinRoom{name, {}});
    return Take<net::JoinedRoom>(id);
  }
  static net::SendRpc Buffered(int32_t viewId) {
    return net::SendRpc{viewId, "SetScreamer", net::RpcDelivery::AllBuffered, 0, {0}};
  }
  bool Logged(std::string_view part) const {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  server::ServerConfig config;
  std::vector<std::string> lines;
  server::Logger logger{server::LogLevel::Debug,
                        [this](server::LogLevel, std::string_view l) { lines.emplace_back(l); }};
  server::ServerStats stats;
  FakeTransport transport;
  std::unique_ptr<server::RoomLogic> logic;
  uint32_t now = 1000;

 private:
  SessionId nextId_ = 0;
};

TEST_F(RoomLogicTest, ASilentPeerIsClosedAfterTheTimeoutAndTheRoomHearsWithinThreeSeconds) {
  Start();
  const SessionId master = Login(), other = Login();
  ASSERT_TRUE(Create(master, "room"));
  ASSERT_TRUE(Join(other, "room"));
  const uint32_t silentFrom = now;
  uint32_t heardAt = 0;
  while (now - silentFrom < 5000 && !heardAt) {
    Advance(50, {other});
    if (auto left = Take<net::PlayerLeft>(other)) {
      EXPECT_EQ(left->actorNumber, 1);
      EXPECT_TRUE(left->becameInactive);
      heardAt = now;
    }
  }
  ASSERT_NE(heardAt, 0u);
  EXPECT_GT(heardAt - silentFrom, config.heartbeatTimeoutMs);
  EXPECT_LT(heardAt - silentFrom, 3000u);
  EXPECT_EQ(transport.closed[master], net::DisconnectReason::Timeout);
  auto master2 = Take<net::MasterChanged>(other);
  ASSERT_TRUE(master2);
  EXPECT_EQ(master2->actorNumber, 2);
  EXPECT_FALSE(transport.closed.contains(other));
}

TEST_F(RoomLogicTest, ABusyServerDoesNotBlameItsClientsForWhatItHasNotRead) {
  Start();
  const SessionId a = Login(), b = Login();
  ASSERT_TRUE(Create(a, "room"));
  ASSERT_TRUE(Join(b, "room"));
  // Five seconds in which the server never got through what was waiting for it: their
  // pings may be in the socket, so nobody is judged.
  Advance(5000, {}, false);
  EXPECT_TRUE(transport.closed.empty());
  // Caught up, it finds b's ping and nothing from a: a really was silent.
  Send(b, net::Ping{now});
  Advance(150, {b});
  EXPECT_EQ(transport.closed[a], net::DisconnectReason::Timeout);
  EXPECT_FALSE(transport.closed.contains(b));
}

TEST_F(RoomLogicTest, IdsAndTokensAreFreshRandomTextAndOnlyTheTokenResumesASession) {
  Start();
  const SessionId victim = Connect();
  auto welcome = Hello(victim, "", "", "victim");
  ASSERT_TRUE(welcome);
  EXPECT_EQ(welcome->resumeToken.size(), 64u);
  EXPECT_EQ(welcome->userId.size(), 34u);
  std::set<std::string> seen{welcome->userId, welcome->resumeToken};
  for (int i = 0; i < 20; ++i) {
    auto other = Hello(Connect());
    ASSERT_TRUE(other);
    EXPECT_TRUE(seen.insert(other->userId).second);
    EXPECT_TRUE(seen.insert(other->resumeToken).second);
  }
  ASSERT_TRUE(Create(victim, "room"));
  Send(victim, net::SetPlayerProperties{0, {{"playerId", int32_t{0}}}});

  // The id alone, or with a wrong token, is somebody new: the victim stays.
  for (const std::string& token : {std::string(), std::string(64, '0'), welcome->resumeToken.substr(0, 63)}) {
    const SessionId thief = Connect();
    auto stolen = Hello(thief, welcome->userId, token);
    ASSERT_TRUE(stolen);
    EXPECT_NE(stolen->userId, welcome->userId);
    EXPECT_NE(stolen->resumeToken, welcome->resumeToken);
    EXPECT_FALSE(transport.closed.contains(victim));
  }
  EXPECT_TRUE(Logged("without its resume token: given a fresh identity"));

  // With the token the same user comes back: the old session is replaced and the kept
  // slot is its own again, properties and all.
  const SessionId back = Connect();
  auto resumed = Hello(back, welcome->userId, welcome->resumeToken);
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->userId, welcome->userId);
  EXPECT_EQ(resumed->resumeToken, welcome->resumeToken);
  EXPECT_EQ(transport.closed[victim], net::DisconnectReason::Replaced);
  auto joined = Join(back, "room");
  ASSERT_TRUE(joined);
  EXPECT_TRUE(joined->rejoined);
  EXPECT_EQ(joined->localActorNumber, 1);
  EXPECT_EQ(std::get<int32_t>(joined->players[0].properties[0].second), 0);
}

TEST_F(RoomLogicTest, AGuessedIdDoesNotTakeAKeptSlotEitherAndTheTokenOutlivesTheSession) {
  Start();
  const SessionId owner = Connect();
  auto welcome = Hello(owner);
  const SessionId keeper = Login();
  ASSERT_TRUE(Create(keeper, "room"));
  ASSERT_TRUE(Join(owner, "room"));
  Send(owner, net::LeaveRoom{true});
  logic->OnDisconnect(owner, now);  // gone, its slot kept

  const SessionId thief = Connect();
  ASSERT_TRUE(Hello(thief, welcome->userId));
  auto stolen = Join(thief, "room");
  ASSERT_TRUE(stolen);
  EXPECT_FALSE(stolen->rejoined);
  EXPECT_EQ(stolen->localActorNumber, 3);

  const SessionId back = Connect();
  auto resumed = Hello(back, welcome->userId, welcome->resumeToken);
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->userId, welcome->userId) << "the identity is kept while its slot is";
  Send(thief, net::LeaveRoom{false});
  auto joined = Join(back, "room");
  ASSERT_TRUE(joined);
  EXPECT_TRUE(joined->rejoined);
  EXPECT_EQ(joined->localActorNumber, 2);
}

TEST_F(RoomLogicTest, KeptSlotsAndRoomsAreBoundedPerUserAndPerAddress) {
  server::ServerConfig c;
  c.maxKeptSlotsPerUser = 2;
  c.maxRoomsPerAddress = 3;
  Start(c);
  // Create a room, leave it as inactive, repeat: only two slots stay kept.
  const SessionId hoarder = Login("10.0.0.9");
  const SessionId watcher = Login("10.0.0.2");
  for (int i = 0; i < 3; ++i) {
    const std::string name = "hoard" + std::to_string(i);
    ASSERT_TRUE(Create(hoarder, name)) << name;
    ASSERT_TRUE(Join(watcher, name));
    Send(hoarder, net::LeaveRoom{true});
    ASSERT_TRUE(Take<net::LeftRoom>(hoarder));
    auto left = Take<net::PlayerLeft>(watcher);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->becameInactive, i < 2) << name;
    Send(watcher, net::LeaveRoom{false});
  }
  EXPECT_TRUE(Logged("its user or address holds its most kept slots"));
  // Two rooms live on in their kept slots, a third from this address may be made, no
  // fourth, by any session of it; another address is not held back.
  ASSERT_TRUE(Create(hoarder, "third"));
  const SessionId accomplice = Login("10.0.0.9");
  Send(accomplice, net::CreateRoom{"fourth", 3, true, true, {}, {}, {}});
  auto failed = Take<net::CreateRoomFailed>(accomplice);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, net::code::kServerFull);
  EXPECT_TRUE(Create(watcher, "fourth"));
}

TEST_F(RoomLogicTest, ConnectionsArePerAddressBoundedAndFreeAgainWhenTheyGo) {
  server::ServerConfig c;
  c.maxSessionsPerAddress = 2;
  Start(c);
  const SessionId a = Login("10.0.0.5");
  Login("10.0.0.5");
  const SessionId third = Connect("10.0.0.5");
  EXPECT_EQ(transport.closed[third], net::DisconnectReason::AddressLimit);
  EXPECT_EQ(stats.refusedConnections.load(), 1);
  Login("10.0.0.6");
  EXPECT_EQ(transport.closed.size(), 1u);
  logic->OnDisconnect(a, now);
  const SessionId again = Connect("10.0.0.5");
  EXPECT_FALSE(transport.closed.contains(again));
}

TEST_F(RoomLogicTest, TheLobbyGetsOneFullListAndThenOnlyChanges) {
  Start();
  const SessionId host = Login();
  std::set<SessionId> everyone{host};
  for (int i = 0; i < 3; ++i) {
    const SessionId h = Login();
    everyone.insert(h);
    ASSERT_TRUE(Create(h, std::string(1, static_cast<char>('a' + i))));
  }
  const SessionId looker = Login();
  everyone.insert(looker);
  Send(looker, net::JoinLobby{});
  auto first = Take<net::RoomList>(looker);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->fullList);
  EXPECT_EQ(first->rooms.size(), 3u);

  // Asking again while in the lobby brings nothing new.
  Send(looker, net::JoinLobby{});
  EXPECT_TRUE(Take<net::LobbyJoined>(looker));
  EXPECT_EQ(CountOf<net::RoomList>(looker), 0);

  // Leaving and joining again at once: the full list waits for its interval, and the
  // changes meanwhile come with it rather than before it.
  Send(looker, net::LeaveLobby{});
  Send(looker, net::JoinLobby{});
  ASSERT_TRUE(Create(host, "new"));
  Advance(200, everyone);
  EXPECT_EQ(CountOf<net::RoomList>(looker), 0);
  Advance(config.fullListIntervalMs, everyone);
  auto later = Take<net::RoomList>(looker);
  ASSERT_TRUE(later);
  EXPECT_TRUE(later->fullList);
  EXPECT_EQ(later->rooms.size(), 4u);
  EXPECT_EQ(CountOf<net::RoomList>(looker), 0);
}

TEST_F(RoomLogicTest, PingsAreAnsweredAtMostTenTimesASecondAndAFloodOfThemIsClosed) {
  Start();
  const SessionId calm = Login(), flood = Login();
  for (int i = 0; i < 10; ++i) {
    Send(calm, net::Ping{now});
    now += 50;
  }
  EXPECT_EQ(CountOf<net::Pong>(calm), 5) << "one Pong per 100 ms";
  for (int i = 0; i < 12; ++i) Send(flood, net::Ping{now});
  EXPECT_EQ(transport.closed[flood], net::DisconnectReason::RateLimited);
  EXPECT_TRUE(Logged("more than 10 pings a second"));
  EXPECT_FALSE(transport.closed.contains(calm));
}

TEST_F(RoomLogicTest, WhatASenderMakesTheServerRelayIsBounded) {
  server::ServerConfig c;
  c.relayBytesPerSecond = 10000;
  c.relayBurstBytes = 20000;
  Start(c);
  std::vector<SessionId> room;
  for (int i = 0; i < 11; ++i) room.push_back(Login());
  ASSERT_TRUE(Create(room[0], "big", 16));
  for (int i = 1; i < 11; ++i) ASSERT_TRUE(Join(room[i], "big"));
  std::vector<uint8_t> args;
  ASSERT_TRUE(net::EncodeArgs(std::vector<net::Arg>{std::string(450, 'x')}, args));
  // About 470 bytes to 10 others: four fit the burst, the fifth is over it.
  for (int i = 0; i < 4; ++i) Send(room[1], net::SendRpc{2001, "Chat", net::RpcDelivery::All, 0, args});
  EXPECT_FALSE(transport.closed.contains(room[1]));
  EXPECT_EQ(CountOf<net::RpcReceived>(room[2]), 4);
  // Positions over the budget are dropped, not punished.
  for (int i = 0; i < 50; ++i) Send(room[1], net::SendState{2001, std::vector<uint8_t>(28, 1)});
  EXPECT_FALSE(transport.closed.contains(room[1]));
  EXPECT_LT(CountOf<net::StateReceived>(room[2]), 50);
  Send(room[1], net::SendRpc{2001, "Chat", net::RpcDelivery::All, 0, args});
  EXPECT_EQ(transport.closed[room[1]], net::DisconnectReason::RateLimited);
  EXPECT_TRUE(Logged("relay more than 10000 bytes a second"));
  // It refills with time.
  now += 2000;
  for (int i = 0; i < 4; ++i) Send(room[3], net::SendRpc{3001, "Chat", net::RpcDelivery::All, 0, args});
  EXPECT_FALSE(transport.closed.contains(room[3]));
}

TEST_F(RoomLogicTest, LobbyListedPropertiesAreBounded) {
  Start();
  const SessionId id = Login();
  net::Properties props{{"Imp", std::string(200, 'x')}};
  Send(id, net::CreateRoom{"big", 3, true, true, props, {"Imp"}, {}});
  auto failed = Take<net::CreateRoomFailed>(id);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, net::code::kBadArguments);
  // Unlisted, the same property is the room's own business.
  Send(id, net::CreateRoom{"big", 3, true, true, props, {}, {}});
  EXPECT_TRUE(Take<net::JoinedRoom>(id));
}

TEST_F(RoomLogicTest, APeerThatDoesNotTakeItsMessagesIsClosedAsSlowAndKeepsItsSlot) {
  Start();
  const SessionId a = Login(), slow = Login();
  ASSERT_TRUE(Create(a, "room"));
  ASSERT_TRUE(Join(slow, "room"));
  logic->OnSendQueueFull(slow, 2'000'000, now);
  Settle();
  EXPECT_EQ(transport.closed[slow], net::DisconnectReason::SlowPeer);
  EXPECT_TRUE(Logged("did not take 2000000 bytes"));
  auto left = Take<net::PlayerLeft>(a);
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->becameInactive);
  EXPECT_FALSE(transport.closed.contains(a));
}

TEST_F(RoomLogicTest, ANonMasterHasAShareOfTheBufferAndTheMastersSetUpStillFits) {
  server::ServerConfig c;
  c.maxBufferedItems = 9;  // rooms of 3: a share of 3 each
  Start(c);
  const SessionId master = Login(), guest = Login();
  ASSERT_TRUE(Create(master, "room"));
  ASSERT_TRUE(Join(guest, "room"));
  for (int i = 0; i < 5; ++i) Send(guest, Buffered(2000 + i));
  EXPECT_EQ(CountOf<net::OperationRefused>(guest), 2);
  auto refused = Take<net::OperationRefused>(guest);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, net::code::kBufferFull);
  for (int i = 0; i < 6; ++i) Send(master, Buffered(10 + i));
  EXPECT_EQ(CountOf<net::OperationRefused>(master), 0) << "the master may use what the others left";
  Send(master, Buffered(99));
  EXPECT_EQ(CountOf<net::OperationRefused>(master), 1) << "the room's bound still holds";

  // The guest's share comes back with its calls: a leave for good takes them.
  Send(guest, net::LeaveRoom{false});
  const SessionId late = Login();
  auto joined = Join(late, "room");
  ASSERT_TRUE(joined);
  EXPECT_EQ(CountOf<net::RpcReceived>(late), 6);
  for (int i = 0; i < 3; ++i) Send(late, Buffered(3000 + i));
  EXPECT_EQ(CountOf<net::OperationRefused>(late), 0);
}

TEST_F(RoomLogicTest, WhatAKickedPlayerSentBeforeItHeardOfTheKickIsDroppedAndItsSessionStays) {
  Start();
  const SessionId master = Login(), guest = Login();
  ASSERT_TRUE(Create(master, "room"));
  ASSERT_TRUE(Join(guest, "room"));
  Send(master, net::RemovePlayer{2});
  ASSERT_TRUE(Take<net::LeftRoom>(guest));
  // On the wire before the LeftRoom reached it.
  Send(guest, net::SendRpc{5, "DoorOpen", net::RpcDelivery::AllViaServer, 0, {0}});
  Send(guest, net::SetPlayerProperties{0, {{"isVisible", false}}});
  Send(guest, net::LeaveRoom{false});
  EXPECT_FALSE(transport.closed.contains(guest));
  EXPECT_EQ(CountOf<net::RpcReceived>(master), 0);
  // Once in a room again, the rules are the usual ones.
  ASSERT_TRUE(Join(guest, "room"));
  Send(guest, net::LeaveRoom{false});
  Send(guest, net::SendRpc{5, "DoorOpen", net::RpcDelivery::AllViaServer, 0, {0}});
  EXPECT_EQ(transport.closed[guest], net::DisconnectReason::ProtocolError);
}

TEST_F(RoomLogicTest, AnOlderHelloIsRefusedByItsVersionAloneWithOneLineNamingBoth) {
  Start();
  const SessionId id = Connect();
  // A Hello of another layout: only the kind and the version are read.
  const std::vector<uint8_t> bytes = {static_cast<uint8_t>(net::MsgKind::Hello), net::kProtocolVersion - 1, 0, 0xFF};
  logic->OnReceive(id, bytes, now);
  Settle();
  EXPECT_EQ(transport.closed[id], net::DisconnectReason::ProtocolVersion);
  int naming = 0;
  for (const auto& l : lines)
    naming += l.find("it speaks protocol " + std::to_string(net::kProtocolVersion - 1) + ", this server " +
                     std::to_string(net::kProtocolVersion)) != std::string::npos;
  EXPECT_EQ(naming, 1);
}

}  // namespace
