#pragma once
// The scene graph the game is written against: scene objects with a transform and
// components, the component hooks, finding objects, and scene loading.
//
// Ownership is one-way: a Scene owns its GameObjects, a GameObject owns its components
// and its children. Hold anything across frames through Ref<T> (platform/ref.h).
// The frame order and the lifecycle rules are written down in docs/architecture.md.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event.h"
#include "platform/math.h"
#include "platform/ref.h"
#include "platform/routine.h"

class GameObject;
class Scene;
class Transform;
class Collider;                // platform/physics.h
struct ControllerColliderHit;  // platform/physics.h

namespace runtime_detail {
struct Access;  // the runtime's door into the private state below
}

// ---------------------------------------------------------------------------
// Component

class Component {
 public:
  Component();
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  // Components come from the runtime's pools (main thread only), so the ones a frame
  // walks lie close together in memory.
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, std::align_val_t align);
  static void operator delete(void* p, std::size_t size) noexcept;
  static void operator delete(void* p, std::size_t size, std::align_val_t align) noexcept;

  GameObject& gameObject() const { return *gameObject_; }
  Transform& transform() const;
  const std::string& name() const;
  bool CompareTag(std::string_view tag) const;

  // A disabled component gets no Start, Update, FixedUpdate or LateUpdate; switching
  // calls OnEnable/OnDisable at once when its object is active.
  bool enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // Enabled and on an object that is active in the hierarchy.
  bool isActiveAndEnabled() const;

  template <class T>
  T* GetComponent() const;
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  T* GetComponentInParent() const;

  // Runs `routine` up to its first wait at once, then each frame as its waits allow.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(RoutineHandle handle);
  void StopAllRoutines();
  bool IsRoutineRunning(RoutineHandle handle) const;

  Handle handle() const { return handle_; }

  // Hooks. All optional; the runtime calls them in the frame order. The base bodies of
  // Update, FixedUpdate and LateUpdate tell the runtime that the hook is not overridden,
  // so it stops calling it: an override must never call Component::Update() itself.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update();
  virtual void FixedUpdate();
  virtual void LateUpdate();
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnTriggerEnter(Collider& other) {}
  virtual void OnTriggerStay(Collider& other) {}
  virtual void OnTriggerExit(Collider& other) {}
  virtual void OnControllerColliderHit(const ControllerColliderHit& hit) {}

 private:
  friend struct runtime_detail::Access;
  friend class GameObject;
  uint32_t state_ = 0;  // lifecycle bits, owned by the runtime; first, beside the vtable pointer
  bool enabled_ = true;
  GameObject* gameObject_ = nullptr;
  Handle handle_;
  uint32_t hookSlot_[3] = {~0u, ~0u, ~0u};  // place in the Update/FixedUpdate/LateUpdate lists
  uint32_t routineHead_ = 0;                // first routine it runs (record index + 1)
  uint32_t listIndex_ = 0;                  // place in the runtime's creation-order list
};

// ---------------------------------------------------------------------------
// Transform: position, rotation and scale, relative to the parent. Always the first
// component of its object.

class Transform final : public Component {
 public:
  Vec3 localPosition() const { return localPosition_; }
  Quat localRotation() const { return localRotation_; }
  Vec3 localScale() const { return localScale_; }
  void SetLocalPosition(Vec3 p);
  void SetLocalRotation(Quat q);
  void SetLocalScale(Vec3 s);
  Vec3 localEulerAngles() const { return localRotation_.eulerAngles(); }
  void SetLocalEulerAngles(Vec3 deg) { SetLocalRotation(Quat::Euler(deg)); }

  Vec3 position() const;
  Quat rotation() const;
  Vec3 lossyScale() const;
  void SetPosition(Vec3 p);
  void SetRotation(Quat q);
  Vec3 eulerAngles() const { return rotation().eulerAngles(); }
  void SetEulerAngles(Vec3 deg) { SetRotation(Quat::Euler(deg)); }
  void SetPositionAndRotation(Vec3 p, Quat q);

