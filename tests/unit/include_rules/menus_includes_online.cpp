// The menus reach the lobby window through core/lobby_window_control.h: this file must
// fail to compile.
#include "online/online_window.h"
