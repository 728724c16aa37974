#pragma once
// What the player sees, installed at boot: the window and the OpenGL renderer, or in a
// headless run the renderer's stand-in that keeps the components' data and draws
// nothing. Also the `--screenshot FILE` picture and the script step that takes one.

#include <string>

class Engine;

struct PresentationOptions {
  bool headless = false;
  int width = 1280;
  int height = 720;
  bool fullScreen = false;
  bool gles = false;  // OpenGL ES 3.0, the phones' API, instead of desktop OpenGL 3.3
  // Writes the picture of frame `screenshotFrame` (the `--frames` count when given)
  // to this PNG file, then asks the game to quit.
  std::string screenshotPath;
  long screenshotFrame = 0;  // 0: kDefaultScreenshotFrame
};

inline constexpr long kDefaultScreenshotFrame = 60;

class Presentation {
 public:
  virtual ~Presentation() = default;
  // The player closed the window; the engine has been asked to quit too.
  virtual bool windowClosed() const = 0;
  // A screenshot was asked for and could not be written.
  virtual bool screenshotFailed() const = 0;
};

// Adds the window (unless headless) and the renderer to `engine`, which owns them. Null
// with `error` when a window was wanted and none could open, or a screenshot was asked
// of a headless run.
Presentation* InstallPresentation(Engine& engine, const PresentationOptions& options, std::string& error);
