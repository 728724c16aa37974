#pragma once
// The uniforms of the lit and unlit surface programs, and the one function that turns a
// pass and a draw into their values. The GL back-end and the recording back-end both go
// through it, so what a test sees is what the shader gets.

#include <cstdint>
#include <span>

#include "engine/render/backend.h"

namespace render {

enum class UniformType : uint8_t { Int, Float, Vec3, Vec4, Mat3, Mat4 };

enum class Uniform : uint8_t {
  ViewProjection,
  CameraPosition,
  Ambient,
  FogMode,  // 0 off, else FogMode's value
  FogColor,
  FogParams,  // density, start, end
  Model,
  NormalMatrix,
  Color,
  Emission,
  TextureMode,
  TextureScale,
  PointCount,
  PointPositionRange,
  PointColor,
  SpotCount,
  SpotPositionRange,
  SpotDirectionCosOuter,
  SpotColorCosInner,
  DirectionalCount,
  DirectionalDirection,
  DirectionalColor,
  Exposure,  // the brightness option, before the tone curve
  Grade,     // the film look
  GradeSeed,
  Viewport,
  Count
};

struct UniformInfo {
  const char* name;  // as declared in the shaders (arrays without "[0]")
  UniformType type;
  int arraySize;
};

const UniformInfo& Info(Uniform u);
int FloatsOf(UniformType type);

class UniformSink {
 public:
  virtual ~UniformSink() = default;
  virtual void SetInt(Uniform u, int value) = 0;
  // `count` array elements of the uniform's type, packed.
  virtual void SetFloats(Uniform u, std::span<const float> values, int count) = 0;
};

void WritePassUniforms(const PassParams& pass, UniformSink& sink);
void WriteDrawUniforms(const DrawCall& draw, UniformSink& sink);

}  // namespace render