  Vec3 forward() const { return rotation() * Vec3::forward(); }
  Vec3 right() const { return rotation() * Vec3::right(); }
  Vec3 up() const { return rotation() * Vec3::up(); }

  void Translate(Vec3 delta);  // in world space
  void Rotate(Vec3 eulerDeg);  // about the object's own axes
  void RotateAround(Vec3 point, Vec3 axis, float deg);
  void LookAt(Vec3 worldPoint, Vec3 worldUp = Vec3::up());

  Vec3 TransformPoint(Vec3 local) const;
  Vec3 InverseTransformPoint(Vec3 world) const;
  Vec3 TransformDirection(Vec3 local) const { return rotation() * local; }
  Vec3 InverseTransformDirection(Vec3 world) const { return Quat::Inverse(rotation()) * world; }

  Transform* parent() const { return parent_; }
  // With worldPositionStays the object keeps its place in the world.
  void SetParent(Transform* newParent, bool worldPositionStays = true);
  int childCount() const { return static_cast<int>(children_.size()); }
  Transform& GetChild(int index) const;
  int GetSiblingIndex() const;
  // A child by name or by a relative path "A/B/C"; inactive children included.
  Transform* Find(std::string_view path) const;
  // The component T of the descendant Find(path) gives, or null.
  template <class T>
  T* FindComponent(std::string_view path) const;
  bool IsChildOf(const Transform& other) const;

  // Grows by one whenever this transform or an ancestor moves; lets physics and the
  // renderer skip objects that stood still.
  uint64_t version() const;

 private:
  friend struct runtime_detail::Access;
  void MarkMoved();  // bumps the version of this transform and of everything below it
  void Refresh() const;
  Vec3 localPosition_{};
  Quat localRotation_{};
  Vec3 localScale_{1, 1, 1};
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  uint64_t version_ = 1;
  mutable uint64_t cachedVersion_ = 0;  // version_ the world values below were made for
  mutable Vec3 worldPosition_{};
  mutable Quat worldRotation_{};
  mutable Vec3 worldScale_{1, 1, 1};
};

// ---------------------------------------------------------------------------
// GameObject

class GameObject {
 public:
  // Creates an object in the active scene (the scene being built during a load), as a
  // child of `parent` when given. Its components are woken (Awake, OnEnable) at the
  // next awake phase of the frame, so a builder can set their fields first.
  static GameObject& Create(std::string name, Transform* parent = nullptr);

  ~GameObject();
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }
  int layer() const { return layer_; }
  void SetLayer(int layer);  // 0..31

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  // Cascades to the children: OnEnable/OnDisable at once; deactivation stops the
  // routines of every component below for good.
  void SetActive(bool value);

  Transform& transform() const { return *transform_; }
  Scene& scene() const { return *scene_; }
  Handle handle() const { return handle_; }
  // Set by Destroy; the object goes at the end of the frame.
  bool isDestroying() const { return destroying_; }

  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *c;
    AddComponentInternal(std::move(c));
    return ref;
  }
  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  void GetComponents(std::vector<T*>& out) const {
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
  }
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
  template <class T>
  T* GetComponentInParent() const;
  std::span<const std::unique_ptr<Component>> components() const { return components_; }

 private:
  friend struct runtime_detail::Access;
  friend class Scene;
  GameObject(Scene& scene, std::string name);
  void AddComponentInternal(std::unique_ptr<Component> c);

  std::string name_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroying_ = false;
  bool doomed_ = false;  // unregistered; deleted when the destroy pass ends
  Scene* scene_ = nullptr;
  Transform* transform_ = nullptr;
  Handle handle_;
  uint64_t serial_ = 0;     // creation order
  uint32_t listIndex_ = 0;  // place in the runtime's creation-order list
  std::vector<std::unique_ptr<Component>> components_;
};

// Destroys at the end of the frame (OnDisable, then OnDestroy, children first).
void Destroy(GameObject& object);
void Destroy(Component& component);
// Destroys after `delay` seconds of game time.
void Destroy(GameObject& object, float delay);
// Keeps a root object (and its children) across scene loads.
void DontDestroyOnLoad(GameObject& object);

