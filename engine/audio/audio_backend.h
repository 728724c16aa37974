#pragma once
// What the audio system asks of a device. A voice is one clip sounding from one place;
// the system starts, updates, pauses and stops voices to match the sources' state, once
// per frame. A back-end never decides on its own when a voice ends.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/audio.h"
#include "platform/math.h"

struct VoiceParams {
  float gain = 1;  // volume × one-shot scale; 0 while muted
  float pitch = 1;
  bool loop = false;
  bool spatial = false;  // false: heard at the listener, unattenuated and centred
  Vec3 position;         // world position, for spatial voices
  float minDistance = 10;
  float maxDistance = 500;
  float occlusion = 0;  // 0 open .. 1 behind a wall: muffled and quieter
};

struct ListenerParams {
  Vec3 position;
  Vec3 forward = Vec3::forward();
  Vec3 up = Vec3::up();
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual std::string_view name() const = 0;
  // Starts `clip` at `offsetSeconds`; 0 when no voice could be had (the source then goes
  // on unheard, and the system asks again next frame).
  virtual uint32_t StartVoice(const AudioClip& clip, double offsetSeconds, const VoiceParams& params) = 0;
  virtual void UpdateVoice(uint32_t voice, const VoiceParams& params) = 0;
  virtual void SetVoicePaused(uint32_t voice, bool paused) = 0;
  virtual void StopVoice(uint32_t voice) = 0;
  virtual void SetListener(const ListenerParams& listener) = 0;
  // Makes the device's copy of a clip ahead of its first play.
  virtual void Prepare(const AudioClip& clip) {}
  // The clip is about to be destroyed: no voice may use it any more.
  virtual void ForgetClip(const AudioClip& clip) {}
  // The listener's surroundings: the reverb spatial voices get. A device without
  // effects ignores it.
  virtual void SetReverb(ReverbPreset preset) {}
  // Drops the device's copies of clips that no voice is using (they are made again at
  // their next play); the bytes given back.
  virtual size_t ReleaseIdleClips() { return 0; }
};

// Plays nothing: headless runs, and machines without a sound device.
class SilentAudioBackend final : public AudioBackend {
 public:
  std::string_view name() const override { return "silent"; }
  uint32_t StartVoice(const AudioClip&, double, const VoiceParams&) override { return ++lastVoice_; }
  void UpdateVoice(uint32_t, const VoiceParams&) override {}
  void SetVoicePaused(uint32_t, bool) override {}
  void StopVoice(uint32_t) override {}
  void SetListener(const ListenerParams&) override {}

 private:
  uint32_t lastVoice_ = 0;
};

// The default device through OpenAL; nullptr when no device can be opened.
std::unique_ptr<AudioBackend> OpenOpenAlBackend();
