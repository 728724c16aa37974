#pragma once
// Objects to hide. Outside the online level they hide themselves at their first frame;
// in the online level the online in-game menu hides them through Disable() at its own
// first frame instead.

#include "platform/scene.h"

class DisableOnAwake final : public Component {
 public:
  bool Enabled = false;

  void Start() override;

  void Disable();
};
