// Handshake, the lobby's room list and the ways into a room.
#include "server_fixture.h"

#include <algorithm>
#include <map>

namespace {

// The order of the pairs matters: the list test reads them back by index, so "Imp" must stay first
// and "Dark" third.
net::Properties MatchOptions(std::string imp, std::string map, std::string dark) {
  return {{"Imp", std::move(imp)}, {"Map", std::move(map)}, {"Dark", std::move(dark)}};
}

// The result points into the given list, so it is good only while that list lives unchanged. A
// null result is a normal answer here: the private room test expects it.
const net::RoomListEntry* Entry(const net::RoomList& list, std::string_view name) {
  for (const auto& e : list.rooms) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// The lobby as a client keeps it: a full list replaces, changes update, removals erase.
struct LobbyView {
  // Keyed by name, so a repeated update overwrites its entry and size() counts rooms, not
  // messages.
  std::map<std::string, net::RoomListEntry> rooms;
  void Apply(const net::RoomList& list) {
    if (list.fullList) rooms.clear();
    for (const auto& e : list.rooms) {
      if (e.removed) {
        // Erasing a name the view does not hold does nothing, so a removal may come for a room it
        // never saw.
        rooms.erase(e.name);
      } else {
        rooms[e.name] = e;
      }
    }
  }
  // Applies updates until `done` holds.
  template <class Pred>
  bool WaitUntil(TestClient& client, Pred done) {
    // One deadline covers the whole wait, however many updates come. If the first takes 1000 ms,
    // the next WaitFor gets about 2000 ms, and the clamp below keeps the remainder from going
    // negative.
    const int64_t deadline = TestNowMs() + 3000;
    // The condition is tested before a message is read, so a view that already meets it consumes
    // nothing.
    while (!done()) {
      auto update = client.WaitFor<net::RoomList>(static_cast<int>(std::max<int64_t>(deadline - TestNowMs(), 0)));
      // On a timeout the updates applied so far stay in the view, which lets the caller print what
      // was still listed.
      if (!update) return false;
      Apply(*update);
    }
    return true;
  }
};

// Fields not set here keep their defaults, so a refusal can be put down to the name or the player
// count.
net::CreateRoom CreateOf(std::string name, uint8_t maxPlayers = 3) {
  net::CreateRoom m;
  m.name = std::move(name);
  m.maxPlayers = maxPlayers;
  return m;
}

using ServerLobby = ServerTest;

TEST_F(ServerLobby, HandshakeGivesAUserIdAndRefusesAnotherProtocol) {
  auto a = NewClient("Player0001");
  EXPECT_FALSE(a->userId().empty());
  auto b = NewClient("Player0002");
  EXPECT_NE(a->userId(), b->userId());

  // A bare client is used because the Hello has to be written by hand to carry a wrong version.
  TestClient old(port_);
  ASSERT_TRUE(old.Connect());
  // Adding 1 promotes the version to int, and the cast brings it back to the field's 16 bits.
  old.Send(net::Hello{static_cast<uint16_t>(net::kProtocolVersion + 1), "4", "", "x", ""});
  EXPECT_EQ(old.WaitDisconnected(), net::DisconnectReason::ProtocolVersion);
  EXPECT_TRUE(LogHas("protocol version mismatch"));
}

TEST_F(ServerLobby, ListStartsFullThenCarriesChangesWithLobbyPropertiesAsTexts) {
  auto host = NewClient("host");
  auto watcher = NewClient("watcher");
  // Created before the watcher enters the lobby, so the room has to come with the first, full list
  // and not as a later change.
  ASSERT_TRUE(host->Create("before", 3, true, MatchOptions("2", "0", "1"), {"Imp", "Map", "Dark"}));

  watcher->Send(net::JoinLobby{});
  ASSERT_TRUE(watcher->WaitFor<net::LobbyJoined>());
  auto full = watcher->WaitFor<net::RoomList>();
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->fullList);
  const auto* before = Entry(*full, "before");
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->playerCount, 1);
  EXPECT_EQ(before->maxPlayers, 3);
  EXPECT_FALSE(before->removed);
  // This assertion ends the test on a wrong count, before the indexing below could run past the
  // end.
  ASSERT_EQ(before->properties.size(), 3u);
  EXPECT_EQ(before->properties[0].first, "Imp");
  // std::get throws if the variant holds another type, so this also checks that the value arrived
  // as text.
  EXPECT_EQ(std::get<std::string>(before->properties[0].second), "2");
  EXPECT_EQ(std::get<std::string>(before->properties[2].second), "1");

