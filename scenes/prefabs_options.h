#pragma once
// The options panel ("OptionsPanel"), shared by the in-match HUD and the menu scene: the
// graphics, sound, control and accessibility options, wired to `menu`'s handlers and to
// the stored preferences. Built hidden under `canvas`; `menu.OptionsUI` and the menu's
// widget fields are set to it, and `menu.resolutions` to the display's modes.
//
// Beside the panel, at the scene's root, "MusicSwitch" carries the music switch and a
// MusicSwitcher muting `menu.MapAudio` (or "Map Sound"); a scene with other music adds
// its sources to that switcher. The panel's title is the hidden switch of the object
// named "FPSCounter" when the scene has one (the HUD and the menu do).

#include "platform/scene.h"

class MenuInGame;

GameObject& MakeOptionsPanel(Transform& canvas, MenuInGame& menu);
