// Per-frame code does not allocate once a scene has settled: a frame of updates,
// fixed steps, routines and input must not touch the heap.

#include "engine/runtime/input_state.h"
#include "platform/input.h"
#include "platform/time.h"
#include "runtime_fixture.h"
#include "tests/fixtures/counting_allocator.h"

namespace {

class Busy : public Component {
 public:
  void Start() override {
    StartRoutine(Tick());
    StartRoutine(Wait());
  }
  void Update() override {
    if (Input::GetKeyDown(KeyCode::E)) ++presses;
    transform().Translate({0, 0, Time::deltaTime()});
  }
  void FixedUpdate() override { ++steps; }
  void LateUpdate() override { ++lates; }
  Routine Tick() {
    for (;;) co_await NextFrame{};
  }
  Routine Wait() {
    for (;;) {
      co_await Seconds{0.05f};
      co_await EndOfFrame{};
    }
  }
  int presses = 0, steps = 0, lates = 0;
};

TEST_F(RuntimeTest, SteadyFramesDoNotAllocate) {
  std::vector<Busy*> busy;
  for (int i = 0; i < 100; ++i) busy.push_back(&GameObject::Create("Busy").AddComponent<Busy>());
  Frames(10);  // wake, start, settle the lists' capacities
  for (int i = 0; i < 4; ++i) {
    InputState::InjectKey(KeyCode::E, i % 2 == 0);
    Frame();
  }
  CountedAllocations counted;
  for (int i = 0; i < 100; ++i) {
    InputState::InjectKey(KeyCode::E, i % 2 == 0);
    Frame(i % 3 == 0 ? 0.05 : 0.02);
  }
  EXPECT_EQ(counted.Stop(), 0);
  EXPECT_EQ(busy[0]->presses, 52);
}

}  // namespace
