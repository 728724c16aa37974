#pragma once
// The minimap switch: at its first frame the minimap shows exactly when the player
// switched the map on in the game mode window ("mapEnabled" 1).
//
// The switch sits on the minimap object itself, and an inactive object gets no first
// frame. So the minimap must be built active: a map switched off is hidden in that same
// first frame, before anything is drawn, while a minimap built hidden would never learn
// that the player switched it on.

#include "platform/scene.h"

class Map final : public Component {
 public:
  void Start() override;
};
