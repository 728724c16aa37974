#pragma once
// The music switch of the options panel and the muting it drives: "Music" is stored
// from the toggle every frame, and each MusicSwitcher mutes its sources when it changes.

#include <vector>

#include "platform/audio.h"
#include "platform/ref.h"
#include "platform/scene.h"
#include "platform/ui.h"

class MusicSwitchButton final : public Component {
 public:
  Ref<::Toggle> Toggle;
  bool Enabled = false;
  int _enabled = 0;

  void Awake() override;
  void Update() override;
};

class MusicSwitcher final : public Component {
 public:
  std::vector<Ref<AudioSource>> AudioSources;
  bool _isEnabled = false;

  void Start() override;
  void Update() override;

 private:
  void Apply();
};
