/*
 * Turns the registered components into back-end draw calls, one frame per Render. Components come
 * in through Add and leave through Remove, each remembering its own slot in its list. Render
 * refreshes the renderers and rebuilds the static batches that changed, collects the lights, then
 * takes the cameras by depth: each one culls, picks lights, sorts, draws and runs its image
 * effects. A requested screenshot is read last, before the frame ends. Without a back-end,
 * registration and settings still work and Render returns at once, which is why the drawing steps
 * it calls use backend_ without testing it.
 */
#include "engine/render/render_system.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "engine/render/image_io.h"
#include "engine/render/render_access.h"
#include "engine/render/textures.h"
#include "platform/application.h"
#include "platform/format.h"
#include "platform/log.h"

using render_detail::Access;

namespace render {

namespace {

// Set by the constructor and cleared by the destructor. While it is null, CurrentPresentation
// hands out gFallback instead.
RenderSystem* gActive = nullptr;
// Stands in while no renderer runs (see presentation_state.h).
PresentationState gFallback;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Adds the time its scope takes to a counter.
class Timed {
 public:
  // Keeps a reference, so the counter must outlive the scope. Two nested scopes on the same
  // counter would add the inner time twice.
  explicit Timed(double& total) : total_(total), start_(Clock::now()) {}
  ~Timed() { total_ += Since(start_); }
  Timed(const Timed&) = delete;
  Timed& operator=(const Timed&) = delete;

