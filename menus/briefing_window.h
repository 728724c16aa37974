#pragma once
// The panel over a level at its start: it holds the player still for `ShowTime`
// seconds, fades out over about a second, gives the screen back to the level's user
// interface and destroys itself. Outside the online level it shows itself at its first
// frame; online, the local player's set-up calls Show.

#include <vector>

#include "platform/ref.h"
#include "platform/routine.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "player/twin_ref.h"

// The flag the window holds the player still by, on whichever player it holds.
struct BriefingHold {
  bool* paused = nullptr;  // for the current call only
  template <class Player>
  static BriefingHold Of(Player& p) {
    return {&p.paused};
  }
};

class BriefingWindow final : public Component {
 public:
  float ShowTime = 2;
  Ref<::CanvasGroup> CanvasGroup;
  // The PlayerBehaviour on "Player", found at show time when not set.
  TwinRef<BriefingHold> Player;
  std::vector<Ref<GameObject>> OtherUI;
  bool _isActive = true;

  void Start() override;
  void Update() override;
  void Show();

 private:
  Routine Fade();
  bool shown_ = false;
};
