#pragma once
// A numbered level's button on the mode window's levels page: level 0 is always open,
// level n once level n - 1 has been finished (its rescue stored under that level's
// scene name). Labelled from 1.

#include "platform/ref.h"
#include "platform/scene.h"
#include "platform/ui.h"

class LevelButton final : public Component {
 public:
  Ref<Image> BlockedSprite;  // the lock over the button
  int Level = 0;             // counted from 0
  Ref<::Button> Button;
  Ref<Text> LevelText;

  void Awake() override;
  void OnLevelStart();
};
