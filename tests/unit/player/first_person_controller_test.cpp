// The controller's movement: waking, landing, the stick, gravity at a ledge, footsteps
// and pushing bodies, in a small level driven through the stick widget and the keys.

#include <cmath>
#include <set>

#include "platform/application.h"
#include "platform/random.h"
#include "player_scene.h"

namespace {

class ControllerTest : public PlayerSceneTest {};

TEST_F(ControllerTest, WakesWithTheLevelsStickPanelAndChildCamera) {
  // Starts from a rate other than 45, so the check below can pass only if loading the level or
  // waking the player sets it.
  Application::SetTargetFrameRate(-1);
  StandardLevel();
  EXPECT_EQ(fpc->MoveJoy, stick);
  EXPECT_EQ(fpc->touchField, panel);
  EXPECT_EQ(Application::targetFrameRate(), 45);
  // The camera carries the pitch and the player the yaw: drag diagonally up and right.
  InputState::InjectTouch(0, {900, 300}, TouchPhase::Began);
  // Lets the panel take the finger's starting point; the drag is measured from there.
  Frame();
  InputState::InjectTouch(0, {1000, 400}, TouchPhase::Moved);
  Frame();
  // 100 pixels on each axis at the default 0.1 degrees a pixel give 10 degrees of yaw and 10 of
  // pitch.
  EXPECT_NEAR(PlayerYaw(), 10, 1e-3);
  EXPECT_NEAR(CameraPitchUp(), 10, 1e-3);
  // The camera must add no yaw of its own, or the view would turn further than the player's
  // heading and walking would no longer follow it.
  EXPECT_NEAR(camera->transform().localEulerAngles().y, 0, 1e-3);
}

TEST_F(ControllerTest, WithNoMainCameraYetItPitchesItsOwnCamera) {
  BuildUi();
  Floor();
  MakePlayer();
  // Untagged before the first frame runs, so the controller has to manage with its own camera
  // throughout.
  camera->gameObject().SetTag("Untagged");
  Frames(3);
  ASSERT_EQ(Camera::main(), nullptr);
  InputState::InjectTouch(0, {900, 300}, TouchPhase::Began);
  Frame();
  InputState::InjectTouch(0, {900, 350}, TouchPhase::Moved);
  Frame();
  EXPECT_NEAR(CameraPitchUp(), 5, 1e-3);
}

// Another player's copy, or any camera made before this player, comes first among the
// enabled cameras; the controller still pitches the camera on its own object.
TEST_F(ControllerTest, PitchesItsOwnCameraWhenAnotherEnabledCameraComesFirst) {
  BuildUi();
  Floor();
  GameObject& elsewhere = GameObject::Create("Another player's camera");
  elsewhere.SetTag("MainCamera");
  // Made before the player so that it comes first among the enabled cameras; the assertion on
  // Camera::main() below confirms that this setup really holds.
  const Camera& first = elsewhere.AddComponent<Camera>();
  MakePlayer();
  Frames(3);
  ASSERT_EQ(Camera::main(), &first);
  EXPECT_EQ(fpc->camera(), camera);
  InputState::InjectTouch(0, {900, 300}, TouchPhase::Began);
  Frame();
  InputState::InjectTouch(0, {900, 350}, TouchPhase::Moved);
  Frame();
  EXPECT_NEAR(CameraPitchUp(), 5, 1e-3);
  EXPECT_NEAR(elsewhere.transform().forward().y, 0, 1e-6) << "the other view is left alone";
}

TEST_F(ControllerTest, ALevelWithoutStickOrPanelStandsStill) {
  BuildUi(/*withStick=*/false, /*withPanel=*/false);
  Floor();
  MakePlayer();
  Frames(5);
  EXPECT_FALSE(fpc->MoveJoy);
  EXPECT_FALSE(fpc->touchField);
  const Vec3 start = PlayerPosition();
  // W walks the player in a standard level. Without a stick it moves nothing, while the grounded
  // check at the end shows that the controller still follows the ground.
  InputState::InjectKey(KeyCode::W, true);
  Frames(20);
  EXPECT_NEAR(PlayerPosition().x, start.x, 1e-3);
  EXPECT_NEAR(PlayerPosition().z, start.z, 1e-3);
  EXPECT_TRUE(fpc->previouslyGrounded());
}

TEST_F(ControllerTest, LandingSoundPlaysOnceOnTheFirstGroundedFrame) {
  BuildUi();
  Floor();
  MakePlayer({0, 30, 0});
  // Stays -1 while in the air, which also keeps the loop going; the limit of 100 frames ends it if
  // the player never lands.
  int landedAt = -1;
  for (int i = 0; i < 100 && landedAt < 0; ++i) {
    Frame();
    if (mover->isGrounded()) landedAt = i;
    else EXPECT_EQ(audio->clip(), nullptr) << "frame " << i;
  }
  // Frame 0 must be airborne, so the check for silence before landing has run at least once.
  ASSERT_GT(landedAt, 0);
  EXPECT_EQ(audio->clip(), AudioClips::Get(ClipId::Land));
  EXPECT_TRUE(audio->isPlaying());
  // Landing moves the next footstep to half a unit past the current cycle, so a step cannot sound
  // on top of the landing.
  EXPECT_FLOAT_EQ(fpc->nextStep(), fpc->stepCycle() + 0.5f);
  EXPECT_LE(fpc->moveDir().y, 0);

  // Standing on: no second landing.
  audio->SetClip(nullptr);
  // With the clip cleared, a repeated landing would show up as a new one. The 50 frames cover one
  // second.
  Frames(50);
  EXPECT_EQ(audio->clip(), nullptr);
}

TEST_F(ControllerTest, WithoutCanMoveItFallsButNeitherWalksNorSteps) {
  BuildUi();
  Floor();
  MakePlayer({0, 40, 0});
  fpc->CanMove = false;
  InputState::InjectKey(KeyCode::W, true);
  // Stick and key are both held, so a leak through either kind of input would show as sideways or
  // forward movement.
  HoldStick({1, 0});
  Frame();
  const Vec3 start = PlayerPosition();
  Frames(100);
  EXPECT_TRUE(mover->isGrounded());
  EXPECT_LT(PlayerPosition().y, start.y - 25);
  EXPECT_NEAR(PlayerPosition().x, start.x, 1e-3);
  EXPECT_NEAR(PlayerPosition().z, start.z, 1e-3);
  // Movement input reads zero although the stick is deflected, and the step cycle stays at 0 with
  // it. Gravity is the one thing still acting.
  EXPECT_EQ(fpc->input(), Vec2{});
  EXPECT_EQ(fpc->stepCycle(), 0);
  EXPECT_EQ(audio->clip(), AudioClips::Get(ClipId::Land));  // no footstep replaced it

  fpc->CanMove = true;
  Frames(10);
  // Ten frames at 40 a second cover 8 to the right, or about 5.7 if W makes the walk diagonal;
  // both are past 5.
  EXPECT_GT(PlayerPosition().x, start.x + 5);
}

// The stick's deflection (in stick radii) and the fraction of the walk speed it gives.
struct StickCase {
  const char* name;
  Vec2 offset;
  // Length 1 is the most a deflection can give. Shorter ones pass unchanged: {0.3, 0.4} has length
  // 0.5 and walks at half speed.
  Vec2 expectedInput;
};

TEST_F(ControllerTest, StickDeflectionScalesTheSpeedUpToTheRim) {
  // One component of a unit diagonal, about 0.707. The {3, 3} case is 4.24 long and is cut to
  // length 1 with its direction kept.
  const float d = std::sqrt(0.5f);
  const StickCase cases[] = {
      {"half right", {0.5f, 0}, {0.5f, 0}},
      {"half diagonal", {0.3f, 0.4f}, {0.3f, 0.4f}},
      {"past the rim, diagonal", {3, 3}, {d, d}},
      {"full forward", {0, 1}, {0, 1}},
  };
  StandardLevel();
  for (const StickCase& c : cases) {
    SCOPED_TRACE(c.name);
    HoldStick(c.offset);
    // The first frame takes up the new deflection; the distance is measured after it, so the 25
    // frames counted all run at the expected speed.
    Frame();
    const Vec3 start = PlayerPosition();
    Frames(25);
    EXPECT_NEAR(fpc->input().x, c.expectedInput.x, 1e-4);
    EXPECT_NEAR(fpc->input().y, c.expectedInput.y, 1e-4);
    const Vec3 moved = PlayerPosition() - start;
    // For "half right" this is 0.5 × 40 × 0.5 s = 10 units.
    EXPECT_NEAR(moved.x, c.expectedInput.x * kWalkSpeed * 25 * kDt, 0.05f);
    EXPECT_NEAR(moved.z, c.expectedInput.y * kWalkSpeed * 25 * kDt, 0.05f);
    EXPECT_NEAR(moved.y, 0, 0.01f);
    // Lifts the finger and runs a frame, so the next case begins with a fresh press and not a drag
    // from the old position.
    ReleaseStick();
    Frame();
  }
}

TEST_F(ControllerTest, KeysMoveAlongThePlayersHeadingAtFullSpeed) {
  StandardLevel();
  fpc->transform().SetRotation(Quat::AngleAxis(90, Vec3::up()));
  // The look keeps its own target rotation. Init takes over the heading just set by hand; with the
  // old target the next frame would turn the player back.
  fpc->m_MouseLook.Init(fpc->transform(), camera->transform());
  InputState::InjectKey(KeyCode::W, true);
  InputState::InjectKey(KeyCode::A, true);
  Frame();
  const Vec3 start = PlayerPosition();
  Frames(25);
  // Forward is +x now, left is +z; W and A together are one diagonal at full speed.
  const Vec3 moved = PlayerPosition() - start;
  // 0.707 × 40 × 0.5 s is about 14.1 on each axis. Adding the two keys without limiting the length
  // would give 20.
  EXPECT_NEAR(moved.x, std::sqrt(0.5f) * kWalkSpeed * 25 * kDt, 0.05f);
  EXPECT_NEAR(moved.z, std::sqrt(0.5f) * kWalkSpeed * 25 * kDt, 0.05f);
}

TEST_F(ControllerTest, RunningUsesTheRunSpeed) {
  StandardLevel();
  fpc->m_IsWalking = false;
  HoldStick({0, 1});
  Frame();
  const Vec3 start = PlayerPosition();
  Frames(25);
  // Running is twice the walking speed here: 80 a second for half a second, so 40 units.
  EXPECT_NEAR((PlayerPosition() - start).z, 2 * kWalkSpeed * 25 * kDt, 0.05f);
}

TEST_F(ControllerTest, OffALedgeTheFallStartsFromRestWithMultipliedGravity) {
  BuildUi();
  // Far enough down that the 20 airborne steps checked below end before the player can land.
  Box("Lower", {0, -201, 0}, {400, 2, 400});  // top at -200
  Box("Ledge", {0, -1, -40}, {40, 2, 100});   // top at 0, edge at z = 10
  MakePlayer();
  Frames(5);
  ASSERT_TRUE(fpc->previouslyGrounded());
  HoldStick({0, 1});
  bool left = false;
  // Stops on the first frame that ends off the ground, so the loop further down can count its
  // steps from the very start of the fall.
  for (int i = 0; i < 200 && !left; ++i) {
    Frame();
    left = !fpc->previouslyGrounded();
  }
  ASSERT_TRUE(left);
  // Vertical speed is zero as the player leaves the edge. Anything left over from standing would
  // shift each expected value in the loop below.
  EXPECT_EQ(fpc->moveDir().y, 0);
  EXPECT_FALSE(fpc->IsMoving()) << fpc->moveDir().x;  // forward is +z: nothing along +x or +y

  // Gravity is doubled for the controller. Each step adds 2 × 0.02 = 0.04 of gravity to the speed,
  // so after 20 steps it is 0.8 times gravity.
  const float perStep = Physics::gravity().y * 2 * kDt;
  for (int step = 1; step <= 20; ++step) {
    Frame();
    ASSERT_FALSE(mover->isGrounded()) << "step " << step;
    EXPECT_NEAR(fpc->moveDir().y, perStep * step, 1e-3) << "step " << step;
  }
  // Still walking forward in the air.
  EXPECT_NEAR(fpc->moveDir().z, kWalkSpeed, 1e-3);
}

TEST_F(ControllerTest, IsMovingOnlyTowardsPositiveX) {
  const struct {
    const char* name;
    Vec2 stick;
    bool moving;
  } cases[] = {
      {"right (+x)", {1, 0}, true},       {"left (-x)", {-1, 0}, false}, {"forward (+z only)", {0, 1}, false},
      {"back (-z only)", {0, -1}, false}, {"standing", {0, 0}, false},
  };
  StandardLevel();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The standing case puts no finger down at all, rather than resting one at the stick's centre.
    if (c.stick.sqrMagnitude() > 0) HoldStick(c.stick);
    Frames(3);
    EXPECT_EQ(fpc->IsMoving(), c.moving) << fpc->moveDir().x << " " << fpc->moveDir().y << " " << fpc->moveDir().z;
    ReleaseStick();
    Frame();
  }
}

