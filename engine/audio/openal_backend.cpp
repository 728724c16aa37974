// The OpenAL back-end: a fixed pool of sources made when the device opens, one buffer
// per clip. OpenAL's frame is right-handed with -z forward; ours is left-handed with +z
// forward, so z flips on the way in.

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/efx-presets.h>
#include <AL/efx.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/audio/audio_backend.h"
#include "platform/log.h"

namespace {

// Enough for a level's doors, screamers, music and the player at once; a pool made up
// front means no frame ever asks the device for a source.
constexpr int kMaxVoices = 48;

// OpenAL's effects extension, reached through the device's function table.
struct Efx {
  LPALGENEFFECTS GenEffects = nullptr;
  LPALDELETEEFFECTS DeleteEffects = nullptr;
  LPALEFFECTI Effecti = nullptr;
  LPALEFFECTF Effectf = nullptr;
  LPALEFFECTFV Effectfv = nullptr;
  LPALGENAUXILIARYEFFECTSLOTS GenSlots = nullptr;
  LPALDELETEAUXILIARYEFFECTSLOTS DeleteSlots = nullptr;
  LPALAUXILIARYEFFECTSLOTI Sloti = nullptr;
  LPALGENFILTERS GenFilters = nullptr;
  LPALDELETEFILTERS DeleteFilters = nullptr;
  LPALFILTERI Filteri = nullptr;
  LPALFILTERF Filterf = nullptr;

  bool Load(ALCdevice* device) {
    if (!alcIsExtensionPresent(device, "ALC_EXT_EFX")) return false;
    auto get = [](const char* name) { return alGetProcAddress(name); };
    GenEffects = reinterpret_cast<LPALGENEFFECTS>(get("alGenEffects"));
    DeleteEffects = reinterpret_cast<LPALDELETEEFFECTS>(get("alDeleteEffects"));
    Effecti = reinterpret_cast<LPALEFFECTI>(get("alEffecti"));
    Effectf = reinterpret_cast<LPALEFFECTF>(get("alEffectf"));
    Effectfv = reinterpret_cast<LPALEFFECTFV>(get("alEffectfv"));
    GenSlots = reinterpret_cast<LPALGENAUXILIARYEFFECTSLOTS>(get("alGenAuxiliaryEffectSlots"));
    DeleteSlots = reinterpret_cast<LPALDELETEAUXILIARYEFFECTSLOTS>(get("alDeleteAuxiliaryEffectSlots"));
    Sloti = reinterpret_cast<LPALAUXILIARYEFFECTSLOTI>(get("alAuxiliaryEffectSloti"));
    GenFilters = reinterpret_cast<LPALGENFILTERS>(get("alGenFilters"));
    DeleteFilters = reinterpret_cast<LPALDELETEFILTERS>(get("alDeleteFilters"));
    Filteri = reinterpret_cast<LPALFILTERI>(get("alFilteri"));
    Filterf = reinterpret_cast<LPALFILTERF>(get("alFilterf"));
    // All or nothing: a driver may announce the extension and still lack an entry point, and one
    // missing pointer turns the effects off, so no later call needs its own null check.
    return GenEffects && DeleteEffects && Effecti && Effectf && Effectfv && GenSlots && DeleteSlots && Sloti &&
           GenFilters && DeleteFilters && Filteri && Filterf;
  }
};

// The station's rooms as the effects extension's reverb presets. Corridors are long
// bare metal: a long tail with a faint slap-back echo; small rooms are nearly dry.
EFXEAXREVERBPROPERTIES PresetOf(ReverbPreset preset) {
  switch (preset) {
    case ReverbPreset::SmallRoom: return EFX_REVERB_PRESET_LIVINGROOM;
    case ReverbPreset::Room: return EFX_REVERB_PRESET_GENERIC;
    case ReverbPreset::Corridor: {
      EFXEAXREVERBPROPERTIES p = EFX_REVERB_PRESET_STONECORRIDOR;
      p.flDecayTime = 3.2f;
      p.flEchoTime = 0.21f;
      p.flEchoDepth = 0.25f;
      return p;
    }
    case ReverbPreset::None: break;
  }
  return EFX_REVERB_PRESET_GENERIC;
}

// Serves positions and directions alike: our forward (0, 0, 1) becomes (0, 0, -1), which is
// OpenAL's forward.
void ToAl(Vec3 v, ALfloat out[3]) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = -v.z;
}

