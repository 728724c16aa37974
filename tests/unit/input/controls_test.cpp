// The desktop mapping: keys and sticks into the movement stick's values, mouse and
// stick into the look panel's drag, and bound buttons pressing the game's keys.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>

#include "engine/input/controls_system.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/input_state.h"
#include "engine/runtime/log_sink.h"
#include "platform/controls.h"
#include "platform/input.h"
#include "platform/time.h"
#include "tests/fixtures/headless_engine.h"

namespace {

// Injects raw keys, mouse motion and gamepad state, runs a frame, and reads what the game would
// see through Controls and Input. All tests but the last install a ControlsSystem first; the last
// shows what remains without it. Injected state takes effect in the next frame, and keys, buttons
// and axes stay as set until changed, so the tests release what they held, while mouse motion
// counts for one frame only.
constexpr float kDiagonal = 0.70710678f;

class ControlsTest : public HeadlessEngineTest {
 protected:
  ControlsSystem& Install(Bindings b = {}) {
    auto s = std::make_unique<ControlsSystem>(std::move(b));
    // Taken before the pointer is moved into the engine; the object itself stays where it is, so
    // the reference remains good while the engine owns it.
    ControlsSystem& ref = *s;
    engine.AddSystem(std::move(s));
    return ref;
  }
  void Hold(std::initializer_list<KeyCode> keys, bool down) {
    for (KeyCode k : keys) InputState::InjectKey(k, down);
  }
};

TEST_F(ControlsTest, KeysGiveTheStickValuesOfTheirDirection) {
  Install();
  struct Case {
    std::initializer_list<KeyCode> keys;
    Vec2 axis;
  };
  // Two directions at right angles give 1/√2 on each axis, so a diagonal is no faster than a
  // straight line. Opposite keys cancel, and two keys for the same direction count once.
  const Case cases[] = {
      {{KeyCode::W}, {0, 1}},
      {{KeyCode::S}, {0, -1}},
      {{KeyCode::A}, {-1, 0}},
      {{KeyCode::D}, {1, 0}},
      {{KeyCode::W, KeyCode::D}, {kDiagonal, kDiagonal}},
      {{KeyCode::DownArrow, KeyCode::LeftArrow}, {-kDiagonal, -kDiagonal}},
      {{KeyCode::W, KeyCode::S}, {0, 0}},
      {{KeyCode::W, KeyCode::UpArrow, KeyCode::A}, {-kDiagonal, kDiagonal}},
      {{}, {0, 0}},
  };
  for (const Case& c : cases) {
    Hold(c.keys, true);
    Frame();
    const Vec2 v = Controls::moveAxis();
    EXPECT_NEAR(v.x, c.axis.x, 1e-5) << "case " << (&c - cases);
    EXPECT_NEAR(v.y, c.axis.y, 1e-5) << "case " << (&c - cases);
    Hold(c.keys, false);
    // A frame with everything released, so the next case starts from rest.
    Frame();
  }
}

TEST_F(ControlsTest, TheGamepadStickHasADeadZoneAndStaysInsideTheCircle) {
  Install();
  struct Case {
    Vec2 stick;
    Vec2 axis;
  };
  // With a dead zone of 0.2, a push of 0.6 becomes (0.6 - 0.2) / (1 - 0.2) = 0.5, and 0.15 becomes
  // nothing. The corner (1, 1) is 1.41 long and is cut back to length 1.
  const Case cases[] = {
      {{0.15f, 0}, {0, 0}},    // resting stick drift
      {{0, 0.6f}, {0, 0.5f}},  // the rest of the reach spread over 0..1
      {{-1, 0}, {-1, 0}},
      {{1, 1}, {kDiagonal, kDiagonal}},  // a square pad's corner
  };
  for (const Case& c : cases) {
    GamepadState::InjectAxis(GamepadAxis::LeftX, c.stick.x);
    GamepadState::InjectAxis(GamepadAxis::LeftY, c.stick.y);
    Frame();
    EXPECT_NEAR(Controls::moveAxis().x, c.axis.x, 1e-5) << c.stick.x << "," << c.stick.y;
    EXPECT_NEAR(Controls::moveAxis().y, c.axis.y, 1e-5) << c.stick.x << "," << c.stick.y;
  }
  // W and a stick pushed right are two full pushes at right angles; simply added they would be
  // 1.41 long.
  Hold({KeyCode::W}, true);
  GamepadState::InjectAxis(GamepadAxis::LeftX, 1);
  GamepadState::InjectAxis(GamepadAxis::LeftY, 0);
  Frame();
  EXPECT_NEAR(Controls::moveAxis().magnitude(), 1, 1e-5) << "keys and stick together are still one stick";
  // LeftX was left at 1, so only the disconnect can bring the axis back to zero.
  GamepadState::Disconnected();
  Hold({KeyCode::W}, false);
  Frame();
  EXPECT_EQ(Controls::moveAxis(), Vec2(0, 0));
}

TEST_F(ControlsTest, MouseMotionTurnsTheViewOnlyWhileThePointerIsCaptured) {
  Bindings b;
  b.mousePixelsPerPixel = 2;
  Install(b);
  InputState::InjectMouseMotion({3, -4});
  Frame();
  EXPECT_EQ(Controls::lookDrag(), Vec2(0, 0)) << "a free pointer is for the menus";
  Controls::SetLookCaptured(true);
  EXPECT_TRUE(Controls::lookCaptured());
  InputState::InjectMouseMotion({3, -4});
  InputState::InjectMouseMotion({1, 1});
  Frame();
  // (3 + 1) × 2 = 8 and (-4 + 1) × 2 = -6: motions within a frame add up, and the one made before
  // the capture is not kept.
  EXPECT_EQ(Controls::lookDrag(), Vec2(8, -6));
  Frame();
  EXPECT_EQ(Controls::lookDrag(), Vec2(0, 0)) << "a still mouse drags nothing";
}

TEST_F(ControlsTest, InvertedMouseAndTheLookStick) {
  Bindings b;
  b.mouseInvertY = true;
  b.lookPixelsPerSecond = 500;
  Install(b);
  Controls::SetLookCaptured(true);
  InputState::InjectMouseMotion({0, 10});
  Frame();
  EXPECT_EQ(Controls::lookDrag(), Vec2(0, -10));
  GamepadState::InjectAxis(GamepadAxis::RightX, 1);
  Time::SetTimeScale(0);  // the look goes on while game time stands still
  Frame(0.04);
  // 500 pixels a second × full tilt × 0.04 s = 20, measured in real frame time because the time
  // scale is 0.
  EXPECT_EQ(Controls::lookDrag(), Vec2(20, 0));
  Time::SetTimeScale(1);
}

TEST_F(ControlsTest, BoundGamepadButtonsPressTheGamesKeysInTheSameFrame) {
  Install();
  GamepadState::InjectButton(GamepadButton::A, true);
  Frame();
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::E));
  EXPECT_TRUE(Controls::interactDown());
  GamepadState::InjectButton(GamepadButton::X, true);  // a second button on the same key
  GamepadState::InjectButton(GamepadButton::A, false);
  // X goes down in the frame A comes up; E must not be released while either button holds it.
  Frame();
  EXPECT_TRUE(Input::GetKey(KeyCode::E)) << "still held by X";
  GamepadState::InjectButton(GamepadButton::X, false);
  GamepadState::InjectButton(GamepadButton::Back, true);
  Frame();
  EXPECT_TRUE(Input::GetKeyUp(KeyCode::E));
  EXPECT_TRUE(Input::backButtonDown());
  EXPECT_TRUE(Controls::backDown());
}

