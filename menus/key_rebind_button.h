#pragma once
// One cell of the options panel's key table: the key (slot 0 or 1) or the gamepad
// button (slot 2) of an action. Clicked, it waits for the next key or button; Escape
// gives up. A key another action uses is refused and the reason shown in `Message`.

#include <string>

#include "platform/controls.h"
#include "platform/ref.h"
#include "platform/scene.h"
#include "platform/ui.h"

class KeyRebindButton final : public Component {
 public:
  static constexpr int kPadSlot = 2;
  ControlAction Action = ControlAction::Interact;
  int Slot = 0;
  Ref<Text> Label;
  Ref<Text> Message;

  void Start() override;
  void Update() override;
  void OnDisable() override;
  void OnClick();
  void Refresh();

  bool waiting() const { return _waiting; }
  // Some cell waits for a key, or took this frame's key: the menu leaves Escape to it,
  // whichever of the two runs first in the frame.
  static bool AnyWaiting();

 private:
  void StopWaiting();
  bool _waiting = false;
  uint64_t _startFrame = 0;
  uint64_t _doneFrame = ~uint64_t{0};
};