  // A second player in the room: the list hears of the new count.
  auto joiner = NewClient("joiner");
  ASSERT_TRUE(joiner->Join("before"));
  auto change = watcher->WaitFor<net::RoomList>();
  ASSERT_TRUE(change);
  EXPECT_FALSE(change->fullList);
  ASSERT_NE(Entry(*change, "before"), nullptr);
  EXPECT_EQ(Entry(*change, "before")->playerCount, 2);

  // Only the lobby-listed keys travel.
  auto other = NewClient("other");
  ASSERT_TRUE(other->Create("unlisted-keys", 3, true, MatchOptions("1", "0", "0"), {"Imp"}));
  // Overwriting the list invalidates pointers found in the old one, hence the new lookups below.
  change = watcher->WaitFor<net::RoomList>();
  ASSERT_TRUE(change);
  ASSERT_NE(Entry(*change, "unlisted-keys"), nullptr);
  // The room has three properties but names one for the lobby, so one arrives.
  EXPECT_EQ(Entry(*change, "unlisted-keys")->properties.size(), 1u);
}

TEST_F(ServerLobby, RoomsLeaveTheListWhenTheyCloseFillHideOrEnd) {
  auto watcher = NewClient("watcher");
  watcher->Send(net::JoinLobby{});
  LobbyView view;
  ASSERT_TRUE(view.WaitUntil(*watcher, [&] { return true; }));

  auto closer = NewClient("closer");
  auto hider = NewClient("hider");
  auto filler = NewClient("filler");
  auto ender = NewClient("ender");
  auto stays = NewClient("stays");
  ASSERT_TRUE(closer->Create("closes"));
  ASSERT_TRUE(hider->Create("hides"));
  // With room for two, the creator and one more player fill it.
  ASSERT_TRUE(filler->Create("fills", 2));
  ASSERT_TRUE(ender->Create("ends"));
  ASSERT_TRUE(stays->Create("stays"));
  // All five rooms must be in the view first. Otherwise the later wait for a size of 1 could
  // succeed as soon as the first room showed up.
  ASSERT_TRUE(view.WaitUntil(*watcher, [&] { return view.rooms.size() == 5; }));

  auto second = NewClient("second");
  ASSERT_TRUE(second->Join("fills"));
  // The first flag is whether the room is open, the second whether it is visible, and nullopt
  // leaves a flag as it is.
  closer->Send(net::SetRoomFlags{false, std::nullopt});
  hider->Send(net::SetRoomFlags{std::nullopt, false});
  ender->Send(net::LeaveRoom{false});
  // Waits for the resulting size and not for a number of messages, since the four removals may
  // come in one list or in several.
  ASSERT_TRUE(view.WaitUntil(*watcher, [&] { return view.rooms.size() == 1; }))
      << "still listed: " << view.rooms.size();
  EXPECT_TRUE(view.rooms.contains("stays"));

  // A newcomer's full list has only the room still open.
  auto late = NewClient("late");
  late->Send(net::JoinLobby{});
  auto full = late->WaitFor<net::RoomList>();
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->fullList);
  ASSERT_EQ(full->rooms.size(), 1u);
  EXPECT_EQ(full->rooms[0].name, "stays");
}

TEST_F(ServerLobby, CreateAndJoinFailWithTheirCodes) {
  auto a = NewClient("a");
  auto b = NewClient("b");
  auto c = NewClient("c");
  ASSERT_TRUE(a->Create("taken", 2));

  struct Case {
    const char* what;
    net::CreateRoom create;
    int32_t code;
  };
  // The same session sends all four, so each case after the first also shows that a refused create
  // leaves it usable. The player counts 0 and 17 lie on either side of the accepted range.
  const Case creates[] = {
      {"a live room has the name", CreateOf("taken"), net::code::kAlreadyExists},
      {"no players", CreateOf("zero", 0), net::code::kBadArguments},
      {"too many players", CreateOf("big", 17), net::code::kBadArguments},
      {"a control character in the name", CreateOf("a\x1b[2Jb"), net::code::kBadArguments},
  };
  for (const auto& c2 : creates) {
    b->Send(c2.create);
    auto failed = b->WaitFor<net::CreateRoomFailed>();
    ASSERT_TRUE(failed) << c2.what;
    EXPECT_EQ(failed->code, c2.code) << c2.what;
  }

  b->Send(net::JoinRoom{"nowhere", {}});
  auto notFound = b->WaitFor<net::JoinRoomFailed>();
  ASSERT_TRUE(notFound);
  EXPECT_EQ(notFound->code, net::code::kNotFound);

  // The second of two places goes to b, so c finds the room full.
  ASSERT_TRUE(b->Join("taken"));
  c->Send(net::JoinRoom{"taken", {}});
  auto full = c->WaitFor<net::JoinRoomFailed>();
  ASSERT_TRUE(full);
  EXPECT_EQ(full->code, net::code::kFull);

  auto d = NewClient("d");
  ASSERT_TRUE(d->Create("shut"));
  d->Send(net::SetRoomFlags{false, std::nullopt});
  // The close and the next join come from different connections, which have no order between them.
  // Without this wait c could get in before the room is closed.
  ASSERT_TRUE(d->WaitFor<net::RoomFlagsChanged>());
  c->Send(net::JoinRoom{"shut", {}});
  auto closed = c->WaitFor<net::JoinRoomFailed>();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->code, net::code::kClosed);
}

