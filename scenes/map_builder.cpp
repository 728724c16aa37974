/*
 * Turns parsed map data into a populated scene: wall, floor and ceiling boxes, a navmesh,
 * doorways, lights, items, zones, sound and, on request, a player and a single-player match.
 * BuildMap runs the steps in a fixed order and passes one BuiltMap through them, which collects
 * the references that later steps wire together. Lights and doorways come before items, because
 * switches and screamers look both up, and the player comes before the match, which hands the
 * player to the monster, batteries and damage volumes. Grid converts cells and rectangles into
 * world positions for these steps. The match's requirements are checked before anything is
 * created, so a refused map leaves the scene as it was.
 */
#include "scenes/map_builder.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "platform/application.h"
#include "platform/audio.h"
#include "platform/controls.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "player/enemy_behaviour.h"
#include "player/first_person_controller.h"
#include "player/health_slider.h"
#include "player/pickup_battery.h"
#include "player/player_behaviour.h"
#include "scenes/look.h"
#include "scenes/map_overrides.h"
#include "scenes/prefabs_hud.h"
#include "scenes/prefabs_items.h"
#include "scenes/prefabs_monster.h"
#include "scenes/prefabs_player.h"
#include "scenes/prefabs_ui.h"
#include "world/ai_controller.h"
#include "world/area_trigger.h"
#include "world/door.h"
#include "world/door_trigger.h"
#include "world/glitch_effect.h"
#include "world/light_fade_component.h"
#include "world/map.h"
#include "world/pages_random_spawn.h"
#include "world/random_screamer.h"
#include "world/random_screamer_spawner.h"
#include "world/sound_manager.h"
#include "world/zone.h"

// Ids follow the order of the calls, so adding a call in the middle shifts the id of each view
// added after it through the same SceneViewIds.
NetworkView& SceneViewIds::Add(GameObject& object) {
  NetworkView& view = object.AddComponent<NetworkView>();
  view.SetViewId(next_++);
  return view;
}

