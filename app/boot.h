#pragma once
// Boot: data directory, settings, services and the engine with the game's build list.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

struct BootOptions {
  bool headless = false;
  std::string dataDirectory;   // empty: $XDG_DATA_HOME/spooker or ~/.local/share/spooker
  uint64_t seed = 0;           // 0: seeded from the clock
  double fixedDelta = 0;       // 0: wall clock
  long frameLimit = 0;         // 0: no limit
  std::string screenshotPath;  // a PNG of frame `frameLimit` (or of frame 60), then quit
  int windowWidth = 0;         // 0: the presentation's default size
  int windowHeight = 0;
  bool fullScreen = false;
  // The screen's safe-area insets in pixels: left, top, right, bottom (--safe-area).
  std::array<int, 4> safeArea{};
  bool gles = false;  // an OpenGL ES 3.0 context instead of desktop OpenGL 3.3
};

// "WxH" (1280x720) into a window size; false for anything else or a side under 64.
bool ParseWindowSize(const std::string& text, int& width, int& height);

class Game {
 public:
  virtual ~Game() = default;
  // Starts in another scene than the loading scene (development).
  virtual bool StartAt(const std::string& sceneIndexOrName, std::string& error) = 0;
  virtual void Tick(double unscaledDelta) = 0;
  virtual bool quitRequested() const = 0;
  virtual uint64_t frameCount() const = 0;
  virtual int targetFrameRate() const = 0;
  // Draw calls the renderer issued in the last frame (0 headless).
  virtual int drawsLastFrame() const = 0;
  // A screenshot was asked for and could not be written.
  virtual bool screenshotFailed() const = 0;
};

// Null with `error` set when the settings are malformed or the data directory unusable.
std::unique_ptr<Game> Boot(const BootOptions& options, std::string& error);

// Prints the stored analytics events as JSON lines; the exit status of `spooker --analytics`.
int PrintAnalytics(const BootOptions& options);

// The data directory the game uses when none is given.
std::string DefaultDataDirectory();
