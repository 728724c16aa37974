#pragma once
// A contact-damage volume: while a visible player stands in it, health drains on a
// timer and the camera glitches; leaving starts the (harmless) heal routine. The
// monster carries one on its contact sphere; leaks of coolant in the map are others.

#include "platform/ref.h"
#include "platform/routine.h"
#include "platform/scene.h"

class EnemyBehaviour final : public Component {
 public:
  float damage = 20;
  float secondToDamagePlayer = 1;
  Ref<GameObject> player;  // whose camera glitch the disappear step switches off
  bool enableDisappear = false;
  float timeToDisappear = 3;
  RoutineHandle damagePlayer;
  RoutineHandle healPlayer;

  void Start() override;
  void OnTriggerEnter(Collider& other) override;
  void OnTriggerExit(Collider& other) override;

 private:
  Routine Disappear();
};
