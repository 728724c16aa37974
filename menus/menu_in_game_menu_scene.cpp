#include "menus/menu_in_game.h"

// The menu scene's half of the in-game menu: opening the game mode window, and the level
// list when the player comes back from a numbered level. Filled in with the menu scene.
void MenuInGame::StartGame() {}
Routine MenuInGame::LevelModeCheck() { co_return; }
