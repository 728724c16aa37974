// The map builder on a map small enough to know every object it should make: a room
// and a corridor joined by a two-panel doorway, with one of each thing a map can hold.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/navigation.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "player/first_person_controller.h"
#include "player/player_behaviour.h"
#include "scenes/map_builder.h"
#include "scenes/map_format.h"
#include "tests/fixtures/game_engine_fixture.h"
#include "world/area_trigger.h"
#include "world/door.h"
#include "world/door_trigger.h"
#include "world/glitch_effect.h"
#include "world/light_fade_component.h"
#include "world/map.h"
#include "world/random_screamer.h"
#include "world/sound_manager.h"
#include "world/vent.h"
#include "world/walk_point.h"
#include "world/zone.h"

namespace {

constexpr const char* kSmallMap = R"(
[settings]
name = Test
removeBatteryValue = -2
playerViewRadius = 42

[zones]
m = Medbay

[lights]
f = flicker min 0.1 max 1 smoothing 3 range 50 color #c8d8ff
a = fixed intensity 1.5 range 60 color #ffffff
s = fixed intensity 1 range 40 color #ffffff switched

[structure]
#########
#.......#
#.......#
####DD###
#.......#
#.......#
#########

[items]
.........
..S..T.V.
.........
.........
.P..L..H.
..@.W.O..

[zone map]

.mmmmmmm.
.mmmmmmm.

[light map]

.a.....f.


.....s...
)";

class MapBuilderTest : public GameEngineTest {
 protected:
  MapData Parse(const char* text) {
    MapParseResult parsed = ParseMap(text, "small.map");
    EXPECT_TRUE(parsed.map) << parsed.error;
    return parsed.map ? *parsed.map : MapData{};
  }
};

