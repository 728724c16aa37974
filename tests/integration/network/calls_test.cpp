// Remote calls, spawns and scene synchronisation between clients on a real server:
// the three deliveries, buffered calls for late joiners, kicking, spawns and their
// clean-up, transform sync over the wire, and the level load every peer follows with
// what arrives meanwhile held until its copy of the level exists.

#include "network_harness.h"

#include "platform/time.h"

namespace {

// Writes down the calls its view receives, tagged with the peer, into a shared journal.
class CallRecorder : public Component {
 public:
  CallRecorder(std::vector<std::string>& journal, std::string tag) : journal_(journal), tag_(std::move(tag)) {}
  void Awake() override {
    auto* view = GetComponent<NetworkView>();
    view->RegisterRpc("Note", this, &CallRecorder::Note);
    view->RegisterRpc("KickPlayer", this, &CallRecorder::KickPlayer);
    view->RegisterRpc("Setup", this, &CallRecorder::Setup);
  }
  void Note(const std::string& text, const RpcInfo& info) {
    journal_.push_back(tag_ + " " + text + " from " + std::to_string(info.senderActorNumber));
  }
  // A master-only call: judged by the server's stamp, not by who is master now.
  void Setup(const std::string& text, const RpcInfo& info) {
    journal_.push_back(tag_ + " " + text + (info.senderWasMaster ? " from the master" : " from a player"));
  }
  // The room window's rule: only the room master's kick counts.
  void KickPlayer(const RpcInfo& info) {
    NetworkService* s = GetComponent<NetworkView>()->service();
    const NetPlayer* master = s->masterClient();
    journal_.push_back(tag_ + " kicked by " + std::to_string(info.senderActorNumber));
    if (master && master->actorNumber == info.senderActorNumber) s->LeaveRoom();
  }

 private:
  std::vector<std::string>& journal_;
  std::string tag_;
};

class Calls : public NetworkTest {
 protected:
  // A networked object of `peer` with view `id`, kept across scene loads.
  NetworkView& ViewOf(Peer& peer, int id, std::string tag) {
    return RecordingView<CallRecorder>(peer, id, std::move(tag));
  }
  // Registers the player template on the peer: a view, a transform sync, a recorder.
  void RegisterPlayer(Peer& peer) {
    const std::string label = peer.client.options().label;
    peer.client.RegisterTemplate("NetSpawnables/PlayerController", [this, label](Vec3 p, Quat q) -> GameObject* {
      GameObject& go = GameObject::Create("PlayerController");
      go.transform().SetPositionAndRotation(p, q);
      go.AddComponent<NetworkView>();
      go.AddComponent<NetworkTransformSync>();
      go.AddComponent<CallRecorder>(journal, label + "/player");
      journal.push_back(label + " spawned");
      return &go;
    });
  }
};

TEST_F(Calls, AllPeersCallsRunEverywhereAndOnlyBufferedOnesReachALateJoiner) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  Peer& late = AddPeer("late");
  RoomOf({&a, &b});
  NetworkView& va = ViewOf(a, 5, "a");
  ViewOf(b, 5, "b");
  va.RPC("Note", RpcTarget::All, {std::string("once")});
  va.RPC("Note", RpcTarget::AllBuffered, {std::string("kept 1")});
  va.RPC("Note", RpcTarget::AllBuffered, {std::string("kept 2")});
  ASSERT_TRUE(Until([&] { return JournalOf("b").size() == 3; }));
  EXPECT_EQ(JournalOf("a"), (std::vector<std::string>{"a once from 1", "a kept 1 from 1", "a kept 2 from 1"}))
      << "the sender runs its calls at once";
  EXPECT_EQ(JournalOf("b"), (std::vector<std::string>{"b once from 1", "b kept 1 from 1", "b kept 2 from 1"}));

  ViewOf(late, 5, "late");
  Connect(late);
  Join(late, "room");
  // A call after the join comes after everything the join brought: once it is there,
  // nothing unbuffered can still be on its way.
  va.RPC("Note", RpcTarget::All, {std::string("end")});
  ASSERT_TRUE(Until([&] { return JournalOf("late").size() == 3; }));
  EXPECT_EQ(JournalOf("late"),
            (std::vector<std::string>{"late kept 1 from 1", "late kept 2 from 1", "late end from 1"}));
}

