// The lifecycle of objects and components: registration, waking, enabling, starting,
// activation cascades and destruction, and the per-hook dispatch lists.
//
// Hooks may create, activate and destroy objects while they run, so every walk goes by
// index over a list that only grows while it is walked, and nothing is deleted except
// in the destroy pass at the end of a frame (or during a scene change, when no walk is
// running).

#include <algorithm>
#include <cassert>

#include "engine/runtime/runtime.h"
#include "platform/log.h"

namespace runtime_detail {

namespace {

// Must be in the order of the hook list numbers, since both are indexed by the same k. A set bit
// keeps a component out of that list.
constexpr uint32_t kNoHookBit[3] = {kNoUpdate, kNoFixedUpdate, kNoLateUpdate};

// Every object of the subtree, children before their parent.
void CollectPostOrder(GameObject& go, std::vector<GameObject*>& out) {
  Transform& t = go.transform();
  for (Transform* c : Access::children(t)) CollectPostOrder(c->gameObject(), out);
  out.push_back(&go);
}

void CollectPreOrder(GameObject& go, std::vector<GameObject*>& out) {
  out.push_back(&go);
  for (Transform* c : Access::children(go.transform())) CollectPreOrder(c->gameObject(), out);
}

}  // namespace

// ---------------------------------------------------------------------------
// Registration

Handle Runtime::Allocate(void* target) {
  // Generations are unique for the whole process, so a Ref kept from an earlier Engine
  // (a static `instance`, say) never matches a slot of this one.
  static uint32_t lastGeneration = 0;
  // Skips 0 when the counter wraps, because Free marks an empty slot with generation 0.
  if (++lastGeneration == 0) ++lastGeneration;
  uint32_t index;
  // Free slots form a chain through nextFree, and 0 ends it, which works because slot 0 is never
  // live. After freeing 3 and then 5, the next allocation gets 5 and the one after it 3.
  if (freeSlot) {
    index = freeSlot;
    freeSlot = slots[index].nextFree;
  } else {
    index = static_cast<uint32_t>(slots.size());
    slots.emplace_back();
  }
  // Taken only now because emplace_back may have moved the slots.
  Slot& s = slots[index];
  s.target = target;
  s.generation = lastGeneration;
  s.nextFree = 0;
  return {index, lastGeneration};
}

void Runtime::Free(Handle h) {
  // A stale handle or a second Free of the same one is ignored: the slot's generation is by then 0
  // or that of a newer owner.
  if (h.index == 0 || h.index >= slots.size() || slots[h.index].generation != h.generation) return;
  Slot& s = slots[h.index];
  s.target = nullptr;
  s.generation = 0;
  s.nextFree = freeSlot;
  freeSlot = h.index;
}

void Runtime::Register(GameObject& go) {
  Access::handle(go) = Allocate(&go);
  Access::serial(go) = nextSerial++;
  // The stored position lets destruction null the entry without a search; FinishDeletions
  // renumbers it whenever the list closes up.
  Access::listIndex(go) = static_cast<uint32_t>(allObjects.size());
  allObjects.push_back(&go);
}

void Runtime::Register(Component& c) {
  Access::handle(c) = Allocate(&c);
  Access::listIndex(c) = static_cast<uint32_t>(allComponents.size());
  allComponents.push_back(&c);
}

void Runtime::AddToHookLists(Component& c) {
  const uint32_t s = Access::state(c);
  if (s & kIsTransform) return;
  for (int k = 0; k < 3; ++k) {
    // A slot other than kNoSlot means the component is already listed, so a repeated call adds no
    // second entry. Components stay listed while switched off, and Walk passes over them.
    uint32_t& slot = Access::hookSlot(c, k);
    if ((s & kNoHookBit[k]) || slot != kNoSlot) continue;
    slot = static_cast<uint32_t>(hookLists[k].size());
    hookLists[k].push_back(&c);
  }
}

void Runtime::RemoveFromHookLists(Component& c) {
  for (int k = 0; k < 3; ++k) {
    uint32_t& slot = Access::hookSlot(c, k);
    if (slot == kNoSlot) continue;
    // Nulled rather than erased, so the slots stored in the other components stay right until the
    // list is compacted.
    hookLists[k][slot] = nullptr;
    slot = kNoSlot;
    hookListDirty[k] = true;
  }
}

// Closes the gaps without changing the order and corrects the stored slots: with A, null, C, the
// slot of C goes from 2 to 1. It also drops components whose no-hook bit was set after they were
// listed.
void Runtime::CompactHookList(int k) {
  auto& list = hookLists[k];
  size_t j = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    Component* c = list[i];
    if (!c) continue;
    if (Access::state(*c) & kNoHookBit[k]) {
      Access::hookSlot(*c, k) = kNoSlot;
      continue;
    }
    list[j] = c;
    Access::hookSlot(*c, k) = static_cast<uint32_t>(j);
    ++j;
  }
  list.resize(j);
  hookListDirty[k] = false;
}

