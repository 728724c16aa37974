// The station's acoustics as OpenAL really plays them, recorded by OpenAL Soft's
// wave-file driver: a noise behind a wall loses its highs (the wall found by the
// listener's ray test), and a click echoes far longer in a corridor than in a small room.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "engine/audio/audio_system.h"
#include "engine/physics/physics_system.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "wave_file.h"
#include "world/zone_reverb.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 22050;

std::unique_ptr<AudioClip> WhiteNoise() {
  std::vector<int16_t> pcm(kRate);
  uint32_t x = 12345;
  for (int16_t& s : pcm) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s = static_cast<int16_t>(static_cast<int32_t>(x % 24000) - 12000);
  }
  return std::make_unique<AudioClip>("noise", kRate, 1, std::move(pcm));
}

// A burst of noise, 80 ms and then cut off within 10 ms: long enough that the few
// milliseconds between Play and the device's start (the source's clock runs from Play)
// leave most of it, short enough that its tail is all room.
std::unique_ptr<AudioClip> Click() {
  std::vector<int16_t> pcm(kRate / 8);
  uint32_t x = 777;
  for (size_t i = 0; i < pcm.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const double t = static_cast<double>(i) / kRate;
    const double fade = t < 0.08 ? 1.0 : std::exp(-(t - 0.08) / 0.003);
    pcm[i] = static_cast<int16_t>((static_cast<int32_t>(x % 50000) - 25000) * fade);
  }
  return std::make_unique<AudioClip>("click", kRate, 1, std::move(pcm));
}

// RMS of the part above about 4 kHz (a difference of neighbours) and below about 500 Hz
// (a one-pole low-pass) of [from, to) seconds.
struct Bands {
  double high = 0, low = 0;
};
Bands Measure(const std::vector<float>& w, int rate, double from, double to) {
  const size_t a = static_cast<size_t>(std::max(from, 0.0) * rate);
  const size_t b = std::min(w.size(), static_cast<size_t>(to * rate));
  Bands r;
  if (b <= a + 2) return r;
  const float k = 1 - std::exp(-6.2831853f * 500.0f / static_cast<float>(rate));
  float lp = 0;
  for (size_t i = a + 1; i < b; ++i) {
    const double d = w[i] - w[i - 1];
    lp += k * (w[i] - lp);
    r.high += d * d;
    r.low += static_cast<double>(lp) * lp;
  }
  r.high = std::sqrt(r.high / static_cast<double>(b - a));
  r.low = std::sqrt(r.low / static_cast<double>(b - a));
  return r;
}

double Energy(const std::vector<float>& w, int rate, double from, double to) {
  const size_t a = static_cast<size_t>(std::max(from, 0.0) * rate);
  const size_t b = std::min(w.size(), static_cast<size_t>(to * rate));
  double sum = 0;
  for (size_t i = a; i < b; ++i) sum += static_cast<double>(w[i]) * w[i];
  return sum;
}

// The first moment after `from` where the recording gets loud: a click's onset.
double Onset(const std::vector<float>& w, int rate, double from) {
  for (size_t i = static_cast<size_t>(from * rate); i < w.size(); ++i)
    if (std::fabs(w[i]) > 0.05f) return static_cast<double>(i) / rate;
  return -1;
}

