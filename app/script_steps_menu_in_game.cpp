// Script state of the in-game menu: "pause" (the match's pause, the panels, the
// monster's pause and the pointer) and "options" (what the engine uses now and the
// settings file), for bots and end-to-end tests (docs/scripts.md).

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/script_runner.h"
#include "menus/game_settings.h"
#include "menus/menu_in_game.h"
#include "platform/application.h"
#include "platform/controls.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "player/first_person_controller.h"
#include "player/player_behaviour.h"
#include "world/ai_controller.h"

using nlohmann::json;

namespace {

// Three answers: null when the object does not exist, false when it or a parent is inactive, true
// when it shows.
json Shown(const char* name) {
  GameObject* go = Find(name);
  if (!go) return nullptr;
  return go->activeInHierarchy();
}

json PauseState() {
  const MenuInGame* menu = FindObjectOfType<MenuInGame>();
  if (!menu) return nullptr;
  json out{{"menu", Shown("InGameMenuPanel")},
           {"options", Shown("OptionsPanel")},
           {"finished", Shown("FinishedGameMenu")},
           {"pauseButton", Shown("Canvas/UI/PauseBtn")},
           {"pointerCaptured", Controls::lookCaptured()}};
  // The player is looked up on the menu's own object. Without it "paused" is null and "health" is
  // left out, so a reader must allow for the missing member.
  if (const PlayerBehaviour* player = menu->GetComponent<PlayerBehaviour>()) {
    out["paused"] = player->paused;
    out["health"] = player->health;
  } else {
    out["paused"] = nullptr;
  }
  // Present only while the menu holds a controller.
  if (const FirstPersonController* fpc = menu->FPS.get()) out["controllerEnabled"] = fpc->enabled();
  const AiController* monster = FindObjectOfType<AiController>();
  out["monsterPaused"] = monster ? json(monster->paused()) : json(nullptr);
  return out;
}

json OptionsState() {
  const auto file = Application::persistentDataPath() / kGameSettingsRelativePath;
  json out{{"fullScreen", Screen::fullScreen()},
           {"width", Screen::width()},
           {"height", Screen::height()},
           {"vSync", QualitySettings::vSyncCount()},
           {"antiAliasing", QualitySettings::antiAliasing()},
           {"textureLimit", QualitySettings::masterTextureLimit()},
           {"brightness", QualitySettings::brightness()},
           {"deadZone", Controls::deadZone()}};
  std::ifstream in(file, std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    // Parsed keeping the file's order: a plain json sorts its members, and a writer that
    // put them out of order would go unseen.
    const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text.str(), nullptr, false);
    out["settingsFile"] = parsed.is_discarded() ? json("unreadable") : json(parsed);
    json members = json::array();
    if (parsed.is_object())
      for (auto it = parsed.begin(); it != parsed.end(); ++it) members.push_back(it.key());
    out["settingsFileMembers"] = members;
  } else {
    out["settingsFile"] = nullptr;
  }
  return out;
}

}  // namespace

void RegisterMenuInGameScriptSteps() {
  ScriptRunner::RegisterState("pause", PauseState);
  ScriptRunner::RegisterState("options", OptionsState);
}
