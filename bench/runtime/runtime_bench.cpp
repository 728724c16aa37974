// Per-frame costs of the runtime, each set against its floor in the same run:
//   - a frame of 10,000 components with an empty Update, against a plain loop of
//     virtual calls over 10,000 heap objects (the goal is at most 1.5x per component);
//   - resuming 10,000 routines that wait on NextFrame.
// Prints the ratios after the usual table.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/runtime/engine.h"
#include "platform/scene.h"

namespace {

constexpr int kCount = 10000;

// --- the floor: what a hand-written game loop would cost

class PlainBase {
 public:
  virtual ~PlainBase() = default;
  virtual void Update() = 0;
};

class PlainEmpty final : public PlainBase {
 public:
  void Update() override {}
};

// Kept out of line so the compiler cannot see which class the objects are.
__attribute__((noinline)) std::vector<std::unique_ptr<PlainBase>> MakePlain(int n) {
  std::vector<std::unique_ptr<PlainBase>> v;
  for (int i = 0; i < n; ++i) v.push_back(std::make_unique<PlainEmpty>());
  return v;
}

__attribute__((noinline)) void PlainFrame(const std::vector<PlainBase*>& objects) {
  for (PlainBase* o : objects) o->Update();
}

void BM_PlainVirtualLoop(benchmark::State& state) {
  auto owned = MakePlain(kCount);
  std::vector<PlainBase*> objects;
  for (auto& o : owned) objects.push_back(o.get());
  for (auto _ : state) {
    PlainFrame(objects);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_PlainVirtualLoop);

// --- the runtime

class EmptyUpdate : public Component {
 public:
  void Update() override {}
};

class Idle : public Component {
 public:
  Routine Wait() {
    for (;;) co_await NextFrame{};
  }
};

EngineConfig BenchConfig() {
  EngineConfig c;
  c.headless = true;
  c.seed = 1;
  return c;
}

// Whole frames (Engine::Tick) with no fixed step, so the Update walk is what grows.
void BM_FrameOf10kUpdates(benchmark::State& state) {
  Engine engine(BenchConfig());
  for (int i = 0; i < kCount; ++i) GameObject::Create("E").AddComponent<EmptyUpdate>();
  engine.Tick(0.02);  // wake, start, and drop the hooks nobody overrides
  engine.Tick(0.0);
  for (auto _ : state) engine.Tick(0.0);
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_FrameOf10kUpdates);

// The same objects without an Update: the frame's fixed cost with nothing to call.
void BM_FrameOf10kIdle(benchmark::State& state) {
  Engine engine(BenchConfig());
  for (int i = 0; i < kCount; ++i) GameObject::Create("I").AddComponent<Idle>();
  engine.Tick(0.02);
  engine.Tick(0.0);
  for (auto _ : state) engine.Tick(0.0);
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_FrameOf10kIdle);

void BM_FrameOf10kRoutines(benchmark::State& state) {
  Engine engine(BenchConfig());
  std::vector<Idle*> idle;
  for (int i = 0; i < kCount; ++i) idle.push_back(&GameObject::Create("R").AddComponent<Idle>());
  engine.Tick(0.02);
  for (Idle* c : idle) c->StartRoutine(c->Wait());
  engine.Tick(0.0);
  for (auto _ : state) engine.Tick(0.0);
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_FrameOf10kRoutines);

// Keeps each run's time per iteration for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal: ctest logs and pipes get plain text.
  SummaryReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        ns[r.benchmark_name()] = r.GetAdjustedRealTime() * NanosPer(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
  static double NanosPer(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond: return 1;
      case benchmark::kMicrosecond: return 1e3;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kSecond: return 1e9;
    }
    return 1;
  }
  std::map<std::string, double> ns;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto per = [&](const char* name) {
    auto it = reporter.ns.find(name);
    return it == reporter.ns.end() ? -1.0 : it->second / kCount;
  };
  const double plain = per("BM_PlainVirtualLoop");
  const double updates = per("BM_FrameOf10kUpdates");
  const double idle = per("BM_FrameOf10kIdle");
  const double routines = per("BM_FrameOf10kRoutines");
  if (plain > 0 && updates > 0)
    std::printf(
        "\nUpdate dispatch: %.2f ns per component in a whole frame, %.2f ns per call in a plain "
        "virtual loop: %.2fx (goal <= 1.5x)\n",
        updates, plain, updates / plain);
  if (idle > 0) std::printf("A frame with nothing to call: %.0f ns\n", idle * kCount);
  if (routines > 0 && idle > 0)
    std::printf("Routine resumption (NextFrame): %.2f ns per routine per frame\n", routines - idle);
  return 0;
}
