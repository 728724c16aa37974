/*
 * Builds the objects that a map places in its cells. Each builder makes a root object at a world
 * position, hangs what is seen on it as child primitives in local coordinates, and adds the
 * trigger volume, sound and components that the item needs before returning it. The file-local
 * helpers hold what related items share: hiding spots go through one, light and door switches
 * through another. The roots keep their default scale, so volume sizes and child offsets can be
 * given in world units. Props differ: a static solid body under the root, then dressing that
 * depends on the variant.
 */
#include "scenes/prefabs_items.h"

#include <string>

#include "platform/navigation.h"
#include "scenes/look.h"
#include "world/area_trigger.h"
#include "world/crewmate.h"
#include "world/page.h"
#include "world/random_screamer.h"
#include "world/vent.h"
#include "world/walk_point.h"

namespace {

// The station's look (scenes/look.h).
namespace look = station_look;

// The position is set in world space after parenting, so `at` holds wherever the parent stands.
GameObject& Item(std::string name, Transform& parent, Vec3 at) {
  GameObject& go = GameObject::Create(std::move(name), &parent);
  go.transform().SetPosition(at);
  return go;
}

// Vents and lockers both get the tag "Vent", so the tag alone does not tell them apart;
// `Vent::IsVent` does. The volume is centred 7 up because both callers pass a height of 14, which
// puts its bottom on the floor.
GameObject& Hideout(std::string name, Transform& parent, Vec3 at, Vec3 volume) {
  GameObject& go = Item(std::move(name), parent, at);
  go.SetTag("Vent");
  AddTriggerVolume(go, volume, {0, 7, 0});
  return go;
}

void AddVent(GameObject& go, bool isVent) {
  auto& vent = go.AddComponent<Vent>();
  vent.Offset = {0, 6, 0};
  vent.IsVent = isVent;
}

// Any type other than Light is named and coloured as a door switch. The volume is 1.5 cells wide
// and so reaches a quarter of a cell into the neighbours: with a cell of 20 it is 30 wide, 5 past
// each side.
GameObject& Switch(Transform& parent, int index, Vec3 at, float cell, AreaTriggerType type) {
  const bool lights = type == AreaTriggerType::Light;
  GameObject& go = Item((lights ? "LightSwitch " : "DoorSwitch ") + std::to_string(index), parent, at);
  AddTriggerVolume(go, {cell * 1.5f, 14, cell * 1.5f}, {0, 7, 0});
  GameObject& panel = CreatePrimitive(
      MeshKind::Box, "Panel", look::Glow(lights ? Color{0.9f, 0.75f, 0.2f, 1} : Color{0.2f, 0.6f, 0.9f, 1}, 0.5f),
      &go.transform());
  panel.transform().SetLocalPosition({0, 9, 0});
  panel.transform().SetLocalScale({2.5f, 3.5f, 2.5f});
  go.AddComponent<AreaTrigger>().Type = type;
  return go;
}

}  // namespace

// The layer is set on the whole object, not just on this box, so solid colliders belong on child
// objects, as the door panels do. `size` and `center` are relative to the object.
BoxCollider& AddTriggerVolume(GameObject& go, Vec3 size, Vec3 center) {
  go.SetLayer(map_layers::kTriggers);
  auto& box = go.AddComponent<BoxCollider>();
  box.SetIsTrigger(true);
  box.SetSize(size);
  box.SetCenter(center);
  return box;
}

// Play on awake is turned off so that nothing sounds while the level is being built. The distances
// matter only to a spatial source and are left alone otherwise.
AudioSource& AddItemSound(GameObject& go, ClipId clip, float volume, bool spatial, bool loop) {
  auto& src = go.AddComponent<AudioSource>();
  src.SetClip(AudioClips::Get(clip));
  src.SetVolume(volume);
  src.SetSpatial(spatial);
  src.SetLoop(loop);
  src.SetPlayOnAwake(false);
  if (spatial) src.SetDistances(20, 400);
  return src;
}

// The box gets its size from the transform's scale, and the collider is given none of its own.
// Anything parented to the returned object would be stretched by that scale too.
GameObject& MakeStaticBox(std::string name, Transform& parent, Vec3 center, Vec3 size, const Material& material,
                          bool collider) {
  GameObject& go = CreatePrimitive(MeshKind::Box, std::move(name), material, &parent);
  go.transform().SetPosition(center);
  go.transform().SetLocalScale(size);
  go.GetComponent<MeshRenderer>()->SetStatic(true);
  if (collider) go.AddComponent<BoxCollider>();
  return go;
}