 private:
  double& total_;
  Clock::time_point start_;
};

// Decides which renderers of a cell may share a batch. The whole batch is drawn with its first
// member's material, so a material field that changes the look of a surface has to be compared
// here too.
bool SameSurface(const Material& a, const Material& b) {
  return a.shader == b.shader && a.color == b.color && a.emission == b.emission && a.mainTexture == b.mainTexture &&
         a.textureScale == b.textureScale && a.worldMapping == b.worldMapping;
}

float MaxComponent(Vec3 v) { return std::max({v.x, v.y, v.z}); }

// Marks a DrawCall's source as a batch index rather than a component handle's index: batch 3
// becomes 0x80000003.
constexpr uint32_t kBatchSource = 1u << 31;

}  // namespace

PresentationState& CurrentPresentation() { return gActive ? gActive->state() : gFallback; }

RenderSystem* RenderSystem::active() { return gActive; }

RenderSystem::RenderSystem(std::unique_ptr<RenderBackend> backend) : backend_(std::move(backend)) {
  assert(!gActive && "one RenderSystem at a time");
  gActive = this;
  // Frame timing is on only when the variable's value begins with 1 and there is a back-end to
  // draw with. The reserve holds 65536 frames, about 18 minutes at 60 frames a second, before the
  // vector has to grow in the middle of play.
  if (const char* times = std::getenv("SPOOKER_FRAME_TIMES"); times && *times == '1' && backend_) {
    timeFrames_ = true;
    frameMs_.reserve(1 << 16);
  }
  // Components already enabled before the renderer arrived.
  runtime_detail::ForEachActiveComponent(
      [](Component& c, void* ctx) {
        auto* self = static_cast<RenderSystem*>(ctx);
        // A disabled component is left out here. Add ignores one that already has a slot, so none
        // is listed twice.
        if (!c.enabled()) return;
        if (auto* r = dynamic_cast<MeshRenderer*>(&c)) self->Add(*r);
        else if (auto* cam = dynamic_cast<Camera*>(&c)) self->Add(*cam);
        else if (auto* l = dynamic_cast<Light*>(&c)) self->Add(*l);
        else if (auto* t = dynamic_cast<TextMesh*>(&c)) self->Add(*t);
      },
      this);
}

// Every component gets its slot back as ~0u, so a later Remove on it does nothing and a later
// renderer can take it in again. The GPU objects go while backend_ still exists.
RenderSystem::~RenderSystem() {
  LogFrameTimes();
  for (RendererEntry& e : renderers_) Access::slot(*e.renderer) = ~0u;
  for (Camera* c : cameras_) Access::slot(*c) = ~0u;
  for (Light* l : lights_) Access::slot(*l) = ~0u;
  for (TextMesh* t : texts_) Access::slot(*t) = ~0u;
  if (backend_) {
    for (Batch& b : batches_) backend_->DestroyMesh(b.mesh);
    for (MeshId m : kindMeshes_)
      if (m) backend_->DestroyMesh(m);
    for (const TextureCacheEntry& t : textures_) backend_->DestroyTexture(t.id);
    if (fontAtlas_) backend_->DestroyTexture(fontAtlas_);
  }
  if (gActive == this) gActive = nullptr;
}

void RenderSystem::RequestScreenshot(std::string path, std::function<void(bool)> done) {
  screenshotPath_ = std::move(path);
  screenshotDone_ = std::move(done);
  // With nothing to read a picture from, the request fails on the spot and the callback hears
  // false. Otherwise it waits for the end of the next Render.
  if (!backend_) {
    Log::Error(Format("RENDER: no screenshot of {0}: nothing is drawn without a window", screenshotPath_));
    screenshotPath_.clear();
    if (auto cb = std::exchange(screenshotDone_, nullptr)) cb(false);
  }
}

// ---------------------------------------------------------------------------
// Registration

template <class T>
void RenderSystem::AddTo(std::vector<T*>& list, T& item) {
  // ~0u means not registered; any other value is the item's index in its list, which lets
  // RemoveFrom work without a search.
  uint32_t& slot = Access::slot(item);
  if (slot != ~0u) return;
  slot = static_cast<uint32_t>(list.size());
  list.push_back(&item);
}

// Removes in constant time by moving the last item into the gap and giving it the gap's slot, so
// list order is not kept. The item's own slot is cleared last: when it is itself the last item,
// the line that renumbers the moved one writes to it as well.
template <class T>
void RenderSystem::RemoveFrom(std::vector<T*>& list, T& item) {
  uint32_t& slot = Access::slot(item);
  if (slot == ~0u) return;
  assert(slot < list.size() && list[slot] == &item);
  list[slot] = list.back();
  Access::slot(*list[slot]) = slot;
  list.pop_back();
  slot = ~0u;
}

void RenderSystem::Add(MeshRenderer& r) {
  uint32_t& slot = Access::slot(r);
  if (slot != ~0u) return;
  slot = static_cast<uint32_t>(renderers_.size());
  RendererEntry e;
  e.renderer = &r;
  e.filter = r.GetComponent<MeshFilter>();
  e.layer = -1;  // unknown: the first refresh fills everything in
  renderers_.push_back(e);
}

void RenderSystem::Remove(MeshRenderer& r) {
  uint32_t& slot = Access::slot(r);
  if (slot == ~0u) return;
  assert(slot < renderers_.size() && renderers_[slot].renderer == &r);
  // The renderer's vertices are baked into its cell's batches, so the cell must be rebuilt without
  // it. This has to come before the entry is overwritten by the last one.
  if (renderers_[slot].cell >= 0) MarkCellDirty(renderers_[slot].cell);
  renderers_[slot] = renderers_.back();
  Access::slot(*renderers_[slot].renderer) = slot;
  renderers_.pop_back();
  slot = ~0u;
}

void RenderSystem::Add(Camera& c) { AddTo(cameras_, c); }
void RenderSystem::Remove(Camera& c) { RemoveFrom(cameras_, c); }
void RenderSystem::Add(Light& l) { AddTo(lights_, l); }
void RenderSystem::Remove(Light& l) { RemoveFrom(lights_, l); }
void RenderSystem::Add(TextMesh& t) { AddTo(texts_, t); }
void RenderSystem::Remove(TextMesh& t) {
  // The cached layout is found by handle, so it is dropped along with the text it belongs to.
  const Handle h = t.handle();
  std::erase_if(layouts_,
                [&](const TextLayout& l) { return l.handleIndex == h.index && l.handleGeneration == h.generation; });
  RemoveFrom(texts_, t);
}

// ---------------------------------------------------------------------------
// Resources

MeshId RenderSystem::MeshOfKind(MeshKind kind) {
  MeshId& id = kindMeshes_[static_cast<size_t>(kind)];
  // Shared by all unbatched renderers of the kind and made on first need. MeshKind::None keeps the
  // id 0, which the destructor skips.
  if (!id && kind != MeshKind::None) id = backend_->CreateMesh(MeshOf(kind));
  return id;
}

TextureId RenderSystem::TextureOf(const Texture& t) {
  if (!t) return 0;
  // The size limit is part of the key, so after the setting changes a recipe is built anew instead
  // of being returned at the old limit.
  const int limit = state_.display.textureLimit;
  for (const TextureCacheEntry& e : textures_)
    if (e.recipe == t && e.limit == limit) return e.id;
  const TextureData data = MakeTexture(t, limit);
  const TextureId id = backend_->CreateTexture(data);
  textures_.push_back({t, limit, id, data.pixels.size()});
  return id;
}

void RenderSystem::OnApplicationEvent(AppEvent event) {
  if (event != AppEvent::LowMemory || !backend_) return;
  size_t bytes = 0, freed = 0;
  // Batches keep their texture id from one frame to the next, so a texture that one of them uses
  // must stay. Other renderers ask SurfaceOf each time they are drawn, and TextureOf makes a freed
  // texture again.
  std::erase_if(textures_, [&](const TextureCacheEntry& e) {
    for (const Batch& b : batches_)
      if (b.surface.texture == e.id) return false;
    bytes += e.bytes;
    backend_->DestroyTexture(e.id);
    ++freed;
    return true;
  });
  Log::Info(Format("RENDER: low memory: {0} textures ({1} KiB) freed, {2} kept for the static batches", freed,
                   bytes / 1024, textures_.size()));
}

SurfaceParams RenderSystem::SurfaceOf(const Material& m) {
  SurfaceParams s;
  // Any shader name other than Unlit or Halo is drawn as Lit.
  s.shader = m.shader == "Unlit" ? SurfaceShader::Unlit : m.shader == "Halo" ? SurfaceShader::Halo : SurfaceShader::Lit;
  s.color = m.color;
  s.emission = m.emission;
  if (m.mainTexture) {
    s.texture = TextureOf(m.mainTexture);
    // World mapping takes its coordinates from the world position, so on a moving object the
    // texture would slide. The callers switch to it themselves, and only for static renderers.
    s.mapping = TextureMapping::Mesh;
    s.textureScale = m.textureScale;
  }
  return s;
}

// ---------------------------------------------------------------------------
// Renderers and static batches

bool RenderSystem::Refresh(RendererEntry& e) {
  // Brings the entry up to date by comparing version numbers, so an unmoved renderer costs a few
  // comparisons. Returns true when anything that could be baked into a batch has changed.
  MeshRenderer& r = *e.renderer;
  MeshFilter* f = e.filter.get();
  if (!f) {
    f = r.GetComponent<MeshFilter>();
    e.filter = f;
  }
  const MeshKind kind = f ? f->mesh() : MeshKind::None;
  const uint32_t meshVersion = f ? Access::version(*f) : 0;
  const Transform& t = r.transform();
  bool changed = false;
  // Matrices and bounds depend on the transform and the mesh alone; a new material or layer
  // reports a change without computing them again. With no mesh the bounds shrink to the object's
  // position.
  if (t.version() != e.transformVersion || kind != e.kind || meshVersion != e.meshVersion) {
    ModelMatrices(t, e.model, e.normal);
    e.bounds =
        kind == MeshKind::None ? Bounds{t.position(), t.position()} : TransformBounds(e.model, LocalBoundsOf(kind));
    e.transformVersion = t.version();
    e.kind = kind;
    e.meshVersion = meshVersion;
    changed = true;
  }
  if (Access::version(r) != e.rendererVersion) {
    e.rendererVersion = Access::version(r);
    changed = true;
  }
  if (r.gameObject().layer() != e.layer) {
    e.layer = r.gameObject().layer();
    changed = true;
  }
  return changed;
}

void RenderSystem::MarkCellDirty(int cell) {
  // The flag keeps a cell from entering dirtyCells_ twice, and -1, a renderer outside the grid, is
  // ignored. Callers can therefore mark old and new cells without checking them.
  if (cell < 0 || static_cast<size_t>(cell) >= cellDirtyFlag_.size() || cellDirtyFlag_[static_cast<size_t>(cell)])
    return;
  cellDirtyFlag_[static_cast<size_t>(cell)] = 1;
  dirtyCells_.push_back(cell);
}

void RenderSystem::ResetBatches() {
  // Returns to the state before the first grid: with every cell at -1, the next SyncRenderers
  // defines a new grid and bakes all the statics that fit it.
  if (backend_)
    for (Batch& b : batches_) backend_->DestroyMesh(b.mesh);
  batches_.clear();
  dirtyCells_.clear();
  cellDirtyFlag_.clear();
  gridDefined_ = false;
  for (RendererEntry& e : renderers_) e.cell = -1;
}

void RenderSystem::DefineGrid(const Bounds& area, int statics) {
  // Old cell numbers mean nothing in the new grid, so everything built on them goes first.
  ResetBatches();
  const int perSide =
      std::clamp(static_cast<int>(std::ceil(std::sqrt(static_cast<double>(statics) / kRenderersPerCell))), 1, 32);
  const Vec3 size = area.max - area.min;
  // Cells are square and sized by the longer side. An area of 40 by 10 with perSide 4 gets cells
  // of 10, so 4 by 1 of them. The 1e-3 keeps the size above zero when all the statics sit on one
  // point.
  cellSize_ = std::max({size.x, size.z, 1e-3f}) / static_cast<float>(perSide);
  cellsX_ = std::clamp(static_cast<int>(std::ceil(size.x / cellSize_)), 1, 32);
  cellsZ_ = std::clamp(static_cast<int>(std::ceil(size.z / cellSize_)), 1, 32);
  gridOrigin_ = area.min;
  cellDirtyFlag_.assign(static_cast<size_t>(cellsX_ * cellsZ_), 0);
  gridDefined_ = true;
}

int RenderSystem::CellOf(const Bounds& b) const {
  const Vec3 size = b.max - b.min;
  // Something as large as a cell (a floor, a long wall) would stretch its batch over its
  // neighbours and pull in all their lights; it is drawn on its own.
  if (size.x > cellSize_ || size.z > cellSize_) return -1;
  // The box's centre picks the cell. Clamping puts a renderer outside the area, such as a static
  // added after the grid was made, into the nearest border cell.
  const Vec3 c = b.center();
  const int ix = std::clamp(static_cast<int>(std::floor((c.x - gridOrigin_.x) / cellSize_)), 0, cellsX_ - 1);
  const int iz = std::clamp(static_cast<int>(std::floor((c.z - gridOrigin_.z) / cellSize_)), 0, cellsZ_ - 1);
  return ix + iz * cellsX_;
}

void RenderSystem::DestroyBatchesOf(int cell) {
  // The last batch fills the gap, so the index stays put after a removal and the moved batch is
  // tested too. Batch indices therefore hold only until the next rebuild.
  for (size_t i = 0; i < batches_.size();) {
    if (batches_[i].cell != cell) {
      ++i;
      continue;
    }
    backend_->DestroyMesh(batches_[i].mesh);
    batches_[i] = std::move(batches_.back());
    batches_.pop_back();
  }
}

void RenderSystem::SyncRenderers() {
  // Two passes, because the grid needs the bounds of all statics before any of them can be given a
  // cell.
  changed_.assign(renderers_.size(), 0);
  int statics = 0;
  Bounds area;
  for (size_t i = 0; i < renderers_.size(); ++i) {
    RendererEntry& e = renderers_[i];
    changed_[i] = Refresh(e) ? 1 : 0;
    if (e.renderer->isStatic() && e.kind != MeshKind::None) {
      if (statics++ == 0) area = e.bounds;
      else area.Encapsulate(e.bounds);
    }
  }
  // The grid is laid once and kept until ResetBatches, so cell numbers stay valid while statics
  // come, go or move.
  if (!gridDefined_ && statics > 0) DefineGrid(area, statics);

  for (size_t i = 0; i < renderers_.size(); ++i) {
    RendererEntry& e = renderers_[i];
    // Renderers that are not static, have no mesh or are too large for a cell get -1 and are drawn
    // one by one.
    const int want = gridDefined_ && e.renderer->isStatic() && e.kind != MeshKind::None ? CellOf(e.bounds) : -1;
    if (!changed_[i] && want == e.cell) continue;
    // A renderer that moved dirties both the cell it left and the one it enters. One that changed
    // in place marks the same cell twice, which counts once.
    MarkCellDirty(e.cell);
    MarkCellDirty(want);
    e.cell = want;
  }
  RebuildDirtyCells();
}

void RenderSystem::RebuildDirtyCells() {
  if (dirtyCells_.empty()) return;
  cellMembers_.clear();
  for (size_t i = 0; i < renderers_.size(); ++i) {
    const int cell = renderers_[i].cell;
    if (cell >= 0 && cellDirtyFlag_[static_cast<size_t>(cell)])
      cellMembers_.push_back({cell, static_cast<uint32_t>(i)});
  }
  // Pairs sort by cell, then by renderer index, so each cell's members lie side by side for the
  // loop below.
  std::sort(cellMembers_.begin(), cellMembers_.end());
  for (int cell : dirtyCells_) DestroyBatchesOf(cell);

  size_t begin = 0;
  while (begin < cellMembers_.size()) {
    const int cell = cellMembers_[begin].first;
    size_t end = begin;
    while (end < cellMembers_.size() && cellMembers_[end].first == cell) ++end;
    // Group the cell's renderers by layer and look; each group is one draw.
    groupScratch_.clear();
    for (size_t k = begin; k < end; ++k) groupScratch_.push_back(cellMembers_[k].second);
    while (!groupScratch_.empty()) {
      // The first renderer left sets the layer and look, and all that match join its batch. With
      // looks A B A C the first round takes both As and leaves B C for the next two. The reference
      // points into renderers_, so compacting groupScratch_ does not disturb it.
      const RendererEntry& lead = renderers_[groupScratch_.front()];
      Batch batch;
      batch.cell = cell;
      batch.layer = lead.layer;
      batch.material = lead.renderer->material();
      batch.bounds = lead.bounds;
      batchScratch_.vertices.clear();
      batchScratch_.indices.clear();
      size_t kept = 0;
      for (size_t k = 0; k < groupScratch_.size(); ++k) {
        const RendererEntry& e = renderers_[groupScratch_[k]];
        if (e.layer != batch.layer || !SameSurface(e.renderer->material(), batch.material)) {
          // Those that do not match move to the front of the same list. The write position never
          // passes the read position, so nothing unread is overwritten.
          groupScratch_[kept++] = groupScratch_[k];
          continue;
        }
        batch.bounds.Encapsulate(e.bounds);
        const MeshData& mesh = MeshOf(e.kind);
        // Each mesh counts its indices from 0, so they are shifted by the vertices already there:
        // after 24 vertices, index 3 is stored as 27.
        const auto base = static_cast<uint32_t>(batchScratch_.vertices.size());
        for (const Vertex& v : mesh.vertices) {
          Vertex w = v;
          // Vertices are baked in world space, which is why DrawCamera sets no model matrix for a
          // batch.
          const Vec3 p = TransformPoint(e.model, {v.position[0], v.position[1], v.position[2]});
          const Vec3 n = TransformNormal(e.normal, {v.normal[0], v.normal[1], v.normal[2]});
          w.position[0] = p.x;
          w.position[1] = p.y;
          w.position[2] = p.z;
          w.normal[0] = n.x;
          w.normal[1] = n.y;
          w.normal[2] = n.z;
          batchScratch_.vertices.push_back(w);
        }
        for (uint32_t idx : mesh.indices) batchScratch_.indices.push_back(base + idx);
      }
      groupScratch_.resize(kept);
      batch.surface = SurfaceOf(batch.material);
      if (batch.surface.texture && batch.material.worldMapping) batch.surface.mapping = TextureMapping::World;
      batch.mesh = backend_->CreateMesh(batchScratch_);
      batches_.push_back(std::move(batch));
      ++stats_.batchRebuilds;
    }
    begin = end;
  }
  for (int cell : dirtyCells_) cellDirtyFlag_[static_cast<size_t>(cell)] = 0;
  dirtyCells_.clear();
}

void RenderSystem::OnSceneLoaded(Scene&) {
  // The new level's statics take a grid of their own on the next frame.
  ResetBatches();
}

// ---------------------------------------------------------------------------
// Lights

void RenderSystem::GatherLights() {
  frameLights_.clear();
  for (Light* l : lights_) {
    if (l->intensity <= 0) continue;
    const Transform& t = l->transform();
    FrameLight f;
    f.type = l->type;
    f.position = t.position();
    f.direction = t.forward().normalized();
    // A negative dimmer counts as 0, so it cannot make a light that subtracts. Lights left black
    // are dropped here, before any draw looks at them.
    f.color = Vec3{l->color.r, l->color.g, l->color.b} * (l->intensity * std::max(l->dimmer, 0.0f));
    if (MaxComponent(f.color) <= 0) continue;
    // Kept above zero because SelectLights divides by the range.
    f.range = std::max(l->range, 1e-3f);
    // spotAngle is the full cone: 60 degrees gives a half-angle of 30 and a cosOuter of about
    // 0.866. The clamp keeps the cone from closing to nothing or opening to a half-space.
    const float half = std::clamp(l->spotAngle * 0.5f, 0.5f, 89.0f) * Mathf::Deg2Rad;
    f.cosOuter = std::cos(half);
    f.sinOuter = std::sin(half);
    // A soft rim: full brightness inside 70 % of the cone's half-angle.
    f.cosInner = std::cos(half * 0.7f);
    f.cullingMask = l->cullingMask;
    frameLights_.push_back(f);
  }
}

void RenderSystem::SelectLights(const Bounds& b, int layer, LightSet& out, int& count) const {
  // Fills `out` with the strongest lights that reach the box, and adds their number to `count`,
  // which runs on over all draws of the frame.
  out.pointCount = out.spotCount = out.directionalCount = 0;
  float pointScore[kMaxPointLights];
  float spotScore[kMaxSpotLights];
  const Vec3 center = b.center();
  const float radius = b.extents().magnitude();

  // Keeps the `cap` best by score in descending order.
  auto insert = [](float score, float* scores, int& n, int cap, auto&& write) {
    // Starts past the last kept score and climbs while the new one is greater, so on a tie the
    // earlier light stays ahead. With a cap of 2 and scores 0.9 and 0.5, a 0.95 moves 0.9 down and
    // drops 0.5; a 0.4 is turned away.
    int at = n < cap ? n : cap;
    while (at > 0 && scores[at - 1] < score) --at;
    if (at >= cap) return;
    const int last = std::min(n, cap - 1);
    for (int k = last; k > at; --k) {
      scores[k] = scores[k - 1];
      write(k, k - 1);
    }
    scores[at] = score;
    write(at, -1);
    if (n < cap) ++n;
  };

  for (const FrameLight& l : frameLights_) {
    // A layer outside 0 to 31 has no bit in the mask, so the mask is not applied to it.
    if (layer >= 0 && layer < 32 && ((l.cullingMask >> layer) & 1) == 0) continue;
    if (l.type == LightType::Directional) {
      // Only the first directional light in the list is used.
      if (out.directionalCount == 0) {
        out.directionalCount = 1;
        out.directionalDirection = l.direction;
        out.directionalColor = l.color;
      }
      continue;
    }
    // Measured to the box rather than its centre, so a lamp beside the end of a long wall counts
    // as near. A light of brightness 2 and range 10 at distance 5 scores 2 * 0.5 * 0.5 = 0.5.
    const float d = b.DistanceTo(l.position);
    if (d >= l.range) continue;
    const float fall = 1 - d / l.range;
    const float score = MaxComponent(l.color) * fall * fall;
    if (l.type == LightType::Point) {
      insert(score, pointScore, out.pointCount, kMaxPointLights, [&](int to, int from) {
        if (from >= 0) {
          out.pointPositionRange[to] = out.pointPositionRange[from];
          out.pointColor[to] = out.pointColor[from];
        } else {
          out.pointPositionRange[to] = Vec4(l.position, l.range);
          out.pointColor[to] = l.color;
        }
      });
    } else {
      // Outside the cone (widened by the box's bounding sphere) it cannot reach.
      const Vec3 v = center - l.position;
      const float dist = v.magnitude();
      // A light inside the bounding sphere always passes, which also rules out dividing by a zero
      // distance. Otherwise the sphere widens the cone by the angle it fills: radius 1 at distance
      // 2 gives 30 degrees, so a cone of half-angle 20 is kept up to 50 degrees off its axis.
      if (dist > radius) {
        const float cosAngle = Vec3::Dot(v / dist, l.direction);
        const float angle = std::acos(std::clamp(cosAngle, -1.0f, 1.0f));
        const float widen = std::asin(std::min(radius / dist, 1.0f));
        if (angle - widen > std::acos(l.cosOuter)) continue;
      }
      insert(score, spotScore, out.spotCount, kMaxSpotLights, [&](int to, int from) {
        if (from >= 0) {
          out.spotPositionRange[to] = out.spotPositionRange[from];
          out.spotDirectionCosOuter[to] = out.spotDirectionCosOuter[from];
          out.spotColorCosInner[to] = out.spotColorCosInner[from];
        } else {
          out.spotPositionRange[to] = Vec4(l.position, l.range);
          out.spotDirectionCosOuter[to] = Vec4(l.direction, l.cosOuter);
          out.spotColorCosInner[to] = Vec4(l.color, l.cosInner);
        }
      });
    }
  }
  count += out.pointCount + out.spotCount;
}

// ---------------------------------------------------------------------------
// Text

void RenderSystem::AppendText(TextMesh& text, const CameraView& view) {
  // Adds one text's quads to textVertices_ in world space, so that all the texts a camera sees go
  // out in a single DrawText.
  if (text.text.empty() || !font_) return;
  const Handle h = text.handle();
  TextLayout* layout = nullptr;
  for (TextLayout& l : layouts_)
    if (l.handleIndex == h.index && l.handleGeneration == h.generation) layout = &l;
  if (!layout) {
    layouts_.emplace_back();
    layout = &layouts_.back();
    layout->handleIndex = h.index;
    layout->handleGeneration = h.generation;
  }
  // Laying out is repeated only when the text, spacing or alignment changes. Colour, size, anchor
  // and position are applied below on each call, so animating them costs no new layout.
  if (!layout->laidOut || layout->text != text.text || layout->lineSpacing != text.lineSpacing ||
      layout->alignment != text.alignment) {
    layout->laidOut = true;
    layout->text.assign(text.text.data(), text.text.size());
    layout->lineSpacing = text.lineSpacing;
    layout->alignment = text.alignment;
    layout->quads.clear();
    layout->size = font_->Layout(text.text, text.lineSpacing, text.alignment, layout->quads);
  }

  const Transform& t = text.transform();
  const Vec3 scale = t.lossyScale() * text.characterSize;
  Vec3 right, up;
  if (text.faceCamera) {
    // A text that faces the camera takes the view's axes and ignores its own rotation, but keeps
    // its scale.
    right = view.right * scale.x;
    up = view.up * scale.y;
  } else {
    const Quat q = t.rotation();
    right = q * Vec3::right() * scale.x;
    up = q * Vec3::up() * scale.y;
  }
  // The anchor is read as a 3 by 3 table: the remainder gives left, centre or right, the quotient
  // top, middle or bottom. Anchor 4 moves the block left by half its width and up by half its
  // height, which centres it on the origin.
  const int a = static_cast<int>(text.anchor);
  const float w = layout->size.x, hgt = layout->size.y;
  const float ox = (a % 3 == 0) ? 0.0f : (a % 3 == 1) ? -w * 0.5f : -w;
  const float oy = (a / 3 == 0) ? 0.0f : (a / 3 == 1) ? hgt * 0.5f : hgt;
  const Vec3 origin = t.position();

  // A generous box round the origin, large enough for any anchor and rotation, so text is never
  // culled while part of it could show. It needs the layout's size, so the layout comes first.
  const float reach = (w + hgt) * std::max({std::fabs(scale.x), std::fabs(scale.y), 1e-6f});
  if (!InFrustum(view, Bounds{origin - Vec3{reach, reach, reach}, origin + Vec3{reach, reach, reach}})) return;

  const Color c = text.color;
  auto push = [&](float x, float y, float u, float v) {
    const Vec3 p = origin + right * (x + ox) + up * (y + oy);
    textVertices_.push_back(TextVertex{{p.x, p.y, p.z}, {u, v}, {c.r, c.g, c.b, c.a}});
  };
  // Two triangles per glyph that share the diagonal from corner 0 to corner 1; six vertices, as
  // there are no indices.
  for (const GlyphQuad& g : layout->quads) {
    push(g.x0, g.y0, g.u0, g.v0);
    push(g.x1, g.y0, g.u1, g.v0);
    push(g.x1, g.y1, g.u1, g.v1);
    push(g.x0, g.y0, g.u0, g.v0);
    push(g.x1, g.y1, g.u1, g.v1);
    push(g.x0, g.y1, g.u0, g.v1);
  }
  stats_.textQuads += static_cast<int>(layout->quads.size());
}

// ---------------------------------------------------------------------------
// The frame

void RenderSystem::DrawCamera(Camera& camera) {
  const DisplayState& d = state_.display;
  const CameraView view = ComputeView(camera, d.width, d.height);

  effects_.clear();
  camera.gameObject().GetComponents<ImageEffect>(effects_);
  std::erase_if(effects_, [](ImageEffect* e) { return !e->enabled(); });
  const PostProcessing* post = camera.GetComponent<PostProcessing>();
  if (post && (!post->enabled() || d.effectsQuality <= 0)) post = nullptr;
  // Glows round the lamps are the film look's bloom: only at the top quality.
  const bool halos = post && d.effectsQuality >= 2 && post->bloom > 0;
  // Image effects need the picture as a texture, so with at least one enabled the camera draws
  // into an image of its viewport's size, placed at 0, 0, and the effects bring it to the screen.
  const bool offscreen = !effects_.empty();

  PassParams pass;
  pass.camera = camera.handle().index;
  if (offscreen) {
    Timed t(stats_.backEndSeconds);
    pass.target = backend_->AcquireImage(view.viewport[2], view.viewport[3]);
    pass.viewport[2] = view.viewport[2];
    pass.viewport[3] = view.viewport[3];
  } else {
    pass.target = RenderImage{0, d.width, d.height};
    std::copy(view.viewport, view.viewport + 4, pass.viewport);
  }
  pass.clear = camera.clearFlags;
  pass.samples = d.antiAliasing;
  pass.background = camera.backgroundColor;
  pass.viewProjection = view.viewProjection;
  pass.cameraPosition = view.position;
  const Environment& env = state_.environment;
  pass.ambient = env.ambient;
  pass.fog = env.fog;
  pass.fogMode = env.fogMode;
  pass.fogColor = env.fogColor;
  pass.fogDensity = env.fogDensity;
  pass.fogStart = env.fogStart;
  pass.fogEnd = env.fogEnd;
  pass.exposure = d.brightness;
  if (post) {
    pass.grade = Vec4{std::clamp(post->grain, 0.0f, 1.0f), std::clamp(post->vignette, 0.0f, 1.0f),
                      std::clamp(post->lowHealth, 0.0f, 1.0f), std::clamp(post->pulse, 0.0f, 1.0f)};
    // A new grain every frame, the same sequence in every run.
    gradeSeed_ += 0.618034f;
    // Keeps the seed between 0 and 1: 0.5 is followed by 0.118.
    gradeSeed_ -= std::floor(gradeSeed_);
    pass.gradeSeed = gradeSeed_;
  }
  ++stats_.passes;

  draws_.clear();
  for (size_t i = 0; i < batches_.size(); ++i) {
    const Batch& b = batches_[i];
    if (!camera.DrawsLayer(b.layer)) continue;
    if (b.surface.shader == SurfaceShader::Halo && !halos) continue;
    if (!InFrustum(view, b.bounds)) {
      ++stats_.culled;
      continue;
    }
    DrawCall& dc = draws_.emplace_back();
    dc.mesh = b.mesh;
    dc.surface = b.surface;
    dc.layer = b.layer;
    dc.source = kBatchSource | static_cast<uint32_t>(i);
    dc.distance = b.bounds.DistanceTo(view.position);
    SelectLights(b.bounds, b.layer, dc.lights, stats_.lightsInDraws);
    ++stats_.staticDraws;
  }
  for (const RendererEntry& e : renderers_) {
    // Renderers with a cell were already drawn through their batch.
    if (e.cell >= 0 || e.kind == MeshKind::None || !camera.DrawsLayer(e.layer)) continue;
    if (!InFrustum(view, e.bounds)) {
      ++stats_.culled;
      continue;
    }
    const SurfaceParams surface = SurfaceOf(e.renderer->material());
    if (surface.shader == SurfaceShader::Halo && !halos) continue;
    DrawCall& dc = draws_.emplace_back();
    dc.mesh = MeshOfKind(e.kind);
    dc.model = e.model;
    dc.normalMatrix = e.normal;
    dc.surface = surface;
    // A static renderer too large for a cell comes this way, and needs the same world mapping as
    // its batched neighbours or the pattern would break between them.
    if (dc.surface.texture && e.renderer->isStatic() && e.renderer->material().worldMapping)
      dc.surface.mapping = TextureMapping::World;
    dc.layer = e.layer;
    dc.source = e.renderer->handle().index;
    dc.distance = e.bounds.DistanceTo(view.position);
    SelectLights(e.bounds, e.layer, dc.lights, stats_.lightsInDraws);
  }
  // Near first: the depth test then throws away hidden pixels before they are shaded.
  order_.resize(draws_.size());
  // Indices are sorted instead of the draw calls, which carry matrices and light arrays and are
  // costly to swap.
  for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  // Halos last: they are added onto whatever solid is already there.
  std::sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
    const bool ha = draws_[a].surface.shader == SurfaceShader::Halo,
               hb = draws_[b].surface.shader == SurfaceShader::Halo;
    // When just one of the two is a halo, the solid one goes first. Equal distances fall back on
    // list order, so the result does not vary between sorts.
    if (ha != hb) return hb;
    return draws_[a].distance < draws_[b].distance || (draws_[a].distance == draws_[b].distance && a < b);
  });

  textVertices_.clear();
  // The font is loaded when the first text exists and tried only once; after a failure AppendText
  // returns early instead of going to the disk every frame.
  if (!texts_.empty() && !fontTried_) {
    fontTried_ = true;
    font_ = Font::Load(DefaultFontFile());
    if (font_) fontAtlas_ = backend_->CreateTexture(font_->atlas());
  }
  for (TextMesh* t : texts_)
    if (camera.DrawsLayer(t->gameObject().layer())) AppendText(*t, view);

  {
    Timed t(stats_.backEndSeconds);
    backend_->BeginPass(pass);
    for (size_t i : order_) backend_->Draw(draws_[i]);
    if (!textVertices_.empty()) backend_->DrawText(textVertices_, fontAtlas_);
    backend_->EndPass();
  }
  stats_.draws += static_cast<int>(draws_.size());

  if (!offscreen) return;
  RenderImage source = pass.target;
  // Blit sends its screen output to this rectangle, so it must be set before the first effect
  // runs.
  std::copy(view.viewport, view.viewport + 4, passViewport_);
  for (size_t k = 0; k < effects_.size(); ++k) {
    // Each effect reads what the one before it wrote, and the last writes to the screen, image id
    // 0. With two effects the path is pass image, second image, screen.
    RenderImage destination{0, d.width, d.height};
    if (k + 1 < effects_.size()) {
      Timed t(stats_.backEndSeconds);
      destination = backend_->AcquireImage(view.viewport[2], view.viewport[3]);
    }
    inEffects_ = true;
    effects_[k]->OnRenderImage(source, destination);
    inEffects_ = false;
    source = destination;
  }
}

