// The components every kind of player carries serve whichever player they are given: a
// stand-in for a second player class, with only the fields the twins spell alike, is
// held still by the briefing window and heard by the heartbeat, and a stand-in that is
// gone reads as no player at all.

#include <gtest/gtest.h>

#include "menus/briefing_window.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "tests/fixtures/game_engine_fixture.h"
#include "world/heartbeat.h"

namespace {

class StandInPlayer final : public Component {
 public:
  float health = 100;
  float healthMax = 100;
  bool isDeath = false;
  bool paused = false;
};

class TwinRefTest : public GameEngineTest {
 protected:
  StandInPlayer& MakeStandIn() { return GameObject::Create("Player").AddComponent<StandInPlayer>(); }
};

TEST_F(TwinRefTest, TheBriefingHoldsAnotherKindOfPlayerStillForItsTime) {
  StandInPlayer& player = MakeStandIn();
  GameObject& window = GameObject::Create("BriefingWindow");
  BriefingWindow& briefing = window.AddComponent<BriefingWindow>();
  briefing.ShowTime = 0.5f;
  briefing.Player = player;
  Frames(3);
  EXPECT_TRUE(player.paused);
  Frames(30);
  EXPECT_FALSE(player.paused) << "let go once the window has gone";
  EXPECT_EQ(Find("BriefingWindow"), nullptr);
}

TEST_F(TwinRefTest, TheHeartbeatHearsAnotherKindOfPlayerAndNothingOnceItIsGone) {
  GameObject& eyes = GameObject::Create("Main Camera");
  PostProcessing& post = eyes.AddComponent<PostProcessing>();
  Heartbeat& heart = eyes.AddComponent<Heartbeat>();
  StandInPlayer& player = MakeStandIn();
  player.health = 10;
  heart.vitals = player;
  Frames(3);
  EXPECT_GT(post.lowHealth, 0.5f) << "a tenth of its health shows on the screen";
  EXPECT_GT(heart.fear(), 0.0f);

  Destroy(player.gameObject());
  Frames(2);
  EXPECT_FALSE(heart.vitals);
  EXPECT_FLOAT_EQ(post.lowHealth, 0.0f);
}

}  // namespace
