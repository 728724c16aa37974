#include <string>

#include "menus/briefing_window.h"
#include "platform/application.h"
#include "platform/controls.h"
#include "platform/log.h"
#include "platform/network.h"
#include "scenes/map_builder.h"
#include "scenes/map_builder_online.h"
#include "scenes/prefabs_briefing.h"
#include "scenes/prefabs_core.h"
#include "scenes/prefabs_hud.h"
#include "scenes/prefabs_online.h"
#include "scenes/scene_builders.h"
#include "world/map.h"

namespace {
// The station: the map of the default game (and practice) and of the hunt.
constexpr const char* kStationMap = "station.map";

// The single-player match the default game, the hunt and every numbered level play:
// the monster, the batteries' charge, the damage volumes, the page placer and the
// screamer spawner, each with the map's own values.
MapBuildOptions SinglePlayerMatch(bool hunt = false) {
  MapBuildOptions options;
  options.singlePlayerMatch = true;
  options.hunt = hunt;
  return options;
}
}  // namespace

void BuildGameModeScene(Scene&) {
  // Also here so that a development start in a game scene (--scene GameMode) tracks state.
  MakeGameManager();
  BuildMapFromAssets(kStationMap, SinglePlayerMatch());
}

void BuildGameModeHuntScene(Scene&) {
  MakeGameManager();
  BuildMapFromAssets(kStationMap, SinglePlayerMatch(/*hunt=*/true));
}

namespace {
// The online level: a larger deck for up to three players.
constexpr const char* kOnlineMap = "online.map";

// A map of the levels and the online game: the map's own page count and its extras
// (translated zone names, briefing, spawn points and the online anchors). The online
// level's players are network-spawned, so it is built without one.
void BuildOwnMap(const std::string& fileName, MapBuildOptions options, bool withPlayer = true) {
  MapParseResult parsed = LoadMapFile(Application::assetsPath() / "maps" / fileName);
  if (!parsed.map) {
    Log::Error(parsed.error);
    return;
  }
  options.pageCount = parsed.map->settings.pages;
  options.withPlayer = withPlayer;
  const BuiltMap built = BuildMap(*parsed.map, options);
  BuildMapExtras(*parsed.map, built);
  if (!withPlayer) {
    // The HUD the local player object finds at its creation.
    HudRefs hud = MakeHud(parsed.map ? &*parsed.map : nullptr);
    if (GameObject* panel = hud.mapPanel.get()) panel->AddComponent<Map>();
    Controls::SetLookCaptured(true);
  }
}
}  // namespace

void BuildLevelScene(Scene&, int level) {
  MakeGameManager();
  BuildOwnMap(LevelMapFile(level), SinglePlayerMatch());
  // Where the crewmate was last heard, over the level's first seconds; the match's own
  // controls come back when it has faded.
  const std::string briefing = CurrentMapBriefing();
  GameObject* canvas = Find("Canvas");
  if (briefing.empty() || !canvas) return;
  BriefingWindow& window = MakeBriefingWindow(canvas->transform(), briefing);
  if (GameObject* ui = Find("Canvas/UI")) window.OtherUI.emplace_back(*ui);
}

void BuildOnlineGameScene(Scene&) {
  MakeGameManager();
  NetworkService* net = InstalledNetwork();
  // In a room the players are the room's, network-spawned; a development start of the
  // level outside one (--scene OnlineGame) walks it with the single-player player.
  const bool inRoom = net && net->inRoom();
  BuildOwnMap(kOnlineMap, MapBuildOptions{}, /*withPlayer=*/!inRoom);
  // Before the level's held spawns are delivered: the room's player managers and
  // player objects are made from these.
  if (inRoom) RegisterOnlineTemplates(*net);
}