TEST_F(Calls, InServerOrderCallsRunInOneOrderOnEveryPeerTheSenderToo) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  Peer& c = AddPeer("c");
  RoomOf({&a, &b, &c}, "room", 4);
  std::vector<NetworkView*> views = {&ViewOf(a, 5, "a"), &ViewOf(b, 5, "b"), &ViewOf(c, 5, "c")};
  // Three players pressing the same door in the same frames: what one peer sends first
  // may reach the server last.
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    for (size_t i = 0; i < views.size(); ++i) {
      const RpcTarget target = round % 2 == 0 ? RpcTarget::AllViaServer : RpcTarget::AllBufferedViaServer;
      views[i]->RPC("Note", target, {std::string(1, static_cast<char>('a' + i)) + std::to_string(round)});
    }
    if (round == 0) {
      EXPECT_TRUE(JournalOf("a").empty()) << "the sender waits for the server's copy";
    }
    if (round % 4 == 0) Frame();
  }
  const size_t all = kRounds * views.size();
  ASSERT_TRUE(Until(
      [&] { return JournalOf("a").size() == all && JournalOf("b").size() == all && JournalOf("c").size() == all; }));
  auto untagged = [&](std::string_view tag) {
    std::vector<std::string> out;
    for (const auto& line : JournalOf(tag)) out.push_back(line.substr(tag.size()));
    return out;
  };
  EXPECT_EQ(untagged("a"), untagged("b"));
  EXPECT_EQ(untagged("a"), untagged("c"));
  For(0.2);
  EXPECT_EQ(JournalOf("a").size(), all) << "once each";

  // The buffered ones reach a later joiner in that same order.
  std::vector<std::string> kept;
  for (const auto& line : untagged("a")) {
    const int round = std::stoi(line.substr(2));
    if (round % 2 == 1) kept.push_back(line);
  }
  Peer& late = AddPeer("late");
  ViewOf(late, 5, "late");
  Connect(late);
  Join(late, "room");
  ASSERT_TRUE(Until([&] { return JournalOf("late").size() == kept.size(); }));
  EXPECT_EQ(untagged("late"), kept);
}

TEST_F(Calls, TheMasterStampOfABufferedCallHoldsAfterTheMasterChanged) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  Peer& c = AddPeer("c");
  RoomOf({&a, &b, &c});
  NetworkView& va = ViewOf(a, 5, "a");
  NetworkView& vb = ViewOf(b, 5, "b");
  ViewOf(c, 5, "c");
  // One call at a time: calls from two senders have no order of their own until the
  // server has relayed them.
  va.RPC("Setup", RpcTarget::AllBufferedViaServer, {std::string("map")});
  ASSERT_TRUE(Until([&] { return JournalOf("c").size() == 1; }));
  vb.RPC("Setup", RpcTarget::AllBufferedViaServer, {std::string("forged")});
  ASSERT_TRUE(Until([&] { return JournalOf("c").size() == 2; }));
  va.RPC("Setup", RpcTarget::AllBuffered, {std::string("lights")});
  ASSERT_FALSE(JournalOf("a").empty());
  EXPECT_EQ(JournalOf("a").back(), "a lights from the master") << "run at once, stamped here";
  ASSERT_TRUE(Until([&] { return JournalOf("c").size() == 3; }));
  EXPECT_EQ(JournalOf("c"),
            (std::vector<std::string>{"c map from the master", "c forged from a player", "c lights from the master"}));

  // The master goes (its slot kept, so its calls stay buffered): b is master now, and c
  // comes back into its own kept slot.
  ASSERT_TRUE(a.client.LeaveRoom(true));
  ASSERT_TRUE(Until([&] { return c.client.masterClient() && c.client.masterClient()->actorNumber == 2; }));
  ASSERT_TRUE(c.client.LeaveRoom(true));
  ASSERT_TRUE(Until([&] { return c.client.state() == ClientState::ConnectedToMaster; }));
  journal.clear();
  Join(c, "room");
  EXPECT_EQ(c.actor(), 3);
  ASSERT_TRUE(Until([&] { return JournalOf("c").size() == 3; }));
  EXPECT_EQ(JournalOf("c"),
            (std::vector<std::string>{"c map from the master", "c forged from a player", "c lights from the master"}));
}

