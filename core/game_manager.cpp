#include "core/game_manager.h"

void GameManager::Awake() {
  if (!instance) {
    instance = this;
  } else {
    // A second copy comes with re-entering the scene that holds the first one; it
    // removes itself so the first keeps its state.
    Destroy(gameObject());
  }
  DontDestroyOnLoad(gameObject());
}

void GameManager::Start() {
  loadedToken_ = SceneManager::sceneLoaded().Add(
      [this](Scene& scene) { CurrentGameState = KindOfScene(scene.name(), CurrentGameState); });
  unloadedToken_ = SceneManager::sceneUnloaded().Add(
      [this](Scene& scene) { OldGameState = KindOfScene(scene.name(), OldGameState); });
  CurrentGameState = GameState::Menu;
  OldGameState = GameState::Menu;
}

void GameManager::OnDestroy() {
  SceneManager::sceneLoaded().Remove(loadedToken_);
  SceneManager::sceneUnloaded().Remove(unloadedToken_);
}

GameState GameManager::KindOfScene(std::string_view sceneName, GameState unchanged) {
  // Each test is independent and the last match wins.
  GameState kind = unchanged;
  if (sceneName.starts_with("GameMode") || sceneName.starts_with("Online")) kind = GameState::Game;
  if (sceneName.starts_with("Menu")) kind = GameState::Menu;
  if (sceneName.starts_with("Level")) kind = GameState::Level;
  return kind;
}
