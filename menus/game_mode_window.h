#pragma once
// The menu's window from which every match starts: three page buttons over four pages
// (game modes, levels, online, and the bonuses page with the Play button). The hunt
// mode, the friendly monster skin and the in-level map are unlocked by a rewarded ad
// watched to the end; the first default match ever is preceded by an interstitial.
// While the window is open the rest of the menu is hidden.

#include <vector>

#include "core/lobby_window_control.h"
#include "platform/ads.h"
#include "platform/ref.h"
#include "platform/routine.h"
#include "platform/scene.h"
#include "platform/ui.h"

enum class GameType : int { Default = 0, Hunt = 1, Online = 2 };
enum class AdType : int { Mode = 0, Skin = 1, First = 2, Map = 3 };

namespace mode_colors {
inline constexpr Color kSelectedPage{0.26f, 0.26f, 0.26f, 1};
inline constexpr Color kChosen{255 / 255.0f, 132 / 255.0f, 16 / 255.0f, 1};
inline constexpr Color kLocked{0, 1, 0, 1};
inline constexpr Color kPlain{1, 1, 1, 1};
}  // namespace mode_colors

class GameModeWindow final : public Component, public AdListener {
 public:
  static inline Ref<GameModeWindow> instance;

  std::vector<Ref<GameObject>> OtherUI;
  Ref<Button> HuntModeButton;
  Ref<Button> PlayDefModeButton;
  Ref<Button> CloseButton;
  Ref<Text> HuntText;
  Ref<Toggle> _practiceToggle;
  Ref<Button> FriendlySkin;
  Ref<Button> ScarySkin;
  Ref<Text> FriendlySkinText;
  Ref<Text> ScaryText;
  Ref<Toggle> _scaryToggle;
  Ref<GameObject> AdWindow;
  Ref<Button> MapButton;  // its first child carries the label
  std::string myPlacementId{kRewardedPlacement};
  AdType _adType = AdType::Mode;
  GameType _currentGameType = GameType::Default;
  Ref<GameObject> GameModesWindow;
  Ref<GameObject> LevelsWindow;
  Ref<GameObject> BonusesWindow;
  Ref<GameObject> OnlineWindowGO;
  Ref<Button> GameModesButton;
  Ref<Button> LevelsButton;
  Ref<Button> BonusesButton;
  Ref<Button> MultiplayerButton;
  Ref<Button> PlayButton;

  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  void Show();
  void OnLevels();
  GameType GetCurrentGameType() const { return _currentGameType; }
  void CloseAdWindow();

  void OnAdReady(std::string_view placementId) override {}
  void OnAdError(std::string_view message) override {}
  void OnAdStart(std::string_view placementId) override {}
  void OnAdFinish(std::string_view placementId, ShowResult result) override;

  // The handlers the first frame attaches; public so that the keys' back step and the
  // tests can reach them as the buttons do.
  void OnGameMode();
  void OnBonuses();
  void OnOnline();
  void OnPlayDefMode();
  void OnPlayHuntMode();
  void Play();
  void OnClickScary();
  void OnClickFriendlySkin();
  void OnMapButton();
  void OnPracticeToggle(bool isOn);
  void OnScaryToggle(bool isOn);
  void OnClose();

 private:
  Routine CloseRoutine();
  void SetOtherUI(bool active);
  void SetMapLabel(std::string_view key);
  void StartChosenMatch();
  // A locked item's button: the rewarded ad for `type` (with its analytics event), or the
  // ad notice while the ad service is not up.
  void RequestUnlock(AdType type, std::string_view event);
  bool listening_ = false;
  bool closing_ = false;
  // An ad this window asked for and has not heard the end of. Every listener hears of
  // every ad (the options' interstitial, a level's), and `_adType` keeps its value past
  // the ad it was set for: without this, their end would unlock the last thing asked for.
  bool awaitingAd_ = false;
};
