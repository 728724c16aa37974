#pragma once
// The small components of the menu's and the levels' user interface: language buttons,
// the music switch and the muting it drives, the look-sensitivity slider, the hidden
// frame-counter switch and the counter, the scary-mode marker, a link button, the two
// version labels, a frame-rate cap, a raycast filter and a debugging stopwatch. They
// meet only through stored preferences and scene changes.

#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/ref.h"
#include "platform/scene.h"
#include "platform/ui.h"

enum class Languages : int { Eng = 0, Ru = 1, Es = 2 };

// The translation service's name for a language; empty for a value outside the list.
std::string_view LanguageName(Languages language);

// Switches the interface language and reloads the scene, so every text is looked up
// again (also when the language was already the chosen one).
class LanguageButton final : public Component {
 public:
  Languages Language = Languages::Eng;
  Ref<Button> _button;

  void Start() override;
  void OnClick();
};

// The music toggle. On a device's first run it switches the music on.
class MusicSwitchButton final : public Component {
 public:
  Ref<::Toggle> Toggle;
  bool Enabled = false;
  int _enabled = 0;

  void Awake() override;
  void Update() override;
};

// Mutes its sources while "Music" is off; acts only on a change of the stored value.
class MusicSwitcher final : public Component {
 public:
  std::vector<Ref<AudioSource>> AudioSources;
  bool _isEnabled = false;

  void Start() override;
  void Update() override;

 private:
  void Apply(bool enabled);
};

class SensSettings final : public Component {
 public:
  Ref<::Slider> Slider;
  float sensitivity = 5;

  void Start() override;
  void OnValueChanged(float value);
};

// A hidden switch: `ButtonCount` presses in a row turn the frame counter on or off.
class FPSToggle final : public Component {
 public:
  int ButtonCount = 5;
  Ref<::Button> Button;
  Ref<GameObject> FPSCounter;
  int _counter = 0;
  bool _isFPSCounter = false;

  void Start() override;
  void OnClick();
};

class UIFpsCounter final : public Component {
 public:
  std::string FormattedString = "{0} FPS";  // kept for the scene; the text has its own format
  float updateRateSeconds = 2;              // refreshes per second
  float _dt = 0;
  float _fps = 0;
  int _frameCount = 0;
  Ref<Text> _text;

  void Awake() override;
  void Update() override;
};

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

class OnlineVersion final : public Component {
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
