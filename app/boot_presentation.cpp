/*
 * Sets up what a run shows and takes its pictures. With a window, the engine gets three systems in
 * a fixed order: the window, a small system that counts drawn frames and asks for the command
 * line's screenshot, and the renderer that carries out the request. A headless run gets a renderer
 * without a backend and the same counter with no path to write. Scripts reach the renderer through
 * a "screenshot" step and a "render" state, which look up the active renderer when they run, so
 * both can be registered before these systems exist.
 */
#include "app/boot_presentation.h"

#include <memory>

#include "app/script_runner.h"
#include "engine/render/gl_backend.h"
#include "engine/render/render_system.h"
#include "engine/runtime/engine.h"
#include "engine/ui/ui_system.h"
#include "engine/window/window_system.h"
#include "platform/application.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/time.h"

namespace {

// Takes the picture of the chosen frame. It runs its render hook just before the
// renderer's, so the request is for the frame being drawn.
class PresentationSystem final : public EngineSystem, public Presentation {
 public:
  PresentationSystem(WindowSystem* window, std::string screenshotPath, long screenshotFrame)
      : window_(window), path_(std::move(screenshotPath)), frame_(screenshotFrame) {}

  bool windowClosed() const override { return window_ && window_->closed(); }
  bool screenshotFailed() const override { return failed_; }

  // Frames drawn so far; out of sight none are.
  uint64_t framesDrawn() const { return framesDrawn_; }

  void Render() override {
    ++framesDrawn_;
    // The frame has to match exactly, so later frames don't ask again: with frame 60 chosen, 59
    // and 61 both return here. A headless run passes an empty path and only counts.
    if (path_.empty() || static_cast<long>(Time::frameCount()) != frame_) return;
    render::RenderSystem* rs = render::RenderSystem::active();
    if (!rs) return;
    rs->RequestScreenshot(path_, [this](bool ok) {
      // Quitting waits for this callback, so the run doesn't end before the result is known; main
      // turns failed_ into exit status 1 after its loop.
      failed_ = !ok;
      Application::Quit();
    });
  }

 private:
  WindowSystem* window_;
  std::string path_;
  long frame_;
  bool failed_ = false;
  uint64_t framesDrawn_ = 0;
};

// {"screenshot": "file.png"}: the picture of the next frame drawn.
class ScreenshotStep final : public ScriptStep {
 public:
  explicit ScreenshotStep(std::string path) : path_(std::move(path)) {}
  StepStatus Tick(ScriptRunner&, std::string& reason) override {
    // Only the first call sends the request; later calls poll result_. The callback writes into
    // this step, so the step has to stay alive until it has run.
    if (!requested_) {
      requested_ = true;
      render::RenderSystem* rs = render::RenderSystem::active();
      // A headless run has a renderer too, just without a backend, so testing the pointer alone
      // wouldn't detect it.
      if (!rs || !rs->backend()) {
        reason = "a screenshot needs a window (this run is headless)";
        return StepStatus::Failed;
      }
      rs->RequestScreenshot(path_, [this](bool ok) { result_ = ok ? 1 : 0; });
    }
    if (result_ < 0) return StepStatus::Running;
    if (result_ == 0) reason = "could not write " + path_;
    return result_ ? StepStatus::Done : StepStatus::Failed;
  }

 private:
  std::string path_;
  bool requested_ = false;
  int result_ = -1;  // -1 waiting, 0 failed, 1 written
};

void RegisterScriptParts() {
  ScriptRunner::RegisterStepKind("screenshot",
                                 [](const nlohmann::json& s, std::string& error) -> std::unique_ptr<ScriptStep> {
                                   const nlohmann::json& v = s["screenshot"];
                                   // The type is tested first because get throws on a value that
                                   // isn't a string.
                                   if (!v.is_string() || v.get<std::string>().empty()) {
                                     error = "\"screenshot\" takes the path of a PNG file";
                                     return nullptr;
                                   }
                                   return std::make_unique<ScreenshotStep>(v.get<std::string>());
                                 });
  ScriptRunner::RegisterState("render", []() -> nlohmann::json {
    const render::RenderSystem* rs = render::RenderSystem::active();
    const Engine* engine = Engine::current();
    const PresentationSystem* presentation = engine ? engine->GetSystem<PresentationSystem>() : nullptr;
    nlohmann::json j{{"width", Screen::width()},
                     {"height", Screen::height()},
                     {"window", rs && rs->backend()},
                     {"framesDrawn", presentation ? presentation->framesDrawn() : 0}};
    // A headless run leaves these keys out rather than reporting zeros; "window" tells a script
    // which case it has.
    if (rs && rs->backend()) {
      const render::RenderStats& s = rs->stats();
      j["passes"] = s.passes;
      j["draws"] = s.draws;
      j["staticDraws"] = s.staticDraws;
      j["textQuads"] = s.textQuads;
      j["blits"] = s.blits;
    }
    return j;
  });
}

}  // namespace

Presentation* InstallPresentation(Engine& engine, const PresentationOptions& options, std::string& error) {
  RegisterScriptParts();
  const long shotFrame = options.screenshotFrame > 0 ? options.screenshotFrame : kDefaultScreenshotFrame;
  if (options.headless) {
    if (!options.screenshotPath.empty()) {
      error = "--screenshot needs a window; leave out --headless (run under xvfb-run where there is no display)";
      return nullptr;
    }
    engine.AddSystem(std::make_unique<render::RenderSystem>());
    auto& p = static_cast<PresentationSystem&>(
        engine.AddSystem(std::make_unique<PresentationSystem>(nullptr, std::string(), 0)));
    return &p;
  }

  WindowOptions wo;
  wo.width = options.width;
  wo.height = options.height;
  wo.fullScreen = options.fullScreen;
  wo.api = options.gles ? render::GlApi::Es30 : render::GlApi::Desktop33;
  auto window = WindowSystem::Open(wo, error);
  if (!window) {
    error += "; --headless runs without one";
    return nullptr;
  }
  // Needs the GL context that came with the window. Nothing has been added to the engine yet, so
  // on failure the local pointer simply destroys the window.
  auto backend = render::MakeGlBackend(error);
  if (!backend) return nullptr;
  Log::Info("RENDER: " + render::GlRendererName());

  // Events first, then the screenshot trigger, then the renderer; they are torn down in
  // the reverse order, so the GL context outlives the renderer's resources.
  WindowSystem& w = static_cast<WindowSystem&>(engine.AddSystem(std::move(window)));
  auto& p = static_cast<PresentationSystem&>(
      engine.AddSystem(std::make_unique<PresentationSystem>(&w, options.screenshotPath, shotFrame)));
  // The widgets paint over the 3D passes, before a screenshot is read.
  auto renderer = std::make_unique<render::RenderSystem>(ui::WithUiOverlay(std::move(backend)));
  // Both calls come before the move below, which leaves renderer null. The lambda refers to the
  // window object owned by the engine, not to the local name, so it remains valid after this
  // function returns.
  w.Attach(renderer->state());
  renderer->SetPresent([&w] { w.Present(); });
  engine.AddSystem(std::move(renderer));
  return &p;
}
