// The game core: scene-kind tracking across loads, the second-copy rule, the scene
// changes of the game's buttons, and the level keys.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/game_manager.h"
#include "core/preference_keys.h"
#include "core/scene_flow.h"
#include "core/scene_list.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "platform/application.h"
#include "platform/time.h"
#include "scenes/build_list.h"
#include "scenes/prefabs_core.h"
#include "tests/fixtures/service_doubles.h"

namespace {

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServiceSet services;
    services.prefs = &prefs;
    engine.InstallServices(services);
  }

  // A build list of the given names; the scenes named in `withManager` hold a GameManager.
  void UseScenes(const std::vector<std::string>& names, const std::vector<std::string>& withManager) {
    std::vector<SceneEntry> list;
    for (const auto& n : names) {
      const bool holds = std::find(withManager.begin(), withManager.end(), n) != withManager.end();
      list.push_back({n, [holds](Scene&) {
                        if (holds) MakeGameManager();
                      }});
    }
    engine.SetBuildList(std::move(list));
  }

  void Frames(int n = 2) {
    for (int i = 0; i < n; ++i) engine.Tick(0.02);
  }
  void Load(const std::string& name) {
    SceneManager::LoadScene(name);
    Frames();
  }

  LogCapture log;
  MemoryPreferenceStore prefs;
  Engine engine;
};

TEST(GameManagerKinds, PrefixesInOrderLastMatchWins) {
  struct Case {
    const char* name;
    GameState expected;
  };
  const Case cases[] = {
      {"GameMode", GameState::Game},  {"GameModeHunt", GameState::Game}, {"OnlineGame", GameState::Game},
      {"Online", GameState::Game},    {"Menu", GameState::Menu},         {"MenuLevels", GameState::Menu},
      {"Level 0", GameState::Level},  {"Level 9", GameState::Level},     {"Loading", GameState::Online},
      {"level 3", GameState::Online}, {"", GameState::Online},           {"TheMenu", GameState::Online},
  };
  // `Online` as the "unchanged" marker: no scene is ever of that kind.
  for (const auto& c : cases) EXPECT_EQ(GameManager::KindOfScene(c.name, GameState::Online), c.expected) << c.name;
}

TEST_F(CoreTest, StateFollowsLoadsAndUnloads) {
  UseScenes({"Loading", "Menu", "GameMode", "Level 0", "OnlineGame", "Credits"}, {"Loading"});
  engine.StartAt(0);
  Frames();
  GameManager* gm = GameManager::instance.get();
  ASSERT_NE(gm, nullptr);

  struct Step {
    const char* load;
    GameState current, old;
  };
  const Step steps[] = {
      {"Menu", GameState::Menu, GameState::Menu},  // "Loading" has no prefix: old stays
      {"Level 0", GameState::Level, GameState::Menu},
      {"Menu", GameState::Menu, GameState::Level},  // back from a level: the level list opens
      {"GameMode", GameState::Game, GameState::Menu},
      {"Menu", GameState::Menu, GameState::Game},  // back from the default game: not Level
      {"OnlineGame", GameState::Game, GameState::Menu},
      {"Credits", GameState::Game, GameState::Game},  // no prefix: current unchanged
      {"Menu", GameState::Menu, GameState::Game},     // unloading "Credits" changed nothing
  };
  for (const auto& s : steps) {
    Load(s.load);
    ASSERT_EQ(GameManager::instance.get(), gm) << s.load;
    EXPECT_EQ(gm->CurrentGameState, s.current) << "after loading " << s.load;
    EXPECT_EQ(gm->OldGameState, s.old) << "after loading " << s.load;
  }
}

TEST_F(CoreTest, SecondCopyRemovesItselfAndFirstKeepsItsState) {
  UseScenes({"Menu", "Level 0"}, {"Menu"});
  engine.StartAt(0);
  Frames();
  const Ref<GameManager> first = GameManager::instance;
  ASSERT_TRUE(first);
  Load("Level 0");
  Load("Menu");  // brings a second copy
  EXPECT_EQ(GameManager::instance.get(), first.get());
  EXPECT_EQ(FindObjectsOfType<GameManager>().size(), 1u);
  EXPECT_EQ(first->CurrentGameState, GameState::Menu);
  EXPECT_EQ(first->OldGameState, GameState::Level);
  // The copy tracks nothing: one more load still moves the first one only.
  Load("Level 0");
  EXPECT_EQ(first->CurrentGameState, GameState::Level);
  EXPECT_EQ(FindObjectsOfType<GameManager>().size(), 1u);
}

TEST_F(CoreTest, SceneFlowOperations) {
  UseScenes({"Loading", "Menu", "GameMode"}, {});
  engine.StartAt(2);
  Frames();
  GameObject& marker = GameObject::Create("Marker");
  const Ref<GameObject> old(marker);

  // Play again: normal speed and a fresh copy of the same scene.
  Time::SetTimeScale(0);
  scene_flow::PlayAgain();
  Frames();
  EXPECT_EQ(Time::timeScale(), 1.0f);
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "GameMode");
  EXPECT_FALSE(old);

  // Online quit leaves the time scale alone.
  Time::SetTimeScale(0);
  scene_flow::QuitGameOnline();
  Frames();
  EXPECT_EQ(SceneManager::GetActiveScene().buildIndex(), 1);
  EXPECT_EQ(Time::timeScale(), 0.0f);
  EXPECT_FALSE(Application::isQuitting());

  // Quit in the menu ends the application.
  scene_flow::QuitGame();
  EXPECT_TRUE(engine.quitRequested());
}

TEST_F(CoreTest, QuitOutsideTheMenuReturnsToItAtNormalSpeed) {
  UseScenes({"Loading", "Menu", "GameMode"}, {});
  engine.StartAt(2);
  Frames();
  Time::SetTimeScale(0);
  scene_flow::QuitGame();
  Frames();
  EXPECT_FALSE(engine.quitRequested());
  EXPECT_EQ(SceneManager::GetActiveScene().buildIndex(), 1);
  EXPECT_EQ(Time::timeScale(), 1.0f);
}

TEST_F(CoreTest, EveryLevelIsLoadableByTheNameItsProgressIsKeptUnder) {
  engine.SetBuildList(GameBuildList());
  for (int level = 0; level < scenes::kLevelCount; ++level) {
    EXPECT_EQ(SceneManager::NameOfBuildIndex(scenes::kFirstLevel + level), LevelProgressKey(level));
    scene_flow::StartLevel(level);
    Frames(1);
    EXPECT_EQ(SceneManager::GetActiveScene().name(), LevelProgressKey(level));
  }
  EXPECT_EQ(LevelProgressKey(2), "Level 2");
}

TEST_F(CoreTest, TheBuildListMeetsTheNameRules) {
  engine.SetBuildList(GameBuildList());
  ASSERT_EQ(SceneManager::sceneCountInBuildSettings(), 15);
  EXPECT_TRUE(SceneManager::NameOfBuildIndex(1).starts_with("Menu"));
  for (int i : {2, 3, 14}) {
    const std::string_view n = SceneManager::NameOfBuildIndex(i);
    EXPECT_FALSE(n.starts_with("Menu")) << n;
    EXPECT_EQ(n.find("Level"), std::string_view::npos) << n;
  }
}

}  // namespace
