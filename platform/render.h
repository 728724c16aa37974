#pragma once
// What the player sees: cameras, lights, meshes with materials, 3D text labels, image
// effects on a camera, the scene's fog and ambient light, and the display and quality
// settings. A headless run keeps every value here and draws nothing, so game logic that
// reads or writes them behaves the same with and without a window.
//
// Units and axes are the game's (y up, z forward, left-handed); the renderer converts.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.h"
#include "platform/scene.h"

namespace render_detail {
struct Access;  // the renderer's door into the private state below
}

struct Vec4 {
  float x = 0, y = 0, z = 0, w = 0;

  constexpr Vec4() = default;
  constexpr Vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  constexpr Vec4(Vec3 v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}
  constexpr bool operator==(const Vec4&) const = default;
};

// ---------------------------------------------------------------------------
// Textures and materials

// Textures are made in code from a recipe; the same recipe gives the same texels.
enum class TextureKind : uint8_t {
  None = 0,
  Checker,       // two-tone squares, 8 per side
  Noise,         // value noise in grey
  Bricks,        // mortar lines and rows of bricks
  Tiles,         // square floor tiles with grout
  Stripes,       // hazard-style diagonal stripes
  Displacement,  // smooth noise in red and green around 0.5: a displacement map for effects
  // The station's surfaces, each laid out for world mapping at textureScale = 1/48 (one
  // repeat every 48 units; walls are 40 high) unless it says otherwise.
  WallPanels,     // bolted panels of uneven widths, a kick plate, a conduit band, seams
  FloorGrating,   // diamond-plate walkways beside an open grate with dark gaps
  CeilingPanels,  // square ceiling tiles, dark seams, a vent grille here and there
  DoorPlate,      // a heavy door: steel plate, centre seam, hazard bands top and bottom (mesh mapping)
  Screen,         // a console screen: rows of glowing text and a trace (mesh mapping; mostly for emission)
  CrateSide,      // a ribbed cargo crate side with a frame and a stencil block (mesh mapping)
  LockerFront,    // a locker door: vent slats at the top, a handle, a frame (mesh mapping)
};

struct Texture {
  TextureKind kind = TextureKind::None;
  int size = 64;  // texels per side at full quality (QualitySettings halves it)
  uint32_t seed = 1;

  static Texture Procedural(TextureKind kind, int size = 64, uint32_t seed = 1) { return {kind, size, seed}; }
  explicit operator bool() const { return kind != TextureKind::None; }
  constexpr bool operator==(const Texture&) const = default;
};

// A material is a value: copy it into as many renderers as should look alike. The
// shader names the program: "Standard" (lit), "Unlit", "Halo" (a glow added onto the
// picture, brightest where the mesh faces the eye, in the emission's colour; drawn only
// with PostProcessing at effects quality 2), or an image-effect shader ("Glitch",
// "Copy") for Graphics::Blit. Named parameters are what image-effect shaders
// read as uniforms of the same name.
class Material {
 public:
  Material() = default;
  explicit Material(Color c) : color(c) {}
  static Material WithShader(std::string_view shaderName);
  static Material Unlit(Color c);

  std::string shader = "Standard";
  Color color = Color::white();
  // Added after lighting: shows in the dark. A textured material's emission is
  // multiplied by the texture too, so a screen glows in its own pattern.
  Color emission = Color::black();
  Texture mainTexture;  // multiplies `color`
  // Static renderers lay the texture along each surface's main axis in world units,
  // `textureScale` repeats per unit, so merged walls of any length keep square texels;
  // other renderers use the mesh's own coordinates (once across each face).
  float textureScale = 0.25f;
  // False keeps the mesh's own coordinates on a static renderer too: a prop whose faces
  // each show the whole texture (a crate's side, a locker's door), batched all the same.
  bool worldMapping = true;

  void SetFloat(std::string_view name, float value);
  void SetVector(std::string_view name, Vec4 value);
  void SetTexture(std::string_view name, const Texture& texture);
  bool HasProperty(std::string_view name) const;
  float GetFloat(std::string_view name) const;  // 0 when not set
  Vec4 GetVector(std::string_view name) const;  // zero when not set
  Texture GetTexture(std::string_view name) const;

  enum class ParamKind : uint8_t { Float, Vector, Texture };
  struct Param {
    std::string name;
    ParamKind kind = ParamKind::Float;
    Vec4 value;
    Texture texture;
  };
  // In the order they were first set.
  const std::vector<Param>& parameters() const { return params_; }

 private:
  Param& Slot(std::string_view name, ParamKind kind);
  std::vector<Param> params_;
};

// ---------------------------------------------------------------------------
// Meshes

