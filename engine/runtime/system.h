#pragma once
// The system plug lives in the engine's interface (engine/interface/system.h), which the
// services see without seeing the runtime; engine parts may keep including it from here.
#include "engine/interface/system.h"
