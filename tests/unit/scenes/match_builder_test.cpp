// The map builder's single-player match: what it refuses whole, and how it wires the
// monster, the pickups and the placers into the level.

#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/log_sink.h"
#include "platform/ui.h"
#include "player/enemy_behaviour.h"
#include "player/health_slider.h"
#include "player/pickup_battery.h"
#include "scenes/map_builder.h"
#include "scenes/map_format.h"
#include "tests/fixtures/match_fixture.h"
#include "world/pages_random_spawn.h"
#include "world/random_screamer_spawner.h"

namespace {

// The fixture adds nothing to MatchTest; it gives these tests their own suite name. Load, built,
// monster and player are inherited.
class MatchBuilderTest : public MatchTest {};

struct RefusalCase {
  const char* items;  // the [items] layer of a 3-row room
  int pages;
  const char* message;
};

// Each case breaks one rule only. The first has two 'P' for two pages but no 'W'; the second has
// 'M' and 'W' but a single 'P'. The expected message therefore points to one cause.
TEST_F(MatchBuilderTest, AMapThatCannotHoldAMatchIsRefusedWholeWithOneLine) {
  for (const RefusalCase c : {RefusalCase{".@..M.P.P.", 2, "map 'Bad': the monster ('M') has no walk point ('W')"},
                              RefusalCase{".@..M.P.W.", 2, "map 'Bad': 1 page spots ('P') for 2 pages"}}) {
    SCOPED_TRACE(c.message);
    // The items layer starts with an empty row for the top wall. The extra '.' lies over the west
    // wall cell, so the ten characters of c.items line up with the ten floor cells of the middle
    // row.
    const std::string text = std::string(
                                 "[settings]\nname = Bad\n[structure]\n############\n#..........#\n"
                                 "############\n[items]\n\n.") +
                             c.items + "\n";
    MapParseResult parsed = ParseMap(text, "bad.map");
    // The map itself must parse, so that the refusal checked below comes from the builder and not
    // from the parser.
    ASSERT_TRUE(parsed.map) << parsed.error;
    MapBuildOptions options;
    options.singlePlayerMatch = true;
    options.pageCount = c.pages;
    LogCapture log;
    const BuiltMap built = BuildMap(*parsed.map, options);
    Frame();
    EXPECT_TRUE(log.Contains(c.message));
    EXPECT_EQ(log.Count(LogLevel::Error), 1u);
    EXPECT_FALSE(built.player);
    EXPECT_EQ(Find("Level"), nullptr) << "nothing is built";
    EXPECT_EQ(FindWithTag("Player"), nullptr);
    // Without the match the same map builds as a walk.
    options.singlePlayerMatch = false;
    options.pageCount = 0;
    EXPECT_TRUE(BuildMap(*parsed.map, options).player);
    // The next case expects no "Level" object, so the walk built just above has to go first. The
    // frame after Destroy lets the removal take effect.
    for (GameObject* root : SceneManager::GetActiveScene().GetRootGameObjects()) Destroy(*root);
    Frame();
  }
}

TEST_F(MatchBuilderTest, TheDefaultGameWiresTheMonsterPickupsAndPlacers) {
  Load(2);
  ASSERT_TRUE(monster);
  EXPECT_EQ(monster->Player.get(), player);
  EXPECT_FALSE(player->AiController) << "the default game's flashlight hurts nobody";
  EXPECT_EQ(Find("Canvas/UI/MonsterHealth"), nullptr);
  const Vec3 spawn = built.monsterSpawn->position();
  // The position is compared along x with 25 units of slack, which ties the monster to its spawn
  // without asking for the exact point.
  EXPECT_NEAR(monster->transform().position().x, spawn.x, 25);
  ASSERT_EQ(built.batteries.size(), 1u);
  EXPECT_EQ(built.batteries[0]->Player.get(), player);
  ASSERT_EQ(built.damageVolumes.size(), 1u);
  EXPECT_EQ(built.damageVolumes[0]->player.get(), &player->gameObject());
  ASSERT_TRUE(built.pagePlacer);
  // Nine spots for eight pages keeps the rule tested above, that a map needs at least as many
  // spots as pages.
  EXPECT_EQ(built.pagePlacer->Positions.size(), 9u);
  EXPECT_EQ(built.pagePlacer->Pages.size(), 8u);
  ASSERT_TRUE(built.screamerSpawner);
  EXPECT_EQ(built.screamerSpawner->ScreamersCount, 4);
}

TEST_F(MatchBuilderTest, TheHuntGivesTheFlashlightItsMonsterAndAHealthBar) {
  Load(3);
  ASSERT_TRUE(monster);
  EXPECT_EQ(player->AiController.get(), monster);
  GameObject* bar = Find("Canvas/UI/MonsterHealth");
  ASSERT_NE(bar, nullptr);
  HealthSlider* health = bar->GetComponent<HealthSlider>();
  ASSERT_NE(health, nullptr);
  // 30 differs from the slider's maximum of 50, so a bar that stayed full would fail. The frame in
  // between lets the new health reach the slider.
  monster->Health = 30;
  Frame();
  EXPECT_FLOAT_EQ(bar->GetComponent<Slider>()->value(), 30);
  EXPECT_FLOAT_EQ(bar->GetComponent<Slider>()->maxValue, 50);
  EXPECT_EQ(player->pagesCountText.get(), nullptr) << "no page counter in the hunt";
}

TEST_F(MatchBuilderTest, TheStationHoldsAMatch) {
  MapParseResult parsed = LoadMapFile(SPOOKER_SOURCE_DIR "/assets/maps/station.map");
  ASSERT_TRUE(parsed.map) << parsed.error;
  // An empty string means the map is accepted; otherwise the text gives the reason, and the failed
  // comparison prints it.
  EXPECT_EQ(CheckSinglePlayerMatch(*parsed.map, {}), "");
}

}  // namespace