TEST_F(ControlsTest, AnotherKeyBoundToInteractPressesEOneFrameLater) {
  Bindings b;
  b.interact = {KeyCode::E, KeyCode::F};
  Install(b);
  InputState::InjectKey(KeyCode::F, true);
  Frame();
  // F is seen in this frame and E is pressed for the next, unlike gamepad buttons, which act in
  // the same frame. The release lags in the same way, hence two frames again below.
  EXPECT_FALSE(Input::GetKeyDown(KeyCode::E));
  Frame();
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::E));
  InputState::InjectKey(KeyCode::F, false);
  Frame();
  Frame();
  EXPECT_TRUE(Input::GetKeyUp(KeyCode::E));
}

TEST_F(ControlsTest, WithoutTheSystemKeysStillMoveAndNothingElseDoes) {
  Hold({KeyCode::D}, true);
  InputState::InjectMouseMotion({5, 5});
  GamepadState::InjectAxis(GamepadAxis::LeftY, 1);
  Controls::SetLookCaptured(true);
  Frame();
  // Only the D key counts here: the stick pushed up adds nothing to y, and the capture request is
  // not remembered either.
  EXPECT_EQ(Controls::moveAxis(), Vec2(1, 0));
  EXPECT_EQ(Controls::lookDrag(), Vec2(0, 0));
  EXPECT_FALSE(Controls::lookCaptured());
}

}  // namespace
