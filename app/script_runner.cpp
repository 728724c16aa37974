/*
 * Plays a JSON script against the game, one step after another. Load turns each object into a
 * ScriptStep by looking its members up in a process-wide table of factories, and BeforeFrame then
 * ticks the current step until it is done or fails. Steps reach back into the runner to search the
 * log lines its sink collects or to print state from a second table of probes. Both tables must be
 * filled before Load, which rejects unknown kinds and, for dumps, unknown state names.
 * PrintSummary reads the position and failure that BeforeFrame left behind.
 */
#include "script_runner.h"

#include <chrono>
#include <cstdio>

#include "engine/runtime/input_state.h"
#include "engine/runtime/log_sink.h"
#include "platform/format.h"
#include "platform/input.h"
#include "platform/scene.h"
#include "platform/time.h"

using nlohmann::json;

namespace {

// The map is built on the first call, so code registering kinds during static initialisation still
// finds it constructed.
std::map<std::string, StepFactory>& StepKinds() {
  static std::map<std::string, StepFactory> kinds;
  return kinds;
}
std::map<std::string, StateProbe>& StateProbes() {
  static std::map<std::string, StateProbe> probes;
  return probes;
}

// Counts from the first call in the process, on a clock that never runs backwards. The result is
// therefore never negative, which lets StepTimeout use -1 for "not started".
double NowSeconds() {
  using clock = std::chrono::steady_clock;
  static const auto start = clock::now();
  return std::chrono::duration<double>(clock::now() - start).count();
}

class WaitStep final : public ScriptStep {
 public:
  explicit WaitStep(double seconds) : seconds_(seconds) {}
  StepStatus Tick(ScriptRunner&, std::string&) override {
    // The deadline is set at the first tick, not in the constructor: Load builds all steps up
    // front, so a deadline taken there would include the time spent on earlier steps.
    if (!started_) {
      started_ = true;
      until_ = Time::time() + seconds_;
    }
    // The small tolerance keeps rounding in the clock from costing an extra frame. A wait of 0 is
    // done at its first tick.
    return Time::time() + 1e-6 >= until_ ? StepStatus::Done : StepStatus::Running;
  }

 private:
  double seconds_;
  double until_ = 0;
  bool started_ = false;
};

class KeyStep final : public ScriptStep {
 public:
  KeyStep(KeyCode key, std::string action) : key_(key), action_(std::move(action)) {}
  StepStatus Tick(ScriptRunner&, std::string&) override {
    if (action_ == "down") {
      InputState::InjectKey(key_, true);
      return StepStatus::Done;
    }
    if (action_ == "up") {
      InputState::InjectKey(key_, false);
      return StepStatus::Done;
    }
    // press: down for one frame, then up.
    if (!pressed_) {
      // Returning Running ends this BeforeFrame, so the engine runs a frame with the key held.
      // With Done, a following step would run at once and no frame would be sure to see the press.
      InputState::InjectKey(key_, true);
      pressed_ = true;
      return StepStatus::Running;
    }
    InputState::InjectKey(key_, false);
    return StepStatus::Done;
  }

 private:
  KeyCode key_;
  std::string action_;
  bool pressed_ = false;
};

class ExpectLogStep final : public ScriptStep {
 public:
  ExpectLogStep(std::string text, double timeout) : text_(std::move(text)), timeout_(timeout) {}
  StepStatus Tick(ScriptRunner& runner, std::string& reason) override {
    // The log is searched before the clock is checked, so a line that arrives just as time runs
    // out still counts. Lines logged before this step began also match if no earlier expectation
    // has passed them.
    if (runner.ConsumeLogLine(text_)) return StepStatus::Done;
    if (timeout_.Expired()) {
      reason = "no log line containing \"" + text_ + "\" " + timeout_.Describe();
      return StepStatus::Failed;
    }
    return StepStatus::Running;
  }

 private:
  std::string text_;
  StepTimeout timeout_;
};

class DumpStep final : public ScriptStep {
 public:
  explicit DumpStep(std::vector<std::string> names) : names_(std::move(names)) {}
  StepStatus Tick(ScriptRunner& runner, std::string&) override {
    runner.PrintDump(names_);
    return StepStatus::Done;
  }

 private:
  std::vector<std::string> names_;
};

class LoadSceneStep final : public ScriptStep {
 public:
  explicit LoadSceneStep(json target) : target_(std::move(target)) {}
  StepStatus Tick(ScriptRunner&, std::string&) override {
    // The factory lets through only an integer or a string, so the other branch can read a string
    // without checking.
    if (target_.is_number_integer()) SceneManager::LoadScene(target_.get<int>());
    else SceneManager::LoadScene(target_.get<std::string>());
    return StepStatus::Done;
  }