TEST_F(ServerLobby, PrivateRoomsAreUnlistedButJoinableByName) {
  auto host = NewClient("host");
  ASSERT_TRUE(host->Create("secret", 3, false));
  auto watcher = NewClient("watcher");
  watcher->Send(net::JoinLobby{});
  auto full = watcher->WaitFor<net::RoomList>();
  ASSERT_TRUE(full);
  EXPECT_EQ(Entry(*full, "secret"), nullptr);
  auto joined = watcher->Join("secret");
  ASSERT_TRUE(joined);
  EXPECT_FALSE(joined->isVisible);
  // The joiner's own entry is in the list: the host and the watcher make two.
  EXPECT_EQ(joined->players.size(), 2u);
}

TEST_F(ServerLobby, DifferentGameVersionsNeverMeet) {
  auto v4 = NewClient("v4", "4");
  auto v5 = NewClient("v5", "5");
  ASSERT_TRUE(v4->Create("shared-name"));
  v5->Send(net::JoinLobby{});
  auto list = v5->WaitFor<net::RoomList>();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->rooms.empty());
  v5->Send(net::JoinRoom{"shared-name", {}});
  auto failed = v5->WaitFor<net::JoinRoomFailed>();
  ASSERT_TRUE(failed);
  // The answer is the same as for a name that does not exist, so a room of another version is not
  // even hinted at.
  EXPECT_EQ(failed->code, net::code::kNotFound);
  // The name is free in the other version's space.
  EXPECT_TRUE(v5->Create("shared-name"));
}

TEST_F(ServerLobby, ActorNumbersStartAtOneAndAreNeverReused) {
  auto a = NewClient("a");
  auto b = NewClient("b");
  auto c = NewClient("c");
  auto joinedA = a->Create("room");
  ASSERT_TRUE(joinedA);
  EXPECT_EQ(joinedA->localActorNumber, 1);
  EXPECT_EQ(joinedA->masterActorNumber, 1);
  EXPECT_TRUE(joinedA->created);
  auto joinedB = b->Join("room");
  ASSERT_TRUE(joinedB);
  EXPECT_EQ(joinedB->localActorNumber, 2);
  EXPECT_FALSE(joinedB->created);
  ASSERT_EQ(joinedB->players.size(), 2u);
  EXPECT_EQ(joinedB->players[0].actorNumber, 1);
  EXPECT_EQ(joinedB->players[0].nickName, "a");

  auto entered = a->WaitFor<net::PlayerEntered>();
  ASSERT_TRUE(entered);
  EXPECT_EQ(entered->player.actorNumber, 2);
  EXPECT_EQ(entered->player.nickName, "b");

  b->Send(net::LeaveRoom{false});
  // Makes sure that number 2 is free before c joins; otherwise c's 3 would say nothing about
  // reuse.
  ASSERT_TRUE(b->WaitFor<net::LeftRoom>());
  auto joinedC = c->Join("room");
  ASSERT_TRUE(joinedC);
  EXPECT_EQ(joinedC->localActorNumber, 3);
  // Leaving with false keeps no slot, so b returns as a newcomer and gets 4, although 2 has no
  // holder.
  auto joinedAgain = b->Join("room");
  ASSERT_TRUE(joinedAgain);
  EXPECT_EQ(joinedAgain->localActorNumber, 4);
}

}  // namespace
