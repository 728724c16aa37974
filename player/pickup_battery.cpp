/*
 * Hands a battery's charge to the player who presses interact while standing in its trigger.
 * Entering and leaving the trigger show and hide the prompt, and while contact lasts the stay
 * handler waits for the press, then adds the charge, plays a sound and switches the object off.
 */
#include "player/pickup_battery.h"

#include "platform/format.h"
#include "platform/i18n.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "player/first_person_controller.h"
#include "world/interaction.h"
#include "world/sound_manager.h"

void PickupBattery::OnTriggerEnter(Collider& other) {
  if (other.CompareTag("Player")) SetPrompt(true);
}

void PickupBattery::OnTriggerExit(Collider& other) {
  if (other.CompareTag("Player")) SetPrompt(false);
}

void PickupBattery::OnTriggerStay(Collider& other) {
  if (!other.CompareTag("Player")) return;
  FirstPersonController* fpc = other.gameObject().GetComponent<FirstPersonController>();
  if (!InteractPressed(keyFrame_, fpc && fpc->m_Interact)) return;
  // Lowered at once, so the same press does not also work a page or vent the player is touching.
  if (fpc) fpc->m_Interact = false;
  Log::Info("You get this battery: " + other.gameObject().name());
  SetPrompt(false);
  AddCharge(chargeValue);
  if (SoundManager* sounds = SoundManager::instance.get()) sounds->PlaySound(Sound::BabyCrewmate);
  gameObject().SetActive(false);
}

void PickupBattery::AddCharge(float value) {
  Log::Info(Format("Battery charge value: {0}", value));
  PlayerBehaviour* player = Player.get();
  // With a maximum of 100, a charge of 90 and a value of 30 give 120; a charge of 100 gains
  // nothing.
  if (player && player->battery < player->batteryMax) player->battery += value;
}

void PickupBattery::SetPrompt(bool shown) {
  GameObject* prompt = Player ? Player->pickUpUI.get() : nullptr;
  if (!shown) {
    ShowPrompt(prompt, nullptr);
    return;
  }
  if (promptLanguage_ != I18n().CurrentLanguage() || promptText_.empty()) {
    promptLanguage_ = I18n().CurrentLanguage();
    promptText_ = Tr("GetBattery");
  }
  ShowPrompt(prompt, &promptText_);
}
