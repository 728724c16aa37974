/*
 * Deactivates its own object at Start or through Disable(), only while `Enabled` is set.
 */
#include "world/disable_on_awake.h"

#include "core/scene_list.h"

void DisableOnAwake::Start() {
  if (SceneManager::GetActiveScene().buildIndex() != scenes::kOnlineGame && Enabled) gameObject().SetActive(false);
}

void DisableOnAwake::Disable() {
  if (Enabled) gameObject().SetActive(false);
}
