// Scene objects, components, transforms, finding and destroying: the object model of
// platform/scene.h. The lifecycle calls themselves live in lifecycle.cpp.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>

#include "engine/runtime/runtime.h"
#include "platform/log.h"
#include "platform/scene.h"

using runtime_detail::Access;
using runtime_detail::gRuntime;
using runtime_detail::R;

// Implements the object model on top of the global runtime. Creating an object registers it and
// gives it a Transform; further components are registered and queued to wake. Destroying marks the
// target at once and queues its handle, so searches skip a marked object while its memory still
// exists. Transforms store local values and work out world values on demand, using version
// counters that each change bumps down the hierarchy. Many entry points do nothing or return an
// empty result when no runtime exists, while creation and reparenting need one.
void* handles::Resolve(Handle h) { return gRuntime ? gRuntime->Resolve(h) : nullptr; }

// ---------------------------------------------------------------------------
// Component

Component::Component() = default;
Component::~Component() = default;

Transform& Component::transform() const { return gameObject_->transform(); }
const std::string& Component::name() const { return gameObject_->name(); }
bool Component::CompareTag(std::string_view tag) const { return gameObject_->CompareTag(tag); }

void Component::SetEnabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  // A component that is not on an object yet has nothing to refresh; AddComponentInternal queues
  // its wake later.
  if (gameObject_ && gRuntime) gRuntime->Refresh(*this);
}

bool Component::isActiveAndEnabled() const { return enabled_ && gameObject_ && gameObject_->activeInHierarchy(); }

// Reaching a base body means the hook is not overridden: the runtime drops the
// component from that hook's list when the walk ends.
void Component::Update() {
  // The flag belongs to this one component, not to its class. An override that calls this base
  // body sets it too, and so loses its own later updates.
  state_ |= runtime_detail::kNoUpdate;
  if (gRuntime) gRuntime->hookListDirty[runtime_detail::kUpdateList] = true;
}
void Component::FixedUpdate() {
  state_ |= runtime_detail::kNoFixedUpdate;
  if (gRuntime) gRuntime->hookListDirty[runtime_detail::kFixedList] = true;
}
void Component::LateUpdate() {
  state_ |= runtime_detail::kNoLateUpdate;
  if (gRuntime) gRuntime->hookListDirty[runtime_detail::kLateList] = true;
}

RoutineHandle Component::StartRoutine(Routine routine) {
  assert(gameObject_ && "StartRoutine on a component that is not on an object");
  // Release takes the coroutine handle out of the Routine. An empty routine gives back an empty
  // RoutineHandle and never reaches the runtime.
  Routine::Handle h = routine.Release();
  if (!h) return {};
  return RoutineHandle{R().StartRoutine(*this, h)};
}

void Component::StopRoutine(RoutineHandle handle) {
  if (!gRuntime || !handle) return;
  runtime_detail::RoutineRecord* rec = gRuntime->FindRoutine(handle.id);
  // Only the owner can stop a routine; a handle from another component is ignored. The low 32 bits
  // of the id hold the slot index plus one, so a low half of 5 stops slot 4.
  if (rec && rec->owner == this && !rec->stopped)
    gRuntime->StopRoutine(static_cast<uint32_t>(handle.id & 0xffffffffu) - 1);
}

void Component::StopAllRoutines() {
  if (gRuntime) gRuntime->StopRoutinesOf(*this);
}

bool Component::IsRoutineRunning(RoutineHandle handle) const {
  if (!gRuntime || !handle) return false;
  const runtime_detail::RoutineRecord* rec = gRuntime->FindRoutine(handle.id);
  return rec && rec->owner == this && !rec->stopped;
}

// ---------------------------------------------------------------------------
// GameObject

GameObject::GameObject(Scene& scene, std::string name) : name_(std::move(name)), scene_(&scene) {}

// Create adds the transform before any other component, so popping from the back destroys it last,
// and the rest in reverse order of adding.
GameObject::~GameObject() {
  // The transform goes last: other components may still look at it while they die.
  while (!components_.empty()) components_.pop_back();
}

GameObject& GameObject::Create(std::string name, Transform* parent) {
  runtime_detail::Runtime& r = R();
  // A child is created in its parent's scene, whichever scene is active.
  Scene& scene = parent ? parent->gameObject().scene() : r.activeScene();
  GameObject* go = Access::NewObject(scene, std::move(name));
  Access::objects(scene).emplace_back(go);
  r.Register(*go);

  auto t = std::make_unique<Transform>();
  // The transform starts out marked as awoken and started because it never enters the wake queue.
  t->state_ = runtime_detail::kIsTransform | runtime_detail::kAwoken | runtime_detail::kStarted;
  // Set before the component is added, so transform() already works when the runtime registers it.
  go->transform_ = t.get();
  go->AddComponentInternal(std::move(t));
  if (parent) {
    Access::parent(*go->transform_) = parent;
    Access::children(*parent).push_back(go->transform_);
    go->activeInHierarchy_ = parent->gameObject().activeInHierarchy();
    // A child made under a dying parent must die with it, so it takes on the mark here.
    if (parent->gameObject().isDestroying()) r.MarkDestroying(*go);
  }
  return *go;
}

