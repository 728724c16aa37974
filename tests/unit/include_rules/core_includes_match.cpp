// The game core sits below every other game layer: this file must fail to compile.
#include "player/player_behaviour.h"
