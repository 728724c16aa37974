/*
 * Turns stored preferences into values the game can use directly. Each reader fetches its key and
 * checks it; a rejected value goes through ReportBadPreference, which consults a shared set of
 * reported keys before logging, and the reader's default is returned. LookSensitivity combines the
 * checked pieces into one vector.
 */
#include "core/player_options.h"

#include <cmath>
#include <set>
#include <string>

#include "core/preference_keys.h"
#include "platform/log.h"
#include "platform/prefs.h"

namespace player_options {

namespace {

// Read every frame by the look, so a bad value must not fill the log.
std::set<std::string, std::less<>>& Reported() {
  static std::set<std::string, std::less<>> keys;
  return keys;
}

// Rejects instead of clamping, with both bounds allowed: a stored field of view of 120 reads as
// 65, not 100. A missing key sends `fallback` through the same check, but it is returned either
// way.
float Ranged(PrefKey<float> key, float fallback, float lo, float hi) {
  const float v = Prefs().GetFloat(key.name, fallback);
  if (std::isfinite(v) && v >= lo && v <= hi) return v;
  ReportBadPreference(key.name, "out of range");
  return fallback;
}

}  // namespace

void ReportBadPreference(std::string_view key, std::string_view what) {
  // emplace reports false for a key already in the set, so a second problem with that key stays
  // silent even if `what` differs.
  if (!Reported().emplace(key).second) return;
  Log::Warning("PREFS: \"" + std::string(key) + "\" is " + std::string(what) + "; using its default");
}

void ForgetReportedPreferences() { Reported().clear(); }

bool ReadFlag(std::string_view key) {
  const int v = Prefs().GetInt(key, 0);
  if (v == 0 || v == 1) return v == 1;
  ReportBadPreference(key, "not 0 or 1");
  return false;
}

float Sensitivity(float readerDefault) {
  const float v = Prefs().GetFloat(keys::kSens.name, readerDefault);
  if (std::isfinite(v) && v >= 0 && v <= kMaxSens) return v;  // 0 holds the view still
  ReportBadPreference(keys::kSens.name, "not a usable sensitivity");
  return readerDefault;
}

float SensitivityScaleHorizontal() { return Ranged(keys::kSensHorizontal, 1, kMinSensScale, kMaxSensScale); }
float SensitivityScaleVertical() { return Ranged(keys::kSensVertical, 1, kMinSensScale, kMaxSensScale); }
bool InvertLook() { return ReadFlag(keys::kInvertLook.name); }

Vec2 LookSensitivity(float readerDefault) {
  const float s = Sensitivity(readerDefault);
  const float vertical = s * SensitivityScaleVertical();
  // With "Sens" 5, a vertical factor of 2 and inversion on, the vertical part is -10; the
  // horizontal sign is unaffected.
  return {s * SensitivityScaleHorizontal(), InvertLook() ? -vertical : vertical};
}

float FieldOfView() { return Ranged(keys::kFieldOfView, kDefaultFieldOfView, kMinFieldOfView, kMaxFieldOfView); }
float Brightness() { return Ranged(keys::kBrightness, kDefaultBrightness, kMinBrightness, kMaxBrightness); }
float StickDeadZone(float bindingsDefault) { return Ranged(keys::kStickDeadZone, bindingsDefault, 0, kMaxDeadZone); }
bool SoundCaptions() { return ReadFlag(keys::kSoundCaptions.name); }
bool FewerScares() { return ReadFlag(keys::kFewerScares.name); }

}  // namespace player_options
