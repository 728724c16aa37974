#pragma once
// Prefabs of online play.

#include "platform/scene.h"

// The connection manager, kept across scene loads. A scene that holds one may be
// entered again: the copy it brings removes itself.
GameObject& MakeNetworkManager();
