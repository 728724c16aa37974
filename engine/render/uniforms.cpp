/*
 * Turns a pass and its draws into named shader values, handed one at a time to a UniformSink that
 * decides what becomes of them. A table gives the shader name, type and array length of each
 * uniform, and the two writers supply the values. Pass values and draw values are disjoint sets,
 * so a sink needs both calls to have the full state for a draw. Nothing is cached here: the
 * writers read their argument and call the sink directly.
 */
#include "engine/render/uniforms.h"

#include <cassert>

namespace render {

namespace {

// Indexed by the enum's value, so the rows must stay in the order of Uniform. Swapping two rows
// still compiles and gives both uniforms the wrong name and type.
constexpr UniformInfo kInfo[] = {
    {"u_viewProjection", UniformType::Mat4, 1},
    {"u_cameraPosition", UniformType::Vec3, 1},
    {"u_ambient", UniformType::Vec3, 1},
    {"u_fogMode", UniformType::Int, 1},
    {"u_fogColor", UniformType::Vec3, 1},
    {"u_fogParams", UniformType::Vec3, 1},
    {"u_model", UniformType::Mat4, 1},
    {"u_normalMatrix", UniformType::Mat3, 1},
    {"u_color", UniformType::Vec4, 1},
    {"u_emission", UniformType::Vec3, 1},
    {"u_textureMode", UniformType::Int, 1},
    {"u_textureScale", UniformType::Float, 1},
    {"u_pointCount", UniformType::Int, 1},
    {"u_pointPositionRange", UniformType::Vec4, kMaxPointLights},
    {"u_pointColor", UniformType::Vec3, kMaxPointLights},
    {"u_spotCount", UniformType::Int, 1},
    {"u_spotPositionRange", UniformType::Vec4, kMaxSpotLights},
    {"u_spotDirectionCosOuter", UniformType::Vec4, kMaxSpotLights},
    {"u_spotColorCosInner", UniformType::Vec4, kMaxSpotLights},
    {"u_directionalCount", UniformType::Int, 1},
    {"u_directionalDirection", UniformType::Vec3, 1},
    {"u_directionalColor", UniformType::Vec3, 1},
    {"u_exposure", UniformType::Float, 1},
    {"u_grade", UniformType::Vec4, 1},
    {"u_gradeSeed", UniformType::Float, 1},
    {"u_viewport", UniformType::Vec4, 1},
};
// Catches a missing or extra row, but not rows in the wrong order.
static_assert(sizeof(kInfo) / sizeof(kInfo[0]) == static_cast<size_t>(Uniform::Count), "one entry per uniform");

// Copies into a local array, so the span lasts only for the call; a sink that keeps values must
// copy them.
void SetVec3(UniformSink& sink, Uniform u, Vec3 v) {
  const float f[3] = {v.x, v.y, v.z};
  sink.SetFloats(u, f, 1);
}
// Drops alpha, since the uniforms sent this way are Vec3.
void SetRgb(UniformSink& sink, Uniform u, Color c) {
  const float f[3] = {c.r, c.g, c.b};
  sink.SetFloats(u, f, 1);
}

}  // namespace

// Count is a bound, not a uniform, and has no row.
const UniformInfo& Info(Uniform u) {
  assert(u < Uniform::Count);
  return kInfo[static_cast<size_t>(u)];
}

// Floats in one array element. Int gives 0 because integers go through SetInt; a Vec4 array of 3
// elements takes 3 * 4 = 12 floats.
int FloatsOf(UniformType type) {
  switch (type) {
    case UniformType::Int: return 0;
    case UniformType::Float: return 1;
    case UniformType::Vec3: return 3;
    case UniformType::Vec4: return 4;
    case UniformType::Mat3: return 9;
    case UniformType::Mat4: return 16;
  }
  return 0;
}

void WritePassUniforms(const PassParams& pass, UniformSink& sink) {
  sink.SetFloats(Uniform::ViewProjection, pass.viewProjection.m, 1);
  SetVec3(sink, Uniform::CameraPosition, pass.cameraPosition);
  SetRgb(sink, Uniform::Ambient, pass.ambient);
  // Fog switched off is sent as mode 0, whatever fogMode holds.
  sink.SetInt(Uniform::FogMode, pass.fog ? static_cast<int>(pass.fogMode) : 0);
  SetRgb(sink, Uniform::FogColor, pass.fogColor);
  const float fog[3] = {pass.fogDensity, pass.fogStart, pass.fogEnd};
  sink.SetFloats(Uniform::FogParams, fog, 1);
  sink.SetFloats(Uniform::Exposure, std::span<const float>(&pass.exposure, 1), 1);
  // Reads four floats starting at x, so grade's members must lie packed in order.
  sink.SetFloats(Uniform::Grade, std::span<const float>(&pass.grade.x, 4), 1);
  sink.SetFloats(Uniform::GradeSeed, std::span<const float>(&pass.gradeSeed, 1), 1);
  const float viewport[4] = {static_cast<float>(pass.viewport[0]), static_cast<float>(pass.viewport[1]),
                             static_cast<float>(pass.viewport[2]), static_cast<float>(pass.viewport[3])};
  sink.SetFloats(Uniform::Viewport, viewport, 1);
}

void WriteDrawUniforms(const DrawCall& draw, UniformSink& sink) {
  sink.SetFloats(Uniform::Model, draw.model.m, 1);
  sink.SetFloats(Uniform::NormalMatrix, draw.normalMatrix.m, 1);
  const SurfaceParams& s = draw.surface;
  const float color[4] = {s.color.r, s.color.g, s.color.b, s.color.a};
  sink.SetFloats(Uniform::Color, color, 1);
  SetRgb(sink, Uniform::Emission, s.emission);
  // An untextured surface sends 0 in place of its mapping.
  sink.SetInt(Uniform::TextureMode, s.texture ? static_cast<int>(s.mapping) : 0);
  sink.SetFloats(Uniform::TextureScale, std::span<const float>(&s.textureScale, 1), 1);
  // Unlit draws stop here, leaving the sink's light uniforms as the previous draw set them.
  if (s.shader == SurfaceShader::Unlit) return;

  const LightSet& l = draw.lights;
  // The count goes out even when it is 0, replacing an earlier draw's count; the arrays are then
  // skipped.
  sink.SetInt(Uniform::PointCount, l.pointCount);
  if (l.pointCount > 0) {
    // With 3 lights this passes 12 floats here and 9 for the colours, both with an element count
    // of 3.
    sink.SetFloats(Uniform::PointPositionRange,
                   std::span<const float>(&l.pointPositionRange[0].x, static_cast<size_t>(4 * l.pointCount)),
                   l.pointCount);
    sink.SetFloats(Uniform::PointColor,
                   std::span<const float>(&l.pointColor[0].x, static_cast<size_t>(3 * l.pointCount)), l.pointCount);
  }
  sink.SetInt(Uniform::SpotCount, l.spotCount);
  if (l.spotCount > 0) {
    const auto n = static_cast<size_t>(4 * l.spotCount);
    sink.SetFloats(Uniform::SpotPositionRange, std::span<const float>(&l.spotPositionRange[0].x, n), l.spotCount);
    sink.SetFloats(Uniform::SpotDirectionCosOuter, std::span<const float>(&l.spotDirectionCosOuter[0].x, n),
                   l.spotCount);
    sink.SetFloats(Uniform::SpotColorCosInner, std::span<const float>(&l.spotColorCosInner[0].x, n), l.spotCount);
  }
  sink.SetInt(Uniform::DirectionalCount, l.directionalCount);
  if (l.directionalCount > 0) {
    SetVec3(sink, Uniform::DirectionalDirection, l.directionalDirection);
    SetVec3(sink, Uniform::DirectionalColor, l.directionalColor);
  }
}

}  // namespace render
