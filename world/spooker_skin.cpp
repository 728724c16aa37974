#include "world/spooker_skin.h"

#include "core/preference_keys.h"

void SpookerSkin::Awake() {
  // A player who never chose keeps the scary monster.
  if (ReadPref(keys::kIsScary, 1) == 1) {
    if (FriendlySkin) Destroy(*FriendlySkin);
  } else {
    if (ScarySkin) Destroy(*ScarySkin);
  }
}
