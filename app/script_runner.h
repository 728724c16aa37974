#pragma once
// Drives the game from a JSON script, as a player (or a bot) would, and prints what
// it was asked to look at.
//
// A script is an array of steps (or {"steps": [...]}). Each step is an object whose one
// known member names its kind:
//   {"wait": 1.5}                              seconds of game time
//   {"key": "E", "action": "down|up|press"}    press: down now, up next frame
//   {"expect_log": "text", "timeout": 5}       a log line containing text, since the
//                                              last matched expectation (timeout in
//                                              seconds of the game's frame clock;
//                                              default 5; see StepTimeout)
//   {"dump": ["scene", "game_manager"]}        prints one JSON line of named state
//   {"load_scene": 1} / {"load_scene": "Menu"} development shortcut
// Other parts of the game add kinds with RegisterStepKind and state with RegisterState.
// Output: one JSON line per dump, then {"summary": ...}. The run fails at the first
// step that fails; the summary names it.

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct LogRecord;

enum class StepStatus { Running, Done, Failed };

class ScriptRunner;

// The time limit of a step that waits for something. It counts the game's frame clock
// (Time::unscaledTime(): the sum of the frames' deltas, exactly `--fixed-dt` per frame,
// running on while the time scale is 0), so a loaded machine that makes frames slowly
// gives a step the same number of frames as a quiet one. A real-time cap far above the
// limit (60 s + 10 x the limit) is a guard against a game that stopped making frames,
// never the thing a test waits on.
class StepTimeout {
 public:
  explicit StepTimeout(double seconds) : seconds_(seconds) {}
  // False while time is left; the first call starts the clock.
  bool Expired();
  // "within 5 s of game time" or the guard's own words, for a failure's reason.
  std::string Describe() const;
  double seconds() const { return seconds_; }
  static double RealTimeCap(double seconds) { return 60.0 + 10.0 * seconds; }

 private:
  double seconds_;
  double startFrameClock_ = 0;
  double startReal_ = -1;
  bool byGuard_ = false;
};

class ScriptStep {
 public:
  virtual ~ScriptStep() = default;
  // Called once per frame, before the frame runs, until it stops running. On failure
  // it sets `reason`.
  virtual StepStatus Tick(ScriptRunner& runner, std::string& reason) = 0;
};

// Builds a step from its JSON, or sets `error` and returns nullptr.
using StepFactory = std::function<std::unique_ptr<ScriptStep>(const nlohmann::json& step, std::string& error)>;
using StateProbe = std::function<nlohmann::json()>;

class ScriptRunner {
 public:
  ScriptRunner();
  ~ScriptRunner();

  static void RegisterStepKind(const std::string& kind, StepFactory factory);
  static void RegisterState(const std::string& name, StateProbe probe);
  // The named state now; null when no such state is registered.
  static nlohmann::json ProbeState(const std::string& name);

  // Parses the whole script up front, so a typo fails before the game starts.
  bool Load(const std::string& text, std::string& error);
  // The index of the first step of that kind, or -1 (a headless run refuses a script
  // that takes a screenshot before it starts).
  int StepIndexOfKind(const std::string& kind) const;

  // Advances the current step; called once per frame before the engine's frame.
  void BeforeFrame();
  bool finished() const { return finished_; }
  bool failed() const { return failed_; }
  // Prints the summary line; `framesLeftOver` is true when the frame limit ended the run.
  void PrintSummary(bool stoppedByFrameLimit);

  // For steps: the log lines since the last matched expectation.
  bool ConsumeLogLine(const std::string& part);
  void PrintDump(const std::vector<std::string>& names);
  // Seconds of real time since the first call: for reports, never for a step's time
  // limit (a waiting step counts game time with StepTimeout).
  double realTime() const;

 private:
  void OnLog(const std::string& line);
  std::vector<nlohmann::json> source_;
  std::vector<std::string> kinds_;
  std::vector<std::unique_ptr<ScriptStep>> steps_;
  size_t current_ = 0;
  bool finished_ = false;
  bool failed_ = false;
  std::string failReason_;
  std::vector<std::string> log_;
  size_t logCursor_ = 0;
  int sinkId_ = 0;
};