void GameObject::AddComponentInternal(std::unique_ptr<Component> c) {
  assert(!c->gameObject_ && "a component belongs to one object");
  const bool isTransform = (c->state_ & runtime_detail::kIsTransform) != 0;
  assert((isTransform || dynamic_cast<Transform*>(c.get()) == nullptr) &&
         "an object has exactly one Transform, made with it");
  runtime_detail::Runtime& r = R();
  Component& ref = *c;
  // The back pointer is set before Register, so the runtime sees a component that already knows
  // its object.
  ref.gameObject_ = this;
  components_.push_back(std::move(c));
  r.Register(ref);
  if (isTransform) return;
  if (destroying_) ref.state_ |= runtime_detail::kDestroying;
  // Waking is only queued here, so the caller can still set the component up before the runtime
  // takes the handle from the queue.
  ref.state_ |= runtime_detail::kQueuedWake;
  r.wakeQueue.push_back(ref.handle_);
}

void GameObject::SetLayer(int layer) {
  assert(layer >= 0 && layer < 32);
  layer_ = layer;
}

void GameObject::SetActive(bool value) {
  if (activeSelf_ == value) return;
  // This is the object's own setting. Whether it is active in the hierarchy also depends on its
  // ancestors, so the runtime works that out separately.
  activeSelf_ = value;
  if (gRuntime) gRuntime->UpdateHierarchyActivity(*this);
}

// ---------------------------------------------------------------------------
// Destroy, keep-across-loads, find

void Destroy(GameObject& object) {
  if (!gRuntime || object.isDestroying()) return;
  // Marking comes first, so a second Destroy returns early and the object is queued only once.
  gRuntime->MarkDestroying(object);
  gRuntime->destroyQueue.push_back(object.handle());
}

void Destroy(Component& component) {
  if (!gRuntime) return;
  uint32_t& state = Access::state(component);
  if (state & runtime_detail::kIsTransform) {
    Log::Error("RUNTIME: a Transform cannot be destroyed; destroy its object \"" + component.name() + "\"");
    return;
  }
  if (state & runtime_detail::kDestroying) return;
  state |= runtime_detail::kDestroying;
  // Its routines stop right away, although the component itself is removed later from the queue.
  gRuntime->StopRoutinesOf(component);
  gRuntime->componentDestroyQueue.push_back(component.handle());
}

void Destroy(GameObject& object, float delay) {
  if (!gRuntime) return;
  if (delay <= 0) {
    Destroy(object);
    return;
  }
  // The object is not marked while it waits, so it can still be found and used. With time at 10
  // and a delay of 2.5, the entry is due at 12.5.
  gRuntime->timedDestroys.push_back({object.handle(), gRuntime->time + delay});
}

void DontDestroyOnLoad(GameObject& object) {
  runtime_detail::Runtime& r = R();
  Transform* root = &object.transform();
  while (root->parent()) root = root->parent();
  if (root != &object.transform())
    Log::Warning("RUNTIME: DontDestroyOnLoad on \"" + object.name() + "\", a child; its root \"" +
                 root->gameObject().name() + "\" is kept");
  r.MoveToScene(root->gameObject(), *r.kept);
}

namespace {

bool Findable(const GameObject* go) { return go && !go->isDestroying(); }

}  // namespace

// A bare name matches an object at any depth, while a leading or inner slash makes the first part
// name a root. For "/A/B", rootName is "A" and rest is "B"; "/A" matches only a root called A.
// Inactive objects are found too, unlike in the tag searches.
GameObject* Find(std::string_view nameOrPath) {
  if (!gRuntime || nameOrPath.empty()) return nullptr;
  bool rooted = false;
  if (nameOrPath.front() == '/') {
    rooted = true;
    nameOrPath.remove_prefix(1);
  }
  const size_t slash = nameOrPath.find('/');
  const auto& all = gRuntime->allObjects;
  if (slash == std::string_view::npos && !rooted) {
    for (GameObject* go : all)
      if (Findable(go) && go->name() == nameOrPath) return go;
    return nullptr;
  }
  const std::string_view rootName = nameOrPath.substr(0, slash);
  const std::string_view rest = slash == std::string_view::npos ? std::string_view{} : nameOrPath.substr(slash + 1);
  for (GameObject* go : all) {
    if (!Findable(go) || go->transform().parent() || go->name() != rootName) continue;
    if (rest.empty()) return go;
    // When this root lacks the rest of the path, the search goes on, since another root may have
    // the same name.
    if (Transform* t = go->transform().Find(rest)) return &t->gameObject();
  }
  return nullptr;
}

