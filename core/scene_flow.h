#pragma once
// The scene changes the game's buttons and routines make. Each is the whole step of the
// game's scene-change table, so components call these instead of loading scenes by hand.

namespace scene_flow {
// Reloads the active scene by name (a fresh copy), leaving the time scale as it is.
void ReloadActiveScene();
// Single-player play again: normal speed, then a fresh copy of the active scene.
void PlayAgain();
// Single-player exit: normal speed, then the menu.
void ExitToMenu();
// Quit: in the menu the application ends; elsewhere normal speed and back to the menu.
void QuitGame();
// Online quit: as QuitGame, but the time scale stays as it is.
void QuitGameOnline();
// A numbered level, by its scene name "Level {0}".
void StartLevel(int level);
}  // namespace scene_flow
