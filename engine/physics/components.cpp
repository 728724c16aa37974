// The physics components' own operations; the world does the work when it is there.

#include <algorithm>

#include "engine/physics/physics_world.h"

using physics_detail::gWorld;

// ---------------------------------------------------------------------------
// Collider

Collider::~Collider() {
  // A collider destroyed while still registered leaves the world here. One disabled earlier has
  // its index back at 0, and once the world is gone there is nothing to leave.
  if (proxy_ && gWorld) gWorld->Unregister(*this);
}

void Collider::OnEnable() {
  if (gWorld) gWorld->Register(*this);
}

void Collider::OnDisable() {
  if (gWorld) gWorld->Unregister(*this);
}

void Collider::SetIsTrigger(bool value) {
  if (value == isTrigger_) return;
  isTrigger_ = value;
  ShapeChanged();
}

void Collider::SetCenter(Vec3 value) {
  center_ = value;
  ShapeChanged();
}

void Collider::ShapeChanged() {
  // The changed field must already hold its new value here, since the world rebuilds the shape by
  // reading the collider. An unregistered collider needs no call: its fields are read when it
  // registers.
  if (proxy_ && gWorld) gWorld->ShapeChanged(*this);
}

Rigidbody* Collider::attachedRigidbody() const { return GetComponentInParent<Rigidbody>(); }

void BoxCollider::SetSize(Vec3 value) {
  size_ = value;
  ShapeChanged();
}

void SphereCollider::SetRadius(float value) {
  radius_ = value;
  ShapeChanged();
}

void CapsuleCollider::SetRadius(float value) {
  radius_ = value;
  ShapeChanged();
}

void CapsuleCollider::SetHeight(float value) {
  height_ = value;
  ShapeChanged();
}

void CapsuleCollider::SetDirection(int axis) {
  direction_ = std::clamp(axis, 0, 2);
  ShapeChanged();
}

void MeshCollider::SetMesh(std::vector<Vec3> vertices, std::vector<int> triangles) {
  // Indices are stored unchecked. The world checks them when it builds the shape and uses an empty
  // shape if one is out of range.
  vertices_ = std::move(vertices);
  triangles_ = std::move(triangles);
  ShapeChanged();
}

// ---------------------------------------------------------------------------
// CharacterController

void CharacterController::SetRadius(float value) {
  radius_ = value;
  ShapeChanged();
}

void CharacterController::SetHeight(float value) {
  height_ = value;
  ShapeChanged();
}

CollisionFlags CharacterController::Move(Vec3 motion) {
  if (!gWorld || !isRegistered()) return CollisionFlags::None;
  return physics_detail::MoveController(*gWorld, *this, motion);
}

// ---------------------------------------------------------------------------
// Rigidbody

namespace {

// Finds the Bullet body behind a Rigidbody, or null when there is no world, the body is not
// registered or it is kinematic. Roles are refreshed first, because a change since the last
// refresh may have given the body a different Bullet object.
btRigidBody* Simulated(Rigidbody& b) {
  if (!gWorld) return nullptr;
  gWorld->RefreshRolesIfNeeded();
  return gWorld->SimulatedBody(b);
}

}  // namespace

Rigidbody::~Rigidbody() {
  if (body_ && gWorld) gWorld->Unregister(*this);
}

void Rigidbody::OnEnable() {
  if (gWorld) gWorld->Register(*this);
}

void Rigidbody::OnDisable() {
  if (gWorld) gWorld->Unregister(*this);
}

void Rigidbody::SetMass(float value) {
  // The floor keeps AddForce's division by mass_ finite when a mass of zero or less is asked for.
  mass_ = std::max(value, 1e-6f);
  if (gWorld) gWorld->BodyChanged(*this);
}

void Rigidbody::SetIsKinematic(bool value) {
  if (value == isKinematic_) return;
  isKinematic_ = value;
  if (gWorld) gWorld->BodyChanged(*this);
}

