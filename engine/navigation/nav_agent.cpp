// NavMeshAgent: a Detour path corridor, steered towards its next corner every frame.

#include <DetourCommon.h>
#include <DetourPathCorridor.h>

#include <algorithm>
#include <cmath>

#include "engine/navigation/nav_world.h"
#include "platform/time.h"

using navigation_detail::AgentState;
using navigation_detail::gNav;
using navigation_detail::NavWorld;

namespace {
constexpr int kMaxCorners = 8;
// Reported as the remaining distance when there is no settled path.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
}  // namespace

// Polygon references in here are only meaningful on the navmesh named by meshVersion; Current
// checks that along with `placed`.
struct navigation_detail::AgentState {
  dtPathCorridor corridor;
  uint64_t meshVersion = 0;  // the navmesh the corridor was made on
  bool placed = false;
  uint64_t writtenVersion = 0;  // the transform's version after the agent last moved it
  dtPolyRef targetRef = 0;
  float target[3] = {0, 0, 0};
  float cornerVerts[kMaxCorners * 3];
  unsigned char cornerFlags[kMaxCorners];
  dtPolyRef cornerPolys[kMaxCorners];
  dtPolyRef path[navigation_detail::kMaxPathPolys];
  int sinceOptimise = 0;
};

NavMeshAgent::NavMeshAgent() : state_(std::make_unique<navigation_detail::AgentState>()) {
  // The corridor needs its path buffer before any reset or setCorridor.
  state_->corridor.init(navigation_detail::kMaxPathPolys);
}

NavMeshAgent::~NavMeshAgent() = default;

namespace {

bool Current(const AgentState& s) { return gNav && gNav->available() && s.placed && s.meshVersion == gNav->version(); }

// Puts the corridor's start on the navmesh under `feet`; `version` is the transform's,
// so that the next update does not take the placing for a teleport.
bool Place(AgentState& s, Vec3 feet, uint64_t version, const dtQueryFilter& filter) {
  // Cleared first, so that each failure below leaves the agent unplaced.
  s.placed = false;
  if (!gNav || !gNav->available()) return false;
  float ext[3], point[3];
  gNav->PlaceExtents(ext);
  const float pos[3] = {feet.x, feet.y, feet.z};
  dtPolyRef ref = 0;
  if (!gNav->Nearest(pos, ext, filter, ref, point)) return false;
  s.corridor.reset(ref, point);
  s.meshVersion = gNav->version();
  s.placed = true;
  s.writtenVersion = version;
  return true;
}

}  // namespace

bool NavMeshAgent::isOnNavMesh() const { return Current(*state_); }

// Only records the goal and marks the search as pending; the next Update runs it. destination_
// keeps the point as asked, for a new search after a navmesh change, while the state holds the
// point found on the mesh.
bool NavMeshAgent::SetDestination(Vec3 target) {
  AgentState& s = *state_;
  if (!gNav || !gNav->available()) return false;
  const dtQueryFilter filter = NavWorld::Filter(areaMask_);
  // The transform sits baseOffset_ above the feet, and the corridor works with the feet.
  if (!Current(s) && !Place(s, transform().position() - Vec3{0, baseOffset_, 0}, transform().version(), filter))
    return false;
  float ext[3], point[3];
  gNav->DestinationExtents(ext);
  const float pos[3] = {target.x, target.y, target.z};
  dtPolyRef ref = 0;
  if (!gNav->Nearest(pos, ext, filter, ref, point)) return false;
  destination_ = target;
  if (hasPath_ && !pathPending_ && ref == s.targetRef) {
    // The same polygon as before (a chase sets the player's place every frame): slide
    // the corridor's end instead of searching again.
    if (pathStatus_ == NavMeshPathStatus::PathComplete) s.corridor.moveTargetPosition(point, &gNav->query(), &filter);
    dtVcopy(s.target, point);
    return true;
  }
  // A path already in use is kept until the new search has run.
  s.targetRef = ref;
  dtVcopy(s.target, point);
  pathPending_ = true;
  return true;
}

// The path stays, so clearing the flag resumes it, speeding up again from rest.
void NavMeshAgent::SetIsStopped(bool value) {
  isStopped_ = value;
  if (value) velocity_ = Vec3::zero();
}

// Infinite while a search is pending, so that a test for "close enough" does not succeed before
// the path is known.
float NavMeshAgent::remainingDistance() const { return pathPending_ || !hasPath_ ? kInfinity : remaining_; }

