// CharacterController::Move: collide-and-slide of an upright capsule on Bullet sweeps.
//
// A move runs in three passes, like a person climbing a step: up (by the step offset,
// or by the motion's upward part), across (the horizontal part, sliding along what it
// meets), then down (undoing the step and adding the motion's downward part). Every
// sweep looks a skin width further than it moves and stops a skin width short, so the
// capsule keeps a gap from what it touches and still sees it as a contact. A move
// starts by pushing the capsule out of anything that moved into it (a door, a body).

#include <array>
#include <cmath>

#include "engine/physics/physics_world.h"
#include "platform/time.h"

namespace physics_detail {
namespace {

constexpr int kMaxBumps = 5;  // slide iterations per pass
constexpr int kMaxHits = 16;  // contacts reported per move
constexpr int kDepenetrationRounds = 4;

struct SweepHit {
  bool hit = false;
  float distance = 0;  // along the sweep
  btVector3 normal{0, 1, 0};
  btVector3 point{0, 0, 0};
  const Proxy* proxy = nullptr;
};

// What the capsule may run into: solid colliders not on its own object.
bool Blocks(const Proxy& self, const Proxy* other) {
  if (!other || other == &self || other->trigger) return false;
  return &other->collider->gameObject() != &self.collider->gameObject();
}

struct CapsuleSweep : btCollisionWorld::ConvexResultCallback {
  CapsuleSweep(const Proxy& self, const btVector3& dir) : self_(self), dir_(dir) {}
  bool needsCollision(btBroadphaseProxy* bp) const override {
    return Blocks(self_, World::ProxyOf(static_cast<const btCollisionObject*>(bp->m_clientObject)));
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                     : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    if (n.fuzzyZero()) return m_closestHitFraction;
    n.normalize();
    // A surface the capsule moves along or away from does not stop it.
    if (n.dot(dir_) > -1e-3f) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    best.hit = true;
    best.normal = n;
    best.point = r.m_hitPointLocal;
    best.proxy = World::ProxyOf(r.m_hitCollisionObject);
    return r.m_hitFraction;
  }
  SweepHit best;
  const Proxy& self_;
  btVector3 dir_;
};

// Pushes out of everything solid the capsule overlaps, the deepest contact with each
// collider counting once.
struct Penetrations : btCollisionWorld::ContactResultCallback {
  explicit Penetrations(const Proxy& self) : self_(self) {}
  bool needsCollision(btBroadphaseProxy* bp) const override {
    return Blocks(self_, World::ProxyOf(static_cast<const btCollisionObject*>(bp->m_clientObject)));
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int,
                           const btCollisionObjectWrapper* b, int, int) override {
    const float depth = -cp.getDistance();
    if (depth <= 0) return 0;
    const bool selfIsA = a->getCollisionObject() == self_.object.get();
    const btCollisionObject* other = selfIsA ? b->getCollisionObject() : a->getCollisionObject();
    // The normal on B points from B towards A.
    const btVector3 out = selfIsA ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
    for (int i = 0; i < count; ++i)
      if (items[i].object == other) {
        if (depth > items[i].depth) items[i] = {other, out, depth};
        return 0;
      }
    if (count < static_cast<int>(items.size())) items[count++] = {other, out, depth};
    return 0;
  }
  struct Item {
    const btCollisionObject* object;
    btVector3 out;
    float depth;
  };
  std::array<Item, 8> items{};
  int count = 0;
  const Proxy& self_;
};

struct HitRecord {
  Ref<Collider> collider;
  Vec3 point, normal;
  float moveLength;
};

class Mover {
 public:
  Mover(World& world, Proxy& self, const CharacterController& cc)
      : world_(world), self_(self), shape_(static_cast<const btConvexShape*>(self.shape.get())) {
    const float radius = self.dims.radius;
    // The skin never shrinks below a hundredth of the radius: the world's numbers are big
    // and a fixed tiny gap would drown in float rounding far from the origin.
    skin_ = std::max(cc.skinWidth(), radius * 0.01f);
    epsilon_ = radius * 1e-4f;
    cosSlope_ = std::cos(std::clamp(cc.slopeLimit(), 0.0f, 90.0f) * Mathf::Deg2Rad);
  }

