#pragma once
// What the renderer's front-end hands to a back-end: meshes and textures to keep, and
// per frame a list of passes (one per camera) with their draws, text and image-effect
// blits. The OpenGL back-end turns them into GL calls; the recording back-end keeps
// them for tests; a headless run has no back-end at all.
//
// Positions, directions and matrices are in the game's world space; the pass's
// view-projection matrix already turns them into GL clip space.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/render.h"

namespace render {

// Column-major, as GL wants it.
struct Mat4 {
  std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
struct Mat3 {
  std::array<float, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};
};

struct Vertex {
  float position[3];
  float normal[3];
  float uv[2];
  // rgb and a mix weight: the surface colour is mix(material colour, rgb, a), so a
  // figure can carry a fixed-colour visor on a body that takes the material's colour.
  uint8_t color[4];
};
static_assert(sizeof(Vertex) == 36);

struct MeshData {
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;  // triangles; Cross(b - a, c - a) points out of the surface
};

struct TextVertex {
  float position[3];
  float uv[2];
  float color[4];
};

enum class PixelFormat : uint8_t { Rgba8, R8 };

struct TextureData {
  int width = 0;
  int height = 0;
  PixelFormat format = PixelFormat::Rgba8;
  bool repeat = true;
  bool mipmaps = true;
  std::vector<uint8_t> pixels;
};

using MeshId = uint32_t;     // 0: none
using TextureId = uint32_t;  // 0: none

inline constexpr int kMaxPointLights = 8;
inline constexpr int kMaxSpotLights = 2;

// The lights one draw receives, already multiplied by their intensities.
struct LightSet {
  int pointCount = 0;
  int spotCount = 0;
  int directionalCount = 0;
  Vec4 pointPositionRange[kMaxPointLights];  // xyz position, w range
  Vec3 pointColor[kMaxPointLights];
  Vec4 spotPositionRange[kMaxSpotLights];
  Vec4 spotDirectionCosOuter[kMaxSpotLights];  // xyz unit direction, w cos(half angle)
  Vec4 spotColorCosInner[kMaxSpotLights];      // rgb colour, w cos of the bright core
  Vec3 directionalDirection;                   // towards where the light shines
  Vec3 directionalColor;
};

// Halo: added onto the picture after everything solid (platform/render.h's "Halo").
enum class SurfaceShader : uint8_t { Lit, Unlit, Halo };
enum class TextureMapping : uint8_t { None = 0, World = 1, Mesh = 2 };

struct SurfaceParams {
  SurfaceShader shader = SurfaceShader::Lit;
  Color color = Color::white();
  Color emission = Color::black();
  TextureId texture = 0;
  TextureMapping mapping = TextureMapping::None;
  float textureScale = 1;
};

struct DrawCall {
  MeshId mesh = 0;
  Mat4 model;
  Mat3 normalMatrix;
  SurfaceParams surface;
  LightSet lights;
  float distance = 0;   // from the camera, for sorting
  uint32_t source = 0;  // handle index of the renderer, or batch number + 1 << 31
  int layer = 0;
};

struct PassParams {
  RenderImage target;              // the screen (id 0) or an offscreen picture
  int viewport[4] = {0, 0, 0, 0};  // x, y, width, height in the target's pixels
  CameraClearFlags clear = CameraClearFlags::SolidColor;
  int samples = 0;  // anti-aliasing; 0 or 1: none
  Color background = Color::black();
  Mat4 viewProjection;
  Vec3 cameraPosition;
  Color ambient = Color::black();
  bool fog = false;
  FogMode fogMode = FogMode::ExponentialSquared;
  Color fogColor = Color::black();
  float fogDensity = 0;
  float fogStart = 0;
  float fogEnd = 0;
  uint32_t camera = 0;  // handle index of the camera
  float exposure = 1;   // QualitySettings::brightness
  Vec4 grade;           // the film look: grain, vignette, low health, pulse; zero for none
  float gradeSeed = 0;  // the grain's pattern this frame
};

// The named parameters of an image-effect material, textures resolved.
struct EffectParam {
  const Material::Param* param = nullptr;
  TextureId texture = 0;
};

struct BlitParams {
  RenderImage source;
  RenderImage destination;
  int viewport[4] = {0, 0, 0, 0};       // where on the destination
  const std::string* shader = nullptr;  // null: plain copy
  std::span<const EffectParam> params;
};

class RenderBackend {
 public:
  virtual ~RenderBackend() = default;

  virtual MeshId CreateMesh(const MeshData& data) = 0;
  virtual void DestroyMesh(MeshId mesh) = 0;
  virtual TextureId CreateTexture(const TextureData& data) = 0;
  virtual void DestroyTexture(TextureId texture) = 0;

  virtual void BeginFrame(int width, int height) = 0;
  // An offscreen picture for this frame; pictures are pooled, so the same ids come
  // back next frame.
  virtual RenderImage AcquireImage(int width, int height) = 0;
  virtual void BeginPass(const PassParams& pass) = 0;
  virtual void Draw(const DrawCall& draw) = 0;
  virtual void DrawText(std::span<const TextVertex> vertices, TextureId atlas) = 0;
  virtual void EndPass() = 0;
  virtual void Blit(const BlitParams& blit) = 0;
  // The finished screen, rows bottom to top, before it is shown.
  virtual bool ReadScreen(std::vector<uint8_t>& rgba, int& width, int& height) = 0;
  virtual void EndFrame() = 0;
};

}  // namespace render
