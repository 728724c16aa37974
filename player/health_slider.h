#pragma once
// The monster's health bar in the hunt.

#include "platform/ref.h"
#include "platform/scene.h"
#include "platform/ui.h"

class AiController;

class HealthSlider final : public Component {
 public:
  Ref<::Slider> Slider;
  Ref<::AiController> AiController;

  void Update() override;
};
