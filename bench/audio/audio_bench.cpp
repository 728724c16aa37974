// What sound and animation cost:
//   - making every clip of the game once, at start (printed before the table);
//   - one frame of the audio system with 48 sources sounding (music, a monster, doors
//     and a player asking for a one-shot every frame), against the silent back-end;
//   - one frame of 100 animated characters cross-fading between two clips.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/audio/audio_system.h"
#include "engine/runtime/engine.h"
#include "platform/animation.h"
#include "platform/audio.h"

namespace {

EngineConfig Headless() {
  EngineConfig c;
  c.headless = true;
  c.seed = 1;
  return c;
}

void BM_AudioFrame(benchmark::State& state) {
  const int sources = static_cast<int>(state.range(0));
  Engine engine(Headless());
  InstallAudio(engine, true);
  std::vector<AudioSource*> all;
  for (int i = 0; i < sources; ++i) {
    auto& o = GameObject::Create("Speaker");
    o.transform().SetPosition({static_cast<float>(i), 0, 0});
    auto& s = o.AddComponent<AudioSource>();
    s.SetClip(AudioClips::Get(i % 2 ? ClipId::AmbientDrone : ClipId::ChaseMusic));
    s.SetLoop(true);
    s.SetSpatial(i % 3 != 0);
    all.push_back(&s);
  }
  engine.Tick(0.02);
  for (AudioSource* s : all) s->Play();
  for (auto _ : state) {
    all[0]->PlayOneShot(AudioClips::Get(ClipId::LowHealthNoise));
    engine.Tick(0.022);
  }
  state.SetItemsProcessed(state.iterations() * sources);
}
BENCHMARK(BM_AudioFrame)->Arg(48);

void BM_AnimatedCharacters(benchmark::State& state) {
  const int characters = static_cast<int>(state.range(0));
  Engine engine(Headless());
  std::vector<Animation*> all;
  for (int i = 0; i < characters; ++i) {
    auto& body = GameObject::Create("Crewmate");
    for (const char* part : {"Camera", "Flashlight"}) GameObject::Create(part, &body.transform());
    all.push_back(&body.AddComponent<Animation>());
  }
  engine.Tick(0.02);
  int frame = 0;
  for (auto _ : state) {
    // Switch every second, so there is always a fade under way somewhere.
    const bool run = (frame++ / 45) % 2 == 0;
    for (Animation* a : all) a->CrossFade(run ? "Run" : "Idle", 1);
    engine.Tick(0.022);
  }
  state.SetItemsProcessed(state.iterations() * characters);
}
BENCHMARK(BM_AnimatedCharacters)->Arg(100);

}  // namespace

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  AudioClips::MakeAll();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  double seconds = 0;
  for (int i = 0; i < static_cast<int>(ClipId::Count); ++i)
    seconds += AudioClips::Get(static_cast<ClipId>(i))->length();
  std::printf("clips made at start: %d clips, %.1f s of sound, in %.1f ms\n", static_cast<int>(ClipId::Count), seconds,
              ms);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
