/*
 * Independent menu components, each driven by its own engine callbacks, with no state shared
 * between them. The Start methods read a preference or look up a component on their own object
 * once, so later changes go unnoticed.
 */
#include "menus/menu_widgets.h"

#include <cmath>

#include "core/preference_keys.h"
#include "core/scene_flow.h"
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

void ScaryModeToggle::Start() {
  // With nothing stored the preference reads as 0, so the object stays visible.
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
  // Clears the button's whole listener list, including handlers other code added.
  if (_button) _button->onClick.RemoveAll();
}

void UrlButton::OnClick() { Application::OpenURL(Url); }

void GameVersion::Start() {
  if (!_text) _text = Ref<Text>(GetComponent<Text>());
  if (_text) _text->text = "Game version: " + std::string(Application::version());
}

void FPSLock::Awake() { Application::SetTargetFrameRate(45); }

bool IgnoreUiRaycastWhenInactive::IsRaycastLocationValid(Vec2) const { return gameObject().activeInHierarchy(); }

void TimerTest::Update() {
  // Pressing S again measures from the same E; with no E yet, it measures from 0.
  if (Input::GetKeyDown(KeyCode::E)) start_ = Time::time();
  if (Input::GetKeyDown(KeyCode::S)) {
    end_ = Time::time();
    Log::Info(Format("{0}", end_ - start_));
  }
}
