#include "player/enemy_behaviour.h"

#include <string>

#include "core/preference_keys.h"
#include "core/scene_list.h"
#include "platform/physics.h"
#include "player/player_behaviour.h"
#include "world/ai_controller.h"
#include "world/glitch_effect.h"

namespace {

void SetGlitch(GameObject* player, bool on) {
  if (!player) return;
  if (GlitchEffect* glitch = player->transform().FindComponent<GlitchEffect>("Main Camera")) glitch->SetEnabled(on);
}

// The player the event is about, when its guards let contact damage act on it.
PlayerBehaviour* TouchablePlayer(Collider& other) {
  // Null for a paused or invisible player too, in which case enter and exit leave the glitch and
  // both routines untouched.
  if (!other.CompareTag("Player")) return nullptr;
  PlayerBehaviour* player = other.gameObject().GetComponent<PlayerBehaviour>();
  return player && !player->paused && player->IsVisible ? player : nullptr;
}

}  // namespace

void EnemyBehaviour::Awake() { contact_ = GetComponent<Collider>(); }

void EnemyBehaviour::Start() {
  const Scene& scene = SceneManager::GetActiveScene();
  if (scene.buildIndex() == scenes::kGameMode || scene.name().find("Level") != std::string::npos) return;
  // Practice takes the map's damage volumes away; the monster's own touch goes with the
  // monster, which is not this component's to remove (the hunt keeps it in practice).
  if (GetComponent<AiController>()) return;
  gameObject().SetActive(ReadPref(keys::kPractice, 0) == 0);
}

void EnemyBehaviour::Update() {
  if (!hurt_) return;
  const Collider* contact = contact_.get();
  if (!contact || !contact->isActiveAndEnabled()) StopHurting();
}

void EnemyBehaviour::OnTriggerEnter(Collider& other) {
  PlayerBehaviour* target = TouchablePlayer(other);
  if (!target) return;
  SetGlitch(&target->gameObject(), true);
  if (healPlayer) StopRoutine(healPlayer);
  damagePlayer = StartRoutine(target->RemovePlayerHealth(damage, secondToDamagePlayer));
  hurt_ = target;
  if (enableDisappear) StartRoutine(Disappear());
}

void EnemyBehaviour::OnTriggerExit(Collider& other) {
  if (!other.CompareTag("Player")) return;
  PlayerBehaviour* leaving = other.gameObject().GetComponent<PlayerBehaviour>();
  // Whoever leaves is out of reach, also a player whom a vent took out of it while
  // hidden: the damage ends with the contact.
  if (leaving && leaving == hurt_.get()) StopHurting();
  PlayerBehaviour* target = TouchablePlayer(other);
  if (!target) return;
  SetGlitch(&target->gameObject(), false);
  StopRoutine(damagePlayer);
  healPlayer = StartRoutine(target->StartHealPlayer(target->healValue, target->secondToHeal));
}

void EnemyBehaviour::StopHurting() {
  StopRoutine(damagePlayer);
  if (PlayerBehaviour* target = hurt_.get()) SetGlitch(&target->gameObject(), false);
  hurt_ = {};
}

Routine EnemyBehaviour::Disappear() {
  co_await Seconds{timeToDisappear};
  StopRoutine(damagePlayer);
  // Before the object goes: deactivating it ends this routine too.
  SetGlitch(player.get(), false);
  gameObject().SetActive(false);
}
