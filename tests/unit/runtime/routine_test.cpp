// Routines: the waits, nesting, stopping, and what ends them.

#include "engine/runtime/system.h"
#include "platform/time.h"
#include "runtime_fixture.h"

using ::testing::ElementsAre;

namespace {

// Checks when a routine's steps run and what ends it. Runner holds coroutine bodies that write
// "what@frame" entries into the fixture's journal or raise counters; the tests start them with
// StartRoutine, step the engine with Frame or Frames, and compare the result. MakeRunner uses up
// frame 1, so a body started right after it labels its first entry @1 and a resume in the next
// frame @2. Tests set ready and self after the start, to steer a body that is already waiting.
std::string At(const char* what) { return std::string(what) + "@" + std::to_string(Time::frameCount()); }

class Runner : public Component {
 public:
  explicit Runner(Journal& j) : journal(j) {}

  Routine AfterSeconds(float s) {
    journal.push_back(At("begin"));
    co_await Seconds{s};
    journal.push_back(At("end"));
  }
  Routine EveryFrame(int frames) {
    for (int i = 0; i < frames; ++i) {
      journal.push_back(At("tick"));
      co_await NextFrame{};
    }
  }
  Routine Forever() {
    for (;;) {
      ++resumes;
      co_await NextFrame{};
    }
  }
  Routine UntilReady() {
    // The lambda reads the component through this while the routine is suspended, which holds
    // because a routine ends with its component.
    co_await WaitUntil{[this] {
      ++checks;
      return ready;
    }};
    journal.push_back(At("ready"));
  }
  Routine AtEndOfFrame() {
    co_await EndOfFrame{};
    // Carries no frame number: the test places this entry by its neighbours, Render before it and
    // EndFrame after it.
    journal.push_back("eof");
    co_await EndOfFrame{};
    journal.push_back("eof");
  }
  Routine Child() {
    journal.push_back(At("child begin"));
    co_await NextFrame{};
    journal.push_back(At("child end"));
  }
  Routine Parent() {
    journal.push_back(At("parent begin"));
    // Awaiting the child runs it at once up to its own wait, and the parent goes on in the very
    // frame the child ends.
    co_await Child();
    journal.push_back(At("parent end"));
  }
  Routine StopsItself() {
    // The wait must come first: self is assigned only when StartRoutine returns, and everything
    // before the first wait has run by then.
    co_await NextFrame{};
    journal.push_back("before stop");
    StopRoutine(self);
    journal.push_back("rest of the step");
    co_await NextFrame{};
    journal.push_back("after stop");
  }
  // Counts into storage that outlives the component.
  Routine Counting(int& counter) {
    for (;;) {
      ++counter;
      co_await NextFrame{};
    }
  }
  // The Ref is taken by value, so the coroutine keeps its own copy across the wait and can still
  // ask whether the object is alive.
  Routine Busy(Ref<GameObject> victim) {
    co_await NextFrame{};
    // The new routine runs its first step inside this call, so its tick is written before the busy
    // entry below.
    others.push_back(StartRoutine(EveryFrame(2)));
    if (victim) Destroy(*victim);
    journal.push_back(At("busy"));
  }

  void Update() override {
    if (logUpdates) journal.push_back("Update");
  }
  void LateUpdate() override {
    if (logUpdates) journal.push_back("LateUpdate");
  }

