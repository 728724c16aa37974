// How an engine stops: objects first with every system alive, then each system's
// Shutdown while all of them are still alive, then the systems last added first, and a
// system that points into a later one's state lets go of it before that state is freed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/engine.h"
#include "platform/scene.h"

using ::testing::ElementsAre;

namespace {

std::vector<std::string> journal;

// Which systems are alive: a system's destructor clears its own entry.
std::vector<std::string> alive;

std::string AliveList() {
  std::string out;
  for (const auto& a : alive) out += a;
  return out;
}

class Recorder : public EngineSystem {
 public:
  explicit Recorder(std::string name) : name_(std::move(name)) { alive.push_back(name_); }
  ~Recorder() override {
    // What the engine owns is still there for a destructor: its config and services.
    const Engine* e = Engine::current();
    journal.push_back("~" + name_ + " sees " + AliveList() +
                      (e ? " and the engine " + e->config().dataDirectory.string() : " and no engine"));
    std::erase(alive, name_);
  }
  void Shutdown() override { journal.push_back(name_ + ".Shutdown sees " + AliveList()); }

 private:
  std::string name_;
};

class Haunt : public Component {
 public:
  void OnDestroy() override { journal.push_back(gameObject().name() + ".OnDestroy sees " + AliveList()); }
};

EngineConfig Config() {
  EngineConfig c;
  c.headless = true;
  c.seed = 1;
  c.dataDirectory = "/data";
  return c;
}

class Teardown : public ::testing::Test {
 protected:
  Teardown() {
    journal.clear();
    alive.clear();
  }
};

TEST_F(Teardown, ObjectsThenShutdownsThenSystemsLastAddedFirst) {
  {
    Engine engine(Config());
    engine.AddSystem(std::make_unique<Recorder>("A"));
    engine.AddSystem(std::make_unique<Recorder>("B"));
    engine.AddSystem(std::make_unique<Recorder>("C"));
    engine.SetBuildList({{"Scene", [](Scene&) {
                            GameObject::Create("Kept").AddComponent<Haunt>();
                            DontDestroyOnLoad(*Find("Kept"));
                            GameObject::Create("Local").AddComponent<Haunt>();
                          }}});
    engine.StartAt(0);
    engine.Tick(0.02);
    journal.clear();
  }
  EXPECT_THAT(journal, ElementsAre("Local.OnDestroy sees ABC", "Kept.OnDestroy sees ABC", "C.Shutdown sees ABC",
                                   "B.Shutdown sees ABC", "A.Shutdown sees ABC", "~C sees ABC and the engine /data",
                                   "~B sees AB and the engine /data", "~A sees A and the engine /data"));
  EXPECT_EQ(Engine::current(), nullptr);
}

// The state one system owns and another drives, as the renderer's display state and the
// window. It lives in the test, so that a read after its owner is gone is seen without
// a sanitizer; `owned` says whether the owner still holds it.
struct SharedState {
  bool owned = false;
  EngineSystem* driver = nullptr;
};

class Owner : public EngineSystem {
 public:
  explicit Owner(SharedState& s) : state(s) { state.owned = true; }
  ~Owner() override { state.owned = false; }
  SharedState& state;
};

// Registers itself as the driver of another system's state and lets go at Shutdown.
class Driver : public EngineSystem {
 public:
  explicit Driver(bool& sawFreedState) : sawFreedState_(sawFreedState) {}
  void Attach(SharedState& s) {
    state_ = &s;
    s.driver = this;
  }
  void Shutdown() override {
    if (!state_) return;
    if (!state_->owned) sawFreedState_ = true;
    if (state_->driver == this) state_->driver = nullptr;
    state_ = nullptr;
  }
  ~Driver() override {
    if (state_ && !state_->owned) sawFreedState_ = true;
  }

 private:
  SharedState* state_ = nullptr;
  bool& sawFreedState_;
};

TEST_F(Teardown, ASystemDrivingALaterOnesStateLetsGoWhileItIsAlive) {
  SharedState state;
  bool sawFreedState = false;
  {
    Engine engine(Config());
    auto& driver = static_cast<Driver&>(engine.AddSystem(std::make_unique<Driver>(sawFreedState)));
    auto& owner = static_cast<Owner&>(engine.AddSystem(std::make_unique<Owner>(state)));
    driver.Attach(owner.state);
    engine.Tick(0.02);
  }
  EXPECT_FALSE(sawFreedState);
  EXPECT_EQ(state.driver, nullptr);
  EXPECT_FALSE(state.owned);
}

TEST_F(Teardown, ARemovedSystemIsShutDownBeforeItGoes) {
  Engine engine(Config());
  engine.AddSystem(std::make_unique<Recorder>("A"));
  auto& b = engine.AddSystem(std::make_unique<Recorder>("B"));
  engine.RemoveSystem(b);
  EXPECT_THAT(journal, ElementsAre("B.Shutdown sees AB", "~B sees AB and the engine /data"));
}

}  // namespace
