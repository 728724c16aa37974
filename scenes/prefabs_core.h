#pragma once
// Prefabs of the game core.

#include "platform/scene.h"

// The state tracker that outlives scene loads. A scene that holds one may be entered
// again: the copy it brings removes itself.
GameObject& MakeGameManager();
