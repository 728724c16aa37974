// The small widgets of the options panel and the HUD (menus/language_button.h,
// music_switch.h, sens_settings.h, fps_toggle.h, key_rebind_button.h, sound_captions.h).
// A widget's button or slider can outlive the widget, so every handler holds a Ref to
// its widget and does nothing once it is gone.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/player_options.h"
#include "core/preference_keys.h"
#include "core/scene_flow.h"
#include "menus/control_options.h"
#include "menus/fps_toggle.h"
#include "menus/key_rebind_button.h"
#include "menus/language_button.h"
#include "menus/music_switch.h"
#include "menus/sens_settings.h"
#include "menus/sound_captions.h"
#include "platform/audio.h"
#include "platform/format.h"
#include "platform/i18n.h"
#include "platform/input.h"
#include "platform/time.h"
#include "world/sound_caption.h"

// ---------------------------------------------------------------------------
// LanguageButton

void LanguageButton::Start() {
  _button = GetComponent<Button>();
  const Ref<LanguageButton> self(*this);
  if (Button* b = _button.get())
    b->onClick.Add([self] {
      if (self) self->OnClick();
    });
}

void LanguageButton::OnClick() {
  switch (Language) {
    case Languages::Eng: I18n().SetCurrentLanguage("English"); break;
    case Languages::Es: I18n().SetCurrentLanguage("Spanish"); break;
    case Languages::Ru: I18n().SetCurrentLanguage("Russian"); break;
  }
  // The reload comes after the language is set, so text looked up while the scene starts is
  // already in the new one.
  scene_flow::ReloadActiveScene();
}

// ---------------------------------------------------------------------------
// MusicSwitchButton, MusicSwitcher

void MusicSwitchButton::Awake() {
  // Without the first-setup mark, music is stored as on and the mark is written, so a later start
  // keeps the player's choice. The reads elsewhere fall back to 0, which would mean music off for
  // a new player.
  if (ReadPref(keys::kFirstSetup, 0) != 1) {
    WritePref(keys::kMusic, 1);
    WritePref(keys::kFirstSetup, 1);
  }
  Enabled = ReadPref(keys::kMusic, 0) == 1;
}

void MusicSwitchButton::Update() {
  ::Toggle* t = Toggle.get();
  if (!t) return;
  // The menu shows two switches of one preference (the corner's and the options
  // panel's): each stores only a flip of its own and otherwise follows the store, or the
  // two would write their own states over each other every frame.
  const int stored = ReadPref(keys::kMusic, 0);
  // Enabled is the state this switch last saw, so a difference from the toggle means the player
  // flipped this one. If the player turns it off, 0 is stored here; the other switch still agrees
  // with its own Enabled, finds 0 in the store and takes the branch below.
  if (t->isOn() != Enabled) {
    Enabled = t->isOn();
    _enabled = Enabled ? 1 : 0;
    if (stored != _enabled) WritePref(keys::kMusic, _enabled);
  } else if ((stored == 1) != Enabled) {
    // Enabled changes together with the toggle. If it lagged behind, the next frame would take the
    // difference for a flip by the player and store it.
    Enabled = stored == 1;
    _enabled = stored == 1 ? 1 : 0;
    t->SetIsOnWithoutNotify(Enabled);
  }
}

void MusicSwitcher::Apply() {
  for (const Ref<AudioSource>& s : AudioSources)
    if (AudioSource* source = s.get()) source->SetMute(!_isEnabled);
}

void MusicSwitcher::Start() {
  _isEnabled = ReadPref(keys::kMusic, 0) == 1;
  // Applied without a comparison: _isEnabled begins false, so a stored 0 would look unchanged to
  // Update and the sources would never be muted.
  Apply();
}

void MusicSwitcher::Update() {
  const bool e = ReadPref(keys::kMusic, 0) == 1;
  if (e == _isEnabled) return;
  _isEnabled = e;
  Apply();
}

// ---------------------------------------------------------------------------
// SensSettings

void SensSettings::Start() {
  sensitivity = player_options::Sensitivity(0.15f);
  if (::Slider* s = Slider.get()) {
    s->SetValueWithoutNotify(sensitivity);
    const Ref<SensSettings> self(*this);
    s->onValueChanged.Add([self](float v) {
      if (self) self->OnValueChanged(v);
    });
  }
}

void SensSettings::OnValueChanged(float value) {
  // The slider follows a value passed in by another caller too; setting it without notifying keeps
  // this from calling itself again.
  if (::Slider* s = Slider.get()) s->SetValueWithoutNotify(value);
  sensitivity = value;
  WritePref(keys::kSens, value);
}

