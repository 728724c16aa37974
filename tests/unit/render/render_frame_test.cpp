// What one frame hands to the back-end: which objects each camera draws, and the light,
// fog and ambient values that reach the shader's uniforms.

#include <cmath>

#include "render_fixture.h"

using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::Pointwise;

namespace {

// Small scenes are built, a frame is run, and the recorded passes, draws and uniforms are compared
// with values worked out by hand. Several tests then change a component or setting and run another
// frame, which shows that the renderer picks up the new value rather than keeping the first. Near
// is used through Pointwise and compares two lists element by element, allowing an absolute
// difference below 1e-4, so that float rounding does not fail a test.
MATCHER(Near, "") { return std::fabs(std::get<0>(arg) - std::get<1>(arg)) < 1e-4f; }

}  // namespace

TEST_F(RenderTest, CullingMasksChooseWhatEachCameraDraws) {
  struct Case {
    int cameraMask;
    int layer;
    bool drawn;
  };
  // An object is drawn when bit 1 << layer is set in the camera's mask. For mask 1 << 13 (8192)
  // and layer 12 (4096) the two share no bit, so nothing is drawn; -1 has every bit set.
  const Case cases[] = {
      {-1, 0, true},                                   // everything
      {-1, 13, true},        {~(1 << 13), 13, false},  // a camera that leaves out the players' bodies
      {~(1 << 13), 0, true}, {1 << 13, 13, true},      // only layer 13
      {1 << 13, 12, false},  {0, 0, false},            // nothing
  };
  for (const Case& c : cases) {
    Camera& cam = MakeCamera({0, 0, -10}, {}, c.cameraMask);
    GameObject& box = MakeBox({0, 0, 0}, c.layer);
    Frame();
    EXPECT_EQ(DrawOf(box) != nullptr, c.drawn) << "mask " << c.cameraMask << " layer " << c.layer;
    // Both objects go and one more frame runs before the next case. A camera left over from this
    // case could otherwise take pass 0, which is the pass DrawOf looks in by default.
    Destroy(cam.gameObject());
    Destroy(box);
    Frame();
  }
}

TEST_F(RenderTest, ObjectsOutsideTheViewAreNotDrawn) {
  // Placed at the origin instead of the default z = -10, so that the box at z = -10 is truly
  // behind the camera and not on top of it.
  MakeCamera({0, 0, 0});
  GameObject& ahead = MakeBox({0, 0, 10});
  GameObject& behind = MakeBox({0, 0, -10});
  // 100 to the side at a depth of 10 is about 84 degrees off the view axis.
  GameObject& farRight = MakeBox({100, 0, 10});
  GameObject& beyondFarPlane = MakeBox({0, 0, 2000});
  Frame();
  EXPECT_NE(DrawOf(ahead), nullptr);
  EXPECT_EQ(DrawOf(behind), nullptr);
  EXPECT_EQ(DrawOf(farRight), nullptr);
  EXPECT_EQ(DrawOf(beyondFarPlane), nullptr);
  EXPECT_EQ(renderer->stats().culled, 3);
}

TEST_F(RenderTest, DisabledCameraRendererAndInactiveObjectDrawNothing) {
  Camera& cam = MakeCamera();
  GameObject& box = MakeBox({0, 0, 0});
  GameObject& hidden = MakeBox({1, 0, 0});
  Frame();
  ASSERT_NE(DrawOf(box), nullptr);

  box.GetComponent<MeshRenderer>()->SetEnabled(false);
  hidden.SetActive(false);
  Frame();
  EXPECT_EQ(DrawOf(box), nullptr);
  EXPECT_EQ(DrawOf(hidden), nullptr);

  cam.SetEnabled(false);
  Frame();
  // With no camera the screen is only cleared.
  ASSERT_EQ(frame().passes.size(), 1u);
  EXPECT_TRUE(frame().passes[0].draws.empty());
}

