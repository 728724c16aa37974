#include "menus/menu_widgets.h"

#include <malloc.h>

#include <cmath>

#include "core/preference_keys.h"
#include "core/scene_flow.h"
#include "online/network_manager.h"
#include "online/network_vocabulary.h"
#include "platform/application.h"
#include "platform/format.h"
#include "platform/i18n.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/time.h"

std::string_view LanguageName(Languages language) {
  switch (language) {
    case Languages::Eng: return "English";
    case Languages::Ru: return "Russian";
    case Languages::Es: return "Spanish";
  }
  return {};
}

void LanguageButton::Start() {
  _button = Ref<Button>(GetComponent<Button>());
  const Ref<LanguageButton> self(this);
  if (_button)
    _button->onClick.Add([self] {
      if (self) self->OnClick();
    });
}

void LanguageButton::OnClick() {
  const std::string_view name = LanguageName(Language);
  if (!name.empty()) I18n().SetCurrentLanguage(name);
  scene_flow::ReloadActiveScene();
}

void MusicSwitchButton::Awake() {
  if (ReadPref(keys::kFirstSetup, 0) != 1) {
    WritePref(keys::kMusic, 1);
    WritePref(keys::kFirstSetup, 1);
  }
  Enabled = ReadPref(keys::kMusic, 0) == 1;
}

void MusicSwitchButton::Update() {
  if (!Toggle) return;
  const bool on = Toggle->isOn();
  Enabled = on;
  _enabled = on ? 1 : 0;
  // Every frame, as the switch always did: the store skips the disk for a value it holds.
  WritePref(keys::kMusic, _enabled);
}

void MusicSwitcher::Start() {
  _isEnabled = ReadPref(keys::kMusic, 0) == 1;
  Apply(_isEnabled);
}

void MusicSwitcher::Update() {
  const bool e = ReadPref(keys::kMusic, 0) == 1;
  if (e != _isEnabled) {
    Apply(e);
    _isEnabled = e;
  }
}

void MusicSwitcher::Apply(bool enabled) {
  for (const Ref<AudioSource>& source : AudioSources)
    if (source) source->SetMute(!enabled);
}

void SensSettings::Start() {
  sensitivity = ReadPref(keys::kSens, 0.15f);
  if (Slider) {
    Slider->SetValueWithoutNotify(sensitivity);
    const Ref<SensSettings> self(this);
    Slider->onValueChanged.Add([self](float v) {
      if (self) self->OnValueChanged(v);
    });
  }
}

void SensSettings::OnValueChanged(float value) {
  if (Slider) Slider->SetValueWithoutNotify(value);
  sensitivity = value;
  WritePref(keys::kSens, value);
}

void FPSToggle::Start() {
  _isFPSCounter = ReadPref(keys::kFps, 0) == 1;
  const Ref<FPSToggle> self(this);
  if (Button)
    Button->onClick.Add([self] {
      if (self) self->OnClick();
    });
}

void FPSToggle::OnClick() {
  if (++_counter < ButtonCount) return;
  _counter = 0;
  _isFPSCounter = !_isFPSCounter;
  WritePref(keys::kFps, _isFPSCounter ? 1 : 0);
  if (FPSCounter) FPSCounter->SetActive(_isFPSCounter);
}

void UIFpsCounter::Awake() {
  _text = Ref<Text>(GetComponent<Text>());
  if (ReadPref(keys::kFps, 0) == 0) gameObject().SetActive(false);
}

void UIFpsCounter::Update() {
  ++_frameCount;
  _dt += Time::unscaledDeltaTime();
  if (1.0 / static_cast<double>(updateRateSeconds) < static_cast<double>(_dt)) {
    _fps = static_cast<float>(_frameCount) / _dt;
    // What the C library has handed out: the game's heap as the allocator sees it.
    const struct mallinfo2 heap = mallinfo2();
    const size_t megabytes = heap.uordblks / 1048576;
    if (_text) _text->text = Format("{0} FPS\nHeap: {1} mb", static_cast<int>(std::lround(_fps)), megabytes);
    _dt = 0;
    _frameCount = 0;
  }
}

void ScaryModeToggle::Start() {
  if (ReadPref(keys::kScaryMode, 0) == 1) gameObject().SetActive(false);
}

void UrlButton::Start() {
  _button = Ref<Button>(GetComponent<Button>());
  const Ref<UrlButton> self(this);
  if (_button)
    _button->onClick.Add([self] {
      if (self) self->OnClick();
    });
}

void UrlButton::OnDestroy() {
  if (_button) _button->onClick.RemoveAll();
}

void UrlButton::OnClick() { Application::OpenURL(Url); }

void GameVersion::Start() {
  if (!_text) _text = Ref<Text>(GetComponent<Text>());
  if (_text) _text->text = "Game version: " + std::string(Application::version());
}

void OnlineVersion::Start() {
  if (!_text) _text = Ref<Text>(GetComponent<Text>());
  const std::string version =
      NetworkManager::instance ? NetworkManager::instance->GetVersion() : std::string(wire::kGameVersion);
  if (_text) _text->text = "Online version: " + version;
}

void FPSLock::Awake() { Application::SetTargetFrameRate(45); }

bool IgnoreUiRaycastWhenInactive::IsRaycastLocationValid(Vec2) const { return gameObject().activeInHierarchy(); }

void TimerTest::Update() {
  if (Input::GetKeyDown(KeyCode::E)) start_ = Time::time();
  if (Input::GetKeyDown(KeyCode::S)) {
    end_ = Time::time();
    Log::Info(Format("{0}", end_ - start_));
  }
}
