#pragma once
// The monster's two looks, built from primitives: a tall, thin dark figure with long
// arms, barely there in the dark, whose eyes catch the flashlight. The scary look has a
// long tilted head and red eyes; the friendly one a round head and big pale eyes.

#include "platform/scene.h"

// Adds the figure under `parent`, whose pivot is at the monster's feet (scale 1, facing
// +z); the figure stands about 21 units tall (the player's eye is at 4.5 above its
// pivot of scale 6: 13.5 above the floor, so the monster looks down on the player).
// Only drawn objects: no colliders, no tags. Returns the figure's root, named
// "ScaryFigure" or "FriendlyFigure", a child of `parent`.
GameObject& MakeMonsterFigure(Transform& parent, bool friendly);