TEST_F(RenderTest, CamerasDrawInRisingDepth) {
  Camera& overlay = MakeCamera();
  // The overlay is created first but has the higher depth, so creation order would give the wrong
  // result: -1 must come before 5.
  overlay.depth = 5;
  overlay.clearFlags = CameraClearFlags::Depth;
  Camera& world = MakeCamera();
  world.depth = -1;
  Frame();
  ASSERT_EQ(frame().passes.size(), 2u);
  EXPECT_EQ(frame().passes[0].params.camera, world.handle().index);
  EXPECT_EQ(frame().passes[1].params.camera, overlay.handle().index);
  EXPECT_EQ(frame().passes[1].params.clear, CameraClearFlags::Depth);
}

TEST_F(RenderTest, PointAndSpotLightsReachTheDrawsTheyTouch) {
  MakeCamera({0, 0, -20});
  GameObject& near = MakeBox({0, 0, 0});
  GameObject& far = MakeBox({0, 0, 30});
  MakeLight(LightType::Point, {0, 3, 0}, 2.0f, 10, Color{1, 0.5f, 0.25f});
  Light& spot = MakeLight(LightType::Spot, {0, 0, -5}, 3.0f, 50);
  spot.spotAngle = 40;  // along +z: the near box is in its cone
  Frame();

  const render::RecordedDraw* n = DrawOf(near);
  ASSERT_NE(n, nullptr);
  EXPECT_THAT(U(*n, "u_pointCount"), ElementsAre(1));
  // The colour arrives already multiplied by the intensity: 2 × {1, 0.5, 0.25} = {2, 1, 0.5}.
  EXPECT_THAT(U(*n, "u_pointColor[0]"), Pointwise(Near(), std::vector<float>{2, 1, 0.5f}));
  EXPECT_THAT(U(*n, "u_pointPositionRange[0]"), Pointwise(Near(), std::vector<float>{0, 3, 0, 10}));
  EXPECT_THAT(U(*n, "u_spotCount"), ElementsAre(1));
  EXPECT_THAT(U(*n, "u_spotColorCosInner[0]")[0], FloatNear(3, 1e-5f));  // intensity, not 1
  const std::vector<float> dir = U(*n, "u_spotDirectionCosOuter[0]");
  ASSERT_EQ(dir.size(), 4u);
  EXPECT_THAT(std::vector<float>(dir.begin(), dir.begin() + 3), Pointwise(Near(), std::vector<float>{0, 0, 1}));
  // spotAngle is the full width of the cone, while the uniform holds the cosine of half of it: 40
  // / 2 = 20 degrees, about 0.94.
  EXPECT_NEAR(dir[3], std::cos(20 * Mathf::Deg2Rad), 1e-5f);

  // 30 units away: outside the point light's range; still in the spot's cone and range.
  const render::RecordedDraw* f = DrawOf(far);
  ASSERT_NE(f, nullptr);
  EXPECT_THAT(U(*f, "u_pointCount"), ElementsAre(0));
  // The spot stands at z = -5, so the far box is 35 units away, within its range of 50.
  EXPECT_THAT(U(*f, "u_spotCount"), ElementsAre(1));

  // Turned away, the spot no longer reaches either box.
  spot.transform().SetEulerAngles({0, 180, 0});
  Frame();
  EXPECT_THAT(U(*DrawOf(near), "u_spotCount"), ElementsAre(0));
  EXPECT_THAT(U(*DrawOf(far), "u_spotCount"), ElementsAre(0));
}

TEST_F(RenderTest, IntensityZeroOrAnotherLayerLeavesADrawUnlit) {
  MakeCamera();
  GameObject& box = MakeBox({0, 0, 0}, 13);
  Light& off = MakeLight(LightType::Point, {0, 2, 0}, 0, 10);
  Light& masked = MakeLight(LightType::Point, {0, -2, 0}, 1, 10);
  // Clears bit 13, the box's layer. The two lights are left out for different reasons, one by its
  // intensity and one by its mask.
  masked.cullingMask = ~(1 << 13);
  Frame();
  EXPECT_THAT(U(*DrawOf(box), "u_pointCount"), ElementsAre(0));

  off.intensity = 2.4f;  // read every frame, as the flashlight's battery changes it
  Frame();
  // One and not two: the masked light still stays out after the other is switched on.
  EXPECT_THAT(U(*DrawOf(box), "u_pointCount"), ElementsAre(1));
  EXPECT_THAT(U(*DrawOf(box), "u_pointColor[0]"), Pointwise(Near(), std::vector<float>{2.4f, 2.4f, 2.4f}));
}

