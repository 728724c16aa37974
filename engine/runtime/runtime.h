#pragma once
// The runtime's own state: the handle table, the object lists, the lifecycle queues,
// the per-hook dispatch lists, the routine scheduler, time and input. Internal to
// engine/runtime; other engine parts use engine.h and system.h.

#include <bitset>
#include <cassert>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/runtime/engine.h"
#include "platform/application.h"
#include "platform/input.h"
#include "platform/routine.h"
#include "platform/scene.h"

namespace runtime_detail {

// Component::state_ bits.
enum : uint32_t {
  kAwoken = 1u << 0,  // Awake has run
  kOn = 1u << 1,      // OnEnable delivered and OnDisable not yet
  kStarted = 1u << 2,
  kDestroying = 1u << 3,    // Destroy was called; no more hooks but the final ones
  kWakeDeferred = 1u << 4,  // the awake phase found its object inactive
  kQueuedWake = 1u << 5,
  kQueuedStart = 1u << 6,
  kNoUpdate = 1u << 7,  // the base hook body ran: not overridden
  kNoFixedUpdate = 1u << 8,
  kNoLateUpdate = 1u << 9,
  kIsTransform = 1u << 10,
};
// Update, FixedUpdate and LateUpdate run for components that are on and started.
inline constexpr uint32_t kRunMask = kOn | kStarted | kDestroying;
inline constexpr uint32_t kRunValue = kOn | kStarted;
inline constexpr uint32_t kNoSlot = ~0u;
enum HookList : int { kUpdateList = 0, kFixedList = 1, kLateList = 2 };

// The one door into the private members of the platform types.
struct Access {
  static uint32_t& state(Component& c) { return c.state_; }
  static bool& enabled(Component& c) { return c.enabled_; }
  static GameObject*& owner(Component& c) { return c.gameObject_; }
  static Handle& handle(Component& c) { return c.handle_; }
  static uint32_t& hookSlot(Component& c, int list) { return c.hookSlot_[list]; }
  static uint32_t& routineHead(Component& c) { return c.routineHead_; }
  static uint32_t& listIndex(Component& c) { return c.listIndex_; }

  static GameObject* NewObject(Scene& scene, std::string name) { return new GameObject(scene, std::move(name)); }
  static bool& activeSelf(GameObject& g) { return g.activeSelf_; }
  static bool& activeInHierarchy(GameObject& g) { return g.activeInHierarchy_; }
  static bool& destroying(GameObject& g) { return g.destroying_; }
  static bool& doomed(GameObject& g) { return g.doomed_; }
  static Scene*& scene(GameObject& g) { return g.scene_; }
  static Transform*& transform(GameObject& g) { return g.transform_; }
  static Handle& handle(GameObject& g) { return g.handle_; }
  static uint64_t& serial(GameObject& g) { return g.serial_; }
  static uint32_t& listIndex(GameObject& g) { return g.listIndex_; }
  static std::vector<std::unique_ptr<Component>>& components(GameObject& g) { return g.components_; }

  static Transform*& parent(Transform& t) { return t.parent_; }
  static std::vector<Transform*>& children(Transform& t) { return t.children_; }

  static std::string& name(Scene& s) { return s.name_; }
  static int& buildIndex(Scene& s) { return s.buildIndex_; }
  static bool& loaded(Scene& s) { return s.loaded_; }
  static std::vector<std::unique_ptr<GameObject>>& objects(Scene& s) { return s.objects_; }
};

struct Slot {
  void* target = nullptr;
  uint32_t generation = 0;
  uint32_t nextFree = 0;  // index of the next free slot, 0 for none
};

struct RoutineRecord {
  uint64_t id = 0;       // 0: the record is free
  Routine::Handle leaf;  // innermost frame of the nested chain; the one to resume
  Component* owner = nullptr;
  uint32_t prevOfOwner = 0, nextOfOwner = 0;  // the owner's list (record index + 1)
  uint32_t nextFree = 0;
  bool running = false;  // inside a resume: a stop is carried out when it suspends
  bool stopped = false;
};

// A routine waiting in one of the scheduler's lists; `id` tells a reused record apart.
struct WaitingRoutine {
  uint32_t index;
  uint64_t id;
};

struct TouchTrack {
  int fingerId = 0;
  Vec2 position;
  Vec2 latchedPosition;
  TouchPhase pending = TouchPhase::Began;
  TouchPhase latched = TouchPhase::Began;
  bool hasEvent = false;
};

struct InputData {
  static constexpr size_t kKeys = static_cast<size_t>(KeyCode::Count);
  std::bitset<kKeys> held, downSince, upSince;       // as injected
  std::bitset<kKeys> frameHeld, frameDown, frameUp;  // this frame's view
  Vec2 mousePosition, frameMousePosition, motionSince, frameMotion;
  float scrollSince = 0, frameScroll = 0;
  std::vector<TouchTrack> tracks;
  std::vector<Touch> frameTouches;

