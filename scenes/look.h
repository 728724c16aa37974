#pragma once
// The station's look: the materials the map builder gives walls, floors, ceilings,
// doors and items, and the props built from primitives around the colliders it makes.
// Everything is made in code: the textures are recipes (platform/render.h's
// TextureKind), the props are boxes and cylinders.
//
// Dressing adds only drawn objects (static, no colliders): what the player and the
// monster bump into stays what the map builder made.

#include <cstdint>

#include "platform/math.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace station_look {

// --- materials
Material Wall();       // bolted panels, grime and wear by world position
Material Floor();      // diamond-plate walkways and open grating
Material Ceiling();    // ceiling tiles with vent grilles
Material DoorPanel();  // steel plate with hazard bands
Material Grille();     // a vent's cover
Material Locker();
Material Console();
Material Crate();
Material Glow(Color c, float strength);
// Light scattered round something bright (drawn at the top effects quality only).
Material Halo(Color c, float strength);
// A console screen glowing in its own pattern of text and traces.
Material Screen(Color tint, uint32_t seed = 1);
Material Pipe();
// A lost little crewmate (a page) or the crewmate to rescue: their own colour, a faint
// glow to be found by in the dark, the visor catching the flashlight.
Material CrewmateBody(Color c);

// --- props, added under `parent`; `floorAt` is the cell's centre on the floor
// A console: a cabinet (the map builder's collider box), a sloped desk with a glowing
// screen, a row of lit keys, and a back riser with a second small screen. It faces
// `yawDegrees` (0: +z).
void DressConsole(Transform& parent, Vec3 floorAt, float cell, float height, float yawDegrees, uint32_t variant);
// A stack of cargo crates of two sizes, turned a little, with a strap.
void DressCrates(Transform& parent, Vec3 floorAt, float cell, float height, uint32_t variant);
// A ceiling lamp's fixture: a dark housing, a glowing diffuser, a wire cage; `at` is
// the fixture's top centre (under the ceiling).
void DressLamp(Transform& parent, Vec3 at, Color color);
// Pipes, a cable tray and brackets along one long side of a floor rectangle, under the
// ceiling at `ceilingY`; `center` and `size` are the rectangle's (x, z).
void DressCeiling(Transform& parent, Vec3 center, Vec3 size, float ceilingY, uint32_t variant);

// The way a prop in a cell beside walls should face: away from the nearest wall.
// `wallAt(dx, dz)` says whether the neighbouring cell that way (in world x and z) is a wall.
template <class WallAt>
float FacingAwayFromWalls(WallAt&& wallAt) {
  if (wallAt(0, 1)) return 180;  // wall to the north: face south
  if (wallAt(0, -1)) return 0;
  if (wallAt(1, 0)) return 270;  // wall to the east: face west
  if (wallAt(-1, 0)) return 90;
  return 0;
}

}  // namespace station_look
