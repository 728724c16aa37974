#include "world/follow_component.h"

void FollowComponent::Start() { parent = transform().parent(); }

void FollowComponent::Update() {
  Transform& self = transform();
  if (parent) {
    // The parent quaternion's raw z component, not an angle: the marker's tilt on the
    // map was tuned with exactly this.
    self.SetRotation(Quat::Euler(90, 155, -parent->rotation().z));
  }
  if (!target) return;  // the level must give every marker a target

  const GameObject* watched = &target->gameObject();
  if (!IsPlayer) {
    const Transform& t = *target;
    if (t.childCount() == 0 || t.GetChild(0).childCount() == 0) return;
    watched = &t.GetChild(0).GetChild(0).gameObject();
  }
  gameObject().SetActive(watched->activeInHierarchy());

  const Vec3 p = target->position();
  self.SetPosition({p.x, self.position().y, p.z});
}