TEST_F(MapBuilderTest, MakesWhatTheMapSaysAndWiresItTogether) {
  const MapData map = Parse(kSmallMap);
  const BuiltMap built = BuildMap(map);
  Frame();

  EXPECT_TRUE(built.navMeshBuilt);
  ASSERT_TRUE(built.player);
  ASSERT_TRUE(built.playerBehaviour);
  // The player stands on the start cell, the per-scene values applied.
  const Vec3 start = map.CellCenter(map.playerStart);
  EXPECT_NEAR(built.player->transform().position().x, start.x, 0.01f);
  EXPECT_NEAR(built.player->transform().position().z, start.z, 0.01f);
  EXPECT_FLOAT_EQ(built.playerBehaviour->removeBatteryValue, -2);
  EXPECT_FLOAT_EQ(built.playerBehaviour->_viewRadius, 42);
  EXPECT_FLOAT_EQ(built.playerBehaviour->batteryMax, 100) << "values the map leaves alone keep their defaults";

  // One doorway, two panels, one trigger that knows the player and its screamer.
  ASSERT_EQ(built.doorways.size(), 1u);
  const DoorTrigger* trigger = built.doorways[0].trigger.get();
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->Doors.size(), 2u);
  EXPECT_EQ(trigger->Player.get(), built.playerBehaviour.get());
  EXPECT_EQ(trigger->PlayerFPC.get(), built.controller.get());
  EXPECT_EQ(trigger->gameObject().layer(), map_layers::kTriggers);
  ASSERT_EQ(trigger->TriggeredObjects.size(), 1u);
  const RandomScreamer* screamer = trigger->TriggeredObjects[0].get();
  ASSERT_NE(screamer, nullptr);
  EXPECT_FALSE(screamer->gameObject().activeSelf()) << "the trigger hides its screamers at its first frame";
  for (const Ref<Door>& d : trigger->Doors) {
    ASSERT_TRUE(d);
    EXPECT_NE(d->GetComponent<NavMeshModifier>(), nullptr) << "a panel is not floor";
  }

  // Vent and locker are both hiding spots; only the vent has a cover.
  std::vector<GameObject*> spots = FindGameObjectsWithTag("Vent");
  ASSERT_EQ(spots.size(), 2u);
  EXPECT_TRUE(spots[0]->GetComponent<Vent>()->IsVent);
  EXPECT_TRUE(spots[0]->GetComponent<Vent>()->VentObject);
  EXPECT_FALSE(spots[1]->GetComponent<Vent>()->IsVent);

  // The prop stands in the room, off the navmesh.
  const std::vector<MapCell> props = map.Spots(MapItem::Prop);
  ASSERT_EQ(props.size(), 1u);
  NavMeshHit onProp;
  EXPECT_FALSE(NavMesh::SamplePosition(map.CellCenter(props[0]), onProp, 2.0f)) << "nobody walks through a prop";
  NavMeshHit beside;
  EXPECT_TRUE(NavMesh::SamplePosition(map.CellCenter({2, 5}), beside, 2.0f));
  EXPECT_TRUE(Find("Console") || Find("Crates"));

  EXPECT_EQ(built.pageSpots.size(), 1u);
  ASSERT_EQ(built.pages.size(), 1u) << "no more pages than spots";
  EXPECT_TRUE(built.pages[0]->CompareTag("Page"));
  ASSERT_EQ(built.walkPoints.size(), 1u);
  EXPECT_NE(built.walkPoints[0]->GetComponent<WalkPoint>(), nullptr);
  EXPECT_NE(built.walkPoints[0]->GetComponent<EnemyWalkPoint>(), nullptr);

  const std::vector<Zone*> zones = FindObjectsOfType<Zone>();
  ASSERT_EQ(zones.size(), 1u);
  EXPECT_EQ(zones[0]->ZoneName, "Medbay");

  // The fixed lamp and the flickering tube.
  const std::vector<Light*> lights = FindObjectsOfType<Light>();
  const std::vector<LightFadeComponent*> fades = FindObjectsOfType<LightFadeComponent>();
  EXPECT_EQ(lights.size(), 3u) << "two lamps and the flashlight; the switched lamp starts off";
  ASSERT_EQ(fades.size(), 1u);
  EXPECT_EQ(fades[0]->smoothing, 3);
  EXPECT_FLOAT_EQ(fades[0]->minIntensity, 0.1f);

  // The switches: the light switch drives the switched lamp near it, the door switch
  // the doorway's panels; both use the player's prompt and controller.
  ASSERT_EQ(built.switches.size(), 2u);
  const AreaTrigger* lightSwitch = built.switches[0].get();
  const AreaTrigger* doorSwitch = built.switches[1].get();
  EXPECT_EQ(lightSwitch->Type, AreaTriggerType::Light);
  ASSERT_EQ(lightSwitch->Lights.size(), 1u);
  EXPECT_FALSE(lightSwitch->Lights[0]->activeSelf());
  EXPECT_EQ(doorSwitch->Type, AreaTriggerType::Doors);
  EXPECT_EQ(doorSwitch->Doors.size(), 2u);
  EXPECT_EQ(doorSwitch->FPSController.get(), built.controller.get());
  EXPECT_TRUE(doorSwitch->pickUpUI);

  // The level's sound player and its drone; the glitch waits for a damage volume.
  ASSERT_TRUE(SoundManager::instance);
  GameObject* drone = Find("Map Sound");
  ASSERT_NE(drone, nullptr);
  EXPECT_TRUE(drone->GetComponent<AudioSource>()->isPlaying());
  EXPECT_TRUE(drone->GetComponent<AudioSource>()->loop());
  GameObject* camera = Find("Player/Main Camera");
  ASSERT_NE(camera, nullptr);
  ASSERT_NE(camera->GetComponent<GlitchEffect>(), nullptr);
  EXPECT_FALSE(camera->GetComponent<GlitchEffect>()->enabled());
  GameObject* minimap = Find("MapPanel");
  ASSERT_NE(minimap, nullptr);
  EXPECT_NE(minimap->GetComponent<Map>(), nullptr);
  EXPECT_FALSE(minimap->activeSelf()) << "the minimap is off unless the preference turns it on";
}

TEST_F(MapBuilderTest, AMapThatDoesNotLoadIsLoggedWithItsPlaceAndBuildsNothing) {
  LogCapture log;
  const BuiltMap built = BuildMapFromAssets("no-such-map.map");
  Frame();
  EXPECT_FALSE(built.player);
  EXPECT_EQ(FindWithTag("Player"), nullptr);
  EXPECT_TRUE(log.Contains("no-such-map.map:1:1"));
}

TEST_F(MapBuilderTest, SceneViewsGetIdsInTheOrderTheBuilderMakesThem) {
  SceneViewIds ids;
  std::vector<int> got;
  for (const char* name : {"Spawner", "Pages", "Door"}) got.push_back(ids.Add(GameObject::Create(name)).viewId());
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ids.issued(), 3);
}

}  // namespace
