/*
 * Runs the menu window where the player picks a mode, skin and map and starts a match. Preferences
 * hold the lasting choices: Start paints the buttons from them, and the handlers write them and
 * repaint what changed. A locked item goes through RequestUnlock, which notes what was asked for
 * and shows an ad; OnAdFinish grants it later. Choosing a mode sets _currentGameType and leads to
 * the bonuses page, where Play reads it. Closing while connected waits for the lobby to leave its
 * room.
 */
#include "menus/game_mode_window.h"

#include "core/preference_keys.h"
#include "core/scene_list.h"
#include "platform/analytics.h"
#include "platform/i18n.h"
#include "platform/log.h"
#include "platform/network.h"

namespace {

// Like the other helpers here, it skips an unset reference, so a scene may leave a widget out.
void Paint(const Ref<Button>& button, Color color) {
  if (!button) return;
  if (Image* image = button->GetComponent<Image>()) image->color = color;
}

void Label(const Ref<Text>& text, std::string_view key) {
  if (text) text->text = Tr(key);
}

void SetActive(const Ref<GameObject>& go, bool active) {
  if (go) go->SetActive(active);
}

void SetButtonActive(const Ref<Button>& button, bool active) {
  if (button) button->gameObject().SetActive(active);
}

// The button stays visible and merely stops taking clicks, unlike SetButtonActive, which hides it.
void SetClickable(const Ref<Button>& button, bool clickable) {
  if (button) button->interactable = clickable;
}

// False when no network service is installed. `ready` asks the stricter question, whether the
// connection can be used yet.
bool Connected(bool ready) {
  const NetworkService* net = InstalledNetwork();
  return net && (ready ? net->isConnectedAndReady() : net->isConnected());
}

}  // namespace

void GameModeWindow::Awake() {
  // The first window to wake takes the shared reference; a later one leaves it alone while it is
  // still set.
  if (!instance) instance = Ref<GameModeWindow>(this);
}

void GameModeWindow::Start() {
  Ads().AddListener(this);
  // Start may not have run when the window is destroyed, so OnDestroy removes the listener only if
  // this was set.
  listening_ = true;

  // Before the handlers are attached, so setting them writes nothing back.
  if (_practiceToggle) _practiceToggle->SetIsOnWithoutNotify(ReadPref(keys::kPractice, 0) == 1);
  if (_scaryToggle) _scaryToggle->SetIsOnWithoutNotify(ReadPref(keys::kScaryMode, 0) == 1);

  const Ref<GameModeWindow> self(this);
  // The handlers hold a Ref instead of `this`, so a click arriving after the window is gone does
  // nothing.
  const auto bind = [self](const Ref<Button>& button, void (GameModeWindow::*handler)()) {
    if (button)
      button->onClick.Add([self, handler] {
        if (self) (self.get()->*handler)();
      });
  };
  bind(GameModesButton, &GameModeWindow::OnGameMode);
  bind(LevelsButton, &GameModeWindow::OnLevels);
  bind(BonusesButton, &GameModeWindow::OnBonuses);
  Paint(GameModesButton, mode_colors::kSelectedPage);
  bind(PlayButton, &GameModeWindow::Play);

  if (ReadPref(keys::kNewGameMode, 0) == 1) {
    Label(HuntText, "Play");
    Paint(HuntModeButton, mode_colors::kPlain);
  } else {
    Label(HuntText, "playad");
    Paint(HuntModeButton, mode_colors::kLocked);
  }

  // Paints the friendly skin by whether it is unlocked; the block after this one paints over it if
  // it is the skin in use.
  if (ReadPref(keys::kIsScaryUnlocked, 0) == 1) {
    Label(FriendlySkinText, "Choose");
    Paint(FriendlySkin, mode_colors::kPlain);
  } else {
    Label(FriendlySkinText, "skinUnlock");
    Paint(FriendlySkin, mode_colors::kLocked);
  }

  // A new player has no stored choice and starts with the scary skin as the current one.
  if (ReadPref(keys::kIsScary, 1) == 1) {
    Paint(ScarySkin, mode_colors::kChosen);
    Label(ScaryText, "Current");
  } else if (ReadPref(keys::kIsScaryUnlocked, 1) == 1) {
    Paint(FriendlySkin, mode_colors::kChosen);
    Label(FriendlySkinText, "Current");
    Label(ScaryText, "Choose");
  }

  // Two preferences are at work: kMap says whether the map is unlocked, kMapEnabled whether an
  // unlocked map is switched on.
  if (ReadPref(keys::kMap, 0) == 1) {
    if (ReadPref(keys::kMapEnabled, 0) != 0) {
      SetMapLabel("desable");
      Paint(MapButton, mode_colors::kChosen);
    } else {
      SetMapLabel("enable");
      Paint(MapButton, mode_colors::kPlain);
    }
  } else {
    SetMapLabel("skinUnlock");
  }

  bind(MapButton, &GameModeWindow::OnMapButton);
  bind(ScarySkin, &GameModeWindow::OnClickScary);
  bind(FriendlySkin, &GameModeWindow::OnClickFriendlySkin);
  if (_practiceToggle)
    _practiceToggle->onValueChanged.Add([self](bool on) {
      if (self) self->OnPracticeToggle(on);
    });
  if (_scaryToggle)
    _scaryToggle->onValueChanged.Add([self](bool on) {
      if (self) self->OnScaryToggle(on);
    });
  bind(HuntModeButton, &GameModeWindow::OnPlayHuntMode);
  bind(PlayDefModeButton, &GameModeWindow::OnPlayDefMode);
  bind(MultiplayerButton, &GameModeWindow::OnOnline);
  bind(CloseButton, &GameModeWindow::OnClose);
}