void RenderSystem::Blit(const RenderImage& source, const RenderImage& destination, const Material* material) {
  if (!backend_) return;
  // passViewport_ belongs to the camera whose effects are running, so a Blit at any other time has
  // no valid screen rectangle.
  if (!inEffects_) {
    Log::Warning("RENDER: Graphics::Blit outside an image effect's OnRenderImage is ignored");
    return;
  }
  BlitParams b;
  b.source = source;
  b.destination = destination;
  if (destination.id == 0) {
    std::copy(passViewport_, passViewport_ + 4, b.viewport);
  } else {
    b.viewport[2] = destination.width;
    b.viewport[3] = destination.height;
  }
  // The entries point into the material's own parameters, and this list is reused by the next
  // Blit, so they serve only for the call below.
  effectParams_.clear();
  if (material) {
    b.shader = &material->shader;
    for (const Material::Param& p : material->parameters())
      effectParams_.push_back({&p, p.kind == Material::ParamKind::Texture ? TextureOf(p.texture) : 0});
    b.params = effectParams_;
  }
  Timed t(stats_.backEndSeconds);
  backend_->Blit(b);
  ++stats_.blits;
}

void RenderSystem::WriteScreenshot() {
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  bool ok = backend_->ReadScreen(rgba, w, h);
  if (ok) {
    // A picture file is opaque whatever the surfaces left in alpha.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    // GL hands rows bottom first; files keep them top first.
    const size_t row = static_cast<size_t>(w) * 4;
    // Swaps rows from the outside in. With 5 rows, 0 and 4 then 1 and 3 change places, and the
    // middle one stays.
    for (int y = 0; y < h / 2; ++y)
      std::swap_ranges(rgba.begin() + static_cast<ptrdiff_t>(row * static_cast<size_t>(y)),
                       rgba.begin() + static_cast<ptrdiff_t>(row * static_cast<size_t>(y + 1)),
                       rgba.begin() + static_cast<ptrdiff_t>(row * static_cast<size_t>(h - 1 - y)));
    ok = WritePng(screenshotPath_, w, h, rgba);
  }
  if (ok) {
    Log::Info(Format("RENDER: screenshot {0}x{1} written to {2}", w, h, screenshotPath_));
  } else {
    Log::Error(Format("RENDER: could not write the screenshot {0}", screenshotPath_));
  }
  // Path and callback are cleared before the callback runs, so it may ask for another screenshot
  // without that request being wiped afterwards.
  screenshotPath_.clear();
  if (auto cb = std::exchange(screenshotDone_, nullptr)) cb(ok);
}

