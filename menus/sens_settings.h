#pragma once
// The options panel's look-sensitivity slider, kept in "Sens".

#include "platform/ref.h"
#include "platform/scene.h"
#include "platform/ui.h"

class SensSettings final : public Component {
 public:
  Ref<::Slider> Slider;
  float sensitivity = 5;

  void Start() override;
  void OnValueChanged(float value);
};