// Generated meshes, sized as a game engine's primitives: Box 1×1×1, Sphere of diameter 1,
// Capsule and Cylinder 2 high with radius 0.5, Plane 10×10 facing up, Quad 1×1 facing -z,
// Crewmate a figure 2 high built from primitives (body, visor, backpack, legs), facing +z.
// All are centred on their pivot.
enum class MeshKind : uint8_t { None = 0, Box, Plane, Quad, Sphere, Capsule, Cylinder, Crewmate };

class MeshFilter final : public Component {
 public:
  MeshFilter() = default;
  explicit MeshFilter(MeshKind kind) : mesh_(kind) {}
  MeshKind mesh() const { return mesh_; }
  void SetMesh(MeshKind kind);

 private:
  friend struct render_detail::Access;
  MeshKind mesh_ = MeshKind::None;
  uint32_t version_ = 1;
};

// Draws the MeshFilter of its object with its material. A static renderer promises that
// its object does not move, so the renderer merges it with its neighbours into a few
// large draws; moving one anyway works but rebuilds its batch.
class MeshRenderer final : public Component {
 public:
  MeshRenderer() = default;
  explicit MeshRenderer(Material material) : material_(std::move(material)) {}

  const Material& material() const { return material_; }
  void SetMaterial(Material material);
  // Writes straight into the material; call MaterialChanged() after changing a static one.
  Material& mutableMaterial() { return material_; }
  void MaterialChanged();

  bool isStatic() const { return static_; }
  void SetStatic(bool value);

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend struct render_detail::Access;
  Material material_;
  bool static_ = false;
  uint32_t version_ = 1;
  uint32_t slot_ = ~0u;  // place in the renderer's list
};

// Adds a MeshFilter and a MeshRenderer to `object`.
MeshRenderer& AddMeshRenderer(GameObject& object, MeshKind kind, const Material& material = {});
// A new object with a mesh, as a child of `parent` when given.
GameObject& CreatePrimitive(MeshKind kind, std::string name, const Material& material = {},
                            Transform* parent = nullptr);

// ---------------------------------------------------------------------------
// Cameras and lights

enum class CameraClearFlags : uint8_t { SolidColor = 0, Depth = 1, Nothing = 2 };

// Draws the layers of its culling mask from its object's position, looking along its
// forward axis. Enabled cameras draw in rising `depth`; a later camera draws over the
// earlier ones in its viewport `rect` (fractions of the screen, origin bottom-left).
class Camera final : public Component {
 public:
  float fieldOfView = 60;  // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  int cullingMask = -1;  // bit n set: draws objects on layer n
  float depth = 0;
  CameraClearFlags clearFlags = CameraClearFlags::SolidColor;
  Color backgroundColor = Color::black();
  Vec4 rect{0, 0, 1, 1};  // x, y, width, height

  bool DrawsLayer(int layer) const { return layer >= 0 && layer < 32 && ((cullingMask >> layer) & 1) != 0; }
  float aspect() const;  // of its viewport on the screen
  // Screen pixels (origin bottom-left) and the distance in front of the camera in z.
  Vec3 WorldToScreenPoint(Vec3 world) const;

  // The first enabled camera on an active object tagged "MainCamera", or nullptr.
  static Camera* main();

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend struct render_detail::Access;
  uint32_t slot_ = ~0u;
};

enum class LightType : uint8_t { Spot = 0, Directional = 1, Point = 2 };

// Brightness is linear in `intensity`: a surface facing a light at intensity 2 is lit
// twice as much as at 1 (before the picture saturates). Point and spot lights fade to
// nothing at `range`; a spot lights a cone of `spotAngle` degrees (full width) along its
// object's forward axis.
class Light final : public Component {
 public:
  LightType type = LightType::Point;
  Color color = Color::white();
  float intensity = 1;
  // A look on top of `intensity` (a failing battery's flicker): the renderer lights with
  // intensity × dimmer, while game rules go on reading and writing `intensity` alone.
  float dimmer = 1;
  float range = 10;
  float spotAngle = 30;
  int cullingMask = -1;  // layers it lights

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend struct render_detail::Access;
  uint32_t slot_ = ~0u;
};

// ---------------------------------------------------------------------------
// Text labels in the world (nicknames, markers). UTF-8; Latin and Cyrillic.

enum class TextAnchor : uint8_t {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};
enum class TextAlignment : uint8_t { Left, Center, Right };

