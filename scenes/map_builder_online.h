#pragma once
// What a map holds beyond the single-player items (docs/maps.md): the translated zone
// names, the briefing key, and for the online level its spawn points in their groups,
// its monster spawns and the named objects the online components attach to. BuildMap
// calls BuildMapExtras once the rest of the map stands.

#include <string>
#include <vector>

#include "platform/ref.h"
#include "platform/scene.h"
#include "scenes/map_builder.h"
#include "scenes/map_format.h"

// Names of the objects an online level holds for the online components.
namespace online_anchors {
inline constexpr const char* kSpawnPoints = "SpawnPoints";       // SpawnPlace N / SpawnPoint k
inline constexpr const char* kMonsterSpawns = "MonsterSpawns";   // MonsterSpawn 1, 2, 3 ('M' in reading order)
inline constexpr const char* kLights = "Lights";                 // every light: a dark match switches it off
inline constexpr const char* kMapManager = "MapManager";         // the on-screen map's switch
inline constexpr const char* kChat = "OnlineChat";               // the in-match chat
inline constexpr const char* kPlayerList = "PlayersListInGame";  // the in-match player list
inline constexpr const char* kImposters = "ImposterManager";     // the second and third monsters' switch
inline constexpr const char* kCrewmates = "CrewmateManager";     // the shared page count
}  // namespace online_anchors

struct BuiltExtras {
  // Spawn points by group (index = the digit in [items]), each in reading order.
  std::vector<std::vector<Ref<Transform>>> spawnPlaces;
  std::vector<Ref<Transform>> monsterSpawns;  // online levels only
  Ref<GameObject> lights;                     // the "Lights" root, when there is one
  std::string briefing;                       // the briefing's translation key, or empty
};

BuiltExtras BuildMapExtras(const MapData& map, const BuiltMap& built);

// The map file of a numbered level: "level_3.map".
std::string LevelMapFile(int level);

// The briefing key of the active scene's map (empty when it has none, or when the
// active scene was built without BuildMapExtras): the briefing window shows its
// translation.
std::string CurrentMapBriefing();
