#pragma once
// The online level's spawn sets: the player picks a set by its index and a point in it
// by its id modulo the set's size.

#include <vector>

#include "platform/ref.h"
#include "platform/scene.h"

struct SpawnPlace {
  std::vector<Ref<GameObject>> SpawnPointsList;
};

class SpawnPoints final : public Component {
 public:
  std::vector<SpawnPlace> SpawnPlaces;
};