TEST_F(RenderTest, ADrawGetsItsStrongestLightsUpToTheCap) {
  MakeCamera({0, 0, -20});
  GameObject& box = MakeBox({0, 0, 0});
  // Twelve lights in a ring, each a little brighter than the one before.
  for (int i = 0; i < 12; ++i) {
    // Steps of 30 degrees spread the twelve lights over a full circle around the box. All are 3
    // units from its centre with the same range, so intensity alone decides their ranking.
    const float a = static_cast<float>(i) * 30 * Mathf::Deg2Rad;
    MakeLight(LightType::Point, {3 * std::cos(a), 0, 3 * std::sin(a)}, 0.5f + 0.1f * static_cast<float>(i), 20);
  }
  Frame();
  const render::RecordedDraw* d = DrawOf(box);
  ASSERT_NE(d, nullptr);
  ASSERT_THAT(U(*d, "u_pointCount"), ElementsAre(render::kMaxPointLights));
  // The four dimmest (i = 0..3) are left out; the rest come brightest first.
  for (int k = 0; k < render::kMaxPointLights; ++k) {
    // Slot k holds light 11 - k: slot 0 has i = 11 at 0.5 + 1.1 = 1.6, and slot 7 has i = 4 at
    // 0.9.
    const float expected = 0.5f + 0.1f * static_cast<float>(11 - k);
    EXPECT_NEAR(U(*d, "u_pointColor[" + std::to_string(k) + "]")[0], expected, 1e-5f) << k;
  }
}

TEST_F(RenderTest, FogAndAmbientReachThePassUniforms) {
  MakeCamera();
  GameObject& box = MakeBox({0, 0, 0});
  RenderSettings::SetAmbientLight(Color{0.05f, 0.04f, 0.03f});
  RenderSettings::SetFog(true);
  RenderSettings::SetFogMode(FogMode::ExponentialSquared);
  RenderSettings::SetFogDensity(0.035f);
  RenderSettings::SetFogColor(Color{0.01f, 0.02f, 0.03f});
  Frame();
  const render::RecordedDraw* d = DrawOf(box);
  ASSERT_NE(d, nullptr);
  EXPECT_THAT(U(*d, "u_ambient"), Pointwise(Near(), std::vector<float>{0.05f, 0.04f, 0.03f}));
  // The mode reaches the shader as a number: 3 for exponential squared, 1 for linear and 0 when
  // fog is off.
  EXPECT_THAT(U(*d, "u_fogMode"), ElementsAre(3));
  EXPECT_NEAR(U(*d, "u_fogParams")[0], 0.035f, 1e-6f);
  EXPECT_THAT(U(*d, "u_fogColor"), Pointwise(Near(), std::vector<float>{0.01f, 0.02f, 0.03f}));

  RenderSettings::SetFogMode(FogMode::Linear);
  RenderSettings::SetFogDistances(5, 40);
  Frame();
  EXPECT_THAT(U(*DrawOf(box), "u_fogMode"), ElementsAre(1));
  // The three values are density, start and end. The density set earlier is still passed along in
  // linear mode.
  EXPECT_THAT(U(*DrawOf(box), "u_fogParams"), Pointwise(Near(), std::vector<float>{0.035f, 5, 40}));

  RenderSettings::SetFog(false);
  Frame();
  // The mode was last set to Linear, so the 0 comes from the fog switch alone.
  EXPECT_THAT(U(*DrawOf(box), "u_fogMode"), ElementsAre(0));
}

