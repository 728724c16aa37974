/*
 * Each frame Update shrinks a dead body, catches a death, tests sight and then acts on the one
 * state held in patrol_. Walking is left to the shared monster steps, which work on patrol_ and on
 * the body handed to them, while Chasing steers the agent itself. A lost chase and a flight both
 * end in SetForcePatrol, so each becomes a trip to a single point. Damage comes in from outside
 * through GetDamage, which schedules a flight or ends in Death.
 */
#include "world/ai_controller.h"

#include <cmath>
#include <optional>
#include <utility>

#include "core/match_menu.h"
#include "core/preference_keys.h"
#include "core/scene_list.h"
#include "platform/ads.h"
#include "platform/analytics.h"
#include "platform/i18n.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "player/first_person_controller.h"
#include "player/player_behaviour.h"

namespace {

void SetColliderEnabled(const Ref<SphereCollider>& col, bool enabled) {
  if (SphereCollider* c = col.get()) c->SetEnabled(enabled);
}

}  // namespace

// Built afresh for each step, so the death flag and the agent are the current ones; the result
// should not be kept across frames.
monster::MonsterBody AiController::Body() {
  // A dead monster walks on, shrunk, but its touch stays off: a trip's end or a walk
  // point must not switch the contact collider back on.
  return {transform(), NavAgent.get(), _isDeath ? nullptr : col.get(), _defSpeed, distanceToPoint};
}

void AiController::Awake() {
  NavAgent = GetComponent<NavMeshAgent>();
  col = GetComponent<SphereCollider>();
  // Taken before anything here changes the agent's speed: Chasing's speed is restored from it
  // after RunAway has set 100.
  _defSpeed = NavAgent ? NavAgent->speed() : 0;
  _chasingTimer = ChasingTimeot;
  const Scene& scene = SceneManager::GetActiveScene();
  // The default game also hosts practice, which has no monster.
  if (scene.buildIndex() == scenes::kGameMode && scene.name().find("Level") == std::string::npos)
    gameObject().SetActive(ReadPref(keys::kPractice, 0) == 0);
}

void AiController::Update() {
  Transform& t = transform();
  const Vec3 scale = t.localScale();
  if (scale.x > 0 && _isDeath) {
    // A fixed step a frame; never below nothing, or the body would turn inside out.
    t.SetLocalScale(
        {std::fmax(scale.x - 0.1f, 0.0f), std::fmax(scale.y - 0.1f, 0.0f), std::fmax(scale.z - 0.1f, 0.0f)});
  }
  // Health is a public field, so a value written without GetDamage is caught here on the next
  // frame.
  if (Health <= 0 && !_isDeath) {
    Death();
    return;
  }
  PlayerBehaviour* player = Player.get();
  // Without a player the patrol stands still too, not just the chase.
  if (!player) return;
  SpookerState& state = patrol_._state;
  // Sight overrides a patrol, even a forced one, and the switch below acts on it in the same
  // frame. A fleeing monster is exempt, or it would turn back as soon as it saw the player.
  if (CanSee(player->gameObject()) && player->IsVisible && state != SpookerState::Run) state = SpookerState::Chase;

  switch (state) {
    case SpookerState::Chase:
      if (NavAgent) NavAgent->SetSpeed(_defSpeed);
      // RunAway leaves the collider off, so a new chase has to restore it, except on a dead body.
      SetColliderEnabled(col, !_isDeath);
      Chasing();
      break;
    case SpookerState::Patrol:
      if (patrol_._forcePatrol) monster::ForcePatroling(patrol_, Body());
      else monster::Patroling(patrol_, Body(), walkPoints);
      break;
    case SpookerState::Run: break;
  }
}

void AiController::SetForcePatrol(Vec3 position, bool) {
  monster::SetForcePatrol(patrol_, NavAgent.get(), _defSpeed, position);
}

