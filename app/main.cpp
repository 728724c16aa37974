// spooker: the game. Reads the command line and the settings, installs the services,
// builds the engine and runs frames until the game quits, a frame limit is reached or
// a script ends.

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/boot.h"
#include "app/script_runner.h"

namespace {

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Spooker: a first-person horror game"};
  BootOptions options;
  std::string scene;
  std::string script;
  cli.add_flag("--headless", options.headless, "no window, no GL, no sound device");
  cli.add_option("--data-dir", options.dataDirectory, "where preferences and files are kept");
  cli.add_option("--seed", options.seed, "seed of the game's random numbers");
  cli.add_option("--fixed-dt", options.fixedDelta, "every frame advances exactly this many seconds")
      ->check(CLI::PositiveNumber);
  cli.add_option("--frames", options.frameLimit, "stop after this many frames")->check(CLI::PositiveNumber);
  cli.add_option("--scene", scene, "start in this scene (build index or name) instead of the loading scene");
  cli.add_option("--script", script, "drive the game from a JSON script");
  cli.add_option("--screenshot", options.screenshotPath,
                 "write a PNG of frame N (--frames N, else frame 60) and quit");
  std::string windowSize;
  cli.add_option("--window", windowSize, "the window's size in pixels, WxH (1280x720)")
      ->check([](const std::string& v) {
        int w = 0, h = 0;
        return ParseWindowSize(v, w, h) ? std::string() : std::string("expected WxH, each side at least 64");
      });
  cli.add_flag("--fullscreen", options.fullScreen, "start in full screen");
  bool printAnalytics = false;
  cli.add_flag("--analytics", printAnalytics, "print the stored analytics events as JSON lines and exit");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = cli.exit(e);
    return code == 0 ? 0 : 2;
  }

  if (!windowSize.empty()) ParseWindowSize(windowSize, options.windowWidth, options.windowHeight);
  if (printAnalytics) return PrintAnalytics(options);

  std::unique_ptr<ScriptRunner> runner;
  std::string scriptText;
  if (!script.empty()) {
    auto text = ReadWholeFile(script);
    if (!text) {
      std::fprintf(stderr, "spooker: cannot read the script %s\n", script.c_str());
      return 2;
    }
    scriptText = std::move(*text);
  }

  std::string error;
  auto game = Boot(options, error);
  if (!game) {
    std::fprintf(stderr, "spooker: %s\n", error.c_str());
    return 2;
  }
  if (!scene.empty() && !game->StartAt(scene, error)) {
    std::fprintf(stderr, "spooker: %s\n", error.c_str());
    return 2;
  }
  if (!scriptText.empty()) {
    // Parsed after boot so that steps can check scene names against the build list.
    runner = std::make_unique<ScriptRunner>();
    if (!runner->Load(scriptText, error)) {
      std::fprintf(stderr, "spooker: script %s: %s\n", script.c_str(), error.c_str());
      return 2;
    }
  }

  bool stoppedByFrameLimit = false;
  using clock = std::chrono::steady_clock;
  auto last = clock::now();
  while (!game->quitRequested()) {
    // With a screenshot asked for, the picture of the last frame ends the run instead.
    if (options.frameLimit > 0 && options.screenshotPath.empty() &&
        game->frameCount() >= static_cast<uint64_t>(options.frameLimit)) {
      stoppedByFrameLimit = true;
      break;
    }
    if (runner) {
      runner->BeforeFrame();
      if (runner->finished()) break;
    }
    double delta;
    if (options.fixedDelta > 0) {
      delta = options.fixedDelta;
    } else {
      // The frame limiter: hold each frame to the target rate, then measure.
      const int fps = game->targetFrameRate();
      if (fps > 0) std::this_thread::sleep_until(last + std::chrono::duration<double>(1.0 / fps));
      const auto now = clock::now();
      delta = std::chrono::duration<double>(now - last).count();
      last = now;
    }
    game->Tick(delta);
  }
  if (runner) {
    runner->PrintSummary(stoppedByFrameLimit);
    if (!runner->finished() || runner->failed()) return 1;
  }
  if (game->screenshotFailed()) {
    std::fprintf(stderr, "spooker: the screenshot could not be written\n");
    return 1;
  }
  return 0;
}