class OpenAlBackend final : public AudioBackend {
 public:
  OpenAlBackend(ALCdevice* device, ALCcontext* context) : device_(device), context_(context) {
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    // One source at a time, so a device that gives fewer than kMaxVoices still leaves a smaller
    // pool; asking for all at once would fail as a whole.
    for (int i = 0; i < kMaxVoices; ++i) {
      ALuint s = 0;
      alGenSources(1, &s);
      if (alGetError() != AL_NO_ERROR) break;
      slots_.push_back({s});
    }
    InitEffects();
  }

  // Takes things down from user to used: each source lets go of its buffer, filter and reverb send
  // before it is deleted, then the effect slot, the effect and the buffers go, and the context and
  // device last. OpenAL refuses to delete a buffer or an effect slot that a source still holds.
  ~OpenAlBackend() override {
    for (Slot& s : slots_) {
      alSourceStop(s.source);
      alSourcei(s.source, AL_BUFFER, 0);
      if (effects_) {
        alSourcei(s.source, AL_DIRECT_FILTER, AL_FILTER_NULL);
        alSource3i(s.source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
        efx_.DeleteFilters(1, &s.filter);
      }
      alDeleteSources(1, &s.source);
    }
    if (effects_) {
      efx_.Sloti(effectSlot_, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
      efx_.DeleteSlots(1, &effectSlot_);
      efx_.DeleteEffects(1, &reverb_);
    }
    for (auto& [id, buffer] : buffers_) alDeleteBuffers(1, &buffer.name);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alcCloseDevice(device_);
  }

  std::string_view name() const override { return "openal"; }

  void SetReverb(ReverbPreset preset) override {
    if (!effects_) return;
    if (preset == ReverbPreset::None) {
      efx_.Sloti(effectSlot_, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
      return;
    }
    const EFXEAXREVERBPROPERTIES p = PresetOf(preset);
    if (eaxReverb_) {
      efx_.Effectf(reverb_, AL_EAXREVERB_DENSITY, p.flDensity);
      efx_.Effectf(reverb_, AL_EAXREVERB_DIFFUSION, p.flDiffusion);
      efx_.Effectf(reverb_, AL_EAXREVERB_GAIN, p.flGain);
      efx_.Effectf(reverb_, AL_EAXREVERB_GAINHF, p.flGainHF);
      efx_.Effectf(reverb_, AL_EAXREVERB_GAINLF, p.flGainLF);
      efx_.Effectf(reverb_, AL_EAXREVERB_DECAY_TIME, p.flDecayTime);
      efx_.Effectf(reverb_, AL_EAXREVERB_DECAY_HFRATIO, p.flDecayHFRatio);
      efx_.Effectf(reverb_, AL_EAXREVERB_DECAY_LFRATIO, p.flDecayLFRatio);
      efx_.Effectf(reverb_, AL_EAXREVERB_REFLECTIONS_GAIN, p.flReflectionsGain);
      efx_.Effectf(reverb_, AL_EAXREVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
      efx_.Effectfv(reverb_, AL_EAXREVERB_REFLECTIONS_PAN, p.flReflectionsPan);
      efx_.Effectf(reverb_, AL_EAXREVERB_LATE_REVERB_GAIN, p.flLateReverbGain);
      efx_.Effectf(reverb_, AL_EAXREVERB_LATE_REVERB_DELAY, p.flLateReverbDelay);
      efx_.Effectfv(reverb_, AL_EAXREVERB_LATE_REVERB_PAN, p.flLateReverbPan);
      efx_.Effectf(reverb_, AL_EAXREVERB_ECHO_TIME, p.flEchoTime);
      efx_.Effectf(reverb_, AL_EAXREVERB_ECHO_DEPTH, p.flEchoDepth);
      efx_.Effectf(reverb_, AL_EAXREVERB_MODULATION_TIME, p.flModulationTime);
      efx_.Effectf(reverb_, AL_EAXREVERB_MODULATION_DEPTH, p.flModulationDepth);
      efx_.Effectf(reverb_, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF);
      efx_.Effectf(reverb_, AL_EAXREVERB_HFREFERENCE, p.flHFReference);
      efx_.Effectf(reverb_, AL_EAXREVERB_LFREFERENCE, p.flLFReference);
      efx_.Effectf(reverb_, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
      efx_.Effecti(reverb_, AL_EAXREVERB_DECAY_HFLIMIT, p.iDecayHFLimit);
    } else {
      // The standard reverb lacks the low-frequency, pan, echo and modulation settings, so a
      // corridor keeps its tail here but loses its slap-back.
      efx_.Effectf(reverb_, AL_REVERB_DENSITY, p.flDensity);
      efx_.Effectf(reverb_, AL_REVERB_DIFFUSION, p.flDiffusion);
      efx_.Effectf(reverb_, AL_REVERB_GAIN, p.flGain);
      efx_.Effectf(reverb_, AL_REVERB_GAINHF, p.flGainHF);
      // 20 s is the longest tail OpenAL accepts; a larger value would be refused and the previous
      // one kept. The corridor's 3.2 s passes unchanged.
      efx_.Effectf(reverb_, AL_REVERB_DECAY_TIME, std::min(p.flDecayTime, 20.0f));
      efx_.Effectf(reverb_, AL_REVERB_DECAY_HFRATIO, p.flDecayHFRatio);
      efx_.Effectf(reverb_, AL_REVERB_REFLECTIONS_GAIN, p.flReflectionsGain);
      efx_.Effectf(reverb_, AL_REVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
      efx_.Effectf(reverb_, AL_REVERB_LATE_REVERB_GAIN, p.flLateReverbGain);
      efx_.Effectf(reverb_, AL_REVERB_LATE_REVERB_DELAY, p.flLateReverbDelay);
      efx_.Effectf(reverb_, AL_REVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF);
      efx_.Effectf(reverb_, AL_REVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
      efx_.Effecti(reverb_, AL_REVERB_DECAY_HFLIMIT, p.iDecayHFLimit);
    }
    // A slot takes a copy of its effect: changed settings count once loaded again.
    efx_.Sloti(effectSlot_, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(reverb_));
  }

  void Prepare(const AudioClip& clip) override { BufferOf(clip); }

  uint32_t StartVoice(const AudioClip& clip, double offsetSeconds, const VoiceParams& params) override {
    // The buffer comes first: FreeSlot may cut another sound to make room, which would be wasted
    // if this clip then had no buffer.
    const ALuint buffer = BufferOf(clip);
    if (!buffer) return 0;
    const int index = FreeSlot();
    if (index < 0) return 0;
    Slot& s = slots_[static_cast<size_t>(index)];
    s.busy = true;
    s.paused = false;
    s.loop = params.loop;
    s.started = ++starts_;
    s.clip = clip.id();
    alSourcei(s.source, AL_BUFFER, static_cast<ALint>(buffer));
    // Before the play call, because the source still carries the volume, place and looping of
    // whatever last used this slot.
    Apply(s, params);
    // Set after the buffer is attached, since the offset refers to it; on a source not yet playing
    // it takes effect at the play call. A negative offset starts at 0.
    alSourcef(s.source, AL_SEC_OFFSET, static_cast<ALfloat>(std::max(offsetSeconds, 0.0)));
    alSourcePlay(s.source);
    return Id(index);
  }

  void UpdateVoice(uint32_t voice, const VoiceParams& params) override {
    if (Slot* s = Find(voice)) {
      s->loop = params.loop;
      Apply(*s, params);
    }
  }

  void SetVoicePaused(uint32_t voice, bool paused) override {
    Slot* s = Find(voice);
    // AudioSystem repeats this call every frame. Without the test for a change, alSourcePlay on a
    // source already playing would start the sound over from its beginning each time.
    if (!s || s->paused == paused) return;
    s->paused = paused;
    if (paused) alSourcePause(s->source);
    else alSourcePlay(s->source);
  }

  void StopVoice(uint32_t voice) override {
    if (Slot* s = Find(voice)) Release(*s);
  }

  void SetListener(const ListenerParams& l) override {
    ALfloat p[3], f[3], u[3];
    ToAl(l.position, p);
    ToAl(l.forward, f);
    ToAl(l.up, u);
    const ALfloat orientation[6] = {f[0], f[1], f[2], u[0], u[1], u[2]};
    alListenerfv(AL_POSITION, p);
    alListenerfv(AL_ORIENTATION, orientation);
  }

  size_t ReleaseIdleClips() override {
    size_t bytes = 0;
    for (auto it = buffers_.begin(); it != buffers_.end();) {
      // A paused voice still counts as using its clip. Slots that are not busy had their buffer
      // detached by Release, so the buffers left over can be deleted; BufferOf uploads a clip
      // again when it is next wanted.
      const bool used =
          std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.busy && s.clip == it->first; });
      if (used) {
        ++it;
        continue;
      }
      ALint size = 0;
      alGetBufferi(it->second.name, AL_SIZE, &size);
      bytes += size > 0 ? static_cast<size_t>(size) : 0;
      alDeleteBuffers(1, &it->second.name);
      it = buffers_.erase(it);
    }
    return bytes;
  }

  void ForgetClip(const AudioClip& clip) override {
    auto it = buffers_.find(clip.id());
    if (it == buffers_.end()) return;
    // A buffer still attached to a source cannot be deleted.
    for (Slot& s : slots_)
      if (s.busy && s.clip == clip.id()) Release(s);
    alDeleteBuffers(1, &it->second.name);
    buffers_.erase(it);
  }

 private:
  struct Buffer {
    ALuint name = 0;
  };
  struct Slot {
    ALuint source = 0;
    ALuint filter = 0;  // its direct path's low-pass, with effects
    int send = -1;      // the reverb send as last set: -1 unknown, 0 off, 1 on
    // No clamped occlusion equals -1, so the first Apply with effects sets the filter.
    float occlusion = -1;
    uint32_t generation = 1;
    bool busy = false;
    bool paused = false;
    bool loop = false;
    uint64_t started = 0;
    uint64_t clip = 0;
  };

  // Voice ids carry the slot's generation, so a stale id never reaches a reused slot.
  uint32_t Id(int index) const {
    // The low 8 bits hold index + 1, which keeps an id from being 0, the value for no voice; the
    // rest is the generation. Slot 47 in generation 3 gives 3 * 256 + 48 = 816. The pool must stay
    // at 255 slots or fewer for this to fit.
    return (slots_[static_cast<size_t>(index)].generation << 8) | static_cast<uint32_t>(index + 1);
  }
  Slot* Find(uint32_t voice) {
    // An id of 0 wraps round to the largest uint32_t and fails the size test.
    const uint32_t index = (voice & 0xff) - 1;
    if (index >= slots_.size()) return nullptr;
    Slot& s = slots_[index];
    return s.busy && s.generation == (voice >> 8) ? &s : nullptr;
  }

  int FreeSlot() {
    int oldest = -1;
    for (size_t i = 0; i < slots_.size(); ++i) {
      const Slot& s = slots_[i];
      if (!s.busy) return static_cast<int>(i);
      // Every source busy: the oldest sound that ends by itself makes room; music and
      // other loops are never cut.
      if (!s.loop && (oldest < 0 || s.started < slots_[static_cast<size_t>(oldest)].started))
        oldest = static_cast<int>(i);
    }
    // The owner of the cut voice is not told. Its id stops matching, so its later updates do
    // nothing, and as the id is not 0 AudioSystem does not start that sound again. With nothing
    // but loops playing, oldest stays -1 and the new sound gets no voice.
    if (oldest >= 0) Release(slots_[static_cast<size_t>(oldest)]);
    return oldest;
  }

  void Release(Slot& s) {
    alSourceStop(s.source);
    // Detaching lets ReleaseIdleClips and ForgetClip delete the buffer later. send and occlusion
    // are left as they are: they describe what the source still has set, and Apply compares
    // against them.
    alSourcei(s.source, AL_BUFFER, 0);
    s.busy = false;
    s.paused = false;
    // Makes the id given out for the last use stale. Id leaves 24 bits for the generation, so
    // 0xffffff wraps to 0 and is then put at 1.
    s.generation = (s.generation + 1) & 0xffffff;
    if (s.generation == 0) s.generation = 1;
  }

  void InitEffects() {
    if (!efx_.Load(device_)) {
      Log::Info("AUDIO: the device has no effects extension; no reverb and no muffling behind walls");
      return;
    }
    alGetError();
    efx_.GenEffects(1, &reverb_);
    efx_.GenSlots(1, &effectSlot_);
    if (alGetError() != AL_NO_ERROR) {
      Log::Info("AUDIO: the effects extension gave no reverb; no reverb and no muffling behind walls");
      return;
    }
    efx_.Effecti(reverb_, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    // A device without the EAX type reports an error here; the standard reverb then takes its
    // place and SetReverb uses the shorter list of settings.
    eaxReverb_ = alGetError() == AL_NO_ERROR;
    if (!eaxReverb_) efx_.Effecti(reverb_, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    for (Slot& s : slots_) {
      efx_.GenFilters(1, &s.filter);
      efx_.Filteri(s.filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    }
    // OpenAL keeps the first error until it is read, so this one check covers the whole loop and
    // the fallback type above. Until it passes, effects_ stays false and no voice is filtered.
    effects_ = alGetError() == AL_NO_ERROR;
    if (!effects_) Log::Info("AUDIO: the effects extension gave no filters; no reverb and no muffling behind walls");
  }

  void Apply(Slot& s, const VoiceParams& p) {
    // Behind a wall: quieter, and with effects its highs cut as a wall cuts them.
    const float occlusion = std::clamp(p.occlusion, 0.0f, 1.0f);
    // With effects the filter's own gain does the lowering, so it must not be applied here as
    // well. Without them, full occlusion leaves 0.55 of the gain and half occlusion 0.775.
    alSourcef(s.source, AL_GAIN, effects_ ? p.gain : p.gain * (1 - 0.45f * occlusion));
    if (effects_) {
      if (occlusion != s.occlusion) {
        s.occlusion = occlusion;
        efx_.Filterf(s.filter, AL_LOWPASS_GAIN, 1 - 0.45f * occlusion);
        efx_.Filterf(s.filter, AL_LOWPASS_GAINHF, 1 - 0.93f * occlusion);
        // A source copies a filter's settings when it is attached, so a changed filter has to be
        // attached again.
        alSourcei(s.source, AL_DIRECT_FILTER, static_cast<ALint>(s.filter));
      }
      // The room's echo is for things in it; music and the player's own sounds stay dry.
      const int send = p.spatial ? 1 : 0;
      if (send != s.send) {
        s.send = send;
        // The send itself has no filter, so a wall dulls only the direct sound and the room's echo
        // stays as it was.
        alSource3i(s.source, AL_AUXILIARY_SEND_FILTER, send ? static_cast<ALint>(effectSlot_) : AL_EFFECTSLOT_NULL, 0,
                   AL_FILTER_NULL);
      }
    }
    alSourcef(s.source, AL_PITCH, p.pitch);
    alSourcei(s.source, AL_LOOPING, p.loop ? AL_TRUE : AL_FALSE);
    if (p.spatial) {
      ALfloat pos[3];
      ToAl(p.position, pos);
      // A slot may have served an unplaced sound before, so relative mode and rolloff are set back
      // each time.
      alSourcei(s.source, AL_SOURCE_RELATIVE, AL_FALSE);
      alSourcefv(s.source, AL_POSITION, pos);
      // Up to minDistance the sound is at full gain, then falls as minDistance / distance: with 10
      // and 500, half at 20 and 0.02 at 500, where it stops falling.
      alSourcef(s.source, AL_REFERENCE_DISTANCE, p.minDistance);
      alSourcef(s.source, AL_MAX_DISTANCE, p.maxDistance);
      alSourcef(s.source, AL_ROLLOFF_FACTOR, 1.0f);
    } else {
      // At the listener's own place: no panning and, with no rolloff, no fading.
      alSourcei(s.source, AL_SOURCE_RELATIVE, AL_TRUE);
      alSource3f(s.source, AL_POSITION, 0, 0, 0);
      alSourcef(s.source, AL_ROLLOFF_FACTOR, 0.0f);
    }
  }

  ALuint BufferOf(const AudioClip& clip) {
    auto it = buffers_.find(clip.id());
    if (it != buffers_.end()) return it->second.name;
    ALuint b = 0;
    alGenBuffers(1, &b);
    if (alGetError() != AL_NO_ERROR) {
      Log::Warning("AUDIO: no device buffer for the clip '" + clip.name() + "'");
      return 0;
    }
    const auto samples = clip.samples();
    // The samples must be 16-bit. OpenAL copies them, so the buffer does not depend on the clip's
    // memory afterwards. Stereo buffers are played without 3D placement.
    alBufferData(b, clip.channels() == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, samples.data(),
                 static_cast<ALsizei>(samples.size_bytes()), clip.frequency());
    buffers_.emplace(clip.id(), Buffer{b});
    return b;
  }

  ALCdevice* device_;
  ALCcontext* context_;
  Efx efx_;
  // True only when the reverb, its slot and the filters were all made; every use of efx_ outside
  // InitEffects depends on it.
  bool effects_ = false;
  bool eaxReverb_ = false;
  ALuint reverb_ = 0, effectSlot_ = 0;
  std::vector<Slot> slots_;
  std::unordered_map<uint64_t, Buffer> buffers_;
  uint64_t starts_ = 0;
};

// Asking OpenAL on a machine with no sound card at all makes ALSA print a screenful of
// errors before it gives up; a look for the card or a sound server first saves the log
// of every such machine (CI, containers). OpenAL set up by hand is always asked.
bool MayHaveSoundDevice() {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (std::getenv("ALSOFT_CONF") || std::getenv("ALSOFT_DRIVERS") || std::getenv("PULSE_SERVER")) return true;
  if (fs::exists("/dev/snd", ec)) return true;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
    const fs::path dir(run);
    if (fs::exists(dir / "pulse" / "native", ec) || fs::exists(dir / "pipewire-0", ec)) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<AudioBackend> OpenOpenAlBackend() {
  if (!MayHaveSoundDevice()) return nullptr;
  ALCdevice* device = alcOpenDevice(nullptr);
  if (!device) return nullptr;
  ALCcontext* context = alcCreateContext(device, nullptr);
  // The context has to be current before the back-end is built, because its constructor calls
  // OpenAL at once. A failure undoes the steps taken so far and leaves the caller without a
  // back-end.
  if (!context || !alcMakeContextCurrent(context)) {
    if (context) alcDestroyContext(context);
    alcCloseDevice(device);
    return nullptr;
  }
  Log::Info(std::string("AUDIO: playing through '") + alcGetString(device, ALC_DEVICE_SPECIFIER) + "'");
  return std::make_unique<OpenAlBackend>(device, context);
}
