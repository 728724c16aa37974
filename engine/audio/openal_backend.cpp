// The OpenAL back-end: a fixed pool of sources made when the device opens, one buffer
// per clip. OpenAL's frame is right-handed with -z forward; ours is left-handed with +z
// forward, so z flips on the way in.

#include <AL/al.h>
#include <AL/alc.h>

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

void ToAl(Vec3 v, ALfloat out[3]) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = -v.z;
}

class OpenAlBackend final : public AudioBackend {
 public:
  OpenAlBackend(ALCdevice* device, ALCcontext* context) : device_(device), context_(context) {
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    for (int i = 0; i < kMaxVoices; ++i) {
      ALuint s = 0;
      alGenSources(1, &s);
      if (alGetError() != AL_NO_ERROR) break;
      slots_.push_back({s});
    }
  }

  ~OpenAlBackend() override {
    for (Slot& s : slots_) {
      alSourceStop(s.source);
      alSourcei(s.source, AL_BUFFER, 0);
      alDeleteSources(1, &s.source);
    }
    for (auto& [id, buffer] : buffers_) alDeleteBuffers(1, &buffer.name);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alcCloseDevice(device_);
  }

  std::string_view name() const override { return "openal"; }

  void Prepare(const AudioClip& clip) override { BufferOf(clip); }

  uint32_t StartVoice(const AudioClip& clip, double offsetSeconds, const VoiceParams& params) override {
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
    Apply(s, params);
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
    uint32_t generation = 1;
    bool busy = false;
    bool paused = false;
    bool loop = false;
    uint64_t started = 0;
    uint64_t clip = 0;
  };

  // Voice ids carry the slot's generation, so a stale id never reaches a reused slot.
  uint32_t Id(int index) const {
    return (slots_[static_cast<size_t>(index)].generation << 8) | static_cast<uint32_t>(index + 1);
  }
  Slot* Find(uint32_t voice) {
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
    if (oldest >= 0) Release(slots_[static_cast<size_t>(oldest)]);
    return oldest;
  }

  void Release(Slot& s) {
    alSourceStop(s.source);
    alSourcei(s.source, AL_BUFFER, 0);
    s.busy = false;
    s.paused = false;
    s.generation = (s.generation + 1) & 0xffffff;
    if (s.generation == 0) s.generation = 1;
  }

  void Apply(Slot& s, const VoiceParams& p) {
    alSourcef(s.source, AL_GAIN, p.gain);
    alSourcef(s.source, AL_PITCH, p.pitch);
    alSourcei(s.source, AL_LOOPING, p.loop ? AL_TRUE : AL_FALSE);
    if (p.spatial) {
      ALfloat pos[3];
      ToAl(p.position, pos);
      alSourcei(s.source, AL_SOURCE_RELATIVE, AL_FALSE);
      alSourcefv(s.source, AL_POSITION, pos);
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
    alBufferData(b, clip.channels() == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, samples.data(),
                 static_cast<ALsizei>(samples.size_bytes()), clip.frequency());
    buffers_.emplace(clip.id(), Buffer{b});
    return b;
  }

  ALCdevice* device_;
  ALCcontext* context_;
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
  if (!context || !alcMakeContextCurrent(context)) {
    if (context) alcDestroyContext(context);
    alcCloseDevice(device);
    return nullptr;
  }
  Log::Info(std::string("AUDIO: playing through '") + alcGetString(device, ALC_DEVICE_SPECIFIER) + "'");
  return std::make_unique<OpenAlBackend>(device, context);
}
