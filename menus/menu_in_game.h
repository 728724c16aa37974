#pragma once
// The single-player pause menu, its options panel and the buttons that leave a match;
// on a menu object in the menu scene it also opens the game mode window (and, back from
// a numbered level, its level list). Pausing sets the player's `paused` flag, stops the
// controller and pauses the monster: the time scale is left alone.

#include <vector>

#include "core/match_menu.h"
#include "menus/game_settings.h"
#include "platform/audio.h"
#include "platform/ref.h"
#include "platform/render.h"
#include "platform/routine.h"
#include "platform/scene.h"
#include "platform/ui.h"

class FirstPersonController;
class PlayerBehaviour;
class AiController;

class MenuInGame final : public MatchMenu {
 public:
  Ref<GameObject> MainCanvas;  // "Canvas" when not set
  Ref<GameObject> NewsWindow;
  Ref<GameObject> OptionsUI;
  Ref<Toggle> fullscreenToggle;
  Ref<Dropdown> resolutionDropdown;
  Ref<Dropdown> vSyncDropdown;
  Ref<Dropdown> antialiasingDropdown;
  Ref<Dropdown> textureQualityDropdown;
  Ref<Slider> musicVolumeSlider;
  Ref<AudioSource> MapAudio;  // "Map Sound" when not set
  Ref<Button> applyButton;
  Ref<GameObject> GameModeWindow;  // menu scene only
  Ref<Button> btnPause;            // "Canvas/UI/PauseBtn"
  Ref<GameObject> ReviewWindow;
  Ref<FirstPersonController> FPS;
  GameSettings gameSettings;
  std::vector<Resolution> resolutions;

  void Awake() override;
  void OnEnable() override;
  void Start() override;
  void Update() override;

  void Options();
  void CloseOptions();
  void News();
  void CloseNews();
  void StartGame();
  void MoreGames();
  void PlayAgain() override;
  void Exit();
  void Continue();
  void QuitGame() override;
  void OnApplyButtonClick();
  void OnPause();

  // The option handlers; the scene decides which widget events reach them.
  void OnFullscreenToggle();
  void OnResolutionChange();
  void OnTextureQualityChange();
  void OnAntialiasingChange();
  void OnVSyncChange();
  void OnMusicVolumeChange();
  // False (one log line) when the file could not be written; the record stays.
  bool SaveSettings();
  void LoadSettings();

 private:
  // The pause state flipped by the back button and the pause button alike.
  void TogglePause();
  void SetMonsterPaused(bool paused) const;
  // The pointer is captured for looking only while the match is being played.
  void MirrorPointerCapture() const;
  // Won (pages, rescue or hunt) or lost: the win panel or the death menu is up for good.
  bool MatchOver() const;
  // The options panel's widgets show what the engine uses now.
  void ShowCurrentOptions();
  GameObject* InGameMenuPanel() const;

  Ref<PlayerBehaviour> _player;
  Ref<FocusScope> pauseScope_;  // the pause and death menu's
  bool _menuScene = false;

  // The menu scene's steps (menus/menu_in_game_menu_scene.cpp): back from a numbered
  // level, 0.6 s after the menu starts, open the mode window on its level list.
  Routine LevelModeCheck();
};
