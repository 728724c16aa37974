// The stand-alone drag camera: turning by touch 0, the stick's corner that does not
// turn, the dead band and the "Sens" preference; and the interact button's log lines.

#include "player/camera_move.h"
#include "engine/runtime/log_sink.h"
#include "player/interact_button.h"
#include "player_scene.h"

namespace {

// Injects touches at the drag camera, runs the engine frame by frame and reads the turn back as
// yaw and pitch from the camera's forward vector. The constructor runs one frame after adding the
// component, so a test's first drag meets a camera that is already running. Turns add up from one
// drag to the next within a test. The button test works on a canvas instead, pressing with touch 2
// and comparing the captured log lines and the click count.
class CameraMoveTest : public GameEngineTest {
 protected:
  CameraMoveTest() {
    GameObject& go = GameObject::Create("Camera");
    go.transform().SetPosition({5, 10, 5});
    move = &go.AddComponent<CameraMove>();
    Frame();
  }
  // Touch 0 goes down at `from` and moves by `by`.
  void Drag(Vec2 from, Vec2 by) {
    // Each phase gets a frame of its own so that the camera sees all three in order, and the
    // closing Ended lets the next call begin touch 0 afresh.
    InputState::InjectTouch(0, from, TouchPhase::Began);
    Frame();
    InputState::InjectTouch(0, from + by, TouchPhase::Moved);
    Frame();
    InputState::InjectTouch(0, from + by, TouchPhase::Ended);
    Frame();
  }
  // Measured from +z towards +x, so a forward of (1, 0, 0) gives 90 degrees and a turn to the
  // right is positive.
  float Yaw() const {
    const Vec3 f = move->transform().forward();
    return std::atan2(f.x, f.z) * Mathf::Rad2Deg;
  }
  float PitchUp() const { return std::asin(move->transform().forward().y) * Mathf::Rad2Deg; }

  CameraMove* move = nullptr;
};

TEST_F(CameraMoveTest, DragRightTurnsRightAndDragUpLooksUp) {
  EXPECT_FLOAT_EQ(move->sensitivity, 5);
  Drag({700, 400}, {100, 0});  // 5 × 100 × 0.02 s
  EXPECT_NEAR(Yaw(), 10, 1e-3);
  EXPECT_NEAR(PitchUp(), 0, 1e-3);
  EXPECT_EQ(move->firstPoint, (Vec3{800, 400, 0}));
  Drag({700, 400}, {0, 50});
  EXPECT_NEAR(PitchUp(), 5, 1e-3);
  EXPECT_NEAR(Yaw(), 10, 1e-3);
  EXPECT_NEAR(move->transform().localEulerAngles().z, 0, 1e-3);
  EXPECT_EQ(move->transform().position(), (Vec3{5, 10, 5}));  // turns in place
}

TEST_F(CameraMoveTest, ATouchBegunInTheLowerLeftCornerDoesNotTurn) {
  // The corner is x < 1280 / 4 = 320 and y < 720 / 3 = 240.
  const struct {
    Vec2 from;
    bool turns;
  } cases[] = {
      {{100, 100}, false}, {{319, 239}, false}, {{320, 100}, true}, {{100, 240}, true}, {{900, 100}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from.x << "," << c.from.y);
    // Turns add up, so without this reset the third case would be measured on top of earlier ones.
    move->transform().SetRotation(Quat::identity());
    Drag(c.from, {100, 0});
    EXPECT_NEAR(Yaw(), c.turns ? 10 : 0, 1e-3);
  }
}

TEST_F(CameraMoveTest, HalfAPixelIsNoDragAndSensIsReadEachFrame) {
  // At sensitivity 5, half a pixel would turn 5 × 0.5 × 0.02 = 0.05 degrees, far above the
  // tolerance of 1e-4.
  Drag({700, 400}, {0.5f, -0.5f});
  EXPECT_NEAR(Yaw(), 0, 1e-4);
  EXPECT_NEAR(PitchUp(), 0, 1e-4);
  prefs.SetFloat("Sens", 2);
  Drag({700, 400}, {100, 0});
  EXPECT_FLOAT_EQ(move->sensitivity, 2);
  EXPECT_NEAR(Yaw(), 4, 1e-3);
}

class InteractButtonTest : public PlayerSceneTest {};

TEST_F(InteractButtonTest, LogsDownAndUpAndStillClicks) {
  BuildUi(false, false);
  GameObject& go = CreateUiObject("InteractBtn", &Find("Canvas")->transform());
  go.GetComponent<RectTransform>()->Place({0.5f, 0.5f}, {100, 100});
  go.AddComponent<Image>();
  InteractButton& button = go.AddComponent<InteractButton>();
  int clicks = 0;
  button.onClick.Add([&] { ++clicks; });
  Frame();

  // Capturing starts after the set-up frame, so the counts below cover just the press and the
  // release.
  LogCapture log;
  InputState::InjectTouch(2, {640, 360}, TouchPhase::Began);
  Frame();
  EXPECT_TRUE(button.isPressed());
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].line, "Down");
  InputState::InjectTouch(2, {640, 360}, TouchPhase::Ended);
  Frame();
  EXPECT_FALSE(button.isPressed());
  ASSERT_EQ(log.records().size(), 2u);
  EXPECT_EQ(log.records()[1].line, "Up");
  EXPECT_EQ(clicks, 1);
}

}  // namespace