// Tied to enabling and disabling, so the rest of the menu comes back however this window is
// hidden.
void GameModeWindow::OnEnable() { SetOtherUI(false); }

void GameModeWindow::OnDisable() { SetOtherUI(true); }

void GameModeWindow::OnDestroy() {
  if (listening_) Ads().RemoveListener(this);
  listening_ = false;
}

void GameModeWindow::SetOtherUI(bool active) {
  for (const Ref<GameObject>& go : OtherUI)
    // The scene going away takes the window with it; nothing needs showing then.
    if (go && !go->isDestroying() && !gameObject().isDestroying()) go->SetActive(active);
}

void GameModeWindow::SetMapLabel(std::string_view key) {
  // The label is expected on the button's first child; a button without children is left as it is.
  if (!MapButton || MapButton->transform().childCount() == 0) return;
  if (Text* label = MapButton->transform().GetChild(0).gameObject().GetComponent<Text>()) label->text = Tr(key);
}

// ---------------------------------------------------------------------------
// Pages

void GameModeWindow::Show() {
  gameObject().SetActive(true);
  // OnBonuses hides these three buttons, so they have to be brought back before the first page is
  // shown.
  SetButtonActive(GameModesButton, true);
  SetButtonActive(LevelsButton, true);
  SetButtonActive(MultiplayerButton, true);
  SetClickable(MultiplayerButton, true);
  OnGameMode();
}

void GameModeWindow::OnGameMode() {
  Paint(GameModesButton, mode_colors::kSelectedPage);
  Paint(LevelsButton, mode_colors::kPlain);
  Paint(MultiplayerButton, mode_colors::kPlain);
  SetClickable(MultiplayerButton, true);
  SetActive(GameModesWindow, true);
  SetActive(OnlineWindowGO, false);
  SetActive(LevelsWindow, false);
  SetActive(BonusesWindow, false);
  // Leaving the online page this way also takes the player out of the lobby.
  if (Connected(true))
    if (LobbyWindowControl* lobby = LobbyWindowControl::Current()) lobby->Exit();
}

void GameModeWindow::OnLevels() {
  Paint(GameModesButton, mode_colors::kPlain);
  Paint(LevelsButton, mode_colors::kSelectedPage);
  Paint(MultiplayerButton, mode_colors::kPlain);
  SetClickable(MultiplayerButton, true);
  SetActive(GameModesWindow, false);
  SetActive(OnlineWindowGO, false);
  SetActive(LevelsWindow, true);
  SetActive(BonusesWindow, false);
  if (Connected(false))
    if (LobbyWindowControl* lobby = LobbyWindowControl::Current()) lobby->Exit();
}