namespace {

// The station's look (scenes/look.h).
namespace look = station_look;

// World placement of map cells and rectangles.
struct Grid {
  // Held by reference: the map data must outlive the Grid.
  const MapData& map;
  float s() const { return map.settings.scale; }
  float h() const { return map.settings.wallHeight; }
  Vec3 Cell(MapCell c, float y = 0) const {
    Vec3 p = map.CellCenter(c);
    p.y = y;
    return p;
  }
  // The centre of a rectangle of cells at height y, and its size in x and z.
  Vec3 RectCenter(const MapRect& r, float y) const {
    // Columns grow towards +x, but rows count down from the top of the map, so z is flipped. With
    // 20 map rows and a scale of 10, a rectangle at row 2, col 3 that is 4 rows by 2 columns has
    // its centre at x = (3 + 1) * 10 = 40 and z = (20 - 2 - 2) * 10 = 160.
    return {(static_cast<float>(r.col) + static_cast<float>(r.cols) * 0.5f) * s(), y,
            (static_cast<float>(map.rows - r.row) - static_cast<float>(r.rows) * 0.5f) * s()};
  }
  Vec3 RectSize(const MapRect& r, float height) const {
    return {static_cast<float>(r.cols) * s(), height, static_cast<float>(r.rows) * s()};
  }
};

// A light that stays off until a light switch near it is used.
struct SwitchedLight {
  // Kept for measuring the distance to a switch in cells, without going back through world
  // positions.
  MapCell cell;
  // The object that carries the Light, with the lamp's fixture as its children.
  Ref<GameObject> object;
};

// A battery's charge when the map does not say.
constexpr float kChargeValue = 25;

// The larger of the row and column differences, so a diagonal step counts as one and a reach
// covers a square: from row 3, col 4 to row 5, col 5 is 2, and a reach of 2 covers 5 by 5 cells.
int CellDistance(MapCell a, MapCell b) { return std::max(std::abs(a.row - b.row), std::abs(a.col - b.col)); }

// The floor's top faces, merged as the map merged its walkable cells (props' cells
// left out): the navmesh's whole input. Walls need not be given: the walkable area ends
// where the floor does, and Recast keeps the agent's radius away from that edge.
bool BuildNavMesh(const MapData& map, const Grid& grid) {
  std::vector<Vec3> vertices;
  std::vector<int> triangles;
  vertices.reserve(map.floorRects.size() * 4);
  triangles.reserve(map.floorRects.size() * 6);
  for (const MapRect& r : map.walkRects) {
    const Vec3 c = grid.RectCenter(r, 0);
    const Vec3 half = grid.RectSize(r, 0) * 0.5f;
    // Taken before the four corners are added, so the indices below point at this rectangle's own
    // corners: the third rectangle has base 8 and gives 8, 9, 10 and 8, 10, 11.
    const int base = static_cast<int>(vertices.size());
    // The corners go round in an order that makes both triangles' normals point up (+y). Recast
    // judges a slope by the normal, so keep the order when changing this.
    vertices.push_back({c.x - half.x, 0, c.z - half.z});
    vertices.push_back({c.x - half.x, 0, c.z + half.z});
    vertices.push_back({c.x + half.x, 0, c.z + half.z});
    vertices.push_back({c.x + half.x, 0, c.z - half.z});
    for (int i : {0, 1, 2, 0, 2, 3}) triangles.push_back(base + i);
  }
  NavMeshBuildSettings settings;
  settings.agentRadius = map.settings.agentRadius;
  settings.agentHeight = map.settings.agentHeight;
  settings.agentClimb = map.settings.agentClimb;
  settings.agentSlope = map.settings.agentSlope;
  return NavMeshBuilder::BuildNavMesh(vertices, triangles, settings);
}

// Creates the level's solid boxes, one per merged rectangle rather than one per cell, then the
// navmesh. The navmesh is computed from the map's rectangles, not from the objects made here, so
// moving a box does not move the walkable area.
void BuildGeometry(const MapData& map, const Grid& grid, BuiltMap& out) {
  GameObject& level = GameObject::Create("Level");
  out.level = level;
  Transform& root = level.transform();
  const float h = grid.h();
  const Material wall = look::Wall(), floor = look::Floor(), ceiling = look::Ceiling();
  for (const MapRect& r : map.wallRects) {
    MakeStaticBox("Wall", root, grid.RectCenter(r, h * 0.5f), grid.RectSize(r, h), wall);
    ++out.staticBoxes;
  }
  for (const MapRect& r : map.floorRects) {
    // The slabs are 2 thick and centred 1 outside the room, which puts the floor's top exactly at
    // y = 0 and the ceiling's underside exactly at the wall height.
    MakeStaticBox("Floor", root, grid.RectCenter(r, -1), grid.RectSize(r, 2), floor);
    // Nothing ever reaches the ceiling, so it has no collider.
    MakeStaticBox("Ceiling", root, grid.RectCenter(r, h + 1), grid.RectSize(r, 2), ceiling, /*collider=*/false);
    // Counts both slabs, the ceiling included although it has no collider.
    out.staticBoxes += 2;
    // The variant comes from the rectangle's own position, so the pipes land on the same side in
    // each build of a map: row 2, col 5 gives 267. The height of the centre passed here does not
    // matter, since the dressing takes its y from h.
    look::DressCeiling(root, grid.RectCenter(r, 0), grid.RectSize(r, 0), h, static_cast<uint32_t>(r.row * 131 + r.col));
  }
  out.navMeshBuilt = BuildNavMesh(map, grid);
}

// Adds exactly one BuiltDoorway per map doorway, in the map's order. BuildScreamer and BuildSwitch
// find a doorway by its index in the map and use that index on out.doorways, so skipping or
// reordering an entry would connect them to the wrong doors.
void BuildDoorways(const MapData& map, const Grid& grid, BuiltMap& out) {
  GameObject& doors = GameObject::Create("Doors");
  const float s = grid.s(), h = grid.h();
  int n = 0;
  std::vector<Vec3> panelCenters;
  for (const MapDoorway& doorway : map.doorways) {
    // The trigger spans the doorway and a cell and a half on each side, so the prompt
    // shows before the player stands in the door.
    Vec3 center{};
    panelCenters.clear();
    for (MapCell c : doorway.cells) {
      center += grid.Cell(c, h * 0.5f);
      // A panel's local y is 0 when closed: the doorway's root sits at half the wall
      // height, and the door slides its 39 up into the ceiling.
      panelCenters.push_back(grid.Cell(c, h * 0.5f));
    }
    // The mean of the cells' centres, so a doorway needs at least one cell. Two cells centred at x
    // = 15 and x = 25 put the root at 20.
    center = center / static_cast<float>(doorway.cells.size());
    const float along = static_cast<float>(doorway.cells.size()) * s;
    const float depth = 3.0f * s;
    // At a scale of 10, a two-cell doorway running along x gets a trigger 20 wide and 30 deep, and
    // two panels, each 10 wide and 3.5 thick. A doorway running along z swaps the x and z extents
    // of both.
    const float thickness = s * 0.35f;
    const DoorwayObjects objects =
        MakeDoorway(doors.transform(), ++n, center, doorway.alongX ? Vec3{along, h, depth} : Vec3{depth, h, along},
                    panelCenters, doorway.alongX ? Vec3{s, h, thickness} : Vec3{thickness, h, s});
    auto& trigger = objects.root->AddComponent<DoorTrigger>();
    trigger.DelayToTrigger = 1.5f;
    BuiltDoorway built;
    built.trigger = trigger;
    // Each panel's Door is listed twice: in the trigger, and in the built doorway, from which
    // BuildSwitch takes the panels for door switches.
    for (const Ref<GameObject>& panel : objects.panels) {
      auto& door = panel->AddComponent<Door>();
      trigger.Doors.push_back(door);
      built.panels.push_back(door);
    }
    out.doorways.push_back(std::move(built));
  }
}

// The doorway whose cells lie nearest to `cell` (in cells), or -1.
int NearestDoorway(const MapData& map, MapCell cell, int reach) {
  int best = -1, bestDistance = std::numeric_limits<int>::max();
  for (size_t i = 0; i < map.doorways.size(); ++i)
    for (MapCell c : map.doorways[i].cells) {
      const int d = CellDistance(c, cell);
      // The strict comparison keeps the first doorway in map order when two are equally near.
      // Cells beyond the reach are ignored, so -1 means that none lies within it.
      if (d <= reach && d < bestDistance) {
        best = static_cast<int>(i);
        bestDistance = d;
      }
    }
  return best;
}

// The items' roots and how many of each kind stand so far: the names count per kind.
struct ItemRoots {
  Transform& items;
  Transform& pageSpots;
  Transform& walkPoints;
  Transform& screamers;
  // Increased before use, so the names start at 1. Page spots and walk points need no counter
  // here: the sizes of their lists in BuiltMap number them.
  int vents = 0, lockers = 0, batteries = 0, damages = 0, screamerCount = 0, switches = 0;
};

// A screamer is recorded for the match's spawner whether or not a doorway is near; only one with a
// doorway within reach is also attached to that doorway's trigger.
void BuildScreamer(const MapData& map, MapCell cell, Vec3 at, ItemRoots& roots, BuiltMap& out) {
  GameObject& go = MakeScreamer(roots.screamers, ++roots.screamerCount, at);
  auto* screamer = go.GetComponent<RandomScreamer>();
  out.screamers.push_back(screamer);
  const int doorway = NearestDoorway(map, cell, map.settings.screamerReach);
  if (doorway >= 0) {
    if (DoorTrigger* t = out.doorways[static_cast<size_t>(doorway)].trigger.get())
      t->TriggeredObjects.push_back(screamer);
  }
}

// Links a new switch to what lies within the map's switch reach: the switched lights for a light
// switch, the door panels for a door switch. A switch may get several lights or doorways, or none.
void BuildSwitch(const MapData& map, const MapSpot& spot, Vec3 at, const std::vector<SwitchedLight>& switchedLights,
                 ItemRoots& roots, BuiltMap& out) {
  const bool lights = spot.item == MapItem::LightSwitch;
  const float s = map.settings.scale;
  GameObject& go = lights ? MakeLightSwitch(roots.items, ++roots.switches, at, s)
                          : MakeDoorSwitch(roots.items, ++roots.switches, at, s);
  auto& trigger = *go.GetComponent<AreaTrigger>();
  ApplyMapOverrides(map.settings, {.areaTrigger = &trigger});
  const int reach = map.settings.switchReach;
  if (lights) {
    for (const SwitchedLight& light : switchedLights)
      if (CellDistance(light.cell, spot.cell) <= reach) trigger.Lights.push_back(light.object);
  } else {
    for (size_t i = 0; i < map.doorways.size(); ++i) {
      const auto& cells = map.doorways[i].cells;
      // One cell within reach is enough, and then the doorway's whole set of panels is added, so a
      // wide door is not linked by halves.
      const bool near =
          std::any_of(cells.begin(), cells.end(), [&](MapCell c) { return CellDistance(c, spot.cell) <= reach; });
      if (near)
        for (const Ref<Door>& panel : out.doorways[i].panels) trigger.Doors.push_back(panel);
    }
  }
  // Kept because the player and the HUD do not exist yet; BuildPlayer goes through this list and
  // fills in those references.
  out.switches.push_back(trigger);
}

void BuildProp(const MapData& map, MapCell cell, Vec3 at, ItemRoots& roots, BuiltMap& out) {
  // Consoles and crates, chosen by the cell so a map always looks the same.
  const auto variant = static_cast<uint32_t>(cell.row * 31 + cell.col * 17);
  // World +z is up the map, towards lower rows, hence row - dz. For a prop in row 5, the question
  // (0, 1) looks at row 4; a wall there gives a yaw of 180, with the console's back to it. Crates
  // keep a yaw of 0. The same variant must go to PropIsConsole and to MakeProp, or the yaw could
  // be worked out for the other kind of prop.
  const float yaw = PropIsConsole(variant) ? look::FacingAwayFromWalls([&](int dx, int dz) {
    return map.Tile({cell.row - dz, cell.col + dx}) == MapTile::Wall;
  })
                                           : 0.0f;
  MakeProp(roots.items, at, map.settings.scale, variant, yaw);
  ++out.staticBoxes;
}

// Creates the object for one map spot and records in the BuiltMap what later steps need. Doorways
// must already be built and the switched lights collected, since screamers and switches connect to
// them at once.
void BuildItem(const MapData& map, const MapSpot& spot, const MapBuildOptions& options,
               const std::vector<SwitchedLight>& switchedLights, const Grid& grid, ItemRoots& roots, BuiltMap& out) {
  const float s = grid.s();
  const Vec3 at = grid.Cell(spot.cell);
  switch (spot.item) {
    case MapItem::Page:
      // The list's size is read before the new spot is added, so the first spot is number 1.
      out.pageSpots.push_back(
          MakePageSpot(roots.pageSpots, static_cast<int>(out.pageSpots.size()) + 1, at).transform());
      break;
    case MapItem::WalkPoint:
      out.walkPoints.push_back(
          MakeWalkPoint(roots.walkPoints, static_cast<int>(out.walkPoints.size()) + 1, at).transform());
      break;
    case MapItem::Vent: MakeVent(roots.items, ++roots.vents, at, s); break;
    case MapItem::HidingSpot: MakeLocker(roots.items, ++roots.lockers, at, s); break;
    case MapItem::Battery: {
      GameObject& go = MakeBattery(roots.items, ++roots.batteries, at);
      // Outside a single-player match the battery is still placed, but without this component or
      // an entry in the list.
      if (options.singlePlayerMatch) {
        auto& pickup = go.AddComponent<PickupBattery>();
        pickup.chargeValue = kChargeValue;
        // Applied after the default charge, so that a value from the map replaces it.
        ApplyMapOverrides(map.settings, {.battery = &pickup});
        out.batteries.push_back(pickup);
      }
      break;
    }
    case MapItem::Damage: {
      GameObject& go = MakeDamageVolume(roots.items, ++roots.damages, at, s);
      // The volume itself is made in either case; the behaviour is added only for a match, and
      // BuildMatch later gives it the player.
      if (options.singlePlayerMatch) out.damageVolumes.push_back(go.AddComponent<EnemyBehaviour>());
      break;
    }
    case MapItem::Screamer: BuildScreamer(map, spot.cell, at, roots, out); break;
    case MapItem::LightSwitch:
    case MapItem::DoorSwitch: BuildSwitch(map, spot, at, switchedLights, roots, out); break;
    case MapItem::Crewmate: MakeCrewmate(roots.items, at); break;
    // Holds a single spawn: with several monster spots, the last one in the list is the one
    // BuildMatch uses.
    case MapItem::Monster: out.monsterSpawn = MakeMonsterSpawn(at).transform(); break;
    case MapItem::Prop: BuildProp(map, spot.cell, at, roots, out); break;
    // Nothing to place here: BuildPlayer takes the start cell from the map itself.
    case MapItem::PlayerStart: break;
  }
}

void BuildItems(const MapData& map, const Grid& grid, const MapBuildOptions& options,
                const std::vector<SwitchedLight>& switchedLights, BuiltMap& out) {
  Transform& items = GameObject::Create("Items").transform();
  Transform& pageSpots = GameObject::Create("PageSpots").transform();
  Transform& walkPoints = GameObject::Create("WalkPoints").transform();
  Transform& screamers = GameObject::Create("Screamers").transform();
  ItemRoots roots{items, pageSpots, walkPoints, screamers};
  for (const MapSpot& spot : map.spots) BuildItem(map, spot, options, switchedLights, grid, roots, out);

  // The pages start on spots spread over the whole list; the level's page placer moves
  // them to spots of its own choosing when it starts.
  GameObject& pagesRoot = GameObject::Create("Pages");
  const int spots = static_cast<int>(out.pageSpots.size());
  // Never more pages than spots. With no spots this is 0 and the loop does not run, so the
  // division by pages below is never a division by zero.
  const int pages = std::min(options.pageCount, spots);
  for (int i = 0; i < pages; ++i) {
    // Integer division spreads the pages evenly: 8 pages over 20 spots take indices 0, 2, 5, 7,
    // 10, 12, 15 and 17. Since pages is at most spots, no two pages share a spot.
    const Transform* spot = out.pageSpots[static_cast<size_t>(i * spots / pages)].get();
    out.pages.push_back(MakePage(pagesRoot.transform(), i + 1, spot->position()));
  }
}

// The lights, and those of them a light switch turns on.
std::vector<SwitchedLight> BuildLights(const MapData& map, const Grid& grid) {
  std::vector<SwitchedLight> switched;
  GameObject& lightsRoot = GameObject::Create("Lights");
  int n = 0;
  for (const MapLight& placed : map.lights) {
    const auto kindIt = map.lightKinds.find(placed.symbol);
    if (kindIt == map.lightKinds.end()) continue;  // the parser refuses these
    const MapLightKind& kind = kindIt->second;
    // A height of 0 or less means the default, 4 below the ceiling: with walls 40 high the light
    // hangs at 36. The fixture is placed separately, at the ceiling.
    const float y = kind.height > 0 ? kind.height : grid.h() - 4;
    GameObject& go = GameObject::Create("Light " + std::to_string(++n), &lightsRoot.transform());
    go.transform().SetPosition(grid.Cell(placed.cell, y));
    auto& light = go.AddComponent<Light>();
    light.type = LightType::Point;
    light.color = kind.color;
    light.range = kind.range;
    // A flickering light starts at the top of its range and takes no notice of the kind's plain
    // intensity.
    light.intensity = kind.flicker ? kind.maxIntensity : kind.intensity;
    if (kind.flicker) {
      auto& fade = go.AddComponent<LightFadeComponent>();
      fade.light = light;
      fade.minIntensity = kind.minIntensity;
      fade.maxIntensity = kind.maxIntensity;
      // Held to at least 1, even if the map gives 0 or a negative number.
      fade.smoothing = std::max(1, kind.smoothing);
    }
    // The lamp itself, glowing in the light's colour under the ceiling.
    look::DressLamp(go.transform(), grid.Cell(placed.cell, grid.h()), kind.color);
    if (kind.switched) switched.push_back({placed.cell, go});
  }
  return switched;
}

void BuildZones(const MapData& map, const Grid& grid) {
  GameObject& zonesRoot = GameObject::Create("Zones");
  const float h = grid.h();
  for (const MapZone& zone : map.zones) {
    // A zone gets one trigger volume per rectangle, so an L-shaped zone of two rectangles becomes
    // two objects with the same ZoneName. Code that reacts to zones should compare names, not
    // objects.
    for (const MapRect& r : zone.rects) {
      GameObject& go = GameObject::Create("Zone " + zone.name, &zonesRoot.transform());
      go.transform().SetPosition(grid.RectCenter(r, h * 0.5f));
      AddTriggerVolume(go, grid.RectSize(r, h));
      go.AddComponent<Zone>().ZoneName = zone.name;
    }
  }
}

// BuildMatch finds "SoundManager" and "Map Sound" by these names to connect the monster to its
// music and the drone, so a rename here must be made there too.
void BuildAudio() {
  GameObject& sounds = GameObject::Create("SoundManager");
  auto& manager = sounds.AddComponent<SoundManager>();
  auto child = [&](const char* name, ClipId clip, float volume, bool loop) -> AudioSource& {
    GameObject& go = GameObject::Create(name, &sounds.transform());
    return AddItemSound(go, clip, volume, /*spatial=*/false, loop);
  };
  manager.BabySound = child("BabySound", ClipId::CrewmateCry, 0.8f, false);
  manager.VentSound = child("VentSound", ClipId::Vent, 0.8f, false);
  manager.HideSound = child("HideSound", ClipId::Hide, 0.8f, false);
  // Starts at volume 0 and loops, ready to be faded in.
  manager.ChasingMusic = child("ChasingMusic", ClipId::ChaseMusic, 0.0f, true);
  // Off until a chase fades it in: the monster starts its fades when it finds it off.
  manager.ChasingMusic->SetEnabled(false);

  // The station's drone; the in-game menu's music volume drives it.
  GameObject& mapSound = GameObject::Create("Map Sound");
  AudioSource& drone = AddItemSound(mapSound, ClipId::AmbientDrone, 0.6f, /*spatial=*/false, /*loop=*/true);
  drone.SetPlayOnAwake(true);
}

void BuildEnvironment(const MapData& map) {
  RenderSettings::SetAmbientLight(map.settings.ambient);
  // A density of 0 or less switches the fog off; the mode and colour are still set.
  RenderSettings::SetFog(map.settings.fogDensity > 0);
  RenderSettings::SetFogMode(FogMode::ExponentialSquared);
  RenderSettings::SetFogColor(map.settings.fogColor);
  RenderSettings::SetFogDensity(map.settings.fogDensity);
  // The maps' world is about 6.7 units to the metre (a player stands 12 tall).
  Physics::SetGravity({0, -65, 0});
}

void BuildPlayer(const MapData& map, const Grid& grid, BuiltMap& out) {
  // The HUD comes first because MakePlayer takes references to it.
  HudRefs hud = MakeHud(&map);
  GameObject& player = MakePlayer(hud, grid.Cell(map.playerStart, 6.5f), 0);
  out.player = player;
  out.controller = player.GetComponent<FirstPersonController>();
  out.playerBehaviour = player.GetComponent<PlayerBehaviour>();
  ApplyMapOverrides(map.settings, {.player = out.playerBehaviour.get()});

  if (GameObject* panel = hud.mapPanel.get()) panel->AddComponent<Map>();
  if (Transform* cameraObject = player.transform().Find("Main Camera")) {
    // Off until the player stands in a damage volume.
    auto& glitch = cameraObject->gameObject().AddComponent<GlitchEffect>();
    glitch.intensity = 1;
    glitch.flipIntensity = 0.5f;
    glitch.colorIntensity = 1;
    glitch.SetEnabled(false);
  }
  // The switches and doorways were built before there was a player, so their references to the
  // player and the HUD are filled in here.
  for (const Ref<AreaTrigger>& s : out.switches) {
    if (AreaTrigger* t = s.get()) {
      t->pickUpUI = hud.pickUpUI;
      t->FPSController = out.controller;
    }
  }
  for (BuiltDoorway& d : out.doorways) {
    if (DoorTrigger* t = d.trigger.get()) {
      t->Player = out.playerBehaviour;
      t->PlayerFPC = out.controller;
    }
  }
  // Looking around with the mouse during play; the menus let the pointer go.
  Controls::SetLookCaptured(true);
}

// The single-player match on top of the built map: the monster, the player's side of
// the pickups and damage volumes, the page placer and the screamer spawner.
void BuildMatch(const MapData& map, const MapBuildOptions& options, BuiltMap& out) {
  PlayerBehaviour* player = out.playerBehaviour.get();
  const MapSettings& settings = map.settings;
  for (const Ref<PickupBattery>& battery : out.batteries)
    if (battery) battery->Player = out.playerBehaviour;
  for (const Ref<EnemyBehaviour>& damage : out.damageVolumes)
    if (damage) damage->player = out.player;

  // Without a monster spot there is no monster, but the page placer and the screamer spawner below
  // are still made.
  if (const Transform* spawn = out.monsterSpawn.get()) {
    GameObject& go = MakeMonster(spawn->position(), 0);
    auto* ai = go.GetComponent<AiController>();
    out.monster = ai;
    ai->Player = out.playerBehaviour;
    ai->walkPoints = out.walkPoints;
    // Must come before the health bar below, which reads ai->Health for its maximum and starting
    // value; a later override would leave the bar on the old scale.
    ApplyMapOverrides(settings, {.monster = ai, .monsterAgent = go.GetComponent<NavMeshAgent>()});
    // Looked up by name; if either sound object is missing, the monster's reference to it is
    // simply left unset.
    if (GameObject* sounds = Find("SoundManager"))
      if (SoundManager* manager = sounds->GetComponent<SoundManager>()) ai->ChasingMusic = manager->ChasingMusic;
    if (GameObject* drone = Find("Map Sound")) ai->MapAudio = drone->GetComponent<AudioSource>();
    if (EnemyBehaviour* touch = go.GetComponent<EnemyBehaviour>()) touch->player = out.player;
    if (options.hunt) {
      // Only the hunt's flashlight hurts the monster.
      if (player) player->AiController = ai;
      // The bar needs the HUD's canvas. Without it the hunt goes on with no bar shown.
      if (GameObject* ui = Find("Canvas/UI")) {
        Slider& bar = MakeBar("MonsterHealth", ui->transform(), {0.5f, 1}, {520, 26}, {-260, -100});
        bar.minValue = 0;
        // The range is set before the value, and the bar starts full: with a health of 100 it runs
        // from the minimum of 0 to 100 and stands at 100. Setting the value without notifying
        // keeps this setup from counting as a change.
        bar.maxValue = ai->Health;
        bar.SetValueWithoutNotify(ai->Health);
        auto& health = bar.gameObject().AddComponent<HealthSlider>();
        health.Slider = bar;
        health.AiController = ai;
      }
    }
  }

  GameObject& placer = GameObject::Create("PagesRandomSpawn");
  auto& pages = placer.AddComponent<PagesRandomSpawn>();
  // The placer gets the whole list of spots, not just those the pages stand on now, so it can
  // choose among all of them.
  pages.Positions = out.pageSpots;
  for (const Ref<GameObject>& page : out.pages)
    if (page) pages.Pages.push_back(page->transform());
  out.pagePlacer = pages;

  GameObject& spawner = GameObject::Create("RandomScreamerSpawner");
  auto& screamers = spawner.AddComponent<RandomScreamerSpawner>();
  screamers.Screamers = out.screamers;
  ApplyMapOverrides(settings, {.screamerSpawner = &screamers});
  out.screamerSpawner = screamers;
}

}  // namespace

