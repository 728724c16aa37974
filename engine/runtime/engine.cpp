// The Engine: the frame loop, scene loading and the SceneManager and Time statics.

#include "engine/runtime/engine.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <string>

#include "engine/runtime/runtime.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/time.h"

namespace runtime_detail {

// Set by the Engine constructor and cleared near the end of its destructor, so hooks and system
// shutdowns that run during teardown still find the Runtime here.
Runtime* gRuntime = nullptr;

namespace {

Engine* gEngine = nullptr;

// A build index of -1 marks a scene that does not come from the build list: the nameless one a
// Runtime starts with and the kept one.
std::unique_ptr<Scene> MakeScene(std::string name, int buildIndex) {
  auto scene = std::make_unique<Scene>();
  Access::name(*scene) = std::move(name);
  Access::buildIndex(*scene) = buildIndex;
  return scene;
}

}  // namespace

// The active scene is never null: a nameless one stands in until the first load, so LoadPending
// and the teardown can dereference it without a check.
Runtime::Runtime(EngineConfig cfg) : config(std::move(cfg)) {
  slots.emplace_back();  // index 0 is never live
  active = MakeScene("", -1);
  kept = MakeScene("DontDestroyOnLoad", -1);
  Access::loaded(*kept) = true;
}

Runtime::~Runtime() = default;

// Walks the systems by index: one may add or remove systems while it is called.
template <class Fn>
void ForEachSystem(Runtime& r, Fn fn) {
  // systemsWalking counts nested walks. RemoveSystem leaves a null entry while it is above zero,
  // so the indexes of outer walks still fit, and the outermost walk erases the nulls on its way
  // out.
  ++r.systemsWalking;
  for (size_t i = 0; i < r.systems.size(); ++i)
    if (EngineSystem* s = r.systems[i].get()) fn(*s);
  if (--r.systemsWalking == 0 && !r.retiredSystems.empty()) {
    std::erase_if(r.systems, [](const std::unique_ptr<EngineSystem>& s) { return !s; });
    r.retiredSystems.clear();
  }
}

// Needs pendingLoad to be a valid index; StartAt and LoadScene check the range before they set it.
// The new scene's Awake hooks run before the unload notices for the old scene, and the load
// notices come last. Start waits for RunStarts, later in the same Tick.
void Runtime::LoadPending() {
  const int index = pendingLoad;
  // Cleared before any hook runs, so a load requested by an OnDestroy, an Awake or a handler below
  // is a new request, which the next Tick takes up.
  pendingLoad = -1;
  const SceneEntry& entry = buildList[static_cast<size_t>(index)];

  // The old scene stays active while its objects go, so anything their OnDestroy makes
  // goes with them.
  DestroyEverythingIn(*active);
  // The old scene is kept alive in retiring because the unload notices still take a reference to
  // it and FinishDeletions must still sweep its objects.
  retiring.push_back(std::exchange(active, MakeScene(entry.name, index)));
  Scene& old = *retiring.back();
  if (entry.build) entry.build(*active);
  Access::loaded(*active) = true;
  const bool oldWasLoaded = Access::loaded(old);
  Access::loaded(old) = false;
  RunWakes();

  if (oldWasLoaded) {
    ForEachSystem(*this, [&](EngineSystem& s) { s.OnSceneUnloaded(old); });
    sceneUnloaded.Invoke(old);
  }
  // Takes whatever was added to the old scene since the first pass, before the scene itself is
  // freed.
  DestroyEverythingIn(old);
  std::erase_if(retiring, [&](const std::unique_ptr<Scene>& s) { return s.get() == &old; });

  Scene& fresh = *active;
  ForEachSystem(*this, [&](EngineSystem& s) { s.OnSceneLoaded(fresh); });
  sceneLoaded.Invoke(fresh);
}

// The four steps go round in one order (will/did leave, will/did come back). An event
// that repeats the half the game is already in is dropped; one that skips ahead raises
// the steps it skipped first, so game code never sees "did" without its "will".
void Runtime::DeliverAppEvents() {
  if (appQueue.empty()) return;
  // A handler's own injections wait for the next frame.
  appScratch.swap(appQueue);
  for (const AppEvent asked : appScratch) {
    if (asked == AppEvent::LowMemory) {
      RaiseAppEvent(asked);
      continue;
    }
    const auto step = [](AppEvent e) { return static_cast<int>(e); };
    const auto leaving = [&](AppEvent e) { return step(e) <= step(AppEvent::DidEnterBackground); };
    if (leaving(asked) == leaving(appStep) && step(asked) <= step(appStep)) continue;
    do {
      appStep = static_cast<AppEvent>((step(appStep) + 1) % 4);
      RaiseAppEvent(appStep);
    } while (appStep != asked);
  }
  appScratch.clear();
}

void Runtime::RaiseAppEvent(AppEvent event) {
  Log::Info("APP: " + std::string(AppEventName(event)));
  ForEachSystem(*this, [event](EngineSystem& s) { s.OnApplicationEvent(event); });
  appEvent.Invoke(event);
}

void Runtime::Tick(double unscaledDelta) {
  assert(!ticking && "Engine::Tick is not re-entrant");
  ticking = true;
  if (!std::isfinite(unscaledDelta) || unscaledDelta < 0) unscaledDelta = 0;

  ++frame;
  unscaledDeltaTime = static_cast<float>(unscaledDelta);
  unscaledTime += unscaledDelta;
  // A stall (a breakpoint, a slow load) advances game time by at most the cap, so the
  // fixed steps cannot spiral.
  const double scaled = std::min(unscaledDelta * timeScale, static_cast<double>(config.maximumDeltaTime));
  deltaTime = static_cast<float>(scaled);
  time += scaled;

  ForEachSystem(*this, [](EngineSystem& s) { s.PollEvents(); });
  input.Latch();
  DeliverAppEvents();
  if (pendingLoad >= 0) LoadPending();
  RunWakes();
  RunStarts();
  ForEachSystem(*this, [](EngineSystem& s) { s.BeginFrame(); });

  const double fixed = config.fixedDeltaTime;
  fixedAccumulator += scaled;
  while (fixed > 0 && fixedAccumulator + 1e-9 >= fixed) {
    fixedAccumulator -= fixed;
    inFixedStep = true;
    Walk<kFixedList>();
    ForEachSystem(*this, [&](EngineSystem& s) { s.FixedStep(static_cast<float>(fixed)); });
    inFixedStep = false;
  }
  if (fixedAccumulator < 0) fixedAccumulator = 0;

  Walk<kUpdateList>();
  RunRoutines();
  Walk<kLateList>();
  // Out of sight nothing is drawn or heard; a phone may have taken the surface away.
  if (appStep == AppEvent::DidEnterForeground) ForEachSystem(*this, [](EngineSystem& s) { s.Render(); });
  RunEndOfFrameRoutines();
  RunDestroys();
  ForEachSystem(*this, [](EngineSystem& s) { s.EndFrame(); });
  ticking = false;
}

}  // namespace runtime_detail

