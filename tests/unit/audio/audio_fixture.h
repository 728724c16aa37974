#pragma once
// One engine per test, a clip of a known length, and a back-end that writes down what
// the audio system asked of it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "engine/audio/audio_system.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "platform/audio.h"
#include "platform/scene.h"
#include "tests/fixtures/headless_engine.h"

// A clip of `seconds` of silence at 1000 Hz: lengths in whole milliseconds.
inline std::unique_ptr<AudioClip> MakeClip(const char* name, float seconds) {
  return std::make_unique<AudioClip>(name, 1000, 1, std::vector<int16_t>(static_cast<size_t>(seconds * 1000), 0));
}

class RecordingBackend final : public AudioBackend {
 public:
  struct Voice {
    const AudioClip* clip;
    double offset;
    VoiceParams params;
    bool paused = false;
  };
  std::string_view name() const override { return "recording"; }
  uint32_t StartVoice(const AudioClip& clip, double offset, const VoiceParams& p) override {
    ++starts;
    voices[++last] = {&clip, offset, p};
    return last;
  }
  void UpdateVoice(uint32_t v, const VoiceParams& p) override { voices.at(v).params = p; }
  void SetVoicePaused(uint32_t v, bool paused) override { voices.at(v).paused = paused; }
  void StopVoice(uint32_t v) override { ASSERT_EQ(voices.erase(v), 1u) << "a voice stopped twice"; }
  void SetListener(const ListenerParams& l) override { listener = l; }
  void ForgetClip(const AudioClip& clip) override { forgotten.push_back(&clip); }
  size_t ReleaseIdleClips() override {
    ++releases;
    return 4096;
  }

  std::map<uint32_t, Voice> voices;  // the ones sounding now
  uint32_t last = 0;
  int starts = 0;
  ListenerParams listener;
  std::vector<const AudioClip*> forgotten;
  int releases = 0;
};

class AudioTest : public HeadlessEngineTest {
 protected:
  // Clips outlive the engine, as the game's own do.
  ~AudioTest() override { DestroyEngine(); }

  // A source on a fresh object, woken by one frame.
  AudioSource& NewSource(const AudioClip* clip, const char* name = "Speaker") {
    auto& s = GameObject::Create(name).AddComponent<AudioSource>();
    s.SetClip(clip);
    Frame();
    return s;
  }
  RecordingBackend& InstallRecorder() {
    auto backend = std::make_unique<RecordingBackend>();
    RecordingBackend& ref = *backend;
    engine.AddSystem(std::make_unique<AudioSystem>(std::move(backend)));
    return ref;
  }

  std::unique_ptr<AudioClip> second = MakeClip("second", 1.0f);
  std::unique_ptr<AudioClip> tenth = MakeClip("tenth", 0.1f);
};
