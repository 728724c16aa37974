#include "scenes/map_builder.h"
#include "scenes/prefabs_core.h"
#include "scenes/scene_builders.h"

namespace {
// The station: the map of the default game (and practice) and of the hunt.
constexpr const char* kStationMap = "station.map";
}  // namespace

void BuildGameModeScene(Scene&) {
  // Also here so that a development start in a game scene (--scene GameMode) tracks state.
  MakeGameManager();
  MapBuildOptions options;
  options.singlePlayerMatch = true;
  BuildMapFromAssets(kStationMap, options);
}

void BuildGameModeHuntScene(Scene&) {
  MakeGameManager();
  MapBuildOptions options;
  options.singlePlayerMatch = true;
  options.hunt = true;
  BuildMapFromAssets(kStationMap, options);
}

// The numbered levels and the online level are filled in with their own maps.
void BuildLevelScene(Scene&, int) {}
void BuildOnlineGameScene(Scene&) {}
