// The room's page registry against an in-memory service: a collection goes out in the
// server's order and counts when it comes back, once per page whoever sent it; pages
// that are not the level's, and senders the room has as dead, are refused; a player
// object made after some pages were collected shows the room's count; and the room's
// twelfth page wins the match for the local player, dead or alive.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/scene_list.h"
#include "online/crewmate_manager.h"
#include "online/network_vocabulary.h"
#include "online/online_player_behaviour.h"
#include "online/room_manager.h"
#include "online_level_test.h"
#include "platform/physics.h"
#include "platform/ui.h"
#include "scenes/prefabs_online.h"
#include "services/network/network_access.h"
#include "world/page.h"

namespace {

constexpr int kPages = CrewmateManager::kRoomPages;

void BuildLevel(Scene&) {
  for (int id = 1; id <= kPages; ++id) {
    GameObject& page = GameObject::Create("Page " + std::to_string(id));
    page.SetTag("Page");
    page.AddComponent<Page>().Id = id;
    page.AddComponent<BoxCollider>().SetIsTrigger(true);
    GameObject::Create("Crewmate", &page.transform());
  }
  GameObject& manager = GameObject::Create("CrewmateManager");
  manager.AddComponent<NetworkView>().SetViewId(1);
  manager.AddComponent<CrewmateManager>();
  GameObject::Create("PagesQty").AddComponent<Text>();
  GameObject& finished = GameObject::Create("FinishedGameMenu");
  GameObject::Create("HeaderTxt", &finished.transform()).AddComponent<Text>();
  GameObject::Create("PlayAgainBtn", &finished.transform());
  finished.SetActive(false);
}

class CrewmateManagerTest : public OnlineLevelTest {
 protected:
  void SetUp() override {
    StartLevel(BuildLevel);
    manager = CrewmateManager::instance.get();
    ASSERT_NE(manager, nullptr);
  }

  // The server's copy of a "CollectCrewmate" from `sender` arrives here.
  void Arrive(int sender, int page) {
    RpcInfo info;
    info.senderActorNumber = sender;
    const std::vector<NetArg> args = {NetArg(int32_t{page}), NetArg(0.9f)};
    manager->PV->Receive(wire::kCollectCrewmate.name, args, info);
  }
  static bool Taken(int id) {
    const Page* page = FindPage(id);
    return page && !page->GetComponent<BoxCollider>()->enabled() &&
           !page->transform().GetChild(0).gameObject().activeSelf();
  }
  std::string Counter() const { return Find("PagesQty")->GetComponent<Text>()->text; }

  CrewmateManager* manager = nullptr;
};

TEST_F(CrewmateManagerTest, APageCountsOnceWhenItComesBackInTheServersOrder) {
  OnlinePlayerBehaviour& mine = Spawn(2);
  OnlinePlayerBehaviour& other = Spawn(1);
  Frames(2);

  manager->Collect(4, 0.5f);
  ASSERT_EQ(net.rpcs.size(), 1u);
  EXPECT_EQ(net.rpcs[0].method, "CollectCrewmate");
  EXPECT_EQ(net.rpcs[0].target, RpcTarget::AllBufferedViaServer);
  EXPECT_EQ(std::get<int32_t>(net.rpcs[0].args[0]), 4);
  // Nothing counts before the server's copy is back.
  EXPECT_TRUE(manager->CollectedItems.empty());
  EXPECT_FALSE(Taken(4));

  // Both players took page 4 at the same moment: the second call is the same page.
  Arrive(2, 4);
  Arrive(1, 4);
  EXPECT_EQ(manager->CollectedItems, std::vector<int>{4});
  EXPECT_TRUE(log.Contains("Collected 4"));
  EXPECT_TRUE(log.Contains("Ignored 4"));
  EXPECT_TRUE(Taken(4));
  EXPECT_EQ(mine.collectedPages, 1);
  EXPECT_EQ(other.collectedPages, 1);
  Frame();
  EXPECT_NE(Counter().find("1/12"), std::string::npos) << Counter();
}

TEST_F(CrewmateManagerTest, PagesNotOfTheLevelAndDeadSendersAreRefused) {
  OnlinePlayerBehaviour& mine = Spawn(2);
  Frames(2);
  net.SetPlayerProperties(3, {wire::Entry(wire::kIsDeath, true)});
  struct Case {
    int sender, page;
    const char* line;
  };
  for (const Case c : {Case{1, 0, "Ignored 0"}, Case{1, kPages + 1, "Ignored 13"}, Case{1, -3, "Ignored -3"},
                       Case{3, 5, "Ignored 5"}}) {
    log.Clear();
    Arrive(c.sender, c.page);
    EXPECT_TRUE(log.Contains(c.line)) << c.sender << " " << c.page;
  }
  EXPECT_TRUE(manager->CollectedItems.empty());
  EXPECT_FALSE(Taken(5));
  EXPECT_EQ(mine.collectedPages, 0);
  // The living may take the page the dead one could not.
  Arrive(1, 5);
  EXPECT_EQ(manager->CollectedItems, std::vector<int>{5});
}

TEST_F(CrewmateManagerTest, ThePlayersWinWithTheRoomsTwelfthPageEvenWhenMadeLate) {
  OnlinePlayerBehaviour& mine = Spawn(2);
  Frames(2);
  for (int id = 1; id < kPages; ++id) Arrive(1 + id % 3, id);
  Frame();
  EXPECT_FALSE(mine.isWin);

  // A copy made now (a late loader's, a rejoiner's) holds what the room collected.
  OnlinePlayerBehaviour& late = Spawn(3);
  Frames(2);
  EXPECT_EQ(late.collectedPages, kPages - 1);

  // The last page is counted while the local player is dead: it wins all the same.
  mine.health = 0;
  Arrive(3, kPages);
  Frames(2);
  EXPECT_TRUE(mine.isWin);
  EXPECT_FALSE(late.isWin) << "only the local player runs the win";
  EXPECT_NE(Counter().find("12/12"), std::string::npos) << Counter();
  const GameObject* finished = Find("FinishedGameMenu");
  EXPECT_TRUE(finished->activeSelf());
  EXPECT_FALSE(finished->transform().Find("PlayAgainBtn")->gameObject().activeSelf());
  std::vector<std::string> events;
  for (const auto& e : analytics.events) events.push_back(e.name);
  EXPECT_EQ(events, (std::vector<std::string>{"OnlineWin", "Win online AD"})) << "once, not every frame";
}

}  // namespace
