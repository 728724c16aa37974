#pragma once
// Physics as the game meets it: colliders on scene objects, trigger volumes, ray and
// sphere casts with layer masks, the capsule character mover and rigid bodies.
//
// Units are world units, the maps' own: the player's capsule stands 12 tall (a 2-tall
// capsule on an object of scale y 6), a door slides 39 up at 40 per second, the monster
// flees 300 to 1100 away. Nothing here assumes metres; the small tolerances (skin
// width, contact offsets) are fractions of the shapes involved.
//
// Colliders follow their object's transform, scale included: the world reads every
// moved transform at the start of each frame and of each fixed step, and before each
// cast or move it re-reads the objects that moved lately, so doors and players carry
// their colliders with them.
// Disabling a collider (or deactivating its object) takes it out of casts and overlaps
// at once; enabling it again puts it back as a new collider.
//
// Trigger events (Component::OnTriggerEnter/Stay/Exit) are sent on each fixed step,
// after that step's FixedUpdate hooks, for every overlap of a trigger collider with a
// collider that belongs to a CharacterController or a Rigidbody (kinematic or not; two
// triggers qualify when one of them belongs to such a body). Both objects' components
// get them, the pair's older collider's object first; pairs are sent in the order their
// colliders were enabled. A collider that is disabled or destroyed ends its overlaps
// without an exit event.
//
// All of this runs when the physics system is installed on the Engine
// (engine/physics/physics_system.h); without it colliders are inert and casts hit
// nothing.

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "platform/math.h"
#include "platform/scene.h"

class CharacterController;
class Rigidbody;

namespace physics_detail {
struct Access;  // the physics world's door into the private state below
}

// What a cast does with trigger colliders. UseGlobal takes the world's setting
// (Physics::queriesHitTriggers, true unless changed).
enum class QueryTriggerInteraction { UseGlobal = 0, Ignore = 1, Collide = 2 };

// The result of CharacterController::Move: where the capsule touched something.
enum class CollisionFlags : int { None = 0, Sides = 1, Above = 2, Below = 4 };
constexpr CollisionFlags operator|(CollisionFlags a, CollisionFlags b) {
  return static_cast<CollisionFlags>(static_cast<int>(a) | static_cast<int>(b));
}
constexpr CollisionFlags operator&(CollisionFlags a, CollisionFlags b) {
  return static_cast<CollisionFlags>(static_cast<int>(a) & static_cast<int>(b));
}
constexpr CollisionFlags& operator|=(CollisionFlags& a, CollisionFlags b) { return a = a | b; }
constexpr bool HasFlag(CollisionFlags flags, CollisionFlags flag) { return (flags & flag) != CollisionFlags::None; }

enum class ForceMode { Force = 0, Impulse = 1, VelocityChange = 2, Acceleration = 5 };

// ---------------------------------------------------------------------------
// Colliders

enum class ColliderShape { Box, Sphere, Capsule, Mesh, Controller };

class Collider : public Component {
 public:
  ~Collider() override;

  ColliderShape shape() const { return shape_; }
  // A trigger takes part in no collision response; it reports overlaps instead.
  bool isTrigger() const { return isTrigger_; }
  void SetIsTrigger(bool value);
  // The shape's centre in the object's local space (scaled with the object).
  Vec3 center() const { return center_; }
  void SetCenter(Vec3 value);

  // The Rigidbody on this object or the nearest ancestor that has one; nullptr for none.
  Rigidbody* attachedRigidbody() const;
  // In the physics world now: enabled on an active object, with physics installed.
  bool isRegistered() const { return proxy_ != 0; }

  void OnEnable() override;
  void OnDisable() override;

 protected:
  explicit Collider(ColliderShape shape) : shape_(shape) {}
  // A changed size or kind: the world rebuilds the shape when the collider is in it.
  void ShapeChanged();

 private:
  friend struct physics_detail::Access;
  ColliderShape shape_;
  bool isTrigger_ = false;
  Vec3 center_{};
  uint32_t proxy_ = 0;  // the world's record of this collider (index + 1), 0 when out
};

class BoxCollider final : public Collider {
 public:
  BoxCollider() : Collider(ColliderShape::Box) {}
  Vec3 size() const { return size_; }  // full extents, local space
  void SetSize(Vec3 value);

 private:
  Vec3 size_{1, 1, 1};
};

class SphereCollider final : public Collider {
 public:
  SphereCollider() : Collider(ColliderShape::Sphere) {}
  // Scaled by the largest of the object's three scale factors.
  float radius() const { return radius_; }
  void SetRadius(float value);

