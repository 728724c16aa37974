// The audio system: mirrors the sources' voices onto the back-end once per frame.

#include "engine/audio/audio_system.h"

#include <algorithm>
#include <cassert>

#include "platform/application.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace {

// Gathers one voice's settings afresh: volume 0.5 with a one-shot scale of 0.5 gives gain 0.25.
// Muting only zeroes the gain, so the voice keeps its device voice and runs on unheard. The
// position is read for spatial sources only.
VoiceParams ParamsOf(const AudioSource& s, float volumeScale, bool loop) {
  VoiceParams p;
  p.gain = s.mute() ? 0.0f : s.volume() * volumeScale;
  p.pitch = s.pitch();
  p.loop = loop;
  p.spatial = s.spatial();
  if (p.spatial) p.position = s.transform().position();
  p.minDistance = s.minDistance();
  p.maxDistance = s.maxDistance();
  p.occlusion = s.occlusion();
  return p;
}

}  // namespace

AudioSystem::AudioSystem(std::unique_ptr<AudioBackend> backend) : backend_(std::move(backend)) {
  assert(backend_);
  sounding_.reserve(64);
  listeners_.reserve(4);
}

AudioSystem::~AudioSystem() {
  // The engine's objects are gone by now; whatever is left is only ours to drop.
  for (AudioSource* s : sounding_) StopAll(*s);
}

AudioSystem* AudioSystem::current() {
  Engine* engine = Engine::current();
  return engine ? engine->GetSystem<AudioSystem>() : nullptr;
}

// announced_ says whether the source is in sounding_, so repeated calls add it once. Render takes
// a silent source out again and clears the flag, and the next play has to come through here to be
// heard.
void AudioSystem::Track(AudioSource& source) {
  if (source.announced_) return;
  source.announced_ = true;
  sounding_.push_back(&source);
}

void AudioSystem::Forget(AudioSource& source) {
  if (!source.announced_) return;
  StopAll(source);
  source.announced_ = false;
  std::erase(sounding_, &source);
}

void AudioSystem::StopAll(AudioSource& source) {
  for (AudioSource::Voice& v : source.voices_) {
    if (v.backendVoice) backend_->StopVoice(v.backendVoice);
    v.backendVoice = 0;
  }
}

// Removing it first avoids a double entry and moves a listener that comes on again to the end, the
// place Render hears from. When that one goes off, the one before it takes over.
void AudioSystem::ListenerOn(AudioListener& listener) {
  std::erase(listeners_, &listener);
  listeners_.push_back(&listener);
}

void AudioSystem::ListenerOff(AudioListener& listener) { std::erase(listeners_, &listener); }

void AudioSystem::ForgetClip(const AudioClip& clip) {
  for (AudioSource* s : sounding_) {
    for (AudioSource::Voice& v : s->voices_) {
      if (v.clip != &clip) continue;
      if (v.backendVoice) backend_->StopVoice(v.backendVoice);
      v.backendVoice = 0;
      v.active = false;
      v.clip = nullptr;
    }
  }
  // Last, once no tracked voice points at the clip: a later Sync must not hand a destroyed clip to
  // StartVoice.
  backend_->ForgetClip(clip);
}

bool AudioSystem::Sync(AudioSource& s) {
  bool sounding = false;
  for (AudioSource::Voice& v : s.voices_) {
    const bool live = s.VoiceLive(v);
    // backendSerial is the serial the device voice was started for. When the entry's serial has
    // moved on, the old voice stops here and the code below can start its successor in the same
    // pass.
    if (v.backendVoice && (!live || v.backendSerial != v.serial)) {
      backend_->StopVoice(v.backendVoice);
      v.backendVoice = 0;
    }
    if (!live) {
      v.active = false;
      continue;
    }
    // Set before the paused and failed-start cases, so such a source stays in sounding_ and is
    // looked at again next frame.
    sounding = true;
    const VoiceParams params = ParamsOf(s, v.volumeScale, s.VoiceLooping(v));
    if (!v.backendVoice) {
      // A voice paused before the device ever heard it starts when it is let go.
      if (v.paused) continue;
      v.backendVoice = backend_->StartVoice(*v.clip, s.VoicePosition(v), params);
      v.backendSerial = v.serial;
      continue;
    }
    backend_->UpdateVoice(v.backendVoice, params);
    // Repeated every frame, this also lets go what WillEnterBackground held, while a voice the
    // game itself paused stays paused.
    backend_->SetVoicePaused(v.backendVoice, v.paused);
  }
  return sounding;
}

void AudioSystem::OnApplicationEvent(AppEvent event) {
  switch (event) {
    case AppEvent::WillEnterBackground:
      if (devicePaused_) return;
      devicePaused_ = true;
      for (AudioSource* s : sounding_)
        for (const AudioSource::Voice& v : s->voices_)
          if (v.backendVoice) backend_->SetVoicePaused(v.backendVoice, true);
      Log::Info("AUDIO: every voice held while the game is out of sight");
      break;
    case AppEvent::DidEnterForeground: devicePaused_ = false; break;
    case AppEvent::LowMemory: {
      const size_t bytes = backend_->ReleaseIdleClips();
      Log::Info(Format("AUDIO: low memory: {0} KiB of idle clips freed on the device", bytes / 1024));
      break;
    }
    default: break;
  }
}

void AudioSystem::Render() {
  // The frames that still run out of sight (normally none are rendered) must not start
  // or resume a voice.
  if (devicePaused_) return;
  if (const ReverbPreset preset = AudioListener::reverb(); preset != reverb_) {
    reverb_ = preset;
    backend_->SetReverb(preset);
  }
  if (!listeners_.empty()) {
    const Transform& t = listeners_.back()->transform();
    backend_->SetListener({t.position(), t.forward(), t.up()});
  }
  // The last source moves into a dropped one's place and i stays put, so the moved one is still
  // synced in this pass.
  for (size_t i = 0; i < sounding_.size();) {
    AudioSource& s = *sounding_[i];
    if (Sync(s)) {
      ++i;
      continue;
    }
    s.announced_ = false;
    sounding_[i] = sounding_.back();
    sounding_.pop_back();
  }
}

AudioSystem& InstallAudio(Engine& engine, bool headless) {
  std::unique_ptr<AudioBackend> backend;
  if (!headless) {
    backend = OpenOpenAlBackend();
    if (!backend) Log::Info("AUDIO: no sound device could be opened; sound is off");
  }
  if (!backend) backend = std::make_unique<SilentAudioBackend>();
  AudioClips::MakeAll();
  // The device copies are made now, so the first play of a clip does not wait for its upload.
  for (int i = 0; i < static_cast<int>(ClipId::Count); ++i) backend->Prepare(*AudioClips::Get(static_cast<ClipId>(i)));
  auto system = std::make_unique<AudioSystem>(std::move(backend));
  AudioSystem& ref = *system;
  engine.AddSystem(std::move(system));
  // Listeners that woke before the system was there.
  for (AudioListener* l : FindObjectsOfType<AudioListener>())
    if (l->isActiveAndEnabled()) ref.ListenerOn(*l);
  return ref;
}
