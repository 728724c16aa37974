#pragma once
// The options panel ("OptionsPanel"), shared by the in-match HUD and the menu scene: the
// graphics, sound, control and accessibility options, wired to `menu`'s handlers and to
// the stored preferences. Built hidden under `canvas`; `menu.OptionsUI` is set to it.

#include "platform/scene.h"

class MenuInGame;

GameObject& MakeOptionsPanel(Transform& canvas, MenuInGame& menu);
