/*
 * Locks or opens a level's button from the stored progress of the level before it, and starts that
 * level when clicked.
 */
#include "menus/level_button.h"

#include <string>

#include "core/preference_keys.h"
#include "core/scene_flow.h"

void LevelButton::Awake() {
  // The key of the level before; level 0 asks for "Level -1", which nobody writes.
  const std::string previous = LevelProgressKey(Level - 1);
  const int finished = Prefs().GetInt(previous);
  if (finished == 0) {
    if (BlockedSprite) BlockedSprite->gameObject().SetActive(true);
    if (Button) Button->interactable = false;
  }
  // Comes second so that level 0, just locked by the test above, is opened again. A stored value
  // other than 0 or 1 leaves later levels as the scene set them.
  if (Level == 0 || finished == 1) {
    if (BlockedSprite) BlockedSprite->gameObject().SetActive(false);
    if (Button) Button->interactable = true;
  }
  if (LevelText) LevelText->text = std::to_string(Level + 1);
  if (Button) {
    const Ref<LevelButton> self(this);
    Button->onClick.Add([self] {
      if (self) self->OnLevelStart();
    });
  }
}

void LevelButton::OnLevelStart() { scene_flow::StartLevel(Level); }
