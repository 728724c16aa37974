/*
 * Works out from the stored mode and the last used input device whether the touch controls show,
 * and writes the result as the alpha of each group. Update applies it only when the answer
 * changes; ReadPreference applies it at once.
 */
#include "scenes/touch_controls.h"

#include <string>

#include "core/player_options.h"
#include "core/preference_keys.h"

bool TouchControlsShown(TouchControlsMode mode, InputDevice device) {
  switch (mode) {
    case TouchControlsMode::Shown: return true;
    case TouchControlsMode::Hidden: return false;
    case TouchControlsMode::FollowDevice: break;
  }
  return device == InputDevice::Touch;
}

TouchControlsMode ReadTouchControlsMode() {
  const int stored = ReadPref(keys::kTouchControls, 0);
  // Checked before the cast, so a stored 3 or -1 is reported and never becomes a mode.
  if (stored < 0 || stored > static_cast<int>(TouchControlsMode::Hidden)) {
    player_options::ReportBadPreference(keys::kTouchControls.name, "not 0, 1 or 2");
    return TouchControlsMode::FollowDevice;
  }
  return static_cast<TouchControlsMode>(stored);
}

// Read at the start and when the options panel changes it, never per frame: the store
// is a database.
void TouchControls::Start() { ReadPreference(); }

void TouchControls::ReadPreference() {
  mode_ = ReadTouchControlsMode();
  Apply();
}

void TouchControls::Update() {
  // The leading :: means the global Controls, not this class's list of groups.
  if (TouchControlsShown(mode_, ::Controls::lastDevice()) != shown_) Apply();
}

void TouchControls::Apply() {
  shown_ = TouchControlsShown(mode_, ::Controls::lastDevice());
  for (const Ref<CanvasGroup>& group : Controls)
    if (CanvasGroup* g = group.get()) g->alpha = shown_ ? 1.0f : 0.0f;
}
