#pragma once
// Sound as the game sees it: PCM clips, audio sources on scene objects and the one
// listener (on the camera) they are heard from.
//
// A source's state (playing, paused, where in the clip it is) is kept by the source
// itself and advances with the unscaled clock of the frames, so game code reads the same
// answers with a sound card, with the silent back-end of headless runs and in tests. The
// engine's audio system makes the device play what the sources say; without one the
// sources still keep their state, silently.
//
// Clips are immutable PCM. Whoever makes a clip keeps it alive for as long as any
// source may play it; the game's own clips (AudioClips::Get) live for the whole program.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.h"
#include "platform/scene.h"

// ---------------------------------------------------------------------------
// AudioClip

class AudioClip {
 public:
  // 16-bit PCM; `samples` holds the frames of every channel interleaved.
  AudioClip(std::string name, int frequency, int channels, std::vector<int16_t> samples);
  ~AudioClip();
  AudioClip(const AudioClip&) = delete;
  AudioClip& operator=(const AudioClip&) = delete;

  const std::string& name() const { return name_; }
  // Unique for the program's life, so a device buffer made for a clip that is gone is
  // never taken for a new clip at the same address.
  uint64_t id() const { return id_; }
  int frequency() const { return frequency_; }
  int channels() const { return channels_; }
  int sampleFrames() const { return static_cast<int>(samples_.size()) / channels_; }
  float length() const { return static_cast<float>(sampleFrames()) / static_cast<float>(frequency_); }
  std::span<const int16_t> samples() const { return samples_; }

 private:
  std::string name_;
  uint64_t id_;
  int frequency_;
  int channels_;
  std::vector<int16_t> samples_;
};

// ---------------------------------------------------------------------------
// AudioSource

class AudioSource final : public Component {
 public:
  // Voices a source can sound at once besides its clip: a source asked for one-shots
  // faster than they end drops the oldest, so a caller that asks every frame stays
  // bounded.
  static constexpr int kMaxOneShots = 4;

  AudioSource();
  ~AudioSource() override;

  // Changing the clip stops the clip that was playing (not the one-shots).
  const AudioClip* clip() const { return clip_; }
  void SetClip(const AudioClip* clip);
  // 0..1; what is set is clamped, and reads back clamped.
  float volume() const { return volume_; }
  void SetVolume(float volume);
  // Playback speed, which also shifts the pitch; clamped to [0.01, 3].
  float pitch() const { return pitch_; }
  void SetPitch(float pitch);
  // Switching looping off lets the pass under way finish.
  bool loop() const { return loop_; }
  void SetLoop(bool loop);
  // A muted source goes on playing, unheard.
  bool mute() const { return mute_; }
  void SetMute(bool mute) { mute_ = mute; }
  // Spatial sources are placed at their object and fade with distance: full volume up
  // to minDistance, then falling as minDistance / distance, no further below maxDistance.
  bool spatial() const { return spatial_; }
  void SetSpatial(bool spatial) { spatial_ = spatial; }
  float minDistance() const { return minDistance_; }
  float maxDistance() const { return maxDistance_; }
  void SetDistances(float minDistance, float maxDistance);
  // 0: heard in the open; 1: behind a wall, muffled (its highs cut, where the device
  // can filter) and quieter. Clamped to 0..1.
  float occlusion() const { return occlusion_; }
  void SetOcclusion(float occlusion);
  // Plays the clip when the source is enabled (at its awake phase or when switched on).
  bool playOnAwake() const { return playOnAwake_; }
  void SetPlayOnAwake(bool value) { playOnAwake_ = value; }