std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag) {
  std::vector<GameObject*> out;
  if (!gRuntime) return out;
  for (GameObject* go : gRuntime->allObjects)
    if (Findable(go) && go->activeInHierarchy() && go->tag() == tag) out.push_back(go);
  return out;
}

GameObject* FindWithTag(std::string_view tag) {
  if (!gRuntime) return nullptr;
  for (GameObject* go : gRuntime->allObjects)
    if (Findable(go) && go->activeInHierarchy() && go->tag() == tag) return go;
  return nullptr;
}

void runtime_detail::ForEachActiveComponent(void (*fn)(Component&, void*), void* ctx) {
  if (!gRuntime) return;
  auto& all = gRuntime->allComponents;
  // Walks by index and rereads the size, so components registered by fn do not invalidate the
  // loop. Slots can be null and are skipped.
  for (size_t i = 0; i < all.size(); ++i) {
    Component* c = all[i];
    if (!c || (Access::state(*c) & kDestroying)) continue;
    const GameObject& go = c->gameObject();
    if (go.activeInHierarchy() && !go.isDestroying()) fn(*c, ctx);
  }
}

// ---------------------------------------------------------------------------
// Scene

std::vector<GameObject*> Scene::GetRootGameObjects() const {
  std::vector<GameObject*> out;
  for (const auto& go : objects_)
    if (!go->transform().parent() && !Access::doomed(*go)) out.push_back(go.get());
  return out;
}

// ---------------------------------------------------------------------------
// Transform

namespace {

Vec3 DivideSafe(Vec3 v, Vec3 s) {
  // An axis with almost no scale cannot be inverted, so it gives 0 instead of infinity: 6 over 2
  // is 3, 6 over 0 is 0.
  auto d = [](float a, float b) { return std::fabs(b) > 1e-12f ? a / b : 0.0f; };
  return {d(v.x, s.x), d(v.y, s.y), d(v.z, s.z)};
}

}  // namespace

// World values depend on every ancestor, so a change bumps the version of the whole subtree. Any
// code that writes a local field must call this afterwards, or Refresh keeps returning old world
// values.
void Transform::MarkMoved() {
  ++version_;
  for (Transform* c : children_) c->MarkMoved();
}

void Transform::Refresh() const {
  if (cachedVersion_ == version_) return;
  if (parent_) {
    // The parent is brought up to date first, since its world values feed the lines below. Without
    // rotation, a parent at 10 with scale 2 puts a child at local 3 on 16.
    parent_->Refresh();
    worldRotation_ = parent_->worldRotation_ * localRotation_;
    worldScale_ = Vec3::Scale(parent_->worldScale_, localScale_);
    worldPosition_ =
        parent_->worldPosition_ + parent_->worldRotation_ * Vec3::Scale(parent_->worldScale_, localPosition_);
  } else {
    worldRotation_ = localRotation_;
    worldScale_ = localScale_;
    worldPosition_ = localPosition_;
  }
  cachedVersion_ = version_;
}

uint64_t Transform::version() const { return version_; }

void Transform::SetLocalPosition(Vec3 p) {
  localPosition_ = p;
  MarkMoved();
}
void Transform::SetLocalRotation(Quat q) {
  // Normalizing keeps rounding errors from building up over repeated turns; a quaternion of almost
  // zero length becomes the identity.
  localRotation_ = q.normalized();
  MarkMoved();
}
void Transform::SetLocalScale(Vec3 s) {
  localScale_ = s;
  MarkMoved();
}

Vec3 Transform::position() const {
  Refresh();
  return worldPosition_;
}
Quat Transform::rotation() const {
  Refresh();
  return worldRotation_;
}
Vec3 Transform::lossyScale() const {
  Refresh();
  return worldScale_;
}

void Transform::SetPosition(Vec3 p) {
  // The world point is turned into the parent's space, because only local values are stored.
  localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p;
  MarkMoved();
}

void Transform::SetRotation(Quat q) {
  q = q.normalized();
  // Undoing the parent's rotation leaves the local part, so that parent times local gives q again.
  localRotation_ = parent_ ? (Quat::Inverse(parent_->rotation()) * q).normalized() : q;
  MarkMoved();
}

void Transform::SetPositionAndRotation(Vec3 p, Quat q) {
  SetPosition(p);
  SetRotation(q);
}

void Transform::Translate(Vec3 delta) { SetPosition(position() + delta); }