// Drawn unlit and without fog, so a label reads in the dark; hidden objects behind
// walls hide it. One line of text is `characterSize` units high in the object's space;
// the text faces the object's -z (a camera looking along the object's forward axis
// reads it) unless `faceCamera` turns it towards each camera.
class TextMesh final : public Component {
 public:
  std::string text;
  Color color = Color::white();
  float characterSize = 1;
  float lineSpacing = 1;
  TextAnchor anchor = TextAnchor::MiddleCenter;
  TextAlignment alignment = TextAlignment::Center;
  bool faceCamera = false;

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend struct render_detail::Access;
  uint32_t slot_ = ~0u;
};

// ---------------------------------------------------------------------------
// Image effects

// A picture the renderer drew: the camera's image or the screen. Valid only inside the
// OnRenderImage call it was given to.
struct RenderImage {
  uint32_t id = 0;  // 0: the screen
  int width = 0;
  int height = 0;
};

// A component on a camera's object that post-processes the camera's picture: on every
// frame the camera draws, each enabled effect (in component order) gets the picture so
// far and must draw it into `destination`, normally with Graphics::Blit.
class ImageEffect : public Component {
 public:
  virtual void OnRenderImage(const RenderImage& source, const RenderImage& destination) = 0;
};

// The station's film look on the camera it sits on: grain, a vignette, the low-health
// look (colour drains, the edges pulse red with `pulse`) and glows round the lamps
// (materials with the shader "Halo"). QualitySettings::effectsQuality() decides what is
// drawn: 0 none of it, 1 grain, vignette and the low-health look, 2 all of it with the
// glows. It is shaded into the camera's own pass, under the camera's image effects (the
// damage glitch bends it too). The strengths are 0..1.
class PostProcessing final : public Component {
 public:
  float grain = 1;
  float vignette = 1;
  float bloom = 1;
  float lowHealth = 0;  // 0 well, 1 at death's door
  float pulse = 0;      // 0..1, the beat of the low-health edge
};

class Graphics {
 public:
  // Copies `source` into `destination`.
  static void Blit(const RenderImage& source, const RenderImage& destination);
  // Draws `source` through the material's image-effect shader; the shader sees the
  // source as "_MainTex" and every named parameter of the material as a uniform.
  static void Blit(const RenderImage& source, const RenderImage& destination, const Material& material);
};

// ---------------------------------------------------------------------------
// The scene's lighting environment. Kept across scene loads; builders set it.

enum class FogMode : uint8_t { Linear = 1, Exponential = 2, ExponentialSquared = 3 };

class RenderSettings {
 public:
  static bool fog();
  static void SetFog(bool on);
  static FogMode fogMode();
  static void SetFogMode(FogMode mode);
  static Color fogColor();
  static void SetFogColor(Color c);
  static float fogDensity();  // exponential modes
  static void SetFogDensity(float density);
  static float fogStartDistance();  // linear mode
  static float fogEndDistance();
  static void SetFogDistances(float start, float end);
  static Color ambientLight();
  static void SetAmbientLight(Color c);
};

// ---------------------------------------------------------------------------
// Display, quality and the pointer

struct Resolution {
  int width = 0;
  int height = 0;
  int refreshRate = 60;
  constexpr bool operator==(const Resolution&) const = default;
};

class Screen {
 public:
  static int width();  // drawable pixels
  static int height();
  // The display's modes, smallest first; headless runs offer a fixed list.
  static std::vector<Resolution> resolutions();
  static Resolution currentResolution();
  static void SetResolution(int width, int height, bool fullScreen);
  static bool fullScreen();
  static void SetFullScreen(bool on);
};

class QualitySettings {
 public:
  static int vSyncCount();  // 0 off, 1 every refresh, 2 every second refresh
  static void SetVSyncCount(int count);
  static int antiAliasing();  // samples: 0 or 1 off, 2, 4, 8
  static void SetAntiAliasing(int samples);
  // 0 full texture size; each step halves it.
  static int masterTextureLimit();
  static void SetMasterTextureLimit(int limit);
  // The image effects' level (grain, vignette, bloom ...): 0 low, 1 medium, 2 high.
  static int effectsQuality();
  static void SetEffectsQuality(int level);
  // The player's brightness option: 1 is the picture as the level was lit. The
  // renderer applies it before its tone curve, so a brighter picture never clips.
  static float brightness();
  static void SetBrightness(float value);
};

enum class CursorLockMode : uint8_t { None = 0, Locked = 1, Confined = 2 };

// Locked captures the pointer for looking (as the desktop controls' look capture does,
// platform/controls.h): it is hidden, stays in the window and only its motion counts
// (Input::mouseDelta). The window lets it go while another window has the focus.
class Cursor {
 public:
  static bool visible();
  static void SetVisible(bool on);
  static CursorLockMode lockState();
  static void SetLockState(CursorLockMode mode);
};
