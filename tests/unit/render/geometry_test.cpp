// The generated meshes, textures and the label text's UTF-8: what the GL side relies
// on without checking.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/render/font.h"
#include "engine/render/meshes.h"
#include "engine/render/textures.h"

using render::Bounds;
using render::MeshData;
using render::MeshOf;

namespace {

// Checks generated geometry, texture pixels and text layout directly, with no window or graphics
// context. Meshes are tested by arithmetic on their own vertices: winding against normals, bounds
// against stated sizes. Textures are compared pixel for pixel, and text is decoded and laid out
// from short strings whose result is known. The two small helpers turn a vertex's raw arrays into
// vectors for that arithmetic.
Vec3 P(const render::Vertex& v) { return {v.position[0], v.position[1], v.position[2]}; }
Vec3 N(const render::Vertex& v) { return {v.normal[0], v.normal[1], v.normal[2]}; }

}  // namespace

// Back faces are culled, so a triangle wound the wrong way is a hole in the world.
TEST(Meshes, EveryTriangleFacesOutAlongItsNormals) {
  for (MeshKind kind : {MeshKind::Box, MeshKind::Plane, MeshKind::Quad, MeshKind::Sphere, MeshKind::Capsule,
                        MeshKind::Cylinder, MeshKind::Crewmate}) {
    const MeshData& m = MeshOf(kind);
    ASSERT_FALSE(m.indices.empty()) << static_cast<int>(kind);
    ASSERT_EQ(m.indices.size() % 3, 0u);
    int wrong = 0, degenerate = 0;
    for (size_t i = 0; i < m.indices.size(); i += 3) {
      const auto& a = m.vertices.at(m.indices[i]);
      const auto& b = m.vertices.at(m.indices[i + 1]);
      const auto& c = m.vertices.at(m.indices[i + 2]);
      // The winding gives the face its direction. With a at the origin, b at (0, 0, 1) and c at
      // (1, 0, 0), the cross product is (0, 1, 0), so the triangle faces up.
      const Vec3 face = Vec3::Cross(P(b) - P(a), P(c) - P(a));
      // A triangle with almost no area has no usable direction, so it is counted apart and not
      // judged as wrongly wound.
      if (face.sqrMagnitude() < 1e-14f) {
        ++degenerate;
        continue;
      }
      // Summing the three normals suits curved surfaces, where each corner points a little
      // differently; the face need only agree with their general direction.
      if (Vec3::Dot(face, N(a) + N(b) + N(c)) <= 0) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "mesh kind " << static_cast<int>(kind);
    EXPECT_EQ(degenerate, 0) << "mesh kind " << static_cast<int>(kind);
  }
}

TEST(Meshes, PrimitivesHaveTheirDocumentedSizes) {
  // Sizes are full extents, not half ones.
  struct Case {
    MeshKind kind;
    Vec3 size;
  };
  const Case cases[] = {{MeshKind::Box, {1, 1, 1}},        {MeshKind::Plane, {10, 0, 10}},
                        {MeshKind::Quad, {1, 1, 0}},       {MeshKind::Sphere, {1, 1, 1}},
                        {MeshKind::Capsule, {1, 2, 1}},    {MeshKind::Cylinder, {1, 2, 1}},
                        {MeshKind::Crewmate, {0.9f, 2, 0}}};
  for (const Case& c : cases) {
    const Bounds& b = render::LocalBoundsOf(c.kind);
    const Vec3 size = b.max - b.min;
    EXPECT_NEAR(size.x, c.size.x, 0.02f) << static_cast<int>(c.kind);
    EXPECT_NEAR(size.y, c.size.y, 0.02f) << static_cast<int>(c.kind);
    // The figure's depth in the table is only a filler, so its z is left out of the comparison.
    if (c.kind != MeshKind::Crewmate) {
      EXPECT_NEAR(size.z, c.size.z, 0.02f) << static_cast<int>(c.kind);
    }
    EXPECT_NEAR(b.center().y, 0, 0.02f) << "centred on the pivot";
  }
  // The plane and the quad face where their documentation says.
  EXPECT_GT(N(MeshOf(MeshKind::Plane).vertices[0]).y, 0.99f);
  // The quad looks towards -z, so a viewer on its negative side sees it.
  EXPECT_LT(N(MeshOf(MeshKind::Quad).vertices[0]).z, -0.99f);
}

TEST(Meshes, TheFiguresVisorKeepsItsOwnColour) {
  const MeshData& m = MeshOf(MeshKind::Crewmate);
  int visor = 0, body = 0;
  // An alpha of 255 marks a visor vertex, and any other value counts as body.
  for (const auto& v : m.vertices) (v.color[3] == 255 ? visor : body) += 1;
  EXPECT_GT(visor, 0);
  EXPECT_GT(body, visor);
  // The visor is on the front (+z) of the figure.
  float visorZ = 0;
  for (const auto& v : m.vertices)
    if (v.color[3] == 255) visorZ += v.position[2];
  EXPECT_GT(visorZ / static_cast<float>(visor), 0.2f);
}

TEST(Textures, AreRepeatableAndHalvedByTheQualityLimit) {
  const Texture bricks = Texture::Procedural(TextureKind::Bricks, 64, 9);
  const auto full = render::MakeTexture(bricks, 0);
  EXPECT_EQ(full.width, 64);
  EXPECT_EQ(full.pixels, render::MakeTexture(bricks, 0).pixels);
  EXPECT_NE(full.pixels, render::MakeTexture(Texture::Procedural(TextureKind::Noise, 64, 9), 0).pixels);
  // Each step of the limit halves the width: 64, 32, 16. Eight steps would leave nothing, so the
  // next check meets the lower bound.
  EXPECT_EQ(render::MakeTexture(bricks, 2).width, 16);
  EXPECT_EQ(render::MakeTexture(bricks, 8).width, 4) << "never below 4 texels";

  // A displacement map is centred on "no displacement".
  const auto disp = render::MakeTexture(Texture::Procedural(TextureKind::Displacement, 64, 1), 0);
  double sum = 0;
  // Stepping by four bytes reads the first channel of each texel. The sum is then divided by the
  // number of texels and by 255, which puts the mean on a scale from 0 to 1.
  for (size_t i = 0; i < disp.pixels.size(); i += 4) sum += disp.pixels[i];
  EXPECT_NEAR(sum / (disp.pixels.size() / 4) / 255.0, 0.5, 0.1);
}

TEST(LabelText, Utf8DecodesAndSurvivesBrokenBytes) {
  struct Case {
    std::string text;
    std::vector<uint32_t> codepoints;
  };
  // The three-byte case joins 2, 02 and 2c, the payload bits of its bytes, into 0x20ac. Some
  // strings are written in two pieces because "a" is a hex digit and would otherwise be read as
  // part of the escape before it.
  const Case cases[] = {
      {"Ab", {'A', 'b'}},
      {"Я ñ", {0x42f, ' ', 0xf1}},
      {"\xe2\x82\xac", {0x20ac}},
      {"\xd0", {0xfffd}},  // cut short
      {"\xff"
       "a",
       {0xfffd, 'a'}},  // not a lead byte
      {"\xd0"
       "a",
       {0xfffd, 'a'}},  // lead byte without its follower
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> got;
    // The decoder moves `i` on by itself. It has to advance on broken input too, or this loop
    // would never end, and it must not swallow the sound byte after a bad one.
    for (size_t i = 0; i < c.text.size();) got.push_back(render::NextCodepoint(c.text, i));
    EXPECT_EQ(got, c.codepoints) << c.text;
  }
}

TEST(LabelText, LinesAlignWithinTheBlock) {
  auto font = render::Font::Load(render::DefaultFontFile());
  ASSERT_NE(font, nullptr);
  std::vector<render::GlyphQuad> left, right;
  const Vec2 size = font->Layout("WWWW\ni", 1, TextAlignment::Left, left);
  font->Layout("WWWW\ni", 1, TextAlignment::Right, right);
  // The line break makes no quad, so four W's and one i give five, and index 4 is the i.
  ASSERT_EQ(left.size(), 5u);
  // Two lines at size 1 make a block 2 high.
  EXPECT_NEAR(size.y, 2, 1e-5f);
  EXPECT_GT(size.x, 1.0f);
  // The short second line starts at the left edge in one and ends at the right in the other.
  EXPECT_LT(left[4].x0, 0.2f);
  EXPECT_GT(right[4].x1, size.x - 0.2f);
  // Here y grows upwards, so the top of the i must lie under the bottom of the first W.
  EXPECT_LT(left[4].y1, left[0].y0) << "the second line is below the first";
}
