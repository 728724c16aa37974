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
#include <system_error>

#include "app/boot.h"
#include "app/command_line.h"
#include "app/frame_stats.h"
#include "app/script_runner.h"
#include "engine/runtime/frame_limiter.h"

namespace {

// The script's text, or nothing with `error` naming the file and what is wrong with it.
std::optional<std::string> ReadScript(const std::string& path, std::string& error) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    error = "the script " + path + " is a directory, not a file";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  if (in) s << in.rdbuf();
  if (!in || in.bad()) {
    error = "cannot read the script " + path;
    return std::nullopt;
  }
  if (s.str().find_first_not_of(" \t\r\n") == std::string::npos) {
    error = "the script " + path + " is empty";
    return std::nullopt;
  }
  return s.str();
}

// One line on standard error and the exit status of a refused command line.
int Refuse(const std::string& line) {
  std::fprintf(stderr, "spooker: %s\n", line.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Spooker: a first-person horror game"};
  BootOptions options;
  std::string scene;
  std::string script;
  // Numbers are taken as text and checked by command_line::, so every bad one is one
  // clear line (CLI11's own range checks print the limits of a double).
  std::string seedText, fixedDeltaText, framesText, frameStatsPath;
  cli.add_flag("--headless", options.headless, "no window, no GL, no sound device");
  cli.add_option("--data-dir", options.dataDirectory, "where preferences and files are kept");
  cli.add_option("--seed", seedText, "seed of the game's random numbers (0 to 2^64-1; 0: from the clock)");
  cli.add_option("--fixed-dt", fixedDeltaText, "every frame advances exactly this many seconds (above 0, at most 1)");
  cli.add_option("--frames", framesText, "stop after this many frames");
  cli.add_option("--frame-stats", frameStatsPath,
                 "write one line per frame to this file: frame time, engine CPU time, draws");
  cli.add_option("--scene", scene, "start in this scene (build index or name) instead of the loading scene");
  cli.add_option("--script", script, "drive the game from a JSON script");
  cli.add_option("--screenshot", options.screenshotPath, "write a PNG of frame N (--frames N, else frame 60) and quit");
  std::string windowSize;
  cli.add_option("--window", windowSize, "the window's size in pixels, WxH (1280x720)")
      ->check([](const std::string& v) {
        int w = 0, h = 0;
        return ParseWindowSize(v, w, h) ? std::string() : std::string("expected WxH, each side at least 64");
      });
  cli.add_flag("--fullscreen", options.fullScreen, "start in full screen");
  std::string safeAreaText;
  cli.add_option("--safe-area", safeAreaText,
                 "the screen's safe-area insets in pixels, left,top,right,bottom (a camera cut-out): "
                 "every control stays inside");
  cli.add_flag("--gles", options.gles, "draw with OpenGL ES 3.0 (the phones' API) instead of OpenGL 3.3");
  bool printAnalytics = false;
  cli.add_flag("--analytics", printAnalytics, "print the stored analytics events as JSON lines and exit");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return cli.exit(e);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return cli.exit(e);
    return Refuse(std::string(e.what()) + " (spooker --help lists the options)");
  }
  {
    std::string error;
    if (cli.count("--seed") > 0) {
      const auto seed = command_line::ParseSeed(seedText, error);
      if (!seed) return Refuse(error);
      options.seed = *seed;
    }
    if (cli.count("--fixed-dt") > 0) {
      const auto delta = command_line::ParseFixedDelta(fixedDeltaText, error);
      if (!delta) return Refuse(error);
      options.fixedDelta = *delta;
    }
    if (cli.count("--frames") > 0) {
      const auto frames = command_line::ParseFrameLimit(framesText, error);
      if (!frames) return Refuse(error);
      options.frameLimit = *frames;
    }
    if (cli.count("--safe-area") > 0) {
      const auto insets = command_line::ParseSafeArea(safeAreaText, error);
      if (!insets) return Refuse(error);
      options.safeArea = *insets;
    }
    if (cli.count("--data-dir") > 0 && options.dataDirectory.empty())
      return Refuse("--data-dir takes a directory; an empty path names none");
    if (cli.count("--script") > 0 && script.empty()) return Refuse("--script takes a file; an empty path names none");
  }

  if (!windowSize.empty()) ParseWindowSize(windowSize, options.windowWidth, options.windowHeight);
  if (printAnalytics) return PrintAnalytics(options);

  std::string scriptText;
  if (!script.empty()) {
    std::string error;
    auto text = ReadScript(script, error);
    if (!text) return Refuse(error);
    scriptText = std::move(*text);
  }
  FrameStatsFile frameStats;
  if (cli.count("--frame-stats") > 0) {
    std::string error;
    if (!frameStats.Open(frameStatsPath, error)) return Refuse(error);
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
  // Declared after the game so that it goes first: a step still running when the run
  // ends (a walk that --frames cut short) lets go of its keys in its destructor, and
  // the engine must still be there to take them.
  std::unique_ptr<ScriptRunner> runner;
  if (!scriptText.empty()) {
    // Parsed after boot so that steps can check scene names against the build list.
    runner = std::make_unique<ScriptRunner>();
    if (!runner->Load(scriptText, error)) {
      std::fprintf(stderr, "spooker: script %s: %s\n", script.c_str(), error.c_str());
      return 2;
    }
    if (const int shot = runner->StepIndexOfKind("screenshot"); shot >= 0 && options.headless)
      return Refuse(
          "script " + script + ": step " + std::to_string(shot) +
          ": a screenshot needs a window; leave out --headless (run under xvfb-run where there is no display)");
  }

  bool stoppedByFrameLimit = false;
  FrameLimiter limiter;
  using clock = std::chrono::steady_clock;
  auto frameStart = clock::now();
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
    // Every scene is held to its target frame rate (or the limiter's default when it
    // sets none); a --fixed-dt run goes as fast as it can.
    const double delta = options.fixedDelta > 0 ? options.fixedDelta : limiter.Pace(game->targetFrameRate());
    if (frameStats.isOpen()) {
      const double cpuBefore = FrameStatsFile::ThreadCpuSeconds();
      game->Tick(delta);
      const double cpu = FrameStatsFile::ThreadCpuSeconds() - cpuBefore;
      // From the end of the last frame to the end of this one: the wait, the script's
      // step and the engine's frame.
      const auto now = clock::now();
      frameStats.Write(game->frameCount(), std::chrono::duration<double>(now - frameStart).count(), cpu,
                       game->drawsLastFrame());
      frameStart = now;
    } else {
      game->Tick(delta);
    }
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
