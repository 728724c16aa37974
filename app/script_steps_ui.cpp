/*
 * Drives the UI from scripts by injecting the mouse, touch and text input a player would produce,
 * and by setting widget values directly. Each factory checks the JSON arguments when the step is
 * built; the widget is looked up by path only when the step ticks, so it may be created in
 * between. Pointer steps first make sure that the widget is active, handles pointers and is not
 * covered, then spread press and release over several ticks so that the UI gets a frame for each.
 * A step that returns Running after its last input is waiting for that frame.
 */
#include "script_steps_ui.h"

#include <algorithm>
#include <string>

#include "engine/runtime/engine.h"
#include "engine/runtime/input_state.h"
#include "engine/ui/ui_system.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "script_runner.h"

using nlohmann::json;

namespace {

// Fingers the steps use: the look panel reads the touch whose index is its pointer id,
// so a lone drag must be finger 0.
constexpr int kDragFinger = 0;
// The stick and click fingers have ids of their own, so their touches are not taken for the drag
// finger's.
constexpr int kStickFinger = 1;
constexpr int kClickFinger = 2;

// The casts drop the fraction, so 12.9 and 3.2 print as (12, 3).
std::string Describe(Vec2 p) {
  std::string out = "(";
  out += std::to_string(static_cast<int>(p.x));
  out += ", ";
  out += std::to_string(static_cast<int>(p.y));
  out += ")";
  return out;
}

// The object at `path`, active, or nullptr with the reason.
GameObject* Resolve(const std::string& path, std::string& reason) {
  GameObject* go = Find(path);
  if (!go) {
    reason = "no object at \"" + path + "\"";
    return nullptr;
  }
  if (!go->activeInHierarchy()) {
    reason = "\"" + path + "\" is inactive";
    return nullptr;
  }
  return go;
}

// Finds an active object and its component T, or returns null with the reason filled in. `what` is
// only the widget's name for the message.
template <class T>
T* ResolveWidget(const std::string& path, const char* what, std::string& reason) {
  GameObject* go = Resolve(path, reason);
  if (!go) return nullptr;
  T* w = go->GetComponent<T>();
  if (!w) {
    reason = "\"" + path + "\" has no " + what;
    return nullptr;
  }
  // Decided at compile time: types that do not derive from Selectable skip the check, and
  // IsInteractable need not exist on them.
  if constexpr (std::is_base_of_v<Selectable, T>) {
    if (!w->IsInteractable()) {
      reason = "\"" + path + "\" is not interactable";
      return nullptr;
    }
  }
  return w;
}

// True when a press at `p` would reach a handler on `target`; otherwise says what is there.
bool Reaches(GameObject& target, Vec2 p, const std::string& path, std::string& reason) {
  // The layout is brought up to date before the raycast, since a change made earlier in the frame
  // could leave old rectangles to be tested.
  UiInput::UpdateLayout();
  GameObject* hit = UiInput::Raycast(p);
  // Climbs from the object hit to the first one with an enabled handler, and that one decides. A
  // hit on the label inside a button climbs to the button and counts as reaching it, while a panel
  // with its own handler lying over the button counts as covering it.
  for (Transform* t = hit ? &hit->transform() : nullptr; t; t = t->parent()) {
    for (const auto& c : t->gameObject().components())
      if (dynamic_cast<PointerHandler*>(c.get()) && c->isActiveAndEnabled()) {
        if (&t->gameObject() == &target) return true;
        reason = "\"" + path + "\" is covered by \"" + t->gameObject().name() + "\" at " + Describe(p);
        return false;
      }
  }
  // No handler was found on the way up: either something without a handler was hit, or nothing at
  // all.
  reason = hit ? "\"" + path + "\" is covered by \"" + hit->name() + "\" at " + Describe(p)
               : "nothing takes the pointer at " + Describe(p) + " where \"" + path + "\" is";
  return false;
}

// Looks at the object itself and not at its parents, so a step must name the widget and not a
// label inside it.
bool HasHandler(const GameObject& go) {
  for (const auto& c : go.components())
    if (dynamic_cast<PointerHandler*>(c.get()) && c->isActiveAndEnabled()) return true;
  return false;
}

// Takes three ticks: press, release, done. With both in one tick the UI would have no frame in
// which the pointer is down.
class ClickStep final : public ScriptStep {
 public:
  explicit ClickStep(std::string path) : path_(std::move(path)) {}
  StepStatus Tick(ScriptRunner&, std::string& reason) override {
    if (phase_ == 0) {
      GameObject* go = Resolve(path_, reason);
      if (!go) return StepStatus::Failed;
      if (!HasHandler(*go)) {
        reason = "\"" + path_ + "\" has no widget that takes clicks";
        return StepStatus::Failed;
      }
      // A handler that is not a Selectable has no interactable state, so it passes.
      if (auto* s = go->GetComponent<Selectable>(); s && !s->IsInteractable()) {
        reason = "\"" + path_ + "\" is not interactable";
        return StepStatus::Failed;
      }
      // The point is kept for the release, so press and release land on the same spot even if the
      // widget moves in between.
      at_ = go->GetComponent<RectTransform>() ? go->GetComponent<RectTransform>()->screenRect().center() : Vec2{};
      if (!Reaches(*go, at_, path_, reason)) return StepStatus::Failed;
      // A captured pointer does not reach the UI; a finger always does.
      finger_ = Cursor::lockState() == CursorLockMode::Locked;
      // The choice is made once, at the press. If the click itself changes the cursor lock, the
      // release still goes to the device that was pressed.
      if (finger_) {
        InputState::InjectTouch(kClickFinger, at_, TouchPhase::Began);
      } else {
        InputState::InjectMousePosition(at_);
        InputState::InjectMouseButton(0, true);
      }
      phase_ = 1;
      return StepStatus::Running;
    }
    if (phase_ == 2) return StepStatus::Done;  // the release has had its frame
    if (finger_) InputState::InjectTouch(kClickFinger, at_, TouchPhase::Ended);
    else InputState::InjectMouseButton(0, false);
    phase_ = 2;
    return StepStatus::Running;
  }

