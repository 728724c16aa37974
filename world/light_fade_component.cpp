/*
 * Averages random intensities over a ring of recent draws; a running sum saves adding them up
 * again, so each push and pop must be matched in `lastSum`.
 */
#include "world/light_fade_component.h"

#include <algorithm>

#include "platform/random.h"

namespace {
size_t Capacity(int smoothing) { return static_cast<size_t>(std::max(smoothing, 1)); }
}  // namespace

void LightFadeComponent::Start() {
  _window.assign(Capacity(smoothing), 0.0f);
  _head = 0;
  _count = 0;
  if (!light) light = GetComponent<Light>();
}

void LightFadeComponent::Update() {
  if (!light) return;
  // Room is made before the push: with 5 draws and `smoothing` 5, one goes and the new draw makes
  // 5 again. At 0 or less all go, leaving a divisor of 1.
  const size_t limit = static_cast<size_t>(std::max(smoothing, 0));
  while (_count > 0 && _count >= limit) lastSum -= PopOldest();
  const float r = Random::Range(minIntensity, maxIntensity);
  Push(r);
  lastSum += r;
  light->intensity = lastSum / static_cast<float>(_count);
}

void LightFadeComponent::Reset() {
  _head = 0;
  _count = 0;
  lastSum = 0;
}

void LightFadeComponent::Push(float value) {
  // `smoothing` raised after the first frame: the ring grows once, keeping its order.
  if (_count == _window.size()) {
    std::vector<float> grown(Capacity(smoothing));
    // With size 3 and head 2, slots 2, 0, 1 land in 0, 1, 2, so the head can restart at 0.
    for (size_t i = 0; i < _count; ++i) grown[i] = _window[(_head + i) % _window.size()];
    _window = std::move(grown);
    _head = 0;
  }
  _window[(_head + _count) % _window.size()] = value;
  ++_count;
}

float LightFadeComponent::PopOldest() {
  const float oldest = _window[_head];
  _head = (_head + 1) % _window.size();
  --_count;
  return oldest;
}
