#pragma once
// Navigation: the navmesh built from a scene's static walkable geometry, the agents that
// walk on it, path queries and nearest-point sampling. World units, as in physics.
//
// When a scene loads, the engine builds its navmesh from the colliders that its
// NavMeshSurface components collect (see NavMeshSurface), or clears the navmesh when
// the scene has none; a scene builder that has triangles of its own calls
// NavMeshBuilder::BuildNavMesh instead. Builds are cached under the data directory
// (Application::persistentDataPath()/navmesh/), keyed by a hash of the geometry and
// the settings, so a level loads its navmesh from disk from its second load on.
//
// All of this runs when the navigation system is installed on the Engine
// (engine/navigation/navigation_system.h); without it there is no navmesh, sampling
// finds nothing and agents stand still.

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "platform/math.h"
#include "platform/scene.h"

namespace navigation_detail {
struct AgentState;  // an agent's path corridor, the navigation engine's
}

// What the navmesh is built for. Recast works on a grid of voxels; its size follows
// the agent unless set.
struct NavMeshBuildSettings {
  float agentRadius = 0.5f;
  float agentHeight = 2.0f;
  float agentClimb = 0.4f;   // the tallest ledge an agent steps up or down
  float agentSlope = 45.0f;  // the steepest walkable slope, degrees
  float voxelSize = 0;       // 0: half the agent radius
  float minRegionArea = 0;   // islands smaller than this (world units squared) are dropped; 0: a few agents' worth
};

struct NavMeshHit {
  Vec3 position;
  Vec3 normal{0, 1, 0};
  float distance = std::numeric_limits<float>::infinity();
  int mask = 0;      // the area's bit
  bool hit = false;  // a point was found
};

enum class NavMeshPathStatus { PathComplete = 0, PathPartial = 1, PathInvalid = 2 };

struct NavMeshPath {
  std::vector<Vec3> corners;  // start, turning points, end
  NavMeshPathStatus status = NavMeshPathStatus::PathInvalid;
};

class NavMesh {
 public:
  static constexpr int AllAreas = -1;

  // The nearest navmesh point within maxDistance of sourcePosition (a true distance,
  // not a box); hit.hit and the result say whether there was one.
  static bool SamplePosition(Vec3 sourcePosition, NavMeshHit& hit, float maxDistance, int areaMask = AllAreas);
  static NavMeshHit SamplePosition(Vec3 sourcePosition, float maxDistance, int areaMask = AllAreas);
  // A path between two points near the navmesh. When the target cannot be reached the
  // path ends at the reachable point nearest to it (status PathPartial).
  static bool CalculatePath(Vec3 sourcePosition, Vec3 targetPosition, int areaMask, NavMeshPath& path);
  // There is a navmesh to walk on.
  static bool isAvailable();
  // Grows by one whenever the navmesh is rebuilt, loaded or cleared.
  static uint64_t version();
};

class NavMeshBuilder {
 public:
  // Builds (or loads from the cache) a navmesh from world-space triangles, three indices
  // each, and makes it the current one. False, with no navmesh, when nothing is walkable.
  static bool BuildNavMesh(std::span<const Vec3> vertices, std::span<const int> triangles,
                           const NavMeshBuildSettings& settings);
  // Builds from the active scene's NavMeshSurface components now.
  static bool BuildFromScene();
  static void Clear();
};

enum class CollectObjects { All = 0, Children = 1 };

// Marks what a scene's navmesh is made of: the enabled, solid colliders on active
// objects (every object, or the surface's object and below), on the layers of
// layerMask, except the ones that move: on an object with a Rigidbody or a
// CharacterController, or under a NavMeshModifier that ignores them (a door panel).
// The first surface of a scene gives the settings; the geometry of all is merged.
class NavMeshSurface final : public Component {
 public:
  NavMeshBuildSettings settings;
  CollectObjects collectObjects = CollectObjects::All;
  int layerMask = ~0;
};

// Keeps its object and everything below it out of navmesh builds (a door panel the
// monster walks through once the door is open).
class NavMeshModifier final : public Component {
 public:
  bool ignoreFromBuild = true;
};

// Walks its object along the navmesh towards a destination, following a path corridor.
// It moves in the frame's Update at the agent's speed, turning towards where it goes;
// the object's pivot is kept baseOffset above the navmesh surface.
class NavMeshAgent final : public Component {
 public:
  NavMeshAgent();
  ~NavMeshAgent() override;

  float speed() const { return speed_; }
  void SetSpeed(float value) { speed_ = value; }
  float acceleration() const { return acceleration_; }
  void SetAcceleration(float value) { acceleration_ = value; }
  float angularSpeed() const { return angularSpeed_; }  // degrees per second
  void SetAngularSpeed(float value) { angularSpeed_ = value; }
  float stoppingDistance() const { return stoppingDistance_; }
  void SetStoppingDistance(float value) { stoppingDistance_ = value; }
  bool autoBraking() const { return autoBraking_; }
  void SetAutoBraking(bool value) { autoBraking_ = value; }
  bool updateRotation() const { return updateRotation_; }
  void SetUpdateRotation(bool value) { updateRotation_ = value; }
  float baseOffset() const { return baseOffset_; }
  void SetBaseOffset(float value) { baseOffset_ = value; }
  int areaMask() const { return areaMask_; }
  void SetAreaMask(int value) { areaMask_ = value; }

  // Asks for a path to `target`; false when there is no navmesh near it (or under the
  // agent). The path is worked out at the agent's next update, so pathPending() reads
  // true until then. Setting the same place again keeps the path.
  bool SetDestination(Vec3 target);
  Vec3 destination() const { return destination_; }
  // A stopped agent stands still at once and keeps its path; clearing it walks on.
  bool isStopped() const { return isStopped_; }
  void SetIsStopped(bool value);
  bool pathPending() const { return pathPending_; }
  bool hasPath() const { return hasPath_; }
  NavMeshPathStatus pathStatus() const { return pathStatus_; }
  // Along the path to its end; infinity while the path is pending or there is none.
  float remainingDistance() const;
  Vec3 velocity() const { return velocity_; }
  bool isOnNavMesh() const;
  // Drops the path; the agent stops where it is.
  void ResetPath();
  // Puts the agent on the navmesh at the point nearest to `position`.
  bool Warp(Vec3 position);

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  float speed_ = 3.5f;
  float acceleration_ = 8.0f;
  float angularSpeed_ = 120.0f;
  float stoppingDistance_ = 0.0f;
  bool autoBraking_ = true;
  bool updateRotation_ = true;
  float baseOffset_ = 0.0f;
  int areaMask_ = NavMesh::AllAreas;

  Vec3 destination_{};
  Vec3 velocity_{};
  bool isStopped_ = false;
  bool pathPending_ = false;
  bool hasPath_ = false;
  NavMeshPathStatus pathStatus_ = NavMeshPathStatus::PathInvalid;
  float remaining_ = std::numeric_limits<float>::infinity();
  std::unique_ptr<navigation_detail::AgentState> state_;
};
