/*
 * Physics callbacks sort whoever is in the doorway by tag. A player goes through OfferDoors, then
 * InteractPressed, then Interact, while a monster sets the doors directly. Both only write each
 * door's Open; the panels move in their own updates, and OfferDoors reads the result back to
 * choose the prompt.
 */
#include "world/door_trigger.h"

#include <cassert>

#include "core/player_options.h"
#include "core/preference_keys.h"
#include "platform/i18n.h"
#include "platform/physics.h"
#include "platform/random.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "world/ai_controller.h"
#include "world/interaction.h"

void DoorTrigger::Start() {
  assert(!Doors.empty() && "a door trigger drives at least one door");
  DoorAudio = GetComponent<AudioSource>();
  // Scares stay inactive until TriggerScreamers wakes them.
  for (const Ref<RandomScreamer>& screamer : TriggeredObjects)
    if (screamer) screamer->gameObject().SetActive(false);
}

void DoorTrigger::OnTriggerEnter(Collider& other) {
  if (other.CompareTag("Player")) {
    // The order matters: the prompt is refreshed on every call, and a press is not even read while
    // the first door is moving.
    if (OfferDoors() && InteractPressed()) Interact();
  } else if (IsMonster(other)) {
    SetAllDoors(true);
    PlayDoorAudio();
  }
}

void DoorTrigger::OnTriggerStay(Collider& other) {
  if (other.CompareTag("Player")) {
    if (OfferDoors() && InteractPressed()) Interact();
  } else if (IsMonster(other)) {
    // Every step, so a door the player shut in the monster's face opens again.
    SetAllDoors(true);
  }
}

void DoorTrigger::OnTriggerExit(Collider& other) {
  if (other.CompareTag("Player")) {
    SetPrompt(false);
  } else if (IsMonster(other)) {
    // This also shuts doors the player had opened. If another monster is still inside, its next
    // stay step opens them again.
    SetAllDoors(false);
    PlayDoorAudio();
  }
}

bool DoorTrigger::IsMonster(const Collider& other) {
  return other.CompareTag("Spooker") || other.CompareTag("Spooker2");
}

bool DoorTrigger::OfferDoors() {
  // An empty list or a missing first door offers nothing, which also keeps Interact from calling
  // front() on an empty list.
  const Door* first = Doors.empty() ? nullptr : Doors.front().get();
  if (!first || first->IsBlocked) {
    SetPrompt(false);
    return false;
  }
  SetPrompt(true, first->IsOpened ? "CloseDoor" : "Interact");
  return true;
}

void DoorTrigger::SetPrompt(bool shown, std::string_view key) {
  GameObject* prompt = Player ? Player->pickUpUI.get() : nullptr;
  if (!shown || !prompt) {
    ShowPrompt(prompt, nullptr);
    return;
  }
  if (I18n().CurrentLanguage() != promptLanguage_) {
    promptLanguage_ = I18n().CurrentLanguage();
    interactText_ = Tr("Interact");
    closeDoorText_ = Tr("CloseDoor");
  }
  ShowPrompt(prompt, key == "CloseDoor" ? &closeDoorText_ : &interactText_);
}

bool DoorTrigger::InteractPressed() {
  const FirstPersonController* fpc = PlayerFPC.get();
  // The leading colons pick the free function; without them the name would find this method.
  return ::InteractPressed(keyFrame_, fpc && fpc->m_Interact);
}

void DoorTrigger::Interact() {
  // Lowered at once, so the same request is not read again on the next step.
  if (PlayerFPC) PlayerFPC->m_Interact = false;

  // About three times in four the monster comes to see who used the door.
  const float r = Random::Range(0.0f, 0.99f);
  // The range ends at 0.99, so the chance is 0.74 / 0.99, about 75 percent. The monster is sent to
  // the trigger, not to the player.
  if (AiController* monster = FindObjectOfType<AiController>(); monster && r > 0.25f)
    monster->SetForcePatrol(transform().position(), false);

  const Door* first = Doors.front().get();
  // The toggle follows where the first door is heading, and all doors get the same value. If the
  // first is open and the second shut, both end up shut.
  SetAllDoors(!(first && first->Open));
  StartRoutine(TriggerScreamers());
  PlayDoorAudio();
}

void DoorTrigger::SetAllDoors(bool open) {
  for (const Ref<Door>& door : Doors)
    if (door) door->Open = open;
}

void DoorTrigger::PlayDoorAudio() {
  if (DoorAudio) DoorAudio->Play();
}

Routine DoorTrigger::TriggerScreamers() {
  co_await Seconds{DelayToTrigger};
  // Both settings are read after the delay, so a change made during the wait still counts.
  if (ReadPref(keys::kScaryMode, 0) != 1) co_return;
  if (player_options::FewerScares()) co_return;  // the player's "fewer scares" option
  for (const Ref<RandomScreamer>& ref : TriggeredObjects) {
    RandomScreamer* screamer = ref.get();
    // IsActive is cleared once a scare has fired, so later uses of the door skip it.
    if (!screamer || !screamer->IsActive) continue;
    GameObject& scare = screamer->gameObject();
    // Start switched the object off, so it is woken before its audio is set up and played.
    scare.SetActive(true);
    if (AudioSource* audio = scare.GetComponent<AudioSource>()) {
      audio->SetEnabled(true);
      audio->SetLoop(false);
      audio->Play();
    }
    screamer->IsActive = false;
  }
}
