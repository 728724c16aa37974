#pragma once
// A sliding door panel. `Open` says where it goes; the panel slides there at `Speed` and
// reports whether it rests open, rests closed or is still on its way. The door triggers
// and the area trigger write `Open` and read the two flags; the panel itself decides
// nothing.

#include "platform/math.h"
#include "platform/scene.h"

class Door final : public Component {
 public:
  float EndDoorPosition = 39;  // local y of the open panel
  float Speed = 40;            // local units per second
  bool Open = false;
  Vec3 _finalPosition;  // local, from the closed position at the first frame
  Vec3 _startPosition;  // local, the panel as the scene placed it
  bool IsOpened = false;
  bool IsBlocked = false;  // on its way; nobody is offered the door meanwhile

  void Start() override;
  void Update() override;
};
