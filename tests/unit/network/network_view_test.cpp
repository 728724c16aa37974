// Network views: typed receivers, what is refused, the three deliveries as the view
// sends them, ownership, and the transform sync's send rate and interpolation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "platform/time.h"
#include "services/network/network_access.h"
#include "tests/unit/network/fake_network_service.h"

namespace {

// Tests NetworkView and NetworkTransformSync against an in-memory service, with this component as
// the far end of the calls. Each test builds scene objects, ticks the engine so they wake, and
// then plays the remote side by hand: view.Receive stands for an arriving call and
// NetworkServiceAccess::ApplyPose for an arriving pose. What went out is read from net.rpcs and
// net.posesSent, what ran here from the text lines in calls. EnterRoom decides who is local and
// who is master, and so whether a scene view is ours.
class Receiver : public Component {
 public:
  // The view must already be on the object, since its pointer is used unchecked; MakeReceiver adds
  // it before this component.
  void Awake() override {
    auto* view = GetComponent<NetworkView>();
    view->RegisterRpc("SetScreamer", this, &Receiver::SetScreamer);
    view->RegisterRpc("SetPosition", this, &Receiver::SetPosition);
    view->RegisterRpc("ReceiveMessage", this, &Receiver::ReceiveMessage);
    view->RegisterRpc("KickPlayer", this, &Receiver::KickPlayer);
  }
  void SetScreamer(int32_t index, bool active) {
    calls.push_back("SetScreamer " + std::to_string(index) + (active ? " true" : " false"));
  }
  // The RpcInfo is supplied by the receiving side and is not one of the sent arguments: the test
  // passes three values and the info beside them. The rotation is kept apart from the text line so
  // that it can be compared as a Quat.
  void SetPosition(int32_t index, Vec3 p, const Quat& q, const RpcInfo& info) {
    calls.push_back("SetPosition " + std::to_string(index) + " " + std::to_string(p.x) + " from " +
                    std::to_string(info.senderActorNumber));
    rotation = q;
  }
  // Needs at least two lines, as at() throws on a shorter list.
  void ReceiveMessage(const std::vector<std::string>& lines) {
    calls.push_back("ReceiveMessage " + lines.at(0) + "," + lines.at(1));
  }
  void KickPlayer(const RpcInfo& info) { calls.push_back("KickPlayer from " + std::to_string(info.senderActorNumber)); }

  std::vector<std::string> calls;
  Quat rotation;
};

class NetworkViewTest : public ::testing::Test {
 protected:
  // The fake goes in before any object exists, so a view that is given no service of its own finds
  // this one.
  void SetUp() override {
    ServiceSet services;
    services.network = &net;
    engine.InstallServices(services);
  }

  // A scene object with a view of `id` and a Receiver, woken.
  Receiver& MakeReceiver(int id, std::string name = "Networked") {
    GameObject& go = GameObject::Create(std::move(name));
    auto& view = go.AddComponent<NetworkView>();
    // The id is set before the tick, because a view that wakes without one only logs that it has
    // no view id.
    view.SetViewId(id);
    auto& r = go.AddComponent<Receiver>();
    engine.Tick(0.02);
    return r;
  }

