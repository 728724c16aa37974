/*
 * Mirrors the game's colliders and rigidbodies into a Bullet world, steps it, writes the motion
 * back to the transforms and turns trigger overlaps into events. A registered collider has a Proxy
 * owning its Bullet object and shape, a registered body has a BodyRecord, and the component stores
 * the slot index plus one, with 0 for unregistered. Changes that may affect who carries a body's
 * shape set rolesDirty_, and RefreshRoles must run before SimulatedBody can be relied on.
 * Transform versions tell the sync what the game has moved. DeliverTriggerEvents sends what the
 * overlap pass at the end of Step queued.
 */
#include "engine/physics/physics_world.h"

#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

#include <algorithm>
#include <cassert>
#include <cmath>

namespace physics_detail {

// Set and cleared by the physics system that holds the world, not owned here. It is null while no
// physics is installed, so callers test it first.
World* gWorld = nullptr;

namespace {

// Casts keep re-reading an object for this many steps after it last moved (one second).
constexpr uint64_t kHotSteps = 50;
// A zero size or scale still gives a tiny solid shape instead of a degenerate one.
constexpr float kMinDimension = 1e-4f;
constexpr float kDefaultMargin = 0.04f;
// Boxes longer than this are made of pieces (see MakeShape).
constexpr float kLongestPiece = 100.0f;

// Absolute values, so a mirrored scale of -2 sizes a sphere like 2.
float Max3(Vec3 v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }
Vec3 Abs(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }
float Axis(Vec3 v, int a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }

// The shape in world units and its world frame, from the collider's fields and its
// object's transform.
void Measure(const Collider& c, Dimensions& d, btTransform& frame) {
  const Transform& t = c.transform();
  const Vec3 s = t.lossyScale();
  const Quat rot = t.rotation();
  // SyncProxy compares whole Dimensions to detect a new shape, so fields this shape does not use
  // must hold their defaults, not leftovers.
  d = Dimensions{};
  switch (c.shape()) {
    case ColliderShape::Box: {
      const auto& box = static_cast<const BoxCollider&>(c);
      // The sign of a mirrored scale is dropped: size 2 at scale -3 gives a half extent of 3.
      const Vec3 h = Abs(Vec3::Scale(box.size(), s)) * 0.5f;
      d.halfExtents = {std::max(h.x, kMinDimension), std::max(h.y, kMinDimension), std::max(h.z, kMinDimension)};
      break;
    }
    case ColliderShape::Sphere:
      d.radius = std::max(static_cast<const SphereCollider&>(c).radius() * Max3(s), kMinDimension);
      break;
    case ColliderShape::Capsule: {
      const auto& cap = static_cast<const CapsuleCollider&>(c);
      const int a = std::clamp(cap.direction(), 0, 2);
      const Vec3 as = Abs(s);
      // A capsule stays round, so its radius follows the larger scale of the two axes across its
      // length.
      const float across = a == 0 ? std::max(as.y, as.z) : (a == 1 ? std::max(as.x, as.z) : std::max(as.x, as.y));
      d.axis = a;
      d.radius = std::max(cap.radius() * across, kMinDimension);
      // Half the straight part between the cap centres, not half the whole height: height 2 with
      // radius 0.5 at scale 1 gives 0.5. A height below twice the radius gives 0, which is a
      // sphere.
      d.halfHeight = std::max(cap.height() * Axis(as, a) * 0.5f - d.radius, 0.0f);
      break;
    }
    case ColliderShape::Controller: {
      const auto& cc = static_cast<const CharacterController&>(c);
      d.radius = std::max(cc.radius() * std::max(std::fabs(s.x), std::fabs(s.z)), kMinDimension);
      d.halfHeight = std::max(cc.height() * std::fabs(s.y) * 0.5f - d.radius, 0.0f);
      break;
    }
    // MakeShape multiplies the scale into the vertices, so it is kept here to make a rescaled mesh
    // count as a changed shape.
    case ColliderShape::Mesh: d.meshScale = s; break;
  }
  // The centre is in the object's local space, so it is scaled first, then rotated, then moved.
  // Step undoes this offset when it writes a simulated body back.
  const Vec3 origin = t.position() + rot * Vec3::Scale(c.center(), s);
  // The mover's capsule stays upright whatever its object's rotation.
  const Quat basis = c.shape() == ColliderShape::Controller ? Quat::identity() : rot;
  frame = btTransform(ToBt(basis), ToBt(origin));
}

}  // namespace

// The arrays a triangle mesh shape reads from. Bullet keeps pointers into the two vectors and to
// the index array, so this must outlive the shape and the vectors must not be resized once `array`
// exists.
struct MeshData {
  std::vector<btScalar> vertices;
  std::vector<int> indices;
  std::unique_ptr<btTriangleIndexVertexArray> array;
};

namespace {

// The margin shrinks with the thinnest side, as a margin thicker than the box would leave no core
// inside it: a smallest half extent of 0.05 gives 0.01, while 0.5 gives the full 0.04.
std::unique_ptr<btBoxShape> MakeBox(const btVector3& half) {
  auto box = std::make_unique<btBoxShape>(half);
  box->setMargin(std::min(kDefaultMargin, std::min({half.x(), half.y(), half.z()}) * 0.2f));
  return box;
}

// Builds the Bullet shape for a collider. The returned shape may point into `mesh` and `parts`, so
// the caller must keep both alive as long as the shape, and must have dropped the previous shape
// before calling, because both are emptied first.
std::unique_ptr<btCollisionShape> MakeShape(const Collider& c, const Dimensions& d, std::unique_ptr<MeshData>& mesh,
                                            std::vector<std::unique_ptr<btCollisionShape>>& parts) {
  mesh.reset();
  parts.clear();
  switch (c.shape()) {
    case ColliderShape::Box: {
      const btVector3 half = ToBt(d.halfExtents);
      int n[3];
      // Pieces per axis: a wall 250 long has a half extent of 125 and becomes ceil(250 / 100) = 3
      // pieces.
      for (int a = 0; a < 3; ++a) n[a] = static_cast<int>(std::ceil(half[a] * 2 / kLongestPiece));
      if (n[0] * n[1] * n[2] == 1) return MakeBox(half);
      // Sweeps near a long wall lose their precision on its far corners; a row of
      // shorter pieces keeps every support point close to its piece's centre.
      const btVector3 pieceHalf(half.x() / n[0], half.y() / n[1], half.z() / n[2]);
      auto compound = std::make_unique<btCompoundShape>(true, n[0] * n[1] * n[2]);
      // The pieces are all the same size, so one box serves every child. A Bullet compound does
      // not own its children, which is why `parts` holds it.
      parts.push_back(MakeBox(pieceHalf));
      for (int i = 0; i < n[0]; ++i)
        for (int j = 0; j < n[1]; ++j)
          for (int k = 0; k < n[2]; ++k) {
            // Centres of equal cells counted from the low corner. With half extent 125 and 3
            // pieces of half length 41.67 they fall at about -83.3, 0 and 83.3.
            const btVector3 at(-half.x() + pieceHalf.x() * (2 * i + 1), -half.y() + pieceHalf.y() * (2 * j + 1),
                               -half.z() + pieceHalf.z() * (2 * k + 1));
            compound->addChildShape(btTransform(btQuaternion::getIdentity(), at), parts.front().get());
          }
      return compound;
    }
    case ColliderShape::Sphere: return std::make_unique<btSphereShape>(d.radius);
    case ColliderShape::Capsule:
      // Bullet's capsule height is the distance between the cap centres, hence twice halfHeight
      // without the radius.
      if (d.axis == 0) return std::make_unique<btCapsuleShapeX>(d.radius, d.halfHeight * 2);
      if (d.axis == 2) return std::make_unique<btCapsuleShapeZ>(d.radius, d.halfHeight * 2);
      return std::make_unique<btCapsuleShape>(d.radius, d.halfHeight * 2);
    case ColliderShape::Controller: return std::make_unique<btCapsuleShape>(d.radius, d.halfHeight * 2);
    case ColliderShape::Mesh: {
      const auto& mc = static_cast<const MeshCollider&>(c);
      const auto& v = mc.vertices();
      const auto& tri = mc.triangles();
      const int vertexCount = static_cast<int>(v.size());
      // Integer division drops an incomplete last triangle: 7 indices make 2 triangles.
      const int triangleCount = static_cast<int>(tri.size() / 3);
      bool valid = triangleCount > 0;
      // One index out of range makes the whole mesh an empty shape that touches nothing, since
      // Bullet would read outside the vertex array. An empty list ends the same way.
      for (size_t i = 0; valid && i < static_cast<size_t>(triangleCount) * 3; ++i)
        valid = tri[i] >= 0 && tri[i] < vertexCount;
      if (!valid) return std::make_unique<btEmptyShape>();
      mesh = std::make_unique<MeshData>();
      mesh->vertices.reserve(v.size() * 3);
      for (const Vec3& p : v) {
        const Vec3 w = Vec3::Scale(p, d.meshScale);
        mesh->vertices.insert(mesh->vertices.end(), {w.x, w.y, w.z});
      }
      mesh->indices.assign(tri.begin(), tri.begin() + static_cast<ptrdiff_t>(triangleCount) * 3);
      // Taken only after both vectors are filled, because it stores their data pointers. The
      // strides step over three indices per triangle and three scalars per vertex.
      mesh->array =
          std::make_unique<btTriangleIndexVertexArray>(triangleCount, mesh->indices.data(), 3 * sizeof(int),
                                                       vertexCount, mesh->vertices.data(), 3 * sizeof(btScalar));
      return std::make_unique<btBvhTriangleMeshShape>(mesh->array.get(), true);
    }
  }
  return std::make_unique<btEmptyShape>();
}

// Linear "drag" as a fraction lost per second maps onto Bullet's damping.
float Damping(float drag) { return std::clamp(1.0f - std::exp(-std::max(drag, 0.0f)), 0.0f, 1.0f); }

// The enabled Rigidbody on the object or its nearest ancestor that has one.
Rigidbody* RegisteredBodyAbove(const Collider& c) {
  // The walk starts at the collider's own object. A nonzero index means the body is registered, so
  // a disabled one is passed over and the search goes on upwards.
  for (const Transform* t = &c.transform(); t; t = t->parent())
    for (const auto& comp : t->gameObject().components())
      if (auto* rb = dynamic_cast<Rigidbody*>(comp.get()); rb && Access::body(*rb) != 0) return rb;
  return nullptr;
}

// Colliders on a character mover's object (or below it) belong to the mover.
bool UnderController(const Collider& c) {
  if (c.shape() == ColliderShape::Controller) return true;
  for (const Transform* t = &c.transform(); t; t = t->parent())
    for (const auto& comp : t->gameObject().components())
      if (auto* cc = dynamic_cast<CharacterController*>(comp.get()); cc && cc->isRegistered()) return true;
  return false;
}

// A trigger has no contact response, a controller is moved by its own sweeps, and Bullet's
// triangle mesh shape is for non-moving objects only, so none of these can give a simulated body
// its shape.
bool CanCarryBody(const Collider& c) {
  return !c.isTrigger() && c.shape() != ColliderShape::Controller && c.shape() != ColliderShape::Mesh;
}

// The collider that gives a non-kinematic body its shape: the first solid one on the
// body's own object.
const Collider* ShapeColliderOf(const Rigidbody& rb) {
  // With several candidates the order of the components decides. Only registered colliders count,
  // so disabling the first hands the role to the next.
  for (const auto& comp : rb.gameObject().components())
    if (auto* c = dynamic_cast<Collider*>(comp.get()); c && c->isRegistered() && CanCarryBody(*c)) return c;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------

World::World() {
  config_ = std::make_unique<btDefaultCollisionConfiguration>();
  dispatcher_ = std::make_unique<btCollisionDispatcher>(config_.get());
  broadphase_ = std::make_unique<btDbvtBroadphase>();
  solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
  // Bullet's world keeps plain pointers to the parts made above, so they must exist before it and
  // outlive it.
  world_ =
      std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(), config_.get());
  // Static and kinematic colliders get their bounds from the sync, not from every step.
  world_->setForceUpdateAllAabbs(false);
  world_->setGravity(ToBt(gravity));
  appliedGravity_ = gravity;
}

World::~World() {
  for (auto& p : proxies_)
    if (p) {
      Remove(*p);
      // Zeroing the index stops the component from taking itself for registered in a world that no
      // longer exists, and lets it register in a later one.
      Access::proxy(*p->collider) = 0;
    }
  for (auto& b : bodies_) {
    // Bodies with a shape were already taken out with their proxies; only the shapeless ones
    // remain in Bullet's world.
    if (b.shapeless) world_->removeRigidBody(b.shapeless.get());
    if (b.body) Access::body(*b.body) = 0;
  }
}

// A body's Bullet object is either the one of its shape-carrying proxy or the shapeless one held
// by its record. The cast holds because shapeProxy is set only for simulated proxies, whose object
// is a btRigidBody. Null means unregistered, kinematic or waiting for a role refresh.
btRigidBody* World::SimulatedBody(Rigidbody& b) {
  BodyRecord* r = BodyOf(b);
  if (!r) return nullptr;
  if (r->shapeProxy) return static_cast<btRigidBody*>(proxies_[r->shapeProxy - 1]->object.get());
  return r->shapeless.get();
}

void World::Register(Collider& c) {
  if (c.isRegistered()) return;
  uint32_t index;
  if (!freeProxies_.empty()) {
    index = freeProxies_.back();
    freeProxies_.pop_back();
  } else {
    index = static_cast<uint32_t>(proxies_.size());
    proxies_.emplace_back();
  }
  proxies_[index] = std::make_unique<Proxy>();
  Proxy& p = *proxies_[index];
  p.collider = &c;
  // Slots are reused but ids are not, so an id tells a collider registered now from one that had
  // the same slot before. Overlap pairs and queued events rely on this.
  p.id = nextId_++;
  // Must come before the role lookup and Build: ShapeColliderOf only sees registered colliders,
  // and Build copies this index into the body's record.
  Access::proxy(c) = index + 1;
  p.body = RegisteredBodyAbove(c);
  p.mover = p.body || UnderController(c);
  p.simulated = p.body && !p.body->isKinematic() && ShapeColliderOf(*p.body) == &c;
  Build(p);
  ++addedSinceOptimise_;
  if (p.mover) movers_.push_back(index);
  // A collider joining a body can change which collider carries the body's shape; a
  // new mover turns the colliders beside it into movers.
  if (bodies_.size() > freeBodies_.size() || c.shape() == ColliderShape::Controller) rolesDirty_ = true;
}

void World::Unregister(Collider& c) {
  if (!c.isRegistered()) return;
  const uint32_t index = Access::proxy(c) - 1;
  Proxy& p = *proxies_[index];
  // The overlaps vanish from last step's list, so the next comparison finds nothing to end and no
  // exit event is sent for them.
  DropPairsOf(p.id);
  if (p.simulated && p.body) {
    // The body keeps its motion for when it gets a shape again.
    auto* rb = static_cast<btRigidBody*>(p.object.get());
    Access::pendingVelocity(*p.body) = FromBt(rb->getLinearVelocity());
    Access::pendingAngularVelocity(*p.body) = FromBt(rb->getAngularVelocity());
    if (BodyRecord* r = BodyOf(*p.body)) r->shapeProxy = 0;
  }
  // Must follow the velocity read above, since it destroys the rigid body.
  Remove(p);
  // Both lists hold slot indices, and the slot is about to be emptied; a stale entry would make
  // SyncHot or ComputeOverlaps follow a null pointer.
  std::erase(hot_, index);
  std::erase(movers_, index);
  proxies_[index].reset();
  freeProxies_.push_back(index);
  Access::proxy(c) = 0;
  if (bodies_.size() > freeBodies_.size() || c.shape() == ColliderShape::Controller) rolesDirty_ = true;
}

// Replaces the Bullet object and shape but keeps the Proxy, its id and its slot, so overlaps carry
// on across a resize.
void World::ShapeChanged(Collider& c) {
  Proxy* p = ProxyOf(c);
  if (!p) return;
  // The proxy still holds the old trigger state here; Build updates it below.
  if (p->trigger != c.isTrigger()) {
    // A trigger that turns solid (or back) is a different collider for its overlaps.
    DropPairsOf(p->id);
    rolesDirty_ = true;
  }
  // Build starts a body with its pending velocities, which are older than the live ones, so the
  // live ones are carried across by hand.
  Vec3 v{}, av{};
  if (p->simulated) {
    auto* rb = static_cast<btRigidBody*>(p->object.get());
    v = FromBt(rb->getLinearVelocity());
    av = FromBt(rb->getAngularVelocity());
  }
  Remove(*p);
  Build(*p);
  if (p->simulated) {
    auto* rb = static_cast<btRigidBody*>(p->object.get());
    rb->setLinearVelocity(ToBt(v));
    rb->setAngularVelocity(ToBt(av));
  }
}

void World::Register(Rigidbody& b) {
  if (Access::body(b) != 0) return;
  uint32_t index;
  if (!freeBodies_.empty()) {
    index = freeBodies_.back();
    freeBodies_.pop_back();
  } else {
    index = static_cast<uint32_t>(bodies_.size());
    bodies_.emplace_back();
  }
  bodies_[index] = BodyRecord{};
  bodies_[index].body = &b;
  Access::body(b) = index + 1;
  // Only the record exists now. The next refresh finds the body's colliders and makes its Bullet
  // object.
  rolesDirty_ = true;
}

void World::Unregister(Rigidbody& b) {
  BodyRecord* r = BodyOf(b);
  if (!r) return;
  // Read before anything is removed, while the record still leads to the Bullet body. Registering
  // again starts from these velocities.
  if (btRigidBody* rb = SimulatedBody(b)) {
    Access::pendingVelocity(b) = FromBt(rb->getLinearVelocity());
    Access::pendingAngularVelocity(b) = FromBt(rb->getAngularVelocity());
  }
  if (r->shapeless) world_->removeRigidBody(r->shapeless.get());
  const uint32_t index = Access::body(b) - 1;
  bodies_[index] = BodyRecord{};
  freeBodies_.push_back(index);
  Access::body(b) = 0;
  // Its colliders become plain ones again; until the refresh they must not point at it.
  for (auto& p : proxies_)
    if (p && p->body == &b) {
      p->body = nullptr;
      if (p->simulated) {
        // Cleared first so that Build makes a plain collision object. Remove then takes the plain
        // path too, which in Bullet's dynamics world also handles rigid bodies.
        p->simulated = false;
        Remove(*p);
        Build(*p);
      }
    }
  rolesDirty_ = true;
}

void World::BodyChanged(Rigidbody& b) {
  if (!BodyOf(b)) return;
  // The kinematic flag may have changed, which alters who is simulated. Mass, damping and gravity
  // do not wait for the refresh and are applied below to the existing Bullet body.
  rolesDirty_ = true;
  if (btRigidBody* rb = SimulatedBody(b)) {
    btVector3 inertia(0, 0, 0);
    const float mass = std::max(b.mass(), 1e-6f);
    rb->getCollisionShape()->calculateLocalInertia(mass, inertia);
    rb->setMassProps(mass, inertia);
    rb->updateInertiaTensor();
    // Bullet scales velocity by (1 - damping) to the power dt, so drag becomes plain exponential
    // decay: drag 2 over 0.02 seconds leaves e^-0.04, about 96 percent.
    rb->setDamping(Damping(b.drag()), Damping(b.angularDrag()));
    if (b.useGravity()) {
      rb->setFlags(rb->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
      rb->setGravity(ToBt(gravity));
    } else {
      rb->setFlags(rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
      rb->setGravity(btVector3(0, 0, 0));
    }
    rb->activate(true);
  }
}

// Creates the Bullet object for the proxy's current role and puts it into the world. The role
// fields must be set first and any earlier object removed.
void World::Build(Proxy& p) {
  Collider& c = *p.collider;
  Measure(c, p.dims, p.frame);
  // Recorded together with the frame, so SyncProxy leaves the collider alone until its transform
  // changes again.
  p.version = c.transform().version();
  p.trigger = c.isTrigger();
  p.shape = MakeShape(c, p.dims, p.mesh, p.parts);

  if (p.simulated) {
    Rigidbody& b = *p.body;
    const float mass = std::max(b.mass(), 1e-6f);
    btVector3 inertia(0, 0, 0);
    p.shape->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, p.shape.get(), inertia);
    info.m_startWorldTransform = p.frame;
    info.m_linearDamping = Damping(b.drag());
    info.m_angularDamping = Damping(b.angularDrag());
    auto rb = std::make_unique<btRigidBody>(info);
    rb->setUserPointer(&p);
    // The flag goes on before the body is added, because adding a body gives it the world's
    // gravity unless the flag is set.
    if (!b.useGravity()) rb->setFlags(rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    world_->addRigidBody(rb.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    if (!b.useGravity()) rb->setGravity(btVector3(0, 0, 0));
    rb->setLinearVelocity(ToBt(Access::pendingVelocity(b)));
    rb->setAngularVelocity(ToBt(Access::pendingAngularVelocity(b)));
    p.object = std::move(rb);
    if (BodyRecord* r = BodyOf(b)) {
      r->shapeProxy = Access::proxy(c);
      r->writtenVersion = p.version;
      // The body has a real shape now; keeping the shapeless one as well would simulate it twice.
      // The empty shape goes last because the body points at it.
      if (r->shapeless) {
        world_->removeRigidBody(r->shapeless.get());
        r->shapeless.reset();
        r->emptyShape.reset();
      }
    }
    return;
  }

  p.object = std::make_unique<btCollisionObject>();
  btCollisionObject& o = *p.object;
  o.setCollisionShape(p.shape.get());
  o.setWorldTransform(p.frame);
  o.setUserPointer(&p);
  int flags = p.mover ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
  if (p.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  o.setCollisionFlags(flags);
  // Not simulated: Bullet need not refresh its bounds each step (the sync does).
  o.setActivationState(ISLAND_SLEEPING);
  int group = p.mover ? btBroadphaseProxy::KinematicFilter : btBroadphaseProxy::StaticFilter;
  int mask = btBroadphaseProxy::DefaultFilter;  // only simulated bodies collide with it
  // Mask 0 keeps triggers out of Bullet's own pairing. ComputeOverlaps finds them with direct box
  // and contact tests, which do not consult the masks.
  if (p.trigger) {
    group = btBroadphaseProxy::SensorTrigger;
    mask = 0;
  } else if (p.body && !p.body->isKinematic()) {
    mask = 0;  // a moving body's other colliders must not push the body itself
  }
  world_->addCollisionObject(&o, group, mask);
}

// Takes the object out of Bullet and then frees things from user to used: object, shape, parts,
// mesh data. The Proxy stays registered, ready for Build. A second call does nothing.
void World::Remove(Proxy& p) {
  if (!p.object) return;
  if (p.simulated) {
    world_->removeRigidBody(static_cast<btRigidBody*>(p.object.get()));
  } else {
    world_->removeCollisionObject(p.object.get());
  }
  p.object.reset();
  p.shape.reset();
  p.parts.clear();
  p.mesh.reset();
}

// Works out afresh which body each collider belongs to, whether it moves and whether it carries
// the body's shape, and rebuilds only the proxies whose Bullet object no longer fits the answer.
void World::RefreshRoles() {
  rolesDirty_ = false;
  // Cleared and filled again in the loop below, so a record still at 0 afterwards has no collider
  // to carry its shape.
  for (auto& b : bodies_)
    if (b.body) b.shapeProxy = 0;
  for (auto& ptr : proxies_) {
    if (!ptr) continue;
    Proxy& p = *ptr;
    Rigidbody* body = RegisteredBodyAbove(*p.collider);
    const bool mover = body || UnderController(*p.collider);
    const bool simulated = body && !body->isKinematic() && ShapeColliderOf(*body) == p.collider;
    const bool dynamicMember = body && !body->isKinematic();
    const bool wasDynamicMember = p.body && !p.body->isKinematic();
    const bool rebuild = mover != p.mover || simulated != p.simulated || dynamicMember != wasDynamicMember ||
                         p.trigger != p.collider->isTrigger();
    if (rebuild) {
      // p still holds the old role here. The motion is saved before the object goes, so whichever
      // object is built next for the body can take it up.
      if (p.simulated && p.body && BodyOf(*p.body)) {
        auto* rb = static_cast<btRigidBody*>(p.object.get());
        Access::pendingVelocity(*p.body) = FromBt(rb->getLinearVelocity());
        Access::pendingAngularVelocity(*p.body) = FromBt(rb->getAngularVelocity());
      }
      Remove(p);
    }
    p.body = body;
    p.mover = mover;
    p.simulated = simulated;
    if (rebuild) Build(p);
    // Build sets this as well, but only for rebuilt proxies; the unchanged ones lost their entry
    // to the clearing above.
    if (p.simulated) BodyOf(*body)->shapeProxy = Access::proxy(*p.collider);
  }
  // A non-kinematic body without a solid collider still falls.
  for (auto& b : bodies_) {
    if (!b.body) continue;
    // This is the case for a body whose only colliders are triggers or meshes, for example.
    const bool wantsShapeless = !b.body->isKinematic() && b.shapeProxy == 0;
    if (wantsShapeless && !b.shapeless) {
      b.emptyShape = std::make_unique<btEmptyShape>();
      const float mass = std::max(b.body->mass(), 1e-6f);
      // An empty shape has no inertia of its own, so a fixed one is given.
      btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, b.emptyShape.get(), btVector3(1, 1, 1));
      const Transform& t = b.body->transform();
      info.m_startWorldTransform = btTransform(ToBt(t.rotation()), ToBt(t.position()));
      b.shapeless = std::make_unique<btRigidBody>(info);
      b.shapeless->setUserPointer(nullptr);
      b.shapeless->setCollisionFlags(b.shapeless->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
      world_->addRigidBody(b.shapeless.get(), btBroadphaseProxy::DefaultFilter, 0);
      b.shapeless->setLinearVelocity(ToBt(Access::pendingVelocity(*b.body)));
      b.writtenVersion = t.version();
    } else if (!wantsShapeless && b.shapeless) {
      world_->removeRigidBody(b.shapeless.get());
      b.shapeless.reset();
      b.emptyShape.reset();
    }
    if (btRigidBody* rb = SimulatedBody(*b.body)) {
      if (!b.body->useGravity()) {
        rb->setFlags(rb->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        rb->setGravity(btVector3(0, 0, 0));
      }
    }
  }
  movers_.clear();
  for (uint32_t i = 0; i < proxies_.size(); ++i)
    if (proxies_[i] && proxies_[i]->mover) movers_.push_back(i);
  // Slot order is not age order, since freed slots are reused, so the movers are sorted by id,
  // oldest first.
  std::sort(movers_.begin(), movers_.end(), [&](uint32_t x, uint32_t y) { return proxies_[x]->id < proxies_[y]->id; });
}

// ---------------------------------------------------------------------------
// Transform sync

void World::SyncProxy(Proxy& p) {
  const Transform& t = p.collider->transform();
  const uint64_t v = t.version();
  // The usual way out: an object that has not moved costs one comparison.
  if (v == p.version) return;
  Dimensions d;
  btTransform frame;
  Measure(*p.collider, d, frame);
  if (!(d == p.dims)) {
    ShapeChanged(*p.collider);  // a new scale: a new shape at the new place
  } else if (p.simulated) {
    // The game moved a simulated body: it goes there and keeps its motion.
    auto* rb = static_cast<btRigidBody*>(p.object.get());
    rb->setWorldTransform(frame);
    rb->setInterpolationWorldTransform(frame);
    rb->activate(true);
    p.frame = frame;
    // Automatic bounds updates are off, so without this the broadphase would keep looking for the
    // body at its old place.
    world_->updateSingleAabb(rb);
  } else {
    p.frame = frame;
    p.object->setWorldTransform(frame);
    world_->updateSingleAabb(p.object.get());
  }
  p.version = v;
  // The flag keeps a proxy from entering hot_ twice.
  if (!p.hot) {
    p.hot = true;
    hot_.push_back(Access::proxy(*p.collider) - 1);
  }
  // An object moved after step 10 stays hot through step 60 and is dropped in step 61.
  p.hotUntil = steps_ + kHotSteps;
}

void World::SyncAll() {
  RefreshRolesIfNeeded();
  for (auto& p : proxies_)
    if (p) SyncProxy(*p);
}

// Cheaper than SyncAll because it visits only recently moved proxies, which suits a call before
// every character move. An object that was at rest and has just moved is not noticed until the
// next SyncAll.
void World::SyncHot() {
  RefreshRolesIfNeeded();
  for (size_t i = 0; i < hot_.size(); ++i) SyncProxy(*proxies_[hot_[i]]);
}

// ---------------------------------------------------------------------------
// The step

void World::Step(float dt) {
  ++steps_;
  RefreshRolesIfNeeded();
  // gravity is a plain setting that can change between steps; comparing it with the value last
  // applied picks the change up here.
  if (!(gravity == appliedGravity_)) {
    world_->setGravity(ToBt(gravity));
    appliedGravity_ = gravity;
    for (auto& b : bodies_)
      if (b.body && !b.body->useGravity())
        if (btRigidBody* rb = SimulatedBody(*b.body)) rb->setGravity(btVector3(0, 0, 0));
  }
  // Moves made by the game must reach Bullet before it simulates, or the write-back below would
  // overwrite them with the old positions.
  SyncAll();

  bool anySimulated = false;
  for (auto& b : bodies_) anySimulated |= b.body && !b.body->isKinematic();
  if (addedSinceOptimise_ > 64) {
    // A scene has just been built: give the casts a balanced tree from the start.
    broadphase_->optimize();
    addedSinceOptimise_ = 0;
  }
  if (!anySimulated) {
    // Nothing to simulate, but the broadphase still tidies its trees as it goes.
    broadphase_->calculateOverlappingPairs(dispatcher_.get());
  } else {
    // With 0 substeps Bullet advances by exactly dt in one go and keeps no time of its own, as the
    // caller already supplies fixed steps.
    world_->stepSimulation(dt, 0, dt);
    // Write the simulated bodies back onto their objects.
    for (auto& b : bodies_) {
      if (!b.body || b.body->isKinematic()) continue;
      btRigidBody* rb = SimulatedBody(*b.body);
      if (!rb) continue;
      Transform& t = b.body->transform();
      const btTransform& f = rb->getWorldTransform();
      const Quat rot = FromBt(f.getRotation());
      Vec3 pos = FromBt(f.getOrigin());
      Proxy* p = b.shapeProxy ? proxies_[b.shapeProxy - 1].get() : nullptr;
      // Bullet's origin is the collider's centre, so the offset Measure added comes off again: a
      // centre 1 up at scale 2 and Bullet height 5 put the object at 3.
      if (p) pos -= rot * Vec3::Scale(p->collider->center(), t.lossyScale());
      t.SetPositionAndRotation(pos, rot);
      b.writtenVersion = t.version();
      if (p) {
        p->frame = f;
        // Writing the transform changed its version. Recording the new one here keeps the next
        // sync from taking the write-back for a move by the game.
        p->version = b.writtenVersion;
        if (!p->hot) {
          p->hot = true;
          hot_.push_back(b.shapeProxy - 1);
        }
        p->hotUntil = steps_ + kHotSteps;
      }
    }
    // The body's other colliders follow it now, not at the next step.
    SyncHot();
  }

  ComputeOverlaps();

  // Objects that have stood still for a while are left to the per-step sync.
  std::erase_if(hot_, [&](uint32_t i) {
    Proxy& p = *proxies_[i];
    if (p.mover || p.hotUntil >= steps_) return false;
    // Must be cleared along with the removal, otherwise SyncProxy would never put the object back
    // into hot_.
    p.hot = false;
    return true;
  });
}

namespace {

// Gathers the slots of colliders whose bounds meet a box. Bullet objects without a Proxy, such as
// shapeless bodies, are skipped, and returning true keeps the search going.
struct CandidateCollector : btBroadphaseAabbCallback {
  std::vector<uint32_t>* out;
  bool process(const btBroadphaseProxy* proxy) override {
    auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
    if (Proxy* p = World::ProxyOf(o)) out->push_back(Access::proxy(*p->collider) - 1);
    return true;
  }
};

struct OverlapProbe : btCollisionWorld::ContactResultCallback {
  bool found = false;
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                           const btCollisionObjectWrapper*, int, int) override {
    // Only real penetration counts; a pair that just touches, at distance 0, does not overlap.
    if (cp.getDistance() < 0) found = true;
    return 0;
  }
};

}  // namespace

// Finds this step's trigger overlaps and compares them with the last step's to queue enter, stay
// and exit events. Only movers start a search, so two colliders that are both non-movers produce
// no events, even if their transforms are changed.
void World::ComputeOverlaps() {
  nextPairs_.clear();
  for (uint32_t mi : movers_) {
    Proxy& m = *proxies_[mi];
    btVector3 lo, hi;
    m.object->getCollisionShape()->getAabb(m.object->getWorldTransform(), lo, hi);
    scratch_.clear();
    CandidateCollector collect;
    collect.out = &scratch_;
    broadphase_->aabbTest(lo, hi, collect);
    for (uint32_t ci : scratch_) {
      if (ci == mi) continue;
      Proxy& c = *proxies_[ci];
      if (!m.trigger && !c.trigger) continue;
      // A pair of movers is looked at from the older one only.
      if (c.mover && c.id < m.id) continue;
      if (&c.collider->gameObject() == &m.collider->gameObject()) continue;
      if (m.body && m.body == c.body) continue;
      OverlapProbe probe;
      world_->contactPairTest(m.object.get(), c.object.get(), probe);
      if (!probe.found) continue;
      Pair pair;
      // The older collider comes first whichever side was the mover, so a pair has the same key in
      // each step: ids 9 and 4 are stored as 4, 9.
      const bool mFirst = m.id < c.id;
      pair.a = mFirst ? m.id : c.id;
      pair.b = mFirst ? c.id : m.id;
      pair.colliderA = mFirst ? m.collider : c.collider;
      pair.colliderB = mFirst ? c.collider : m.collider;
      nextPairs_.push_back(pair);
    }
  }
  // The merge below needs both lists sorted. pairs_ already is, being an earlier result of this
  // sort from which entries were only erased.
  std::sort(nextPairs_.begin(), nextPairs_.end());
  nextPairs_.erase(
      std::unique(nextPairs_.begin(), nextPairs_.end(), [](const Pair& x, const Pair& y) { return x.SameAs(y); }),
      nextPairs_.end());

  // Merge the last step's overlaps with this step's, in key order.
  events_.clear();
  // Kind 0 is enter, 1 stay and 2 exit. If the last step had pairs 1-2 and 1-5 and this one has
  // 1-5 and 3-4, the result is exit for 1-2, stay for 1-5 and enter for 3-4.
  size_t i = 0, j = 0;
  while (i < pairs_.size() || j < nextPairs_.size()) {
    if (j == nextPairs_.size() || (i < pairs_.size() && pairs_[i] < nextPairs_[j])) {
      events_.push_back({pairs_[i++], 2});
    } else if (i == pairs_.size() || nextPairs_[j] < pairs_[i]) {
      events_.push_back({nextPairs_[j++], 0});
    } else {
      events_.push_back({nextPairs_[j++], 1});
      ++i;
    }
  }
  // This step's pairs become the next comparison's starting point, and the old buffer is reused.
  pairs_.swap(nextPairs_);
}

// Forgets overlaps without an exit event. If the colliders still overlap at the next step, that
// counts as a new enter.
void World::DropPairsOf(uint32_t id) {
  std::erase_if(pairs_, [id](const Pair& p) { return p.a == id || p.b == id; });
}

void World::DeliverTriggerEvents() {
  // Both colliders still in the world as the same colliders the overlap was seen with.
  auto live = [this](const Pair& p) {
    Collider* a = p.colliderA.get();
    Collider* b = p.colliderB.get();
    if (!a || !b) return false;
    const Proxy* pa = ProxyOf(*a);
    const Proxy* pb = ProxyOf(*b);
    // A collider disabled and enabled again since the overlap was seen has a new id, so its old
    // events are dropped.
    return pa && pb && pa->id == p.a && pb->id == p.b;
  };
  // Hooks may start or end overlaps, move things or run casts; a step in progress is
  // never re-entered, so the list is taken as it stands.
  std::vector<Event> events;
  events.swap(events_);
  for (const Event& e : events) {
    for (int side = 0; side < 2; ++side) {
      // Checked again for the second side, and below before each hook, because any hook may have
      // destroyed or disabled one of the two colliders.
      if (!live(e.pair)) break;
      Collider& self = side == 0 ? *e.pair.colliderA : *e.pair.colliderB;
      Collider& other = side == 0 ? *e.pair.colliderB : *e.pair.colliderA;
      receivers_.clear();
      // Hooks can add or remove components, so the loop runs over handles taken beforehand and
      // resolves each just before use; one that no longer resolves is skipped.
      for (const auto& comp : self.gameObject().components()) receivers_.push_back(comp->handle());
      for (size_t k = 0; k < receivers_.size(); ++k) {
        if (!live(e.pair)) break;
        auto* comp = static_cast<Component*>(handles::Resolve(receivers_[k]));
        if (!comp || !comp->isActiveAndEnabled()) continue;
        switch (e.kind) {
          case 0: comp->OnTriggerEnter(other); break;
          case 1: comp->OnTriggerStay(other); break;
          default: comp->OnTriggerExit(other); break;
        }
      }
    }
  }
  events.clear();
  if (events_.empty()) events_.swap(events);  // keep the capacity for the next step
}

}  // namespace physics_detail
