#pragma once
// The event system and the drawing of platform/ui.h, as an EngineSystem: each frame,
// after the Start calls, it lays out every canvas and sends the pointer (mouse and
// touches), the keys and the typed text to the widgets; when the renderer draws, the
// overlay back-end paints the widgets over the finished 3D picture (before a
// screenshot is read, so screenshots show the UI). Headless runs lay out and hit-test
// the same way and draw nothing.
//
// Boot installs it with InstallUi and wraps the renderer's back-end with WithUiOverlay.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/backend.h"
#include "engine/runtime/system.h"
#include "engine/ui/ui_batch.h"
#include "platform/ui.h"

class Engine;

namespace ui {

struct UiStats {
  int canvases = 0;
  int graphics = 0;  // drawn last frame
  int vertices = 0;
  int runs = 0;  // clip runs (one pass each)
};

class UiSystem final : public EngineSystem {
 public:
  UiSystem();
  ~UiSystem() override;
  UiSystem(const UiSystem&) = delete;
  UiSystem& operator=(const UiSystem&) = delete;

  static UiSystem* current();

  void PollEvents() override;
  void BeginFrame() override;
  void OnSceneUnloaded(Scene& scene) override;

  // Lays out every canvas for a screen of the given pixels, and paints when `batch` is
  // given.
  void Build(float screenWidth, float screenHeight, UiBatch* batch);
  const UiStats& stats() const { return stats_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  UiStats stats_;
  bool watching_ = false;
};

// Adds the UI's event system to `engine` (after the window, so typed text of a frame
// counts in that frame).
UiSystem& InstallUi(Engine& engine);

// A back-end that hands everything to `inner` and paints the UI on the screen at the end
// of each frame.
std::unique_ptr<render::RenderBackend> WithUiOverlay(std::unique_ptr<render::RenderBackend> inner);

// For tests and benchmarks: registered canvases, in the order they draw.
void SortedCanvases(std::vector<Canvas*>& out);

// The module's shared state, for the widgets.
namespace state {
void AddCanvas(Canvas& c);
void RemoveCanvas(Canvas& c);
void SetFocused(InputField* field);
InputField* Focused();
void SetOpenDropdown(Dropdown* d);
Dropdown* OpenDropdown();
}  // namespace state

}  // namespace ui
