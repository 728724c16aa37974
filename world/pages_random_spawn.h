#pragma once
// Moves the single-player pages to spots chosen at random when the level starts, so
// each match hides them differently.

#include <span>
#include <vector>

#include "platform/ref.h"
#include "platform/scene.h"
#include "world/pick_random.h"

class PagesRandomSpawn final : public Component {
 public:
  std::vector<Ref<Transform>> Positions;
  std::vector<Ref<Transform>> Pages;
  bool FullTransform = true;

  void Awake() override;
  void SetRandomPosition();

  // One element fewer than all when `num_values` is not below the number of values.
  static constexpr int PickCount(int length, int num_values) { return num_values < length ? num_values : length - 1; }
  template <class T>
  static std::vector<T> PickRandom(std::span<const T> values, int num_values) {
    return PickDistinct(values, PickCount(static_cast<int>(values.size()), num_values));
  }
};
