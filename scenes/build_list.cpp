/*
 * Pairs each scene name with its builder, in an order that matters: position is the build index,
 * and PlayerBehaviour::Start tests for 3, the hunt.
 */
#include "scenes/build_list.h"

#include "core/scene_list.h"
#include "scenes/scene_builders.h"

std::vector<SceneEntry> GameBuildList() {
  std::vector<SceneEntry> list;
  list.push_back({std::string(scenes::kLoadingName), BuildLoadingScene});
  list.push_back({std::string(scenes::kMenuName), BuildMenuScene});
  list.push_back({std::string(scenes::kGameModeName), BuildGameModeScene});
  list.push_back({std::string(scenes::kGameModeHuntName), BuildGameModeHuntScene});
  for (int level = 0; level < scenes::kLevelCount; ++level) {
    // level is captured by value because the builder runs after the loop ends.
    list.push_back({scenes::LevelSceneName(level), [level](Scene& s) { BuildLevelScene(s, level); }});
  }
  list.push_back({std::string(scenes::kOnlineGameName), BuildOnlineGameScene});
  return list;
}
