// The frame: fixed steps and their cap, the clock, and where systems are called.

#include "engine/runtime/system.h"
#include "platform/time.h"
#include "runtime_fixture.h"

using ::testing::ElementsAre;

namespace {

// Runs the engine one frame at a time with chosen frame lengths and checks what its parts
// observed. StepCounter copies the clock from inside its hooks, since deltaTime reads differently
// in a fixed step and in Update. OrderProbe and Recorder write into the same journal, so one list
// shows how system calls and component hooks interleave. Objects and systems are set up before the
// frames that should call them.
class StepCounter : public Component {
 public:
  void FixedUpdate() override {
    ++steps;
    fixedDelta = Time::deltaTime();
    sawFixedFlag = Time::inFixedTimeStep();
  }
  void Update() override {
    delta = Time::deltaTime();
    inFixedDuringUpdate = Time::inFixedTimeStep();
  }
  int steps = 0;
  // These start at values the checks reject, so a hook that never ran cannot pass.
  float fixedDelta = -1, delta = -1;
  bool sawFixedFlag = false, inFixedDuringUpdate = true;
};

struct StepCase {
  double frameTime;
  int frames;
  int expectedSteps;
};

class FixedStepTest : public RuntimeTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(FixedStepTest, StepsFollowAccumulatedGameTime) {
  const StepCase c = GetParam();
  auto& counter = GameObject::Create("Counter").AddComponent<StepCounter>();
  Frames(c.frames, c.frameTime);
  EXPECT_EQ(counter.steps, c.expectedSteps);
}

// With a step of 0.02 s, a 0.05 s frame runs 2 steps and keeps 0.01 s; the next frame then has
// 0.06 s and runs 3, which makes 5. The 1.0 s frame is cut to 0.2 s, so 10 steps, and three 5.0 s
// frames give 30.
INSTANTIATE_TEST_SUITE_P(FrameTimes, FixedStepTest,
                         ::testing::Values(StepCase{0.02, 1, 1}, StepCase{0.02, 50, 50},  //
                                           StepCase{0.01, 1, 0}, StepCase{0.01, 2, 1},    //
                                           StepCase{0.05, 1, 2}, StepCase{0.05, 2, 5},    //
                                           StepCase{1.0 / 60, 60, 50},                    //
                                           StepCase{0.0, 10, 0},
                                           // a stall runs at most 0.2 s of game time
                                           StepCase{1.0, 1, 10}, StepCase{5.0, 3, 30}));

TEST_F(RuntimeTest, TheClockReadsScaledAndUnscaledTime) {
  auto& counter = GameObject::Create("Counter").AddComponent<StepCounter>();
  // Half speed turns each 0.04 s frame into 0.02 s of game time, one fixed step, hence 10 steps in
  // 10 frames.
  Time::SetTimeScale(0.5f);
  Frames(10, 0.04);
  EXPECT_EQ(Time::frameCount(), 10u);
  EXPECT_FLOAT_EQ(counter.delta, 0.02f);
  EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 0.04f);
  EXPECT_NEAR(Time::time(), 0.2f, 1e-5f);
  EXPECT_NEAR(Time::unscaledTime(), 0.4f, 1e-5f);
  EXPECT_EQ(counter.steps, 10);
  EXPECT_FLOAT_EQ(counter.fixedDelta, Time::fixedDeltaTime()) << "deltaTime in a fixed step is the step";
  EXPECT_TRUE(counter.sawFixedFlag);
  EXPECT_FALSE(counter.inFixedDuringUpdate);

  // The cap applies to scaled time: 3.0 s at half speed is 1.5 s, cut to 0.2 s. Cutting the raw
  // time to 0.2 s first would give 0.1 s.
  Frame(3.0);
  EXPECT_FLOAT_EQ(counter.delta, 0.2f) << "a stall is capped";
  Time::SetTimeScale(-2);
  EXPECT_EQ(Time::timeScale(), 0.0f);
  engine.Tick(-1);  // a clock that went backwards counts as no time
  EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 0.0f);
}