  // Members are destroyed in reverse order, so the engine goes first, while the fake service and
  // the log it may still reach are alive.
  LogCapture log;
  FakeNetworkService net;
  Engine engine;
};

TEST_F(NetworkViewTest, TypedReceiversGetTheArgumentsInOrderAndTheSender) {
  Receiver& r = MakeReceiver(7);
  auto& view = *r.GetComponent<NetworkView>();
  // The first number in RpcInfo is the sender's actor number; the SetPosition call below passes 3
  // and its line ends in "from 3".
  EXPECT_TRUE(view.Receive("SetScreamer", std::vector<NetArg>{int32_t{3}, true}, RpcInfo{2, 0}));
  EXPECT_TRUE(view.Receive("SetPosition", std::vector<NetArg>{int32_t{1}, Vec3{5, 6, 7}, Quat::Euler(0, 90, 0)},
                           RpcInfo{3, 0}));
  EXPECT_TRUE(
      view.Receive("ReceiveMessage", std::vector<NetArg>{std::vector<std::string>{"ChatDeath", "Ann"}}, RpcInfo{1, 0}));
  EXPECT_TRUE(view.Receive("KickPlayer", {}, RpcInfo{1, 0}));
  EXPECT_EQ(r.calls, (std::vector<std::string>{"SetScreamer 3 true", "SetPosition 1 5.000000 from 3",
                                               "ReceiveMessage ChatDeath,Ann", "KickPlayer from 1"}));
  EXPECT_TRUE(r.rotation == Quat::Euler(0, 90, 0));
}

TEST_F(NetworkViewTest, CallsThatMatchNoReceiverAreDroppedWithALogLine) {
  Receiver& r = MakeReceiver(7);
  auto& view = *r.GetComponent<NetworkView>();
  struct Case {
    const char* method;
    std::vector<NetArg> args;
    const char* why;
  };
  // Each entry breaks one rule, and its last text must appear in the log line. KickPlayer with one
  // argument counts as a wrong number even though its method has a parameter, because the RpcInfo
  // is not counted.
  const std::vector<Case> cases = {
      {"Destroy", {}, "no receiver"},                                // not registered
      {"setscreamer", {int32_t{1}, true}, "no receiver"},            // names are case-sensitive
      {"SetScreamer", {int32_t{1}}, "wrong number"},                 // too few
      {"SetScreamer", {int32_t{1}, true, true}, "wrong number"},     // too many
      {"SetScreamer", {1.0f, true}, "wrong type"},                   // float for int
      {"ReceiveMessage", {std::string("ChatDeath")}, "wrong type"},  // text for a list
      {"KickPlayer", {int32_t{1}}, "wrong number"},
  };
  for (const auto& c : cases) {
    // Without the clearing, a "dropped" line from an earlier case would satisfy this one.
    log.Clear();
    view.Receive(c.method, c.args, RpcInfo{2, 0});
    EXPECT_TRUE(log.Contains("dropped")) << c.method;
    EXPECT_TRUE(log.Contains(c.why)) << c.method << ": " << (log.records().empty() ? "" : log.records()[0].line);
  }
  EXPECT_TRUE(r.calls.empty());
}

TEST_F(NetworkViewTest, AllPeersCallsAreSentAndRunHereAtOnce) {
  // The local player is actor 2 and the master is actor 1, so what follows holds for a player who
  // is not the master.
  net.EnterRoom("abc", 2, 1, {1, 2});
  Receiver& r = MakeReceiver(7);
  auto& view = *r.GetComponent<NetworkView>();

  view.RPC("SetScreamer", RpcTarget::All, {int32_t{4}, true});
  view.RPC("ReceiveMessage", RpcTarget::AllBuffered, {std::vector<std::string>{"Hi", "Bob"}});

  ASSERT_EQ(net.rpcs.size(), 2u);
  EXPECT_EQ(net.rpcs[0].viewId, 7);
  EXPECT_EQ(net.rpcs[0].method, "SetScreamer");
  EXPECT_EQ(net.rpcs[0].target, RpcTarget::All);
  EXPECT_EQ(net.rpcs[0].toActor, 0);
  EXPECT_EQ(net.rpcs[0].args.size(), 2u);
  EXPECT_EQ(net.rpcs[1].target, RpcTarget::AllBuffered);
  // No tick lies between the calls and this check: the local run happens inside RPC itself.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"SetScreamer 4 true", "ReceiveMessage Hi,Bob"}));

  // In the server's order: it runs here only when the server's copy comes back.
  view.RPC("SetScreamer", RpcTarget::AllViaServer, {int32_t{5}, true});
  view.RPC("SetScreamer", RpcTarget::AllBufferedViaServer, {int32_t{6}, true});
  ASSERT_EQ(net.rpcs.size(), 4u);
  EXPECT_EQ(net.rpcs[2].target, RpcTarget::AllViaServer);
  EXPECT_EQ(net.rpcs[3].target, RpcTarget::AllBufferedViaServer);
  // Still the two lines from before: both calls were sent, but no server copy has been delivered
  // to the view.
  EXPECT_EQ(r.calls.size(), 2u);
}

TEST_F(NetworkViewTest, OnePlayerCallsGoOnlyToThatPlayer) {
  net.EnterRoom("abc", 1, 1, {1, 2});
  Receiver& r = MakeReceiver(7);
  auto& view = *r.GetComponent<NetworkView>();

  // The second entry of the room {1, 2} is actor 2, which toActor must name.
  view.RPC("KickPlayer", net.playerList()[1]);
  ASSERT_EQ(net.rpcs.size(), 1u);
  EXPECT_EQ(net.rpcs[0].toActor, 2);
  EXPECT_TRUE(r.calls.empty()) << "a call to another player does not run here";

  // The local player is reached directly, with its own actor number 1 as the sender, so the count
  // of sent calls stays at one.
  view.RPC("KickPlayer", net.localPlayer());
  EXPECT_EQ(net.rpcs.size(), 1u) << "a call to ourselves is not sent";
  EXPECT_EQ(r.calls, std::vector<std::string>{"KickPlayer from 1"});
}

TEST_F(NetworkViewTest, OutsideARoomNothingIsSentOrRun) {
  Receiver& r = MakeReceiver(7);
  // RpcTarget::All would run here at once inside a room; without one the local run is refused
  // together with the sending.
  r.GetComponent<NetworkView>()->RPC("SetScreamer", RpcTarget::All, {int32_t{1}, true});
  EXPECT_TRUE(net.rpcs.empty());
  EXPECT_TRUE(r.calls.empty());
  EXPECT_TRUE(log.Contains("not in a room"));
}

TEST_F(NetworkViewTest, OwnershipOfSceneAndSpawnedViews) {
  Receiver& r = MakeReceiver(7);
  auto& sceneView = *r.GetComponent<NetworkView>();
  GameObject& spawned = GameObject::Create("Spawned");
  auto& spawnedView = spawned.AddComponent<NetworkView>();
  // Makes actor 2 the owner, so this view's ownership follows that player and not the room master.
  NetworkServiceAccess::Bind(spawnedView, net, 2001, 2);
  engine.Tick(0.02);

  EXPECT_TRUE(sceneView.isMine()) << "outside a room a scene object is ours";
  net.EnterRoom("abc", 1, 1, {1, 2});
  EXPECT_TRUE(sceneView.isMine()) << "the room master holds the scene objects";
  EXPECT_FALSE(spawnedView.isMine());
  // The same room seen as actor 2 turns both answers round: the scene view still belongs to master
  // 1, while the spawned view's owner is now the local player.
  net.EnterRoom("abc", 2, 1, {1, 2});
  EXPECT_FALSE(sceneView.isMine());
  EXPECT_TRUE(spawnedView.isMine());
  EXPECT_EQ(spawnedView.ownerActorNumber(), 2);
}

TEST_F(NetworkViewTest, ViewsRegisterWithTheirOwnClientWhenTheyWake) {
  FakeNetworkService other;
  GameObject& go = GameObject::Create("Second client's");
  auto& view = go.AddComponent<NetworkView>();
  view.SetViewId(9);
  // The service must be chosen before the tick in MakeReceiver wakes this view. Both views use id
  // 9 without a clash, since each registers with a different service.
  view.UseService(other);
  Receiver& mine = MakeReceiver(9);
  ASSERT_EQ(other.views.size(), 1u);
  EXPECT_EQ(other.views[0], &view);
  ASSERT_EQ(net.views.size(), 1u);
  EXPECT_EQ(net.views[0], mine.GetComponent<NetworkView>());

  Destroy(go);
  engine.Tick(0.02);
  EXPECT_TRUE(other.views.empty());

  GameObject::Create("No id").AddComponent<NetworkView>();
  engine.Tick(0.02);
  EXPECT_TRUE(log.Contains("has no view id"));
}

TEST_F(NetworkViewTest, TheOwnerSendsItsPoseFifteenTimesASecond) {
  net.EnterRoom("abc", 1, 1, {1, 2});
  GameObject& go = GameObject::Create("Player");
  go.AddComponent<NetworkView>().SetViewId(1001);
  go.AddComponent<NetworkTransformSync>();
  engine.Tick(0.02);
  // A scene view: it belongs to the room master, which we are.
  const int before = net.posesSent;
  for (int i = 0; i < 120; ++i) engine.Tick(1.0 / 60);  // two seconds
  EXPECT_NEAR(net.posesSent - before, 30, 1);
}

// A copy of a scene view (the master, actor 2, owns it), woken.
NetworkTransformSync& MakeCopy(FakeNetworkService& net, Engine& engine) {
  // Local actor 1 is not master 2, so the scene view is not ours and the sync plays poses instead
  // of sending them.
  net.EnterRoom("abc", 1, 2, {1, 2});
  GameObject& go = GameObject::Create("Copy");
  go.AddComponent<NetworkView>().SetViewId(5);
  auto& sync = go.AddComponent<NetworkTransformSync>();
  engine.Tick(0.02);
  return sync;
}

// The step through int64_t is needed: converting a double beyond the range of uint32_t straight to
// it is undefined, while from an integer it wraps. For example, 4294968 s is 4294968000 ms, which
// becomes 704.
uint32_t Ms(double seconds) { return static_cast<uint32_t>(static_cast<int64_t>(seconds * 1000)); }

TEST_F(NetworkViewTest, CopiesPlayPosesBackEvenlyThroughJitterLossAndOvertaking) {
  NetworkTransformSync& sync = MakeCopy(net, engine);
  const double t0 = Time::unscaledTime();
  // The owner runs along x at 3 m/s and sends 15 poses a second on its own clock (an
  // hour ahead of ours, a wrap of its stamps on the way); each pose takes 100 ms ± 60 ms
  // to arrive and one in ten is lost. Seeded: the same run every time.
  constexpr double kSpeed = 3, kInterval = 1.0 / 15, kClock = 4294967.0 - 2;
  // The arrival is on our clock, the stamp on the owner's. That clock starts at 4294965 s and 2^32
  // ms is 4294967.296 s, so the stamps wrap about 2.3 s into the run.
  struct Packet {
    double arrives;
    uint32_t stamp;
    float x;
  };
  std::vector<Packet> packets;
  uint32_t seed = 12345;
  // Unsigned overflow wraps by definition, so the sequence is the same on every platform; each
  // draw lies in 0 to 65535.
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8 & 0xFFFF; };
  for (int i = 0; i < 150; ++i) {  // ten seconds
    const double sent = i * kInterval;
    // A lost pose still takes its sending time, so the next stamp is two intervals on, about 133
    // ms instead of 67.
    if (next() % 10 == 0) continue;
    // The draw gives a delay from 0.04 to 0.16 s. That spread of 0.12 s is wider than the 0.067 s
    // between poses, which lets a later pose overtake an earlier one.
    const double delay = 0.1 + (next() / 65535.0 - 0.5) * 0.12;
    packets.push_back({t0 + sent + delay, Ms(kClock + sent), static_cast<float>(kSpeed * sent)});
  }
  std::stable_sort(packets.begin(), packets.end(), [](auto& a, auto& b) { return a.arrives < b.arrives; });
  // Stamps are compared by their signed difference, which holds across the wrap: 10 after
  // 4294967290 differs by +16.
  int overtaken = 0;
  for (size_t i = 1; i < packets.size(); ++i)
    if (static_cast<int32_t>(packets[i].stamp - packets[i - 1].stamp) < 0) ++overtaken;
  ASSERT_GT(overtaken, 0) << "the run must hold poses that arrive out of order";

