#pragma once
// Patrol markers. `EnemyWalkPoint`s are where the online monster walks (it gathers them
// all when it is made); `WalkPoint` only marks places while a level is laid out, the
// single-player monster's route being a list of its own. `Radius` is drawn, nothing
// more.

#include "platform/scene.h"

class WalkPoint final : public Component {
 public:
  float Radius = 10;
};

class EnemyWalkPoint final : public Component {
 public:
  float Radius = 10;
};