// Multiplying on the right turns the object about its own axes rather than its parent's.
void Transform::Rotate(Vec3 eulerDeg) { SetLocalRotation(localRotation_ * Quat::Euler(eulerDeg)); }

void Transform::RotateAround(Vec3 point, Vec3 axis, float deg) {
  const Quat q = Quat::AngleAxis(deg, axis);
  const Vec3 p = position();
  // The offset from the point is turned, then the object itself by the same amount. An object at
  // (0,0,1) turned 90 degrees about y around the origin ends at (1,0,0).
  SetPosition(point + q * (p - point));
  SetRotation(q * rotation());
}

void Transform::LookAt(Vec3 worldPoint, Vec3 worldUp) {
  const Vec3 dir = worldPoint - position();
  // A target closer than about a millionth of a unit gives no usable direction, so the rotation
  // stays as it is.
  if (dir.sqrMagnitude() < 1e-12f) return;
  SetRotation(Quat::LookRotation(dir, worldUp));
}

Vec3 Transform::TransformPoint(Vec3 local) const {
  Refresh();
  return worldPosition_ + worldRotation_ * Vec3::Scale(worldScale_, local);
}

Vec3 Transform::InverseTransformPoint(Vec3 world) const {
  Refresh();
  // Undoes TransformPoint in reverse order: position, then rotation, then scale.
  return DivideSafe(Quat::Inverse(worldRotation_) * (world - worldPosition_), worldScale_);
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
  if (newParent == parent_) return;
  // IsChildOf also counts the transform itself, so this refuses making it its own parent as well.
  // A cycle would make the recursive walks endless.
  if (newParent && newParent->IsChildOf(*this)) {
    Log::Error("RUNTIME: \"" + gameObject().name() + "\" cannot become a child of its own descendant \"" +
               newParent->gameObject().name() + "\"");
    return;
  }
  // Read before the link changes, since a stale cache would otherwise be worked out against the
  // new parent.
  const Vec3 wp = position();
  const Quat wr = rotation();
  const Vec3 ws = lossyScale();
  if (parent_) std::erase(parent_->children_, this);
  parent_ = newParent;
  if (newParent) newParent->children_.push_back(this);

  runtime_detail::Runtime& r = R();
  GameObject& go = gameObject();
  // A child must live in the same scene as its parent. Detaching to no parent leaves the object in
  // its current scene.
  if (newParent && &newParent->gameObject().scene() != &go.scene()) r.MoveToScene(go, newParent->gameObject().scene());

  if (worldPositionStays) {
    if (newParent) {
      localPosition_ = newParent->InverseTransformPoint(wp);
      localRotation_ = (Quat::Inverse(newParent->rotation()) * wr).normalized();
      localScale_ = DivideSafe(ws, newParent->lossyScale());
    } else {
      localPosition_ = wp;
      localRotation_ = wr;
      localScale_ = ws;
    }
  }
  // Needed even when the local values were kept, because the new parent changes the world values.
  MarkMoved();
  if (newParent && newParent->gameObject().isDestroying() && !go.isDestroying()) r.MarkDestroying(go);
  r.UpdateHierarchyActivity(go);
}

Transform& Transform::GetChild(int index) const {
  assert(index >= 0 && index < childCount());
  return *children_[static_cast<size_t>(index)];
}

int Transform::GetSiblingIndex() const {
  if (parent_) {
    const auto& siblings = parent_->children_;
    return static_cast<int>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
  }
  // A root has no sibling list, so its index is the number of roots before it in the scene's
  // objects. With root A, its child B, then root C, the index of C is 1.
  int index = 0;
  for (const auto& go : Access::objects(gameObject().scene())) {
    if (&go->transform() == this) return index;
    if (!go->transform().parent_) ++index;
  }
  return 0;
}

Transform* Transform::Find(std::string_view path) const {
  if (path.empty()) return nullptr;
  const Transform* cur = this;
  size_t pos = 0;
  for (;;) {
    const size_t slash = path.find('/', pos);
    const std::string_view part =
        path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    // Empty parts are skipped, so "a//b" and "a/b/" both lead to b under a.
    if (!part.empty()) {
      const Transform* next = nullptr;
      // Takes the first living child of that name and never goes back to try a later one with the
      // same name.
      for (const Transform* c : cur->children_) {
        if (!c->gameObject().isDestroying() && c->gameObject().name() == part) {
          next = c;
          break;
        }
      }
      if (!next) return nullptr;
      cur = next;
    }
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  // A path made only of slashes never leaves this transform, which counts as not found.
  return cur == this ? nullptr : const_cast<Transform*>(cur);
}

bool Transform::IsChildOf(const Transform& other) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == &other) return true;
  return false;
}
