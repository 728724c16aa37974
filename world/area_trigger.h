#pragma once
// A switch in a trigger volume: the player uses it to switch a group of lights on, or to
// open a group of doors, for `TimeToReset` seconds, after which they go off or shut by
// themselves. Not in the numbered levels: there the component removes itself.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ref.h"
#include "platform/scene.h"
#include "player/first_person_controller.h"
#include "world/door.h"

enum class AreaTriggerType : int { Light = 0, Doors = 1 };

class AreaTrigger final : public Component {
 public:
  AreaTriggerType Type = AreaTriggerType::Light;
  Ref<GameObject> pickUpUI;  // its first child holds the prompt text
  Ref<FirstPersonController> FPSController;
  std::vector<Ref<GameObject>> Lights;  // made active and inactive
  std::vector<Ref<Door>> Doors;
  float TimeToReset = 15;

  bool isActivated() const { return _isActivated; }
  float timeOut() const { return _timeOut; }

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnTriggerEnter(Collider& other) override;
  void OnTriggerStay(Collider& other) override;
  void OnTriggerExit(Collider& other) override;

 private:
  void TryUse();
  void Switch(bool on);

  bool _isActivated = false;
  float _timeOut = 0;
  bool removed_ = false;
  std::string prompt_;  // translated on entering
  uint64_t keyFrame_ = ~uint64_t{0};
};