template <int List>
void Runtime::Walk() {
  if (hookListDirty[List]) CompactHookList(List);
  std::vector<Component*>& list = hookLists[List];
  // Components woken during the walk are appended and wait for the next one; nothing
  // is removed while a walk runs.
  const size_t n = list.size();
  // Indexes through the vector on each pass, because a hook that wakes a component may append to
  // it and move its storage.
  for (size_t i = 0; i < n; ++i) {
    Component* c = list[i];
    // Tested at the component's own turn, so one that an earlier hook of this walk switched off is
    // skipped at once.
    if ((Access::state(*c) & kRunMask) != kRunValue) continue;
    if constexpr (List == kUpdateList) {
      c->Update();
    } else if constexpr (List == kFixedList) {
      c->FixedUpdate();
    } else {
      c->LateUpdate();
    }
  }
  if (hookListDirty[List]) CompactHookList(List);
}

// Tick calls these from another source file, where the template's body is not visible; without the
// instantiations the program would not link.
template void Runtime::Walk<kUpdateList>();
template void Runtime::Walk<kFixedList>();
template void Runtime::Walk<kLateList>();

// ---------------------------------------------------------------------------
// Waking, enabling, starting

void Runtime::Wake(Component& c) {
  uint32_t& s = Access::state(c);
  // kAwoken is set before Awake and AddToHookLists run, as Refresh ignores a component without it.
  // Clearing the two wake flags keeps RunWakes and UpdateHierarchyActivity from waking it again.
  s = (s | kAwoken) & ~(kWakeDeferred | kQueuedWake);
  AddToHookLists(c);
  c.Awake();
  Refresh(c);
}

// Compares what the component should be with kOn and calls a hook only on a difference, so calling
// it again with nothing changed does nothing.
void Runtime::Refresh(Component& c) {
  uint32_t& s = Access::state(c);
  if (!(s & kAwoken) || (s & kIsTransform)) return;
  const GameObject& go = c.gameObject();
  const bool want = c.enabled() && go.activeInHierarchy() && !(s & kDestroying);
  const bool on = (s & kOn) != 0;
  if (want == on) return;
  if (want) {
    // Set before OnEnable so that a nested Refresh from the hook finds the state settled. Start is
    // queued once at most: a component that has started and is switched back on gets only
    // OnEnable.
    s |= kOn;
    if (!(s & kStarted)) QueueStart(c);
    c.OnEnable();
  } else {
    s &= ~kOn;
    c.OnDisable();
  }
}

void Runtime::QueueStart(Component& c) {
  uint32_t& s = Access::state(c);
  if (s & kQueuedStart) return;
  s |= kQueuedStart;
  // Holds a handle, not a pointer, so a component destroyed before RunStarts resolves to null
  // there.
  startQueue.push_back(c.handle());
}

void Runtime::RunWakes() {
  // Objects made by an Awake join this same walk, in creation order.
  for (size_t i = 0; i < wakeQueue.size(); ++i) {
    Component* c = ResolveComponent(wakeQueue[i]);
    if (!c) continue;
    uint32_t& s = Access::state(*c);
    // The flag is gone if something else woke the component after it was queued.
    if (!(s & kQueuedWake)) continue;
    const GameObject& go = c->gameObject();
    if ((s & kDestroying) || go.isDestroying()) {
      s &= ~kQueuedWake;
    } else if (!go.activeInHierarchy()) {
      // Awake is put off until the object first becomes active, when UpdateHierarchyActivity finds
      // kWakeDeferred.
      s = (s & ~kQueuedWake) | kWakeDeferred;
    } else {
      Wake(*c);
    }
  }
  wakeQueue.clear();
}

