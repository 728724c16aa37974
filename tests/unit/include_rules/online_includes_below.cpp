// Online play sits on top and may include every game layer below it.
#include "core/game_manager.h"
#include "menus/game_mode_window.h"
#include "player/first_person_controller.h"
#include "world/door.h"