 private:
  json target_;
};

void RegisterBuiltInSteps() {
  static bool done = false;
  // Only the first runner registers these. A later runner must not, because registration
  // overwrites and would undo any replacement made in between.
  if (done) return;
  done = true;
  ScriptRunner::RegisterStepKind("wait", [](const json& s, std::string& error) -> std::unique_ptr<ScriptStep> {
    // Indexing a const object needs the member to exist. It does here, since Load picks this
    // factory only after finding "wait" in the step.
    const json& v = s["wait"];
    if (!v.is_number() || v.get<double>() < 0) {
      error = "\"wait\" takes a number of seconds (0 or more)";
      return nullptr;
    }
    return std::make_unique<WaitStep>(v.get<double>());
  });
  ScriptRunner::RegisterStepKind("key", [](const json& s, std::string& error) -> std::unique_ptr<ScriptStep> {
    const json& k = s["key"];
    const std::string name = k.is_string() ? k.get<std::string>() : "";
    const KeyCode key = KeyCodeFromName(name.c_str());
    if (key == KeyCode::None) {
      error = "\"key\" names no known key: " + (k.is_string() ? name : k.dump());
      return nullptr;
    }
    const std::string action = s.value("action", "press");
    if (action != "down" && action != "up" && action != "press") {
      error = "\"action\" of a key step is down, up or press, not " + action;
      return nullptr;
    }
    return std::make_unique<KeyStep>(key, action);
  });
  ScriptRunner::RegisterStepKind("expect_log", [](const json& s, std::string& error) -> std::unique_ptr<ScriptStep> {
    const json& t = s["expect_log"];
    // Read as raw JSON so that a timeout of the wrong type gives the error below instead of an
    // exception from the conversion.
    const json timeout = s.value("timeout", json(5.0));
    if (!t.is_string() || !timeout.is_number()) {
      error = "\"expect_log\" takes a text and an optional numeric \"timeout\"";
      return nullptr;
    }
    return std::make_unique<ExpectLogStep>(t.get<std::string>(), timeout.get<double>());
  });
  ScriptRunner::RegisterStepKind("dump", [](const json& s, std::string& error) -> std::unique_ptr<ScriptStep> {
    std::vector<std::string> names;
    const json& d = s["dump"];
    if (d.is_string()) names.push_back(d.get<std::string>());
    else if (d.is_array())
      for (const auto& n : d)
        if (n.is_string()) names.push_back(n.get<std::string>());
    // Entries that are not strings were dropped above, so ["scene", 3] dumps just "scene", while
    // [3] ends here.
    if (names.empty()) {
      error = "\"dump\" takes a state name or a list of them";
      return nullptr;
    }
    // Checking names at load time is what allows PrintDump to look them up with at(), which throws
    // on a missing name.
    for (const auto& n : names)
      if (!StateProbes().contains(n)) {
        error = "\"dump\" names unknown state: " + n;
        return nullptr;
      }
    return std::make_unique<DumpStep>(std::move(names));
  });
  ScriptRunner::RegisterStepKind("load_scene", [](const json& s, std::string& error) -> std::unique_ptr<ScriptStep> {
    const json& t = s["load_scene"];
    const bool byIndex =
        t.is_number_integer() && t.get<int>() >= 0 && t.get<int>() < SceneManager::sceneCountInBuildSettings();
    const bool byName = t.is_string() && SceneManager::BuildIndexOfName(t.get<std::string>()) >= 0;
    if (!byIndex && !byName) {
      error = "\"load_scene\" names no scene of the build list: " + t.dump();
      return nullptr;
    }
    return std::make_unique<LoadSceneStep>(t);
  });
  ScriptRunner::RegisterState("scene", [] {
    Scene& s = SceneManager::GetActiveScene();
    return json{{"name", s.name()}, {"buildIndex", s.buildIndex()}};
  });
  ScriptRunner::RegisterState("time", [] {
    return json{{"time", Time::time()}, {"timeScale", Time::timeScale()}, {"frame", Time::frameCount()}};
  });
}

}  // namespace

bool StepTimeout::Expired() {
  const double frameClock = Time::unscaledTime();
  const double real = NowSeconds();
  // Both clocks start together at the first call. With a limit of 5, time is up once the frame
  // clock has advanced more than 5 s or real time more than 60 + 10 x 5 = 110 s.
  if (startReal_ < 0) {
    startReal_ = real;
    startFrameClock_ = frameClock;
  }
  // Tested before the guard, so if both limits have passed, Describe reports game time.
  if (frameClock - startFrameClock_ > seconds_ + 1e-6) return true;
  if (real - startReal_ > RealTimeCap(seconds_)) {
    byGuard_ = true;
    return true;
  }
  return false;
}

std::string StepTimeout::Describe() const {
  if (byGuard_)
    return fmt::format("within {:g} s of real time (the guard: the game made too few frames for {:g} s of game time)",
                       RealTimeCap(seconds_), seconds_);
  return fmt::format("within {:g} s of game time", seconds_);
}

void ScriptRunner::RegisterStepKind(const std::string& kind, StepFactory factory) {
  StepKinds()[kind] = std::move(factory);
}

