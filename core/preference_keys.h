#pragma once
// Every key the game keeps in the PreferenceStore, with the kind it is always read and
// written with. Defaults are deliberately not here: each reader names its own, and
// several readers of one key use different ones ("Sens" reads 0.15, 5 or 0.1).

#include <string>
#include <string_view>

#include "platform/prefs.h"

template <class T>
struct PrefKey {
  std::string_view name;
};

namespace keys {
// First run and consent
inline constexpr PrefKey<int> kConsent{"consent"};
inline constexpr PrefKey<int> kConsentResult{"consentResult"};
// Menu unlocks and options
inline constexpr PrefKey<int> kPractice{"Practice"};
inline constexpr PrefKey<int> kScaryMode{"ScaryMode"};
inline constexpr PrefKey<int> kIsScary{"IsScary"};
inline constexpr PrefKey<int> kIsScaryUnlocked{"IsScaryUnlocked"};
inline constexpr PrefKey<int> kNewGameMode{"NewGameMode"};
inline constexpr PrefKey<int> kMap{"map"};
inline constexpr PrefKey<int> kMapEnabled{"mapEnabled"};
inline constexpr PrefKey<int> kFirstAd{"FirstAd"};
inline constexpr PrefKey<int> kMenuCount{"MenuCount"};
inline constexpr PrefKey<int> kFps{"FPS"};
inline constexpr PrefKey<float> kSens{"Sens"};
inline constexpr PrefKey<int> kFirstSetup{"FirstSetup"};
inline constexpr PrefKey<int> kMusic{"Music"};
// Online lobby choices
inline constexpr PrefKey<std::string> kOnlineNickname{"OnlineNickname"};
inline constexpr PrefKey<int> kImposterCount{"ImposterCount"};
inline constexpr PrefKey<int> kDisableLighting{"DisableLighting"};
inline constexpr PrefKey<int> kOnlineMapDisabled{"OnlineMapDisabled"};
// The options panel's own choices beyond the menu widgets'. Their readers, with the
// defaults that keep the game as it plays without them, are core/player_options.h.
inline constexpr PrefKey<float> kFieldOfView{"FieldOfView"};
inline constexpr PrefKey<float> kBrightness{"Brightness"};
inline constexpr PrefKey<float> kSensHorizontal{"SensHorizontal"};  // times "Sens"
inline constexpr PrefKey<float> kSensVertical{"SensVertical"};      // times "Sens"
inline constexpr PrefKey<int> kInvertLook{"InvertLook"};
inline constexpr PrefKey<float> kStickDeadZone{"StickDeadZone"};
inline constexpr PrefKey<int> kSoundCaptions{"SoundCaptions"};
inline constexpr PrefKey<int> kFewerScares{"FewerScares"};
// The HUD's touch controls: 0 (or never written) shown where touch is used, 1 always
// shown, 2 never (scenes/touch_controls.h).
inline constexpr PrefKey<int> kTouchControls{"TouchControls"};
// One per rebindable action: "Binding.interact" holds "E,F|A" (up to two key names, then
// a gamepad button's name after the bar; either side may be empty).
inline constexpr std::string_view kBindingPrefix = "Binding.";

// "MenuCount" holds one of these two.
inline constexpr int kMenuCountReviewDue = 1;
inline constexpr int kMenuCountReviewAnswered = 10;
}  // namespace keys

// Typed access: a key can only be used with its own kind.
inline int ReadPref(PrefKey<int> key, int defaultValue) { return Prefs().GetInt(key.name, defaultValue); }
inline float ReadPref(PrefKey<float> key, float defaultValue) { return Prefs().GetFloat(key.name, defaultValue); }
inline std::string ReadPref(PrefKey<std::string> key, std::string_view defaultValue) {
  return Prefs().GetString(key.name, defaultValue);
}
inline void WritePref(PrefKey<int> key, int value) { Prefs().SetInt(key.name, value); }
inline void WritePref(PrefKey<float> key, float value) { Prefs().SetFloat(key.name, value); }
inline void WritePref(PrefKey<std::string> key, std::string_view value) { Prefs().SetString(key.name, value); }
inline bool HasPref(PrefKey<std::string> key) { return Prefs().HasKey(key.name); }

// Level progress is kept under the name of the scene whose crewmate was rescued, so a
// level's key is its scene name ("Level 2" for level 2).
std::string LevelProgressKey(int level);
