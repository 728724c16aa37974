// Per-frame code does not allocate once a scene has settled: a frame of updates,
// fixed steps, routines and input must not touch the heap.

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/runtime/input_state.h"
#include "platform/input.h"
#include "platform/time.h"
#include "runtime_fixture.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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
  gAllocations = 0;
  gCounting = true;
  for (int i = 0; i < 100; ++i) {
    InputState::InjectKey(KeyCode::E, i % 2 == 0);
    Frame(i % 3 == 0 ? 0.05 : 0.02);
  }
  gCounting = false;
  EXPECT_EQ(gAllocations.load(), 0);
  EXPECT_EQ(busy[0]->presses, 52);
}

}  // namespace
