#pragma once
// The log-safe text helpers are part of the engine's interface, so that the network
// components in the engine runtime and the client share one copy.
#include "engine/interface/log_text.h"
