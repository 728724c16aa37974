/*
 * Turns back-end calls into plain data that can be inspected afterwards. Calls must come in order:
 * BeginFrame clears the frame being built, BeginPass opens a pass, Draw and DrawText add to the
 * newest pass, and EndFrame publishes the result. Uniforms are captured by a sink that files each
 * value under its shader name.
 */
#include "engine/render/recording_backend.h"

#include "engine/render/uniforms.h"

namespace render {

namespace {

class RecordingSink final : public UniformSink {
 public:
  explicit RecordingSink(UniformValues& out) : out_(out) {}
  void SetInt(Uniform u, int value) override { out_[Info(u).name] = {static_cast<float>(value)}; }
  void SetFloats(Uniform u, std::span<const float> v, int count) override {
    const UniformInfo& info = Info(u);
    const auto per = static_cast<size_t>(FloatsOf(info.type));
    if (info.arraySize == 1) {
      // A plain uniform ignores `count` and takes exactly the floats of its type, so `v` must hold
      // at least that many.
      out_[info.name].assign(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(per));
      return;
    }
    // Only the first `count` elements get an entry. Two vec4 elements put floats 0 to 3 under
    // "[0]" and 4 to 7 under "[1]".
    for (int i = 0; i < count; ++i) {
      const auto begin = v.begin() + static_cast<std::ptrdiff_t>(per * static_cast<size_t>(i));
      out_[std::string(info.name) + "[" + std::to_string(i) + "]"].assign(begin,
                                                                          begin + static_cast<std::ptrdiff_t>(per));
    }
  }

 private:
  UniformValues& out_;
};

}  // namespace

MeshId RecordingBackend::CreateMesh(const MeshData& data) {
  meshVertices_.push_back(data.vertices.size());
  ++meshesAlive_;
  ++meshesCreated_;
  return static_cast<MeshId>(meshVertices_.size());
}

void RecordingBackend::DestroyMesh(MeshId mesh) {
  if (mesh == 0 || mesh > meshVertices_.size()) return;
  // The slot is zeroed, not erased, because ids are positions plus one and erasing would shift the
  // later ones.
  meshVertices_[mesh - 1] = 0;
  --meshesAlive_;
}

size_t RecordingBackend::VertexCount(MeshId mesh) const {
  return mesh == 0 || mesh > meshVertices_.size() ? 0 : meshVertices_[mesh - 1];
}

TextureId RecordingBackend::CreateTexture(const TextureData&) { return nextTexture_++; }
void RecordingBackend::DestroyTexture(TextureId) {}

void RecordingBackend::BeginFrame(int width, int height) {
  building_ = {};
  images_ = 0;
  width_ = width;
  height_ = height;
}

RenderImage RecordingBackend::AcquireImage(int width, int height) {
  return {static_cast<uint32_t>(++images_), width, height};
}

void RecordingBackend::BeginPass(const PassParams& pass) {
  RecordedPass& p = building_.passes.emplace_back();
  p.params = pass;
}

void RecordingBackend::Draw(const DrawCall& draw) {
  RecordedPass& p = building_.passes.back();
  RecordedDraw& d = p.draws.emplace_back();
  d.call = draw;
  RecordingSink sink(d.uniforms);
  // Pass values are repeated for each draw, so one record is complete by itself; a draw value of
  // the same name replaces the pass's.
  WritePassUniforms(p.params, sink);
  WriteDrawUniforms(draw, sink);
}

void RecordingBackend::DrawText(std::span<const TextVertex> vertices, TextureId) {
  building_.passes.back().textVertices += vertices.size();
}

void RecordingBackend::EndPass() {}

void RecordingBackend::Blit(const BlitParams& blit) {
  RecordedBlit& b = building_.blits.emplace_back();
  b.source = blit.source;
  b.destination = blit.destination;
  if (blit.shader) b.shader = *blit.shader;
  for (const EffectParam& e : blit.params) {
    if (e.param->kind == Material::ParamKind::Texture) {
      b.textures[e.param->name] = e.texture;
    } else {
      b.floats[e.param->name] = e.param->value;
    }
  }
}

bool RecordingBackend::ReadScreen(std::vector<uint8_t>& rgba, int& width, int& height) {
  width = width_;
  height = height_;
  // Nothing was drawn, so the picture is all zeros, in the size given to BeginFrame.
  rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  return width > 0 && height > 0;
}

void RecordingBackend::EndFrame() { last_ = std::move(building_); }

}  // namespace render
