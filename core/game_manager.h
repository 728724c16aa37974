#pragma once
// Remembers the kind of the scene last loaded and last unloaded, across scene loads.

#include "core/game_state.h"
#include "platform/scene.h"

class GameManager : public Component {
 public:
  static inline Ref<GameManager> instance;

  GameState CurrentGameState = GameState::Menu;
  GameState OldGameState = GameState::Menu;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  // The kind a scene name stands for, or `unchanged` when it has none of the prefixes.
  static GameState KindOfScene(std::string_view sceneName, GameState unchanged);

 private:
  EventToken loadedToken_;
  EventToken unloadedToken_;
};