class OrderProbe : public EngineSystem {
 public:
  OrderProbe(Journal& j, std::string name) : journal(j), name(std::move(name)) {}
  void PollEvents() override { Note("PollEvents"); }
  void BeginFrame() override { Note("BeginFrame"); }
  void FixedStep(float dt) override { Note("FixedStep"); }
  void Render() override { Note("Render"); }
  void EndFrame() override { Note("EndFrame"); }
  void OnSceneLoaded(Scene& s) override { Note("OnSceneLoaded " + s.name()); }
  void OnSceneUnloaded(Scene& s) override { Note("OnSceneUnloaded " + s.name()); }
  void Note(const std::string& what) { journal.push_back(name + "." + what); }
  Journal& journal;
  std::string name;
};

TEST_F(RuntimeTest, SystemsAreCalledAtTheirPlacesInTheFrame) {
  std::vector<SceneEntry> list{
      {"One", [this](Scene&) { GameObject::Create("R").AddComponent<Recorder>(journal, "R"); }}, {"Two", nullptr}};
  engine.SetBuildList(std::move(list));
  engine.AddSystem(std::make_unique<OrderProbe>(journal, "S1"));
  engine.AddSystem(std::make_unique<OrderProbe>(journal, "S2"));
  // StartAt only asks for the scene; the load happens in the next frame, after PollEvents, as the
  // journal shows.
  engine.StartAt(0);
  Frame();
  EXPECT_THAT(journal, ElementsAre("S1.PollEvents", "S2.PollEvents", "R:Awake", "R:OnEnable", "S1.OnSceneLoaded One",
                                   "S2.OnSceneLoaded One", "R:Start", "S1.BeginFrame", "S2.BeginFrame", "R:FixedUpdate",
                                   "S1.FixedStep", "S2.FixedStep", "R:Update", "R:LateUpdate", "S1.Render", "S2.Render",
                                   "S1.EndFrame", "S2.EndFrame"));
  journal.clear();
  // The switch also waits for the next frame. The old scene's objects are destroyed before
  // OnSceneUnloaded, and the null builder of Two yields an empty scene, so only systems are noted
  // afterwards.
  SceneManager::LoadScene(1);
  Frame();
  EXPECT_THAT(journal, ElementsAre("S1.PollEvents", "S2.PollEvents", "R:OnDisable", "R:OnDestroy",
                                   "S1.OnSceneUnloaded One", "S2.OnSceneUnloaded One", "S1.OnSceneLoaded Two",
                                   "S2.OnSceneLoaded Two", "S1.BeginFrame", "S2.BeginFrame", "S1.FixedStep",
                                   "S2.FixedStep", "S1.Render", "S2.Render", "S1.EndFrame", "S2.EndFrame"));
}

// Removes itself the first time it renders.
class OneShot : public EngineSystem {
 public:
  explicit OneShot(int& renders) : renders(renders) {}
  void Render() override {
    // Counted before the removal, so the object's members are not touched after RemoveSystem.
    ++renders;
    Engine::current()->RemoveSystem(*this);
  }
  int& renders;
};

TEST_F(RuntimeTest, SystemsCanBeFoundAndRemovedEvenFromTheirOwnCall) {
  int renders = 0;
  engine.AddSystem(std::make_unique<OneShot>(renders));
  auto& probe = engine.AddSystem(std::make_unique<OrderProbe>(journal, "P"));
  EXPECT_NE(engine.GetSystem<OneShot>(), nullptr);
  EXPECT_EQ(engine.GetSystem<OrderProbe>(), &probe);
  // OneShot leaves during the first Render, with P behind it in the list; the later frames must
  // not call it again.
  Frames(3);
  EXPECT_EQ(renders, 1);
  EXPECT_EQ(engine.GetSystem<OneShot>(), nullptr);
  engine.RemoveSystem(probe);
  EXPECT_EQ(engine.GetSystem<OrderProbe>(), nullptr);
}

}  // namespace
