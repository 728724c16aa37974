#pragma once
// The game's build list: every scene by build index, with the builder that makes it.

#include <vector>

#include "platform/scene.h"

std::vector<SceneEntry> GameBuildList();