TEST_F(RenderTest, MaterialColourEmissionAndUnlitShaderReachTheDraw) {
  MakeCamera();
  Material glow(Color{0.2f, 0.3f, 0.4f, 1});
  glow.emission = Color{1, 0, 0};
  GameObject& lit = MakeBox({0, 0, 0}, 0, glow);
  GameObject& sign = MakeBox({2, 0, 0}, 0, Material::Unlit(Color{0, 1, 0}));
  MakeLight(LightType::Point, {0, 2, 0}, 1, 10);
  Frame();
  const render::RecordedDraw* d = DrawOf(lit);
  ASSERT_NE(d, nullptr);
  EXPECT_THAT(U(*d, "u_color"), Pointwise(Near(), std::vector<float>{0.2f, 0.3f, 0.4f, 1}));
  EXPECT_THAT(U(*d, "u_emission"), Pointwise(Near(), std::vector<float>{1, 0, 0}));
  const render::RecordedDraw* s = DrawOf(sign);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->call.surface.shader, render::SurfaceShader::Unlit);
  // The point light is under 3 units from the sign and reaches 10, so the missing uniform is due
  // to the shader and not to distance. Looking for the key also tells an unset uniform apart from
  // a count of 0.
  EXPECT_EQ(s->uniforms.count("u_pointCount"), 0u) << "an unlit draw sets no lights";

  // A skin change shows on the next frame.
  lit.GetComponent<MeshRenderer>()->SetMaterial(Material(Color{1, 1, 1}));
  Frame();
  EXPECT_THAT(U(*DrawOf(lit), "u_color"), Pointwise(Near(), std::vector<float>{1, 1, 1, 1}));
}

TEST_F(RenderTest, LabelsAreDrawnByTheCamerasThatSeeTheirLayer) {
  Camera& cam = MakeCamera();
  GameObject& go = GameObject::Create("Nick");
  go.SetLayer(13);
  TextMesh& label = go.AddComponent<TextMesh>();
  label.text = "Ab c";
  label.faceCamera = true;
  Frame();
  ASSERT_EQ(frame().passes.size(), 1u);
  EXPECT_EQ(renderer->stats().textQuads, 3) << "one quad per visible glyph, none for the space";
  // Each quad is two triangles of three vertices, so 3 quads make 18.
  EXPECT_EQ(frame().passes[0].textVertices, 18u);

  label.text = "Привет\nмир";  // Cyrillic has its own glyphs in the atlas
  Frame();
  // Six letters and three, with no quad for the line break. Each Cyrillic letter takes two bytes
  // in UTF-8, so counting bytes would give a larger number.
  EXPECT_EQ(renderer->stats().textQuads, 9);

  cam.cullingMask = ~(1 << 13);
  Frame();
  EXPECT_EQ(renderer->stats().textQuads, 0);
  EXPECT_EQ(frame().passes[0].textVertices, 0u);
}

TEST_F(RenderTest, WorldToScreenKeepsRightOnTheRightAndUpAbove) {
  // Camera at the origin looking along +z; 1280x720 screen (the headless default).
  Camera& cam = MakeCamera({0, 0, 0});
  const Vec3 centre = cam.WorldToScreenPoint({0, 0, 10});
  EXPECT_NEAR(centre.x, 640, 0.01f);
  EXPECT_NEAR(centre.y, 360, 0.01f);
  // z is the distance in front of the camera in world units, not a normalised depth.
  EXPECT_NEAR(centre.z, 10, 1e-4f);
  EXPECT_GT(cam.WorldToScreenPoint({1, 0, 10}).x, 640);
  // Screen y grows upwards, so a point above the axis gets a value over half the height.
  EXPECT_GT(cam.WorldToScreenPoint({0, 1, 10}).y, 360);

  // Turned 90 degrees about y, it looks along +x and +z is on its left.
  cam.transform().SetEulerAngles({0, 90, 0});
  const Vec3 ahead = cam.WorldToScreenPoint({10, 0, 0});
  EXPECT_NEAR(ahead.x, 640, 0.01f);
  EXPECT_LT(cam.WorldToScreenPoint({10, 0, 1}).x, 640);
}
