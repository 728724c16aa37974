// The image-effect pass: a camera with effects draws offscreen, each effect gets the
// picture so far, and the named parameters of its material reach the blit.

#include "render_fixture.h"

namespace {

// A test effect logs the source and destination it is handed and then blits through its own
// material, so a test can compare what the effect saw with the passes and blits recorded for the
// same frame. Image id 0 is the screen and a nonzero id is an offscreen target. The call log keeps
// growing for as long as the component lives, while frame() shows only the latest frame.
class TestEffect final : public ImageEffect {
 public:
  Material material = Material::WithShader("Glitch");
  std::vector<std::pair<RenderImage, RenderImage>> calls;
  float intensity = 0.7f;

  void OnRenderImage(const RenderImage& source, const RenderImage& destination) override {
    calls.push_back({source, destination});
    material.SetFloat("_Intensity", intensity);
    material.SetVector("direction", Vec4{0.5f, -0.5f, 1, 0});
    material.SetTexture("_DispTex", Texture::Procedural(TextureKind::Displacement, 64, 3));
    Graphics::Blit(source, destination, material);
  }
};

}  // namespace

TEST_F(RenderTest, AnEffectGetsTheCameraPictureAndDrawsItToTheScreen) {
  Camera& cam = MakeCamera();
  MakeBox({0, 0, 0});
  TestEffect& fx = cam.gameObject().AddComponent<TestEffect>();
  Frame();

  ASSERT_EQ(frame().passes.size(), 1u);
  const RenderImage target = frame().passes[0].params.target;
  EXPECT_NE(target.id, 0u) << "the camera draws offscreen when it has an effect";
  EXPECT_EQ(target.width, 1280);
  ASSERT_EQ(fx.calls.size(), 1u);
  EXPECT_EQ(fx.calls[0].first.id, target.id);
  EXPECT_EQ(fx.calls[0].second.id, 0u);

  ASSERT_EQ(frame().blits.size(), 1u);
  const render::RecordedBlit& b = frame().blits[0];
  EXPECT_EQ(b.shader, "Glitch");
  EXPECT_EQ(b.source.id, target.id);
  EXPECT_EQ(b.destination.id, 0u);
  // Floats and vectors come back from one map of four-part values, so a value set with SetFloat is
  // read from x.
  EXPECT_FLOAT_EQ(b.floats.at("_Intensity").x, 0.7f);
  EXPECT_EQ(b.floats.at("direction"), (Vec4{0.5f, -0.5f, 1, 0}));
  EXPECT_NE(b.textures.at("_DispTex"), 0u);

  // The parameters are read again every frame.
  fx.intensity = 0.1f;
  Frame();
  EXPECT_FLOAT_EQ(frame().blits.at(0).floats.at("_Intensity").x, 0.1f);
}

TEST_F(RenderTest, ADisabledEffectLeavesThePictureAlone) {
  Camera& cam = MakeCamera();
  TestEffect& fx = cam.gameObject().AddComponent<TestEffect>();
  fx.SetEnabled(false);
  Frame();
  EXPECT_EQ(frame().passes.at(0).params.target.id, 0u);
  EXPECT_TRUE(fx.calls.empty());
  EXPECT_TRUE(frame().blits.empty());

  // Switched on by a damage volume, it applies from the next frame on.
  fx.SetEnabled(true);
  Frame();
  EXPECT_EQ(fx.calls.size(), 1u);
  EXPECT_EQ(frame().blits.size(), 1u);

  // A switched-off camera runs none of its effects.
  cam.SetEnabled(false);
  Frame();
  // The log is cumulative: one entry from the second frame and still one after the third means the
  // effect was not called again.
  EXPECT_EQ(fx.calls.size(), 1u);
}

TEST_F(RenderTest, EffectsChainInComponentOrder) {
  Camera& cam = MakeCamera();
  TestEffect& first = cam.gameObject().AddComponent<TestEffect>();
  TestEffect& second = cam.gameObject().AddComponent<TestEffect>();
  Frame();
  ASSERT_EQ(first.calls.size(), 1u);
  ASSERT_EQ(second.calls.size(), 1u);
  // The image between the two effects must be neither the screen nor the camera's own target, or
  // the first effect would overwrite the picture it is still reading.
  const RenderImage middle = first.calls[0].second;
  EXPECT_NE(middle.id, 0u);
  EXPECT_NE(middle.id, first.calls[0].first.id);
  EXPECT_EQ(second.calls[0].first.id, middle.id);
  EXPECT_EQ(second.calls[0].second.id, 0u);
  EXPECT_EQ(frame().blits.size(), 2u);
}

TEST_F(RenderTest, ABlitOutsideAnEffectIsRefused) {
  MakeCamera();
  Frame();
  // Frame() has returned, so no OnRenderImage is running, and the refusal is observed through the
  // log.
  Graphics::Blit(RenderImage{1, 4, 4}, RenderImage{});
  EXPECT_TRUE(log.Contains("RENDER: Graphics::Blit outside an image effect"));
}
