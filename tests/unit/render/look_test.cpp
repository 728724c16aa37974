// The film look as the quality level allows it, the flashlight's dimmer and the
// brightness option as they reach the shaders, and props that keep their own texture
// coordinates while batched.

#include "render_fixture.h"

namespace {

// Frames are run under changing quality, brightness, dimmer and material settings, and the
// recorded draws show what each setting leaves in the uniforms. The film look travels in the
// u_grade values of ordinary draws, so a blit appears only once an image effect joins the camera.
// Single objects are looked up with DrawOf, but the static props are batched and have to be read
// from the pass's draw list.
class Glitchy final : public ImageEffect {
 public:
  Material material = Material::WithShader("Glitch");
  void OnRenderImage(const RenderImage& source, const RenderImage& destination) override {
    Graphics::Blit(source, destination, material);
  }
};

// Keeps the names in blit order, so one comparison checks both how many blits ran and which shader
// each used.
std::vector<std::string> Shaders(const render::RecordedFrame& f) {
  std::vector<std::string> out;
  for (const auto& b : f.blits) out.push_back(b.shader);
  return out;
}

}  // namespace

TEST_F(RenderTest, TheFilmLookIsShadedIntoThePassAsTheEffectsQualityAllows) {
  Camera& cam = MakeCamera();
  GameObject& box = MakeBox({0, 0, 0});
  Material glow = Material::WithShader("Halo");
  glow.emission = Color{1, 0.8f, 0.5f};
  GameObject& halo = MakeBox({0, 0, -2}, 0, glow);  // nearer than the box, drawn after it
  PostProcessing& post = cam.gameObject().AddComponent<PostProcessing>();
  post.lowHealth = 0.4f;
  struct Case {
    int quality;
    bool graded;
    bool glows;
  };
  // The order of the cases matters: the last one leaves the quality at 2, and the seed, glitch and
  // halo checks after the loop depend on it.
  for (const Case& c : {Case{0, false, false}, Case{1, true, false}, Case{2, true, true}}) {
    SCOPED_TRACE(c.quality);
    QualitySettings::SetEffectsQuality(c.quality);
    Frame();
    EXPECT_TRUE(frame().blits.empty()) << "no pass of its own";
    EXPECT_EQ(frame().passes.at(0).params.target.id, 0u);
    const render::RecordedDraw* d = DrawOf(box);
    ASSERT_NE(d, nullptr);
    const std::vector<float> grade = U(*d, "u_grade");
    ASSERT_EQ(grade.size(), 4u);
    EXPECT_FLOAT_EQ(grade[0], c.graded ? 1.0f : 0.0f) << "grain";
    EXPECT_FLOAT_EQ(grade[2], c.graded ? 0.4f : 0.0f) << "low health";
    EXPECT_EQ(DrawOf(halo) != nullptr, c.glows);
    if (c.glows) {
      // DrawOf returns a pointer into this same list, so equal addresses mean the halo is the last
      // draw. It stands at z = -2, nearer the camera at z = -10 than the box at 0, so sorting by
      // distance alone from front to back would put it first.
      EXPECT_EQ(&frame().passes[0].draws.back(), DrawOf(halo)) << "glows go on after everything solid";
      EXPECT_EQ(DrawOf(halo)->call.surface.shader, render::SurfaceShader::Halo);
    }
  }
  // Each frame a new grain.
  Frame();
  const float seed = U(*DrawOf(box), "u_gradeSeed")[0];
  Frame();
  EXPECT_NE(U(*DrawOf(box), "u_gradeSeed")[0], seed);

  // The damage glitch still takes the camera's picture, film look and all.
  Glitchy& glitch = cam.gameObject().AddComponent<Glitchy>();
  Frame();
  EXPECT_EQ(Shaders(frame()), (std::vector<std::string>{"Glitch"}));
  EXPECT_FLOAT_EQ(U(*DrawOf(box), "u_grade")[0], 1.0f);
  glitch.SetEnabled(false);
  post.SetEnabled(false);
  Frame();
  EXPECT_FLOAT_EQ(U(*DrawOf(box), "u_grade")[0], 0.0f);
  // The quality is still 2 here, so it is the disabled component alone that removes the halo.
  EXPECT_EQ(DrawOf(halo), nullptr) << "no film look, no glows";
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
  // Copied after the texture is set, so both materials share one texture and differ only in
  // worldMapping; that flag alone must keep the batches apart.
  Material wall = crate;
  wall.worldMapping = true;
  for (const Material* m : {&crate, &wall}) {
    GameObject& go = MakeBox({m == &crate ? -2.0f : 2.0f, 0, 0}, 0, *m);
    go.GetComponent<MeshRenderer>()->SetStatic(true);
  }
  Frame();
  std::vector<render::TextureMapping> mappings;
  for (const auto& d : frame().passes.at(0).draws) mappings.push_back(d.call.surface.mapping);
  // The order of the two batches is left open; only one draw for each mapping is required.
  EXPECT_THAT(mappings, ::testing::UnorderedElementsAre(render::TextureMapping::Mesh, render::TextureMapping::World))
      << "two batches: the same texture laid two ways";
}
