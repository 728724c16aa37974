#pragma once
// The monster's two looks; the one the player did not choose in the menu is removed as
// the monster is made.

#include "platform/ref.h"
#include "platform/scene.h"

class SpookerSkin final : public Component {
 public:
  Ref<GameObject> FriendlySkin;
  Ref<GameObject> ScarySkin;

  void Awake() override;
};