// ---------------------------------------------------------------------------
// FPSToggle, UIFpsCounter

void FPSToggle::Start() {
  _isFPSCounter = ReadPref(keys::kFps, 0) == 1;
  const Ref<FPSToggle> self(*this);
  if (::Button* b = Button.get())
    b->onClick.Add([self] {
      if (self) self->OnClick();
    });
}

void FPSToggle::OnClick() {
  if (++_counter < ButtonCount) return;
  _counter = 0;
  // The menu's title and the options' title are two switches of one counter: flip what
  // is stored, not what this one saw at its start.
  _isFPSCounter = ReadPref(keys::kFps, 0) != 1;
  WritePref(keys::kFps, _isFPSCounter ? 1 : 0);
  if (GameObject* counter = FPSCounter.get()) counter->SetActive(_isFPSCounter);
}

void UIFpsCounter::Awake() {
  _text = GetComponent<Text>();
  // The object switches itself off here; FPSToggle turns it on again through its FPSCounter
  // reference.
  if (ReadPref(keys::kFps, 0) == 0) gameObject().SetActive(false);
}

void UIFpsCounter::Update() {
  ++_frameCount;
  _dt += Time::unscaledDeltaTime();
  // The threshold is the reciprocal of updateRateSeconds, so the field acts as refreshes per
  // second: 4 rewrites the text once more than 0.25 s has gathered. Unscaled time keeps this
  // running when the time scale is 0.
  if (!(1.0 / static_cast<double>(updateRateSeconds) < static_cast<double>(_dt))) return;
  // An average over the gathered time, not the last frame's rate: 15 frames in 0.25 s show as 60.
  _fps = static_cast<float>(_frameCount) / _dt;
  long heap = 0;
#if defined(__GLIBC__)
  // Bytes in use in the ordinary heap plus those in separately mapped blocks, divided by 1048576
  // for mebibytes. With another C library heap stays 0.
  const struct mallinfo2 m = mallinfo2();
  heap = static_cast<long>((m.uordblks + m.hblkhd) / 1048576);
#endif
  if (Text* t = _text.get())
    t->text = Format("{0} FPS", static_cast<int>(std::lround(_fps))) + "\n" + Format("Heap: {0} mb", heap);
  _dt = 0;
  _frameCount = 0;
}

// ---------------------------------------------------------------------------
// KeyRebindButton

bool KeyRebindButton::AnyWaiting() {
  // A cell that finished in this very frame still counts as waiting, because the key that ended
  // its wait is still reported as pressed until the frame is over.
  const uint64_t frame = Time::frameCount();
  for (const KeyRebindButton* cell : FindObjectsOfType<KeyRebindButton>())
    if (cell->_waiting || cell->_doneFrame == frame) return true;
  return false;
}

void KeyRebindButton::StopWaiting() {
  _waiting = false;
  _doneFrame = Time::frameCount();
}

// A cell hidden while it waits (its tab changed, the panel closed) gives up.
void KeyRebindButton::OnDisable() {
  if (!_waiting) return;
  // The wait must end before Refresh, which would otherwise put the prompt back on the label.
  StopWaiting();
  Refresh();
}

void KeyRebindButton::Start() {
  const Ref<KeyRebindButton> self(*this);
  if (Button* b = GetComponent<Button>())
    b->onClick.Add([self] {
      if (self) self->OnClick();
    });
  Refresh();
}

void KeyRebindButton::Refresh() {
  if (Text* label = Label.get()) {
    if (_waiting) {
      label->text = Tr(Slot == kPadSlot ? "PressButton" : "PressKey");
      return;
    }
    const ActionBinding b = Controls::GetBinding(Action);
    if (Slot == kPadSlot) label->text = b.padButton.empty() ? std::string("-") : b.padButton;
    else label->text = control_options::KeyLabel(b.keys[static_cast<size_t>(Slot)]);
  }
}

void KeyRebindButton::OnClick() {
  if (_waiting) return;
  _waiting = true;
  _startFrame = Time::frameCount();
  Controls::TakePadPress();  // forget a press made before the click
  Refresh();
}

