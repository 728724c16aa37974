/*
 * Turns play-again, exit, quit and level requests into SceneManager loads, by name for reloads and
 * levels and by build index for the menu. Functions that restore normal speed do so before asking
 * for the load.
 */
#include "core/scene_flow.h"

#include <string>

#include "core/scene_list.h"
#include "platform/application.h"
#include "platform/scene.h"
#include "platform/time.h"

namespace scene_flow {

void ReloadActiveScene() {
  // Copied: the active scene's name goes away with the scene.
  const std::string name = SceneManager::GetActiveScene().name();
  SceneManager::LoadScene(name);
}

void PlayAgain() {
  Time::SetTimeScale(1);
  ReloadActiveScene();
}

void ExitToMenu() {
  Time::SetTimeScale(1);
  SceneManager::LoadScene(scenes::kMenu);
}

void QuitGame() {
  // The same constant is the index tested here and the load target below.
  if (SceneManager::GetActiveScene().buildIndex() == scenes::kMenu) {
    Application::Quit();
    return;
  }
  Time::SetTimeScale(1);
  SceneManager::LoadScene(scenes::kMenu);
}

void QuitGameOnline() {
  if (SceneManager::GetActiveScene().buildIndex() == scenes::kMenu) {
    Application::Quit();
    return;
  }
  SceneManager::LoadScene(scenes::kMenu);
}

void StartLevel(int level) { SceneManager::LoadScene(scenes::LevelSceneName(level)); }

}  // namespace scene_flow
