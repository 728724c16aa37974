#pragma once
// The desktop window (SDL2): one resizable window with an OpenGL 3.3 core or an OpenGL ES
// 3.0 context (WindowOptions::api), its
// event pump feeding the runtime's input injection point (keys, mouse, touches with
// their ids and phases) and the gamepad's (engine/input/gamepad_state.h), pointer
// capture for looking, and the display settings of platform/render.h.
//
// Install it before the renderer so that its events count for the frame they arrive in
// and its GL context outlives the renderer's resources.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/render/gl_backend.h"
#include "engine/render/presentation_state.h"
#include "engine/runtime/system.h"

struct WindowOptions {
  std::string title = "Spooker";
  int width = 1280;
  int height = 720;
  bool fullScreen = false;
  // Off: the game's frame-rate target (45) paces the frames. With vertical sync on, the
  // display's refresh does, and a target below it would land on every second refresh.
  int vSyncCount = 0;
  // ES 3.0 is what a phone has; on the desktop it runs on the same driver (Mesa gives
  // both), so the phone's renderer is tested here.
  render::GlApi api = render::GlApi::Desktop33;
};

class WindowSystem final : public EngineSystem, public render::DisplayDriver {
 public:
  // Opens the window and makes its context current; null with `error` when there is
  // no display or no context of the API asked for.
  static std::unique_ptr<WindowSystem> Open(const WindowOptions& options, std::string& error);
  ~WindowSystem() override;
  WindowSystem(const WindowSystem&) = delete;
  WindowSystem& operator=(const WindowSystem&) = delete;

  // Becomes the display driver of `state`: fills in the display's modes and the
  // drawable size, and applies what the game sets later.
  void Attach(render::PresentationState& state);

  void PollEvents() override;
  // Stops being the display driver while the presentation state's owner still lives.
  void Shutdown() override;
  // Shows the frame the renderer drew.
  void Present();
  // The player closed the window (the engine has been asked to quit as well).
  bool closed() const { return closed_; }

  void ApplyMode(int width, int height, bool fullScreen) override;
  void ApplyVSync(int count) override;
  void ApplyCursor(bool visible, CursorLockMode lock) override;

 private:
  struct Impl;
  explicit WindowSystem(std::unique_ptr<Impl> impl);
  void UpdateDrawableSize();
  void UpdateCapture();
  std::unique_ptr<Impl> impl_;
  render::PresentationState* state_ = nullptr;
  bool closed_ = false;
};
