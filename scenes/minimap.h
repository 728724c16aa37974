#pragma once
// The minimap's dot: keeps a marker over the floor plan where its target stands. The
// plan is the map's top view, north (+z) up and east (+x) right, scaled to fit its
// frame; the marker only needs the plan's scale and the world point at its lower-left
// corner.

#include "platform/math.h"
#include "platform/ref.h"
#include "platform/scene.h"

class MinimapMarker final : public Component {
 public:
  Ref<Transform> target;    // the player; the dot stays put while it is gone
  Vec2 worldOrigin;         // world (x, z) at the plan's lower-left corner
  float unitsPerWorld = 0;  // canvas units per world unit; 0: no plan to follow
  Vec2 planSize;            // canvas units; the dot stays inside

  // Canvas units from the plan's lower-left corner, clamped to the plan.
  Vec2 PlanPosition(Vec3 world) const;

  void LateUpdate() override;
};