using runtime_detail::gRuntime;
using runtime_detail::R;
using runtime_detail::Runtime;

// ---------------------------------------------------------------------------
// Engine

Engine::Engine(EngineConfig config) {
  assert(!gRuntime && "one Engine at a time");
  runtime_ = std::make_unique<Runtime>(std::move(config));
  gRuntime = runtime_.get();
  runtime_detail::gEngine = this;
  uint64_t seed = runtime_->config.seed;
  if (seed == 0) seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  Random::InitState(seed);
}

Engine::~Engine() {
  Runtime& r = *runtime_;
  // Kept objects first would leave the scene's objects looking at dead managers; the
  // scene goes first, as on a load.
  for (int round = 0; round < 4; ++round) {
    // Repeated because an OnDestroy hook may create objects in a scene that was already emptied.
    // It stops after the first round that leaves no object, and after four at the latest.
    r.DestroyEverythingIn(*r.active);
    r.DestroyEverythingIn(*r.kept);
    for (auto& s : r.retiring) r.DestroyEverythingIn(*s);
    if (r.allObjects.empty()) break;
  }
  // Systems go after every object. First each one lets go of the others while all are
  // alive (the window holds the renderer's display state, the renderer needs the
  // window's GL context until it is destroyed), then they are destroyed, last added first.
  for (size_t i = r.systems.size(); i-- > 0;)
    if (EngineSystem* s = r.systems[i].get()) s->Shutdown();
  while (!r.systems.empty()) {
    // Taken off the list before it is destroyed, so GetSystem no longer finds it while its
    // destructor runs.
    std::unique_ptr<EngineSystem> last = std::move(r.systems.back());
    r.systems.pop_back();
    last.reset();
  }
  r.retiredSystems.clear();
  gRuntime = nullptr;
  runtime_detail::gEngine = nullptr;
  runtime_.reset();
}

Engine* Engine::current() { return runtime_detail::gEngine; }

void Engine::SetBuildList(std::vector<SceneEntry> scenes) { runtime_->buildList = std::move(scenes); }

// Only records the request; the next Tick loads the scene. A later valid request replaces this
// one, and a rejected one leaves it in place.
bool Engine::StartAt(int buildIndex) {
  if (buildIndex < 0 || buildIndex >= static_cast<int>(runtime_->buildList.size())) {
    Log::Error("RUNTIME: no scene with build index " + std::to_string(buildIndex) + " in the build list");
    return false;
  }
  runtime_->pendingLoad = buildIndex;
  return true;
}

bool Engine::StartAt(std::string_view sceneName) {
  const int index = SceneManager::BuildIndexOfName(sceneName);
  if (index < 0) {
    Log::Error("RUNTIME: no scene named \"" + std::string(sceneName) + "\" in the build list");
    return false;
  }
  return StartAt(index);
}

