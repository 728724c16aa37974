#include "scenes/map_builder_online.h"

#include <algorithm>

#include "online/crewmate_manager.h"
#include "platform/i18n.h"
#include "platform/log.h"
#include "world/spawn_points.h"
#include "world/zone.h"

namespace {

// The briefing key and the scene it belongs to: a scene built without a map of its own
// (the station's) must not show the last level's briefing.
struct Briefing {
  std::string scene;
  std::string key;
};
Briefing& BriefingSlot() {
  static Briefing briefing;
  return briefing;
}

// Zone names in a map are translation keys ("Zone_Hangar"); a name with no row in the
// table reads as itself, as the station's do. A language change reloads the scene, so
// translating once here is enough.
void TranslateZones() {
  for (Zone* zone : FindObjectsOfType<Zone>()) zone->ZoneName = Tr(zone->ZoneName);
}

GameObject& Marker(std::string name, Vec3 at, Transform* parent = nullptr) {
  GameObject& go = GameObject::Create(std::move(name), parent);
  go.transform().SetPosition(at);
  return go;
}

}  // namespace

BuiltExtras BuildMapExtras(const MapData& map, const BuiltMap&) {
  BuiltExtras out;
  TranslateZones();
  out.briefing = map.settings.briefing;
  BriefingSlot() = {SceneManager::GetActiveScene().name(), map.settings.briefing};
  out.lights = Find(online_anchors::kLights);

  if (!map.spawnPoints.empty()) {
    GameObject& root = GameObject::Create(online_anchors::kSpawnPoints);
    int groups = 0;
    for (const MapSpawnPoint& p : map.spawnPoints) groups = std::max(groups, p.group + 1);
    out.spawnPlaces.resize(static_cast<size_t>(groups));
    std::vector<Transform*> places;
    for (int g = 0; g < groups; ++g)
      places.push_back(&GameObject::Create("SpawnPlace " + std::to_string(g), &root.transform()).transform());
    // The players take their places from this by group and index.
    SpawnPoints& component = root.AddComponent<SpawnPoints>();
    component.SpawnPlaces.resize(static_cast<size_t>(groups));
    for (const MapSpawnPoint& p : map.spawnPoints) {
      auto& list = out.spawnPlaces[static_cast<size_t>(p.group)];
      GameObject& point = Marker("SpawnPoint " + std::to_string(list.size() + 1), map.CellCenter(p.cell),
                                 places[static_cast<size_t>(p.group)]);
      list.push_back(point.transform());
      component.SpawnPlaces[static_cast<size_t>(p.group)].SpawnPointsList.emplace_back(point);
    }
  }

  if (map.settings.online == 1) {
    GameObject& monsters = GameObject::Create(online_anchors::kMonsterSpawns);
    for (MapCell c : map.Spots(MapItem::Monster))
      out.monsterSpawns.push_back(Marker("MonsterSpawn " + std::to_string(out.monsterSpawns.size() + 1),
                                         map.CellCenter(c), &monsters.transform())
                                      .transform());
    // The online components come to these by name; until then they stand empty.
    for (const char* name :
         {online_anchors::kMapManager, online_anchors::kChat, online_anchors::kPlayerList, online_anchors::kImposters})
      GameObject::Create(name);
    // The room's page registry: its calls reach the same view on every peer.
    SceneViewIds views;
    GameObject& crewmates = GameObject::Create(online_anchors::kCrewmates);
    views.Add(crewmates);
    crewmates.AddComponent<CrewmateManager>();
    if (out.spawnPlaces.empty() || out.spawnPlaces[0].empty())
      Log::Warning("online map '" + map.settings.name + "' has no spawn point in group 0");
  }
  return out;
}

std::string CurrentMapBriefing() {
  const Briefing& b = BriefingSlot();
  return b.scene == SceneManager::GetActiveScene().name() ? b.key : std::string();
}

std::string LevelMapFile(int level) { return "level_" + std::to_string(level) + ".map"; }
