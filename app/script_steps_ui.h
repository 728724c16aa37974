#pragma once
// Script steps that use the widgets as a player would:
//   {"click": "Canvas/UI/PauseBtn"}                       press and release on its centre
//   {"type": "Room 1", "into": "Canvas/Create/Name", "replace": true}
//                                                         typed character by character
//   {"set_toggle": "path", "value": true}
//   {"set_slider": "path", "value": 0.5}
//   {"set_dropdown": "path", "value": 2}                  option index
//   {"hold_stick": "MoveJoy", "x": 0, "y": 1, "seconds": 2}
//   {"drag": "Canvas/Panel", "by": [200, 0], "seconds": 0.5}
// Each fails with the reason when the path names nothing, the object is inactive, has
// no such widget, the widget is not interactable, or (for pointer steps) something else
// covers it.

class Engine;

void RegisterUiScriptSteps();

// Boot's one call for the widgets: adds the UI's event system to `engine` and registers
// the steps above. The renderer's back-end is wrapped separately (ui::WithUiOverlay) where
// it is made, so the widgets are drawn on screen.
void InstallWidgets(Engine& engine);