void Runtime::RunStarts() {
  for (size_t i = 0; i < startQueue.size(); ++i) {
    Component* c = ResolveComponent(startQueue[i]);
    if (!c) continue;
    uint32_t& s = Access::state(*c);
    s &= ~kQueuedStart;
    // One that is off now is queued again when it is switched on.
    if ((s & (kStarted | kOn | kDestroying)) != kOn) continue;
    // Set before the call so that a Start which switches its own component off and on does not
    // queue another Start.
    s |= kStarted;
    c->Start();
  }
  startQueue.clear();
}

// ---------------------------------------------------------------------------
// Activation

void Runtime::UpdateHierarchyActivity(GameObject& root) {
  using Change = ActivityChange;
  // A list of this nesting level's own, reused from frame to frame.
  if (activityScratch.size() <= activityDepth) activityScratch.push_back(std::make_unique<std::vector<Change>>());
  // Stays valid when a nested call grows activityScratch, because that holds pointers to the
  // lists.
  std::vector<Change>& changes = *activityScratch[activityDepth];
  changes.clear();
  struct Level {
    size_t& depth;
    // The depth stays raised while the hooks below run, so a hook that changes activity again gets
    // a list of its own and leaves this one alone.
    explicit Level(size_t& d) : depth(d) { ++depth; }
    ~Level() { --depth; }
  } level(activityDepth);
  auto visit = [&](auto& self, GameObject& go, bool parentActive) -> void {
    const bool now = parentActive && go.activeSelf();
    // An object whose state does not change cannot change its children's, so its subtree is
    // skipped: under a parent being switched off, a child already off by itself ends the descent.
    if (now == go.activeInHierarchy()) return;
    Access::activeInHierarchy(go) = now;
    // The flags of the whole subtree are brought up to date before the first hook runs, so hooks
    // see the final state wherever they look.
    changes.push_back({&go, now});
    for (Transform* c : Access::children(go.transform())) self(self, c->gameObject(), now);
  };
  const Transform* parent = root.transform().parent();
  visit(visit, root, parent ? parent->gameObject().activeInHierarchy() : true);

  // Parents first; a hook that flips an object again has already brought it up to date.
  for (const Change& ch : changes) {
    GameObject& go = *ch.go;
    if (go.activeInHierarchy() != ch.active) continue;
    auto& comps = Access::components(go);
    // By index and with the size read afresh, since a hook may add components to this object.
    for (size_t i = 0; i < comps.size(); ++i) {
      Component& c = *comps[i];
      const uint32_t s = Access::state(c);
      if (ch.active && (s & kWakeDeferred) && !(s & kDestroying)) {
        Wake(c);
      } else {
        Refresh(c);
      }
    }
    if (!ch.active) {
      // Deactivation ends the routines for good; reactivating does not bring them back.
      for (size_t i = 0; i < comps.size(); ++i) StopRoutinesOf(*comps[i]);
    }
  }
}

// ---------------------------------------------------------------------------
// Destruction

void Runtime::MarkDestroying(GameObject& root) {
  // Marks and stops routines only; hooks and removal are left to DestroyObjectNow. The mark
  // already keeps the components from waking, starting or being switched on.
  std::vector<GameObject*> subtree;
  CollectPreOrder(root, subtree);
  for (GameObject* go : subtree) {
    Access::destroying(*go) = true;
    for (auto& c : Access::components(*go)) {
      Access::state(*c) |= kDestroying;
      StopRoutinesOf(*c);
    }
  }
}