  SweepHit Sweep(const btVector3& from, const btVector3& dir, float length) {
    CapsuleSweep cb(self_, dir);
    const btQuaternion none = btQuaternion::getIdentity();
    world_.bullet().convexSweepTest(shape_, btTransform(none, from), btTransform(none, from + dir * length), cb);
    cb.best.distance = cb.m_closestHitFraction * length;
    return cb.best;
  }

  bool Depenetrate(btVector3& pos) {
    bool moved = false;
    for (int round = 0; round < kDepenetrationRounds; ++round) {
      self_.object->setWorldTransform(btTransform(btQuaternion::getIdentity(), pos));
      Penetrations cb(self_);
      world_.bullet().contactTest(self_.object.get(), cb);
      if (cb.count == 0) break;
      btVector3 push(0, 0, 0);
      for (int i = 0; i < cb.count; ++i) push += cb.items[i].out * (cb.items[i].depth + skin_ * 0.5f);
      if (push.fuzzyZero()) break;
      pos += push;
      moved = true;
    }
    return moved;
  }

  enum class Pass { Up, Side, Down };

  // Moves `pos` by `motion`, sliding along contacts; false when the bumps ran out first.
  bool Slide(btVector3& pos, btVector3 motion, Pass pass) {
    const btVector3 original = motion;
    std::array<btVector3, kMaxBumps> planes;
    int planeCount = 0;
    for (int bump = 0; bump < kMaxBumps; ++bump) {
      const float length = motion.length();
      if (length <= epsilon_) return true;
      const btVector3 dir = motion / length;
      const SweepHit h = Sweep(pos, dir, length + skin_);
      if (!h.hit) {
        pos += motion;
        return true;
      }
      const float advance = std::clamp(h.distance - skin_, 0.0f, length);
      pos += dir * advance;
      Record(h, advance);

      btVector3 n = h.normal;
      const bool walkable = n.y() >= cosSlope_;
      switch (pass) {
        case Pass::Up:
          if (upward_) flags_ |= CollisionFlags::Above;
          return true;  // a ceiling ends the rise
        case Pass::Down:
          if (n.y() > 0.01f) flags_ |= CollisionFlags::Below;
          else flags_ |= CollisionFlags::Sides;
          if (walkable) {
            landed_ = true;
            return true;
          }
          break;  // too steep to stand on: slide down it
        case Pass::Side:
          if (walkable) {
            flags_ |= CollisionFlags::Below;
          } else if (n.y() <= -cosSlope_) {
            flags_ |= CollisionFlags::Above;
          } else {
            flags_ |= CollisionFlags::Sides;
            // A wall or a slope too steep to climb: slide along it level.
            n.setY(0);
            if (n.fuzzyZero()) return true;
            n.normalize();
          }
          break;
      }

      motion = dir * (length - advance);
      btVector3 next = motion - n * motion.dot(n);
      for (int i = 0; i < planeCount; ++i) {
        if (next.dot(planes[i]) >= -1e-4f * length) continue;
        // Into an earlier plane as well: go along the crease of the two, or stop.
        btVector3 crease = n.cross(planes[i]);
        if (crease.length2() < 1e-8f) {
          next.setZero();
          break;
        }
        crease.normalize();
        next = crease * motion.dot(crease);
        for (int k = 0; k < planeCount; ++k)
          if (k != i && next.dot(planes[k]) < -1e-4f * length) next.setZero();
        break;
      }
      planes[planeCount++] = n;
      // Never back against the way the pass was meant to go: that is how corners judder.
      if (next.dot(original) <= 0) return true;
      motion = next;
    }
    return motion.length() <= epsilon_;
  }

  void Record(const SweepHit& h, float advance) {
    if (hitCount_ >= kMaxHits || !h.proxy) return;
    hits_[hitCount_++] = {h.proxy->collider, FromBt(h.point), FromBt(h.normal), advance};
  }

  void Reset() {
    flags_ = CollisionFlags::None;
    hitCount_ = 0;
    landed_ = false;
    bumpLimit_ = false;
  }