// By name or path ("Canvas/UI/PauseBtn"); inactive objects included. A path starts at a
// root object; a bare name matches any object, the first in creation order winning.
GameObject* Find(std::string_view nameOrPath);
// Every object with the tag, active ones only, in creation order.
std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag);
GameObject* FindWithTag(std::string_view tag);

namespace runtime_detail {
// Every live component on an active object, in creation order; for the type queries.
void ForEachActiveComponent(void (*fn)(Component&, void*), void* ctx);
}  // namespace runtime_detail

// Components of type T on active objects, in creation order.
template <class T>
std::vector<T*> FindObjectsOfType() {
  std::vector<T*> out;
  runtime_detail::ForEachActiveComponent(
      [](Component& c, void* ctx) {
        if (auto* t = dynamic_cast<T*>(&c)) static_cast<std::vector<T*>*>(ctx)->push_back(t);
      },
      &out);
  return out;
}
template <class T>
T* FindObjectOfType() {
  T* found = nullptr;
  runtime_detail::ForEachActiveComponent(
      [](Component& c, void* ctx) {
        auto** f = static_cast<T**>(ctx);
        if (!*f) *f = dynamic_cast<T*>(&c);
      },
      &found);
  return found;
}

// ---------------------------------------------------------------------------
// Scenes

class Scene {
 public:
  const std::string& name() const { return name_; }
  int buildIndex() const { return buildIndex_; }
  bool isLoaded() const { return loaded_; }
  // Root objects in creation order.
  std::vector<GameObject*> GetRootGameObjects() const;

 private:
  friend struct runtime_detail::Access;
  friend class GameObject;
  std::string name_;
  int buildIndex_ = -1;
  bool loaded_ = false;
  std::vector<std::unique_ptr<GameObject>> objects_;  // every object, creation order
};

// A scene's content is made by a builder function, called on load with the new scene
// active: it creates the objects through GameObject::Create and the prefabs.
using SceneBuilder = std::function<void(Scene&)>;

struct SceneEntry {
  std::string name;
  SceneBuilder build;
};

class SceneManager {
 public:
  // Requests take effect at the start of the next frame; the last request wins.
  static void LoadScene(int buildIndex);
  static void LoadScene(std::string_view name);
  static Scene& GetActiveScene();
  static int sceneCountInBuildSettings();
  // The build list entry's name, or empty when out of range.
  static std::string_view NameOfBuildIndex(int buildIndex);
  static int BuildIndexOfName(std::string_view name);  // -1 when not in the list

  // Raised after a load has built the new scene (and woken its objects).
  static Event<Scene&>& sceneLoaded();
  // Raised for the scene a load replaced, after its objects are gone.
  static Event<Scene&>& sceneUnloaded();
};

// ---------------------------------------------------------------------------
// Template bodies that need the complete types.

template <class T>
T* Component::GetComponent() const {
  return gameObject_->GetComponent<T>();
}
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
  return gameObject_->GetComponentInChildren<T>(includeInactive);
}
template <class T>
T* Component::GetComponentInParent() const {
  return gameObject_->GetComponentInParent<T>();
}
template <class T>
T* Transform::FindComponent(std::string_view path) const {
  const Transform* t = Find(path);
  return t ? t->GetComponent<T>() : nullptr;
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy()) return nullptr;
  if (T* t = GetComponent<T>()) return t;
  for (int i = 0; i < transform_->childCount(); ++i)
    if (T* t = transform_->GetChild(i).gameObject().GetComponentInChildren<T>(includeInactive)) return t;
  return nullptr;
}
template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
  std::vector<T*> out;
  if (!includeInactive && !activeInHierarchy()) return out;
  GetComponents<T>(out);
  for (int i = 0; i < transform_->childCount(); ++i) {
    auto more = transform_->GetChild(i).gameObject().GetComponentsInChildren<T>(includeInactive);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}
template <class T>
T* GameObject::GetComponentInParent() const {
  for (const Transform* t = transform_; t; t = t->parent())
    if (T* c = t->gameObject().GetComponent<T>()) return c;
  return nullptr;
}