 private:
  float radius_ = 0.5f;
};

class CapsuleCollider final : public Collider {
 public:
  CapsuleCollider() : Collider(ColliderShape::Capsule) {}
  float radius() const { return radius_; }
  void SetRadius(float value);
  // End to end, the caps included.
  float height() const { return height_; }
  void SetHeight(float value);
  // The long axis in local space: 0 x, 1 y, 2 z.
  int direction() const { return direction_; }
  void SetDirection(int axis);

 private:
  float radius_ = 0.5f;
  float height_ = 2.0f;
  int direction_ = 1;
};

// A static triangle mesh (floors, ramps, level geometry). Two-sided for casts and for
// the character mover; it never becomes a moving body's shape.
class MeshCollider final : public Collider {
 public:
  MeshCollider() : Collider(ColliderShape::Mesh) {}
  // Local-space vertices and three indices per triangle.
  void SetMesh(std::vector<Vec3> vertices, std::vector<int> triangles);
  const std::vector<Vec3>& vertices() const { return vertices_; }
  const std::vector<int>& triangles() const { return triangles_; }

 private:
  std::vector<Vec3> vertices_;
  std::vector<int> triangles_;
};

// ---------------------------------------------------------------------------
// The character mover: an upright capsule moved by collide-and-slide.

struct ControllerColliderHit {
  CharacterController* controller = nullptr;
  Collider* collider = nullptr;  // what the capsule touched; for the current call only
  Vec3 point;                    // contact point, world space
  Vec3 normal;                   // surface normal at the contact, facing the capsule
  Vec3 moveDirection;            // direction of the Move call's whole motion
  float moveLength = 0;          // how far the capsule went in the pass that touched

  GameObject& gameObject() const { return collider->gameObject(); }
  Transform& transform() const { return collider->transform(); }
  Rigidbody* rigidbody() const { return collider->attachedRigidbody(); }
};

class CharacterController final : public Collider {
 public:
  CharacterController() : Collider(ColliderShape::Controller) {}

  // The capsule: radius scaled by the larger of the object's x and z scale, height
  // (end to end) by its y scale; it stays upright whatever the object's rotation.
  float radius() const { return radius_; }
  void SetRadius(float value);
  float height() const { return height_; }
  void SetHeight(float value);
  // The gap kept between the capsule and what it touches; contacts within it count.
  float skinWidth() const { return skinWidth_; }
  void SetSkinWidth(float value) { skinWidth_ = value; }
  // The tallest ledge the capsule walks up without being lifted.
  float stepOffset() const { return stepOffset_; }
  void SetStepOffset(float value) { stepOffset_ = value; }
  // The steepest slope (degrees) the capsule stands on and walks up.
  float slopeLimit() const { return slopeLimit_; }
  void SetSlopeLimit(float degrees) { slopeLimit_ = degrees; }

  // Moves the object by `motion` (world units), sliding along what it meets, and sends
  // OnControllerColliderHit to the object's components for every contact before it
  // returns; during those calls velocity() and the flags still describe the move
  // before. Does nothing (returns None) while the controller is disabled.
  CollisionFlags Move(Vec3 motion);

  // The last move touched the ground.
  bool isGrounded() const { return HasFlag(collisionFlags_, CollisionFlags::Below); }
  CollisionFlags collisionFlags() const { return collisionFlags_; }
  // The last move's displacement over the time it took (the frame's or the fixed step's).
  Vec3 velocity() const { return velocity_; }

 private:
  friend struct physics_detail::Access;
  float radius_ = 0.5f;
  float height_ = 2.0f;
  float skinWidth_ = 0.08f;
  float stepOffset_ = 0.3f;
  float slopeLimit_ = 45.0f;
  CollisionFlags collisionFlags_ = CollisionFlags::None;
  Vec3 velocity_{};
};

// ---------------------------------------------------------------------------
// Rigid bodies

// Puts the colliders on its object and below into the world as a body. A kinematic
// body is moved by its transform (it still counts for trigger events); a non-kinematic
// one is moved by the simulation, which writes its object's transform after every
// fixed step. Its shape is the first non-trigger collider on its own object; the
// other colliders follow the object.
class Rigidbody final : public Component {
 public:
  float mass() const { return mass_; }
  void SetMass(float value);
  bool isKinematic() const { return isKinematic_; }
  void SetIsKinematic(bool value);
  bool useGravity() const { return useGravity_; }
  void SetUseGravity(bool value);
  // Velocity lost per second, as a fraction (0 keeps it all).
  float drag() const { return drag_; }
  void SetDrag(float value);
  float angularDrag() const { return angularDrag_; }
  void SetAngularDrag(float value);

