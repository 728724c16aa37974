// Clips, sources and the listener (platform/audio.h). A source's voices run on the
// unscaled clock of the frames: a voice's place in its clip is worked out when asked, so
// nothing needs to tick them and every hook of a frame reads the same answer.

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>

#include "engine/audio/audio_system.h"
#include "engine/runtime/runtime.h"

namespace {

// With no runtime the clock stands at 0, so a voice stays where it was anchored.
double Clock() { return runtime_detail::gRuntime ? runtime_detail::gRuntime->unscaledTime : 0.0; }

std::atomic<uint64_t> gLastClipId{0};

}  // namespace

// ---------------------------------------------------------------------------
// AudioClip

AudioClip::AudioClip(std::string name, int frequency, int channels, std::vector<int16_t> samples)
    : name_(std::move(name)),
      id_(++gLastClipId),
      frequency_(frequency),
      channels_(channels),
      samples_(std::move(samples)) {
  assert(frequency_ > 0 && (channels_ == 1 || channels_ == 2));
  // Samples are counted per channel value, not per frame, so a stereo clip needs an even number.
  assert(samples_.size() % static_cast<size_t>(channels_) == 0);
}

AudioClip::~AudioClip() {
  if (AudioSystem* system = AudioSystem::current()) system->ForgetClip(*this);
}

// ---------------------------------------------------------------------------
// AudioSource

AudioSource::AudioSource() = default;

AudioSource::~AudioSource() {
  // announced_ means the system's list holds this pointer, which must leave the list before the
  // object goes.
  if (!announced_) return;
  if (AudioSystem* system = AudioSystem::current()) system->Forget(*this);
}

// Position is the anchor plus the time since then at the current pitch. Anchored at 2 s with pitch
// 1.5, four seconds later raw is 8: a 5 s loop wraps to 3, a one-shot stops at 5.
double AudioSource::VoicePosition(const Voice& v) const {
  if (!v.active || !v.clip) return 0;
  const double raw = v.paused ? v.anchorPosition : v.anchorPosition + (Clock() - v.anchorClock) * pitch_;
  const double length = v.clip->length();
  if (VoiceLooping(v)) return length > 0 ? std::fmod(raw, length) : 0;
  return std::min(raw, length);
}

// Uses the unclamped position, as VoicePosition never passes the clip's end. Paused and looping
// voices do not run out.
bool AudioSource::VoiceLive(const Voice& v) const {
  if (!v.active || !v.clip) return false;
  if (v.paused || VoiceLooping(v)) return true;
  const double raw = v.anchorPosition + (Clock() - v.anchorClock) * pitch_;
  return raw < v.clip->length();
}

void AudioSource::StartVoice(Voice& v, const AudioClip* clip, float volumeScale) {
  v.clip = clip;
  v.volumeScale = volumeScale;
  v.anchorClock = Clock();
  v.anchorPosition = 0;
  v.active = true;
  v.paused = false;
  // The new serial tells Sync that this slot was restarted, so it replaces the device voice still
  // playing the old sound.
  v.serial = nextSerial_++;
  Announce();
}

void AudioSource::Announce() {
  if (announced_) return;
  if (AudioSystem* system = AudioSystem::current()) system->Track(*this);
}

void AudioSource::SetClip(const AudioClip* clip) {
  // Setting the same clip again does not interrupt it. Another clip silences slot 0 only and waits
  // for Play; one-shots go on.
  if (clip == clip_) return;
  clip_ = clip;
  voices_[0].active = false;
}

void AudioSource::SetVolume(float volume) { volume_ = Mathf::Clamp01(volume); }

void AudioSource::SetPitch(float pitch) {
  pitch = Mathf::Clamp(pitch, 0.01f, 3.0f);
  // Re-anchor running voices, so the part already played keeps the old speed.
  const double now = Clock();
  // After 2 s at pitch 1, a change to 2 anchors at 2, and one second later the voice is at 4;
  // without this it would jump to 6. Paused voices need nothing, since UnPause gives them a new
  // clock anchor.
  for (Voice& v : voices_) {
    if (!v.active || v.paused) continue;
    v.anchorPosition += (now - v.anchorClock) * pitch_;
    v.anchorClock = now;
  }
  pitch_ = pitch;
}

