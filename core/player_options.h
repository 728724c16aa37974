#pragma once
// The options panel's choices as the rest of the game reads them, straight from the
// PreferenceStore every time (nothing cached: a change in the panel counts at the next
// read). A stored value that is out of range or of no use (a hand-edited or corrupt
// preference) reads as the default, with one log line per key and run.
//
// The defaults keep the game as it plays with no options chosen.

#include <string_view>

#include "platform/math.h"

namespace player_options {

inline constexpr float kDefaultFieldOfView = 65;  // the player camera's own
inline constexpr float kMinFieldOfView = 50;
inline constexpr float kMaxFieldOfView = 100;
inline constexpr float kDefaultBrightness = 1;
inline constexpr float kMinBrightness = 0.5f;
inline constexpr float kMaxBrightness = 2;
inline constexpr float kMinSensScale = 0.25f;  // horizontal and vertical, times "Sens"
inline constexpr float kMaxSensScale = 4;
inline constexpr float kMaxSens = 20;  // "Sens" itself, in any of its readers
inline constexpr float kMaxDeadZone = 0.9f;

// "Sens" with the reader's own default (0.15, 5 or 0.1); negative, huge or not a number
// reads as that default (0 is kept: it holds the view still).
float Sensitivity(float readerDefault);
// Per-axis factors on "Sens" (1 and 1 by default), and the vertical turn's sign.
float SensitivityScaleHorizontal();
float SensitivityScaleVertical();
bool InvertLook();
// What the look applies to a drag: "Sens" times the axis factor, the vertical one
// negated when the look is inverted.
Vec2 LookSensitivity(float readerDefault);

float FieldOfView();
float Brightness();
// The movement stick's dead zone; `bindingsDefault` (the bindings file's) when not chosen.
float StickDeadZone(float bindingsDefault);
// Off by default.
bool SoundCaptions();
// Off by default. On: no screamer is armed and the low-health noise stays silent.
bool FewerScares();

// A flag preference (0 or 1, default 0) read as described above.
bool ReadFlag(std::string_view key);
// Logs "PREFS: ..." once per key and run; used by every validating reader.
void ReportBadPreference(std::string_view key, std::string_view what);
// Forgets which keys were reported, as at the start of a run (for tests).
void ForgetReportedPreferences();

}  // namespace player_options