// Returns an empty string when the map can hold the match, otherwise the first fault found. A map
// without a monster needs no walk points.
std::string CheckSinglePlayerMatch(const MapData& map, const MapBuildOptions& options) {
  const std::string name = "map '" + (map.settings.name.empty() ? map.file : map.settings.name) + "'";
  const bool monster = !map.Spots(MapItem::Monster).empty();
  if (monster && map.Spots(MapItem::WalkPoint).empty()) return name + ": the monster ('M') has no walk point ('W')";
  const size_t spots = map.Spots(MapItem::Page).size();
  // A negative page count is raised to 0 before the cast; cast directly, it would become a huge
  // unsigned number and the map would be refused.
  if (spots < static_cast<size_t>(std::max(0, options.pageCount)))
    return name + ": " + std::to_string(spots) + " page spots ('P') for " + std::to_string(options.pageCount) +
           " pages";
  return {};
}

BuiltMap BuildMap(const MapData& map, const MapBuildOptions& options) {
  BuiltMap out;
  if (options.singlePlayerMatch) {
    if (const std::string fault = CheckSinglePlayerMatch(map, options); !fault.empty()) {
      Log::Error(fault);
      // Nothing has been created yet, so the caller gets a BuiltMap with its default contents.
      return out;
    }
  }
  const Grid grid{map};
  BuildEnvironment(map);
  BuildGeometry(map, grid, out);
  BuildDoorways(map, grid, out);
  // Must stay ahead of BuildItems: a light switch picks its lights from this list when it is
  // created.
  const std::vector<SwitchedLight> switchedLights = BuildLights(map, grid);
  BuildItems(map, grid, options, switchedLights, out);
  BuildZones(map, grid);
  BuildAudio();
  if (options.withPlayer) BuildPlayer(map, grid, out);
  // Runs last, since it reads the spots, batteries, damage volumes and player collected so far. If
  // withPlayer is off, out.player and out.playerBehaviour are unset, and that is what the monster
  // and the pickups receive.
  if (options.singlePlayerMatch) BuildMatch(map, options, out);
  // A failed navmesh only logs a warning; the built map is still returned, and navMeshBuilt tells
  // the caller.
  if (!out.navMeshBuilt) Log::Warning("map '" + map.settings.name + "': no navmesh could be built");
  return out;
}

BuiltMap BuildMapFromAssets(std::string_view fileName, const MapBuildOptions& options) {
  MapParseResult parsed = LoadMapFile(Application::assetsPath() / "maps" / std::string(fileName));
  // A file that cannot be loaded or parsed ends like a refused match: the reason is logged and a
  // default BuiltMap comes back, with no exception thrown here.
  if (!parsed.map) {
    Log::Error(parsed.error);
    return {};
  }
  return BuildMap(*parsed.map, options);
}
