/*
 * Builds the level scene names: 3 gives "Level 3".
 */
#include "core/scene_list.h"

#include "platform/format.h"

namespace scenes {
std::string LevelSceneName(int level) { return Format("Level {0}", level); }
}  // namespace scenes