// The root stands at mid-height rather than on the floor, so its volume needs no upward offset.
// Panel centres are world positions; a panel at the root's height ends up at local y 0, the closed
// position. `panels` keeps the order of `panelCenters`.
DoorwayObjects MakeDoorway(Transform& parent, int index, Vec3 center, Vec3 triggerSize,
                           std::span<const Vec3> panelCenters, Vec3 panelSize) {
  GameObject& go = Item("Doorway " + std::to_string(index), parent, center);
  AddTriggerVolume(go, triggerSize);
  AddItemSound(go, ClipId::DoorSlide, 0.8f, /*spatial=*/true);
  DoorwayObjects out;
  out.root = go;
  const Material panelLook = look::DoorPanel();
  for (const Vec3& at : panelCenters) {
    GameObject& panel = CreatePrimitive(MeshKind::Box, "Panel", panelLook, &go.transform());
    panel.transform().SetPosition(at);
    panel.transform().SetLocalScale(panelSize);
    // The panel's own collider blocks the way, while the root's box is only a trigger.
    panel.AddComponent<BoxCollider>();
    // The monster walks through once a door is open; the panel is not floor.
    panel.AddComponent<NavMeshModifier>();
    out.panels.push_back(panel);
  }
  return out;
}

GameObject& MakePageSpot(Transform& parent, int index, Vec3 at) {
  return Item("Spot " + std::to_string(index), parent, at);
}

GameObject& MakePage(Transform& parent, int index, Vec3 at) {
  GameObject& go = GameObject::Create("Page " + std::to_string(index), &parent);
  go.SetTag("Page");
  go.AddComponent<Page>().Id = index;
  go.transform().SetPosition(at);
  AddTriggerVolume(go, {12, 14, 12}, {0, 7, 0});
  AddItemSound(go, ClipId::CrewmateCry, 0.7f, /*spatial=*/true);
  // The lost little crewmate: what the player sees and what goes when it is picked up.
  static constexpr Color kColors[] = {{0.9f, 0.2f, 0.2f, 1},    {0.2f, 0.5f, 0.95f, 1}, {0.2f, 0.8f, 0.3f, 1},
                                      {0.95f, 0.85f, 0.2f, 1},  {0.95f, 0.5f, 0.1f, 1}, {0.7f, 0.3f, 0.9f, 1},
                                      {0.95f, 0.95f, 0.95f, 1}, {0.3f, 0.9f, 0.9f, 1}};
  // Colours repeat after eight pages: index 1 takes kColors[1], index 8 wraps to kColors[0] and
  // index 9 is back at kColors[1]. The index must not be negative.
  const Color color = kColors[index % 8];
  GameObject& body = CreatePrimitive(MeshKind::Crewmate, "Crewmate", look::CrewmateBody(color), &go.transform());
  body.transform().SetLocalPosition({0, 2, 0});
  body.transform().SetLocalScale({2, 2, 2});
  return go;
}

// One marker carries both components, so the two kinds of walk point share a position.
GameObject& MakeWalkPoint(Transform& parent, int index, Vec3 at) {
  GameObject& marker = Item("WalkPoint " + std::to_string(index), parent, at);
  marker.AddComponent<WalkPoint>();
  marker.AddComponent<EnemyWalkPoint>();
  return marker;
}

GameObject& MakeVent(Transform& parent, int index, Vec3 at, float cell) {
  GameObject& go = Hideout("Vent " + std::to_string(index), parent, at, {cell, 14, cell});
  // The cover is the vent's first child: hiding opens it.
  GameObject& cover = CreatePrimitive(MeshKind::Box, "Cover", look::Grille(), &go.transform());
  // Half of the 0.8 thickness, so the cover lies on the floor.
  cover.transform().SetLocalPosition({0, 0.4f, 0});
  cover.transform().SetLocalScale({cell * 0.7f, 0.8f, cell * 0.7f});
  AddVent(go, /*isVent=*/true);
  return go;
}

// The volume is wider than the body so that the player can be in it while standing beside the
// locker: with a cell of 10 it is 14 wide against 6, which leaves 4 on each side.
GameObject& MakeLocker(Transform& parent, int index, Vec3 at, float cell) {
  GameObject& go = Hideout("Locker " + std::to_string(index), parent, at, {cell * 1.4f, 14, cell * 1.4f});
  GameObject& body = CreatePrimitive(MeshKind::Box, "Locker", look::Locker(), &go.transform());
  body.transform().SetLocalPosition({0, 11, 0});
  body.transform().SetLocalScale({cell * 0.6f, 22, cell * 0.6f});
  AddVent(go, /*isVent=*/false);
  return go;
}