TEST_F(ControllerTest, TwoFootstepClipsAlternateStrictly) {
  const std::vector<const AudioClip*> clips = AudioClips::Footsteps(FootstepSurface::Metal);
  ASSERT_GE(clips.size(), 2u);
  BuildUi();
  Floor();
  // Two clips are the smallest set that can avoid a repeat: with the last one parked in slot 0,
  // just one other is left to choose, so the order is forced.
  MakePlayer({0, 6.05f, 0}, {clips[0], clips[1]});
  Frames(5);
  HoldStick({0, 1});
  std::vector<const AudioClip*> played;
  float next = fpc->nextStep();
  for (int i = 0; i < 300; ++i) {
    Frame();
    // The threshold moves when a step comes due, so a change in it marks the frame whose clip must
    // be recorded.
    if (fpc->nextStep() != next) {
      next = fpc->nextStep();
      played.push_back(audio->clip());
      EXPECT_EQ(fpc->m_FootstepSounds[0], audio->clip()) << "slot 0 keeps the clip just played";
    }
  }
  // A step every 5 of the cycle, which grows by 2 × 40 per second: about 16 in 6 s.
  ASSERT_GE(played.size(), 10u);
  for (size_t i = 0; i < played.size(); ++i) {
    EXPECT_TRUE(played[i] == clips[0] || played[i] == clips[1]) << "step " << i;
    if (i > 0) {
      EXPECT_NE(played[i], played[i - 1]) << "step " << i;
    }
  }
}