 private:
  std::string path_;
  Vec2 at_;
  bool finger_ = false;
  int phase_ = 0;
};

class TypeStep final : public ScriptStep {
 public:
  TypeStep(std::string text, std::string path, bool replace)
      : text_(std::move(text)), path_(std::move(path)), replace_(replace) {}
  StepStatus Tick(ScriptRunner&, std::string& reason) override {
    if (typed_) return StepStatus::Done;  // the event system took the text in the frame between
    InputField* f = ResolveWidget<InputField>(path_, "input field", reason);
    if (!f) return StepStatus::Failed;
    // The order matters: the field gets the focus first, then its content is selected so that the
    // text replaces it, and only then is the text queued.
    f->ActivateInputField();
    if (replace_) f->SelectAll();
    UiInput::InjectText(text_);
    typed_ = true;
    return StepStatus::Running;
  }

 private:
  std::string text_, path_;
  bool replace_;
  bool typed_ = false;
};

// Sets the value on the widget without a pointer, so a covered widget can still be set, though an
// inactive or non-interactable one fails. The factory has already matched the JSON type to the
// kind, which the get calls below rely on.
class SetValueStep final : public ScriptStep {
 public:
  SetValueStep(std::string kind, std::string path, json value)
      : kind_(std::move(kind)), path_(std::move(path)), value_(std::move(value)) {}
  StepStatus Tick(ScriptRunner&, std::string& reason) override {
    if (kind_ == "set_toggle") {
      Toggle* t = ResolveWidget<Toggle>(path_, "toggle", reason);
      if (!t) return StepStatus::Failed;
      t->SetIsOn(value_.get<bool>());
    } else if (kind_ == "set_slider") {
      Slider* s = ResolveWidget<Slider>(path_, "slider", reason);
      if (!s) return StepStatus::Failed;
      s->SetValue(value_.get<float>());
    } else {
      // Whatever is not a toggle or slider is taken as a dropdown; the registration offers just
      // these three kinds.
      Dropdown* d = ResolveWidget<Dropdown>(path_, "dropdown", reason);
      if (!d) return StepStatus::Failed;
      const int index = value_.get<int>();
      // Indexes start at 0, so a dropdown with three options takes 0 to 2.
      if (index < 0 || index >= static_cast<int>(d->options.size())) {
        reason = "\"" + path_ + "\" has no option " + std::to_string(index) + " (it has " +
                 std::to_string(d->options.size()) + ")";
        return StepStatus::Failed;
      }
      d->SetValue(index);
    }
    return StepStatus::Done;
  }