  Vec3 velocity() const;
  void SetVelocity(Vec3 value);
  Vec3 angularVelocity() const;  // radians per second, world axes
  void SetAngularVelocity(Vec3 value);

  void AddForce(Vec3 force, ForceMode mode = ForceMode::Force);
  // The linear part and the turn it gives about the body's centre.
  void AddForceAtPosition(Vec3 force, Vec3 position, ForceMode mode = ForceMode::Force);
  bool IsSleeping() const;

  void OnEnable() override;
  void OnDisable() override;
  ~Rigidbody() override;

 private:
  friend struct physics_detail::Access;
  float mass_ = 1.0f;
  bool isKinematic_ = false;
  bool useGravity_ = true;
  float drag_ = 0.0f;
  float angularDrag_ = 0.05f;
  // Kept here while the body is not simulated, handed over when it is.
  Vec3 velocity_{}, angularVelocity_{};
  uint32_t body_ = 0;  // the world's record (index + 1), 0 when out
};

// ---------------------------------------------------------------------------
// Casts

struct RaycastHit {
  Collider* collider = nullptr;  // for the current call only
  Vec3 point;                    // world space
  Vec3 normal;                   // surface normal at the point, facing the cast
  float distance = 0;            // from the origin (a sphere cast: how far its centre went)

  GameObject& gameObject() const { return collider->gameObject(); }
  Transform& transform() const { return collider->transform(); }
  Rigidbody* rigidbody() const { return collider->attachedRigidbody(); }
};

class Physics {
 public:
  // Layer 2 is "ignore raycast": casts skip it unless their mask names it.
  static constexpr int kIgnoreRaycastLayer = 2;
  static constexpr int kDefaultRaycastLayers = ~(1 << kIgnoreRaycastLayer);
  static constexpr int kAllLayers = ~0;
  static constexpr float kInfinity = std::numeric_limits<float>::infinity();

  // The nearest collider along the ray within maxDistance whose layer is in the mask.
  // A collider that holds the origin is not hit. `direction` need not be normalised.
  static std::optional<RaycastHit> Raycast(
      Vec3 origin, Vec3 direction, float maxDistance = kInfinity, int layerMask = kDefaultRaycastLayers,
      QueryTriggerInteraction triggerInteraction = QueryTriggerInteraction::UseGlobal);
  static bool Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance = kInfinity,
                      int layerMask = kDefaultRaycastLayers,
                      QueryTriggerInteraction triggerInteraction = QueryTriggerInteraction::UseGlobal);
  // Every collider along the ray, nearest first, into `hits` (cleared first); the count.
  static int RaycastAll(Vec3 origin, Vec3 direction, std::vector<RaycastHit>& hits, float maxDistance = kInfinity,
                        int layerMask = kDefaultRaycastLayers,
                        QueryTriggerInteraction triggerInteraction = QueryTriggerInteraction::UseGlobal);

  // The first collider a sphere of `radius` meets when swept from `origin` along
  // `direction`. Colliders the sphere already overlaps at the start are not hit.
  static std::optional<RaycastHit> SphereCast(
      Vec3 origin, float radius, Vec3 direction, float maxDistance = kInfinity, int layerMask = kDefaultRaycastLayers,
      QueryTriggerInteraction triggerInteraction = QueryTriggerInteraction::UseGlobal);
  static bool SphereCast(Vec3 origin, float radius, Vec3 direction, RaycastHit& hit, float maxDistance = kInfinity,
                         int layerMask = kDefaultRaycastLayers,
                         QueryTriggerInteraction triggerInteraction = QueryTriggerInteraction::UseGlobal);

  // Colliders overlapping the sphere, in the order they were enabled; the count.
  static int OverlapSphere(Vec3 center, float radius, std::vector<Collider*>& results, int layerMask = kAllLayers,
                           QueryTriggerInteraction triggerInteraction = QueryTriggerInteraction::UseGlobal);

  // World settings; they last for the physics world's life (the engine's).
  static Vec3 gravity();  // (0, -9.81, 0) unless set
  static void SetGravity(Vec3 value);
  static bool queriesHitTriggers();  // true unless set
  static void SetQueriesHitTriggers(bool value);

  // Reads every moved transform now, instead of at the next fixed step or cast.
  static void SyncTransforms();
};
