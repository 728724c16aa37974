// A peer that sends what the game never would: poses and arguments that are not
// numbers or are far outside any map, spawns of templates nobody has, calls for views
// nobody has, removals of objects that are not its own. The server relays what it
// cannot judge (it does not know the game) and refuses the rest; the game's client drops
// each with a log line and goes on.

#include <cmath>
#include <limits>

#include "network_harness.h"
#include "tests/integration/server/test_client.h"

namespace {

// Keeps the arguments of the calls that reach it, one list per method in arrival order. A dropped
// call leaves no entry, so comparing a whole list shows both what got through and that nothing
// else did.
class Target : public Component {
 public:
  void Awake() override {
    auto* view = GetComponent<NetworkView>();
    view->RegisterRpc("Move", this, &Target::Move);
    view->RegisterRpc("Wait", this, &Target::Wait);
    view->RegisterRpc("Note", this, &Target::Note);
  }
  void Move(Vec3 to) { moves.push_back(to); }
  void Wait(float seconds) { waits.push_back(seconds); }
  void Note(const std::string& text) { notes.push_back(text); }
  std::vector<Vec3> moves;
  std::vector<float> waits;
  std::vector<std::string> notes;
};

using HostilePeer = NetworkTest;

// The check is an EXPECT because an ASSERT cannot be used in a function that returns a value. A
// failed encoding therefore fails the test, but the call is still sent with whatever bytes were
// written.
std::vector<uint8_t> ArgsOf(std::vector<net::Arg> args) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(net::EncodeArgs(args, out));
  return out;
}

TEST_F(HostilePeer, InsaneNumbersUnknownTemplatesAndUnknownViewsAreDroppedWithALine) {
  Peer& game = AddPeer("game");
  Connect(game);
  Create(game, "room", Room());
  GameObject& go = GameObject::Create("Target");
  auto& view = go.AddComponent<NetworkView>();
  view.SetViewId(5);
  view.UseService(game.client);
  Target& target = go.AddComponent<Target>();
  int spawned = 0;
  game.client.RegisterTemplate("NetSpawnables/PlayerController", [&spawned](Vec3 p, Quat q) -> GameObject* {
    GameObject& player = GameObject::Create("PlayerController");
    player.transform().SetPositionAndRotation(p, q);
    player.AddComponent<NetworkView>();
    player.AddComponent<NetworkTransformSync>();
    ++spawned;
    return &player;
  });
  Frame();

  TestClient hostile(port());
  ASSERT_TRUE(hostile.Login("4", "hostile"));
  hostile.Send(net::JoinRoom{"room", {}});
  ASSERT_TRUE(Until([&] {
    TestClient::PumpAll(0);
    return game.Saw("PlayerEntered 2");
  }));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  auto call = [&](std::string method, std::vector<net::Arg> args, int32_t viewId = 5) {
    hostile.Send(net::SendRpc{viewId, std::move(method), net::RpcDelivery::All, 0, ArgsOf(std::move(args))});
  };
  call("Move", {net::Vec3{nan, 0, 0}});
  call("Move", {net::Vec3{0, 1e30f, 0}});
  call("Wait", {inf});
  call("Wait", {-1e20f});
  call("Note", {std::string("for nobody")}, 777);
  hostile.Send(net::Spawn{2001, "NetSpawnables/Nothing", {}, {}});
  hostile.Send(net::Spawn{2002, "NetSpawnables/PlayerController", {nan, 0, 0}, {}});
  hostile.Send(net::Spawn{2003, "NetSpawnables/PlayerController", {}, {0, 0, 0, 0}});
  hostile.Send(net::Spawn{2004, "NetSpawnables/PlayerController", {1, 2, 3}, {}});
  // Sane ones still work, in their order.
  call("Move", {net::Vec3{1, 2, 3}});
  call("Wait", {2.5f});
  call("Note", {std::string("end")});
  ASSERT_TRUE(Until([&] {
    TestClient::PumpAll(0);
    return !target.notes.empty();
  }));
  EXPECT_EQ(target.moves, (std::vector<Vec3>{{1, 2, 3}}));
  EXPECT_EQ(target.waits, (std::vector<float>{2.5f}));
  EXPECT_EQ(spawned, 1);
  EXPECT_TRUE(log_.Contains("remote call 'Move' from actor 2 dropped: an argument is not a finite number"));
  EXPECT_TRUE(log_.Contains("remote call 'Wait' from actor 2 dropped"));
  EXPECT_TRUE(log_.Contains("'Note' for view 777 dropped: no such view here"));
  EXPECT_TRUE(log_.Contains("the spawn of 'NetSpawnables/Nothing' by actor 2 dropped: no such network template"));
  EXPECT_TRUE(log_.Contains("the spawn of 'NetSpawnables/PlayerController' by actor 2 dropped: its position"));

  // A pose that is not one leaves the copy where it was.
  GameObject* copy = nullptr;
  for (auto* v : FindObjectsOfType<NetworkView>())
    if (v->viewId() == 2004) copy = &v->gameObject();
  ASSERT_NE(copy, nullptr);
  std::vector<uint8_t> pose;
  net::EncodePose({{nan, inf, 0}, {0, 0, 0, 1}}, pose);
  hostile.Send(net::SendState{2004, pose});
  hostile.Send(net::SendState{2004, {1, 2, 3}});  // not a pose at all
  ASSERT_TRUE(Until([&] {
    TestClient::PumpAll(0);
    return log_.Contains("a pose for view 2004 from actor 2 dropped");
  }));
  const Vec3 at = copy->transform().position();
  EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z));
  EXPECT_EQ(at, (Vec3{1, 2, 3}));
  EXPECT_TRUE(game.client.inRoom());

  // Removing what is not its own is refused with a line; the session stays.
  GameObject* mine = game.client.Instantiate("NetSpawnables/PlayerController", Vec3{}, Quat::identity());
  ASSERT_NE(mine, nullptr);
  const int mineId = mine->GetComponent<NetworkView>()->viewId();
  hostile.Send(net::Despawn{mineId});
  hostile.Send(net::Despawn{5});
  call("Note", {std::string("still here")});
  ASSERT_TRUE(Until([&] {
    TestClient::PumpAll(0);
    return target.notes.size() == 2;
  }));
  EXPECT_TRUE(ServerLogged("removing view " + std::to_string(mineId) + ": not one of its spawns"));
  EXPECT_TRUE(hostile.connected());
  Frame();
  int kept = 0;
  for (auto* v : FindObjectsOfType<NetworkView>()) kept += v->viewId() == mineId ? 1 : 0;
  EXPECT_EQ(kept, 1) << "the owner's object stays";
}

}  // namespace
