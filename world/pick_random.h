#pragma once
// The partial Fisher-Yates pick shared in form by the page placers and the screamer
// spawners: `count` distinct elements of `values`, in pick order, every subset equally
// likely. The numbers come from the engine's seedable Random, so `--seed` repeats the
// placement of a match; each class decides how many it asks for.

#include <numeric>
#include <span>
#include <vector>

#include "platform/random.h"

template <class T>
std::vector<T> PickDistinct(std::span<const T> values, int count) {
  std::vector<T> result;
  const int length = static_cast<int>(values.size());
  if (count <= 0 || length == 0) return result;
  if (count > length) count = length;
  std::vector<int> indices(static_cast<size_t>(length));
  std::iota(indices.begin(), indices.end(), 0);
  result.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const int j = Random::Range(i, length);
    std::swap(indices[static_cast<size_t>(i)], indices[static_cast<size_t>(j)]);
    result.push_back(values[static_cast<size_t>(indices[static_cast<size_t>(i)])]);
  }
  return result;
}
