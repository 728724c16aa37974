// Physics:: casts and world settings.

#include <algorithm>
#include <cmath>

#include "engine/physics/physics_world.h"

using namespace physics_detail;

namespace {

// Casts with no end go this far: well past any map.
constexpr float kLongestCast = 1e6f;

// The negated test also turns NaN into 0, as it does zero and negative lengths; callers treat 0 as
// no cast. Infinity is cut to kLongestCast, so the end point stays finite.
float CastLength(float maxDistance) {
  if (!(maxDistance > 0)) return 0;
  return std::min(maxDistance, kLongestCast);
}

// An explicit Collide overrides the world's setting and UseGlobal defers to it; with anything else
// triggers are left out.
bool HitsTriggers(QueryTriggerInteraction q, const World& w) {
  return q == QueryTriggerInteraction::Collide || (q == QueryTriggerInteraction::UseGlobal && w.queriesHitTriggers);
}

// The shift is done unsigned so that a mask of -1 accepts all 32 layers, and & 31 keeps the shift
// count in range: layer 33 would test bit 1.
bool LayerIn(int layerMask, int layer) {
  return ((static_cast<uint32_t>(layerMask) >> static_cast<uint32_t>(layer & 31)) & 1u) != 0;
}

// Distance from a point to the shape's solid, in the shape's own frame; negative inside.
// Triangle meshes have no inside.
float SignedDistance(const Proxy& p, const btVector3& worldPoint) {
  // The dimensions are already in world units and the frame carries no scale of theirs, so a
  // distance measured in this frame is a world distance.
  const btVector3 q = p.frame.invXform(worldPoint);
  switch (p.collider->shape()) {
    case ColliderShape::Box: {
      const btVector3 h = ToBt(p.dims.halfExtents);
      // Signed excess over each face pair. With half extents 1, the point (2,0,0) gives (1,-1,-1)
      // and a distance of 1; the point (0.5,0,0) gives (-0.5,-1,-1), where the largest value,
      // -0.5, is the depth below the nearest face.
      const btVector3 d(std::fabs(q.x()) - h.x(), std::fabs(q.y()) - h.y(), std::fabs(q.z()) - h.z());
      const btVector3 outside(std::max(d.x(), btScalar(0)), std::max(d.y(), btScalar(0)), std::max(d.z(), btScalar(0)));
      return outside.length() + std::min(std::max({d.x(), d.y(), d.z()}), btScalar(0));
    }
    case ColliderShape::Sphere: return q.length() - p.dims.radius;
    case ColliderShape::Capsule:
    case ColliderShape::Controller: {
      // A controller's capsule is measured along its local y whatever dims.axis holds.
      const int a = p.collider->shape() == ColliderShape::Controller ? 1 : p.dims.axis;
      btVector3 onAxis(0, 0, 0);
      // Nearest point on the capsule's inner segment. With half height 1 and radius 0.5, a point
      // 1.25 up the axis clamps to 1 and comes out 0.25 - 0.5 = -0.25, inside the cap. std::clamp
      // needs halfHeight to be non-negative.
      onAxis[a] = std::clamp(q[a], -p.dims.halfHeight, p.dims.halfHeight);
      return (q - onAxis).length() - p.dims.radius;
    }
    case ColliderShape::Mesh: break;
  }
  // Positive, so the "< 0" start-inside tests of the ray callbacks never drop a mesh. ClosestSweep
  // compares with the radius instead, and so tests meshes another way.
  return 1.0f;
}

// The test shared by all the callbacks here. It runs from needsCollision, before any shape test,
// so a rejected collider costs almost nothing.
class CastFilter {
 public:
  CastFilter(int mask, bool triggers) : mask_(mask), triggers_(triggers) {}
  bool Accepts(const btBroadphaseProxy* bp) const {
    const Proxy* p = World::ProxyOf(static_cast<const btCollisionObject*>(bp->m_clientObject));
    // An object without a proxy in its user pointer is not a collider and is never reported.
    if (!p || (p->trigger && !triggers_)) return false;
    return LayerIn(mask_, p->collider->gameObject().layer());
  }