void ScriptRunner::RegisterState(const std::string& name, StateProbe probe) { StateProbes()[name] = std::move(probe); }

ScriptRunner::ScriptRunner() {
  RegisterBuiltInSteps();
  // The sink holds a pointer to this runner, so the destructor has to remove it. Adding it here
  // also catches lines logged before the first step.
  sinkId_ = AddLogSink([this](LogLevel, std::string_view line) { OnLog(std::string(line)); });
}

ScriptRunner::~ScriptRunner() { RemoveLogSink(sinkId_); }

bool ScriptRunner::Load(const std::string& text, std::string& error) {
  json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) {
    error = "the script is not valid JSON";
    return false;
  }
  if (doc.is_object() && doc.contains("steps")) doc = doc["steps"];
  if (!doc.is_array()) {
    error = "the script must be a list of steps or {\"steps\": [...]}";
    return false;
  }
  for (size_t i = 0; i < doc.size(); ++i) {
    const json& step = doc[i];
    const std::string where = "step " + std::to_string(i) + ": ";
    if (!step.is_object()) {
      error = where + "a step is a JSON object";
      return false;
    }
    const StepFactory* factory = nullptr;
    std::string kind;
    // Members that are not registered kinds, such as "timeout", are skipped and left to the
    // factory. A new kind must therefore not share its name with another step's option, or steps
    // using both are refused as naming two kinds.
    for (const auto& [member, value] : step.items()) {
      auto it = StepKinds().find(member);
      if (it == StepKinds().end()) continue;
      if (factory) {
        error = where + "names two kinds, " + kind + " and " + member;
        return false;
      }
      factory = &it->second;
      kind = member;
    }
    if (!factory) {
      error = where + "no known kind in " + step.dump();
      return false;
    }
    std::string stepError;
    auto built = (*factory)(step, stepError);
    if (!built) {
      error = where + stepError;
      return false;
    }
    // The three lists grow together, so one index gives a step, its JSON and its kind.
    steps_.push_back(std::move(built));
    source_.push_back(step);
    kinds_.push_back(kind);
  }
  return true;
}

int ScriptRunner::StepIndexOfKind(const std::string& kind) const {
  for (size_t i = 0; i < kinds_.size(); ++i)
    if (kinds_[i] == kind) return static_cast<int>(i);
  return -1;
}

void ScriptRunner::BeforeFrame() {
  // Steps that finish at once share a frame: a key down, a dump and the start of a wait can all
  // happen in one call. A failure leaves current_ on the failed step, so it serves both as that
  // step's index and as the number of steps done.
  while (!finished_ && current_ < steps_.size()) {
    std::string reason;
    const StepStatus status = steps_[current_]->Tick(*this, reason);
    if (status == StepStatus::Running) return;
    if (status == StepStatus::Failed) {
      failed_ = true;
      finished_ = true;
      failReason_ = reason;
      return;
    }
    ++current_;
  }
  finished_ = true;
}

void ScriptRunner::PrintSummary(bool stoppedByFrameLimit) {
  json summary{
      {"ok", !failed_ && finished_}, {"steps", steps_.size()}, {"done", current_}, {"frames", Time::frameCount()}};
  if (failed_) {
    summary["failed"] = {{"index", current_}, {"step", source_[current_]}, {"reason", failReason_}};
  } else if (!finished_ && stoppedByFrameLimit) {
    summary["ok"] = false;
    summary["failed"] = {{"index", current_},
                         {"step", source_[current_]},
                         {"reason", "the frame limit ended the run before the script did"}};
  }
  std::printf("%s\n", json{{"summary", summary}}.dump().c_str());
  std::fflush(stdout);
}

bool ScriptRunner::ConsumeLogLine(const std::string& part) {
  for (size_t i = logCursor_; i < log_.size(); ++i) {
    if (log_[i].find(part) != std::string::npos) {
      // Moves past the match and everything before it. After matching the second of three lines
      // the cursor is 2, so the first can no longer match, and expecting the same text twice needs
      // two lines. A failed search leaves the cursor alone.
      logCursor_ = i + 1;
      return true;
    }
  }
  return false;
}

nlohmann::json ScriptRunner::ProbeState(const std::string& name) {
  auto it = StateProbes().find(name);
  return it == StateProbes().end() ? nullptr : it->second();
}

void ScriptRunner::PrintDump(const std::vector<std::string>& names) {
  json state = json::object();
  for (const auto& n : names) state[n] = StateProbes().at(n)();
  json line{{"dump", state}, {"frame", Time::frameCount()}, {"time", Time::time()}};
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
}

// Shares its zero point with StepTimeout, whichever asks first.
double ScriptRunner::realTime() const { return NowSeconds(); }

// logCursor_ is an index into this list, so dropping old lines would mean moving the cursor back
// as well.
void ScriptRunner::OnLog(const std::string& line) { log_.push_back(line); }
