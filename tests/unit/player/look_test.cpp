// Turning: the look panel's drag (fingers, the mouse, the captured mouse), the "Sens"
// preference, the pitch limits, easing, and looking while game time stands still.

#include <cmath>

#include "platform/time.h"
#include "player_scene.h"

namespace {

class LookTest : public PlayerSceneTest {
 protected:
  // One finger down on the panel, then moved by `drag` in `steps` equal moves. The
  // panel reads its finger at the index of its id in the touch list, as fingers are
  // numbered by the lowest free slot: with the stick's finger down first, the look
  // finger is 1.
  void DragPanel(Vec2 drag, int steps = 1, int finger = 0) {
    const Vec2 from{900, 300};
    InputState::InjectTouch(finger, from, TouchPhase::Began);
    Frame();
    for (int i = 1; i <= steps; ++i) {
      InputState::InjectTouch(finger, from + drag * (static_cast<float>(i) / steps), TouchPhase::Moved);
      Frame();
    }
    InputState::InjectTouch(finger, from + drag, TouchPhase::Ended);
    Frame();
  }
};

TEST_F(LookTest, PanelGivesItsFingersDragPerFrameAndNothingOnceLifted) {
  StandardLevel();
  InputState::InjectTouch(0, {900, 300}, TouchPhase::Began);
  Frame();
  EXPECT_TRUE(panel->Pressed);
  EXPECT_EQ(panel->PointerId, 0);
  EXPECT_EQ(panel->TouchDist, Vec2{});
  InputState::InjectTouch(0, {930, 280}, TouchPhase::Moved);
  Frame();
  EXPECT_EQ(panel->TouchDist, (Vec2{30, -20}));
  Frame();  // the finger rests
  EXPECT_EQ(panel->TouchDist, Vec2{});
  InputState::InjectTouch(0, {960, 280}, TouchPhase::Ended);
  Frame();
  EXPECT_FALSE(panel->Pressed);
  EXPECT_EQ(panel->TouchDist, Vec2{});
}

TEST_F(LookTest, APointerIdOutsideTheTouchListFollowsTheMouse) {
  StandardLevel();
  HoldStick({0.5f, 0});  // one touch: index 0 is the stick's finger, at (250, 200)
  const struct {
    int pointerId;
    Vec2 expected;
  } cases[] = {
      {-1, {50, 20}},     // the mouse's own id
      {1, {50, 20}},      // at the touch count
      {5, {50, 20}},      // beyond it
      {0, {-350, -100}},  // a touch that exists: its position
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pointerId);
    panel->Pressed = true;
    panel->PointerId = c.pointerId;
    panel->PointerOld = {600, 300};
    InputState::InjectMousePosition({650, 320});
    Frame();
    EXPECT_EQ(panel->TouchDist, c.expected);
  }
}

TEST_F(LookTest, TheMouseHeldOnThePanelTurnsThePlayer) {
  StandardLevel();
  InputState::InjectMousePosition({900, 300});
  InputState::InjectMouseButton(0, true);
  Frame();
  EXPECT_TRUE(panel->Pressed);
  EXPECT_EQ(panel->PointerId, -1);
  InputState::InjectMousePosition({940, 300});
  Frame();
  EXPECT_NEAR(PlayerYaw(), 4, 1e-3);
  InputState::InjectMouseButton(0, false);
  Frame();
  EXPECT_FALSE(panel->Pressed);
}

TEST_F(LookTest, TheCapturedMouseTurnsTheViewWithNoPress) {
  StandardLevel();
  InputState::InjectMouseMotion({50, 0});
  Frame();
  EXPECT_NEAR(PlayerYaw(), 0, 1e-4) << "a free pointer's motion does not turn";

  Controls::SetLookCaptured(true);
  InputState::InjectMouseMotion({50, 30});
  Frame();
  EXPECT_FALSE(panel->Pressed);
  EXPECT_NEAR(PlayerYaw(), 5, 1e-3);
  EXPECT_NEAR(CameraPitchUp(), 3, 1e-3);
  Frame();  // no motion: no turn
  EXPECT_NEAR(PlayerYaw(), 5, 1e-3);
}

