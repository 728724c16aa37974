// The OpenAL back-end heard through OpenAL Soft's wave-file driver: a steady tone played
// close, then far, then close again as a non-spatial sound, and the level of each part
// measured from the file the driver wrote.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "engine/audio/audio_system.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "wave_file.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 22050;

std::unique_ptr<AudioClip> Tone() {
  std::vector<int16_t> pcm(kRate);  // one second of 441 Hz: whole cycles, loops cleanly
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<int16_t>(20000 * std::sin(6.283185307 * 441.0 * static_cast<double>(i) / kRate));
  return std::make_unique<AudioClip>("tone", kRate, 1, std::move(pcm));
}

double Rms(const Wave& w, double from, double to) {
  from = std::max(from, 0.0);
  to = std::max(to, from);
  const size_t a = static_cast<size_t>(from * w.rate) * static_cast<size_t>(w.channels);
  const size_t b = std::min(w.samples.size(), static_cast<size_t>(to * w.rate) * static_cast<size_t>(w.channels));
  double sum = 0;
  for (size_t i = a; i < b; ++i) sum += w.samples[i] * w.samples[i];
  return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0;
}

TEST(OpenAlWaveTest, SpatialSoundsFadeWithDistanceAndFlatOnesDoNot) {
  const fs::path dir = fs::temp_directory_path() / ("spooker-audio-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path wav = UseWaveDriver(dir, kRate);

  const auto tone = Tone();
  std::vector<double> marks;  // seconds since the device opened at each change
  {
    LogCapture log;
    EngineConfig config;
    Engine engine(config);
    const auto opened = std::chrono::steady_clock::now();
    AudioSystem& system = InstallAudio(engine, /*headless=*/false);
    ASSERT_EQ(system.backend().name(), "openal") << "OpenAL Soft's wave driver is needed here";
    EXPECT_TRUE(log.Contains("AUDIO: playing through"));

    auto& ears = GameObject::Create("Camera");
    ears.AddComponent<AudioListener>();
    auto& s = GameObject::Create("Monster").AddComponent<AudioSource>();
    s.SetClip(tone.get());
    s.SetLoop(true);
    s.SetSpatial(true);
    s.SetDistances(10, 500);
    s.transform().SetPosition({0, 0, 5});  // inside the full-volume distance

    auto last = std::chrono::steady_clock::now();
    const auto runFor = [&](double seconds) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
      while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto now = std::chrono::steady_clock::now();
        engine.Tick(std::chrono::duration<double>(now - last).count());
        last = now;
      }
    };
    const auto mark = [&] {
      marks.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count());
    };
    runFor(0.3);  // a stretch of silence to measure before the tone starts
    mark();
    s.Play();
    runFor(0.7);
    mark();
    s.transform().SetPosition({0, 0, 100});  // 10 / (10 + 90): a tenth of the level
    runFor(0.7);
    mark();
    s.SetSpatial(false);  // as far, but heard flat
    runFor(0.7);
    mark();
    s.Stop();
    runFor(0.3);
  }

  const Wave w = ReadWave(wav);
  ASSERT_EQ(w.channels, 2);
  ASSERT_EQ(w.rate, kRate);
  ASSERT_GT(w.samples.size(), static_cast<size_t>(2.0 * kRate * 2)) << "the driver wrote what was played";
  // The middle of each part, well clear of the changes: the file may run some tens of
  // milliseconds ahead of the clock or behind it.
  const auto part = [&](size_t i) { return Rms(w, marks[i] + 0.2, marks[i + 1] - 0.1); };
  const double before = Rms(w, 0, marks[0] - 0.1);
  const double close = part(0), far = part(1), flat = part(2);
  const double after = Rms(w, marks[3] + 0.2, marks[3] + 0.3);
  EXPECT_LT(before, 1e-3);
  EXPECT_GT(close, 0.1);
  EXPECT_NEAR(far / close, 0.1, 0.03);
  EXPECT_NEAR(flat / close, 1.0, 0.15);
  EXPECT_LT(after, 1e-3) << "Stop is heard";
  fs::remove_all(dir);
}

}  // namespace
