#pragma once
// The trigger volume of a doorway in the single-player game. The player opens and closes
// its doors by hand, which may call the monster over and, after a delay, sets off the
// scares it owns; a monster walking in opens the doors and walking out closes them.
// The first door stands for all of them: its state decides the prompt and the toggle.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio.h"
#include "platform/ref.h"
#include "platform/routine.h"
#include "platform/scene.h"
#include "player/first_person_controller.h"
#include "player/player_behaviour.h"
#include "world/door.h"
#include "world/random_screamer.h"

class DoorTrigger final : public Component {
 public:
  Ref<PlayerBehaviour> Player;  // its pickUpUI is the prompt
  Ref<FirstPersonController> PlayerFPC;
  std::vector<Ref<Door>> Doors;  // at least one
  std::vector<Ref<RandomScreamer>> TriggeredObjects;
  float DelayToTrigger = 0;    // seconds from a hand interaction to the scares
  Ref<AudioSource> DoorAudio;  // taken from the trigger's own object at the first frame

  void Start() override;
  void OnTriggerEnter(Collider& other) override;
  void OnTriggerStay(Collider& other) override;
  void OnTriggerExit(Collider& other) override;

 private:
  static bool IsMonster(const Collider& other);
  // Shows or hides the prompt; false (and hidden) while the first door is on its way.
  bool OfferDoors();
  void SetPrompt(bool shown, std::string_view key = {});
  bool InteractPressed();
  void Interact();
  void SetAllDoors(bool open);
  void PlayDoorAudio();
  Routine TriggerScreamers();

  // The two prompt texts, translated once per language rather than on every step.
  std::string promptLanguage_;
  std::string interactText_;
  std::string closeDoorText_;
  // The frame whose E press was taken: a frame with two physics steps must not open
  // and close the doors on one press.
  uint64_t keyFrame_ = ~uint64_t{0};
};