  // The three passes from `pos`; `stepUp` is how far the capsule may rise to climb.
  void Run(btVector3& pos, const btVector3& motion, float stepUp) {
    const btVector3 up(0, 1, 0);
    const float vertical = motion.y();
    const btVector3 across(motion.x(), 0, motion.z());
    upward_ = vertical > 0;

    const float rise = std::max(vertical, 0.0f) + stepUp;
    const float y0 = pos.y();
    if (rise > 0 && !Slide(pos, up * rise, Pass::Up)) bumpLimit_ = true;
    const float stepped = std::min(stepUp, std::max(pos.y() - y0 - std::max(vertical, 0.0f), 0.0f));

    if (!Slide(pos, across, Pass::Side)) bumpLimit_ = true;

    const float drop = stepped + std::max(-vertical, 0.0f);
    if (drop > 0 && !Slide(pos, -up * drop, Pass::Down)) bumpLimit_ = true;
  }

  CollisionFlags flags_ = CollisionFlags::None;
  std::array<HitRecord, kMaxHits> hits_{};
  int hitCount_ = 0;
  bool landed_ = false;
  bool upward_ = false;
  bool bumpLimit_ = false;

 private:
  World& world_;
  Proxy& self_;
  const btConvexShape* shape_;
  float skin_ = 0.08f;
  float epsilon_ = 1e-5f;
  float cosSlope_ = 0.7f;
};

}  // namespace

CollisionFlags MoveController(World& world, CharacterController& cc, Vec3 motion) {
  // What moved lately (a door scripted in FixedUpdate) is where it is now.
  world.SyncHot();
  Proxy* self = world.ProxyOf(cc);
  if (!self) return CollisionFlags::None;
  world.SyncProxy(*self);
  ++world.stats.moves;

  Transform& t = cc.transform();
  const btVector3 start = self->frame.getOrigin();
  btVector3 pos = start;
  Mover mover(world, *self, cc);
  if (mover.Depenetrate(pos)) ++world.stats.depenetrations;
  const btVector3 clear = pos;

  const btVector3 m = ToBt(motion);
  const bool walking = btVector3(m.x(), 0, m.z()).length() > self->dims.radius * 1e-4f;
  const float stepUp = walking && m.y() <= 0 && cc.isGrounded() ? std::max(cc.stepOffset(), 0.0f) : 0.0f;
  mover.Run(pos, m, stepUp);
  // A step that left the capsule higher up on nothing it can stand on was no step:
  // walk the move again without it.
  if (stepUp > 0 && !mover.landed_ && pos.y() > clear.y() + self->dims.radius * 1e-3f) {
    pos = clear;
    mover.Reset();
    mover.Run(pos, m, 0.0f);
  }
  if (mover.bumpLimit_) ++world.stats.bumpLimitMoves;

  // The capsule ends where the passes left it; the object follows by the same amount.
  self->frame.setOrigin(pos);
  self->object->setWorldTransform(self->frame);
  world.bullet().updateSingleAabb(self->object.get());
  const Vec3 displacement = FromBt(pos - start);
  t.SetPosition(t.position() + displacement);
  self->version = t.version();

  // Contacts go to the mover's own object once the capsule is where the move left it,
  // while velocity() and the flags still tell of the move before: a push needs the speed
  // the mover came in with, not the stop the contact made.
  const Vec3 moveDirection = motion.normalized();
  const std::array<HitRecord, 16> hits = mover.hits_;
  const int hitCount = mover.hitCount_;
  Ref<CharacterController> selfRef(cc);
  std::array<Handle, 16> receivers{};
  const auto comps = cc.gameObject().components();
  const size_t receiverCount = std::min(comps.size(), receivers.size());
  for (size_t k = 0; k < receiverCount; ++k) receivers[k] = comps[k]->handle();
  for (int i = 0; i < hitCount; ++i) {
    Collider* other = hits[i].collider.get();
    if (!other || !other->isRegistered() || !selfRef) continue;
    ControllerColliderHit hit;
    hit.controller = &cc;
    hit.collider = other;
    hit.point = hits[i].point;
    hit.normal = hits[i].normal;
    hit.moveDirection = moveDirection;
    hit.moveLength = hits[i].moveLength;
    for (size_t k = 0; k < receiverCount; ++k) {
      auto* comp = static_cast<Component*>(handles::Resolve(receivers[k]));
      if (comp && comp->isActiveAndEnabled()) comp->OnControllerColliderHit(hit);
    }
  }
  if (selfRef) {
    Access::flags(cc) = mover.flags_;
    const float dt = Time::deltaTime();
    Access::velocity(cc) = dt > 0 ? displacement / dt : Vec3::zero();
  }
  return mover.flags_;
}

}  // namespace physics_detail
