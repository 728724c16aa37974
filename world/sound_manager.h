#pragma once
// The level's sound player: the crewmate's cry, the vent and the hiding sounds, and the
// online monster's chase music. One per level, reached through `instance`.

#include "platform/audio.h"
#include "platform/ref.h"
#include "platform/scene.h"

enum class Sound : int { BabyCrewmate = 0, Vent = 1, Hide = 2 };

class SoundManager final : public Component {
 public:
  Ref<AudioSource> BabySound;
  Ref<AudioSource> VentSound;
  Ref<AudioSource> HideSound;
  Ref<AudioSource> ChasingMusic;

  // Never cleared: the last level's player reads false once its object is gone, so the
  // next level's takes over by itself.
  static inline Ref<SoundManager> instance;

  void Awake() override;

  // Any value outside the enumeration plays nothing.
  void PlaySound(Sound sound);
};
