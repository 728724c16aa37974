#include "menus/menu_in_game.h"

#include <cmath>
#include <string>

#include "core/player_options.h"
#include "core/scene_flow.h"
#include "core/scene_list.h"
#include "menus/control_options.h"
#include "menus/key_rebind_button.h"
#include "platform/ads.h"
#include "platform/analytics.h"
#include "platform/application.h"
#include "platform/controls.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "player/first_person_controller.h"
#include "player/player_behaviour.h"
#include "world/ai_controller.h"

namespace {

Button* ButtonAt(GameObject* parent, const char* name) {
  return parent ? parent->transform().FindComponent<Button>(name) : nullptr;
}

void SetActive(GameObject* go, bool on) {
  if (go) go->SetActive(on);
}

}  // namespace

void MenuInGame::Awake() {
  if (!MapAudio) {
    if (GameObject* mapSound = Find("Map Sound")) MapAudio = mapSound->GetComponent<AudioSource>();
  }
  if (!MainCanvas) MainCanvas = Find("Canvas");
  if (!btnPause) {
    if (GameObject* pause = Find("Canvas/UI/PauseBtn")) btnPause = pause->GetComponent<Button>();
  }
  FPS = GetComponent<FirstPersonController>();
  _player = GetComponent<PlayerBehaviour>();
  _menuScene = SceneManager::GetActiveScene().buildIndex() == scenes::kMenu;
  Application::SetTargetFrameRate(45);
  // Bindings, dead zone and brightness are the engine's, not a component's: every menu
  // hands the stored choices over again, so a change made in the menu counts here.
  control_options::ApplyStoredOptions();

  if (_menuScene) return;

  if (!btnPause) {
    if (GameObject* canvas = MainCanvas.get()) {
      btnPause = canvas->transform().FindComponent<Button>("UI/PauseBtn");
    }
  }
  // The buttons are the HUD's and outlive this menu: a click after it is gone does nothing.
  const Ref<MenuInGame> self(*this);
  const auto bind = [self](Button* button, void (MenuInGame::*handler)()) {
    if (button)
      button->onClick.Add([self, handler] {
        if (self) (self.get()->*handler)();
      });
  };
  bind(btnPause.get(), &MenuInGame::OnPause);
  GameObject* panel = InGameMenuPanel();
  bind(ButtonAt(panel, "ExitBtn"), &MenuInGame::Exit);
  bind(ButtonAt(panel, "QuitBtn"), &MenuInGame::QuitGame);
  bind(ButtonAt(panel, "ContinueBtn"), &MenuInGame::Continue);
  bind(ButtonAt(panel, "OptionsBtn"), &MenuInGame::Options);

  // The keys stay on the pause or death menu and on the win panel while they are up,
  // not on the HUD's buttons beneath them.
  const auto scope = [](GameObject* window, const char* first) -> FocusScope* {
    if (!window) return nullptr;
    FocusScope* s = window->GetComponent<FocusScope>();
    if (!s) s = &window->AddComponent<FocusScope>();
    if (!s->firstSelected) s->firstSelected = ButtonAt(window, first);
    return s;
  };
  pauseScope_ = scope(panel, "ContinueBtn");
  if (PlayerBehaviour* player = _player.get()) scope(player->finishedGameUI.get(), "PlayAgainBtn");

  // The player's view follows the field-of-view option.
  if (Camera* camera = GetComponentInChildren<Camera>()) camera->fieldOfView = player_options::FieldOfView();
}

void MenuInGame::OnEnable() {
  gameSettings = GameSettings{};
  LoadSettings();
}

void MenuInGame::Start() {
  if (SceneManager::GetActiveScene().name().starts_with("Menu")) StartRoutine(LevelModeCheck());
}

