// A match sent out of sight: paused through its in-game menu, kept paused while away,
// and shown on the pause menu when the game comes back.

#include <gtest/gtest.h>

#include "engine/runtime/app_lifecycle.h"
#include "menus/app_focus.h"
#include "menus/menu_in_game.h"
#include "platform/application.h"
#include "platform/audio.h"
#include "platform/controls.h"
#include "platform/ui.h"
#include "player/player_behaviour.h"
#include "scenes/prefabs_hud.h"
#include "scenes/prefabs_player.h"
#include "tests/fixtures/headless_game.h"
#include "world/ai_controller.h"

namespace {

void BuildMatch(Scene&) {
  const HudRefs hud = MakeHud(nullptr);
  MakePlayer(hud, {0, 6.5f, 0}, 0);
  GameObject& monster = GameObject::Create("Spooker");
  monster.AddComponent<AiController>();
}

class AppFocusTest : public ::testing::Test, protected HeadlessGame {
 protected:
  AppFocusTest() : HeadlessGame(5) {
    engine->SetBuildList({{"GameMode", BuildMatch}});
    engine->StartAt(0);
    Frame();
    player = FindObjectOfType<PlayerBehaviour>();
    monster = FindObjectOfType<AiController>();
  }
  void Frame() { engine->Tick(0.02); }
  void Send(AppEvent e) {
    AppLifecycle::Inject(e);
    Frame();
  }
  static bool Shown(const char* path) {
    const GameObject* go = ::Find(path);
    return go && go->activeInHierarchy();
  }

  PlayerBehaviour* player = nullptr;
  AiController* monster = nullptr;
};

TEST_F(AppFocusTest, AwayPausesThroughTheMenuAndBackShowsThePauseMenu) {
  ASSERT_NE(player, nullptr);
  ASSERT_FALSE(player->paused);
  Send(AppEvent::WillEnterBackground);
  EXPECT_TRUE(player->paused);
  EXPECT_TRUE(monster->paused());
  EXPECT_TRUE(Shown("Canvas/InGameMenuPanel"));
  EXPECT_FALSE(Shown("Canvas/UI/PauseBtn"));
  Send(AppEvent::DidEnterBackground);
  for (int i = 0; i < 20; ++i) Frame();
  Send(AppEvent::DidEnterForeground);
  Frame();
  EXPECT_TRUE(player->paused) << "back on the pause menu, not in a running match";
  EXPECT_TRUE(Shown("Canvas/InGameMenuPanel"));
  EXPECT_FALSE(Controls::lookCaptured()) << "the pointer is the menu's";
}

TEST_F(AppFocusTest, AMatchAlreadyPausedOrOverIsLeftAsItIs) {
  // The pause menu open: going away must not toggle it shut.
  FindObjectOfType<MenuInGame>()->OnPause();
  Frame();
  ASSERT_TRUE(player->paused);
  Send(AppEvent::DidEnterBackground);
  Send(AppEvent::DidEnterForeground);
  EXPECT_TRUE(player->paused);
  EXPECT_TRUE(Shown("Canvas/InGameMenuPanel"));

  FindObjectOfType<MenuInGame>()->Continue();
  player->isWin = true;
  Frame();
  Send(AppEvent::DidEnterBackground);
  EXPECT_FALSE(Shown("Canvas/InGameMenuPanel")) << "a won match keeps its win panel";
}

TEST_F(AppFocusTest, APauseLiftedOutOfSightIsPutBack) {
  // A briefing that ends while the game is away hands the match back: not unseen.
  Send(AppEvent::DidEnterBackground);
  FindObjectOfType<MenuInGame>()->Continue();
  ASSERT_FALSE(player->paused);
  Frame();
  EXPECT_TRUE(player->paused);
  EXPECT_TRUE(Shown("Canvas/InGameMenuPanel"));
}

}  // namespace
