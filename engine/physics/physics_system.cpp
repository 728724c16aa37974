#include "engine/physics/physics_system.h"

#include <cassert>
#include <memory>

#include "engine/physics/physics_world.h"
#include "engine/runtime/engine.h"

namespace physics_detail {
namespace {

class PhysicsSystem final : public EngineSystem {
 public:
  PhysicsSystem() {
    assert(!gWorld && "one physics world at a time");
    gWorld = &world_;
  }
  ~PhysicsSystem() override { gWorld = nullptr; }

  // Doors and the like move in Update: the movers of the coming steps must meet them
  // where they are now.
  void BeginFrame() override { world_.SyncAll(); }

  void FixedStep(float dt) override {
    world_.Step(dt);
    world_.DeliverTriggerEvents();
  }

 private:
  World world_;
};

}  // namespace
}  // namespace physics_detail

void InstallPhysics(Engine& engine) {
  assert(!physics_detail::gWorld && "physics is installed once per engine");
  engine.AddSystem(std::make_unique<physics_detail::PhysicsSystem>());
}

PhysicsStats GetPhysicsStats() { return physics_detail::gWorld ? physics_detail::gWorld->stats : PhysicsStats{}; }
