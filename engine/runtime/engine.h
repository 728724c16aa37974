#pragma once
// The running engine: the scene list, the frame loop, the systems and the services.
//
// There is one Engine at a time; constructing it makes it the current one that the
// static APIs of platform/ (SceneManager, Time, Input, Application, ...) talk to, and
// destroying it destroys every object (OnDisable, OnDestroy) and leaves nothing behind,
// so tests build one Engine per test.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/runtime/services.h"
#include "engine/runtime/system.h"
#include "platform/scene.h"

struct EngineConfig {
  std::filesystem::path dataDirectory;    // Application::persistentDataPath()
  std::filesystem::path assetsDirectory;  // Application::assetsPath()
  bool headless = false;
  uint64_t seed = 0;              // Random's seed; 0: from the clock
  float fixedDeltaTime = 0.02f;   // game time per fixed step
  float maximumDeltaTime = 0.2f;  // most game time one frame may advance (stall cap)
};

namespace runtime_detail {
class Runtime;
}

class Engine {
 public:
  explicit Engine(EngineConfig config = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The engine constructed last and not yet destroyed; nullptr when there is none.
  static Engine* current();

  void SetBuildList(std::vector<SceneEntry> scenes);
  // Requests the first load; false (with a log line) when the scene is not in the list.
  bool StartAt(int buildIndex);
  bool StartAt(std::string_view sceneName);

  // One frame; `unscaledDeltaSeconds` is the real (or scripted) time since the last one.
  void Tick(double unscaledDeltaSeconds);
  uint64_t frameCount() const;
  bool quitRequested() const;

  void InstallServices(const ServiceSet& services);
  const ServiceSet& services() const;

  // Systems are owned by the engine and outlive every object. Teardown, in order: every
  // object is destroyed (the scene's, then the kept ones) with all systems alive; each
  // system's Shutdown() runs, last added first, with all systems still alive; then the
  // systems are destroyed, last added first; then the runtime. Removing a system calls
  // its Shutdown() first too.
  EngineSystem& AddSystem(std::unique_ptr<EngineSystem> system);
  void RemoveSystem(EngineSystem& system);
  template <class T>
  T* GetSystem() const {
    for (size_t i = 0; i < SystemCount(); ++i)
      if (auto* t = dynamic_cast<T*>(SystemAt(i))) return t;
    return nullptr;
  }

  const EngineConfig& config() const;

 private:
  size_t SystemCount() const;
  EngineSystem* SystemAt(size_t index) const;  // null while a removed one waits to go
  std::unique_ptr<runtime_detail::Runtime> runtime_;
};