TEST_F(ControllerTest, FootstepsNeverRepeatAClipAndStayOnTheGround) {
  // A fixed seed makes the draws repeatable; whether all three clips turn up within the run
  // depends on them.
  Random::InitState(3);
  StandardLevel();
  HoldStick({0, 1});
  std::vector<const AudioClip*> played;
  std::set<const AudioClip*> distinct;
  float next = fpc->nextStep();
  for (int i = 0; i < 400; ++i) {
    Frame();
    if (fpc->nextStep() != next) {
      next = fpc->nextStep();
      played.push_back(audio->clip());
      distinct.insert(audio->clip());
    }
  }
  ASSERT_GE(played.size(), 20u);
  for (size_t i = 1; i < played.size(); ++i) EXPECT_NE(played[i], played[i - 1]) << "step " << i;
  EXPECT_EQ(distinct.size(), 3u);
  // The step cycle counts the mover's speed and the stride: (40 + 40) per second.
  EXPECT_GT(fpc->stepCycle(), 0.9f * 80 * 400 * kDt);
}

TEST_F(ControllerTest, AirborneStepsMakeNoSound) {
  BuildUi();
  // Much deeper than the lower floor in the ledge test, since a landing within the 60 airborne
  // frames would set a clip and spoil the silence check.
  Box("Lower", {0, -2001, 0}, {400, 2, 400});
  Box("Ledge", {0, -1, -40}, {40, 2, 100});  // edge at z = 10
  MakePlayer();
  Frames(5);
  HoldStick({0, 1});
  for (int i = 0; i < 200 && fpc->previouslyGrounded(); ++i) Frame();
  ASSERT_FALSE(fpc->previouslyGrounded());
  // Removes the clip left by the last step on the ledge, so one set in the air cannot be mistaken
  // for it.
  audio->SetClip(nullptr);
  const float cycle = fpc->stepCycle();
  Frames(60);
  EXPECT_GT(fpc->stepCycle(), cycle + 2 * fpc->m_StepInterval);  // steps came due...
  EXPECT_EQ(audio->clip(), nullptr);                             // ...and stayed silent
}

