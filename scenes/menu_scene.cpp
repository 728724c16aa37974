#include "platform/controls.h"
#include "platform/i18n.h"
#include "scenes/prefabs_core.h"
#include "scenes/prefabs_online.h"
#include "scenes/prefabs_ui.h"
#include "scenes/scene_builders.h"

void BuildMenuScene(Scene&) {
  // Back from a level: the pointer is the player's again.
  Controls::SetLookCaptured(false);
  // Also here so that a development start in the menu (--scene Menu) tracks state.
  MakeGameManager();
  MakeNetworkManager();

  GameObject& canvas = MakeCanvas("Canvas");
  MakePanel("Background", canvas.transform(), ui_look::kBackdrop).raycastTarget = false;
  MakeLabel("Title", canvas.transform(), "SPOOKER", 120, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {1600, 200},
            {0, 120});
}