void GameModeWindow::OnOnline() {
  _currentGameType = GameType::Online;
  Paint(GameModesButton, mode_colors::kPlain);
  Paint(LevelsButton, mode_colors::kPlain);
  Paint(MultiplayerButton, mode_colors::kSelectedPage);
  // Unclickable while its own page is open, so a second click cannot open the lobby again; the
  // mode and level pages make it clickable once more.
  SetClickable(MultiplayerButton, false);
  SetActive(GameModesWindow, false);
  SetActive(LevelsWindow, false);
  SetActive(BonusesWindow, false);
  SetActive(OnlineWindowGO, true);
  if (LobbyWindowControl* lobby = LobbyWindowControl::Current()) lobby->Open();
}

void GameModeWindow::OnBonuses() {
  Paint(GameModesButton, mode_colors::kPlain);
  Paint(LevelsButton, mode_colors::kPlain);
  // The page buttons go away for this last step before Play; Show brings them back.
  SetButtonActive(GameModesButton, false);
  SetButtonActive(LevelsButton, false);
  SetButtonActive(MultiplayerButton, false);
  SetActive(BonusesWindow, true);
  SetActive(GameModesWindow, false);
  SetActive(LevelsWindow, false);
}

void GameModeWindow::OnPlayDefMode() {
  _currentGameType = GameType::Default;
  OnBonuses();
}

void GameModeWindow::OnPlayHuntMode() {
  _currentGameType = GameType::Hunt;
  if (ReadPref(keys::kNewGameMode, 0) == 1) {
    OnBonuses();
  } else {
    RequestUnlock(AdType::Mode, "ModeUnlock");
  }
}

void GameModeWindow::CloseAdWindow() { SetActive(AdWindow, false); }

// ---------------------------------------------------------------------------
// Play

void GameModeWindow::StartChosenMatch() {
  // The event is named after the practice setting at the moment the match starts. For an online
  // game type no scene is loaded below.
  Analytics().CustomEvent(ReadPref(keys::kPractice, 0) == 1 ? "StartPractice" : "Start");
  if (_currentGameType == GameType::Hunt) SceneManager::LoadScene(scenes::kGameModeHunt);
  else if (_currentGameType == GameType::Default) SceneManager::LoadScene(scenes::kGameMode);
}

void GameModeWindow::Play() {
  WritePref(keys::kMenuCount, keys::kMenuCountReviewDue);
  switch (_currentGameType) {
    case GameType::Hunt:
      Analytics().CustomEvent("StartHuntMode");
      // The hunt mode is not played as practice, so a practice setting left on is cleared before
      // the scene loads.
      WritePref(keys::kPractice, 0);
      SceneManager::LoadScene(scenes::kGameModeHunt);
      break;
    case GameType::Default:
      // The first default match is preceded by an ad; once kFirstAd is set, later ones start at
      // once.
      if (ReadPref(keys::kFirstAd, 0) != 0) {
        StartChosenMatch();
      } else {
        // The match starts when this ad ends, however it ends.
        awaitingAd_ = true;
        Ads().Show();
        // Written when the ad is asked for, not when it ends, so a skipped or failed ad is not
        // asked for again at the next match.
        WritePref(keys::kFirstAd, 1);
        Analytics().CustomEvent("FirstAd");
        _adType = AdType::First;
      }
      break;
    // Nothing to load here: an online match is left to the lobby.
    case GameType::Online: break;
  }
}

// ---------------------------------------------------------------------------
// Skins and the map

void GameModeWindow::OnClickScary() {
  WritePref(keys::kIsScary, 1);
  Label(FriendlySkinText, "Choose");
  Label(ScaryText, "Current");
  Paint(ScarySkin, mode_colors::kChosen);
  Paint(FriendlySkin, mode_colors::kPlain);
}

void GameModeWindow::OnClickFriendlySkin() {
  // While locked, a click asks for the unlocking ad and leaves the current skin alone. The unlock
  // itself does not choose the skin; that takes another click.
  if (ReadPref(keys::kIsScaryUnlocked, 0) != 1) {
    RequestUnlock(AdType::Skin, "SkinUnlock");
    return;
  }
  WritePref(keys::kIsScary, 0);
  Label(ScaryText, "Choose");
  Label(FriendlySkinText, "Current");
  Paint(FriendlySkin, mode_colors::kChosen);
  Paint(ScarySkin, mode_colors::kPlain);
}

