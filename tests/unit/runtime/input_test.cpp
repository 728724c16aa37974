// Input: what was injected between frames reads the same for the whole next frame.

#include "platform/input.h"
#include "engine/runtime/input_state.h"
#include "runtime_fixture.h"

using ::testing::ElementsAre;

namespace {

// Records, per hook, whether E went down, is held, went up: "D", "H", "U" or "-".
class KeyWatcher : public Component {
 public:
  // One letter per query in fixed positions, so a tap, where down and up are both true but held is
  // not, reads "D-U".
  static std::string Read() {
    std::string s;
    s += Input::GetKeyDown(KeyCode::E) ? 'D' : '-';
    s += Input::GetKey(KeyCode::E) ? 'H' : '-';
    s += Input::GetKeyUp(KeyCode::E) ? 'U' : '-';
    return s;
  }
  void FixedUpdate() override { fixed.push_back(Read()); }
  void Update() override { update.push_back(Read()); }
  // Kept apart because a frame may run several fixed steps but one Update.
  std::vector<std::string> fixed, update;
};

class InputTest : public RuntimeTest {};

TEST_F(InputTest, AKeyWentDownAndUpForExactlyOneFrameInEveryHook) {
  auto& w = GameObject::Create("W").AddComponent<KeyWatcher>();
  InputState::InjectKey(KeyCode::E, true);
  Frame();
  Frame(0.04);  // two fixed steps
  InputState::InjectKey(KeyCode::E, false);
  Frame();
  Frame();
  EXPECT_THAT(w.update, ElementsAre("DH-", "-H-", "--U", "---"));
  // Five entries for four frames: the 0.04 s frame ran FixedUpdate twice, and both calls saw the
  // same held state.
  EXPECT_THAT(w.fixed, ElementsAre("DH-", "-H-", "-H-", "--U", "---"));
}

TEST_F(InputTest, ATapWithinOneFrameReadsDownAndUp) {
  auto& w = GameObject::Create("W").AddComponent<KeyWatcher>();
  InputState::InjectKey(KeyCode::E, true);
  InputState::InjectKey(KeyCode::E, false);
  Frame();
  Frame();
  // GetKey reports the state after both events, which is up, while each edge is still remembered
  // for that frame.
  EXPECT_THAT(w.update, ElementsAre("D-U", "---"));
}

TEST_F(InputTest, MouseButtonsMotionAndScroll) {
  InputState::InjectMousePosition({100, 50});
  InputState::InjectMouseButton(1, true);
  InputState::InjectMouseMotion({3, -1});
  // Motions within a frame add up: (3, -1) and (2, 1) give (5, 0).
  InputState::InjectMouseMotion({2, 1});
  InputState::InjectScroll(1.5f);
  Frame();
  EXPECT_TRUE(Input::GetMouseButtonDown(1));
  EXPECT_TRUE(Input::GetMouseButton(1));
  EXPECT_FALSE(Input::GetMouseButton(0));
  EXPECT_EQ(Input::mouseDelta(), Vec2(5, 0));
  EXPECT_EQ(Input::mouseScrollDelta(), 1.5f);
  EXPECT_EQ(Input::mousePosition(), Vec2(100, 50));
  Frame();
  EXPECT_FALSE(Input::GetMouseButtonDown(1));
  EXPECT_TRUE(Input::GetMouseButton(1));
  // Motion and scroll are per frame and fall back to zero; the position and the held button
  // persist.
  EXPECT_EQ(Input::mouseDelta(), Vec2(0, 0));
  EXPECT_EQ(Input::mouseScrollDelta(), 0.0f);
  EXPECT_EQ(Input::mousePosition(), Vec2(100, 50));
  // Releasing everything counts as a button-up event, visible in the next frame.
  InputState::ReleaseAll();
  Frame();
  EXPECT_TRUE(Input::GetMouseButtonUp(1));
}

TEST_F(InputTest, TouchesCarryIdsPhasesAndDeltas) {
  auto phases = [] {
    std::vector<std::string> out;
    for (int i = 0; i < Input::touchCount(); ++i) {
      const Touch t = Input::GetTouch(i);
      // Indexed by the enum value, so the names must stay in the order of TouchPhase.
      const char* names[] = {"Began", "Moved", "Stationary", "Ended", "Canceled"};
      out.push_back(std::to_string(t.fingerId) + ":" + names[static_cast<int>(t.phase)]);
    }
    return out;
  };
  InputState::InjectTouch(7, {10, 10}, TouchPhase::Began);
  InputState::InjectTouch(7, {12, 10}, TouchPhase::Moved);  // began and moved in one frame
  Frame();
  EXPECT_THAT(phases(), ElementsAre("7:Began"));
  // Began wins over Moved as the phase, yet the position is the latest one.
  EXPECT_EQ(Input::GetTouch(0).position, Vec2(12, 10));

  // Finger 7 gets no event in this frame, so it will read Stationary.
  InputState::InjectTouch(3, {50, 50}, TouchPhase::Began);
  Frame();
  EXPECT_THAT(phases(), ElementsAre("7:Stationary", "3:Began"));

  InputState::InjectTouch(7, {20, 14}, TouchPhase::Moved);
  InputState::InjectTouch(3, {50, 50}, TouchPhase::Ended);
  Frame();
  EXPECT_THAT(phases(), ElementsAre("7:Moved", "3:Ended"));
  // Measured from the last position, (12, 10), to (20, 14).
  EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vec2(8, 4));

  Frame();
  EXPECT_THAT(phases(), ElementsAre("7:Stationary")) << "an ended touch is seen for one frame";
}

TEST(KeyNames, RoundTripForEveryKey) {
  // Starts past value 0 and stops before Count, so a key added in between is covered without
  // touching the test.
  for (int i = 1; i < static_cast<int>(KeyCode::Count); ++i) {
    const auto key = static_cast<KeyCode>(i);
    EXPECT_EQ(KeyCodeFromName(KeyCodeName(key)), key) << KeyCodeName(key);
  }
  EXPECT_EQ(KeyCodeFromName("E"), KeyCode::E);
  // Lower case is accepted too.
  EXPECT_EQ(KeyCodeFromName("escape"), KeyCode::Escape);
  EXPECT_EQ(KeyCodeFromName("Alpha1"), KeyCode::Alpha1);
  EXPECT_EQ(KeyCodeFromName("Nope"), KeyCode::None);
  EXPECT_EQ(KeyCodeFromName(nullptr), KeyCode::None);
}

}  // namespace