void MenuInGame::Update() {
  if (_menuScene) return;
  PlayerBehaviour* player = _player.get();
  if (!player) return;

  // Once the match is over (won by the pages, the rescue or the hunt, or lost: the
  // win or death step has run) back does nothing: unpausing would hand the controller
  // and the monster back to a player standing on the win panel. A key table cell
  // waiting for a key takes Escape as "never mind".
  const bool over = MatchOver();
  if (Controls::backDown() && player->health > 0 && !over && !KeyRebindButton::AnyWaiting()) {
    GameObject* options = OptionsUI.get();
    if (options && options->activeSelf()) {
      // Back out of the options to the pause menu; the match stays paused.
      CloseOptions();
    } else {
      TogglePause();
    }
  }
  // The win and death steps switch the controller off; handing it back here every
  // frame would undo them, and which of the two ran first would decide.
  if (FirstPersonController* fpc = FPS.get()) fpc->SetEnabled(!over && !player->paused);
  // On the death menu the keys start on play again: continue is not usable there.
  if (player->isDeath)
    if (FocusScope* scope = pauseScope_.get(); scope && scope->firstSelected.get() != player->playAgainBtn.get())
      scope->firstSelected = player->playAgainBtn.get();
  MirrorPointerCapture();
}

bool MenuInGame::MatchOver() const {
  const PlayerBehaviour* player = _player.get();
  if (!player) return false;
  const GameObject* finished = player->finishedGameUI.get();
  return player->isDeath || player->isWin || player->collectedPages > 7 || (finished && finished->activeInHierarchy());
}

GameObject* MenuInGame::InGameMenuPanel() const {
  if (GameObject* canvas = MainCanvas.get())
    if (Transform* t = canvas->transform().Find("InGameMenuPanel")) return &t->gameObject();
  return Find("InGameMenuPanel");
}

void MenuInGame::SetMonsterPaused(bool paused) const {
  if (AiController* monster = FindObjectOfType<AiController>()) monster->SetPause(paused);
}

void MenuInGame::TogglePause() {
  PlayerBehaviour* player = _player.get();
  if (!player) return;
  GameObject* panel = InGameMenuPanel();
  if (panel) panel->SetActive(!panel->activeSelf());
  player->paused = !player->paused;
  SetMonsterPaused(player->paused);
  // The pause button comes back whichever way the pause ended, or a touch player who
  // resumed with the back button could never pause again.
  if (Button* pause = btnPause.get()) pause->gameObject().SetActive(!(panel && panel->activeSelf()));
}

void MenuInGame::MirrorPointerCapture() const {
  const PlayerBehaviour* player = _player.get();
  // The pause menu, the options and the death menu set the paused flag; each needs the
  // pointer for its buttons, and so does the win panel.
  // The win panel leaves the flag alone, so it is asked for as well.
  const bool play = player && !player->paused && player->health > 0 && !MatchOver();
  if (Controls::lookCaptured() != play) Controls::SetLookCaptured(play);
  if (Cursor::visible() == play) Cursor::SetVisible(!play);
}

void MenuInGame::OnPause() {
  TogglePause();
  if (Button* pause = btnPause.get()) pause->gameObject().SetActive(false);
}

void MenuInGame::Continue() {
  if (PlayerBehaviour* player = _player.get()) player->paused = false;
  SetMonsterPaused(false);
  SetActive(InGameMenuPanel(), false);
  if (Button* pause = btnPause.get()) pause->gameObject().SetActive(true);
}

// ---------------------------------------------------------------------------
// Options

void MenuInGame::Options() {
  if (!_menuScene)
    if (PlayerBehaviour* player = _player.get()) player->paused = true;
  SetActive(InGameMenuPanel(), false);
  ShowCurrentOptions();
  SetActive(OptionsUI.get(), true);
}

void MenuInGame::CloseOptions() {
  SetActive(InGameMenuPanel(), true);
  SetActive(OptionsUI.get(), false);
}

