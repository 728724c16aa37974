// The online match's start and its players against an in-memory service: the room
// manager's one player manager per load of the online level, the player manager's one
// player object, and the player objects themselves: what the own one publishes and where
// it stands, what a copy takes from its owner (and what it does not believe), the copy
// made after its owner published, the flashlight, the one player object per owner, the
// controller's own camera, and the copies' speed limit.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/scene_list.h"
#include "online/copy_speed_guard.h"
#include "online/network_vocabulary.h"
#include "online/online_fpc.h"
#include "online/online_player_behaviour.h"
#include "online/room_manager.h"
#include "online_level_test.h"
#include "platform/time.h"
#include "scenes/prefabs_online.h"
#include "services/network/network_access.h"
#include "world/spawn_points.h"

namespace {

// Three spawn points of group 0 on the floor (y = 0), as the online map has them.
const Vec3 kPoints[] = {{100, 0, 40}, {140, 0, 40}, {180, 0, 40}};

void BuildLevel(Scene&) {
  GameObject& root = GameObject::Create("SpawnPoints");
  SpawnPoints& points = root.AddComponent<SpawnPoints>();
  points.SpawnPlaces.resize(1);
  for (const Vec3& p : kPoints) {
    GameObject& point = GameObject::Create("SpawnPoint", &root.transform());
    point.transform().SetPosition(p);
    points.SpawnPlaces[0].SpawnPointsList.emplace_back(point);
  }
}

class OnlinePlayerTest : public OnlineLevelTest {
 protected:
  void SetUp() override {
    net.SetNickName("Bob");
    StartLevel(BuildLevel);
  }

  void Tell(int actor, const PropertyTable& changed) {
    for (const NetPlayer& p : net.playerList())
      if (p.actorNumber == actor) net.Fire([&](NetworkCallbacks& c) { c.OnPlayerPropertiesUpdate(p, changed); });
  }
  static float Light(const OnlinePlayerBehaviour& p) { return p.flashLight ? p.flashLight->intensity : -1; }
  static void ExpectAt(const OnlinePlayerBehaviour& p, const Vec3& point) {
    const Vec3 at = p.transform().position();
    EXPECT_NEAR(at.x, point.x, 0.01f);
    EXPECT_NEAR(at.z, point.z, 0.01f);
    // Standing on the floor: the pivot half a capsule above the marker.
    EXPECT_NEAR(at.y, point.y + 6.5f, 1.0f);
  }
};

TEST_F(OnlinePlayerTest, TheOwnPlayerPublishesItsActorOnceStandsAtItsPointAndSeesWithItsOwnCamera) {
  // A copy made first holds the first camera of the scene.
  OnlinePlayerBehaviour& copy = Spawn(3);
  OnlinePlayerBehaviour& mine = Spawn(2);
  Frames(2);

  ASSERT_EQ(net.propertyUpdates.size(), 1u);
  const PropertyTable& first = net.propertyUpdates[0];
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].first, "playerId");
  EXPECT_EQ(std::get<int32_t>(first[0].second), 1);
  EXPECT_EQ(std::get<std::string>(first[1].second), "Bob");
  EXPECT_EQ(std::get<int32_t>(first[2].second), 2);

  EXPECT_TRUE(mine.IsMainPlayer);
  EXPECT_EQ(mine.skin(), 1);
  EXPECT_EQ(mine.nickName(), "Bob");
  EXPECT_EQ(mine.markerText->text, "2");
  ExpectAt(mine, kPoints[1]);

  // Only the own copy looks through its camera, and its controller turns that one.
  EXPECT_TRUE(mine.MainCamera->enabled());
  EXPECT_FALSE(copy.MainCamera->enabled());
  EXPECT_EQ(mine.FPSController->camera(), mine.MainCamera.get());
  EXPECT_EQ(copy.FPSController->camera(), nullptr);

  // Its own properties coming back change nothing on it.
  Tell(2, {wire::Entry(wire::kPlayerId, 0)});
  EXPECT_EQ(mine.skin(), 1);
  ExpectAt(mine, kPoints[1]);
}

TEST_F(OnlinePlayerTest, ACopyTakesItsOwnersSkinAndPointButTheServersNameAndNumber) {
  OnlinePlayerBehaviour& copy = Spawn(3);
  OnlinePlayerBehaviour& other = Spawn(1);
  Frames(2);
  struct Case {
    int playerId, skin, point;
  };
  // Six skins, three points; an id from another peer may be anything.
  for (const Case c : {Case{2, 2, 2}, Case{4, 4, 1}, Case{-7, 5, 2}, Case{INT_MIN, 4, 1}}) {
    Tell(3, {wire::Entry(wire::kPlayerId, c.playerId), wire::Entry(wire::kNickName, "Mallory"),
             wire::Entry(wire::kActorNumber, 99)});
    EXPECT_EQ(copy.skin(), c.skin) << c.playerId;
    ExpectAt(copy, kPoints[c.point]);
    EXPECT_EQ(copy.nickName(), "Player3");
    EXPECT_EQ(copy.markerText->text, "3");
  }
  // Another player's update is not this copy's.
  EXPECT_EQ(other.skin(), -1);
  EXPECT_EQ(other.nickName(), "");
}

TEST_F(OnlinePlayerTest, ACopyMadeAfterItsOwnerPublishedReadsTheOwnerAtItsFirstFrame) {
  net.SetPlayerProperties(3, {wire::Entry(wire::kPlayerId, 2), wire::Entry(wire::kNickName, "Carol"),
                              wire::Entry(wire::kActorNumber, 3), wire::Entry(wire::kIsFlashLightActive, false)});
  OnlinePlayerBehaviour& late = Spawn(3);
  Frames(2);
  EXPECT_EQ(late.skin(), 2);
  EXPECT_EQ(late.nickName(), "Player3");
  EXPECT_EQ(late.markerText->text, "3");
  ExpectAt(late, kPoints[2]);
  EXPECT_EQ(Light(late), 0);
}

