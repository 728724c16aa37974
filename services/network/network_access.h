#pragma once
// The network components are built with the engine runtime; their private door for the
// client is part of the engine's interface.
#include "engine/interface/network_access.h"
