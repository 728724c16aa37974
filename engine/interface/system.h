#pragma once
// The plug for engine parts that live beside the object model (physics, rendering,
// audio, the network client): the runtime calls every added system at fixed moments of
// each frame, in the order they were added.
//
// Frame order of one Engine::Tick:
//   PollEvents -> input latched -> application events -> scene change -> Awake/OnEnable
//   -> Start -> BeginFrame -> fixed steps (FixedUpdate hooks, then FixedStep) -> Update
//   -> routines -> LateUpdate -> Render (not while the application is in the background)
//   -> end-of-frame routines -> deferred destroys -> EndFrame

#include <cstdint>

class Scene;
enum class AppEvent : uint8_t;  // platform/application.h

class EngineSystem {
 public:
  virtual ~EngineSystem() = default;
  // First thing in a frame: window and network events; input injected here counts for
  // this frame.
  virtual void PollEvents() {}
  // After the scene change and the Awake/OnEnable/Start calls, before the fixed steps.
  virtual void BeginFrame() {}
  // Once per fixed step, after that step's FixedUpdate hooks (physics, trigger events).
  virtual void FixedStep(float dt) {}
  // After LateUpdate.
  virtual void Render() {}
  // Last thing in a frame, after the deferred destroys.
  virtual void EndFrame() {}
  // A load has built and woken the new scene; raised before SceneManager::sceneLoaded.
  virtual void OnSceneLoaded(Scene& scene) {}
  // The replaced scene's objects are gone; raised before SceneManager::sceneUnloaded.
  virtual void OnSceneUnloaded(Scene& scene) {}
  // The application was sent to the background, came back, or is short of memory;
  // raised before Application::lifecycleEvent(). Sound stops here, caches that can be
  // made again are freed here.
  virtual void OnApplicationEvent(AppEvent event) {}
  // The engine is stopping, or this system is being removed: every object is gone, and
  // every other system is still alive. Let go here of anything that points into another
  // system (a driver registered with it, a callback, its state); once destruction starts,
  // systems go last added first and a destructor may touch only its own state, the
  // engine's config and its services. Called once, last added first.
  virtual void Shutdown() {}
};
