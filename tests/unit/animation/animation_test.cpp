// The legacy animation player: cross-fades by name, the death fall that holds, and
// offsets laid over poses that other code owns.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "platform/animation.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "tests/fixtures/headless_engine.h"

namespace {

// Sets the camera's pitch every frame, as the look does.
class Looker : public Component {
 public:
  // Overwrites the whole local rotation, so an animation offset survives to the end of the frame
  // only if it is laid on after this.
  void Update() override { transform().SetLocalRotation(Quat::Euler(pitch, 0, 0)); }
  float pitch = 10;
};

// A player with one child, the camera, which is what the clips move. The frame run at the end of
// the constructor lets the new component wake before a test uses it. A frame is 0.02 s, so 50 of
// them make a one-second fade.
class AnimationTest : public HeadlessEngineTest {
 protected:
  AnimationTest() {
    player.transform().SetPosition({5, 0, 5});
    camera.transform().SetParent(&player.transform(), false);
    camera.transform().SetLocalPosition({0, 2, 0});
    anim = &player.AddComponent<Animation>();
    Frame();
  }
  GameObject& player = GameObject::Create("Player");
  GameObject& camera = GameObject::Create("Camera");
  Animation* anim = nullptr;
};

TEST_F(AnimationTest, CrossFadeAskedEveryFrameStillEndsOnTime) {
  anim->Play("Idle");
  // 25 frames are 0.5 s, half of the fade. If a repeated call restarted it, Run would stay near
  // its starting weight.
  for (int i = 0; i < 25; ++i) {
    anim->CrossFade("Run", 1);
    Frame();
  }
  EXPECT_NEAR(anim->GetWeight("Run"), 0.5f, 1e-4);
  EXPECT_NEAR(anim->GetWeight("Idle"), 0.5f, 1e-4);
  EXPECT_EQ(anim->currentClip(), "Run");
  // 51 frames in total, one past the end, so rounding in the sum of the steps cannot leave the
  // fade unfinished. Run's time of 51 * 0.02 = 1.02 s counts from the first call.
  for (int i = 0; i < 26; ++i) {
    anim->CrossFade("Run", 1);
    Frame();
  }
  EXPECT_FLOAT_EQ(anim->GetWeight("Run"), 1);
  EXPECT_FALSE(anim->IsPlaying("Idle"));
  EXPECT_NEAR(anim->GetTime("Run"), 1.02f, 1e-4) << "the fade does not rewind the clip";
}

TEST_F(AnimationTest, FadingBackMidwayGoesFromWhereTheWeightsAre) {
  anim->Play("Idle");
  anim->CrossFade("Run", 1);
  Frames(15);  // Run 0.3
  anim->CrossFade("Idle", 1);
  // 0.2 s back at one unit of weight a second: Run goes from 0.3 to 0.1 and Idle from 0.7 to 0.9.
  // Another 0.1 s takes Run to 0, where it stops, well before a full second has passed.
  Frames(10);
  EXPECT_NEAR(anim->GetWeight("Run"), 0.1f, 1e-4);
  EXPECT_NEAR(anim->GetWeight("Idle"), 0.9f, 1e-4);
  Frames(5);
  EXPECT_FALSE(anim->IsPlaying("Run"));
  EXPECT_EQ(anim->currentClip(), "Idle");
}

TEST_F(AnimationTest, DeathPlaysAloneAtOnceAndHoldsTheFall) {
  anim->CrossFade("Run", 1);
  Frames(10);
  anim->SetClip("Death");
  // Play without a name takes the clip set above and cuts Run off with no fade.
  EXPECT_TRUE(anim->Play());
  EXPECT_FLOAT_EQ(anim->GetWeight("Death"), 1);
  EXPECT_FALSE(anim->IsPlaying("Run"));
  // Five seconds, by when the pose must equal the clip sampled at its very end.
  Frames(250);
  EXPECT_TRUE(anim->isPlaying()) << "a held clip goes on playing";
  const AnimationPose end = SampleClip(*anim->GetClip("Death"), anim->GetClip("Death")->length);
  EXPECT_EQ(camera.transform().localPosition(), Vec3(0, 2, 0) + end.position);
  EXPECT_LT(camera.transform().localPosition().y, 1.0f) << "fallen";
  EXPECT_GT(Quat::Angle(camera.transform().localRotation(), Quat::identity()), 45.0f) << "on its side";
}

TEST_F(AnimationTest, TheChildrenMoveAndTheMoversTransformStaysItsOwn) {
  anim->Play("Run");
  Frames(9);
  EXPECT_EQ(player.transform().position(), Vec3(5, 0, 5));
  EXPECT_NE(camera.transform().localPosition(), Vec3(0, 2, 0));
  anim->Stop();
  // The offset is taken off by the next frame, not by Stop itself.
  Frame();
  EXPECT_EQ(camera.transform().localPosition(), Vec3(0, 2, 0)) << "back to its own pose";
}

TEST_F(AnimationTest, AnObjectWithoutChildrenMovesItself) {
  auto& prop = GameObject::Create("Prop");
  prop.transform().SetPosition({1, 1, 1});
  auto& a = prop.AddComponent<Animation>();
  Frame();
  a.Play("Idle");
  Frames(40);
  EXPECT_NE(prop.transform().position(), Vec3(1, 1, 1));
}

TEST_F(AnimationTest, TheOffsetGoesOnTopOfAPoseOthersSetAndDoesNotPileUp) {
  auto& look = camera.AddComponent<Looker>();
  anim->Play("Idle");
  Frames(200);  // seven breaths
  const float t = anim->GetTime("Idle");
  // The offset multiplies from the left onto Looker's 10 degree pitch. Offsets that piled up over
  // 200 frames would miss this by far.
  const Quat expected = SampleClip(*anim->GetClip("Idle"), t).rotation * Quat::Euler(10, 0, 0);
  EXPECT_LT(Quat::Angle(camera.transform().localRotation(), expected), 0.01f);
  // The same with no one else writing: the pose found at the start stays the base.
  look.SetEnabled(false);
  // Nobody rewrites the pitch now, so the player must keep the base apart from what it wrote
  // itself. The expected pose still uses the old t, which holds only because the 3.5 s are whole
  // cycles of the clip.
  Frames(175);  // a whole number of breaths later
  EXPECT_LT(Quat::Angle(camera.transform().localRotation(), expected), 0.05f);
}

TEST_F(AnimationTest, AStoppedGameTimeFreezesTheClip) {
  anim->Play("Run");
  Frames(5);
  const float t = anim->GetTime("Run");
  const Vec3 p = camera.transform().localPosition();
  Time::SetTimeScale(0);
  Frames(20);
  EXPECT_FLOAT_EQ(anim->GetTime("Run"), t);
  EXPECT_EQ(camera.transform().localPosition(), p);
  // The scale is set through a static call, not on the fixture's objects, so the test puts it
  // back.
  Time::SetTimeScale(1);
}

TEST_F(AnimationTest, AnUnknownClipIsRefusedWithALine) {
  EXPECT_FALSE(anim->Play("Jump"));
  anim->CrossFade("Jump", 1);
  EXPECT_FALSE(anim->isPlaying());
  EXPECT_TRUE(log.Contains("ANIMATION: no clip 'Jump' on 'Player'"));
  anim->AddClip({"Jump", ProceduralMotion::WalkBob, 0.5f, WrapMode::Loop, 2});
  // The three clips it began with and Jump: the refused calls added none.
  EXPECT_EQ(anim->clipCount(), 4);
  EXPECT_TRUE(anim->Play("Jump"));
}

}  // namespace
