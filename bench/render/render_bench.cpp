// Frame time of a level the size the game's maps reach: 3,000 static boxes (floor
// tiles, walls, crates), 20 point lights and the flashlight on the walking player's
// camera, drawn by the real window and renderer. Prints the median and 95th percentile
// of the frame time, the engine's own CPU time per frame (the frame minus the time
// inside GL and the buffer swap) and what the renderer did.
//
//   render_bench [--width W] [--height H] [--frames N] [--warmup N] [--own-display]
//                [--screenshot FILE]   (the last frame, to look at)
//                [--effects Q]         (the player camera's film look at effects quality Q;
//                                       without it the camera draws no film look)
//
// Run it under Xvfb with Mesa's software GL (bench/render/run.sh does both sizes); with
// --own-display it starts a private Xvfb itself.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/gl_backend.h"
#include "engine/render/render_system.h"
#include "engine/runtime/engine.h"
#include "engine/window/window_system.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "tests/fixtures/windowed_renderer.h"
#include "xvfb_server.h"

namespace {
// --effects: the film look's quality, or -1 for none.
int gEffects = -1;
}  // namespace

namespace {

constexpr int kGrid = 24;    // cells per side
constexpr float kCell = 10;  // world units per cell
constexpr int kTargetBoxes = 3000;

// A small deterministic generator: the level is the same on every run.
struct Lcg {
  uint32_t s = 12345;
  uint32_t Next() { return s = s * 1664525u + 1013904223u; }
  float Unit() { return static_cast<float>(Next() >> 8) / 16777216.0f; }
};

int gBoxes = 0;

void Box(Vec3 position, Vec3 scale, const Material& m) {
  GameObject& go = CreatePrimitive(MeshKind::Box, "Box", m);
  go.transform().SetPosition(position);
  go.transform().SetLocalScale(scale);
  go.GetComponent<MeshRenderer>()->SetStatic(true);
  ++gBoxes;
}

Material Textured(Color c, TextureKind kind, uint32_t seed) {
  Material m(c);
  m.mainTexture = Texture::Procedural(kind, 128, seed);
  m.textureScale = 0.25f;
  return m;
}

// Walks round a loop through the middle of the level, looking about; the measured frames
// cover the whole loop, so every part of the level is in the figures.
float gLoopSeconds = 10;

class Walker final : public Component {
 public:
  void Update() override {
    t_ += Time::deltaTime();
    const float a = t_ * 2 * Mathf::PI / gLoopSeconds;
    const float r = kGrid * kCell * 0.3f;
    const float c = kGrid * kCell * 0.5f;
    transform().SetPosition({c + r * std::cos(a), 1.7f, c + r * std::sin(a)});
    const float heading = -a * Mathf::Rad2Deg + 15 * std::sin(t_ * 0.9f);
    transform().SetEulerAngles({4 * std::sin(t_ * 0.5f), heading, 0});
  }

