#include "scenes/prefabs_core.h"
#include "scenes/scene_builders.h"

void BuildLoadingScene(Scene&) {
  MakeGameManager();
  // The consent prompt and the loading bar arrive with the UI toolkit.
}
