// The application's lifecycle events: the order the engine raises them in whatever the
// platform sends, when in the frame, and the frames that draw nothing out of sight.

#include <string>
#include <vector>

#include "engine/runtime/app_lifecycle.h"
#include "engine/runtime/system.h"
#include "platform/application.h"
#include "platform/time.h"
#include "runtime_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

using AE = AppEvent;

// Writes down what a system hears, in the frame's order.
class Listener final : public EngineSystem {
 public:
  explicit Listener(Journal& journal) : journal_(journal) {}
  // The "system:" prefix sets these entries apart from the "game:" ones a test's own handler
  // writes to the same journal, so one list shows who heard an event first.
  void OnApplicationEvent(AppEvent e) override { journal_.push_back("system:" + std::string(AppEventName(e))); }
  // Only counts, so a test can tell whether a frame reached rendering by comparing the count
  // before and after.
  void Render() override { ++renders; }
  int renders = 0;

 private:
  Journal& journal_;
};

class Updater final : public Component {
 public:
  explicit Updater(Journal& journal) : journal_(journal) {}
  void Update() override {
    // A run of updates leaves a single entry: three frames with no event between them add one
    // "Update", and the next is written only after something else has been journaled or the
    // journal cleared.
    if (journal_.empty() || journal_.back() != "Update") journal_.push_back("Update");
  }

 private:
  Journal& journal_;
};

class AppLifecycleTest : public RuntimeTest {
 protected:
  AppLifecycleTest() {
    // The engine owns the listener through the unique_ptr; the pointer kept here only reads its
    // render count. Listener and updaters hold references to the fixture's one journal, which is
    // what makes their order comparable.
    listener = &static_cast<Listener&>(engine.AddSystem(std::make_unique<Listener>(journal)));
    Application::lifecycleEvent().Add([this](AppEvent e) { raised.push_back(e); });
  }
  void Send(std::initializer_list<AppEvent> events) {
    // Injecting only queues; the events are raised within the Frame() that follows, so all events
    // of one call fall in the same frame.
    for (const AppEvent e : events) AppLifecycle::Inject(e);
    Frame();
  }
  Journal journal;
  std::vector<AppEvent> raised;
  Listener* listener = nullptr;
};

struct OrderCase {
  const char* name;
  // An empty inner list is a frame in which the platform sends nothing.
  std::vector<std::vector<AppEvent>> frames;  // what the platform sends, frame by frame
  std::vector<AppEvent> raised;
  bool background;  // at the end
};

// GoogleTest finds this overload by argument-dependent lookup and names the case in a failure
// rather than dumping its bytes.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class AppEventOrderTest : public AppLifecycleTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(AppEventOrderTest, TheGameHearsEveryStepOnceAndInOrder) {
  for (const auto& frame : GetParam().frames) {
    for (const AppEvent e : frame) AppLifecycle::Inject(e);
    Frame();
  }
  EXPECT_THAT(raised, ElementsAreArray(GetParam().raised));
  EXPECT_EQ(Application::isInBackground(), GetParam().background);
}

// The engine fills in a missing step and drops one already taken. In RepeatsAreDropped the first
// DidEnterBackground raises both Will and Did, so the late WillEnterBackground and the second
// DidEnterBackground add nothing. LowMemory is passed on each time. The closing lambda makes the
// case name part of the test name, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Sequences, AppEventOrderTest,
    ::testing::Values(
        OrderCase{"PhoneTrip",
                  {{AE::WillEnterBackground, AE::DidEnterBackground},
                   {},
                   {AE::WillEnterForeground},
                   {AE::DidEnterForeground}},
                  {AE::WillEnterBackground, AE::DidEnterBackground, AE::WillEnterForeground, AE::DidEnterForeground},
                  false},
        // A desktop window only says where it ended up.
        OrderCase{"DidWithoutWill",
                  {{AE::DidEnterBackground}, {AE::DidEnterForeground}},
                  {AE::WillEnterBackground, AE::DidEnterBackground, AE::WillEnterForeground, AE::DidEnterForeground},
                  false},
        OrderCase{"RepeatsAreDropped",
                  {{AE::DidEnterBackground, AE::WillEnterBackground}, {AE::DidEnterBackground}},
                  {AE::WillEnterBackground, AE::DidEnterBackground},
                  true},
        OrderCase{
            "ForegroundWhileInForegroundIsNothing", {{AE::WillEnterForeground, AE::DidEnterForeground}}, {}, false},
        OrderCase{"HalfWayBackStillOutOfSight",
                  {{AE::DidEnterBackground}, {AE::WillEnterForeground}},
                  {AE::WillEnterBackground, AE::DidEnterBackground, AE::WillEnterForeground},
                  true},
        OrderCase{"LowMemoryAnyTimeAndEveryTime",
                  {{AE::LowMemory}, {AE::DidEnterBackground, AE::LowMemory}, {AE::LowMemory}},
                  {AE::LowMemory, AE::WillEnterBackground, AE::DidEnterBackground, AE::LowMemory, AE::LowMemory},
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppLifecycleTest, SystemsHearItFirstAndBeforeAnyUpdate) {
  GameObject::Create("U").AddComponent<Updater>(journal);
  Frame();
  // Drops the "Update" of the warm-up frame, which the exact match below would otherwise count.
  journal.clear();
  Application::lifecycleEvent().Add([this](AppEvent e) { journal.push_back("game:" + std::string(AppEventName(e))); });
  Send({AE::WillEnterBackground});
  EXPECT_THAT(journal, ElementsAre("system:will_enter_background", "game:will_enter_background", "Update"));
  EXPECT_TRUE(log.Contains("APP: will_enter_background"));
}

TEST_F(AppLifecycleTest, NothingIsDrawnFromLeavingUntilBackButFramesGoOn) {
  Frame();
  const int before = listener->renders;
  Send({AE::WillEnterBackground});
  Send({AE::DidEnterBackground});
  Send({AE::WillEnterForeground});
  // All three frames go undrawn, including the one that only announces leaving and the one that
  // only announces coming back.
  EXPECT_EQ(listener->renders, before) << "out of sight";
  const uint64_t frames = Time::frameCount();
  Frame();
  EXPECT_EQ(Time::frameCount(), frames + 1) << "the frames still run";
  Send({AE::DidEnterForeground});
  EXPECT_EQ(listener->renders, before + 1) << "the frame that comes back is drawn";
}

TEST_F(AppLifecycleTest, AnEventSentByAHandlerWaitsForTheNextFrame) {
  Application::lifecycleEvent().Add([](AppEvent e) {
    // The one send raises WillEnterBackground and then DidEnterBackground; the check makes the
    // handler answer just the second, so a single return event is queued.
    if (e == AE::DidEnterBackground) AppLifecycle::Inject(AE::DidEnterForeground);
  });
  Send({AE::DidEnterBackground});
  EXPECT_TRUE(Application::isInBackground());
  Frame();
  EXPECT_FALSE(Application::isInBackground());
}

}  // namespace
