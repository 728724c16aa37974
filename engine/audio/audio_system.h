#pragma once
// The audio system: once per frame, after LateUpdate, it makes the back-end play what the
// sources say (the frame's Play/Stop/volume changes are heard in that frame) and places
// the listener.
//
// The app installs it with InstallAudio. Sources keep their own state without it, so
// game code runs the same with no audio system at all.

#include <memory>
#include <vector>

#include "engine/audio/audio_backend.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/system.h"
#include "platform/audio.h"

class AudioSystem final : public EngineSystem {
 public:
  explicit AudioSystem(std::unique_ptr<AudioBackend> backend);
  ~AudioSystem() override;

  AudioBackend& backend() const { return *backend_; }
  // The system of the current engine, or nullptr.
  static AudioSystem* current();

  void Render() override;
  // Out of sight every voice is held where it is and nothing new starts; back in the
  // foreground the next frame sounds what the sources say again. Short of memory, the
  // device lets go of the copies of clips no voice is using.
  void OnApplicationEvent(AppEvent event) override;
  bool devicePaused() const { return devicePaused_; }

  // Called by the sources and listeners themselves.
  void Track(AudioSource& source);
  void Forget(AudioSource& source);
  void ListenerOn(AudioListener& listener);
  void ListenerOff(AudioListener& listener);
  void ForgetClip(const AudioClip& clip);

  // Sources with something to sound; for tests and figures.
  size_t soundingSources() const { return sounding_.size(); }

 private:
  bool Sync(AudioSource& source);  // false once nothing of it sounds any more
  void StopAll(AudioSource& source);

  std::unique_ptr<AudioBackend> backend_;
  // Sources unregister themselves when they go, so plain pointers stay valid here.
  std::vector<AudioSource*> sounding_;
  std::vector<AudioListener*> listeners_;
  ReverbPreset reverb_ = ReverbPreset::None;  // what the back-end was last told
  bool devicePaused_ = false;
};

// Headless: the silent back-end, without touching any device. Otherwise OpenAL, or the
// silent back-end with one log line when no device opens. Makes the game's clips.
AudioSystem& InstallAudio(Engine& engine, bool headless);
