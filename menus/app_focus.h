#pragma once
// Out of sight, a match waits on its pause menu. When the game is sent to the background
// (a phone's home button, a call, a minimised or unfocused window) the running match is
// paused through the in-game menu, as the pause button would, and it stays paused for
// as long as the game is away: a briefing that ends out of sight does not hand the
// match back. Coming back shows the pause menu; the player chooses to go on.
//
// It sits on the player beside MenuInGame and PlayerBehaviour.

#include "platform/application.h"
#include "platform/event.h"
#include "platform/scene.h"

class AppFocus final : public Component {
 public:
  void Awake() override;
  void OnDestroy() override;
  // After the routines, so a pause lifted by one out of sight is put back in that frame.
  void LateUpdate() override;

  // Pauses the match unless it is paused already or over; true when it paused it.
  bool PauseIfPlaying();

 private:
  void OnLifecycle(AppEvent event);
  EventToken lifecycle_;
};
