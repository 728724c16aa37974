#pragma once
// Shared by the physics tests: an Engine with physics installed, and quick builders
// for the blocks the game's levels are made of.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/physics/physics_system.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "tests/fixtures/headless_engine.h"

// Writes down the trigger events its object receives, as "Enter:Other" and so on.
class TriggerLog : public Component {
 public:
  void OnTriggerEnter(Collider& other) override { Note("Enter", other); }
  void OnTriggerStay(Collider& other) override { Note("Stay", other); }
  void OnTriggerExit(Collider& other) override { Note("Exit", other); }
  int Count(const std::string& kind) const {
    int n = 0;
    for (const auto& e : events)
      if (e.rfind(kind + ":", 0) == 0) ++n;
    return n;
  }
  std::vector<std::string> events;

 private:
  void Note(const char* kind, Collider& other) {
    events.push_back(std::string(kind) + ":" + other.gameObject().name());
  }
};

class PhysicsTest : public HeadlessEngineTest {
 protected:
  PhysicsTest() : HeadlessEngineTest(7) { InstallPhysics(engine); }

  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) engine.Tick(0.02);
  }

  static GameObject& Box(const std::string& name, Vec3 position, Vec3 size, bool trigger = false) {
    GameObject& go = GameObject::Create(name);
    go.transform().SetPosition(position);
    auto& box = go.AddComponent<BoxCollider>();
    box.SetSize(size);
    box.SetIsTrigger(trigger);
    return go;
  }

  // A capsule mover of the player's proportions: 12 tall, radius 2.
  static CharacterController& Mover(const std::string& name, Vec3 position, float radius = 2, float height = 12) {
    GameObject& go = GameObject::Create(name);
    go.transform().SetPosition(position);
    auto& cc = go.AddComponent<CharacterController>();
    cc.SetRadius(radius);
    cc.SetHeight(height);
    cc.SetStepOffset(1.5f);
    cc.SetSkinWidth(0.1f);
    return cc;
  }
};
