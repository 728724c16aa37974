// The film look's passes as the quality level allows them, the flashlight's dimmer and
// the brightness option as they reach the shaders, and props that keep their own texture
// coordinates while batched.

#include "render_fixture.h"

namespace {

class Glitchy final : public ImageEffect {
 public:
  Material material = Material::WithShader("Glitch");
  void OnRenderImage(const RenderImage& source, const RenderImage& destination) override {
    Graphics::Blit(source, destination, material);
  }
};

std::vector<std::string> Shaders(const render::RecordedFrame& f) {
  std::vector<std::string> out;
  for (const auto& b : f.blits) out.push_back(b.shader);
  return out;
}

}  // namespace

TEST_F(RenderTest, TheFilmLookDrawsWhatTheEffectsQualityAllowsAfterTheCamerasOwnEffects) {
  Camera& cam = MakeCamera();
  MakeBox({0, 0, 0});
  PostProcessing& post = cam.gameObject().AddComponent<PostProcessing>();
  post.lowHealth = 0.4f;
  struct Case {
    int quality;
    std::vector<std::string> shaders;
  };
  for (const Case& c : {Case{0, {}}, Case{1, {"PostLite"}}, Case{2, {"BloomDown", "BloomBlur", "Post"}}}) {
    SCOPED_TRACE(c.quality);
    QualitySettings::SetEffectsQuality(c.quality);
    Frame();
    EXPECT_EQ(Shaders(frame()), c.shaders);
    const RenderImage target = frame().passes.at(0).params.target;
    EXPECT_EQ(target.id != 0, c.quality > 0) << "offscreen only when there is something to do";
    if (c.quality == 0) continue;
    const render::RecordedBlit& last = frame().blits.back();
    EXPECT_EQ(last.source.id, target.id);
    EXPECT_EQ(last.destination.id, 0u) << "the film look ends on the screen";
    EXPECT_FLOAT_EQ(last.floats.at("u_lowHealth").x, 0.4f);
    EXPECT_FLOAT_EQ(last.floats.at("u_bloom").x, c.quality == 2 ? 1.0f : 0.0f);
    if (c.quality == 2) {
      EXPECT_EQ(frame().blits[0].destination.width, 1280 / 4) << "the bloom works on a quarter of the size";
      EXPECT_EQ(frame().blits[1].destination.id, frame().blits[0].destination.id + 1);
    }
  }

  // The damage glitch comes first and the film look takes its picture.
  Glitchy& glitch = cam.gameObject().AddComponent<Glitchy>();
  QualitySettings::SetEffectsQuality(1);
  Frame();
  EXPECT_EQ(Shaders(frame()), (std::vector<std::string>{"Glitch", "PostLite"}));
  EXPECT_NE(frame().blits[0].destination.id, 0u);
  EXPECT_EQ(frame().blits[1].source.id, frame().blits[0].destination.id);
  post.SetEnabled(false);
  Frame();
  EXPECT_EQ(Shaders(frame()), (std::vector<std::string>{"Glitch"}));
  EXPECT_EQ(frame().blits[0].destination.id, 0u);
  glitch.SetEnabled(false);
  QualitySettings::SetEffectsQuality(2);
}

TEST_F(RenderTest, TheDimmerIsALookOnTopOfTheIntensityAndBrightnessIsTheExposure) {
  MakeCamera();
  GameObject& box = MakeBox({0, 0, 0});
  Light& torch = MakeLight(LightType::Spot, {0, 0, -5}, 2, 30);
  torch.dimmer = 0.25f;
  QualitySettings::SetBrightness(1.5f);
  Frame();
  const render::RecordedDraw* d = DrawOf(box);
  ASSERT_NE(d, nullptr);
  EXPECT_FLOAT_EQ(U(*d, "u_spotColorCosInner[0]")[0], 0.5f) << "2 × 0.25";
  EXPECT_FLOAT_EQ(torch.intensity, 2) << "the game's value is left alone";
  EXPECT_FLOAT_EQ(U(*d, "u_exposure")[0], 1.5f);
  torch.dimmer = 0;
  Frame();
  EXPECT_EQ(DrawOf(box)->call.lights.spotCount, 0) << "a light dimmed to nothing lights nothing";
  QualitySettings::SetBrightness(1);
}

TEST_F(RenderTest, APropsTextureKeepsItsMeshCoordinatesWhenBatched) {
  MakeCamera();
  Material crate(Color::white());
  crate.mainTexture = Texture::Procedural(TextureKind::CrateSide, 32, 1);
  crate.worldMapping = false;
  Material wall = crate;
  wall.worldMapping = true;
  for (const Material* m : {&crate, &wall}) {
    GameObject& go = MakeBox({m == &crate ? -2.0f : 2.0f, 0, 0}, 0, *m);
    go.GetComponent<MeshRenderer>()->SetStatic(true);
  }
  Frame();
  std::vector<render::TextureMapping> mappings;
  for (const auto& d : frame().passes.at(0).draws) mappings.push_back(d.call.surface.mapping);
  EXPECT_THAT(mappings, ::testing::UnorderedElementsAre(render::TextureMapping::Mesh, render::TextureMapping::World))
      << "two batches: the same texture laid two ways";
}