TEST_F(Calls, OnePlayerCallsReachOnlyThatPlayerStampedWithTheSender) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  Peer& c = AddPeer("c");
  RoomOf({&a, &b, &c});
  ViewOf(a, 5, "a");
  NetworkView& vb = ViewOf(b, 5, "b");
  ViewOf(c, 5, "c");
  vb.RPC("Note", *b.Player(3), {std::string("psst")});
  vb.RPC("Note", RpcTarget::All, {std::string("end")});
  ASSERT_TRUE(Until([&] { return JournalOf("a").size() == 1 && JournalOf("c").size() == 2; }));
  EXPECT_EQ(JournalOf("a"), std::vector<std::string>{"a end from 2"});
  EXPECT_EQ(JournalOf("c"), (std::vector<std::string>{"c psst from 2", "c end from 2"}));
}

TEST_F(Calls, OnlyTheMastersKickMakesAPlayerLeave) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  Peer& c = AddPeer("c");
  RoomOf({&a, &b, &c});
  NetworkView& va = ViewOf(a, 7, "a");
  ViewOf(b, 7, "b");
  NetworkView& vc = ViewOf(c, 7, "c");

  vc.RPC("KickPlayer", *c.Player(2));  // a forged kick
  vc.RPC("Note", RpcTarget::All, {std::string("end")});
  ASSERT_TRUE(Until([&] { return JournalOf("b").size() == 2; }));
  EXPECT_TRUE(b.client.inRoom());

  // As the room window kicks: the call, and at once the server's removal, which holds
  // against a game that ignores the call. The call still runs first.
  va.RPC("KickPlayer", *a.Player(2));
  a.client.RemovePlayerFromRoom(2);
  ASSERT_TRUE(Until([&] { return b.Saw("LeftRoom") && a.Saw("PlayerLeft 2") && c.Saw("PlayerLeft 2"); }));
  EXPECT_EQ(JournalOf("b"), (std::vector<std::string>{"b kicked by 3", "b end from 3", "b kicked by 1"}));
  EXPECT_EQ(b.Count("LeftRoom"), 1);
  EXPECT_TRUE(b.client.isConnectedAndReady()) << "its own leave after the kick is harmless";
  Join(b, "room");  // a kicked player may come back while the room is open
}

