#pragma once
// What the wave-driver tests share: pointing OpenAL Soft at its wave-file driver, and
// reading back the file it wrote.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

struct Wave {
  int channels = 0;
  int rate = 0;
  std::vector<float> samples;  // interleaved
};

// Writes an OpenAL Soft configuration into `dir` that plays to a 16-bit stereo file at
// `rate`, and points ALSOFT_CONF at it (before OpenAL starts); returns the file's path.
inline std::filesystem::path UseWaveDriver(const std::filesystem::path& dir, int rate) {
  const std::filesystem::path wav = dir / "played.wav";
  {
    std::ofstream conf(dir / "alsoft.conf");
    conf << "[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\nfrequency=" << rate
         << "\nhrtf=false\n[wave]\nfile=" << wav.string() << "\n";
  }
  setenv("ALSOFT_CONF", (dir / "alsoft.conf").c_str(), 1);
  return wav;
}

// 16-bit PCM, as the driver is told to write; walks the chunks, since the header may be
// the extensible kind.
inline Wave ReadWave(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Wave w;
  auto u16 = [&](size_t at) {
    uint16_t v;
    std::memcpy(&v, &bytes[at], 2);
    return v;
  };
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, &bytes[at], 4);
    return v;
  };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return w;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = u32(at + 4);
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0) {
      w.channels = u16(at + 10);
      w.rate = static_cast<int>(u32(at + 12));
    } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
      // A file whose writer was cut short may claim more than it holds.
      const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
      for (size_t i = 0; i < n; ++i) {
        int16_t s;
        std::memcpy(&s, &bytes[at + 8 + 2 * i], 2);
        w.samples.push_back(s / 32768.0f);
      }
    }
    at += 8 + size + (size & 1);
  }
  return w;
}

// The recording with its channels summed to one.
inline std::vector<float> Mono(const Wave& w) {
  std::vector<float> out;
  if (w.channels <= 0) return out;
  const size_t channels = static_cast<size_t>(w.channels);
  out.reserve(w.samples.size() / channels);
  for (size_t i = 0; i + channels <= w.samples.size(); i += channels) {
    float sum = 0;
    for (size_t c = 0; c < channels; ++c) sum += w.samples[i + c];
    out.push_back(sum);
  }
  return out;
}
