#pragma once
// The single-player monster: walks its walk points on the navmesh, looks for the player
// in a view cone, chases while it sees them, gives up after a short time without sight
// and searches where it last saw them. Doors and pages can send it somewhere; in the
// hunt the flashlight hurts it until it flees and dies. It also swaps the map's drone
// for the chase music and back.

#include <vector>

#include "platform/audio.h"
#include "platform/math.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/ref.h"
#include "platform/routine.h"
#include "platform/scene.h"
#include "world/monster_steps.h"

class PlayerBehaviour;

class AiController final : public Component {
 public:
  Ref<NavMeshAgent> NavAgent;  // the agent on the monster's own object (creation)
  Ref<PlayerBehaviour> Player;
  float _viewAngle = 110;  // degrees from the forward axis
  float _viewRadius = 3;
  float ChasingTimeot = 2;
  std::vector<Ref<Transform>> walkPoints;  // at least one
  Ref<AudioSource> ChasingMusic;
  Ref<AudioSource> MapAudio;
  float Health = 50;
  float distanceToPoint = 50;  // arrival tolerance, per axis
  Vec3 _yOffset{0, 13, 0};

  void Awake() override;
  void Update() override;

  void GetDamage(float damage);
  void SetForcePatrol(Vec3 position, bool isDoor);
  void SetPause(bool isPaused);
  // The sight test: true when the first collider on the ray from the eye towards
  // `target`'s pivot carries `target`'s tag.
  bool CanSee(const GameObject& target) const;

  Routine MusicFadeIn(Ref<AudioSource> source, float FadeTime);
  Routine MusicFadeOut(Ref<AudioSource> source, float FadeTime, bool stop);
  // Tries at most kRandomPointTries candidates; when none lies minDistance away it
  // takes the farthest navmesh point it found (or the farthest walk point).
  static constexpr int kRandomPointTries = 32;
  Vec3 GetRandomPoint(Vec3 center, float maxDistance, float minDistance);
  void RunAway();
  static float CalculateAngle(Vec3 from, Vec3 to);
  static float Clamp360(float eulerAngles);

  // Read-only views for the player, the menus, scripts and tests.
  SpookerState state() const { return patrol_._state; }
  bool isDeath() const { return _isDeath; }
  bool paused() const { return _paused; }
  bool forcePatrol() const { return patrol_._forcePatrol; }
  Vec3 forcePatrolPoint() const { return patrol_._forcePatrolPoint; }
  float defSpeed() const { return _defSpeed; }
  float chasingTimer() const { return _chasingTimer; }
  bool runScheduled() const { return _isRunScheduled; }
  Vec3 currentWalkPoint() const { return patrol_._currentWalkPoint; }
  bool walkPointSet() const { return patrol_._walkPointSet; }

 private:
  monster::MonsterBody Body();
  void Chasing();
  void Death();
  Routine Flee();

  float _chasingTimer = 2;
  float _defSpeed = 0;
  bool _isDeath = false;
  bool _isRunScheduled = false;
  Vec3 _lastPlayerPosition;
  bool _paused = false;
  // _state, _currentWalkPoint, _walkPointSet, previousSighting, _forcePatrol and
  // _forcePatrolPoint, walked by the steps every monster shares.
  monster::MonsterPatrol patrol_;
  Ref<SphereCollider> col;
  bool isAd = false;
  float mapVolume_ = 1;  // the map music's volume when the chase music came in
};
