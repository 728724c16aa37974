// The match asks its menu through core/match_menu.h: this file must fail to compile.
#include "menus/menu_in_game.h"