 private:
  int mask_;
  bool triggers_;
};

// Boxes and spheres meet rays here, exactly and without Bullet's general convex cast,
// which costs many times more; other shapes go on to Bullet. A ray that starts inside
// the shape misses it. 0: not this shape's kind, 1: a miss, 2: a hit.
int ExactRay(const Proxy& p, const btVector3& from, const btVector3& dir, float length, float& distance,
             btVector3& normal) {
  switch (p.collider->shape()) {
    case ColliderShape::Box: {
      const btMatrix3x3& basis = p.frame.getBasis();
      const btVector3 o = p.frame.invXform(from);
      // The transpose stands in for the inverse, which holds only while the basis is a pure
      // rotation. The direction then keeps its unit length, so the t values below are world
      // distances.
      const btVector3 d = basis.transpose() * dir;
      const btVector3 h = ToBt(p.dims.halfExtents);
      // The ray is inside the box between the last slab it enters and the first one it leaves;
      // axis and side remember which face gave the last entry.
      float enter = -1e30f, exit = 1e30f;
      int axis = -1;
      float side = 0;
      for (int a = 0; a < 3; ++a) {
        // Parallel to this slab: dividing would blow up. The ray either misses outright or stays
        // between the two faces, and then the axis sets no limit.
        if (std::fabs(d[a]) < 1e-12f) {
          if (std::fabs(o[a]) > h[a]) return 1;
          continue;
        }
        const float inv = 1.0f / d[a];
        // With half extent 1, a start at 5 and direction -1, t0 is 6 and t1 is 4. The swap makes 4
        // the entry and flips the side to +1, the face towards the start.
        float t0 = (-h[a] - o[a]) * inv, t1 = (h[a] - o[a]) * inv;
        float s = -1;
        if (t0 > t1) {
          std::swap(t0, t1);
          s = 1;
        }
        if (t0 > enter) {
          enter = t0;
          axis = a;
          side = s;
        }
        exit = std::min(exit, t1);
        if (enter > exit) return 1;
      }
      // A negative entry means the start is inside the box or the box lies behind it; both are
      // misses. A start exactly on a face gives 0 and still hits.
      if (axis < 0 || enter < 0 || enter > length) return 1;  // inside, or beyond reach
      btVector3 n(0, 0, 0);
      n[axis] = side;
      normal = basis * n;
      distance = enter;
      return 2;
    }
    case ColliderShape::Sphere: {
      const btVector3 oc = from - p.frame.getOrigin();
      const float r = p.dims.radius;
      // Negative exactly when the start is within the radius, which counts as a miss.
      const float c = oc.dot(oc) - r * r;
      if (c < 0) return 1;
      const float b = oc.dot(dir);
      const float disc = b * b - c;
      if (disc < 0) return 1;
      // The nearer root of the quadratic, whose leading term is 1 because dir must be unit length.
      // For radius 1 and a centre 5 ahead, b is -5, c is 24, disc is 1 and t is 4.
      const float t = -b - std::sqrt(disc);
      // A negative t here means the sphere lies behind the start.
      if (t < 0 || t > length) return 1;
      normal = (oc + dir * t) / r;
      distance = t;
      return 2;
    }
    // Capsules, controllers and meshes: distance and normal are left unset, so callers must not
    // read them.
    default: return 0;
  }
}

// A hit before it becomes a RaycastHit. The fraction is of the cast length, a null proxy means no
// hit, and point is filled only by the sphere sweep.
struct Found {
  const Proxy* proxy = nullptr;
  btVector3 normal{0, 0, 0};
  btVector3 point{0, 0, 0};
  float fraction = 1;
};

// Returns a unit normal that points against the cast, flipping one that points along it. A
// near-zero normal cannot be normalised, so the reversed direction takes its place.
btVector3 FacingCast(btVector3 n, const btVector3& dir) {
  if (n.fuzzyZero()) return -dir;
  n.normalize();
  return n.dot(dir) > 0 ? -n : n;
}

// Boxes and spheres are settled inside needsCollision, which then returns false so that Bullet
// skips them; other shapes reach addSingleResult. Both paths compare against and lower the same
// m_closestHitFraction, so the nearest hit wins whichever path found it.
struct ClosestRay : btCollisionWorld::RayResultCallback {
  ClosestRay(const btVector3& from, const btVector3& dir, float length, CastFilter filter)
      : from_(from), dir_(dir), length_(length), filter_(filter) {}
  bool needsCollision(btBroadphaseProxy* bp) const override {
    if (!filter_.Accepts(bp)) return false;
    const Proxy* p = World::ProxyOf(static_cast<const btCollisionObject*>(bp->m_clientObject));
    float distance;
    btVector3 normal;
    const int exact = ExactRay(*p, from_, dir_, length_, distance, normal);
    if (exact == 0) return true;
    if (exact == 2 && distance / length_ < m_closestHitFraction) {
      // Bullet reports later shapes only when they are nearer than this.
      auto& self = const_cast<ClosestRay&>(*this);
      // needsCollision is const in Bullet's interface but has to record the hit here. The cast is
      // legal because the callback object itself is not declared const.
      self.m_closestHitFraction = distance / length_;
      self.m_collisionObject = p->object.get();
      found = {p, normal, btVector3(0, 0, 0), distance / length_};
    }
    return false;
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    // The unchanged fraction returned for a skipped collider lets Bullet go on looking at shapes
    // behind it.
    const Proxy* p = World::ProxyOf(r.m_collisionObject);
    // A ray that starts inside a collider does not see that collider.
    if (SignedDistance(*p, from_) < 0) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    found.proxy = p;
    found.fraction = r.m_hitFraction;
    // The normal may arrive in the object's space, and the rotation takes it to world space.
    found.normal = normalInWorldSpace ? r.m_hitNormalLocal
                                      : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    return r.m_hitFraction;
  }
  mutable Found found;
  btVector3 from_, dir_;
  float length_;
  CastFilter filter_;
};

// Collects hits instead of narrowing the search. It never lowers m_closestHitFraction, since doing
// so would make Bullet cull the shapes behind the first hit. Hits arrive in no useful order;
// RaycastAll sorts them.
struct AllRays : btCollisionWorld::RayResultCallback {
  AllRays(const btVector3& from, const btVector3& dir, float length, CastFilter filter, std::vector<Found>& out)
      : from_(from), dir_(dir), length_(length), filter_(filter), out_(out) {}
  bool needsCollision(btBroadphaseProxy* bp) const override {
    if (!filter_.Accepts(bp)) return false;
    const Proxy* p = World::ProxyOf(static_cast<const btCollisionObject*>(bp->m_clientObject));
    float distance;
    btVector3 normal;
    const int exact = ExactRay(*p, from_, dir_, length_, distance, normal);
    if (exact == 0) return true;
    if (exact == 2) out_.push_back({p, normal, btVector3(0, 0, 0), distance / length_});
    return false;
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    const Proxy* p = World::ProxyOf(r.m_collisionObject);
    if (SignedDistance(*p, from_) < 0) return m_closestHitFraction;
    m_collisionObject = r.m_collisionObject;
    Found f;
    f.proxy = p;
    f.fraction = r.m_hitFraction;
    f.normal = normalInWorldSpace ? r.m_hitNormalLocal
                                  : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    out_.push_back(f);
    // Not r.m_hitFraction, which would clip the rest of the ray.
    return m_closestHitFraction;
  }
  btVector3 from_, dir_;
  float length_;
  CastFilter filter_;
  std::vector<Found>& out_;
};

// Unlike the rays, a sweep has no exact path: each collider the filter accepts goes through
// Bullet's convex cast.
struct ClosestSweep : btCollisionWorld::ConvexResultCallback {
  ClosestSweep(const btVector3& from, float radius, float length, CastFilter filter)
      : from_(from), radius_(radius), length_(length), filter_(filter) {}
  bool needsCollision(btBroadphaseProxy* bp) const override { return filter_.Accepts(bp); }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    const Proxy* p = World::ProxyOf(r.m_hitCollisionObject);
    // A sphere that starts in a collider does not see it (meshes: a hit at the start).
    const bool startsInside = p->collider->shape() == ColliderShape::Mesh
                                  ? r.m_hitFraction * length_ <= radius_ * 1e-4f
                                  : SignedDistance(*p, from_) < radius_ * (1.0f - 1e-4f);
    if (startsInside) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    found.proxy = p;
    found.fraction = r.m_hitFraction;
    // Despite its name, Bullet gives this point in world space, so it needs no transform.
    found.point = r.m_hitPointLocal;
    found.normal = normalInWorldSpace ? r.m_hitNormalLocal
                                      : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    return r.m_hitFraction;
  }
  Found found;
  btVector3 from_;
  float radius_, length_;
  CastFilter filter_;
};

