#pragma once
// Turns a parsed map (scenes/map_format.h) into the objects of a level: merged static
// geometry with its navmesh, doorways with their triggers and panels, vents and hiding
// spots, page spots and pages, batteries, damage volumes, screamers, switches, walk
// points, zones, lights, the sound player, the player with its HUD and the minimap.
// docs/maps.md says what each character of a map becomes.

#include <string>
#include <string_view>
#include <vector>

#include "platform/network.h"
#include "platform/ref.h"
#include "platform/scene.h"
#include "scenes/map_format.h"
#include "scenes/prefabs_items.h"  // map_layers

class AiController;
class AreaTrigger;
class Door;
class DoorTrigger;
class EnemyBehaviour;
class PickupBattery;
class FirstPersonController;
class PagesRandomSpawn;
class PlayerBehaviour;
class RandomScreamer;
class RandomScreamerSpawner;

// Network views of scene objects get the same id on every peer because every peer
// builds the same map in the same order: ids are handed out 1, 2, 3 ... as the builder
// makes the views.
class SceneViewIds {
 public:
  NetworkView& Add(GameObject& object);
  int issued() const { return next_ - 1; }

 private:
  int next_ = 1;
};

struct BuiltDoorway {
  Ref<DoorTrigger> trigger;
  std::vector<Ref<Door>> panels;
};

// What a test, a script or a later part of the level may want to reach directly.
struct BuiltMap {
  Ref<GameObject> level;   // the root of the static geometry
  Ref<GameObject> player;  // null when the map was built without one
  Ref<FirstPersonController> controller;
  Ref<PlayerBehaviour> playerBehaviour;
  std::vector<BuiltDoorway> doorways;      // in the map's order
  std::vector<Ref<AreaTrigger>> switches;  // light and door switches, in reading order
  std::vector<Ref<Transform>> pageSpots;
  std::vector<Ref<GameObject>> pages;
  std::vector<Ref<Transform>> walkPoints;
  Ref<Transform> monsterSpawn;                 // null when the map has no 'M'
  std::vector<Ref<RandomScreamer>> screamers;  // in reading order
  // The single-player match (MapBuildOptions::singlePlayerMatch).
  Ref<AiController> monster;  // null when the map has no 'M'
  Ref<PagesRandomSpawn> pagePlacer;
  Ref<RandomScreamerSpawner> screamerSpawner;
  std::vector<Ref<PickupBattery>> batteries;
  std::vector<Ref<EnemyBehaviour>> damageVolumes;
  int staticBoxes = 0;  // merged wall, floor and ceiling boxes
  bool navMeshBuilt = false;
};

struct MapBuildOptions {
  bool withPlayer = true;  // the player, its HUD and the minimap
  int pageCount = 8;       // pages laid out on the page spots
  // What makes a single-player match of the map: the monster at 'M' with its walk
  // points and music, the page placer, the screamer spawner, batteries that charge the
  // player and damage volumes that hurt. A map that cannot hold one (a monster with no
  // walk point, fewer page spots than pages) is refused whole.
  bool singlePlayerMatch = false;
  // The hunt: the flashlight hurts the monster and a bar shows its health.
  bool hunt = false;
};

// Why `map` cannot hold a single-player match with `options`: one line naming the map
// and the item, or empty when it can.
std::string CheckSinglePlayerMatch(const MapData& map, const MapBuildOptions& options);

// Builds into the active scene; a refused map builds nothing (one error line).
BuiltMap BuildMap(const MapData& map, const MapBuildOptions& options = {});

// Loads assets/maps/<fileName> and builds it; a map that does not parse is logged
// ("file:line:column: ...") and leaves the scene empty.
BuiltMap BuildMapFromAssets(std::string_view fileName, const MapBuildOptions& options = {});
