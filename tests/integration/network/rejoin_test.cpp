// Getting back into a running match after the connection dropped: three players on a
// real room server, the third one's link through a relay the test cuts like a pulled
// cable. Within the kept slot's time it comes back on its own as the same actor with its
// own objects, properties and what the room keeps; after it, it is out of the room and
// ready for the lobby. Built twice: over loopback, and (in the impairment suite) through
// a link that loses and delays datagrams.

#include "network_harness.h"
#include "tests/integration/impairment/impairment_relay.h"

namespace {

#ifdef SPOOKER_OVER_BAD_NETWORK
constexpr Impairment kLink{};  // 10 % loss, 150 ± 30 ms
constexpr double kPatience = 60;
#else
constexpr Impairment kLink{0, 0, 0, 1};
constexpr double kPatience = 20;
#endif

class Recorder : public Component {
 public:
  Recorder(std::vector<std::string>& journal, std::string tag) : journal_(journal), tag_(std::move(tag)) {}
  void Awake() override { GetComponent<NetworkView>()->RegisterRpc("Setup", this, &Recorder::Setup); }
  void Setup(const std::string& text, const RpcInfo& info) {
    journal_.push_back(tag_ + " " + text + (info.senderWasMaster ? " from the master" : " from a player"));
  }

 private:
  std::vector<std::string>& journal_;
  std::string tag_;
};

class Rejoin : public NetworkTest {
 protected:
  void SetUp() override {
    server::ServerConfig config;
    config.playerTtlMs = 10000;
    StartServer(config);
  }
  void TearDown() override {
    NetworkTest::TearDown();
    relay_.reset();
  }

  Peer& ThroughRelay(std::string label) {
    relay_ = std::make_unique<ImpairmentRelay>(port(), kLink);
    NetworkClientOptions o = Options(std::move(label));
    o.port = relay_->port();
    o.connectTimeout = 2;
    o.serverSilenceTimeout = 1.5;
    o.rejoinTimeout = 30;
    return AddPeer(std::move(o));
  }
  void RegisterPlayer(Peer& peer) {
    const std::string label = peer.client.options().label;
    peer.client.RegisterTemplate("NetSpawnables/PlayerController", [this, label](Vec3 p, Quat q) -> GameObject* {
      GameObject& go = GameObject::Create("PlayerController");
      go.transform().SetPositionAndRotation(p, q);
      go.AddComponent<NetworkView>();
      go.AddComponent<NetworkTransformSync>();
      journal.push_back(label + " spawned " + std::to_string(p.x));
      return &go;
    });
  }
  NetworkView& ViewOf(Peer& peer, int id, std::string tag) { return RecordingView<Recorder>(peer, id, std::move(tag)); }
  int ViewsOf(const Peer& peer, int id) const {
    int n = 0;
    for (auto* v : FindObjectsOfType<NetworkView>()) n += v->viewId() == id && v->service() == &peer.client ? 1 : 0;
    return n;
  }
  // a and b on loopback, c through the relay: a room of three, c's player spawned,
  // the master's set-up buffered.
  void Match(Peer& a, Peer& b, Peer& c) {
    for (Peer* p : {&a, &b, &c}) RegisterPlayer(*p);
    for (Peer* p : {&a, &b, &c}) {
      ASSERT_TRUE(p->client.ConnectUsingSettings());
      ASSERT_TRUE(Until([&] { return p->client.isConnectedAndReady(); }, kPatience));
    }
    ASSERT_TRUE(a.client.CreateRoom("match", Room(3)));
    ASSERT_TRUE(Until([&] { return a.client.inRoom(); }, kPatience));
    for (Peer* p : {&b, &c}) {
      ASSERT_TRUE(p->client.JoinRoom("match"));
      ASSERT_TRUE(Until([&] { return p->client.inRoom(); }, kPatience));
    }
    ASSERT_TRUE(
        Until([&] { return c.client.playerList().size() == 3 && a.client.playerList().size() == 3; }, kPatience));
    NetworkView& va = ViewOf(a, 5, "a");
    ViewOf(c, 5, "c");
    va.RPC("Setup", RpcTarget::AllBufferedViaServer, {std::string("map")});
    c.client.SetLocalPlayerProperties({{"isVisible", true}});
    player = c.client.Instantiate("NetSpawnables/PlayerController", Vec3{3, 0, 0}, Quat::identity());
    ASSERT_NE(player, nullptr);
    playerId = player->GetComponent<NetworkView>()->viewId();
    ASSERT_TRUE(Until([&] { return ViewsOf(a, playerId) == 1 && JournalOf("c map").size() == 1; }, kPatience));
    ASSERT_TRUE(Until([&] { return a.Saw("Properties 3 isVisible"); }, kPatience));
  }

  std::unique_ptr<ImpairmentRelay> relay_;
  GameObject* player = nullptr;
  int playerId = 0;
};

TEST_F(Rejoin, ADroppedPlayerComesBackAsItselfWithItsOwnObjectsAndWhatTheRoomKeeps) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  Peer& c = ThroughRelay("c");
  Match(a, b, c);
  const Ref<GameObject> own(player);

