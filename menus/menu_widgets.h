#pragma once
// The small components of the menu's and the levels' user interface: the scary-mode
// marker, a link button, the game version label (the online one is online play's,
// online/online_version.h), a frame-rate cap, a raycast filter and a debugging
// stopwatch. They meet only through stored preferences and scene changes.

#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/ref.h"
#include "platform/scene.h"
#include "platform/ui.h"
// The language buttons, the music switch, the sensitivity slider and the frame counter
// are the options panel's, shared with the menu.
#include "menus/fps_toggle.h"
#include "menus/language_button.h"
#include "menus/music_switch.h"
#include "menus/sens_settings.h"

// The translation service's name for a language; empty for a value outside the list.
std::string_view LanguageName(Languages language);

// Marks user interface shown only while scary mode is off.
class ScaryModeToggle final : public Component {
 public:
  void Start() override;
};

class UrlButton final : public Component {
 public:
  std::string Url;
  Ref<Button> _button;

  void Start() override;
  void OnDestroy() override;
  void OnClick();
};

class GameVersion final : public Component {
 public:
  Ref<Text> _text;
  void Start() override;
};

class FPSLock final : public Component {
 public:
  void Awake() override;
};

// The pointer hits its object only while the object is active in the hierarchy.
class IgnoreUiRaycastWhenInactive final : public Component, public RaycastFilter {
 public:
  bool IsRaycastLocationValid(Vec2 screenPosition) const override;
};

// E starts, S stops and logs the seconds between.
class TimerTest final : public Component {
 public:
  void Update() override;

 private:
  double start_ = 0;
  double end_ = 0;
};

class OnlineMainPage final : public Component {};
