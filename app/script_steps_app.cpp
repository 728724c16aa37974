#include "app/script_steps_app.h"

#include <array>
#include <string>
#include <utility>

#include "app/script_runner.h"
#include "engine/audio/audio_system.h"
#include "engine/runtime/app_lifecycle.h"
#include "platform/application.h"

using nlohmann::json;

namespace {

// {"app": "background"}: the event is raised at the start of the next frame; the step is
// done once it is sent.
class AppEventStep final : public ScriptStep {
 public:
  explicit AppEventStep(AppEvent event) : event_(event) {}
  StepStatus Tick(ScriptRunner&, std::string&) override {
    AppLifecycle::Inject(event_);
    return StepStatus::Done;
  }

 private:
  AppEvent event_;
};

// "background" and "foreground" are the whole trip (the engine raises the "will" step
// before the "did" one); the others are the single steps a phone sends.
constexpr std::array<std::pair<const char*, AppEvent>, 7> kEvents{{
    {"background", AppEvent::DidEnterBackground},
    {"foreground", AppEvent::DidEnterForeground},
    {"will_enter_background", AppEvent::WillEnterBackground},
    {"did_enter_background", AppEvent::DidEnterBackground},
    {"will_enter_foreground", AppEvent::WillEnterForeground},
    {"did_enter_foreground", AppEvent::DidEnterForeground},
    {"low_memory", AppEvent::LowMemory},
}};

}  // namespace

void RegisterAppScriptSteps() {
  ScriptRunner::RegisterStepKind("app", [](const json& s, std::string& error) -> std::unique_ptr<ScriptStep> {
    const json& v = s["app"];
    if (v.is_string())
      for (const auto& [name, event] : kEvents)
        if (v.get<std::string>() == name) return std::make_unique<AppEventStep>(event);
    error =
        "\"app\" takes \"background\", \"foreground\", \"will_enter_background\", \"did_enter_background\", "
        "\"will_enter_foreground\", \"did_enter_foreground\" or \"low_memory\"";
    return nullptr;
  });
  ScriptRunner::RegisterState("app", []() -> json {
    const AudioSystem* audio = AudioSystem::current();
    return {{"background", Application::isInBackground()},
            {"audioPaused", audio ? json(audio->devicePaused()) : json(nullptr)}};
  });
}
