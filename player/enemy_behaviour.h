#pragma once
// A contact-damage volume: while a visible player stands in it, health drains on a
// timer and the camera glitches; leaving starts the (harmless) heal routine. The
// monster carries one on its contact sphere; leaks of coolant in the map are others.

#include "platform/physics.h"
#include "platform/ref.h"
#include "platform/routine.h"
#include "platform/scene.h"

class PlayerBehaviour;

class EnemyBehaviour final : public Component {
 public:
  float damage = 20;
  float secondToDamagePlayer = 1;
  Ref<GameObject> player;  // whose camera glitch the disappear step switches off
  bool enableDisappear = false;
  float timeToDisappear = 3;
  RoutineHandle damagePlayer;
  RoutineHandle healPlayer;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnTriggerEnter(Collider& other) override;
  void OnTriggerExit(Collider& other) override;

 private:
  Routine Disappear();
  // Ends the contact: no more damage to the player being hurt, and no glitch.
  void StopHurting();

  // The volume's own trigger: once it is off (a fleeing or dead monster), no leave
  // event comes, so the damage ends when it goes off.
  Ref<Collider> contact_;
  Ref<PlayerBehaviour> hurt_;  // the player the running damage routine drains
};