 private:
  std::string kind_, path_;
  json value_;
};

// Presses a finger on a widget's centre (plus an offset), moves it and lifts it after a
// time of the unscaled clock, so it works while the game is paused too.
class FingerStep final : public ScriptStep {
 public:
  FingerStep(std::string path, bool stick, Vec2 target, double seconds)
      : path_(std::move(path)), stick_(stick), target_(target), seconds_(seconds) {}
  StepStatus Tick(ScriptRunner&, std::string& reason) override {
    const int finger = stick_ ? kStickFinger : kDragFinger;
    if (lifted_) return StepStatus::Done;  // the release has had its frame
    if (!started_) {
      GameObject* go = Resolve(path_, reason);
      if (!go) return StepStatus::Failed;
      if (stick_ && !go->GetComponent<Joystick>()) {
        reason = "\"" + path_ + "\" has no movement stick";
        return StepStatus::Failed;
      }
      if (!HasHandler(*go)) {
        reason = "\"" + path_ + "\" takes no pointer";
        return StepStatus::Failed;
      }
      const UiRect r = go->GetComponent<RectTransform>() ? go->GetComponent<RectTransform>()->screenRect() : UiRect{};
      centre_ = r.center();
      if (!Reaches(*go, centre_, path_, reason)) return StepStatus::Failed;
      // Turns target_ from an offset into a screen point, which must happen only once. For a stick
      // the offset is a fraction of half the size: on a 200 by 100 rectangle centred at (300,
      // 300), x = 0.5 and y = -1 give (350, 250). For a drag it is added as pixels.
      if (stick_) target_ = centre_ + Vec2{target_.x * r.width * 0.5f, target_.y * r.height * 0.5f};
      else target_ = centre_ + target_;
      start_ = Time::unscaledTime();
      // A stick is pressed at its deflected point and held there without moves. A drag starts at
      // the centre and travels.
      InputState::InjectTouch(finger, stick_ ? target_ : centre_, TouchPhase::Began);
      started_ = true;
      return StepStatus::Running;
    }
    // The share of the time that has passed, from 0 to 1. A drag by [100, 0] over 0.5 s is at 0.4
    // after 0.2 s, 40 pixels right of the centre. A duration of zero or less gives 1, which avoids
    // the division and lifts the finger on this tick.
    const double t = seconds_ > 0 ? std::clamp((Time::unscaledTime() - start_) / seconds_, 0.0, 1.0) : 1.0;
    if (!stick_) {
      const Vec2 p = centre_ + (target_ - centre_) * static_cast<float>(t);
      // A move is sent only when the point has changed, so ticks without progress add no touch
      // events.
      if (!(p == last_)) InputState::InjectTouch(finger, p, TouchPhase::Moved);
      last_ = p;
    }
    if (t < 1) return StepStatus::Running;
    // At t = 1 last_ has just been set to the end of the path, so a drag lifts there.
    InputState::InjectTouch(finger, stick_ ? target_ : last_, TouchPhase::Ended);
    lifted_ = true;
    return StepStatus::Running;
  }

 private:
  std::string path_;
  bool stick_;
  Vec2 target_, centre_, last_;
  double seconds_;
  double start_ = 0;
  bool started_ = false;
  bool lifted_ = false;
};

// An empty result means failure, with the error set. An empty path is refused as well, so callers
// need to test only for empty.
std::string PathOf(const json& s, const char* kind, std::string& error) {
  const json& p = s[kind];
  if (!p.is_string() || p.get<std::string>().empty()) {
    error = std::string("\"") + kind + "\" takes the path of a widget";
    return {};
  }
  return p.get<std::string>();
}

}  // namespace