  relay_->cut = true;
  ASSERT_TRUE(Until([&] { return c.Saw("RoomConnectionLost"); }, kPatience));
  EXPECT_FALSE(c.client.inRoom());
  EXPECT_TRUE(player->GetComponent<NetworkView>()->isMine()) << "its objects stay its own meanwhile";
  ASSERT_TRUE(Until([&] { return a.Saw("PlayerLeft 3 inactive"); }, kPatience));
  // The room goes on without it: a spawn it must meet when it is back.
  GameObject* other = b.client.Instantiate("NetSpawnables/PlayerController", Vec3{7, 0, 0}, Quat::identity());
  ASSERT_NE(other, nullptr);
  const int otherId = other->GetComponent<NetworkView>()->viewId();
  journal.clear();

  relay_->cut = false;
  ASSERT_TRUE(Until([&] { return c.Saw("RejoinedRoom"); }, kPatience));
  EXPECT_EQ(c.actor(), 3);
  EXPECT_TRUE(c.client.inRoom());
  ASSERT_TRUE(Until([&] { return ViewsOf(c, otherId) == 1 && JournalOf("c map").size() == 1; }, kPatience));
  EXPECT_EQ(own.get(), player) << "the same object, still alive";
  EXPECT_TRUE(player->GetComponent<NetworkView>()->isMine());
  EXPECT_EQ(ViewsOf(c, playerId), 1) << "not spawned a second time";
  EXPECT_TRUE(JournalOf("c spawned 3").empty());
  EXPECT_EQ(JournalOf("c map"), std::vector<std::string>{"c map from the master"});
  const PropertyValue* visible = FindProperty(c.client.localPlayer().customProperties, "isVisible");
  ASSERT_NE(visible, nullptr);
  EXPECT_EQ(std::get<bool>(*visible), true);
  ASSERT_TRUE(Until([&] { return a.Saw("PlayerEntered 3"); }, kPatience));
  EXPECT_EQ(ViewsOf(a, playerId), 1) << "the others kept its object too";
  EXPECT_FALSE(c.Saw("LeftRoom"));

  // And it plays on: a new spawn of its own takes a fresh id.
  GameObject* second = c.client.Instantiate("NetSpawnables/PlayerController", Vec3{9, 0, 0}, Quat::identity());
  ASSERT_NE(second, nullptr);
  const int secondId = second->GetComponent<NetworkView>()->viewId();
  EXPECT_NE(secondId, playerId);
  ASSERT_TRUE(Until([&] { return ViewsOf(a, secondId) == 1; }, kPatience));
}

TEST_F(Rejoin, AfterTheKeptSlotsTimeItIsOutOfTheRoomAndReadyForTheLobby) {
  server::ServerConfig config;
  config.playerTtlMs = 1500;
  StartServer(config);
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  Peer& c = ThroughRelay("c");
  Match(a, b, c);

  relay_->cut = true;
  ASSERT_TRUE(Until([&] { return c.Saw("RoomConnectionLost"); }, kPatience));
  ASSERT_TRUE(Until([&] { return ViewsOf(a, playerId) == 0; }, kPatience)) << "the slot expired, its spawns with it";
  relay_->cut = false;
  ASSERT_TRUE(Until([&] { return c.Saw("LeftRoom"); }, kPatience));
  EXPECT_FALSE(c.Saw("RejoinedRoom"));
  EXPECT_EQ(ViewsOf(c, playerId), 0) << "its objects went with the room";
  EXPECT_TRUE(log_.Contains("could not get back into room 'match'"));
  ASSERT_TRUE(Until([&] { return c.client.isConnectedAndReady(); }, kPatience));
  ASSERT_TRUE(c.client.JoinLobby());
  ASSERT_TRUE(Until([&] { return c.client.inLobby(); }, kPatience));
  EXPECT_EQ(a.client.playerList().size(), 2u) << "it never came back as a stranger";
}

TEST_F(Rejoin, AMasterStampReplayedToTheRejoinerHoldsAfterTheMasterChanged) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  Peer& c = ThroughRelay("c");
  Match(a, b, c);
  NetworkView& vb = ViewOf(b, 5, "b");
  vb.RPC("Setup", RpcTarget::AllBufferedViaServer, {std::string("forged")});
  ASSERT_TRUE(Until([&] { return JournalOf("c forged").size() == 1; }, kPatience));

  relay_->cut = true;
  ASSERT_TRUE(Until([&] { return c.Saw("RoomConnectionLost"); }, kPatience));
  // The master goes, its slot kept: its set-up stays buffered, b is master now.
  ASSERT_TRUE(a.client.LeaveRoom(true));
  ASSERT_TRUE(Until([&] { return b.client.isMasterClient(); }, kPatience));
  journal.clear();
  relay_->cut = false;
  ASSERT_TRUE(Until([&] { return c.Saw("RejoinedRoom"); }, kPatience));
  ASSERT_TRUE(Until([&] { return JournalOf("c").size() == 2; }, kPatience));
  EXPECT_EQ(JournalOf("c"), (std::vector<std::string>{"c map from the master", "c forged from a player"}));
  EXPECT_TRUE(c.Saw("MasterSwitched 2")) << "what changed meanwhile is told";
  EXPECT_TRUE(c.Saw("PlayerLeft 1 inactive"));
}

}  // namespace
