/*
 * Registers one shared player per level and maps a sound value to its source.
 */
#include "world/sound_manager.h"

void SoundManager::Awake() {
  if (instance) {
    Destroy(*this);
    return;
  }
  instance = this;
}

void SoundManager::PlaySound(Sound sound) {
  AudioSource* source = nullptr;
  switch (sound) {
    case Sound::BabyCrewmate: source = BabySound.get(); break;
    case Sound::Vent: source = VentSound.get(); break;
    case Sound::Hide: source = HideSound.get(); break;
  }
  // Null for an unassigned source as well as for an unknown value.
  if (source) source->Play();
}