void KeyRebindButton::Update() {
  if (!_waiting) return;
  // The click's own frame may still hold the key that started it.
  if (Time::frameCount() == _startFrame) return;
  // The current binding is copied and one slot of it replaced, so Rebind receives the action's
  // other keys unchanged.
  ActionBinding b = Controls::GetBinding(Action);
  bool chosen = false;
  bool cancel = false;
  if (Slot == kPadSlot) {
    const std::string pad = Controls::TakePadPress();
    // Escape on the keyboard gives up waiting for the pad, but a pad press in the same frame wins.
    if (Input::GetKeyDown(KeyCode::Escape) && pad.empty()) cancel = true;
    else if (!pad.empty()) {
      b.padButton = pad;
      chosen = true;
    }
  } else {
    // The scan stops before Mouse0, so mouse buttons cannot be chosen here. When several keys go
    // down in one frame, the lowest code wins.
    for (int k = 1; k < static_cast<int>(KeyCode::Mouse0); ++k) {
      const auto key = static_cast<KeyCode>(k);
      if (!Input::GetKeyDown(key)) continue;
      // Escape gives up, unless it is the back action's own key being chosen.
      if (key == KeyCode::Escape && Action != ControlAction::Back) {
        cancel = true;
        break;
      }
      b.keys[static_cast<size_t>(Slot)] = key;
      chosen = true;
      break;
    }
  }
  if (!chosen && !cancel) return;
  std::string message;
  if (chosen) control_options::Rebind(Action, b, message);
  // After a cancel the message is still empty, which wipes what an earlier attempt left there.
  if (Text* m = Message.get()) m->text = message;
  StopWaiting();
  Refresh();
  // The other cells of the table show what changed too.
  for (KeyRebindButton* cell : FindObjectsOfType<KeyRebindButton>()) cell->Refresh();
}

// ---------------------------------------------------------------------------
// SoundCaptions

std::string SoundCaptions::Side(Vec3 d) {
  const float ahead = d.z, right = d.x;
  // A sound at the listener's own place has no direction, so it gets no side. Height is ignored: a
  // sound straight above counts as here too.
  if (std::abs(right) < 1e-4f && std::abs(ahead) < 1e-4f) return {};
  // Within 35 degrees either side of straight ahead reads as in front; the back half
  // beyond 35 degrees of straight behind as behind; the rest by side.
  const float angle = std::atan2(right, ahead) * 57.29578f;
  if (std::abs(angle) <= 35) return {};
  if (std::abs(angle) >= 145) return Tr("CaptionBehind");
  // Angles grow to the right: x 1, z 1 gives 45 and reads as right; x -1, z 0 gives -90 and reads
  // as left.
  return Tr(angle < 0 ? "CaptionLeft" : "CaptionRight");
}

// Collects the audible captioned sources with an estimated loudness, sorts them and joins the
// first maxCaptions. It reads nothing but the scene, so it needs no SoundCaptions object.
std::string SoundCaptions::Compose(int maxCaptions) {
  const AudioListener* listener = FindObjectOfType<AudioListener>();
  struct Heard {
    float loudness;
    std::string text;
  };
  std::vector<Heard> heard;
  for (SoundCaption* caption : FindObjectsOfType<SoundCaption>()) {
    if (caption->key.empty()) continue;
    const AudioSource* source = caption->GetComponent<AudioSource>();
    if (!source || !source->isActiveAndEnabled() || !source->isPlaying() || source->mute()) continue;
    float loudness = source->volume();
    std::string side;
    if (source->spatial() && listener) {
      const Transform& ear = listener->transform();
      const Vec3 offset = caption->transform().position() - ear.position();
      const float distance = offset.magnitude();
      if (distance > source->maxDistance()) continue;
      // Inside minDistance the volume stays whole; beyond it falls with distance. Volume 0.8 with
      // minDistance 2 heard from 8 away gives 0.8 * 2 / 8 = 0.2.
      if (distance > source->minDistance()) loudness *= source->minDistance() / distance;
      side = Side(ear.InverseTransformDirection(offset));
    }
    if (loudness <= 0.01f) continue;
    std::string text = Tr(caption->key);
    if (!side.empty()) text += " " + side;
    heard.push_back({loudness, std::move(text)});
  }
  // The stable sort keeps equally loud sounds in the order they were found.
  std::stable_sort(heard.begin(), heard.end(), [](const Heard& a, const Heard& b) { return a.loudness > b.loudness; });
  std::string line;
  for (int i = 0; i < static_cast<int>(heard.size()) && i < maxCaptions; ++i) {
    if (!line.empty()) line += " · ";
    line += heard[static_cast<size_t>(i)].text;
  }
  return line;
}

void SoundCaptions::Update() {
  Text* line = Line.get();
  if (!line) return;
  _sinceRefresh += Time::unscaledDeltaTime();
  // _sinceRefresh starts huge, so the first Update passes at once instead of waiting out an
  // interval.
  if (_sinceRefresh < refreshSeconds) return;
  _sinceRefresh = 0;
  const bool on = player_options::SoundCaptions();
  line->gameObject().SetActive(on);
  if (on) line->text = Compose(MaxCaptions);
}
