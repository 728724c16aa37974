// The flashlight in the hand: it drifts a little at rest, and its beam holds steady on a
// good battery but stutters and browns out as the battery's tiers fall, without ever
// changing the tier the vitals set.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/render.h"
#include "player/flashlight_sway.h"
#include "tests/fixtures/headless_game.h"

namespace {

class FlashlightSwayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameObject& flashlight = GameObject::Create("Flashlight");
    flashlight.transform().SetLocalPosition({0.07f, -0.06f, 0.05f});
    GameObject& spot = GameObject::Create("Spotlight", &flashlight.transform());
    light = &spot.AddComponent<Light>();
    light->type = LightType::Spot;
    sway = &flashlight.AddComponent<FlashlightSway>();
  }
  void Frame() { game.engine->Tick(0.02); }

  HeadlessGame game{7};
  Light* light = nullptr;
  FlashlightSway* sway = nullptr;
};

TEST_F(FlashlightSwayTest, AtRestItDriftsALittleAndComesBackNearItsPose) {
  light->intensity = 3;
  float widest = 0, moved = 0;
  Quat last;
  for (int i = 0; i < 500; ++i) {
    Frame();
    const Quat q = sway->transform().localRotation();
    widest = std::max(widest, Quat::Angle(Quat{}, q));
    // Half a second apart: a frame's drift is below what an angle in floats resolves.
    if (i % 25 == 0) {
      if (i > 0) moved += Quat::Angle(last, q);
      last = q;
    }
  }
  EXPECT_GT(moved, 1.0f) << "a held light is never quite still";
  EXPECT_LT(widest, sway->swayDegrees * 1.5f) << "but it stays on target";
  EXPECT_EQ(sway->transform().localPosition(), (Vec3{0.07f, -0.06f, 0.05f})) << "no bob without walking";
}

TEST_F(FlashlightSwayTest, TheBeamFlickersMoreAsTheBatteryTiersFallAndTheTierStaysTheVitals) {
  struct Tier {
    float intensity;
    float lowestAtMost;  // the deepest dip over 20 s
    float lowestAtLeast;
  };
  // Full and half charge hold steady; a quarter stutters now and then; a tenth browns out.
  for (const Tier t : {Tier{3, 1, 1}, Tier{2.4f, 1, 1}, Tier{2, 0.5f, 0}, Tier{1.35f, 0.2f, 0}}) {
    SCOPED_TRACE(t.intensity);
    float lowest = 1, sum = 0;
    int frames = 0;
    for (int i = 0; i < 1000; ++i) {
      light->intensity = t.intensity;  // as the vitals set it every frame
      Frame();
      EXPECT_FLOAT_EQ(light->intensity, t.intensity);
      if (i < 50) continue;  // the last tier's flicker fading out
      lowest = std::min(lowest, light->dimmer);
      sum += light->dimmer;
      ++frames;
    }
    EXPECT_LE(lowest, t.lowestAtMost + 1e-4f);
    EXPECT_GE(lowest, t.lowestAtLeast - 1e-4f);
    if (t.intensity < 1.7f) {
      EXPECT_LT(sum / frames, 0.9f) << "nearly flat: dimmer on the whole";
    }
  }
  light->intensity = 0;  // off: nothing to flicker
  for (int i = 0; i < 100; ++i) Frame();
  EXPECT_NEAR(light->dimmer, 1.0f, 1e-3f);
}

}  // namespace
