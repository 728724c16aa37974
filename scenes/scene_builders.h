#pragma once
// One builder per kind of scene. Each is called by the scene manager with the new scene
// active and makes its objects from the prefabs.

#include "platform/scene.h"

void BuildLoadingScene(Scene& scene);
void BuildMenuScene(Scene& scene);
void BuildGameModeScene(Scene& scene);
void BuildGameModeHuntScene(Scene& scene);
void BuildLevelScene(Scene& scene, int level);
void BuildOnlineGameScene(Scene& scene);
