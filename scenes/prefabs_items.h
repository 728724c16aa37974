#pragma once
// The things a map puts in its cells, one prefab each: the volume the player walks
// into, the sound, what is seen, and the component that is the same in every game.
// What a match adds on top (a battery's pickup, a leak's hurt, a doorway's `DoorTrigger`
// and its panels' `Door`s) the caller adds to the objects a prefab returns, so a match
// of another kind builds the same items with its own components. docs/maps.md says which character
// makes which item.
//
// `at` is the cell's centre on the floor and `cell` its side (the map's scale), both in
// world units; `index` numbers the item among its kind in reading order, from 1.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/math.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "world/sight.h"

// Physics layers the maps use.
namespace map_layers {
// Trigger volumes the monster's sight ray and the flashlight's beam pass through.
inline constexpr int kTriggers = sight::kPassLayer;
}  // namespace map_layers

// A trigger volume on the layer the monster's sight passes through.
BoxCollider& AddTriggerVolume(GameObject& go, Vec3 size, Vec3 center = {});
// A sound that waits to be played; spatial ones fade out between 20 and 400 units.
AudioSource& AddItemSound(GameObject& go, ClipId clip, float volume, bool spatial, bool loop = false);
// A static box of the level's geometry, solid unless `collider` is off.
GameObject& MakeStaticBox(std::string name, Transform& parent, Vec3 center, Vec3 size, const Material& material,
                          bool collider = true);

// A doorway's objects before a match gives them their components: the trigger volume
// with the sliding sound, and one panel per door cell, solid and off the navmesh's
// floor, its local y 0 when closed.
struct DoorwayObjects {
  Ref<GameObject> root;
  std::vector<Ref<GameObject>> panels;
};
// `center` is the middle of the run at half the wall height; `triggerSize` spans the
// doorway and its approaches; each panel stands at its cell's centre at that height.
DoorwayObjects MakeDoorway(Transform& parent, int index, Vec3 center, Vec3 triggerSize,
                           std::span<const Vec3> panelCenters, Vec3 panelSize);

GameObject& MakePageSpot(Transform& parent, int index, Vec3 at);
// A page: the lost little crewmate of its colour, crying, with the `Page` it is.
GameObject& MakePage(Transform& parent, int index, Vec3 at);
GameObject& MakeWalkPoint(Transform& parent, int index, Vec3 at);
// A vent with its cover (its first child, which hiding opens).
GameObject& MakeVent(Transform& parent, int index, Vec3 at, float cell);
// A locker: a hiding spot that is not a vent.
GameObject& MakeLocker(Transform& parent, int index, Vec3 at, float cell);
// The battery's volume and glowing cell; a match adds what it gives.
GameObject& MakeBattery(Transform& parent, int index, Vec3 at);
// A leak of coolant; a match adds what it does to whoever stands in it.
GameObject& MakeDamageVolume(Transform& parent, int index, Vec3 at, float cell);
// A screamer, silent and disarmed: a door trigger switches its sound on, the level's
// spawner arms it.
GameObject& MakeScreamer(Transform& parent, int index, Vec3 at);
// A light or a door switch (an `AreaTrigger` of that type; switches count together);
// the caller gives it the lights or the doors it drives and its time.
GameObject& MakeLightSwitch(Transform& parent, int index, Vec3 at, float cell);
GameObject& MakeDoorSwitch(Transform& parent, int index, Vec3 at, float cell);
GameObject& MakeCrewmate(Transform& parent, Vec3 at);
GameObject& MakeMonsterSpawn(Vec3 at);
// A console or a stack of crates, solid and chest high; `variant` picks which and
// dresses it, `yawDegrees` turns a console.
GameObject& MakeProp(Transform& parent, Vec3 at, float cell, uint32_t variant, float yawDegrees);
// Whether a prop of `variant` is a console (else crates).
bool PropIsConsole(uint32_t variant);
