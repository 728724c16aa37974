#include "menus/menu_in_game.h"

#include "core/scene_flow.h"

// The pause, options and settings steps come with the in-game menu's own change; the
// leave buttons already do their whole step.
void MenuInGame::Awake() {}
void MenuInGame::OnEnable() {}
void MenuInGame::Start() {}
void MenuInGame::Update() {}
void MenuInGame::Options() {}
void MenuInGame::CloseOptions() {}
void MenuInGame::News() {}
void MenuInGame::CloseNews() {}
void MenuInGame::MoreGames() {}
void MenuInGame::PlayAgain() { scene_flow::PlayAgain(); }
void MenuInGame::Exit() { scene_flow::ExitToMenu(); }
void MenuInGame::Continue() {}
void MenuInGame::QuitGame() { scene_flow::QuitGame(); }
void MenuInGame::OnApplyButtonClick() {}
void MenuInGame::OnPause() {}
void MenuInGame::OnFullscreenToggle() {}
void MenuInGame::OnResolutionChange() {}
void MenuInGame::OnTextureQualityChange() {}
void MenuInGame::OnAntialiasingChange() {}
void MenuInGame::OnVSyncChange() {}
void MenuInGame::OnMusicVolumeChange() {}
bool MenuInGame::SaveSettings() { return false; }
void MenuInGame::LoadSettings() {}
