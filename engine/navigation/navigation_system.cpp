#include "engine/navigation/navigation_system.h"

#include <cassert>
#include <memory>

#include "engine/navigation/nav_world.h"
#include "engine/runtime/engine.h"
#include "platform/time.h"

namespace navigation_detail {
namespace {

class NavigationSystem final : public EngineSystem {
 public:
  NavigationSystem() {
    assert(!gNav && "one navigation world at a time");
    gNav = &world_;
  }
  ~NavigationSystem() override { gNav = nullptr; }

  // Every object of the new scene is awake and its colliders are where the builder put
  // them; a builder that made its own navmesh keeps it.
  void OnSceneLoaded(Scene&) override {
    if (world_.explicitBuildFrame == Time::frameCount()) return;
    NavMeshBuilder::BuildFromScene();
  }

 private:
  NavWorld world_;
};

}  // namespace
}  // namespace navigation_detail

void InstallNavigation(Engine& engine) {
  assert(!navigation_detail::gNav && "navigation is installed once per engine");
  engine.AddSystem(std::make_unique<navigation_detail::NavigationSystem>());
}

NavigationStats GetNavigationStats() {
  return navigation_detail::gNav ? navigation_detail::gNav->stats : NavigationStats{};
}