// For rays only: the point is rebuilt along the ray, so fraction 0.25 of a 40 unit cast lands 10
// units out. A sphere's contact is usually off that line, so SphereCast fills its hit itself.
RaycastHit ToHit(const Found& f, const btVector3& from, const btVector3& dir, float length) {
  RaycastHit hit;
  hit.collider = f.proxy->collider;
  hit.distance = f.fraction * length;
  hit.point = FromBt(from + dir * hit.distance);
  hit.normal = FromBt(FacingCast(f.normal, dir));
  return hit;
}

// Null when no physics system is installed. Only lately moved colliders are re-read here, which
// keeps a cast cheap; SyncTransforms re-reads them all.
World* ReadyWorld() {
  World* w = gWorld;
  if (w) w->SyncHot();
  return w;
}

}  // namespace

std::optional<RaycastHit> Physics::Raycast(Vec3 origin, Vec3 direction, float maxDistance, int layerMask,
                                           QueryTriggerInteraction triggerInteraction) {
  World* w = ReadyWorld();
  const Vec3 d = direction.normalized();
  const float length = CastLength(maxDistance);
  // This must come before the filter is made, which dereferences w. A zero direction or length has
  // no ray to test.
  if (!w || d == Vec3::zero() || length <= 0) return std::nullopt;
  const btVector3 from = ToBt(origin), dir = ToBt(d), to = from + dir * length;
  ClosestRay cb(from, dir, length, CastFilter(layerMask, HitsTriggers(triggerInteraction, *w)));
  w->bullet().rayTest(from, to, cb);
  if (!cb.found.proxy) return std::nullopt;
  return ToHit(cb.found, from, dir, length);
}

