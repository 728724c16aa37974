#pragma once
// The on-screen interact button: a button that also writes "Down" and "Up" to the log.

#include "platform/ui.h"

class InteractButton final : public Button {
 public:
  void OnPointerDown(PointerEventData& event) override;
  void OnPointerUp(PointerEventData& event) override;
};
