#pragma once
// The HUD's sound captions: one line naming the loudest captioned sounds that are
// playing and the side they come from ("Footsteps (left)"), as the listener hears them.
// Shown only while the "SoundCaptions" option is on.

#include <string>

#include "platform/ref.h"
#include "platform/scene.h"
#include "platform/ui.h"

class SoundCaptions final : public Component {
 public:
  Ref<Text> Line;
  int MaxCaptions = 2;
  float refreshSeconds = 0.25f;  // unscaled: a caption reads even while the match stands

  void Update() override;

  // The caption of one sound at `direction` from the listener (in the listener's own
  // axes: x right, z ahead): "(left)", "(right)", "(behind)" or nothing when ahead.
  static std::string Side(Vec3 localDirection);
  // What the line would say now.
  static std::string Compose(int maxCaptions);

 private:
  float _sinceRefresh = 1e9f;
};
