#pragma once
// Online play for the game: the room client installed on the engine, pumped by its
// frames. With a server configured ("host:port") the client talks to it. Without one
// it tries 127.0.0.1 on the embedded port, and when nothing answers there it starts
// the room server in this process on loopback and connects to that: the first game on
// a machine hosts, the ones started after it join.

#include "engine/runtime/engine.h"
#include "platform/settings.h"

class NetworkClient;

// Adds the client (and, when needed later, the embedded server) to the engine as one
// system, which owns both, and installs the client as the engine's network service.
NetworkClient& InstallNetwork(Engine& engine, const GameSettingsConfig& settings);
