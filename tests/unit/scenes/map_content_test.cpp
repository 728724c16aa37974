// Every shipped map, built as the game builds it: everything the player or the monster
// must reach is on the navmesh and connected to the player's start, and the controller
// never gets out of the station however it is driven.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/navigation.h"
#include "platform/random.h"
#include "platform/scene.h"
#include "player/first_person_controller.h"
#include "scenes/map_builder.h"
#include "scenes/map_format.h"
#include "tests/fixtures/game_engine_fixture.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> ShippedMaps() {
  std::vector<fs::path> maps;
  for (const auto& entry : fs::directory_iterator(SPOOKER_SOURCE_DIR "/assets/maps"))
    if (entry.path().extension() == ".map") maps.push_back(entry.path());
  std::sort(maps.begin(), maps.end());
  return maps;
}

class MapContentTest : public GameEngineTest, public ::testing::WithParamInterface<fs::path> {
 protected:
  void SetUp() override {
    MapParseResult parsed = LoadMapFile(GetParam());
    ASSERT_TRUE(parsed.map) << parsed.error;
    map = std::move(*parsed.map);
    built = BuildMap(map);
    Frame();
    ASSERT_TRUE(built.navMeshBuilt);
    ASSERT_TRUE(built.player);
  }

  // The map cell under a world position.
  MapCell CellAt(Vec3 p) const {
    const float s = map.settings.scale;
    return {map.rows - 1 - static_cast<int>(std::floor(p.z / s)), static_cast<int>(std::floor(p.x / s))};
  }

  MapData map;
  BuiltMap built;
};

TEST_P(MapContentTest, EverythingToReachIsOnTheNavmeshFromTheStart) {
  const Vec3 start = map.CellCenter(map.playerStart);
  std::vector<std::pair<std::string, MapCell>> targets;
  for (const MapSpot& spot : map.spots) {
    switch (spot.item) {
      case MapItem::WalkPoint: targets.push_back({"walk point", spot.cell}); break;
      case MapItem::Page: targets.push_back({"page spot", spot.cell}); break;
      case MapItem::Battery: targets.push_back({"battery spot", spot.cell}); break;
      case MapItem::Crewmate: targets.push_back({"crewmate", spot.cell}); break;
      default: break;
    }
  }
  ASSERT_FALSE(targets.empty());
  const float s = map.settings.scale;
  for (const auto& [what, cell] : targets) {
    const Vec3 target = map.CellCenter(cell);
    NavMeshHit hit;
    ASSERT_TRUE(NavMesh::SamplePosition(target, hit, s)) << what << " at row " << cell.row << " col " << cell.col;
    NavMeshPath path;
    NavMesh::CalculatePath(start, target, NavMesh::AllAreas, path);
    EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete)
        << what << " at row " << cell.row << " col " << cell.col << " cannot be reached from the start";
    if (!path.corners.empty()) {
      EXPECT_LT(Vec3::Distance(path.corners.back(), target), s)
          << what << " at row " << cell.row << " col " << cell.col;
    }
  }
}

// The stick and the view driven at random for 10,000 frames (doors opened and closed
// with E on the way): the player is always above a walkable cell, never under the floor.
TEST_P(MapContentTest, RandomWalkNeverLeavesTheStation) {
  Transform& player = built.player->transform();
  const KeyCode keys[] = {KeyCode::W, KeyCode::A, KeyCode::S, KeyCode::D};
  bool held[4] = {};
  int outside = 0;
  std::string firstOutside;
  std::set<std::pair<int, int>> visited;
  for (int step = 0; step < 10000; ++step) {
    if (step % 20 == 0) {
      for (int k = 0; k < 4; ++k) {
        const bool want = Random::value() < (k == 0 ? 0.7f : 0.3f);
        if (want != held[k]) InputState::InjectKey(keys[k], want);
        held[k] = want;
      }
    }
    if (step % 7 == 0) InputState::InjectMouseMotion({Random::Range(-60.0f, 60.0f), Random::Range(-10.0f, 10.0f)});
    if (step % 53 == 0) InputState::InjectKey(KeyCode::E, true);
    if (step % 53 == 1) InputState::InjectKey(KeyCode::E, false);
    Frame(0.022);
    const Vec3 p = player.position();
    const MapCell cell = CellAt(p);
    visited.insert({cell.row, cell.col});
    const MapTile tile = map.Tile(cell);
    if (tile == MapTile::Wall || tile == MapTile::Void || p.y < 0) {
      if (outside++ == 0)
        firstOutside = "step " + std::to_string(step) + " at (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                       ", " + std::to_string(p.z) + ")";
    }
  }
  EXPECT_EQ(outside, 0) << "first left the walkable cells at " << firstOutside;
  // A walk that got stuck at the start would prove nothing.
  EXPECT_GT(visited.size(), 40u);
}

INSTANTIATE_TEST_SUITE_P(ShippedMaps, MapContentTest, ::testing::ValuesIn(ShippedMaps()),
                         [](const auto& info) { return info.param.stem().string(); });

}  // namespace
