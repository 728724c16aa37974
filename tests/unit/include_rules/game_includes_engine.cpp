// Game code must not reach the engine: this file must fail to compile.
#include "engine/runtime/engine.h"