  size_t delivered = 0;
  float last = 0, largestStep = 0, largestLag = 0;
  bool backwards = false;
  for (int frame = 0; frame < 1000; ++frame) {  // 100 frames a second
    engine.Tick(0.01);
    const double now = Time::unscaledTime();
    // Several poses may fall due in one frame, and they are applied in order of arrival, so an
    // older stamp can follow a newer one.
    while (delivered < packets.size() && packets[delivered].arrives <= now) {
      const Packet& p = packets[delivered++];
      NetworkServiceAccess::ApplyPose(sync, Vec3{p.x, 0, 0}, Quat::identity(), p.stamp, now);
    }
    const float x = sync.transform().position().x;
    if (frame >= 100) {  // after the first second, in which the playout settles
      // At 3 m/s a frame of 0.01 s moves the owner 0.03 m; the limit of 0.045 checked below leaves
      // half as much again for catching up.
      largestStep = std::max(largestStep, x - last);
      backwards |= x < last - 1e-4f;
      largestLag = std::max(largestLag, static_cast<float>(kSpeed * (now - t0)) - x);
    }
    last = x;
  }
  EXPECT_FALSE(backwards) << "a late pose must not pull the copy back";
  // The owner moves 3 cm a frame: the copy's steps stay near that, never a jump.
  EXPECT_LT(largestStep, 0.045f);
  // Behind by the trip (0.16 s at worst), an interval and a half and the jitter margin.
  EXPECT_LT(largestLag, kSpeed * 0.45);
  // One and a half intervals are 0.1 s; the delay must lie above that because the jitter adds its
  // margin.
  EXPECT_GT(sync.playoutDelay(), 1.5 * kInterval);
  EXPECT_EQ(net.posesSent, 0) << "a copy sends nothing";
}

