#include "scenes/scene_builders.h"

// The single-player and online levels are filled in with the map builder.
void BuildGameModeScene(Scene&) {}
void BuildGameModeHuntScene(Scene&) {}
void BuildLevelScene(Scene&, int) {}
void BuildOnlineGameScene(Scene&) {}
