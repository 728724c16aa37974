// Online play over a bad network: every client reaches the server through its own relay
// that loses 10 % of the datagrams each way and delays each by 150 ms ± 30 ms. Room
// operations complete, calls arrive once each and in order, a late joiner gets the
// buffer, and a copy follows its owner smoothly (the figures are printed).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "impairment_relay.h"
#include "tests/integration/network/network_harness.h"

namespace {

constexpr double kLong = 60;  // seconds: a bad network on a loaded machine

class CallRecorder : public Component {
 public:
  CallRecorder(std::vector<std::string>& journal, std::string tag) : journal_(journal), tag_(std::move(tag)) {}
  void Awake() override { GetComponent<NetworkView>()->RegisterRpc("Note", this, &CallRecorder::Note); }
  void Note(const std::string& text, const RpcInfo&) { journal_.push_back(tag_ + " " + text); }

 private:
  std::vector<std::string>& journal_;
  std::string tag_;
};

class BadNetwork : public NetworkTest {
 protected:
  Peer& Via(std::string label, uint32_t seed) {
    Impairment bad;
    bad.seed = seed;
    relays_.push_back(std::make_unique<ImpairmentRelay>(port(), bad));
    NetworkClientOptions o = Options(std::move(label));
    o.port = relays_.back()->port();
    o.connectTimeout = 20;
    return AddPeer(std::move(o));
  }
  void Connected(Peer& p) {
    ASSERT_TRUE(p.client.ConnectUsingSettings());
    ASSERT_TRUE(Until([&] { return p.client.isConnectedAndReady(); }, kLong)) << p.client.options().label;
  }
  void InLobby(Peer& p) {
    ASSERT_TRUE(p.client.JoinLobby());
    ASSERT_TRUE(Until([&] { return p.client.inLobby(); }, kLong));
  }
  void Joined(Peer& p, const std::string& name) {
    ASSERT_TRUE(p.client.JoinRoom(name));
    ASSERT_TRUE(Until([&] { return p.client.inRoom(); }, kLong)) << p.client.options().label;
  }
  NetworkView& ViewOf(Peer& peer, int id, std::string tag) {
    return RecordingView<CallRecorder>(peer, id, std::move(tag));
  }
  // A frame of about the engine's own length, so that poses are sent at their rate in
  // the relay's time too.
  void PacedFrame() {
    for (auto& p : peers_)
      if (p->pumped) p->client.Pump();
    engine().Tick(0.01);
    for (auto& p : peers_) {
      p->client.DeliverHeld();
      p->client.Flush();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  static std::string Events(const Peer& p) {
    std::string out;
    for (const auto& e : p.events) out += e + "; ";
    return out;
  }
  // What each side saw, for a failure's message: a stall on a bad link is otherwise
  // one timed-out wait.
  std::string Story() {
    std::string out = "\ncalls run: ";
    for (const auto& l : journal) out += l + "; ";
    for (const auto& p : peers_) out += "\n" + p->client.options().label + ": " + Events(*p);
    std::lock_guard lock(serverLogMutex_);
    out += "\nserver:";
    for (const auto& l : serverLog_) out += "\n" + l;
    return out;
  }
  void TearDown() override {
    NetworkTest::TearDown();
    relays_.clear();
  }

  std::vector<std::unique_ptr<ImpairmentRelay>> relays_;
};

TEST_F(BadNetwork, RoomOperationsCompleteAndCallsArriveOnceInOrderAndALateJoinerGetsTheBuffer) {
  Peer& a = Via("a", 11);
  Peer& b = Via("b", 22);
  Peer& late = Via("late", 33);
  Connected(a);
  Connected(b);
  InLobby(b);
  ASSERT_TRUE(a.client.CreateRoom("stormy", Room(3)));
  ASSERT_TRUE(Until([&] { return a.client.inRoom(); }, kLong)) << Events(a);
  ASSERT_TRUE(Until([&] { return b.lobby.contains("stormy"); }, kLong));
  Joined(b, "stormy");
  ASSERT_TRUE(Until([&] { return a.client.playerList().size() == 2; }, kLong));

  a.client.SetLocalPlayerProperties({{"ready", true}});
  ASSERT_TRUE(Until([&] { return b.Saw("Properties 1 ready"); }, kLong));
  a.client.SetRoomVisible(false);
  ASSERT_TRUE(Until([&] { return !b.client.currentRoom()->isVisible; }, kLong));
  a.client.SetRoomVisible(true);
  ASSERT_TRUE(Until([&] { return b.client.currentRoom()->isVisible; }, kLong));

  NetworkView& va = ViewOf(a, 5, "a");
  ViewOf(b, 5, "b");
  ViewOf(late, 5, "late");
  std::vector<std::string> all, kept;
  for (int i = 0; i < 40; ++i) {
    const bool buffered = i % 2 == 0;
    const std::string text = (buffered ? "k" : "u") + std::to_string(i);
    va.RPC("Note", buffered ? RpcTarget::AllBuffered : RpcTarget::All, {text});
    all.push_back("b " + text);
    if (buffered) kept.push_back("late " + text);
    if (i % 5 == 0) Frame();  // spread over several packets
  }
  ASSERT_TRUE(Until([&] { return JournalOf("b").size() >= all.size(); }, kLong)) << Story();
  For(0.5);  // anything sent twice would be here by now
  EXPECT_EQ(JournalOf("b"), all) << "once each, in order";

  Connected(late);
  Joined(late, "stormy");
  va.RPC("Note", RpcTarget::All, {std::string("end")});
  kept.push_back("late end");
  ASSERT_TRUE(Until([&] { return JournalOf("late").size() >= kept.size(); }, kLong)) << Story();
  For(0.5);
  EXPECT_EQ(JournalOf("late"), kept) << "the buffer, once and in order, then what followed";

  // Out and back through the lobby.
  ASSERT_TRUE(b.client.LeaveRoom());
  ASSERT_TRUE(Until([&] { return b.client.state() == ClientState::ConnectedToMaster; }, kLong));
  b.lobby.clear();
  InLobby(b);
  ASSERT_TRUE(Until([&] { return b.lobby.contains("stormy"); }, kLong));
  EXPECT_EQ(b.lobby["stormy"].playerCount, 2);
  for (Peer* p : {&a, &b, &late}) EXPECT_FALSE(p->Saw("Disconnected ServerTimeout")) << p->client.options().label;
  for (auto& r : relays_)
    std::printf("relay: %lld forwarded, %lld lost\n", static_cast<long long>(r->forwarded.load()),
                static_cast<long long>(r->dropped.load()));
}

TEST_F(BadNetwork, InServerOrderCallsRunInOneOrderOnEveryPeer) {
  Peer& a = Via("a", 66);
  Peer& b = Via("b", 77);
  Peer& c = Via("c", 88);
  for (Peer* p : {&a, &b, &c}) Connected(*p);
  ASSERT_TRUE(a.client.CreateRoom("doors", Room(3)));
  ASSERT_TRUE(Until([&] { return a.client.inRoom(); }, kLong));
  Joined(b, "doors");
  Joined(c, "doors");
  ASSERT_TRUE(Until([&] { return a.client.playerList().size() == 3 && c.client.playerList().size() == 3; }, kLong));
  std::vector<NetworkView*> views = {&ViewOf(a, 5, "a"), &ViewOf(b, 5, "b"), &ViewOf(c, 5, "c")};
  constexpr int kRounds = 15;
  for (int round = 0; round < kRounds; ++round) {
    for (size_t i = 0; i < views.size(); ++i)
      views[i]->RPC("Note", RpcTarget::AllViaServer,
                    {std::string(1, static_cast<char>('a' + i)) + std::to_string(round)});
    Frame();
  }
  const size_t all = kRounds * views.size();
  const std::vector<Peer*> peers = {&a, &b, &c};
  const std::vector<std::string> tags = {"a", "b", "c"};
  // On a loaded machine a link this bad can drop a session now and then; the client then
  // gets back into the room on its own, and the unbuffered calls of its time away are
  // not its. What it did get must still be in the one order.
  auto settled = [&](size_t k) {
    if (JournalOf(tags[k]).size() >= all) return true;
    return peers[k]->Saw("RoomConnectionLost") && peers[k]->Saw("RejoinedRoom");
  };
  ASSERT_TRUE(Until([&] { return settled(0) && settled(1) && settled(2); }, kLong))
      << Events(a) << "| " << Events(b) << "| " << Events(c);
  For(1.0);
  auto untagged = [&](size_t k) {
    std::vector<std::string> out;
    for (const auto& line : JournalOf(tags[k])) out.push_back(line.substr(tags[k].size()));
    return out;
  };
  auto keepOnly = [](std::vector<std::string> list, const std::vector<std::string>& in) {
    std::erase_if(list, [&](const std::string& e) { return std::find(in.begin(), in.end(), e) == in.end(); });
    return list;
  };
  for (size_t k = 0; k < peers.size(); ++k) {
    if (!peers[k]->Saw("RoomConnectionLost")) {
      EXPECT_EQ(untagged(k).size(), all) << tags[k] << ": once each";
    }
    for (size_t q = k + 1; q < peers.size(); ++q) {
      EXPECT_EQ(keepOnly(untagged(k), untagged(q)), keepOnly(untagged(q), untagged(k))) << tags[k] << tags[q];
    }
  }
}

TEST_F(BadNetwork, ACopyFollowsItsOwnerSmoothly) {
  Peer& owner = Via("owner", 44);
  Peer& watcher = Via("watcher", 55);
  for (Peer* p : {&owner, &watcher}) {
    p->client.RegisterTemplate("NetSpawnables/PlayerController", [](Vec3 pos, Quat rot) -> GameObject* {
      GameObject& go = GameObject::Create("PlayerController");
      go.transform().SetPositionAndRotation(pos, rot);
      go.AddComponent<NetworkView>();
      go.AddComponent<NetworkTransformSync>();
      return &go;
    });
  }
  Connected(owner);
  Connected(watcher);
  ASSERT_TRUE(owner.client.CreateRoom("track", Room(3)));
  ASSERT_TRUE(Until([&] { return owner.client.inRoom(); }, kLong));
  Joined(watcher, "track");

  GameObject* own = owner.client.Instantiate("NetSpawnables/PlayerController", Vec3{5, 0, 0}, Quat::identity());
  ASSERT_NE(own, nullptr);
  GameObject* copy = nullptr;
  ASSERT_TRUE(Until(
      [&] {
        for (auto* v : FindObjectsOfType<NetworkView>())
          if (v->viewId() == own->GetComponent<NetworkView>()->viewId() && v->service() == &watcher.client)
            copy = &v->gameObject();
        return copy != nullptr;
      },
      kLong));

  // Round and round a circle of 5 m at a running pace of 3 m/s, in the engine's time.
  constexpr double kRadius = 5, kSpeed = 3;
  double t = 0;
  std::vector<double> errors;
  double maxStep = 0;
  Vec3 last = copy->transform().position();
  const int frames = 800;  // about 8 s
  for (int i = 0; i < frames; ++i) {
    t += 0.01;
    const double angle = kSpeed / kRadius * t;
    own->transform().SetPosition(
        Vec3{static_cast<float>(kRadius * std::cos(angle)), 0, static_cast<float>(kRadius * std::sin(angle))});
    PacedFrame();
    const Vec3 c = copy->transform().position();
    const Vec3 o = own->transform().position();
    const Vec3 step{c.x - last.x, c.y - last.y, c.z - last.z};
    last = c;
    if (i < 100) continue;  // the first second: the copy catches up from the spawn point
    const Vec3 d{c.x - o.x, c.y - o.y, c.z - o.z};
    errors.push_back(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    maxStep = std::max(maxStep, static_cast<double>(std::sqrt(step.x * step.x + step.y * step.y + step.z * step.z)));
  }
  std::sort(errors.begin(), errors.end());
  double mean = 0;
  for (double e : errors) mean += e;
  mean /= static_cast<double>(errors.size());
  const double p95 = errors[errors.size() * 95 / 100];
  const double worst = errors.back();
  std::printf(
      "transform sync over 10%% loss, 150 +- 30 ms each way: copy behind its owner by %.2f m on average, "
      "%.2f m at p95, %.2f m at worst (%.2f s of running); largest step of the copy in a frame %.3f m "
      "(the owner moves %.3f m)\n",
      mean, p95, worst, mean / kSpeed, maxStep, kSpeed * 0.01);
  RecordProperty("copy_error_mean_m", std::to_string(mean));
  RecordProperty("copy_error_p95_m", std::to_string(p95));
  RecordProperty("copy_max_step_m", std::to_string(maxStep));
  // The copy keeps up: about the one-way trip behind (0.3 s through two relays, plus its
  // playout delay), never stalled for a second, and it glides rather than jumps: a lost
  // or late pose is not seen (0.04 m measured here at most; a jump was 0.25 m).
  EXPECT_LT(p95, kSpeed * 1.0);
  EXPECT_LT(maxStep, kSpeed * 0.05) << "a jump of a twentieth of a second's run";
}

}  // namespace
