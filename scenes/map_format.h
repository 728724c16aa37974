#pragma once
// The text format of the levels, assets/maps/*.map (docs/maps.md): a header of per-scene
// settings, named kinds of lights and zones, and ASCII layers of one character per
// cell. Parsing only; scenes/map_builder.h turns a map into scene objects.
//
// Cells: row 0 is the first line of a layer (the north edge), column 0 its first
// character. A cell is `scale` world units square; its centre on the floor is
// CellCenter(). North is +z, east is +x.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.h"

struct MapCell {
  int row = 0;
  int col = 0;
  constexpr bool operator==(const MapCell&) const = default;
};

// Cells [row, row + rows) × [col, col + cols).
struct MapRect {
  int row = 0;
  int col = 0;
  int rows = 1;
  int cols = 1;
  constexpr bool operator==(const MapRect&) const = default;
};

enum class MapTile : char { Void = ' ', Floor = '.', Wall = '#', Door = 'D' };

// What stands on a floor cell (the items layer).
enum class MapItem : char {
  PlayerStart = '@',
  Crewmate = 'C',
  Monster = 'M',
  Page = 'P',
  Battery = 'B',
  Vent = 'V',
  HidingSpot = 'H',
  Damage = 'X',
  Screamer = 'S',
  LightSwitch = 'L',  // an area trigger that switches lights on for a while
  DoorSwitch = 'O',   // an area trigger that opens doors for a while
  WalkPoint = 'W',
  Prop = 'T',  // a console, table or crates: solid and chest high; nobody walks there
};

struct MapSpot {
  MapItem item = MapItem::Page;
  MapCell cell;
};

// A doorway: a straight run of door cells, one sliding panel each; one trigger drives
// them all. `alongX`: the run (and the panels' faces) go east-west, so one walks
// through it north-south.
struct MapDoorway {
  std::vector<MapCell> cells;
  bool alongX = true;
};

// An online player's spawn point: the digit in [items] is its group (the spawn set the
// online player picks by index); points keep reading order within a group.
struct MapSpawnPoint {
  int group = 0;
  MapCell cell;
};

struct MapLightKind {
  char symbol = 0;
  bool flicker = false;    // a LightFadeComponent drives it between min and max
  bool switched = false;   // off until a light switch nearby turns it on
  float intensity = 1;     // fixed lights
  float minIntensity = 0;  // flickering lights
  float maxIntensity = 1;
  int smoothing = 5;
  float range = 60;  // world units
  float height = 0;  // above the floor; 0: just under the ceiling
  Color color = Color::white();
};

struct MapLight {
  char symbol = 0;  // its kind in MapData::lightKinds
  MapCell cell;
};

struct MapZone {
  char symbol = 0;
  std::string name;            // shown after "Location"
  std::vector<MapRect> rects;  // its cells, merged into rectangles
};

struct MapSettings {
  std::string name;      // shown in logs
  std::string briefing;  // translation key of the level's briefing text; empty: none
  int pages = 8;         // pages laid out on the page spots
  int online = 0;        // 1: the online level (its anchors are built, docs/maps.md)
  float scale = 10;      // world units per cell
  float wallHeight = 40;
  Color ambient{0.03f, 0.03f, 0.04f, 1};
  Color fogColor{0.0f, 0.0f, 0.0f, 1};
  float fogDensity = 0.006f;
  // The navmesh's agent (world units and degrees).
  float agentRadius = 3;
  float agentHeight = 12;
  float agentClimb = 2;
  float agentSlope = 45;
  // How far (in cells) screamers look for the doorway that sets them off, and area
  // triggers for the doorways and switched lights they drive.
  int screamerReach = 6;
  int switchReach = 8;
  // Per-scene values of the components ("removeBatteryValue", "_viewAngle", ...): only
  // the keys of scenes/map_overrides.h, each within its range.
  std::map<std::string, float, std::less<>> overrides;

  // The override or `fallback`.
  float Override(std::string_view key, float fallback) const;
};

struct MapData {
  std::string file;  // as given to the parser, for messages
  MapSettings settings;
  int rows = 0;
  int cols = 0;
  std::vector<MapTile> tiles;       // rows × cols, row by row
  std::vector<MapRect> wallRects;   // the walls merged into few rectangles
  std::vector<MapRect> floorRects;  // the walkable cells (floor, doors, items) merged
  std::vector<MapRect> walkRects;   // the same without the props' cells: the navmesh's input
  std::vector<MapDoorway> doorways;
  std::vector<MapSpot> spots;              // every item but the player start, in reading order
  std::vector<MapSpawnPoint> spawnPoints;  // the digits of [items], in reading order
  MapCell playerStart;
  std::map<char, MapLightKind> lightKinds;
  std::vector<MapLight> lights;  // in reading order
  std::vector<MapZone> zones;    // in the order of the [zones] section

  MapTile Tile(MapCell c) const;  // Void outside the grid
  // The centre of the cell on the floor (y 0).
  Vec3 CellCenter(MapCell c) const;
  // Every spot of one kind, in reading order.
  std::vector<MapCell> Spots(MapItem item) const;
};

struct MapParseResult {
  std::optional<MapData> map;
  // "file:line:column: what is wrong", when `map` is empty.
  std::string error;
};

MapParseResult ParseMap(std::string_view text, std::string fileName);
// Reads and parses a file; an unreadable file is an error naming it.
MapParseResult LoadMapFile(const std::filesystem::path& path);
