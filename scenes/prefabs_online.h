#pragma once
// Prefabs of online play.

#include "platform/math.h"
#include "platform/network.h"
#include "platform/scene.h"

// The connection manager and the room manager, kept across scene loads. A scene that
// holds them may be entered again: the copies it brings remove themselves.
GameObject& MakeNetworkManager();

// The online player's object, as the template "NetSpawnables/PlayerController" makes
// every copy of it: the player's body with its controller, state, transform sync, skin,
// nickname label and number above it. Only the copy this peer owns adds the parts of
// the player at this screen, when it wakes.
GameObject& MakeOnlinePlayer(Vec3 position, Quat rotation);

// Registers the online level's network templates ("NetSpawnables/PlayerManager" and
// "NetSpawnables/PlayerController") with `net`.
void RegisterOnlineTemplates(NetworkService& net);
