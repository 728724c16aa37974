#pragma once
// A light that flickers smoothly: every frame a new intensity is drawn between the two
// bounds and the light shows the mean of the last `smoothing` draws, so it wavers
// instead of jumping.

#include <cstddef>
#include <vector>

#include "platform/ref.h"
#include "platform/render.h"
#include "platform/scene.h"

class LightFadeComponent final : public Component {
 public:
  Ref<Light> light;  // the light on the same object when unset at the first frame
  float minIntensity = 0;
  float maxIntensity = 1;
  int smoothing = 5;  // at least 1
  float lastSum = 0;  // sum of the draws in the window

  void Start() override;
  void Update() override;

  // Forgets the draws so far; the next frame starts a new window.
  void Reset();

  // Draws in the window now.
  size_t windowSize() const { return _count; }

 private:
  void Push(float value);
  float PopOldest();

  // The window as a ring, sized once at the first frame so a frame never allocates.
  std::vector<float> _window;
  size_t _head = 0;  // index of the oldest draw
  size_t _count = 0;
};
