#include "scenes/prefabs_options.h"

#include "menus/menu_in_game.h"

// The panel's widgets come with the in-game menu's change.
GameObject& MakeOptionsPanel(Transform& canvas, MenuInGame& menu) {
  GameObject& panel = GameObject::Create("OptionsPanel", &canvas);
  panel.SetActive(false);
  menu.OptionsUI = panel;
  return panel;
}
