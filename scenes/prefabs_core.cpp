/*
 * Puts a GameManager component on a new object of its own.
 */
#include "scenes/prefabs_core.h"

#include "core/game_manager.h"

GameObject& MakeGameManager() {
  GameObject& go = GameObject::Create("GameManager");
  go.AddComponent<GameManager>();
  return go;
}
