#include "scenes/minimap.h"

#include "platform/ui.h"

Vec2 MinimapMarker::PlanPosition(Vec3 world) const {
  const Vec2 p{(world.x - worldOrigin.x) * unitsPerWorld, (world.z - worldOrigin.y) * unitsPerWorld};
  // A player pushed out past the walls should not put the dot outside the frame.
  return {Mathf::Clamp(p.x, 0.0f, planSize.x), Mathf::Clamp(p.y, 0.0f, planSize.y)};
}

void MinimapMarker::LateUpdate() {
  // LateUpdate: the controller has moved the player in this frame's fixed steps.
  const Transform* t = target.get();
  if (!t || unitsPerWorld <= 0) return;
  if (RectTransform* rt = GetComponent<RectTransform>()) rt->anchoredPosition = PlanPosition(t->position());
}