void RenderSystem::LogFrameTimes() {
  // The first frames build the level and its programs; they say nothing of play.
  constexpr size_t kSkip = 30;
  // Fewer than 11 frames after the skipped ones are too few for percentiles, so nothing is logged.
  if (frameMs_.size() <= kSkip + 10) return;
  std::vector<float> v(frameMs_.begin() + kSkip, frameMs_.end());
  std::sort(v.begin(), v.end());
  // Picks from the sorted times: of 201 frames p50 is v[100], the middle one. The minimum keeps
  // the index inside the list.
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))]; };
  double sum = 0;
  for (float x : v) sum += x;
  Log::Info(
      Format("RENDER: frame times over {0} frames: mean {1:.1f} ms, p50 {2:.1f} ms, p95 {3:.1f} ms, p99 {4:.1f} ms",
             v.size(), sum / static_cast<double>(v.size()), at(0.5), at(0.95), at(0.99)));
}

void RenderSystem::Render() {
  if (!backend_) return;
  const Clock::time_point start = Clock::now();
  if (timeFrames_) {
    // Times run from one Render start to the next, so they include game code and any waiting in
    // present_. The first call has no predecessor and adds nothing.
    if (lastRender_ != Clock::time_point{})
      frameMs_.push_back(static_cast<float>(std::chrono::duration<double, std::milli>(start - lastRender_).count()));
    lastRender_ = start;
  }
  stats_ = RenderStats{};
  SyncRenderers();
  stats_.staticBatches = static_cast<int>(batches_.size());
  GatherLights();

  // Sorting a copy leaves cameras_ matching the slots. Equal depths go by handle index, since
  // removals shuffle the list and the drawing order would otherwise change with them.
  cameraOrder_.assign(cameras_.begin(), cameras_.end());
  std::sort(cameraOrder_.begin(), cameraOrder_.end(), [](const Camera* a, const Camera* b) {
    return a->depth < b->depth || (a->depth == b->depth && a->handle().index < b->handle().index);
  });

  const DisplayState& d = state_.display;
  {
    Timed t(stats_.backEndSeconds);
    backend_->BeginFrame(d.width, d.height);
  }
  if (cameraOrder_.empty()) {
    // Nothing looks at the world: a black screen rather than last frame's leftovers.
    PassParams pass;
    pass.target = RenderImage{0, d.width, d.height};
    pass.viewport[2] = d.width;
    pass.viewport[3] = d.height;
    Timed t(stats_.backEndSeconds);
    backend_->BeginPass(pass);
    backend_->EndPass();
  }
  for (Camera* c : cameraOrder_) DrawCamera(*c);
  // Read once all cameras and effects are done, and before EndFrame and present_ hand the picture
  // on.
  if (!screenshotPath_.empty()) {
    Timed t(stats_.backEndSeconds);
    WriteScreenshot();
  }
  {
    Timed t(stats_.backEndSeconds);
    backend_->EndFrame();
    if (present_) present_();
  }
  // Whatever no Timed scope covered counts as front end, including the meshes and textures created
  // while syncing and gathering draws.
  stats_.frontEndSeconds = Since(start) - stats_.backEndSeconds;
}

}  // namespace render
