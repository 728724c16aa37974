#pragma once
// One engine per test with a renderer that records instead of drawing, and helpers to
// look at what the last frame handed to the back-end.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/recording_backend.h"
#include "engine/render/render_system.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "tests/fixtures/headless_engine.h"

class RenderTest : public HeadlessEngineTest {
 protected:
  RenderTest() {
    auto backend = std::make_unique<render::RecordingBackend>();
    recorder = backend.get();
    renderer = static_cast<render::RenderSystem*>(
        &engine.AddSystem(std::make_unique<render::RenderSystem>(std::move(backend))));
  }

  // A camera at `position` looking along +z (or `euler`), tagged as the main one.
  Camera& MakeCamera(Vec3 position = {0, 0, -10}, Vec3 euler = {}, int mask = -1) {
    GameObject& go = GameObject::Create("Camera");
    go.SetTag("MainCamera");
    go.transform().SetPosition(position);
    go.transform().SetEulerAngles(euler);
    Camera& c = go.AddComponent<Camera>();
    c.cullingMask = mask;
    return c;
  }

  GameObject& MakeBox(Vec3 position, int layer = 0, Material material = Material(Color{0.5f, 0.5f, 0.5f})) {
    GameObject& go = CreatePrimitive(MeshKind::Box, "Box", material);
    go.transform().SetPosition(position);
    go.SetLayer(layer);
    return go;
  }

  Light& MakeLight(LightType type, Vec3 position, float intensity, float range, Color color = Color::white()) {
    GameObject& go = GameObject::Create("Light");
    go.transform().SetPosition(position);
    Light& l = go.AddComponent<Light>();
    l.type = type;
    l.intensity = intensity;
    l.range = range;
    l.color = color;
    return l;
  }

  const render::RecordedFrame& frame() const { return recorder->frame(); }

  // The draw of a non-static renderer on `object` in pass `pass`, or null.
  const render::RecordedDraw* DrawOf(const GameObject& object, size_t pass = 0) const {
    const auto& passes = frame().passes;
    if (pass >= passes.size()) return nullptr;
    const MeshRenderer* r = object.GetComponent<MeshRenderer>();
    for (const auto& d : passes[pass].draws)
      if (r && d.call.source == r->handle().index) return &d;
    return nullptr;
  }

  static std::vector<float> U(const render::RecordedDraw& d, const std::string& name) {
    auto it = d.uniforms.find(name);
    return it == d.uniforms.end() ? std::vector<float>{} : it->second;
  }

  render::RecordingBackend* recorder = nullptr;
  render::RenderSystem* renderer = nullptr;
};
