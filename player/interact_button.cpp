/*
 * Passes each press and release to Button first, then logs it.
 */
#include "player/interact_button.h"

#include "platform/log.h"

void InteractButton::OnPointerDown(PointerEventData& event) {
  Button::OnPointerDown(event);
  Log::Info("Down");
}

void InteractButton::OnPointerUp(PointerEventData& event) {
  Button::OnPointerUp(event);
  Log::Info("Up");
}
