#pragma once
// A battery lying in the map: the player takes it with the interact button and the
// flashlight gains its charge, which may go past full.

#include <cstdint>
#include <string>

#include "platform/ref.h"
#include "platform/scene.h"
#include "player/player_behaviour.h"

class PickupBattery final : public Component {
 public:
  Ref<PlayerBehaviour> Player;
  float chargeValue = 0;

  void OnTriggerEnter(Collider& other) override;
  void OnTriggerStay(Collider& other) override;
  void OnTriggerExit(Collider& other) override;

  // Adds `value` when the battery is below full (the result may pass it).
  void AddCharge(float value);

 private:
  void SetPrompt(bool shown);
  uint64_t keyFrame_ = ~uint64_t{0};
  std::string promptLanguage_;
  std::string promptText_;
};
