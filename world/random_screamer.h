#pragma once
// A scare: a hidden object with a sound that a door trigger sets off once. The level's
// spawner arms a few at the start of a match; only an armed one fires, and firing
// disarms it for good.

#include "platform/scene.h"

class RandomScreamer final : public Component {
 public:
  bool IsActive = false;
};