// Works in passes over the subtree, children first: mark, OnDisable, OnDestroy, then unregister.
// No OnDestroy runs before the last OnDisable. The objects stay in memory until FinishDeletions,
// so the pointers gathered here hold throughout.
void Runtime::DestroyObjectNow(GameObject& root) {
  if (Access::doomed(root)) return;
  std::vector<GameObject*> doomed;
  CollectPostOrder(root, doomed);
  for (GameObject* go : doomed) {
    Access::destroying(*go) = true;
    for (auto& c : Access::components(*go)) {
      Access::state(*c) |= kDestroying;
      StopRoutinesOf(*c);
    }
  }
  for (GameObject* go : doomed) {
    auto& comps = Access::components(*go);
    for (size_t i = 0; i < comps.size(); ++i) {
      uint32_t& s = Access::state(*comps[i]);
      if (s & kOn) {
        // Cleared before the hook, so a nested destruction cannot call OnDisable twice; kAwoken is
        // treated the same way below.
        s &= ~kOn;
        comps[i]->OnDisable();
      }
    }
  }
  for (GameObject* go : doomed) {
    auto& comps = Access::components(*go);
    for (size_t i = 0; i < comps.size(); ++i) {
      uint32_t& s = Access::state(*comps[i]);
      // A component that was never woken gets no OnDestroy.
      if ((s & kAwoken) && !(s & kIsTransform)) {
        s &= ~kAwoken;
        comps[i]->OnDestroy();
      }
    }
  }
  // Children the hooks hung under the dying objects die with them, without hooks:
  // they were never woken.
  for (GameObject* go : doomed) Access::doomed(*go) = true;
  std::vector<GameObject*> late;
  CollectPostOrder(root, late);
  for (GameObject* go : late) {
    if (Access::doomed(*go)) continue;
    Access::doomed(*go) = true;
    doomed.push_back(go);
  }
  for (GameObject* go : doomed) {
    Transform& t = go->transform();
    Transform* parent = t.parent();
    // Only a parent that survives has to forget this child; the child lists inside the dying
    // subtree go with their owners.
    if (parent && !Access::doomed(parent->gameObject())) std::erase(Access::children(*parent), &t);
    for (auto& c : Access::components(*go)) {
      StopRoutinesOf(*c);
      RemoveFromHookLists(*c);
      Free(c->handle());
      allComponents[Access::listIndex(*c)] = nullptr;
    }
    Free(go->handle());
    allObjects[Access::listIndex(*go)] = nullptr;
  }
  deletionsPending = true;
}

void Runtime::DestroyComponentNow(Component& c) {
  GameObject& go = c.gameObject();
  if (Access::doomed(go)) return;
  uint32_t& s = Access::state(c);
  if (s & kOn) {
    s &= ~kOn;
    c.OnDisable();
  }
  if (s & kAwoken) {
    s &= ~kAwoken;
    c.OnDestroy();
  }
  StopRoutinesOf(c);
  RemoveFromHookLists(c);
  Free(c.handle());
  allComponents[Access::listIndex(c)] = nullptr;
  deletionsPending = true;
  auto& comps = Access::components(go);
  auto it = std::find_if(comps.begin(), comps.end(), [&](const auto& p) { return p.get() == &c; });
  // Frees the component, which its object owns, so this must stay after the last use of c.
  if (it != comps.end()) comps.erase(it);
}

void Runtime::RunDestroys() {
  if (!timedDestroys.empty()) {
    // The due handles are gathered first and destroyed afterwards, so Destroy does not run while
    // erase_if is working on the list.
    std::vector<Handle> due;
    std::erase_if(timedDestroys, [&](const TimedDestroy& t) {
      // The tolerance keeps rounding from putting off by a frame an object that is due now.
      if (time + 1e-6 < t.at) return false;
      due.push_back(t.object);
      return true;
    });
    for (Handle h : due)
      if (GameObject* go = ResolveObject(h)) Destroy(*go);
  }
  // OnDestroy hooks may destroy more; keep going until both queues are empty.
  while (!componentDestroyQueue.empty() || !destroyQueue.empty()) {
    for (size_t i = 0; i < componentDestroyQueue.size(); ++i) {
      // Copied because a hook may grow the queue and move its storage. An object queued twice dies
      // once: Free has ended its handle, so the second lookup finds nothing.
      const Handle h = componentDestroyQueue[i];
      if (Component* c = ResolveComponent(h)) DestroyComponentNow(*c);
    }
    componentDestroyQueue.clear();
    for (size_t i = 0; i < destroyQueue.size(); ++i) {
      const Handle h = destroyQueue[i];
      if (GameObject* go = ResolveObject(h)) DestroyObjectNow(*go);
    }
    destroyQueue.clear();
  }
  FinishDeletions();
}