void NavMeshAgent::ResetPath() {
  hasPath_ = false;
  pathPending_ = false;
  pathStatus_ = NavMeshPathStatus::PathInvalid;
  velocity_ = Vec3::zero();
  remaining_ = kInfinity;
  AgentState& s = *state_;
  // Shrinks the corridor to the polygon underfoot; the agent stays placed.
  if (Current(s)) s.corridor.reset(s.corridor.getFirstPoly(), s.corridor.getPos());
}

bool NavMeshAgent::Warp(Vec3 position) {
  ResetPath();
  AgentState& s = *state_;
  // Version 0 is only a filler: SetPosition comes next, and the real version is taken after it. If
  // no navmesh is near, the transform is not moved, but the old path is already gone.
  if (!Place(s, position, 0, NavWorld::Filter(areaMask_))) return false;
  const float* p = s.corridor.getPos();
  transform().SetPosition({p[0], p[1] + baseOffset_, p[2]});
  s.writtenVersion = transform().version();
  return true;
}

// The object may have been moved while disabled, so the next Update finds its place anew.
void NavMeshAgent::OnEnable() { state_->placed = false; }

void NavMeshAgent::OnDisable() {
  ResetPath();
  state_->placed = false;
}

// The order matters: first make sure the corridor fits the current navmesh and transform, then run
// a pending search, then measure, steer and move.
void NavMeshAgent::Update() {
  AgentState& s = *state_;
  if (!gNav || !gNav->available()) {
    velocity_ = Vec3::zero();
    return;
  }
  Transform& t = transform();
  const dtQueryFilter filter = NavWorld::Filter(areaMask_);
  dtNavMeshQuery& q = gNav->query();

  if (s.placed && s.meshVersion != gNav->version()) {
    // A new navmesh under our feet: find it, and the way to the same destination.
    s.placed = false;
    if (hasPath_ || pathPending_) {
      // Cleared before SetDestination, which could otherwise take its same-polygon shortcut with a
      // reference from the old navmesh.
      hasPath_ = false;
      pathPending_ = false;
      if (Place(s, t.position() - Vec3{0, baseOffset_, 0}, t.version(), filter)) SetDestination(destination_);
    }
  }
  // Moved by someone else (a teleport, a respawn): start again from there.
  if (s.placed && t.version() != s.writtenVersion) {
    const float* old = s.corridor.getPos();
    const Vec3 feet = t.position() - Vec3{0, baseOffset_, 0};
    // A shift of up to one cell is not taken for a teleport; the next step writes the corridor's
    // position over it.
    if (Vec3::Distance(feet, {old[0], old[1], old[2]}) > gNav->settings().cellSize) {
      const bool hadPath = hasPath_ || pathPending_;
      if (Place(s, feet, t.version(), filter) && hadPath) {
        hasPath_ = false;
        pathPending_ = false;
        SetDestination(destination_);
      }
    }
  }
  // A pending search stays pending on failure and is tried once the agent can be placed.
  if (!s.placed && !Place(s, t.position() - Vec3{0, baseOffset_, 0}, t.version(), filter)) return;

  if (pathPending_) {
    // Cleared before the search, so a failed one is not repeated every frame.
    pathPending_ = false;
    float start[3], end[3];
    dtVcopy(start, s.corridor.getPos());
    bool partial = false;
    const int count = gNav->PathTo(s.corridor.getFirstPoly(), start, s.targetRef, s.target, filter, s.path,
                                   navigation_detail::kMaxPathPolys, end, partial);
    if (count == 0) {
      hasPath_ = false;
      pathStatus_ = NavMeshPathStatus::PathInvalid;
      velocity_ = Vec3::zero();
      return;
    }
    // Uses `end`, not the target, because a partial path stops short of it.
    s.corridor.setCorridor(end, s.path, count);
    hasPath_ = true;
    pathStatus_ = partial ? NavMeshPathStatus::PathPartial : NavMeshPathStatus::PathComplete;
  }

  const float dt = Time::deltaTime();
  if (!hasPath_) return;

  // Sums the distance from corner to corner: legs of 3 and 4 give 7. If the last corner found is
  // not the end of the path, the straight line from there to the target is added, so the result is
  // then an estimate.
  auto measure = [&](int& corners, bool& endInView) {
    corners = s.corridor.findCorners(s.cornerVerts, s.cornerFlags, s.cornerPolys, kMaxCorners, &q, &filter);
    const float* p = s.corridor.getPos();
    float d = 0;
    const float* prev = p;
    for (int i = 0; i < corners; ++i) {
      d += dtVdist(prev, &s.cornerVerts[i * 3]);
      prev = &s.cornerVerts[i * 3];
    }
    endInView = corners == 0 || (s.cornerFlags[corners - 1] & DT_STRAIGHTPATH_END);
    if (!endInView) d += dtVdist(prev, s.corridor.getTarget());
    remaining_ = d;
  };
  int corners = 0;
  bool endInView = false;
  measure(corners, endInView);

  // Comes after measuring, so the remaining distance stays current while stopped or paused.
  if (dt <= 0 || isStopped_) return;
  const float slack = std::max(remaining_ - stoppingDistance_, 0.0f);
  // The tolerance grows with speed; at 5 it is 0.0005.
  if (endInView && slack <= 1e-4f * std::max(1.0f, speed_)) {
    velocity_ = Vec3::zero();  // arrived
    return;
  }

  // Steer at the first corner far enough away to give a direction.
  const float* p = s.corridor.getPos();
  const Vec3 pos{p[0], p[1], p[2]};
  Vec3 steer = pos;
  // If every corner is too close, the last one is used.
  for (int i = 0; i < corners; ++i) {
    steer = {s.cornerVerts[i * 3], s.cornerVerts[i * 3 + 1], s.cornerVerts[i * 3 + 2]};
    if (Vec3::Distance(steer, pos) > 1e-3f * std::max(1.0f, speed_)) break;
  }
  const Vec3 toSteer = steer - pos;
  const Vec3 dir = toSteer.normalized();

  // With an acceleration of 8 and 1 left to go, braking limits the speed to sqrt(2 * 8 * 1) = 4.
  float wanted = speed_;
  // Brake so as to stop where the path ends: v = sqrt(2 a d).
  if (autoBraking_ && endInView && acceleration_ > 0) wanted = std::min(wanted, std::sqrt(2 * acceleration_ * slack));
  // Limits the change of direction as well as of speed, so a sharp turn takes time.
  velocity_ = Vec3::MoveTowards(velocity_, dir * wanted, std::max(acceleration_, 0.0f) * dt);
  Vec3 stepMove = velocity_ * dt;
  // Never past the end of the path, nor round the first corner in one go.
  const float limit = endInView && corners <= 1 ? slack : toSteer.magnitude();
  // On the last leg the limit is what remains before the stopping distance: a step of 0.2 with
  // 0.05 left becomes 0.05.
  if (stepMove.magnitude() > limit && (endInView || corners <= 1)) stepMove = stepMove.normalized() * limit;
  const Vec3 next = pos + stepMove;
  const float npos[3] = {next.x, next.y, next.z};
  // The corridor keeps the move on the navmesh, so it may end elsewhere than `next`; the position
  // is read back below.
  s.corridor.movePosition(npos, &q, &filter);

  // Runs on every fourth move that has more than one corner ahead, and looks for a shortcut
  // towards the farthest corner found.
  if (corners > 1 && ++s.sinceOptimise >= 4) {
    s.sinceOptimise = 0;
    const float* far = &s.cornerVerts[(corners - 1) * 3];
    // At speed 3 with a radius of 0.5, the search reaches 6 + 15 = 21.
    s.corridor.optimizePathVisibility(far, speed_ * 2 + gNav->settings().agent.agentRadius * 30, &q, &filter);
  }

  const float* moved = s.corridor.getPos();
  t.SetPosition({moved[0], moved[1] + baseOffset_, moved[2]});
  if (updateRotation_) {
    // Height is dropped so that a slope does not tilt the agent. When it is nearly still there is
    // no direction to face, and the rotation stays.
    const Vec3 flat{velocity_.x, 0, velocity_.z};
    if (flat.sqrMagnitude() > 1e-8f)
      t.SetRotation(Quat::RotateTowards(t.rotation(), Quat::LookRotation(flat), angularSpeed_ * dt));
  }
  // Taken after both writes to the transform, so the next update does not see the agent's own move
  // as someone else's.
  s.writtenVersion = t.version();
  // Measured again so that the remaining distance matches the new position.
  measure(corners, endInView);
}