TEST_F(LookTest, SensIsDegreesPerPixelAndIsReadEveryFrame) {
  const struct {
    const char* name;
    bool set;
    float sens;
  } cases[] = {{"unset reads 0.1", false, 0.1f}, {"0.5", true, 0.5f}, {"0 stops turning", true, 0}};
  StandardLevel();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.set) prefs.SetFloat("Sens", c.sens);
    const float yaw = PlayerYaw(), pitch = CameraPitchUp();
    DragPanel({60, 40}, 3);
    EXPECT_NEAR(PlayerYaw() - yaw, 60 * c.sens, 1e-3);
    EXPECT_NEAR(CameraPitchUp() - pitch, 40 * c.sens, 1e-3);
    EXPECT_FLOAT_EQ(fpc->m_MouseLook.XSensitivity, c.sens);
    EXPECT_FLOAT_EQ(fpc->m_MouseLook.YSensitivity, c.sens);
  }
}

TEST_F(LookTest, PitchStaysWithinItsLimits) {
  StandardLevel();
  DragPanel({0, 3000}, 10);  // 300 degrees up
  EXPECT_NEAR(CameraPitchUp(), 90, 0.1f);
  DragPanel({0, -6000}, 10);
  EXPECT_NEAR(CameraPitchUp(), -90, 0.1f);

  // Limits are angles about the camera's x axis, where positive looks down.
  fpc->m_MouseLook.MinimumX = -30;
  fpc->m_MouseLook.MaximumX = 45;
  DragPanel({0, 3000}, 10);
  EXPECT_NEAR(CameraPitchUp(), 30, 1e-2);
  DragPanel({0, -3000}, 10);
  EXPECT_NEAR(CameraPitchUp(), -45, 1e-2);
  // The clamp leaves the turn alone, and a way back from the limit works at once.
  DragPanel({100, 100});
  EXPECT_NEAR(CameraPitchUp(), -35, 1e-2);
  EXPECT_NEAR(PlayerYaw(), 10, 1e-2);

  fpc->m_MouseLook.clampVerticalRotation = false;
  DragPanel({0, -500}, 5);  // 50 more down: past the old limit
  EXPECT_NEAR(CameraPitchUp(), -85, 1e-2);
}

TEST_F(LookTest, SmoothingEasesTowardsTheTarget) {
  StandardLevel();
  fpc->m_MouseLook.smooth = true;
  InputState::InjectTouch(0, {900, 300}, TouchPhase::Began);
  Frame();
  InputState::InjectTouch(0, {1000, 300}, TouchPhase::Moved);
  Frame();
  // A tenth of the way (smoothTime 5 × 0.02 s) to a target 10 degrees round.
  EXPECT_NEAR(PlayerYaw(), 1, 1e-2);
  Frames(100);
  EXPECT_NEAR(PlayerYaw(), 10, 1e-2);
}

TEST_F(LookTest, WithGameTimeStoppedTheViewTurnsButNothingMoves) {
  StandardLevel();
  HoldStick({0, 1});
  Time::SetTimeScale(0);
  const Vec3 at = PlayerPosition();
  DragPanel({100, 0}, 2, /*finger=*/1);
  EXPECT_NEAR(PlayerYaw(), 10, 1e-3);
  EXPECT_EQ(PlayerPosition(), at);
  Time::SetTimeScale(1);
  Frames(5);
  EXPECT_GT((PlayerPosition() - at).magnitude(), 1);
}

TEST_F(LookTest, AControllerSwitchedOffNeitherTurnsNorMoves) {
  StandardLevel();
  fpc->SetEnabled(false);
  HoldStick({0, 1});
  const Vec3 at = PlayerPosition();
  DragPanel({100, 0}, 1, /*finger=*/1);
  EXPECT_NEAR(PlayerYaw(), 0, 1e-4);
  EXPECT_EQ(PlayerPosition(), at);
}

}  // namespace