TEST_F(Calls, SpawnsATemplateRefusesAndOnesTheOwnerRemovesReachNobody) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  Peer& late = AddPeer("late");
  for (Peer* p : {&a, &late}) RegisterPlayer(*p);
  // b's content takes no player west of the origin.
  b.client.RegisterTemplate("NetSpawnables/PlayerController", [this](Vec3 p, Quat q) -> GameObject* {
    if (p.x < 0) return nullptr;
    GameObject& go = GameObject::Create("PlayerController");
    go.transform().SetPositionAndRotation(p, q);
    go.AddComponent<NetworkView>();
    go.AddComponent<CallRecorder>(journal, "b/player");
    journal.push_back("b spawned");
    return &go;
  });
  RoomOf({&a, &b});
  NetworkView& vb = ViewOf(b, 5, "b");

  GameObject* west = a.client.Instantiate("NetSpawnables/PlayerController", Vec3{-1, 0, 0}, Quat::identity());
  GameObject* gone = a.client.Instantiate("NetSpawnables/PlayerController", Vec3{1, 0, 0}, Quat::identity());
  ASSERT_TRUE(west && gone);
  Frame();
  const int westId = west->GetComponent<NetworkView>()->viewId();
  west->GetComponent<NetworkView>()->RPC("Note", RpcTarget::All, {std::string("to the refused")});
  ASSERT_TRUE(Until([&] { return JournalOf("b spawned").size() == 1; }));
  ASSERT_TRUE(Until([&] { return log_.Contains("'Note' for view " + std::to_string(westId) + " dropped"); }));
  EXPECT_TRUE(log_.Contains("the spawn of 'NetSpawnables/PlayerController' by actor 1 refused by its template"));

  // Only the owner removes a spawn; b's copy is not b's to remove.
  GameObject* copy = nullptr;
  for (auto* v : FindObjectsOfType<NetworkView>())
    if (v->service() == &b.client && v->viewId() == gone->GetComponent<NetworkView>()->viewId())
      copy = &v->gameObject();
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(b.client.Despawn(*copy));
  EXPECT_TRUE(log_.Contains("despawn of 'PlayerController' refused: it belongs to actor 1"));
  EXPECT_FALSE(b.client.Despawn(vb.gameObject())) << "a scene object is no spawn";

  const int goneId = gone->GetComponent<NetworkView>()->viewId();
  EXPECT_TRUE(a.client.Despawn(*gone));
  auto viewsWithId = [](int id) {
    int n = 0;
    for (auto* v : FindObjectsOfType<NetworkView>()) n += v->viewId() == id ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(Until([&] { return viewsWithId(goneId) == 0; })) << "gone here and on every peer";

  // A later joiner gets the refused one (its own template takes it) but not the removed one.
  Connect(late);
  Join(late, "room");
  ASSERT_TRUE(Until([&] { return JournalOf("late spawned").size() == 1; }));
  For(0.2);
  EXPECT_EQ(JournalOf("late spawned").size(), 1u);
  EXPECT_EQ(viewsWithId(goneId), 0);
  EXPECT_TRUE(b.client.inRoom());
}

TEST_F(Calls, SpawnsBelongToTheSpawnerReachLateJoinersAndGoWithTheirOwner) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  Peer& late = AddPeer("late");
  for (Peer* p : {&a, &b, &late}) RegisterPlayer(*p);
  RoomOf({&a, &b});

  GameObject* own = b.client.Instantiate("NetSpawnables/PlayerController", Vec3{1, 2, 3}, Quat::identity());
  ASSERT_NE(own, nullptr);
  Frame();
  NetworkView& ownView = *own->GetComponent<NetworkView>();
  EXPECT_EQ(ownView.viewId(), 2001);
  EXPECT_TRUE(ownView.isMine());
  ASSERT_TRUE(Until([&] { return JournalOf("a spawned").size() == 1; }));
  Frame();

  Connect(late);
  Join(late, "room");
  ASSERT_TRUE(Until([&] { return JournalOf("late spawned").size() == 1; })) << "spawns are buffered";

  // Copies follow the owner's pose.
  own->transform().SetPosition(Vec3{50, 0, 0});
  std::vector<GameObject*> copies;
  ASSERT_TRUE(Until([&] {
    copies.clear();
    for (auto* v : FindObjectsOfType<NetworkView>())
      if (v->viewId() == 2001 && v->service() != &b.client) copies.push_back(&v->gameObject());
    if (copies.size() != 2) return false;
    for (auto* c : copies)
      if (!(c->transform().position() == Vec3{50, 0, 0})) return false;
    return true;
  }));
  for (auto* c : copies) EXPECT_FALSE(c->GetComponent<NetworkView>()->isMine());

  b.client.LeaveRoom();
  ASSERT_TRUE(Until([&] {
    for (auto* v : FindObjectsOfType<NetworkView>())
      if (v->viewId() == 2001) return false;
    return true;
  })) << "the leaver's spawns are removed on every peer, its own copy too";
}

TEST_F(Calls, ACallNoReceiverTakesIsDroppedWithALogLine) {
  Peer& a = AddPeer("a");
  Peer& b = AddPeer("b");
  RoomOf({&a, &b});
  NetworkView& va = ViewOf(a, 5, "a");
  ViewOf(b, 5, "b");
  va.RPC("Quit", RpcTarget::All, {});
  va.RPC("Note", RpcTarget::All, {int32_t{3}});
  va.RPC("Note", RpcTarget::All, {std::string("after")});
  ASSERT_TRUE(Until([&] { return JournalOf("b").size() == 1; }));
  EXPECT_TRUE(log_.Contains("remote call 'Quit' dropped"));
  EXPECT_TRUE(log_.Contains("remote call 'Note' dropped: argument of the wrong type"));
  EXPECT_EQ(JournalOf("b"), std::vector<std::string>{"b after from 1"});
}

