#pragma once
// The in-match HUD of a level: one canvas "Canvas" holding the look panel, the match
// controls under "UI", the interaction prompt, the location label, the vent overlay, the
// pause / death menu, the win panel and the minimap. The player and the menus find these
// by name and path, so the names here are part of the game.

#include "platform/ref.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "player/fixed_touch_field.h"
#include "player/interact_button.h"
#include "scenes/minimap.h"

struct MapData;

struct HudRefs {
  Ref<GameObject> canvas;  // "Canvas"
  Ref<GameObject> ui;      // "Canvas/UI": hidden at death
  Ref<GameObject> panel;   // "Canvas/Panel": the look panel
  Ref<FixedTouchField> touchField;
  Ref<Joystick> joystick;                // "MoveJoy"
  Ref<Slider> batterySlider;             // "Canvas/UI/Battery System", 0..100
  Ref<Text> pagesText;                   // "PagesQty"
  Ref<Button> pauseButton;               // "Canvas/UI/PauseBtn"
  Ref<::InteractButton> interactButton;  // "InteractBtn"
  Ref<Button> flashlightButton;          // "FlashlightBtn"
  Ref<GameObject> pickUpUI;              // "PickUpUI": its first child is the prompt's Text
  Ref<Text> zoneText;                    // "ZoneText"
  Ref<GameObject> ventScreen;            // "VentScreen"
  Ref<GameObject> inGameMenu;            // "InGameMenuPanel"
  Ref<GameObject> finishedMenu;          // "FinishedGameMenu"
  Ref<GameObject> mapPanel;              // "MapPanel"
  Ref<MinimapMarker> marker;             // its target is set by MakePlayer
  Ref<Text> captionLine;                 // "Canvas/SoundCaptions/CaptionLine": shown while captions are on
};

// Builds the HUD in the active scene. The prompt, vent overlay and both menus start
// hidden; the minimap panel starts shown (its Map switch decides at the first frame).
// With a map, the minimap draws its floor plan: one image per floor rectangle.
HudRefs MakeHud(const MapData* map);