  void Latch();
};

class Runtime {
 public:
  explicit Runtime(EngineConfig cfg);
  ~Runtime();

  // --- handle table
  Handle Allocate(void* target);
  void Free(Handle h);
  void* Resolve(Handle h) const {
    if (h.index >= slots.size()) return nullptr;
    const Slot& s = slots[h.index];
    return s.generation == h.generation ? s.target : nullptr;
  }
  Component* ResolveComponent(Handle h) const { return static_cast<Component*>(Resolve(h)); }
  GameObject* ResolveObject(Handle h) const { return static_cast<GameObject*>(Resolve(h)); }

  // --- objects
  void Register(GameObject& go);
  void Register(Component& c);
  void AddToHookLists(Component& c);
  void RemoveFromHookLists(Component& c);
  void CompactHookList(int list);
  template <int List>
  void Walk();

  // --- lifecycle
  void Wake(Component& c);
  void Refresh(Component& c);  // OnEnable/OnDisable to match enabled and active
  void QueueStart(Component& c);
  void RunWakes();
  void RunStarts();
  void UpdateHierarchyActivity(GameObject& root);
  void MarkDestroying(GameObject& root);
  void DestroyObjectNow(GameObject& root);
  void DestroyComponentNow(Component& c);
  void RunDestroys();
  void DestroyEverythingIn(Scene& scene);
  void FinishDeletions();
  void MoveToScene(GameObject& root, Scene& target);

  // --- scenes
  void LoadPending();
  Scene& activeScene() { return *active; }

  // --- routines
  uint64_t StartRoutine(Component& owner, Routine::Handle root);
  void StopRoutine(uint32_t index);
  void UnlinkRoutine(uint32_t index);
  void FreeRoutine(uint32_t index);
  void StopRoutinesOf(Component& owner);
  RoutineRecord* FindRoutine(uint64_t id);
  void StepRoutine(uint32_t index);
  void RunRoutines();
  void RunEndOfFrameRoutines();

  void Tick(double unscaledDelta);

  EngineConfig config;
  ServiceSet services;
  std::vector<std::unique_ptr<EngineSystem>> systems;         // null entries wait for compaction
  std::vector<std::unique_ptr<EngineSystem>> retiredSystems;  // removed during a walk
  int systemsWalking = 0;

  std::vector<Slot> slots;
  uint32_t freeSlot = 0;

  std::vector<SceneEntry> buildList;
  std::unique_ptr<Scene> active;
  std::unique_ptr<Scene> kept;                   // "DontDestroyOnLoad"
  std::vector<std::unique_ptr<Scene>> retiring;  // replaced scenes, alive while their objects go
  int pendingLoad = -1;
  Event<Scene&> sceneLoaded, sceneUnloaded;

  std::vector<GameObject*> allObjects;    // creation order; null for deleted until compaction
  std::vector<Component*> allComponents;  // creation order; null for deleted until compaction
  uint64_t nextSerial = 1;
  bool deletionsPending = false;

  std::vector<Handle> wakeQueue, startQueue;
  std::vector<Component*> hookLists[3];
  bool hookListDirty[3] = {false, false, false};
  std::vector<Handle> destroyQueue;  // objects
  std::vector<Handle> componentDestroyQueue;
  struct TimedDestroy {
    Handle object;
    double at;
  };
  std::vector<TimedDestroy> timedDestroys;

  std::vector<RoutineRecord> routines;
  uint32_t freeRoutine = 0;  // record index + 1
  uint32_t routineGeneration = 0;
  std::vector<WaitingRoutine> frameWaiting, frameScratch, endWaiting, endScratch;
  // UpdateHierarchyActivity's lists of changed objects, one per nesting level (a hook
  // it calls may activate other objects), kept so that toggling objects costs no heap.
  struct ActivityChange {
    GameObject* go;
    bool active;
  };
  // (Held by pointer: a deeper level's new list must not move a shallower one's.)
  std::vector<std::unique_ptr<std::vector<ActivityChange>>> activityScratch;
  size_t activityDepth = 0;
  bool inEndOfFrame = false;

  uint64_t frame = 0;
  double time = 0, unscaledTime = 0, fixedAccumulator = 0;
  float deltaTime = 0, unscaledDeltaTime = 0, timeScale = 1;
  bool inFixedStep = false;
  bool ticking = false;

  // --- the application's place on screen (engine/runtime/application.cpp)
  // Steps of the lifecycle cycle in order; `appStep` is the last one raised.
  void DeliverAppEvents();
  void RaiseAppEvent(AppEvent event);
  std::vector<AppEvent> appQueue, appScratch;
  AppEvent appStep = AppEvent::DidEnterForeground;
  Event<AppEvent> appEvent;

  InputData input;
  bool quit = false;
  int targetFrameRate = -1;
};

// The current engine's runtime; set for exactly the lifetime of an Engine.
extern Runtime* gRuntime;
inline Runtime& R() {
  assert(gRuntime && "no Engine is running");
  return *gRuntime;
}

}  // namespace runtime_detail