  // Plays the clip from its start. Does nothing on a source that is disabled or on an
  // inactive object: a disabled source is silent.
  void Play();
  // Plays `clip` once over whatever is playing, at volume × volumeScale; it does not
  // become the source's clip and Stop ends it too.
  void PlayOneShot(const AudioClip* clip, float volumeScale = 1.0f);
  // Holds the clip where it is; Play starts it over, UnPause goes on from there.
  void Pause();
  void UnPause();
  void Stop();
  // The clip or a one-shot is sounding (paused ones are not).
  bool isPlaying() const;
  // Seconds into the clip.
  float time() const;

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class AudioSystem;  // engine/audio: makes the device play what the voices say
  // A voice is the clip or one one-shot.
  struct Voice {
    const AudioClip* clip = nullptr;
    float volumeScale = 1;
    double anchorClock = 0;     // unscaled clock when `anchorPosition` was taken
    double anchorPosition = 0;  // seconds into the clip at that moment
    bool active = false;        // started and not yet stopped or run out
    bool paused = false;
    uint32_t serial = 0;        // grows whenever the voice starts over
    uint32_t backendVoice = 0;  // the device's voice, kept by the audio system
    uint32_t backendSerial = 0;
  };
  static constexpr int kVoices = 1 + kMaxOneShots;  // voice 0 is the clip

  // Seconds into the voice's clip now; whether it is still sounding or held.
  double VoicePosition(const Voice& v) const;
  bool VoiceLive(const Voice& v) const;
  bool VoiceLooping(const Voice& v) const { return &v == &voices_[0] && loop_; }
  void StartVoice(Voice& v, const AudioClip* clip, float volumeScale);
  void Announce();  // tells the audio system that this source has something to sound

  const AudioClip* clip_ = nullptr;
  float volume_ = 1;
  float pitch_ = 1;
  bool loop_ = false;
  bool mute_ = false;
  bool spatial_ = false;
  float minDistance_ = 10;
  float maxDistance_ = 500;
  float occlusion_ = 0;
  bool playOnAwake_ = false;
  Voice voices_[kVoices];
  uint32_t nextSerial_ = 1;
  bool announced_ = false;  // on the audio system's list of sources to sound
};

// ---------------------------------------------------------------------------
// AudioListener: the ears, usually on the main camera. With several, the one enabled
// last is used; with none, sounds are heard from where the last one was.

// The room the listener stands in, as its echo: spatial sounds get the preset's reverb
// where the device has OpenAL's effects extension (without it, one log line and no
// reverb). Music and other flat sounds stay dry.
enum class ReverbPreset : uint8_t {
  None = 0,   // no reverb at all
  SmallRoom,  // dry: a short, quiet tail
  Room,       // a large room
  Corridor,   // long metal corridors: a long tail and a faint echo
};

class AudioListener final : public Component {
 public:
  void OnEnable() override;
  void OnDisable() override;

  // Process-wide, like the listener itself; kept across scene loads.
  static ReverbPreset reverb();
  static void SetReverb(ReverbPreset preset);
};

// ---------------------------------------------------------------------------
// The game's sounds, all made in code at the first request (the audio system asks at
// start, so no frame pays for it).

enum class ClipId : uint8_t {
  FootstepConcrete1,
  FootstepConcrete2,
  FootstepConcrete3,
  FootstepMetal1,
  FootstepMetal2,
  FootstepMetal3,
  Land,
  DoorSlide,
  CrewmateCry,
  BatteryPickup,
  Vent,
  Hide,
  ChaseMusic,    // loops seamlessly
  AmbientDrone,  // loops seamlessly
  LowHealthNoise,
  CameraNoise,
  Scream,
  Death,
  Breathing,     // the monster's slow, heavy breath; loops seamlessly
  Heartbeat,     // one double beat, about 0.9 s
  DistantClank,  // the station's own noises, heard far off
  DistantGroan,
  DistantKnock,
  Count
};

enum class FootstepSurface : uint8_t { Concrete, Metal };

namespace AudioClips {
// Never null; the clip lives until the program ends.
const AudioClip* Get(ClipId id);
// The footstep variants of one surface, for a controller's footstep list.
std::vector<const AudioClip*> Footsteps(FootstepSurface surface);
// Makes every clip now.
void MakeAll();
// "footstep_concrete_1", "chase_music" ...
std::string_view Name(ClipId id);
}  // namespace AudioClips