TEST(AcousticsWaveTest, AWallMufflesTheHighsAndACorridorRingsLongerThanASmallRoom) {
  const fs::path dir = fs::temp_directory_path() / ("spooker-acoustics-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path wav = UseWaveDriver(dir, kRate);

  const auto noise = WhiteNoise();
  const auto click = Click();
  std::vector<double> marks;
  {
    LogCapture log;
    EngineConfig config;
    Engine engine(config);
    InstallPhysics(engine);
    const auto opened = std::chrono::steady_clock::now();
    AudioSystem& system = InstallAudio(engine, /*headless=*/false);
    ASSERT_EQ(system.backend().name(), "openal") << "OpenAL Soft's wave driver is needed here";
    EXPECT_FALSE(log.Contains("no effects extension")) << "OpenAL Soft has the effects extension";

    GameObject& eyes = GameObject::Create("Main Camera");
    eyes.SetTag("MainCamera");
    eyes.AddComponent<Camera>();
    eyes.AddComponent<AudioListener>();
    GameObject& player = GameObject::Create("Player");
    ZoneReverb& acoustics = player.AddComponent<ZoneReverb>();
    acoustics.noiseIntervalMin = acoustics.noiseIntervalMax = 1000;  // no distant noises here
    GameObject& wall = GameObject::Create("Wall");
    wall.transform().SetPosition({0, 0, 10});
    wall.AddComponent<BoxCollider>().SetSize({30, 30, 1});
    wall.SetActive(false);
    auto& s = GameObject::Create("Speaker").AddComponent<AudioSource>();
    s.SetClip(noise.get());
    s.SetLoop(true);
    s.SetSpatial(true);
    s.SetDistances(10, 500);
    s.transform().SetPosition({0, 0, 20});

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
    runFor(0.2);
    AudioListener::SetReverb(ReverbPreset::None);  // the direct sound alone
    s.Play();
    runFor(0.2);
    mark();  // 0: in the open
    runFor(0.8);
    mark();  // 1
    wall.SetActive(true);
    runFor(0.6);  // the listener finds the wall and the muffling eases in
    mark();       // 2: behind the wall
    runFor(0.8);
    mark();  // 3
    s.Stop();
    auto& clicker = GameObject::Create("Clicker").AddComponent<AudioSource>();
    clicker.SetClip(click.get());
    clicker.SetSpatial(true);
    clicker.SetDistances(10, 500);
    clicker.transform().SetPosition({15, 0, 0});  // beside the listener, nothing between
    for (ReverbPreset preset : {ReverbPreset::Corridor, ReverbPreset::SmallRoom}) {
      AudioListener::SetReverb(preset);
      runFor(0.4);
      mark();  // 4, 5: the click
      clicker.Play();
      runFor(3.0);
    }
  }

  const Wave recorded = ReadWave(wav);
  const int rate = recorded.rate;
  const std::vector<float> w = Mono(recorded);
  ASSERT_EQ(rate, kRate);
  ASSERT_GT(w.size(), static_cast<size_t>(8 * kRate)) << "the driver wrote what was played";
  // Well inside each part: the file may run some tens of milliseconds off the clock.
  const Bands open = Measure(w, rate, marks[0] + 0.1, marks[1] - 0.1);
  const Bands walled = Measure(w, rate, marks[2] + 0.1, marks[3] - 0.1);
  ASSERT_GT(open.high, 0.01);
  const double highs = walled.high / open.high, lows = walled.low / open.low;
  EXPECT_LT(highs, 0.3) << "the highs behind the wall";
  EXPECT_GT(lows, highs * 1.8) << "muffled, not merely quieter: lows " << lows << ", highs " << highs;

  // The tail after each click, against the click itself.
  std::vector<double> tails;
  for (size_t k : {size_t{4}, size_t{5}}) {
    const double at = Onset(w, rate, marks[k] - 0.05);
    ASSERT_GT(at, 0) << "click " << k << " was heard";
    const double direct = Energy(w, rate, at, at + 0.06);
    // From 0.15 s after the burst's end: what is left there is the room.
    tails.push_back(Energy(w, rate, at + 0.25, at + 1.5) / std::max(direct, 1e-9));
  }
  std::printf("behind the wall: highs x%.3f, lows x%.3f; tail after a click: corridor %.3f, small room %.3f\n", highs,
              lows, tails[0], tails[1]);
  EXPECT_GT(tails[0], tails[1] * 4) << "corridor " << tails[0] << ", small room " << tails[1];
  EXPECT_GT(tails[0], 0.05) << "the corridor's echo is there to hear";
  fs::remove_all(dir);
}

}  // namespace
