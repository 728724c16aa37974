/*
 * Moves a monster by updating the caller's MonsterPatrol and steering its agent. Patroling draws a
 * point when none is set and clears the flag on arrival, so the next call draws again.
 * SetForcePatrol stores a trip and ForcePatroling walks it, restoring the normal speed at its end.
 * The music fades are coroutines that advance one step a frame.
 */
#include "world/monster_steps.h"

#include <cassert>
#include <cmath>

#include "platform/random.h"
#include "platform/time.h"
#include "world/sight.h"

namespace monster {

namespace {

void SetColliderEnabled(SphereCollider* col, bool enabled) {
  if (col) col->SetEnabled(enabled);
}

// Strict, so a tolerance of 0 is never met, even by equal values.
bool Within(float a, float b, float tolerance) { return std::fabs(a - b) < tolerance; }

void SearchWalkPoint(MonsterPatrol& patrol, const MonsterBody& body, std::span<const Ref<Transform>> walkPoints) {
  assert(!walkPoints.empty() && "a monster has at least one walk point");
  if (walkPoints.empty()) return;
  const int count = static_cast<int>(walkPoints.size());
  const auto draw = [&]() -> Vec3 {
    // The upper bound is exclusive: 3 points give indices 0 to 2. A point that is gone yields the
    // monster's own position, which Patroling takes as reached in the same call.
    const Transform* point = walkPoints[static_cast<size_t>(Random::Range(0, count))].get();
    return point ? point->position() : body.transform.position();
  };
  patrol._currentWalkPoint = draw();
  // One redraw only, which may give the same point again.
  if (patrol._currentWalkPoint == patrol.previousSighting) patrol._currentWalkPoint = draw();
  patrol.previousSighting = patrol._currentWalkPoint;
  patrol._walkPointSet = true;
}

}  // namespace

std::optional<RaycastHit> Sight(const Transform& monster, Vec3 eyeOffset, float viewAngle, float viewRadius,
                                Vec3 target) {
  const Vec3 a = monster.position();
  // An angle equal to `viewAngle` already sees nothing. The limit applies to either side, so 60
  // covers a cone 120 degrees wide.
  if (!(Vec3::Angle(target - a, monster.forward()) < viewAngle)) return std::nullopt;
  return sight::Ray(a, eyeOffset, target, viewRadius);
}

void Patroling(MonsterPatrol& patrol, const MonsterBody& body, std::span<const Ref<Transform>> walkPoints) {
  if (!patrol._walkPointSet) SearchWalkPoint(patrol, body, walkPoints);
  // Still unset only when `walkPoints` is empty and asserts are compiled out; the agent must not
  // be sent to an undrawn point.
  if (!patrol._walkPointSet) return;
  if (body.agent) body.agent->SetDestination(patrol._currentWalkPoint);
  const Vec3 p = body.transform.position();
  const Vec3 point = patrol._currentWalkPoint;
  // Each axis is tested alone, so the arrival area is a square: with a tolerance of 5, offsets of
  // 4 and 4 arrive though the point is about 5.7 away.
  if (Within(p.x, point.x, body.distanceToPoint) && Within(p.z, point.z, body.distanceToPoint)) {
    patrol._walkPointSet = false;
    SetColliderEnabled(body.col, true);
  }
}

void SetForcePatrol(MonsterPatrol& patrol, NavMeshAgent* agent, float defSpeed, Vec3 position) {
  if (patrol._state == SpookerState::Chase) return;
  patrol._forcePatrol = true;
  patrol._state = SpookerState::Patrol;
  patrol._forcePatrolPoint = position;
  // Only from the normal speed: two calls in a row stay at 1.4 times, and the flight's
  // speed is left as it is.
  if (agent && agent->speed() == defSpeed) agent->SetSpeed(defSpeed * 1.4f);
}

void ForcePatroling(MonsterPatrol& patrol, const MonsterBody& body) {
  if (body.agent) body.agent->SetDestination(patrol._forcePatrolPoint);
  const Vec3 p = body.transform.position();
  const Vec3 point = patrol._forcePatrolPoint;
  // On the floor's axes, as a walk point: the height tells nothing of where the
  // monster stands on a deck, and a door far off along z must still draw it there.
  if (Within(p.x, point.x, body.distanceToPoint) && Within(p.z, point.z, body.distanceToPoint)) {
    // Dropping the walk point too makes the next Patroling draw a new one instead of resuming the
    // interrupted walk.
    patrol._walkPointSet = false;
    patrol._forcePatrol = false;
    if (body.agent) body.agent->SetSpeed(body.defSpeed);
    SetColliderEnabled(body.col, true);
    patrol._state = SpookerState::Patrol;
  }
}

Routine MusicFadeIn(Ref<AudioSource> source, float FadeTime, float target) {
  if (!source) co_return;
  source->SetEnabled(true);
  source->SetVolume(0);
  source->Play();
  while (source) {
    if (source->volume() < target) {
      // Gains 0.2 / FadeTime a second: with FadeTime 0.5, a target of 1 takes about 2.5 seconds.
      source->SetVolume(source->volume() + 0.2f * Time::deltaTime() / FadeTime);
      co_await NextFrame{};
    } else {
      source->SetVolume(target);
      co_return;
    }
  }
}

Routine MusicFadeOut(Ref<AudioSource> source, float FadeTime, bool stop) {
  if (!source) co_return;
  const float v = source->volume();
  // The source may vanish between frames, hence the repeated test. From volume 1 with FadeTime 2
  // the loss is 0.5 a second, reaching 0.1 after about 1.8 seconds.
  while (source && source->volume() > 0.1f) {
    source->SetVolume(source->volume() - v * Time::deltaTime() / FadeTime);
    co_await NextFrame{};
  }
  if (!source) co_return;
  if (stop) source->Stop();
  else source->Pause();
  source->SetVolume(0);
  // Restores the volume held before the fade, so a later plain Play does not start silent.
  source->SetVolume(v);
  source->SetEnabled(false);
}

}  // namespace monster