void Rigidbody::SetUseGravity(bool value) {
  useGravity_ = value;
  if (gWorld) gWorld->BodyChanged(*this);
}

void Rigidbody::SetDrag(float value) {
  drag_ = std::max(value, 0.0f);
  if (gWorld) gWorld->BodyChanged(*this);
}

void Rigidbody::SetAngularDrag(float value) {
  angularDrag_ = std::max(value, 0.0f);
  if (gWorld) gWorld->BodyChanged(*this);
}

// While the body is simulated Bullet holds the current velocity and velocity_ is not read. The
// const_cast is needed because the lookup may refresh roles.
Vec3 Rigidbody::velocity() const {
  if (btRigidBody* rb = Simulated(const_cast<Rigidbody&>(*this)))
    return physics_detail::FromBt(rb->getLinearVelocity());
  return velocity_;
}

void Rigidbody::SetVelocity(Vec3 value) {
  if (btRigidBody* rb = Simulated(*this)) {
    rb->setLinearVelocity(physics_detail::ToBt(value));
    // Setting a velocity does not wake a sleeping body, and Bullet does not move sleeping bodies
    // in a step.
    rb->activate(true);
  } else {
    velocity_ = value;
  }
}

Vec3 Rigidbody::angularVelocity() const {
  if (btRigidBody* rb = Simulated(const_cast<Rigidbody&>(*this)))
    return physics_detail::FromBt(rb->getAngularVelocity());
  return angularVelocity_;
}

void Rigidbody::SetAngularVelocity(Vec3 value) {
  if (btRigidBody* rb = Simulated(*this)) {
    rb->setAngularVelocity(physics_detail::ToBt(value));
    rb->activate(true);
  } else {
    angularVelocity_ = value;
  }
}

void Rigidbody::AddForce(Vec3 force, ForceMode mode) {
  if (isKinematic_) return;  // a kinematic body goes where its transform goes
  btRigidBody* rb = Simulated(*this);
  if (!rb) {
    // Not in a world yet: only what changes the velocity at once can be kept.
    if (mode == ForceMode::Impulse) velocity_ += force / mass_;
    if (mode == ForceMode::VelocityChange) velocity_ += force;
    return;
  }
  const btVector3 f = physics_detail::ToBt(force);
  switch (mode) {
    case ForceMode::Force: rb->applyCentralForce(f); break;
    // Bullet divides by the mass, so multiplying first cancels it: an acceleration of 3 on mass 2
    // goes in as a force of 6 and acts as 3 again.
    case ForceMode::Acceleration: rb->applyCentralForce(f * mass_); break;
    case ForceMode::Impulse: rb->applyCentralImpulse(f); break;
    case ForceMode::VelocityChange: rb->applyCentralImpulse(f * mass_); break;
  }
  rb->activate(true);
}

void Rigidbody::AddForceAtPosition(Vec3 force, Vec3 position, ForceMode mode) {
  if (isKinematic_) return;
  btRigidBody* rb = Simulated(*this);
  if (!rb) {
    // Without a Bullet body there is no centre of mass to measure from, so the turning part is
    // dropped and only the linear part is handled.
    AddForce(force, mode);
    return;
  }
  const btVector3 f = physics_detail::ToBt(force);
  // Bullet wants the offset from the centre of mass in world axes. Passing the world position
  // itself would add a false torque that grows with distance from the origin.
  const btVector3 arm = physics_detail::ToBt(position) - rb->getCenterOfMassPosition();
  switch (mode) {
    case ForceMode::Force: rb->applyForce(f, arm); break;
    case ForceMode::Acceleration: rb->applyForce(f * mass_, arm); break;
    case ForceMode::Impulse: rb->applyImpulse(f, arm); break;
    case ForceMode::VelocityChange: rb->applyImpulse(f * mass_, arm); break;
  }
  rb->activate(true);
}

bool Rigidbody::IsSleeping() const {
  btRigidBody* rb = Simulated(const_cast<Rigidbody&>(*this));
  return rb && !rb->isActive();
}