  Journal& journal;
  bool ready = false;
  // Off by default, because the other tests compare the whole journal and entries from every frame
  // would break them.
  bool logUpdates = false;
  int checks = 0;
  int resumes = 0;
  RoutineHandle self;
  std::vector<RoutineHandle> others;
};

class RenderProbe : public EngineSystem {
 public:
  explicit RenderProbe(Journal& j) : journal(j) {}
  void Render() override { journal.push_back("Render"); }
  void EndFrame() override { journal.push_back("EndFrame"); }
  Journal& journal;
};

class RoutineTest : public RuntimeTest {
 protected:
  Runner& MakeRunner() {
    Runner& r = GameObject::Create("Runner").AddComponent<Runner>(journal);
    Frame();  // awake and started
    journal.clear();
    return r;
  }
};

TEST_F(RoutineTest, StartRunsToTheFirstWaitAtOnce) {
  Runner& r = MakeRunner();
  const RoutineHandle h = r.StartRoutine(r.AfterSeconds(1));
  EXPECT_THAT(journal, ElementsAre("begin@1"));
  EXPECT_TRUE(r.IsRoutineRunning(h));
}

struct SecondsCase {
  float wait;
  float scale;
  int expectedFrame;  // frames of 0.1 s after the start
};

class SecondsTest : public RoutineTest, public ::testing::WithParamInterface<SecondsCase> {};

TEST_P(SecondsTest, SecondsCountGameTime) {
  const SecondsCase c = GetParam();
  Runner& r = MakeRunner();  // frame 1
  Time::SetTimeScale(c.scale);
  r.StartRoutine(r.AfterSeconds(c.wait));
  // Forty frames are twice the longest wait expected, so an end that comes somewhat late shows up
  // as a wrong frame number and not as a missing entry.
  Frames(40, 0.1);
  EXPECT_THAT(journal, ElementsAre("begin@1", "end@" + std::to_string(1 + c.expectedFrame)));
}

// The wait ends in the first frame where the scaled time reaches it. At scale 0.5 a frame adds
// 0.05 s, so 1 s takes 20 frames; 0.25 s at scale 1 is passed at 0.3 s, in frame 3. Zero and
// negative waits still give up one frame.
INSTANTIATE_TEST_SUITE_P(Waits, SecondsTest,
                         ::testing::Values(SecondsCase{1.0f, 1.0f, 10}, SecondsCase{1.0f, 0.5f, 20},
                                           SecondsCase{1.0f, 2.0f, 5}, SecondsCase{0.25f, 1.0f, 3},
                                           SecondsCase{0.0f, 1.0f, 1}, SecondsCase{-1.0f, 1.0f, 1}));

TEST_F(RoutineTest, NextFrameResumesOncePerFrame) {
  Runner& r = MakeRunner();
  r.StartRoutine(r.EveryFrame(3));
  // Runs past the last tick: the resume in frame 4 only leaves the loop, and later frames must add
  // nothing.
  Frames(5);
  EXPECT_THAT(journal, ElementsAre("tick@1", "tick@2", "tick@3"));
}

TEST_F(RoutineTest, WaitUntilChecksOncePerFrame) {
  Runner& r = MakeRunner();
  r.StartRoutine(r.UntilReady());
  Frames(3);
  // Three frames give three checks, so the start itself does not call the predicate; the first
  // check comes in the next frame.
  EXPECT_EQ(r.checks, 3);
  r.ready = true;
  Frame();
  EXPECT_THAT(journal, ElementsAre("ready@5"));
  Frame();
  EXPECT_EQ(r.checks, 4);
}

TEST_F(RoutineTest, EndOfFrameResumesAfterRenderingOfTheSameFrame) {
  Runner& r = MakeRunner();
  engine.AddSystem(std::make_unique<RenderProbe>(journal));
  r.logUpdates = true;
  r.StartRoutine(r.AtEndOfFrame());
  Frame();
  Frame();
  // The second wait begins while end-of-frame routines are being resumed, yet it ends in the next
  // frame, not in the same one.
  EXPECT_THAT(journal, ElementsAre("Update", "LateUpdate", "Render", "eof", "EndFrame",  //
                                   "Update", "LateUpdate", "Render", "eof", "EndFrame"));
}

TEST_F(RoutineTest, ANestedRoutineRunsToItsEndBeforeItsParentGoesOn) {
  Runner& r = MakeRunner();
  const RoutineHandle h = r.StartRoutine(r.Parent());
  EXPECT_THAT(journal, ElementsAre("parent begin@1", "child begin@1"));
  Frame();
  EXPECT_THAT(journal, ElementsAre("parent begin@1", "child begin@1", "child end@2", "parent end@2"));
  EXPECT_FALSE(r.IsRoutineRunning(h));
}

TEST_F(RoutineTest, StopRoutineAndStopAll) {
  Runner& r = MakeRunner();
  const RoutineHandle a = r.StartRoutine(r.Forever());
  const RoutineHandle b = r.StartRoutine(r.Forever());
  Frame();
  // Two bodies, each run once by its start and once by the frame.
  EXPECT_EQ(r.resumes, 4);
  r.StopRoutine(a);
  EXPECT_FALSE(r.IsRoutineRunning(a));
  EXPECT_TRUE(r.IsRoutineRunning(b));
  Frame();
  EXPECT_EQ(r.resumes, 5);
  r.StopAllRoutines();
  Frame();
  EXPECT_EQ(r.resumes, 5);
  r.StopRoutine(a);  // stopping again is harmless
}

TEST_F(RoutineTest, ARoutineMayStopItself) {
  Runner& r = MakeRunner();
  r.self = r.StartRoutine(r.StopsItself());
  Frames(3);
  // The stop lands while it runs: it finishes its step, then goes at its next wait.
  EXPECT_THAT(journal, ElementsAre("before stop", "rest of the step"));
  EXPECT_FALSE(r.IsRoutineRunning(r.self));
}

TEST_F(RoutineTest, ARoutineMayStartRoutinesAndDestroyObjects) {
  Runner& r = MakeRunner();
  GameObject& victim = GameObject::Create("Victim");
  const Ref<GameObject> v = &victim;
  r.StartRoutine(r.Busy(&victim));
  Frames(3);
  EXPECT_FALSE(v);
  // The routine started in frame 2 is not resumed again in that frame: it ticks once there and
  // once in frame 3.
  EXPECT_THAT(journal, ElementsAre("tick@2", "busy@2", "tick@3"));
}

TEST_F(RoutineTest, RoutinesEndWithTheirComponent) {
  Runner& r = MakeRunner();
  int resumes = 0;
  const RoutineHandle h = r.StartRoutine(r.Counting(resumes));
  Frame();
  EXPECT_EQ(resumes, 2);
  Destroy(r.gameObject());
  // Asked before the next frame, while the destroyed component can still be called; its routines
  // have ended already.
  EXPECT_FALSE(r.IsRoutineRunning(h));
  Frames(2);
  EXPECT_EQ(resumes, 2) << "not resumed once destroyed, not even within the frame";
}

TEST_F(RoutineTest, DeactivationStopsRoutinesForGood) {
  Runner& r = MakeRunner();
  const RoutineHandle h = r.StartRoutine(r.Forever());
  r.gameObject().SetActive(false);
  EXPECT_FALSE(r.IsRoutineRunning(h));
  Frame();
  r.gameObject().SetActive(true);
  Frames(2);
  EXPECT_EQ(r.resumes, 1) << "only the synchronous start ran";
  EXPECT_FALSE(r.IsRoutineRunning(h));
}

TEST_F(RoutineTest, AnInactiveObjectStartsNoRoutine) {
  Runner& r = MakeRunner();
  r.gameObject().SetActive(false);
  const RoutineHandle h = r.StartRoutine(r.Forever());
  EXPECT_FALSE(h);
  // The call to Forever comes before StartRoutine can refuse it, so a count of 0 also shows that
  // creating a Routine runs none of its body.
  EXPECT_EQ(r.resumes, 0);
  EXPECT_TRUE(log.Contains("was not started"));
}

// Counts its frame hooks and reads the frame's times.
class Clock : public Component {
 public:
  void Update() override {
    ++updates;
    lastDelta = Time::deltaTime();
  }
  void FixedUpdate() override { ++fixedSteps; }
  int updates = 0, fixedSteps = 0;
  // Starts at a value no frame gives, so reading 0 later proves that Update ran with a zero delta.
  float lastDelta = -1;
};

TEST_F(RoutineTest, TimeScaleZeroStopsRoutinesAndFixedStepsButNotUpdate) {
  Runner& r = MakeRunner();
  Clock& clock = r.gameObject().AddComponent<Clock>();
  Frame();
  r.StartRoutine(r.Forever());
  r.StartRoutine(r.AfterSeconds(0.05f));
  r.StartRoutine(r.AtEndOfFrame());
  const int fixedBefore = clock.fixedSteps;
  const float unscaledBefore = Time::unscaledTime();
  const float timeBefore = Time::time();
  Time::SetTimeScale(0);
  Frames(5);
  EXPECT_EQ(r.resumes, 1);
  EXPECT_EQ(clock.fixedSteps, fixedBefore);
  // One update from the frame before the pause and five during it.
  EXPECT_EQ(clock.updates, 6);
  EXPECT_EQ(clock.lastDelta, 0.0f);
  EXPECT_FLOAT_EQ(Time::time(), timeBefore);
  EXPECT_NEAR(Time::unscaledTime() - unscaledBefore, 0.1f, 1e-5f);
  // The end-of-frame wait is held as well: no eof entry appears while the scale is 0.
  EXPECT_THAT(journal, ElementsAre("begin@2"));

  Time::SetTimeScale(1);
  Frames(3);
  EXPECT_EQ(r.resumes, 4);
  // The waits pick up where they stood. Frames 8 and 9 each write an eof, and three frames of 0.02
  // s pass the 0.05 s wait in frame 10.
  EXPECT_THAT(journal, ElementsAre("begin@2", "eof", "eof", "end@10"));
}

}  // namespace