void MenuInGame::ShowCurrentOptions() {
  if (Toggle* t = fullscreenToggle.get()) t->SetIsOnWithoutNotify(Screen::fullScreen());
  if (Dropdown* d = resolutionDropdown.get()) {
    const Resolution now = Screen::currentResolution();
    for (size_t i = 0; i < resolutions.size(); ++i)
      if (resolutions[i].width == now.width && resolutions[i].height == now.height)
        d->SetValueWithoutNotify(static_cast<int>(i));
  }
  if (Dropdown* d = vSyncDropdown.get()) d->SetValueWithoutNotify(QualitySettings::vSyncCount());
  if (Dropdown* d = antialiasingDropdown.get()) {
    int index = 0;
    while ((2 << index) <= QualitySettings::antiAliasing()) ++index;
    d->SetValueWithoutNotify(index);
  }
  if (Dropdown* d = textureQualityDropdown.get()) d->SetValueWithoutNotify(QualitySettings::masterTextureLimit());
  if (Slider* s = musicVolumeSlider.get())
    if (AudioSource* music = MapAudio.get()) s->SetValueWithoutNotify(music->volume());
}

void MenuInGame::OnFullscreenToggle() {
  const Toggle* t = fullscreenToggle.get();
  if (!t) return;
  Screen::SetFullScreen(t->isOn());
  gameSettings.fullscren = t->isOn();
}

void MenuInGame::OnResolutionChange() {
  const Dropdown* d = resolutionDropdown.get();
  if (!d) return;
  const int index = d->value();
  if (index < 0 || index >= static_cast<int>(resolutions.size())) return;
  const Resolution& r = resolutions[static_cast<size_t>(index)];
  Screen::SetResolution(r.width, r.height, Screen::fullScreen());
  gameSettings.resolutionsIndex = index;
}

void MenuInGame::OnTextureQualityChange() {
  const Dropdown* d = textureQualityDropdown.get();
  if (!d) return;
  gameSettings.textureQuality = d->value();
  QualitySettings::SetMasterTextureLimit(d->value());
}

void MenuInGame::OnAntialiasingChange() {
  const Dropdown* d = antialiasingDropdown.get();
  if (!d) return;
  const int samples = 1 << std::clamp(d->value(), 0, 4);
  gameSettings.antialiasing = samples;
  QualitySettings::SetAntiAliasing(samples);
}

void MenuInGame::OnVSyncChange() {
  const Dropdown* d = vSyncDropdown.get();
  if (!d) return;
  gameSettings.vSync = d->value();
  QualitySettings::SetVSyncCount(d->value());
}

void MenuInGame::OnMusicVolumeChange() {
  const Slider* s = musicVolumeSlider.get();
  AudioSource* music = MapAudio.get();
  if (!s || !music) return;
  music->SetVolume(s->value());
  gameSettings.musicVolume = music->volume();
}

bool MenuInGame::SaveSettings() {
  std::string error;
  const auto file = Application::persistentDataPath() / kGameSettingsRelativePath;
  if (WriteGameSettings(gameSettings, file, error)) return true;
  // The record stays in memory and the options already took effect; the game goes on.
  Log::Warning("MENU: the settings file was not written: " + error);
  return false;
}

void MenuInGame::LoadSettings() { Screen::SetFullScreen(gameSettings.fullscren); }

void MenuInGame::OnApplyButtonClick() {
  Analytics().CustomEvent("SupportAd");
  Ads().Show();
  CloseOptions();
}

// ---------------------------------------------------------------------------
// News and leaving

void MenuInGame::News() { SetActive(NewsWindow.get(), true); }
void MenuInGame::CloseNews() { SetActive(NewsWindow.get(), false); }
void MenuInGame::MoreGames() { Application::OpenURL(Settings().developerPageUrl); }
void MenuInGame::PlayAgain() { scene_flow::PlayAgain(); }
void MenuInGame::Exit() { scene_flow::ExitToMenu(); }
void MenuInGame::QuitGame() { scene_flow::QuitGame(); }