void RegisterUiScriptSteps() {
  // Later calls return at once, so the step kinds are registered a single time.
  static bool done = false;
  if (done) return;
  done = true;
  ScriptRunner::RegisterStepKind("click", [](const json& s, std::string& error) -> std::unique_ptr<ScriptStep> {
    std::string path = PathOf(s, "click", error);
    if (path.empty()) return nullptr;
    return std::make_unique<ClickStep>(path);
  });
  ScriptRunner::RegisterStepKind("type", [](const json& s, std::string& error) -> std::unique_ptr<ScriptStep> {
    const json& t = s["type"];
    // A missing "into" becomes null and fails the string check below with a readable error.
    const json into = s.value("into", json());
    if (!t.is_string() || !into.is_string()) {
      error = "\"type\" takes a text and \"into\": the path of an input field";
      return nullptr;
    }
    return std::make_unique<TypeStep>(t.get<std::string>(), into.get<std::string>(), s.value("replace", false));
  });
  for (const char* kind : {"set_toggle", "set_slider", "set_dropdown"}) {
    // The lambda keeps its own std::string copy of the kind, which it needs for each step built
    // later and passes on to SetValueStep.
    ScriptRunner::RegisterStepKind(
        kind, [kind = std::string(kind)](const json& s, std::string& error) -> std::unique_ptr<ScriptStep> {
          std::string path = PathOf(s, kind.c_str(), error);
          if (path.empty()) return nullptr;
          const json v = s.value("value", json());
          // An option index must be written as an integer: 2 passes and 2.0 does not. A slider
          // takes both.
          const bool ok = kind == "set_toggle"   ? v.is_boolean()
                          : kind == "set_slider" ? v.is_number()
                                                 : v.is_number_integer();
          if (!ok) {
            error = "\"" + kind + "\" needs a \"value\": " +
                    (kind == "set_toggle"   ? "true or false"
                     : kind == "set_slider" ? "a number"
                                            : "an option index");
            return nullptr;
          }
          return std::make_unique<SetValueStep>(kind, path, v);
        });
  }
  ScriptRunner::RegisterStepKind("hold_stick", [](const json& s, std::string& error) -> std::unique_ptr<ScriptStep> {
    std::string path = PathOf(s, "hold_stick", error);
    if (path.empty()) return nullptr;
    // Without arguments the stick is held at its centre for one second.
    const json x = s.value("x", json(0.0)), y = s.value("y", json(0.0)), t = s.value("seconds", json(1.0));
    // Both limits are allowed; 1 puts the finger on the edge of the widget's rectangle.
    if (!x.is_number() || !y.is_number() || !t.is_number() || std::abs(x.get<double>()) > 1 ||
        std::abs(y.get<double>()) > 1) {
      error = "\"hold_stick\" takes \"x\" and \"y\" in [-1, 1] and \"seconds\"";
      return nullptr;
    }
    return std::make_unique<FingerStep>(path, true, Vec2{x.get<float>(), y.get<float>()}, t.get<double>());
  });
  ScriptRunner::RegisterStepKind("drag", [](const json& s, std::string& error) -> std::unique_ptr<ScriptStep> {
    std::string path = PathOf(s, "drag", error);
    if (path.empty()) return nullptr;
    const json by = s.value("by", json());
    const json t = s.value("seconds", json(0.5));
    // The array test and the size test come first, because indexing is valid only once both hold.
    if (!by.is_array() || by.size() != 2 || !by[0].is_number() || !by[1].is_number() || !t.is_number()) {
      error = "\"drag\" takes \"by\": [dx, dy] in pixels and \"seconds\"";
      return nullptr;
    }
    return std::make_unique<FingerStep>(path, false, Vec2{by[0].get<float>(), by[1].get<float>()}, t.get<double>());
  });
}

// Sets up the UI for an engine and makes the steps available with it. A call for another engine
// installs the UI there too, but the steps are registered only the first time.
void InstallWidgets(Engine& engine) {
  ui::InstallUi(engine);
  RegisterUiScriptSteps();
}