void AiController::Chasing() {
  // The enabled flag of the chase music marks a chase already under way, so the fades start once
  // and not on every frame. The map volume is stored before its fade-out begins to lower it.
  if (AudioSource* music = ChasingMusic.get(); music && !music->enabled()) {
    music->SetEnabled(true);
    if (const AudioSource* map = MapAudio.get()) mapVolume_ = map->volume();
    StartRoutine(monster::MusicFadeIn(ChasingMusic, 1));
    StartRoutine(monster::MusicFadeOut(MapAudio, 1, false));
  }
  PlayerBehaviour& player = *Player;
  _lastPlayerPosition = player.transform().position();
  if (NavAgent) NavAgent->SetDestination(_lastPlayerPosition);
  // Being paused counts as seeing the player, so a pause cannot use up the chase time.
  if (CanSee(player.gameObject()) || _paused) {
    _chasingTimer = ChasingTimeot;
    return;
  }
  Log::Info("cant see :(");
  _chasingTimer -= Time::deltaTime();
  // Out of sight, the chase lasts until the timer runs out, but ends at once if the player is not
  // IsVisible. With a timeout of 2 and frames of 0.02 seconds that is about 100 frames against
  // one.
  if (_chasingTimer > 0 && player.IsVisible) return;

  if (AudioSource* music = ChasingMusic.get(); music && music->enabled()) {
    // Back to the map music's own volume, as the music option left it: the fade-out
    // puts it back on the source when it ends, and until then it is the one the chase
    // found.
    const AudioSource* map = MapAudio.get();
    const float own = map && !map->enabled() ? map->volume() : mapVolume_;
    StartRoutine(monster::MusicFadeIn(MapAudio, 2, own));
    StartRoutine(monster::MusicFadeOut(ChasingMusic, 2, true));
  }
  Log::Info("Потерял :(");
  patrol_._state = SpookerState::Patrol;
  // To where it last saw the player, at 1.4 times the chase's speed.
  SetForcePatrol(_lastPlayerPosition, false);
  _chasingTimer = ChasingTimeot;
}

bool AiController::CanSee(const GameObject& target) const {
  const std::optional<RaycastHit> hit =
      monster::Sight(transform(), _yOffset, _viewAngle, _viewRadius, target.transform().position());
  return hit && hit->collider->CompareTag(target.tag());
}

void AiController::GetDamage(float damage) {
  Health -= damage;
  // Hits during the wait lower the health without queuing a second flight. From 50, a hit of 20
  // leaves 30 and schedules one; another of 30 reaches 0 and goes straight to Death.
  if (Health > 0 && !_isRunScheduled) StartRoutine(Flee());
  if (Health <= 0 && !_isDeath) Death();
}

Routine AiController::Flee() {
  _isRunScheduled = true;
  co_await Seconds{1.5f};
  // Cleared before the run starts, so a hit taken while running can schedule the next flight.
  _isRunScheduled = false;
  patrol_._state = SpookerState::Run;
  RunAway();
}

void AiController::RunAway() {
  SetColliderEnabled(col, false);
  if (NavAgent) NavAgent->SetSpeed(100);
  const Vec3 target = GetRandomPoint(transform().position(), 1100, 300);
  SetForcePatrol(target, false);
}

// A minDistance of zero or less gives the zero vector, not a point near the centre.
Vec3 AiController::GetRandomPoint(Vec3 center, float maxDistance, float minDistance) {
  if (minDistance <= 0) return {};
  const Vec3 from = transform().position();
  std::optional<Vec3> farthest;
  float farthestDistance = -1;
  for (int attempt = 0; attempt < kRandomPointTries; ++attempt) {
    const Vec3 candidate = center + Random::insideUnitSphere() * maxDistance;
    NavMeshHit hit;
    if (!NavMesh::SamplePosition(candidate, hit, maxDistance, NavMesh::AllAreas)) continue;
    // Measured from the monster, not from `center`; RunAway passes the same position for both.
    const float distance = Vec3::Distance(from, hit.position);
    // The first point far enough wins, not the best of all tries. With a minimum of 300, samples
    // at 120, 250 and 340 return the third at once.
    if (distance >= minDistance) return hit.position;
    if (distance > farthestDistance) {
      farthestDistance = distance;
      farthest = hit.position;
    }
  }
  // A map with no navigable point that far: the farthest walk point, which the monster
  // reaches by its patrol, or failing that the farthest point sampled.
  const Transform* far = nullptr;
  // A walk point has to beat the best sample: against 250, one at 400 is taken and one at 200 is
  // not. If no sample hit the navmesh this starts at -1, so any walk point qualifies.
  float farDistance = farthestDistance;
  for (const Ref<Transform>& ref : walkPoints)
    if (const Transform* point = ref.get()) {
      const float d = Vec3::Distance(from, point->position());
      if (d > farDistance) {
        farDistance = d;
        far = point;
      }
    }
  if (far) return far->position();
  // With neither a sample nor a walk point the monster's own position is returned, so it stays
  // where it is.
  return farthest.value_or(from);
}

