#pragma once
// The menu scene's windows, built from the shared UI prefabs: the game mode window with
// its pages, the ad notice, the level buttons, the review window and the news panel.
// Each is a child of the menu's canvas and carries a focus scope whose back step (Escape
// or the gamepad's B) closes it.

#include "platform/scene.h"
#include "platform/ui.h"

class GameModeWindow;
class LevelButton;
class MenuInGame;
class ReviewWindow;

namespace menu_layout {
// Fits a 1024x768 screen's canvas (1662 units wide) and a 2400x1080 one's (966 high).
inline constexpr Vec2 kWindowPanel{1560, 880};
}  // namespace menu_layout

// Built hidden ("GameModeWindow"); Show opens it.
GameModeWindow& MakeGameModeWindow(Transform& canvas);
// A level's button: the number, and the lock ("Lock") over it while it is closed.
LevelButton& MakeLevelButton(Transform& parent, int level, Vec2 position);
// Built active: it hides itself at once unless a rating request is due.
ReviewWindow& MakeReviewWindow(Transform& canvas);
// Built hidden; `menu.NewsWindow` is set to it.
GameObject& MakeNewsPanel(Transform& canvas, MenuInGame& menu);