GameObject& MakeBattery(Transform& parent, int index, Vec3 at) {
  GameObject& go = Item("Battery " + std::to_string(index), parent, at);
  AddTriggerVolume(go, {10, 12, 10}, {0, 6, 0});
  GameObject& cell =
      CreatePrimitive(MeshKind::Cylinder, "Cell", look::Glow({0.5f, 0.95f, 0.3f, 1}, 0.6f), &go.transform());
  cell.transform().SetLocalPosition({0, 1.5f, 0});
  cell.transform().SetLocalScale({1.2f, 1.5f, 1.2f});
  return go;
}

// The volume fills the whole cell, but the stain covers only 0.9 of it. With a cell of 20, the
// volume reaches 1 unit past the stain on each side.
GameObject& MakeDamageVolume(Transform& parent, int index, Vec3 at, float cell) {
  GameObject& go = Item("DamageZone " + std::to_string(index), parent, at);
  AddTriggerVolume(go, {cell, 14, cell}, {0, 7, 0});
  // Leaking coolant: a faint red stain that shows in the dark.
  GameObject& stain =
      CreatePrimitive(MeshKind::Box, "Leak", look::Glow({0.30f, 0.03f, 0.02f, 1}, 0.3f), &go.transform());
  stain.transform().SetLocalPosition({0, 0.05f, 0});
  stain.transform().SetLocalScale({cell * 0.9f, 0.1f, cell * 0.9f});
  return go;
}

// It has no trigger volume of its own, since a door trigger sets it off. The sound source and the
// `RandomScreamer` are switched off separately, so arming one does not enable the other.
GameObject& MakeScreamer(Transform& parent, int index, Vec3 at) {
  GameObject& go = Item("Screamer " + std::to_string(index), parent, at);
  auto& source = AddItemSound(go, ClipId::Scream, 1.0f, /*spatial=*/true);
  source.SetEnabled(false);  // the door trigger switches it on when it fires
  GameObject& figure =
      CreatePrimitive(MeshKind::Crewmate, "Figure", look::Glow({0.45f, 0.02f, 0.02f, 1}, 0.4f), &go.transform());
  figure.transform().SetLocalPosition({0, 7, 0});
  figure.transform().SetLocalScale({7, 7, 7});
  // Disarmed: the level's spawner arms the few that may fire this match.
  go.AddComponent<RandomScreamer>().IsActive = false;
  return go;
}

GameObject& MakeLightSwitch(Transform& parent, int index, Vec3 at, float cell) {
  return Switch(parent, index, at, cell, AreaTriggerType::Light);
}

GameObject& MakeDoorSwitch(Transform& parent, int index, Vec3 at, float cell) {
  return Switch(parent, index, at, cell, AreaTriggerType::Doors);
}

GameObject& MakeCrewmate(Transform& parent, Vec3 at) {
  GameObject& go = Item("Crewmate", parent, at);
  go.SetTag("Crewmate");
  AddTriggerVolume(go, {16, 14, 16}, {0, 7, 0});
  go.AddComponent<Crewmate>();
  AddItemSound(go, ClipId::CrewmateCry, 0.8f, /*spatial=*/true);
  GameObject& body =
      CreatePrimitive(MeshKind::Crewmate, "Body", look::CrewmateBody({0.3f, 0.85f, 0.9f, 1}), &go.transform());
  body.transform().SetLocalPosition({0, 6, 0});
  body.transform().SetLocalScale({6, 6, 6});
  // `MeshCo` goes on the child that has the mesh; the tag, volume, sound and `Crewmate` stay on
  // the root.
  body.AddComponent<MeshCo>();
  return go;
}

// The only item here made without a parent, so it stands at the top of the scene.
GameObject& MakeMonsterSpawn(Vec3 at) {
  GameObject& marker = GameObject::Create("MonsterSpawn");
  marker.transform().SetPosition(at);
  return marker;
}

// Variants 0, 3, 6 and so on are crates, the other two in every three consoles. MakeProp asks here
// too, so a caller that needs the kind beforehand gets the same answer.
bool PropIsConsole(uint32_t variant) { return variant % 3 != 0; }

GameObject& MakeProp(Transform& parent, Vec3 at, float cell, uint32_t variant, float yawDegrees) {
  const bool console = PropIsConsole(variant);
  GameObject& go = Item(console ? "Console" : "Crates", parent, at);
  const Material bodyLook = console ? look::Console() : look::Crate();
  const float height = console ? 11 : 13;
  // MakeStaticBox takes a world centre, hence `at` plus half the height: 5.5 up for a console, 6.5
  // for crates. The footprint is square and is not turned by the yaw, which goes only to the
  // console's dressing.
  MakeStaticBox("Body", go.transform(), at + Vec3{0, height * 0.5f, 0}, {cell * 0.8f, height, cell * 0.8f}, bodyLook);
  if (console) look::DressConsole(go.transform(), at, cell, height, yawDegrees, variant);
  else look::DressCrates(go.transform(), at, cell, height, variant);
  return go;
}
