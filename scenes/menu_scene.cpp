#include "scenes/prefabs_core.h"
#include "scenes/prefabs_online.h"
#include "scenes/scene_builders.h"

void BuildMenuScene(Scene&) {
  // Also here so that a development start in the menu (--scene Menu) tracks state.
  MakeGameManager();
  MakeNetworkManager();
}