TEST_F(NetworkViewTest, CopiesStartOnTheFirstPoseAndWaitWhenPosesStop) {
  NetworkTransformSync& sync = MakeCopy(net, engine);
  Transform& t = sync.transform();
  double now = Time::unscaledTime();
  NetworkServiceAccess::ApplyPose(sync, Vec3{10, 0, 0}, Quat::identity(), 5000, now);
  engine.Tick(0.01);
  EXPECT_EQ(t.position(), (Vec3{10, 0, 0})) << "the first pose is taken as it is";

  // Poses every 100 ms along x at 10 m/s, turning, then nothing more.
  for (int i = 1; i <= 10; ++i) {
    // Ten ticks of 0.01 s match the 100 ms between stamps, which run on from the first pose's 5000
    // up to about 6000.
    for (int f = 0; f < 10; ++f) engine.Tick(0.01);
    now = Time::unscaledTime();
    NetworkServiceAccess::ApplyPose(sync, Vec3{10.0f + i, 0, 0}, Quat::Euler(0, 9.0f * i, 0), Ms(5 + 0.1 * i), now);
  }
  // Two seconds without a pose, far longer than the quarter second of running on. The last pose
  // was x = 20 at 10 m/s, so x must end between 20 and 22.5, and the turn must stay at 90 degrees.
  for (int f = 0; f < 200; ++f) engine.Tick(0.01);
  EXPECT_GE(t.position().x, 20.0f);
  EXPECT_LE(t.position().x, 20.0f + 10 * 0.25f + 1e-3f) << "on for at most a quarter second past the last pose";
  EXPECT_NEAR(t.eulerAngles().y, 90, 0.5);

  // A stamp from another clock (a new owner): the copy starts over from it.
  NetworkServiceAccess::ApplyPose(sync, Vec3{-50, 0, 0}, Quat::identity(), 900000, Time::unscaledTime());
  engine.Tick(0.01);
  // Reached in a single tick from beyond x = 20, so nothing is blended between the two clocks.
  EXPECT_EQ(t.position(), (Vec3{-50, 0, 0}));
}

}  // namespace