void Engine::Tick(double unscaledDeltaSeconds) { runtime_->Tick(unscaledDeltaSeconds); }
uint64_t Engine::frameCount() const { return runtime_->frame; }
bool Engine::quitRequested() const { return runtime_->quit; }
void Engine::InstallServices(const ServiceSet& services) { runtime_->services = services; }
const ServiceSet& Engine::services() const { return runtime_->services; }
const EngineConfig& Engine::config() const { return runtime_->config; }

// Systems are called in the order they were added. One added during a walk goes at the end and is
// still reached by that walk, which reads the size afresh on each pass.
EngineSystem& Engine::AddSystem(std::unique_ptr<EngineSystem> system) {
  assert(system);
  EngineSystem& ref = *system;
  runtime_->systems.push_back(std::move(system));
  return ref;
}

void Engine::RemoveSystem(EngineSystem& system) {
  Runtime& r = *runtime_;
  for (auto& s : r.systems) {
    if (s.get() != &system) continue;
    system.Shutdown();
    if (r.systemsWalking > 0) {
      // It may be the one running: it goes when the walk ends.
      r.retiredSystems.push_back(std::move(s));
    } else {
      // Destroyed at the end of this block, after the erase, so its destructor runs with a list
      // that no longer has an entry for it.
      std::unique_ptr<EngineSystem> gone = std::move(s);
      std::erase_if(r.systems, [](const std::unique_ptr<EngineSystem>& p) { return !p; });
    }
    return;
  }
}

// Includes the null entries that a removal during a walk leaves behind, because SystemAt takes raw
// positions.
size_t Engine::SystemCount() const { return runtime_->systems.size(); }
EngineSystem* Engine::SystemAt(size_t index) const { return runtime_->systems[index].get(); }

// ---------------------------------------------------------------------------
// SceneManager

void SceneManager::LoadScene(int buildIndex) {
  Runtime& r = R();
  if (buildIndex < 0 || buildIndex >= static_cast<int>(r.buildList.size())) {
    Log::Error("RUNTIME: no scene with build index " + std::to_string(buildIndex) + " in the build list");
    return;
  }
  // The current scene stays until the next Tick, so the calling hook can finish. When several
  // loads are requested before then, the last one wins.
  r.pendingLoad = buildIndex;
}

void SceneManager::LoadScene(std::string_view name) {
  const int index = BuildIndexOfName(name);
  if (index < 0) {
    Log::Error("RUNTIME: no scene named \"" + std::string(name) + "\" in the build list");
    return;
  }
  R().pendingLoad = index;
}

Scene& SceneManager::GetActiveScene() { return R().activeScene(); }

int SceneManager::sceneCountInBuildSettings() { return gRuntime ? static_cast<int>(gRuntime->buildList.size()) : 0; }

std::string_view SceneManager::NameOfBuildIndex(int buildIndex) {
  if (!gRuntime || buildIndex < 0 || buildIndex >= static_cast<int>(gRuntime->buildList.size())) return {};
  return gRuntime->buildList[static_cast<size_t>(buildIndex)].name;
}

// The match is exact, including case. With duplicate names the lowest index wins, and -1 means not
// found or no engine.
int SceneManager::BuildIndexOfName(std::string_view name) {
  if (!gRuntime) return -1;
  const auto& list = gRuntime->buildList;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].name == name) return static_cast<int>(i);
  return -1;
}

Event<Scene&>& SceneManager::sceneLoaded() { return R().sceneLoaded; }
Event<Scene&>& SceneManager::sceneUnloaded() { return R().sceneUnloaded; }

// ---------------------------------------------------------------------------
// Time

float Time::deltaTime() {
  if (!gRuntime) return 0;
  // Lets the same movement code run in both kinds of hook: in a frame of 0.05 with a step of 0.02,
  // FixedUpdate reads 0.02 and Update reads 0.05.
  return gRuntime->inFixedStep ? gRuntime->config.fixedDeltaTime : gRuntime->deltaTime;
}
float Time::unscaledDeltaTime() { return gRuntime ? gRuntime->unscaledDeltaTime : 0; }
float Time::fixedDeltaTime() { return gRuntime ? gRuntime->config.fixedDeltaTime : 0.02f; }
float Time::time() { return gRuntime ? static_cast<float>(gRuntime->time) : 0; }
float Time::unscaledTime() { return gRuntime ? static_cast<float>(gRuntime->unscaledTime) : 0; }
float Time::timeScale() { return gRuntime ? gRuntime->timeScale : 1; }
// Negative, infinite and NaN scales become 0, which stops game time while frames go on with a
// deltaTime of 0. Tick reads the scale at its start, so a change made in a hook shows in the next
// frame.
void Time::SetTimeScale(float scale) { R().timeScale = std::isfinite(scale) && scale > 0 ? scale : 0; }
uint64_t Time::frameCount() { return gRuntime ? gRuntime->frame : 0; }
bool Time::inFixedTimeStep() { return gRuntime && gRuntime->inFixedStep; }