 private:
  float t_ = 0;
};

void BuildLevel(Scene&) {
  RenderSettings::SetAmbientLight(Color{0.03f, 0.03f, 0.04f});
  RenderSettings::SetFog(true);
  RenderSettings::SetFogMode(FogMode::ExponentialSquared);
  RenderSettings::SetFogDensity(0.015f);
  RenderSettings::SetFogColor(Color::black());

  const Material floor = Textured(Color{0.55f, 0.55f, 0.55f}, TextureKind::Tiles, 1);
  const Material walls[] = {Textured(Color{0.8f, 0.8f, 0.8f}, TextureKind::Bricks, 2),
                            Material(Color{0.45f, 0.5f, 0.55f}),
                            Textured(Color{0.7f, 0.7f, 0.65f}, TextureKind::Noise, 3)};
  const Material crate = Textured(Color{0.6f, 0.45f, 0.3f}, TextureKind::Noise, 4);
  Lcg rng;
  gBoxes = 0;

  // Floor tiles, one per cell.
  for (int x = 0; x < kGrid; ++x)
    for (int z = 0; z < kGrid; ++z)
      Box({(static_cast<float>(x) + 0.5f) * kCell, -0.25f, (static_cast<float>(z) + 0.5f) * kCell},
          {kCell, 0.5f, kCell}, floor);
  // Walls: each cell edge holds a wall with some chance, built of panels.
  for (int x = 0; x <= kGrid && gBoxes < kTargetBoxes - 400; ++x)
    for (int z = 0; z <= kGrid && gBoxes < kTargetBoxes - 400; ++z) {
      const bool border = x == 0 || z == 0 || x == kGrid || z == kGrid;
      for (int side = 0; side < 2; ++side) {
        if (!border && rng.Unit() > 0.45f) continue;
        if ((side == 0 && x == kGrid) || (side == 1 && z == kGrid)) continue;
        const Material& m = walls[rng.Next() % 3];
        for (int panel = 0; panel < 3; ++panel) {
          const float along = (static_cast<float>(panel) + 0.5f) * kCell / 3;
          if (side == 0) {
            Box({static_cast<float>(x) * kCell + along, 2, static_cast<float>(z) * kCell}, {kCell / 3, 4, 0.4f}, m);
          } else {
            Box({static_cast<float>(x) * kCell, 2, static_cast<float>(z) * kCell + along}, {0.4f, 4, kCell / 3}, m);
          }
        }
      }
    }
  // Crates and pillars fill up to the count.
  while (gBoxes < kTargetBoxes) {
    const float x = (1 + rng.Unit() * (kGrid - 2)) * kCell, z = (1 + rng.Unit() * (kGrid - 2)) * kCell;
    const float s = 0.6f + rng.Unit() * 1.2f;
    Box({x, s * 0.5f, z}, {s, s, s}, crate);
  }

  // 20 lamps spread over the level.
  for (int i = 0; i < 20; ++i) {
    GameObject& lamp = GameObject::Create("Lamp");
    lamp.transform().SetPosition(
        {(1 + rng.Unit() * (kGrid - 2)) * kCell, 3.5f, (1 + rng.Unit() * (kGrid - 2)) * kCell});
    Light& l = lamp.AddComponent<Light>();
    l.color = Color{1, 0.75f + 0.2f * rng.Unit(), 0.5f};
    l.intensity = 1.2f;
    l.range = 18;
  }

  GameObject& player = GameObject::Create("Main Camera");
  player.SetTag("MainCamera");
  Camera& cam = player.AddComponent<Camera>();
  if (gEffects >= 0) {
    player.AddComponent<PostProcessing>();
    QualitySettings::SetEffectsQuality(gEffects);
  }
  cam.farClipPlane = 150;
  player.AddComponent<Walker>();
  GameObject& torch = GameObject::Create("Spotlight", &player.transform());
  torch.transform().SetLocalPosition({0.3f, -0.2f, 0});
  Light& spot = torch.AddComponent<Light>();
  spot.type = LightType::Spot;
  spot.intensity = 3;
  spot.range = 40;
  spot.spotAngle = 45;
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(std::ceil(q * static_cast<double>(v.size())) - 1));
  return v[i];
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 1280, height = 720, frames = 300, warmup = 30;
  bool ownDisplay = false;
  std::string shot;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
    if (a == "--width") width = next();
    else if (a == "--height") height = next();
    else if (a == "--frames") frames = next();
    else if (a == "--warmup") warmup = next();
    else if (a == "--own-display") ownDisplay = true;
    else if (a == "--effects") gEffects = next();
    else if (a == "--screenshot" && i + 1 < argc) shot = argv[++i];
    else {
      std::fprintf(stderr, "render_bench: unknown argument %s\n", a.c_str());
      return 2;
    }
  }

  std::string error;
  XvfbServer xvfb;
  if (ownDisplay && !xvfb.Start("1280x720x24", error)) {
    std::fprintf(stderr, "render_bench: %s\n", error.c_str());
    return 2;
  }
  Engine engine;
  WindowOptions options;
  options.width = width;
  options.height = height;
  options.vSyncCount = 0;
  const WindowedRenderer windowed = InstallWindowedRenderer(engine, options, error);
  if (!windowed) {
    std::fprintf(stderr, "render_bench: %s (run it under xvfb-run, or with --own-display)\n", error.c_str());
    return 2;
  }
  const std::string glName = render::GlRendererName();
  auto& renderer = *windowed.renderer;
  gLoopSeconds = static_cast<float>(frames) / 45.0f;
  engine.SetBuildList({{"Bench level", BuildLevel}});
  engine.StartAt(0);

  std::vector<double> frame, engineCpu, frontEnd, processCpu, draws, staticDraws, lights, culled;
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < warmup + frames; ++i) {
    if (!shot.empty() && i + 1 == warmup + frames) renderer.RequestScreenshot(shot);
    const double cpu0 = ProcessCpuSeconds();
    const auto t0 = Clock::now();
    engine.Tick(1.0 / 45);
    const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = ProcessCpuSeconds() - cpu0;
    if (i < warmup) continue;
    const render::RenderStats& s = renderer.stats();
    frame.push_back(dt * 1e3);
    engineCpu.push_back((dt - s.backEndSeconds) * 1e3);
    frontEnd.push_back(s.frontEndSeconds * 1e3);
    processCpu.push_back(cpu * 1e3);
    draws.push_back(s.draws);
    staticDraws.push_back(s.staticDraws);
    lights.push_back(s.draws ? static_cast<double>(s.lightsInDraws) / s.draws : 0);
    culled.push_back(s.culled);
  }

  const char* threads = std::getenv("LP_NUM_THREADS");
  std::printf("render bench: %dx%d, %s, LP_NUM_THREADS=%s, %u cores\n", Screen::width(), Screen::height(),
              glName.c_str(), threads ? threads : "(all)", std::thread::hardware_concurrency());
  std::printf("scene: %d static boxes, 20 point lights and the flashlight; %d frames after %d warm-up\n", gBoxes,
              frames, warmup);
  std::printf("frame time       median %6.2f ms   p95 %6.2f ms   max %6.2f ms\n", Percentile(frame, 0.5),
              Percentile(frame, 0.95), Percentile(frame, 1.0));
  std::printf("engine CPU/frame median %6.2f ms   p95 %6.2f ms   (renderer front-end median %.2f ms)\n",
              Percentile(engineCpu, 0.5), Percentile(engineCpu, 0.95), Percentile(frontEnd, 0.5));
  std::printf("process CPU/frame median %6.2f ms  (all threads, the software rasteriser's included)\n",
              Percentile(processCpu, 0.5));
  std::printf("draws/frame      median %4.0f (static batches %.0f), culled %.0f, lights per draw %.2f\n",
              Percentile(draws, 0.5), Percentile(staticDraws, 0.5), Percentile(culled, 0.5), Percentile(lights, 0.5));
  return 0;
}
