#include "core/game_manager.h"
#include "menus/game_mode_window.h"
#include "menus/menu_in_game.h"

// The menu scene's half of the in-game menu: opening the game mode window, and the level
// list when the player comes back from a numbered level.
void MenuInGame::StartGame() {
  if (!GameModeWindow) return;
  if (auto* window = GameModeWindow->GetComponent<::GameModeWindow>()) window->Show();
}

Routine MenuInGame::LevelModeCheck() {
  co_await Seconds{0.6f};
  const GameManager* gm = GameManager::instance.get();
  if (!gm || gm->CurrentGameState != GameState::Menu || gm->OldGameState != GameState::Level) co_return;
  StartGame();
  if (!GameModeWindow) co_return;
  if (auto* window = GameModeWindow->GetComponent<::GameModeWindow>()) window->OnLevels();
}
