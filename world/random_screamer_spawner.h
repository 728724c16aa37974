#pragma once
// Arms a few of the level's screamers at the start of a single-player match (none in
// practice); the rest stay silent whatever their doors do.

#include <span>
#include <vector>

#include "platform/ref.h"
#include "platform/scene.h"
#include "world/pick_random.h"
#include "world/random_screamer.h"

class RandomScreamerSpawner final : public Component {
 public:
  std::vector<Ref<RandomScreamer>> Screamers;
  int ScreamersCount = 4;

  void Awake() override;

  // Arms min(count, all) screamers chosen at random and disarms the others.
  std::vector<Ref<RandomScreamer>> GetRandomScreamers(int count);

  // Every element when `num_values` is not below the number of values.
  template <class T>
  static std::vector<T> PickRandom(std::span<const T> values, int num_values) {
    const int length = static_cast<int>(values.size());
    return PickDistinct(values, num_values < length ? num_values : length);
  }
};