void Runtime::DestroyEverythingIn(Scene& scene) {
  auto& objects = Access::objects(scene);
  // Handles, because destroying one root may run hooks that destroy another in the list.
  std::vector<Handle> roots;
  // OnDestroy hooks may make new objects in the scene; a few rounds catch them.
  for (int round = 0; round < 8 && !objects.empty(); ++round) {
    roots.clear();
    for (const auto& go : objects)
      if (!go->transform().parent() && !Access::doomed(*go)) roots.push_back(go->handle());
    for (Handle h : roots)
      if (GameObject* go = ResolveObject(h)) DestroyObjectNow(*go);
    FinishDeletions();
  }
  // After eight rounds the rest is dropped without hooks, which could create yet more objects. It
  // is still unregistered, so that no list or handle points into a scene about to be freed.
  if (!objects.empty()) {
    Log::Error("RUNTIME: objects kept being created while \"" + scene.name() + "\" was torn down");
    for (const auto& go : objects) {
      for (auto& c : Access::components(*go)) {
        StopRoutinesOf(*c);
        RemoveFromHookLists(*c);
        Free(c->handle());
        allComponents[Access::listIndex(*c)] = nullptr;
      }
      Free(go->handle());
      allObjects[Access::listIndex(*go)] = nullptr;
      Access::doomed(*go) = true;
    }
    deletionsPending = true;
    FinishDeletions();
  }
}

// This is where destroyed objects are freed, by erasing them from the scene that owns them. Their
// entries in allObjects and allComponents must already be null, since the loops below write a new
// index into whatever is left.
void Runtime::FinishDeletions() {
  if (!deletionsPending) return;
  deletionsPending = false;
  auto sweep = [](Scene* s) {
    if (s) std::erase_if(Access::objects(*s), [](const auto& go) { return Access::doomed(*go); });
  };
  sweep(active.get());
  sweep(kept.get());
  for (auto& s : retiring) sweep(s.get());

  size_t j = 0;
  for (size_t i = 0; i < allObjects.size(); ++i) {
    if (GameObject* go = allObjects[i]) {
      allObjects[j] = go;
      Access::listIndex(*go) = static_cast<uint32_t>(j++);
    }
  }
  allObjects.resize(j);
  j = 0;
  for (size_t i = 0; i < allComponents.size(); ++i) {
    if (Component* c = allComponents[i]) {
      allComponents[j] = c;
      Access::listIndex(*c) = static_cast<uint32_t>(j++);
    }
  }
  allComponents.resize(j);
  // Dying components left nulls in these lists too, and Walk does not expect a null.
  for (int k = 0; k < 3; ++k)
    if (hookListDirty[k]) CompactHookList(k);
}

void Runtime::MoveToScene(GameObject& root, Scene& target) {
  Scene* source = &root.scene();
  if (source == &target) return;
  std::vector<GameObject*> subtree;
  CollectPreOrder(root, subtree);
  // Set for the whole subtree first, because the split below decides by each object's scene who
  // moves and who stays.
  for (GameObject* go : subtree) Access::scene(*go) = &target;

  auto& from = Access::objects(*source);
  auto& to = Access::objects(target);
  std::vector<std::unique_ptr<GameObject>> moving;
  std::vector<std::unique_ptr<GameObject>> staying;
  staying.reserve(from.size());
  for (auto& go : from) (&go->scene() == &target ? moving : staying).push_back(std::move(go));
  from = std::move(staying);
  // Both lists stay in creation order.
  for (auto& go : moving) {
    const uint64_t serial = Access::serial(*go);
    // Relies on the target being sorted by serial, and keeps it so: serial 7 joining 2, 5 and 9
    // goes in before 9.
    auto at = std::upper_bound(to.begin(), to.end(), serial,
                               [](uint64_t s, const auto& o) { return s < Access::serial(*o); });
    to.insert(at, std::move(go));
  }
}

}  // namespace runtime_detail
