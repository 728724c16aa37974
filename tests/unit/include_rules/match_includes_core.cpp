// The match (player and world, one layer) may include the core, the platform API and
// each other.
#include "core/scene_flow.h"
#include "platform/scene.h"
#include "player/player_behaviour.h"
#include "world/ai_controller.h"
