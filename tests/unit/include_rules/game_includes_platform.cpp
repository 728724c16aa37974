// Game code may include the platform API and other game code.
#include "core/game_manager.h"
#include "platform/scene.h"
