#pragma once
// The values behind RenderSettings, Screen, QualitySettings and Cursor. They live in the
// running RenderSystem; without one (unit tests of game code that install no renderer)
// a process-wide copy stands in, so the statics always read back what was set.
//
// The window, when there is one, is the display driver: it applies mode, vertical sync
// and pointer changes and reports the drawable size back here.

#include <vector>

#include "platform/render.h"

namespace render {

class DisplayDriver {
 public:
  virtual ~DisplayDriver() = default;
  virtual void ApplyMode(int width, int height, bool fullScreen) = 0;
  virtual void ApplyVSync(int count) = 0;
  virtual void ApplyCursor(bool visible, CursorLockMode lock) = 0;
};

struct Environment {
  bool fog = false;
  FogMode fogMode = FogMode::ExponentialSquared;
  Color fogColor{0.5f, 0.5f, 0.5f, 1};
  float fogDensity = 0.01f;
  float fogStart = 0;
  float fogEnd = 300;
  Color ambient{0.212f, 0.227f, 0.259f, 1};
};

struct DisplayState {
  int width = 1280;
  int height = 720;
  bool fullScreen = false;
  // What a headless run offers; the window replaces it with the display's modes.
  std::vector<Resolution> resolutions{{854, 480, 60}, {1280, 720, 60}, {1600, 900, 60}, {1920, 1080, 60}};
  int vSyncCount = 0;
  int antiAliasing = 0;
  int textureLimit = 0;
  int effectsQuality = 2;
  float brightness = 1;
  bool cursorVisible = true;
  CursorLockMode lockState = CursorLockMode::None;
  DisplayDriver* driver = nullptr;
};

struct PresentationState {
  Environment environment;
  DisplayState display;
};

PresentationState& CurrentPresentation();

}  // namespace render