void AudioSource::SetLoop(bool loop) {
  Voice& v = voices_[0];
  // Must come before loop_ changes, while the position still wraps. In a 5 s clip, 12 s played
  // folds to 2, leaving 3 s; unfolded, the voice would count as finished at once.
  if (loop_ && !loop && v.active && v.clip && v.clip->length() > 0) {
    // Fold the passes already played away, so only the one under way remains.
    v.anchorPosition = VoicePosition(v);
    v.anchorClock = Clock();
  }
  loop_ = loop;
}

void AudioSource::SetDistances(float minDistance, float maxDistance) {
  // The minimum is settled first because the maximum is held to it: (0, 0) gives 0.001 for both.
  minDistance_ = std::max(minDistance, 0.001f);
  maxDistance_ = std::max(maxDistance, minDistance_);
}

void AudioSource::SetOcclusion(float occlusion) { occlusion_ = std::clamp(occlusion, 0.0f, 1.0f); }

void AudioSource::Play() {
  if (!isActiveAndEnabled()) return;
  if (!clip_) {
    voices_[0].active = false;
    return;
  }
  StartVoice(voices_[0], clip_, 1.0f);
}

void AudioSource::PlayOneShot(const AudioClip* clip, float volumeScale) {
  if (!clip || !isActiveAndEnabled()) return;
  Voice* slot = nullptr;
  // Slot 0 belongs to the source's own clip, so one-shots start at 1 and cannot cut it off.
  for (int i = 1; i < kVoices; ++i) {
    Voice& v = voices_[i];
    if (!VoiceLive(v)) {
      slot = &v;
      break;
    }
    if (!slot || v.serial < slot->serial) slot = &v;  // the oldest, if all are busy
  }
  StartVoice(*slot, clip, std::max(volumeScale, 0.0f));
}

void AudioSource::Pause() {
  const double now = Clock();
  for (Voice& v : voices_) {
    if (!VoiceLive(v) || v.paused) continue;
    v.anchorPosition += (now - v.anchorClock) * pitch_;
    v.anchorClock = now;
    v.paused = true;
  }
}

void AudioSource::UnPause() {
  if (!isActiveAndEnabled()) return;
  const double now = Clock();
  for (Voice& v : voices_) {
    if (!v.active || !v.paused) continue;
    v.paused = false;
    // Only the clock anchor moves, so the time spent paused is not counted as played.
    v.anchorClock = now;
  }
}

// Changes flags only; the device falls silent at the next Sync, which finds the voices no longer
// live.
void AudioSource::Stop() {
  for (Voice& v : voices_) {
    v.active = false;
    v.paused = false;
  }
}

bool AudioSource::isPlaying() const {
  return std::any_of(std::begin(voices_), std::end(voices_), [&](const Voice& v) { return !v.paused && VoiceLive(v); });
}

float AudioSource::time() const { return static_cast<float>(VoicePosition(voices_[0])); }

void AudioSource::OnEnable() {
  if (playOnAwake_) Play();
}

void AudioSource::OnDisable() { Stop(); }

// ---------------------------------------------------------------------------
// AudioListener

void AudioListener::OnEnable() {
  if (AudioSystem* system = AudioSystem::current()) system->ListenerOn(*this);
}

namespace {
// Shared by all listeners. AudioSystem::Render compares it with what the device was last told.
ReverbPreset gReverb = ReverbPreset::None;
}

ReverbPreset AudioListener::reverb() { return gReverb; }
void AudioListener::SetReverb(ReverbPreset preset) { gReverb = preset; }

void AudioListener::OnDisable() {
  if (AudioSystem* system = AudioSystem::current()) system->ListenerOff(*this);
}
