#pragma once
// A back-end that draws nothing and keeps what it was given: the last frame's passes
// with the uniforms each draw would have set (by name, through the same writer the GL
// back-end uses), the text it got and the image-effect blits with their parameters.
// Tests look at it; it is also a cheap stand-in where a frame must "render" without GL.

#include <map>
#include <string>
#include <vector>

#include "engine/render/backend.h"

namespace render {

// Uniform values by shader name: arrays under "name[i]", ints as one float.
using UniformValues = std::map<std::string, std::vector<float>>;

struct RecordedDraw {
  DrawCall call;
  UniformValues uniforms;  // the pass's and the draw's
};

struct RecordedBlit {
  RenderImage source;
  RenderImage destination;
  std::string shader;                  // empty: plain copy
  std::map<std::string, Vec4> floats;  // float and vector parameters
  std::map<std::string, TextureId> textures;
};

struct RecordedPass {
  PassParams params;
  std::vector<RecordedDraw> draws;
  size_t textVertices = 0;
};

struct RecordedFrame {
  std::vector<RecordedPass> passes;
  std::vector<RecordedBlit> blits;
};

class RecordingBackend final : public RenderBackend {
 public:
  MeshId CreateMesh(const MeshData& data) override;
  void DestroyMesh(MeshId mesh) override;
  TextureId CreateTexture(const TextureData& data) override;
  void DestroyTexture(TextureId texture) override;
  void BeginFrame(int width, int height) override;
  RenderImage AcquireImage(int width, int height) override;
  void BeginPass(const PassParams& pass) override;
  void Draw(const DrawCall& draw) override;
  void DrawText(std::span<const TextVertex> vertices, TextureId atlas) override;
  void EndPass() override;
  void Blit(const BlitParams& blit) override;
  bool ReadScreen(std::vector<uint8_t>& rgba, int& width, int& height) override;
  void EndFrame() override;

  // The frame finished last (EndFrame).
  const RecordedFrame& frame() const { return last_; }
  int meshesAlive() const { return meshesAlive_; }
  int meshesCreated() const { return meshesCreated_; }
  // Vertex count of a mesh still alive.
  size_t VertexCount(MeshId mesh) const;

 private:
  RecordedFrame building_, last_;
  std::vector<size_t> meshVertices_;  // by id - 1; 0 once destroyed
  int meshesAlive_ = 0;
  int meshesCreated_ = 0;
  TextureId nextTexture_ = 1;
  int images_ = 0;
  int width_ = 0, height_ = 0;
};

}  // namespace render