TEST_F(OnlinePlayerTest, ACopysFlashlightAndVisibilityFollowItsOwner) {
  OnlinePlayerBehaviour& copy = Spawn(3);
  Frames(2);
  Tell(3, {wire::Entry(wire::kIsFlashLightActive, false)});
  EXPECT_EQ(Light(copy), 0);
  // On again: the tier of the copy's own (full) charge.
  Tell(3, {wire::Entry(wire::kIsFlashLightActive, true)});
  EXPECT_EQ(Light(copy), 3);

  Tell(3, {wire::Entry(wire::kIsVisible, false)});
  EXPECT_FALSE(copy.IsVisible);
  EXPECT_FALSE(copy.CurrentSkin->enabled());
  EXPECT_FALSE(copy.NickNameText->enabled());
  Tell(3, {wire::Entry(wire::kIsVisible, true)});
  EXPECT_TRUE(copy.CurrentSkin->enabled());
}

TEST_F(OnlinePlayerTest, OnePlayerObjectPerOwner) {
  OnlinePlayerBehaviour& first = Spawn(3);
  Frames(2);
  Spawn(3);
  Spawn(2);
  Spawn(2);
  Frames(2);
  std::vector<int> owners;
  for (const OnlinePlayerBehaviour* p : FindObjectsOfType<OnlinePlayerBehaviour>()) owners.push_back(p->ownerActor());
  EXPECT_EQ(owners, (std::vector<int>{3, 2}));
  EXPECT_TRUE(first.gameObject().activeInHierarchy());
  EXPECT_TRUE(log.Contains("a second player object of actor 3 refused"));

  // This peer's player manager makes no second one of its own either.
  GameObject& manager = GameObject::Create("PlayerManager");
  manager.AddComponent<NetworkView>();
  NetworkServiceAccess::Bind(*manager.GetComponent<NetworkView>(), net, 2100, 2);
  manager.AddComponent<PlayerManager>();
  Frames(2);
  EXPECT_TRUE(net.spawns.empty());
}

TEST_F(OnlinePlayerTest, EachLoadOfTheOnlineLevelSpawnsOnePlayerManagerAndItsOwnerOnePlayer) {
  MakeNetworkManager();
  Frame();
  const auto managers = [&] {
    int n = 0;
    for (const auto& s : net.spawns) n += s.templateName == wire::kPlayerManagerTemplate ? 1 : 0;
    return n;
  };
  // Two matches in a row, a menu between them that brings its own managers again.
  for (int match = 1; match <= 2; ++match) {
    SceneManager::LoadScene(1);
    Frame();
    MakeNetworkManager();
    Frames(2);
    EXPECT_EQ(managers(), match - 1) << "no player manager outside the online level";
    SceneManager::LoadScene(scenes::kOnlineGame);
    Frames(2);
    EXPECT_EQ(managers(), match);
  }
  // Out of the room, the level spawns nothing.
  net.LeaveRoomNow();
  SceneManager::LoadScene(scenes::kOnlineGame);
  Frames(2);
  EXPECT_EQ(managers(), 2);

  // The own player manager spawns the player object where it starts; a copy spawns nothing.
  net.EnterRoom("room", 2, 1, {1, 2, 3});
  for (int owner : {1, 2}) {
    GameObject& go = GameObject::Create("PlayerManager");
    go.AddComponent<NetworkView>();
    NetworkServiceAccess::Bind(*go.GetComponent<NetworkView>(), net, owner * 1000 + 1, owner);
    go.AddComponent<PlayerManager>();
  }
  Frames(2);
  ASSERT_EQ(net.spawns.size(), 3u);
  EXPECT_EQ(net.spawns[2].templateName, wire::kPlayerControllerTemplate);
  EXPECT_EQ(net.spawns[2].position, kPlayerControllerStart);
}

TEST_F(OnlinePlayerTest, ACopyIsNeverFasterThanTwiceTheRunSpeed) {
  OnlinePlayerBehaviour& copy = Spawn(3);
  Frame();
  NetworkTransformSync& sync = *copy.GetComponent<NetworkTransformSync>();
  const CopySpeedGuard& guard = *copy.GetComponent<CopySpeedGuard>();
  Transform& t = copy.transform();
  // The owner runs (45 units/s) for 2 s, then a pose shows it 1000 units away.
  float x = 100;
  uint32_t stamp = 1000;
  float largest = 0;
  for (int frame = 0; frame < 250; ++frame) {
    if (frame % 3 == 0) {
      if (frame == 99) x += 1000;
      NetworkServiceAccess::ApplyPose(sync, Vec3{x, 6.5f, 40}, Quat::identity(), stamp, Time::unscaledTime());
      stamp += 60;
      x += 45 * 0.06f;
    }
    const Vec3 before = t.position();
    Frame();
    if (frame > 10) largest = std::max(largest, (t.position() - before).magnitude());
    if (frame == 98) {
      EXPECT_EQ(guard.bridgedFrames(), 0) << "running is no jump";
    }
  }
  EXPECT_LE(largest, 90 * 0.02f + 0.01f);
  EXPECT_GT(guard.bridgedFrames(), 0);
  // 3 s of bridging, one line a second.
  size_t lines = 0;
  for (const auto& r : log.records()) lines += r.line.find("the copy of actor 3 would move at") != std::string::npos;
  EXPECT_GE(lines, 2u);
  EXPECT_LE(lines, 3u);
}

}  // namespace
