// The damage glitch: what it gives the "Glitch" shader on each drawn frame.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/render/recording_backend.h"
#include "engine/render/render_system.h"
#include "engine/runtime/engine.h"
#include "platform/random.h"
#include "platform/render.h"
#include "tests/fixtures/game_engine_fixture.h"
#include "world/glitch_effect.h"

namespace {

class GlitchTest : public GameEngineTest {
 protected:
  GlitchEffect& MakeEffect(float intensity, float flipIntensity, float colorIntensity) {
    GameObject& go = GameObject::Create("PlayerCamera");
    auto& fx = go.AddComponent<GlitchEffect>();
    fx.intensity = intensity;
    fx.flipIntensity = flipIntensity;
    fx.colorIntensity = colorIntensity;
    Frame();  // woken; and Time::deltaTime() now reads 0.02
    return fx;
  }
  // The renderer here has no back-end, so calling the hook by hand draws nothing and
  // leaves the material to read.
  static void Draw(GlitchEffect& fx, int times = 1) {
    for (int i = 0; i < times; ++i) fx.OnRenderImage(RenderImage{1, 64, 64}, RenderImage{});
  }
  static Material::ParamKind KindOf(const Material& m, std::string_view name) {
    for (const auto& p : m.parameters())
      if (p.name == name) return p.kind;
    ADD_FAILURE() << "no parameter " << name;
    return Material::ParamKind::Float;
  }
};

TEST_F(GlitchTest, AQuietEffectStillSetsItsBaseParameters) {
  GlitchEffect& fx = MakeEffect(0, 0, 0);
  Draw(fx, 30);
  const Material& m = fx.material();
  EXPECT_EQ(m.shader, "Glitch");
  EXPECT_EQ(m.GetTexture("_DispTex"), Texture::Procedural(TextureKind::Displacement));
  EXPECT_EQ(KindOf(m, "_DispTex"), Material::ParamKind::Texture);
  EXPECT_EQ(m.GetFloat("_Intensity"), 0);
  EXPECT_EQ(m.GetFloat("_ColorIntensity"), 0);
  // Nothing flickers, flips or pushes: the neutral values are sent every frame.
  EXPECT_EQ(m.GetFloat("filterRadius"), 0);
  EXPECT_FALSE(m.HasProperty("direction"));
  EXPECT_EQ(m.GetFloat("flip_up"), 0);
  EXPECT_EQ(m.GetFloat("flip_down"), 1);
  EXPECT_EQ(m.GetFloat("displace"), 0);
  EXPECT_FALSE(m.HasProperty("scale"));
  EXPECT_EQ(fx.flicker, 0);
  EXPECT_EQ(fx.glitchup, 0);
  EXPECT_EQ(fx.glitchdown, 0);
}

TEST_F(GlitchTest, TheColourSplitChangesWhenItsTimerRunsOut) {
  GlitchEffect& fx = MakeEffect(0, 0, 1);
  fx.flickerTime = 0.11f;  // 0.02 a frame at colour intensity 1: the sixth frame crosses it
  Draw(fx, 5);
  EXPECT_NEAR(fx.flicker, 0.10f, 1e-6f);
  EXPECT_FALSE(fx.material().HasProperty("filterRadius"));
  EXPECT_FALSE(fx.material().HasProperty("direction"));
  Draw(fx);
  EXPECT_EQ(fx.flicker, 0);
  EXPECT_GE(fx.flickerTime, 0);
  EXPECT_LE(fx.flickerTime, 1);

  // Many changes later: the radius stays in [-3, 3] × intensity, and the direction is
  // (1, 1, 1) turned about z: its z stays 1, its length in the plane √2, w 0.
  fx.colorIntensity = 0.5f;
  Random::InitState(99);
  for (int i = 0; i < 2000; ++i) {
    Draw(fx);
    const Material& m = fx.material();
    ASSERT_LE(std::fabs(m.GetFloat("filterRadius")), 1.5f);
    const Vec4 d = m.GetVector("direction");
    ASSERT_NEAR(d.z, 1, 1e-5f);
    ASSERT_NEAR(std::hypot(d.x, d.y), std::sqrt(2.0f), 1e-4f);
    ASSERT_EQ(d.w, 0);
  }
  EXPECT_EQ(KindOf(fx.material(), "direction"), Material::ParamKind::Vector);
  EXPECT_EQ(KindOf(fx.material(), "filterRadius"), Material::ParamKind::Float);
}

// At flip intensity 10 and intensity 20 the "does it glitch" draws (below 0.1 × 10 and
// 0.05 × 20) always succeed, so every timer run-out flips and every frame pushes.
TEST_F(GlitchTest, FlipsAndPushesStayInTheirRanges) {
  GlitchEffect& fx = MakeEffect(20, 10, 0);
  Random::InitState(7);
  int flipsUp = 0;
  for (int i = 0; i < 500; ++i) {
    Draw(fx);
    const Material& m = fx.material();
    ASSERT_GE(m.GetFloat("flip_up"), 0);
    ASSERT_LE(m.GetFloat("flip_up"), 10);
    ASSERT_GE(m.GetFloat("flip_down"), 1 - 10);
    ASSERT_LE(m.GetFloat("flip_down"), 1);
    ASSERT_GE(m.GetFloat("displace"), 0);
    ASSERT_LE(m.GetFloat("displace"), 20);
    ASSERT_GE(m.GetFloat("scale"), 1 - 20);
    ASSERT_LE(m.GetFloat("scale"), 1);
    ASSERT_GE(fx.glitchupTime, 0);
    ASSERT_LE(fx.glitchupTime, 0.1f);
    ASSERT_LE(fx.glitchdownTime, 0.1f);
    if (m.GetFloat("flip_up") > 0) ++flipsUp;
  }
  EXPECT_GT(flipsUp, 400) << "0.2 a frame against thresholds of at most 0.1";

  // Back to a mild intensity the push is rare; when it does not happen the scale stays.
  fx.intensity = 0.2f;  // a push on 1 % of frames
  int pushes = 0;
  float lastScale = fx.material().GetFloat("scale");
  for (int i = 0; i < 2000; ++i) {
    Draw(fx);
    const Material& m = fx.material();
    if (m.GetFloat("displace") > 0) {
      ++pushes;
      lastScale = m.GetFloat("scale");
      ASSERT_GE(lastScale, 0.8f);
    } else {
      ASSERT_EQ(m.GetFloat("scale"), lastScale);
    }
  }
  EXPECT_GT(pushes, 0);
  EXPECT_LT(pushes, 80);
}

// Through the real image-effect pass: every parameter reaches the blit under the name
// and in the kind the renderer's glitch shader declares.
class GlitchPassTest : public ::testing::Test {
 protected:
  GlitchPassTest() {
    EngineConfig c;
    c.headless = true;
    c.seed = 3;
    engine = std::make_unique<Engine>(c);
    auto backend = std::make_unique<render::RecordingBackend>();
    recorder = backend.get();
    engine->AddSystem(std::make_unique<render::RenderSystem>(std::move(backend)));
  }
  std::unique_ptr<Engine> engine;
  render::RecordingBackend* recorder = nullptr;
};

TEST_F(GlitchPassTest, TheCameraPictureGoesThroughTheGlitchShader) {
  GameObject& go = GameObject::Create("PlayerCamera");
  go.SetTag("MainCamera");
  go.AddComponent<Camera>();
  auto& fx = go.AddComponent<GlitchEffect>();
  fx.intensity = 20;
  fx.flipIntensity = 10;
  fx.colorIntensity = 1;
  fx.flickerTime = 0;
  engine->Tick(0.02);

  ASSERT_EQ(recorder->frame().blits.size(), 1u);
  const render::RecordedBlit& b = recorder->frame().blits[0];
  EXPECT_EQ(b.shader, "Glitch");
  EXPECT_EQ(b.destination.id, 0u);
  for (const char* name :
       {"_Intensity", "_ColorIntensity", "filterRadius", "direction", "flip_up", "flip_down", "displace", "scale"})
    EXPECT_TRUE(b.floats.count(name)) << name;
  EXPECT_FLOAT_EQ(b.floats.at("_Intensity").x, 20);
  EXPECT_NE(b.textures.count("_DispTex") ? b.textures.at("_DispTex") : 0u, 0u);

  fx.SetEnabled(false);  // the damage volume left behind
  engine->Tick(0.02);
  EXPECT_TRUE(recorder->frame().blits.empty());
}

}  // namespace
