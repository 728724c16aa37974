/*
 * Copies the monster's health to the slider, if both references are set.
 */
#include "player/health_slider.h"

#include "world/ai_controller.h"

void HealthSlider::Update() {
  if (::Slider* slider = Slider.get())
    if (const ::AiController* monster = AiController.get()) slider->SetValue(monster->Health);
}