// On a miss, hit keeps its old contents.
bool Physics::Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, int layerMask,
                      QueryTriggerInteraction triggerInteraction) {
  if (auto h = Raycast(origin, direction, maxDistance, layerMask, triggerInteraction)) {
    hit = *h;
    return true;
  }
  return false;
}

int Physics::RaycastAll(Vec3 origin, Vec3 direction, std::vector<RaycastHit>& hits, float maxDistance, int layerMask,
                        QueryTriggerInteraction triggerInteraction) {
  // Cleared ahead of the early return, so a failed call leaves no stale hits.
  hits.clear();
  World* w = ReadyWorld();
  const Vec3 d = direction.normalized();
  const float length = CastLength(maxDistance);
  if (!w || d == Vec3::zero() || length <= 0) return 0;
  const btVector3 from = ToBt(origin), dir = ToBt(d), to = from + dir * length;
  std::vector<Found> found;
  AllRays cb(from, dir, length, CastFilter(layerMask, HitsTriggers(triggerInteraction, *w)), found);
  w->bullet().rayTest(from, to, cb);
  // Nearest first; equal fractions fall back to enable order, so the result does not depend on how
  // Bullet walks its tree.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.fraction != b.fraction ? a.fraction < b.fraction : a.proxy->id < b.proxy->id;
  });
  for (const Found& f : found) hits.push_back(ToHit(f, from, dir, length));
  return static_cast<int>(hits.size());
}

