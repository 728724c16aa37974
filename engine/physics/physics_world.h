#pragma once
// The physics world behind platform/physics.h: one Bullet world, a record per enabled
// collider and rigid body, the transform sync, the step and the trigger bookkeeping.
// Internal to engine/physics (it includes Bullet); the rest of the engine uses
// physics_system.h.

#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/physics/physics_system.h"
#include "platform/physics.h"

namespace physics_detail {

// The one door into the private members of the platform types.
struct Access {
  static uint32_t& proxy(Collider& c) { return c.proxy_; }
  static uint32_t& body(Rigidbody& b) { return b.body_; }
  static Vec3& pendingVelocity(Rigidbody& b) { return b.velocity_; }
  static Vec3& pendingAngularVelocity(Rigidbody& b) { return b.angularVelocity_; }
  static CollisionFlags& flags(CharacterController& c) { return c.collisionFlags_; }
  static Vec3& velocity(CharacterController& c) { return c.velocity_; }
};

inline btVector3 ToBt(Vec3 v) { return {v.x, v.y, v.z}; }
inline Vec3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion ToBt(Quat q) { return {q.x, q.y, q.z, q.w}; }
inline Quat FromBt(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }

// The shape a collider has in the world now, in world units.
struct Dimensions {
  Vec3 halfExtents;      // box
  float radius = 0;      // sphere, capsule, controller
  float halfHeight = 0;  // capsule, controller: half the straight part
  int axis = 1;          // capsule
  Vec3 meshScale{1, 1, 1};
  bool operator==(const Dimensions&) const = default;
};

struct MeshData;

// One enabled collider in the world.
struct Proxy {
  Collider* collider = nullptr;
  uint32_t id = 0;  // enable order, never reused: the order of trigger events
  std::unique_ptr<btCollisionShape> shape;
  std::vector<std::unique_ptr<btCollisionShape>> parts;  // the pieces of a compound shape
  std::unique_ptr<MeshData> mesh;
  std::unique_ptr<btCollisionObject> object;  // a btRigidBody when `simulated`
  Dimensions dims;
  btTransform frame;      // world frame of the shape (the collider's centre included)
  uint64_t version = 0;   // the transform version the frame was made from
  uint64_t hotUntil = 0;  // re-read before casts until this step
  bool hot = false;
  bool trigger = false;
  bool mover = false;         // belongs to a character mover or a rigid body
  bool simulated = false;     // the shape of a non-kinematic body
  Rigidbody* body = nullptr;  // the enabled body it belongs to
};

struct BodyRecord {
  Rigidbody* body = nullptr;
  uint32_t shapeProxy = 0;                 // index + 1 of the proxy simulated for it, 0 for none
  std::unique_ptr<btRigidBody> shapeless;  // a body with no solid collider still falls
  std::unique_ptr<btCollisionShape> emptyShape;
  uint64_t writtenVersion = 0;  // the transform version after the last write-back
};

// A trigger overlap, keyed by the enable order of its two colliders (a < b).
struct Pair {
  uint32_t a = 0, b = 0;
  Ref<Collider> colliderA, colliderB;
  bool operator<(const Pair& o) const { return a != o.a ? a < o.a : b < o.b; }
  bool SameAs(const Pair& o) const { return a == o.a && b == o.b; }
};

class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // --- records
  void Register(Collider& c);
  void Unregister(Collider& c);
  void ShapeChanged(Collider& c);
  void Register(Rigidbody& b);
  void Unregister(Rigidbody& b);
  void BodyChanged(Rigidbody& b);

  Proxy* ProxyOf(const Collider& c) const {
    const uint32_t i = const_cast<Collider&>(c).isRegistered() ? Access::proxy(const_cast<Collider&>(c)) : 0;
    return i ? proxies_[i - 1].get() : nullptr;
  }
  static Proxy* ProxyOf(const btCollisionObject* o) { return static_cast<Proxy*>(o->getUserPointer()); }
  BodyRecord* BodyOf(Rigidbody& b) {
    const uint32_t i = Access::body(b);
    return i ? &bodies_[i - 1] : nullptr;
  }
  btRigidBody* SimulatedBody(Rigidbody& b);

  // --- the fixed step: sync, simulate, write back, then trigger events
  void Step(float dt);
  void DeliverTriggerEvents();
  // Re-reads moved transforms: every collider, or the ones that moved lately.
  void SyncAll();
  void SyncHot();
  void SyncProxy(Proxy& p);
  // Role changes (a body enabled, a collider joining one) are applied before the next
  // step or cast.
  void RefreshRolesIfNeeded() {
    if (rolesDirty_) RefreshRoles();
  }

  btDiscreteDynamicsWorld& bullet() { return *world_; }
  uint64_t stepCount() const { return steps_; }

  Vec3 gravity = {0, -9.81f, 0};
  bool queriesHitTriggers = true;
  PhysicsStats stats;

 private:
  void Build(Proxy& p);  // (re)makes the shape and object and adds them to the Bullet world
  void Remove(Proxy& p);
  void RefreshRoles();
  void ComputeOverlaps();
  void DropPairsOf(uint32_t id);

  std::unique_ptr<btDefaultCollisionConfiguration> config_;
  std::unique_ptr<btCollisionDispatcher> dispatcher_;
  std::unique_ptr<btDbvtBroadphase> broadphase_;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
  std::unique_ptr<btDiscreteDynamicsWorld> world_;

  std::vector<std::unique_ptr<Proxy>> proxies_;  // null entries are free
  std::vector<uint32_t> freeProxies_;
  std::vector<BodyRecord> bodies_;
  std::vector<uint32_t> freeBodies_;
  std::vector<uint32_t> hot_;     // proxy indices re-read before casts
  std::vector<uint32_t> movers_;  // proxy indices of mover colliders, for the trigger scan
  std::vector<uint32_t> scratch_;
  std::vector<Pair> pairs_, nextPairs_;
  struct Event {
    Pair pair;
    int kind;  // 0 enter, 1 stay, 2 exit
  };
  std::vector<Event> events_;
  std::vector<Handle> receivers_;
  uint32_t nextId_ = 1;
  int addedSinceOptimise_ = 0;
  uint64_t steps_ = 0;
  bool rolesDirty_ = false;
  Vec3 appliedGravity_{};
};

// The world of the installed physics system; null when there is none.
extern World* gWorld;

// The controller's Move, in character_controller.cpp.
CollisionFlags MoveController(World& world, CharacterController& cc, Vec3 motion);

}  // namespace physics_detail
