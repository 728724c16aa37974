/*
 * Delegates to the scene list, so renaming a level's scene changes its progress key.
 */
#include "core/preference_keys.h"

#include "core/scene_list.h"

std::string LevelProgressKey(int level) { return scenes::LevelSceneName(level); }
