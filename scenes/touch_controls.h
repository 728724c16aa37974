#pragma once
// The HUD's touch controls (the movement stick, the flashlight and interact buttons)
// show only where touch is used: on a machine with a touch screen until something else
// is used, and after any touch; a key, the mouse or a pad hides them again. The
// "TouchControls" preference can keep them shown (1) or hidden (2) whatever is used.
//
// They are hidden by their CanvasGroup's alpha, never switched off: the vent steps
// switch the stick off and on themselves, and a press that reaches a hidden control
// (a script's, or a first touch) must still work; that touch then shows them.

#include <vector>

#include "platform/controls.h"
#include "platform/ref.h"
#include "platform/scene.h"
#include "platform/ui.h"

// The preference's values.
enum class TouchControlsMode : int { FollowDevice = 0, Shown = 1, Hidden = 2 };

class TouchControls final : public Component {
 public:
  std::vector<Ref<CanvasGroup>> Controls;  // one per control, on the control's object

  void Start() override;
  void Update() override;

  bool shown() const { return shown_; }
  // Takes the preference again (the options panel changed it).
  void ReadPreference();

 private:
  void Apply();
  TouchControlsMode mode_ = TouchControlsMode::FollowDevice;
  bool shown_ = true;
};

bool TouchControlsShown(TouchControlsMode mode, InputDevice device);
// The stored preference; an unknown value follows the device.
TouchControlsMode ReadTouchControlsMode();
