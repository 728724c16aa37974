#pragma once
// The renderer's front-end, an EngineSystem: keeps the enabled cameras, lights, mesh
// renderers and labels, merges static renderers into batches, and in the render phase
// of each frame culls, picks the few lights that reach each draw, and hands passes,
// draws and image-effect blits to its back-end. Without a back-end (headless) it keeps
// its lists and settings and draws nothing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/backend.h"
#include "engine/render/camera_math.h"
#include "engine/render/font.h"
#include "engine/render/meshes.h"
#include "engine/render/presentation_state.h"
#include "engine/runtime/system.h"
#include "platform/ref.h"

namespace render {

struct RenderStats {
  int passes = 0;
  int draws = 0;
  int staticDraws = 0;    // of `draws`, merged batches
  int culled = 0;         // batches and renderers outside a camera's view, over all cameras
  int lightsInDraws = 0;  // point and spot lights summed over the draws
  int textQuads = 0;
  int blits = 0;
  int staticBatches = 0;       // batches alive
  int batchRebuilds = 0;       // this frame
  double frontEndSeconds = 0;  // culling, batching, light choice, draw lists
  double backEndSeconds = 0;   // inside back-end calls and the present callback
};

using Clock = std::chrono::steady_clock;

class RenderSystem final : public EngineSystem {
 public:
  explicit RenderSystem(std::unique_ptr<RenderBackend> backend = nullptr);
  ~RenderSystem() override;
  RenderSystem(const RenderSystem&) = delete;
  RenderSystem& operator=(const RenderSystem&) = delete;

  // The one alive, or nullptr.
  static RenderSystem* active();

  // Shows the finished frame (the window's buffer swap).
  void SetPresent(std::function<void()> present) { present_ = std::move(present); }

  // Writes the next drawn frame to a PNG file; `done` hears whether it worked.
  void RequestScreenshot(std::string path, std::function<void(bool)> done = {});

  void Render() override;
  void OnSceneLoaded(Scene& scene) override;
  // A low-memory notice frees every cached texture no static batch holds: the others are
  // looked up by recipe each frame, so what is still drawn is made again on its next use.
  void OnApplicationEvent(AppEvent event) override;
  size_t cachedTextureCount() const { return textures_.size(); }

  PresentationState& state() { return state_; }
  RenderBackend* backend() const { return backend_.get(); }
  const RenderStats& stats() const { return stats_; }

  // Number of static renderers per batch cell the grid aims at.
  static constexpr int kRenderersPerCell = 96;

  // --- registration, from the components' OnEnable/OnDisable
  void Add(MeshRenderer& r);
  void Remove(MeshRenderer& r);
  void Add(Camera& c);
  void Remove(Camera& c);
  void Add(Light& l);
  void Remove(Light& l);
  void Add(TextMesh& t);
  void Remove(TextMesh& t);

  // --- Graphics::Blit, valid inside OnRenderImage
  void Blit(const RenderImage& source, const RenderImage& destination, const Material* material);

 private:
  struct RendererEntry {
    MeshRenderer* renderer = nullptr;
    Ref<MeshFilter> filter;
    MeshKind kind = MeshKind::None;
    uint64_t transformVersion = 0;
    uint32_t rendererVersion = 0;
    uint32_t meshVersion = 0;
    int layer = 0;
    Mat4 model;
    Mat3 normal;
    Bounds bounds;
    int cell = -1;  // static batch cell; -1 drawn on its own
  };
  struct Batch {
    int cell = 0;
    int layer = 0;
    Material material;
    SurfaceParams surface;
    MeshId mesh = 0;
    Bounds bounds;
  };
  struct FrameLight {
    LightType type;
    Vec3 position;
    Vec3 direction;
    Vec3 color;  // times intensity
    float range;
    float cosOuter;
    float cosInner;
    float sinOuter;
    int cullingMask;
  };
  struct TextLayout {
    uint32_t handleIndex = 0;
    uint32_t handleGeneration = 0;
    bool laidOut = false;
    std::string text;
    float lineSpacing = 1;
    TextAlignment alignment = TextAlignment::Center;
    std::vector<GlyphQuad> quads;
    Vec2 size;
  };

  template <class T>
  void AddTo(std::vector<T*>& list, T& item);
  template <class T>
  void RemoveFrom(std::vector<T*>& list, T& item);

  bool Refresh(RendererEntry& e);  // true when anything a static batch depends on changed
  void SyncRenderers();
  void ResetBatches();
  void DefineGrid(const Bounds& area, int statics);
  int CellOf(const Bounds& b) const;
  void RebuildDirtyCells();
  void DestroyBatchesOf(int cell);
  void MarkCellDirty(int cell);
  SurfaceParams SurfaceOf(const Material& m);
  TextureId TextureOf(const Texture& t);
  MeshId MeshOfKind(MeshKind kind);
  void GatherLights();
  void SelectLights(const Bounds& b, int layer, LightSet& out, int& count) const;
  void DrawCamera(Camera& camera);
  void AppendText(TextMesh& text, const CameraView& view);
  void WriteScreenshot();
  void LogFrameTimes();

  std::unique_ptr<RenderBackend> backend_;
  std::function<void()> present_;
  PresentationState state_;
  RenderStats stats_;

  std::vector<RendererEntry> renderers_;  // index = MeshRenderer slot
  std::vector<Camera*> cameras_;
  std::vector<Light*> lights_;
  std::vector<TextMesh*> texts_;

  // Static batching: a square grid over the static renderers' ground plan.
  bool gridDefined_ = false;
  Vec3 gridOrigin_;
  float cellSize_ = 1;
  int cellsX_ = 1, cellsZ_ = 1;
  std::vector<Batch> batches_;
  std::vector<int> dirtyCells_;
  std::vector<uint8_t> cellDirtyFlag_;

  MeshId kindMeshes_[8] = {};
  struct TextureCacheEntry {
    Texture recipe;
    int limit;
    TextureId id;
    size_t bytes;  // of its pixels, for the low-memory line
  };
  std::vector<TextureCacheEntry> textures_;

  std::unique_ptr<Font> font_;
  bool fontTried_ = false;
  TextureId fontAtlas_ = 0;
  std::vector<TextLayout> layouts_;
  std::vector<TextVertex> textVertices_;

  // Per-frame scratch, kept to avoid allocating.
  std::vector<FrameLight> frameLights_;
  std::vector<DrawCall> draws_;
  std::vector<Camera*> cameraOrder_;
  std::vector<ImageEffect*> effects_;
  std::vector<EffectParam> effectParams_;
  std::vector<size_t> order_;
  std::vector<uint8_t> changed_;
  std::vector<std::pair<int, uint32_t>> cellMembers_;  // (cell, renderer slot)
  std::vector<uint32_t> groupScratch_;
  MeshData batchScratch_;

  float gradeSeed_ = 0;  // the film look's grain

  // The pass being drawn, for Blit.
  bool inEffects_ = false;
  int passViewport_[4] = {0, 0, 0, 0};

  std::string screenshotPath_;
  std::function<void(bool)> screenshotDone_;

  // SPOOKER_FRAME_TIMES=1: the time from one frame's render to the next (the whole
  // frame's work when nothing waits), summed up in the log when the renderer goes.
  bool timeFrames_ = false;
  Clock::time_point lastRender_{};
  std::vector<float> frameMs_;
};

}  // namespace render