TEST_F(Calls, EveryPeerFollowsTheMastersLevelAndGetsWhatFollowsOnlyInItsCopy) {
  buildList_ = {
      {"Menu",
       [this](Scene&) {
         GameObject& go = GameObject::Create("MenuThing");
         go.AddComponent<NetworkView>().SetViewId(5);
         go.AddComponent<CallRecorder>(journal, "engine menu");
       }},
      {"OnlineGame",
       [this](Scene&) {
         GameObject& go = GameObject::Create("LevelThing");
         go.AddComponent<NetworkView>().SetViewId(5);
         go.AddComponent<CallRecorder>(journal, "engine level");
         journal.push_back("engine level built");
       }},
  };
  Peer& master = AddPeer("master");
  Peer& game = AddEnginePeer("engine");
  Peer& slow = AddPeer("slow");
  Peer& late = AddPeer("late");
  for (Peer* p : {&master, &game, &slow, &late}) {
    RegisterPlayer(*p);
    p->client.SetAutomaticallySyncScene(true);
  }
  Frame();
  RoomOf({&master, &game, &slow}, "room", 4);
  NetworkView& mv = ViewOf(master, 5, "master");

  master.client.LoadLevel(1);
  ASSERT_TRUE(master.client.pendingLevel().has_value());
  master.client.LevelLoaded();  // the master's copy exists at once
  mv.RPC("Note", RpcTarget::All, {std::string("setup")});
  mv.RPC("Note", RpcTarget::AllBuffered, {std::string("map")});
  GameObject* player = master.client.Instantiate("NetSpawnables/PlayerController", Vec3{}, Quat::identity());
  ASSERT_NE(player, nullptr);
  // The master's objects share this process's scene with the engine peer, whose level
  // load would take them.
  DontDestroyOnLoad(*player);
  Frame();
  player->GetComponent<NetworkView>()->RPC("Note", RpcTarget::All, {std::string("hello")});

  ASSERT_TRUE(Until([&] { return JournalOf("engine").size() == 5; }));
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "OnlineGame");
  EXPECT_EQ(JournalOf("engine"),
            (std::vector<std::string>{"engine level built", "engine level setup from 1", "engine level map from 1",
                                      "engine spawned", "engine/player hello from 1"}))
      << "nothing reached the menu's copy of view 5";

  // The slow peer has not made its copy of the level yet: everything waits.
  ASSERT_TRUE(Until([&] { return slow.client.heldCount() == 4; }));
  EXPECT_TRUE(JournalOf("slow").empty());
  ASSERT_TRUE(slow.client.pendingLevel().has_value());
  EXPECT_EQ(slow.client.pendingLevel()->buildIndex, 1);
  EXPECT_EQ(slow.client.heldCount(), 4u);
  ViewOf(slow, 5, "slow level");
  slow.client.LevelLoaded();
  ASSERT_TRUE(Until([&] { return JournalOf("slow").size() == 4; }));
  EXPECT_EQ(JournalOf("slow"), (std::vector<std::string>{"slow level setup from 1", "slow level map from 1",
                                                         "slow spawned", "slow/player hello from 1"}));

  // A later joiner loads the room's level first, then gets what was buffered in it.
  Connect(late);
  Join(late, "room");
  ASSERT_TRUE(late.client.pendingLevel().has_value());
  ASSERT_TRUE(Until([&] { return late.client.heldCount() == 2; }));
  EXPECT_TRUE(JournalOf("late").empty());
  ViewOf(late, 5, "late level");
  late.client.LevelLoaded();
  ASSERT_TRUE(Until([&] { return JournalOf("late").size() == 2; }));
  EXPECT_EQ(JournalOf("late"), (std::vector<std::string>{"late level map from 1", "late spawned"}));
}

}  // namespace