std::optional<RaycastHit> Physics::SphereCast(Vec3 origin, float radius, Vec3 direction, float maxDistance,
                                              int layerMask, QueryTriggerInteraction triggerInteraction) {
  World* w = ReadyWorld();
  const Vec3 d = direction.normalized();
  const float length = CastLength(maxDistance);
  if (!w || d == Vec3::zero() || length <= 0 || !(radius > 0)) return std::nullopt;
  const btVector3 from = ToBt(origin), dir = ToBt(d), to = from + dir * length;
  btSphereShape sphere(radius);
  ClosestSweep cb(from, radius, length, CastFilter(layerMask, HitsTriggers(triggerInteraction, *w)));
  // The same rotation at both ends makes the sweep a pure translation.
  const btQuaternion none = btQuaternion::getIdentity();
  w->bullet().convexSweepTest(&sphere, btTransform(none, from), btTransform(none, to), cb);
  if (!cb.found.proxy) return std::nullopt;
  RaycastHit hit;
  hit.collider = cb.found.proxy->collider;
  // How far the centre travels, not the distance to the contact. A sphere of radius 0.5 cast
  // straight at a wall 10 away reports 9.5, with the point on the wall.
  hit.distance = cb.found.fraction * length;
  hit.normal = FromBt(FacingCast(cb.found.normal, dir));
  hit.point = FromBt(cb.found.point);
  return hit;
}

bool Physics::SphereCast(Vec3 origin, float radius, Vec3 direction, RaycastHit& hit, float maxDistance, int layerMask,
                         QueryTriggerInteraction triggerInteraction) {
  if (auto h = SphereCast(origin, radius, direction, maxDistance, layerMask, triggerInteraction)) {
    hit = *h;
    return true;
  }
  return false;
}

namespace {

// Bullet calls this once per contact point, so one collider can be added several times;
// OverlapSphere removes the repeats.
struct OverlapCollector : btCollisionWorld::ContactResultCallback {
  OverlapCollector(const btCollisionObject* probe, CastFilter filter, std::vector<const Proxy*>& out)
      : probe_(probe), filter_(filter), out_(out) {}
  bool needsCollision(btBroadphaseProxy* bp) const override { return filter_.Accepts(bp); }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int,
                           const btCollisionObjectWrapper* b, int, int) override {
    // Contacts can be reported with a gap or a bare touch; only real penetration, a negative
    // distance, counts as overlap.
    if (cp.getDistance() >= 0) return 0;
    // The probe may be on either side of the pair, so the collider is whichever one is not the
    // probe.
    const btCollisionObject* other =
        a->getCollisionObject() == probe_ ? b->getCollisionObject() : a->getCollisionObject();
    if (const Proxy* p = World::ProxyOf(other)) out_.push_back(p);
    return 0;
  }
  const btCollisionObject* probe_;
  CastFilter filter_;
  std::vector<const Proxy*>& out_;
};

}  // namespace

int Physics::OverlapSphere(Vec3 center, float radius, std::vector<Collider*>& results, int layerMask,
                           QueryTriggerInteraction triggerInteraction) {
  results.clear();
  World* w = ReadyWorld();
  if (!w || !(radius > 0)) return 0;
  btSphereShape sphere(radius);
  // A temporary object that is never added to the world, so no other query can find it.
  btCollisionObject probe;
  probe.setCollisionShape(&sphere);
  probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(center)));
  std::vector<const Proxy*> found;
  OverlapCollector cb(&probe, CastFilter(layerMask, HitsTriggers(triggerInteraction, *w)), found);
  w->bullet().contactTest(&probe, cb);
  // Sorting by id puts repeats side by side, as std::unique needs, and returns colliders in enable
  // order: ids 7, 3, 7 become 3, 7.
  std::sort(found.begin(), found.end(), [](const Proxy* a, const Proxy* b) { return a->id < b->id; });
  found.erase(std::unique(found.begin(), found.end()), found.end());
  for (const Proxy* p : found) results.push_back(p->collider);
  return static_cast<int>(results.size());
}

// Without a world this falls back to the value a new World starts with.
Vec3 Physics::gravity() { return gWorld ? gWorld->gravity : Vec3{0, -9.81f, 0}; }

// Only stores the value; the Bullet world is not touched here. Without a world the value is
// dropped.
void Physics::SetGravity(Vec3 value) {
  if (gWorld) gWorld->gravity = value;
}

bool Physics::queriesHitTriggers() { return gWorld ? gWorld->queriesHitTriggers : true; }

void Physics::SetQueriesHitTriggers(bool value) {
  if (gWorld) gWorld->queriesHitTriggers = value;
}

// For code that moves a transform and needs the next cast to see it, even if that collider has not
// moved lately and so is not re-read by the cast itself.
void Physics::SyncTransforms() {
  if (gWorld) gWorld->SyncAll();
}
