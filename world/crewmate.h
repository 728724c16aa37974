#pragma once
// Tags for the crewmate to rescue and its mesh, so that other code can find them by
// type; they do nothing themselves.

#include "platform/scene.h"

class Crewmate final : public Component {};

class MeshCo final : public Component {};
