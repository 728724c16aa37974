#pragma once
// The steps every monster of the station walks by, for the single-player monster and
// for a second monster class beside it: the sight test, the patrol over the walk
// points, forced trips and the music's cross-fades. Each monster keeps its own
// MonsterPatrol and passes its own parts in; nothing here keeps state of its own.

#include <optional>
#include <span>

#include "platform/audio.h"
#include "platform/math.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/ref.h"
#include "platform/routine.h"
#include "platform/scene.h"

enum class SpookerState : int { Patrol = 0, Chase = 1, Run = 2 };

namespace monster {

// The state machine's state and the patrol it drives; a forced trip switches the state.
struct MonsterPatrol {
  SpookerState _state = SpookerState::Patrol;
  Vec3 _currentWalkPoint;
  bool _walkPointSet = false;
  Vec3 previousSighting;  // the walk point drawn last, so the next draw avoids it
  bool _forcePatrol = false;
  Vec3 _forcePatrolPoint;
};

// The monster's own parts for one call.
struct MonsterBody {
  Transform& transform;
  NavMeshAgent* agent;
  SphereCollider* col;  // the contact collider a trip's end switches back on
  float defSpeed;
  float distanceToPoint;  // arrival tolerance, per axis
};

// What the eye at `monster`'s position + `eyeOffset` sees first towards `target`'s
// pivot within `viewRadius`, or nothing when `target` is not less than `viewAngle`
// degrees off the monster's forward axis.
std::optional<RaycastHit> Sight(const Transform& monster, Vec3 eyeOffset, float viewAngle, float viewRadius,
                                Vec3 target);

// One frame of the walk between walk points: draws a point when none is set (avoiding
// the last one drawn, once), walks to it, and lets it go within distanceToPoint on x
// and z. `walkPoints` holds at least one entry.
void Patroling(MonsterPatrol& patrol, const MonsterBody& body, std::span<const Ref<Transform>> walkPoints);
// One frame of a forced trip; it ends within distanceToPoint on x and z.
void ForcePatroling(MonsterPatrol& patrol, const MonsterBody& body);
// Sends the monster to `position` unless it is chasing: a chase is never interrupted.
void SetForcePatrol(MonsterPatrol& patrol, NavMeshAgent* agent, float defSpeed, Vec3 position);

// Timed routines the caller starts on its own component: the chase music comes in
// and the map's drone goes out, and back. A fade-in rises to `target`: full for the
// chase music, the map music's own volume (the music option's) for the drone. Fades
// are never cancelled.
Routine MusicFadeIn(Ref<AudioSource> source, float FadeTime, float target = 1);
Routine MusicFadeOut(Ref<AudioSource> source, float FadeTime, bool stop);

}  // namespace monster