// Walks into a crate 30 ahead for 1.5 s; where the crate ends up.
class PushTest : public PlayerSceneTest {
 protected:
  // The crate's near face is at z = 27. Unhindered, 75 frames at 40 a second would cover 60, so
  // the player is sure to reach it and keep pressing; the two tests differ just in whether the
  // body gives way.
  Vec3 WalkIntoCrate(bool kinematic) {
    BuildUi();
    Floor();
    GameObject& crate = Box("Crate", {0, 3, 30}, {6, 6, 6});
    crate.AddComponent<Rigidbody>().SetIsKinematic(kinematic);
    MakePlayer();
    Frames(5);
    HoldStick({0, 1});
    Frames(75);
    return crate.transform().position();
  }
};

TEST_F(PushTest, PushesANonKinematicBody) {
  const Vec3 crate = WalkIntoCrate(false);
  EXPECT_GT(crate.z, 31);
  EXPECT_GT(PlayerPosition().z, 24);
}

TEST_F(PushTest, ABodyUnderfootIsNotPushedByWalkingOnIt) {
  BuildUi();
  Floor();
  GameObject& raft = Box("Raft", {0, 1, 0}, {60, 2, 60});  // top at 2
  raft.AddComponent<Rigidbody>();
  // 6.05 above the raft's top at 2, the same starting height as the player has over the floor in
  // the footstep test.
  MakePlayer({0, 8.05f, -20});
  Frames(10);
  ASSERT_TRUE(mover->isGrounded());
  HoldStick({0, 1});
  Frames(20);
  EXPECT_GT(PlayerPosition().z, -10);  // walked 16 across it
  // Walking touches the raft from above on every step. If those contacts pushed it, the raft would
  // slide along under the player.
  EXPECT_NEAR(raft.transform().position().z, 0, 1e-2);
}

TEST_F(PushTest, AKinematicBodyStaysAndStopsThePlayer) {
  const Vec3 crate = WalkIntoCrate(true);
  EXPECT_NEAR(crate.z, 30, 1e-4);
  // The near face of the crate has stayed at 27, so the player's centre must remain short of it.
  EXPECT_LT(PlayerPosition().z, 27);
}

}  // namespace
