// The wire vocabulary: the table of remote calls, typed sending and receiving through a
// view, the property helpers and room names.

#include <gtest/gtest.h>

#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "online/network_vocabulary.h"
#include "tests/unit/network/fake_network_service.h"

namespace {

using wire::ArgType;
using wire::Delivery;

TEST(NetworkVocabulary, TheFourteenRemoteCalls) {
  // One row of the expected table, written out by hand so that a change to a name, a delivery or
  // an argument type fails here. Peers must agree on all three, so such a change is a change of
  // protocol.
  struct Row {
    std::string_view name;
    Delivery delivery;
    std::vector<ArgType> args;
  };
  const std::vector<Row> expected = {
      {"ReceiveMessage", Delivery::AllPeersBuffered, {ArgType::StringList}},
      {"KickPlayer", Delivery::OnePlayer, {}},
      {"DisableBattery", Delivery::AllPeers, {}},
      {"SetScreamer", Delivery::AllPeers, {ArgType::Int, ArgType::Bool}},
      {"SetPosition", Delivery::AllPeers, {ArgType::Int, ArgType::Vec3, ArgType::Quat}},
      {"CollectCrewmate", Delivery::AllPeersBuffered, {ArgType::Int, ArgType::Float}},
      {"DoorOpen", Delivery::AllPeers, {}},
      {"DoorClose", Delivery::AllPeers, {}},
      {"SpookerDoorOpen", Delivery::AllPeers, {}},
      {"SpookerDoorClose", Delivery::AllPeers, {}},
      {"EnableMap", Delivery::AllPeersBuffered, {}},
      {"DisableMap", Delivery::AllPeersBuffered, {}},
      {"DisableLighting", Delivery::AllPeersBuffered, {}},
      {"DisableImposter", Delivery::AllPeersBuffered, {ArgType::Int}},
  };
  // Stops on a size mismatch, because the loop below uses one index for both tables.
  ASSERT_EQ(wire::kRemoteCalls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& call = wire::kRemoteCalls[i];
    EXPECT_EQ(call.name, expected[i].name);
    EXPECT_EQ(call.delivery, expected[i].delivery) << call.name;
    // The call keeps its argument types in a container that may be longer than needed; argCount
    // tells how many count. SetScreamer compares two, KickPlayer none.
    EXPECT_EQ(std::vector<ArgType>(call.args.begin(), call.args.begin() + call.argCount), expected[i].args)
        << call.name;
  }
  EXPECT_EQ(wire::kGameVersion, "4");
  EXPECT_EQ(wire::kMaxPlayers, 3);
}

// The receiving side: it binds three of the calls to member functions and notes which ones arrive.
class Screamers : public Component {
 public:
  void Awake() override {
    // The view is used without a null check, so it must be on the object before this component is
    // added, as the test below does.
    auto* view = GetComponent<NetworkView>();
    wire::Register(*view, wire::kSetScreamer, this, &Screamers::SetScreamer);
    wire::Register(*view, wire::kSetPosition, this, &Screamers::SetPosition);
    wire::Register(*view, wire::kKickPlayer, this, &Screamers::KickPlayer);
  }
  void SetScreamer(int32_t index, bool active) { seen.push_back("screamer " + std::to_string(index)); }
  void SetPosition(int32_t index, Vec3 position, Quat rotation) { seen.push_back("position " + std::to_string(index)); }
  // The call has no arguments on the wire; the handler takes the delivery details instead, which
  // name the sender.
  void KickPlayer(const RpcInfo& info) { seen.push_back("kick from " + std::to_string(info.senderActorNumber)); }
  std::vector<std::string> seen;
};

TEST(NetworkVocabulary, TypedCallsTravelWithTheirTypes) {
  LogCapture log;
  FakeNetworkService net;
  Engine engine;
  ServiceSet services;
  services.network = &net;
  engine.InstallServices(services);
  GameObject& go = GameObject::Create("Spawner");
  auto& view = go.AddComponent<NetworkView>();
  view.SetViewId(3);
  auto& s = go.AddComponent<Screamers>();
  engine.Tick(0.02);
  // The local player is actor 1 and actor 2 is the other one in the room, so calls can be told
  // apart by whom they reach.
  net.EnterRoom("abc", 1, 1, {1, 2});

  wire::Send(view, wire::kSetScreamer, 2, true);
  wire::Send(view, wire::kSetPosition, 5, Vec3{1, 2, 3}, Quat::identity());
  // Index 1 of the player list is actor 2, which the recorded toActor confirms.
  wire::SendTo(view, wire::kKickPlayer, net.playerList()[1]);
  // No handler is registered for this call. It is sent only to check its buffered delivery.
  wire::Send(view, wire::kCollectCrewmate, 4, 0.25f);

  ASSERT_EQ(net.rpcs.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<int32_t>(net.rpcs[0].args[0]));
  EXPECT_TRUE(std::holds_alternative<bool>(net.rpcs[0].args[1]));
  EXPECT_TRUE(std::holds_alternative<Quat>(net.rpcs[1].args[2]));
  EXPECT_EQ(net.rpcs[2].toActor, 2);
  EXPECT_EQ(net.rpcs[3].target, RpcTarget::AllBuffered);
  // Calls to all peers also run on the sender, so the first two show up. The kick went to actor 2
  // alone and the fourth call has no handler here, so neither leaves an entry.
  EXPECT_EQ(s.seen, (std::vector<std::string>{"screamer 2", "position 5"}));
}

TEST(NetworkVocabulary, PlayerPropertiesAreReadOnlyWithTheirOwnType) {
  const PropertyTable table = {wire::Entry(wire::kPlayerId, 1),
                               wire::Entry(wire::kNickName, "Ann"),
                               wire::Entry(wire::kIsDeath, true),
                               {"actorNumber", std::string("2")}};
  // Read gives a pointer, null when there is no usable value, so it is checked before being
  // dereferenced.
  ASSERT_NE(wire::Read(table, wire::kPlayerId), nullptr);
  EXPECT_EQ(*wire::Read(table, wire::kPlayerId), 1);
  EXPECT_EQ(*wire::Read(table, wire::kNickName), "Ann");
  EXPECT_EQ(wire::Read(table, wire::kActorNumber), nullptr) << "a text where an int belongs is not read";
  // A missing key gives null just like a value of the wrong type, so null from Read alone does not
  // say which of the two it was.
  EXPECT_EQ(wire::Read(table, wire::kIsVisible), nullptr);
  EXPECT_TRUE(wire::Has(table, wire::kIsDeath.key));

  const PropertyTable room = {{"Imp", std::string("2")}, {"Map", int32_t{1}}};
  ASSERT_NE(wire::RoomText(room, wire::kRoomImp), nullptr);
  EXPECT_EQ(*wire::RoomText(room, wire::kRoomImp), "2");
  // Room properties are expected as text, so the integer 1 under Map is refused and not converted
  // to "1". The absent Dark gives null as well.
  EXPECT_EQ(wire::RoomText(room, wire::kRoomMap), nullptr);
  EXPECT_EQ(wire::RoomText(room, wire::kRoomDark), nullptr);
}

TEST(NetworkVocabulary, RoomNamesAreTheTypedNameInLowerCase) {
  struct Case {
    std::string typed, room;
  };
  // The Cyrillic rows cover the awkward steps in UTF-8. Capitals up to П keep their lead byte (D0
  // 90 to D0 B0), from Р on it changes (D0 A0 to D1 80), and Ё lies outside the main run, 80 code
  // points from its small letter where the others are 32 away.
  const std::vector<Case> cases = {
      {"AbC", "abc"},
      {"4821", "4821"},
      {"My Room!", "my room!"},
      {"\xd0\x90\xd0\x9f\xd0\xa0\xd0\xaf", "\xd0\xb0\xd0\xbf\xd1\x80\xd1\x8f"},  // АПРЯ -> апря
      {"\xd0\x81", "\xd1\x91"},                                                  // Ё -> ё
      {"\xd0\xb0\xd1\x8f", "\xd0\xb0\xd1\x8f"},                                  // already lower
  };
  for (const auto& c : cases) EXPECT_EQ(wire::RoomNameFromTyped(c.typed), c.room) << c.typed;
}

}  // namespace
