#pragma once
// A hiding spot. The player's use of it (entering, leaving, the vent screen) belongs to
// the player; the spot keeps where a hiding player goes and its visible cover.

#include "platform/math.h"
#include "platform/ref.h"
#include "platform/scene.h"

class Vent final : public Component {
 public:
  Ref<GameObject> VentObject;  // the cover; a vent's first child when unset
  Vec3 Offset;                 // where a hiding player is put, from the spot's position
  bool IsVent = true;          // false: another kind of hiding spot (other sound, no vent screen)

  void Awake() override;

  // For scene bindings: hide or show the cover of a vent.
  void Hide();
  void Show();
};