// A locked map asks for its ad. An unlocked one is switched on or off, with the label naming what
// the next click will do.
void GameModeWindow::OnMapButton() {
  if (ReadPref(keys::kMap, 0) != 1) {
    RequestUnlock(AdType::Map, "MapUnlock");
    return;
  }
  if (ReadPref(keys::kMapEnabled, 0) != 0) {
    WritePref(keys::kMapEnabled, 0);
    SetMapLabel("enable");
    Paint(MapButton, mode_colors::kPlain);
  } else {
    WritePref(keys::kMapEnabled, 1);
    SetMapLabel("desable");
    Paint(MapButton, mode_colors::kChosen);
  }
}

void GameModeWindow::OnPracticeToggle(bool isOn) { WritePref(keys::kPractice, isOn ? 1 : 0); }

void GameModeWindow::OnScaryToggle(bool isOn) { WritePref(keys::kScaryMode, isOn ? 1 : 0); }

void GameModeWindow::RequestUnlock(AdType type, std::string_view event) {
  // Without an ad service the notice window opens and nothing is left pending, so a later ad event
  // cannot unlock anything by this request.
  if (!Ads().isInitialized()) {
    SetActive(AdWindow, true);
    return;
  }
  // Both fields are set before the ad is shown, because OnAdFinish relies on them to know what was
  // asked for.
  _adType = type;
  awaitingAd_ = true;
  Analytics().CustomEvent(event);
  Ads().Show(myPlacementId);
}

// ---------------------------------------------------------------------------
// The ad's end

void GameModeWindow::OnAdFinish(std::string_view placementId, ShowResult result) {
  // Only the end of the ad this window asked for counts: an unlock only from its
  // rewarded placement, whatever else was on screen meanwhile.
  if (!awaitingAd_) return;
  // The first ad is shown without a placement of this window's own, so its id is not compared.
  if (_adType != AdType::First && placementId != myPlacementId) return;
  // Cleared before anything is granted, so one request is answered once even if the end is
  // reported again.
  awaitingAd_ = false;
  // Only an ad watched to the end unlocks; a skipped or failed one changes nothing.
  if (result == ShowResult::Finished) {
    switch (_adType) {
      case AdType::Map:
        WritePref(keys::kMap, 1);
        // The map is unlocked but still off; the player's next click on the button switches it on.
        WritePref(keys::kMapEnabled, 0);
        SetMapLabel("enable");
        Paint(MapButton, mode_colors::kPlain);
        Log::Info("MENU: the map is unlocked");
        break;
      case AdType::Skin:
        WritePref(keys::kIsScaryUnlocked, 1);
        Label(FriendlySkinText, "Choose");
        Paint(FriendlySkin, mode_colors::kPlain);
        Log::Info("MENU: the friendly skin is unlocked");
        break;
      case AdType::Mode:
        WritePref(keys::kNewGameMode, 1);
        Label(HuntText, "Play");
        Paint(HuntModeButton, mode_colors::kPlain);
        Log::Info("MENU: the hunt mode is unlocked");
        break;
      case AdType::First: break;
    }
  }
  // Stands outside the test for a finished ad, so the match also starts after a skipped or failed
  // one.
  if (_adType == AdType::First) StartChosenMatch();
}

// ---------------------------------------------------------------------------
// Closing

void GameModeWindow::OnClose() {
  // A second click while the lobby is still leaving would otherwise call Exit again and start a
  // second routine.
  if (closing_) return;
  // The lobby stays null when there is no connection, and also when connected without a lobby
  // window; in both cases the window closes at once.
  LobbyWindowControl* lobby = Connected(false) ? LobbyWindowControl::Current() : nullptr;
  if (!lobby) {
    SetOtherUI(true);
    gameObject().SetActive(false);
    return;
  }
  // Connected: the lobby leaves its room first, and the menu comes back after.
  closing_ = true;
  lobby->Exit();
  StartRoutine(CloseRoutine());
}

Routine GameModeWindow::CloseRoutine() {
  // The lobby is looked up afresh at each check, since it may be gone before it has left the room;
  // a missing lobby ends the wait too.
  co_await WaitUntil{[] {
    const LobbyWindowControl* l = LobbyWindowControl::Current();
    return !l || !l->inRoom();
  }};
  // The window is hidden, not destroyed, so without this reset it could not be closed again after
  // its next showing.
  closing_ = false;
  SetOtherUI(true);
  gameObject().SetActive(false);
}