void AiController::Death() {
  // The hunt is won: the body that is left hurts nobody (the contact damage on it ends
  // with its collider).
  SetColliderEnabled(col, false);
  PlayerBehaviour* player = Player.get();
  if (player) {
    if (FirstPersonController* fpc = player->GetComponent<FirstPersonController>()) fpc->SetEnabled(false);
    if (player->inGameMenuUI) player->inGameMenuUI->SetActive(false);
    if (player->finishedGameUI) player->finishedGameUI->SetActive(true);
  }
  // The flag is still unset on the first call, which is why it is raised only further down;
  // raising it earlier would leave the buttons without their listeners.
  if (!_isDeath && player && player->finishedGameUI) {
    Transform& panel = player->finishedGameUI->transform();
    if (Text* text = panel.FindComponent<Text>("HeaderTxt")) text->text = Tr("WinTextMode2");
    // The listeners hold a Ref and test it when clicked, not when they are added.
    const Ref<MatchMenu> menu(player->GetComponent<MatchMenu>());
    if (Button* button = panel.FindComponent<Button>("PlayAgainBtn"))
      button->onClick.Add([menu] {
        if (menu) menu->PlayAgain();
      });
    if (Button* button = panel.FindComponent<Button>("QuitBtn"))
      button->onClick.Add([menu] {
        if (menu) menu->QuitGame();
      });
  }
  _isDeath = true;
  if (!isAd) {
    Analytics().CustomEvent("Imposter death AD");
    Ads().Show();
    isAd = true;
  }
}

void AiController::SetPause(bool isPaused) {
  _paused = isPaused;
  if (NavAgent) NavAgent->SetIsStopped(isPaused);
}

Routine AiController::MusicFadeIn(Ref<AudioSource> source, float FadeTime) {
  return monster::MusicFadeIn(std::move(source), FadeTime);
}

Routine AiController::MusicFadeOut(Ref<AudioSource> source, float FadeTime, bool stop) {
  return monster::MusicFadeOut(std::move(source), FadeTime, stop);
}

float AiController::CalculateAngle(Vec3 from, Vec3 to) {
  const Vec3 up = Vec3::up();
  const Vec3 direction = (to - from).normalized();
  // Two equal points have no direction, so the angle is 0.
  if (direction.sqrMagnitude() == 0) return 0;
  const Vec3 axis = Vec3::Cross(up, direction);
  const float angle = Vec3::Angle(up, direction);
  // The cross product vanishes when the direction is straight up or down, and normalizing it would
  // give no usable axis. Up needs no turn and down is half a turn about the right axis. A
  // direction of (1, 0, 0) takes the normal path: 90 degrees about negative z.
  const Quat turn = axis.sqrMagnitude() > 1e-12f
                        ? Quat::AngleAxis(angle, axis.normalized())
                        : (angle > 90 ? Quat::AngleAxis(180, Vec3::right()) : Quat::identity());
  return turn.eulerAngles().z;
}

float AiController::Clamp360(float eulerAngles) {
  // Rounding up overshoots to zero or below, and the next line adds one turn back. 370 gives 370 -
  // 720 = -350, then 10; -90 gives 270; 360 gives 0. The number of turns must fit in an int.
  float result = eulerAngles - static_cast<float>(static_cast<int>(std::ceil(eulerAngles / 360))) * 360;
  if (result < 0) result += 360;
  return result;
}
