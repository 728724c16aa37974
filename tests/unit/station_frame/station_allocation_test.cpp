// The station as the game plays it (physics, navigation, the renderer's stand-in, audio,
// controls, widgets and every component of the map), with the player walking its
// corridors and turning: once it has settled, a frame does not touch the heap.

#include <gtest/gtest.h>

#include "engine/runtime/input_state.h"
#include "platform/input.h"
#include "platform/scene.h"
#include "scenes/map_builder.h"
#include "tests/fixtures/counting_allocator.h"
#include "tests/fixtures/headless_game.h"

namespace {

TEST(StationFrame, ASteadyFrameWithThePlayerWalkingDoesNotAllocate) {
  HeadlessGame game(5);
  BuiltMap built;
  game.engine->SetBuildList({{"GameMode", [&](Scene&) { built = BuildMapFromAssets("station.map"); }}});
  ASSERT_TRUE(game.engine->StartAt(0));
  game.engine->Tick(0.022);
  ASSERT_EQ(SceneManager::GetActiveScene().name(), "GameMode");

  // The stick held forward (W) and the view turning now and then, at the game's 45 fps.
  InputState::InjectKey(KeyCode::W, true);
  const auto frame = [&](int i) {
    InputState::InjectMouseMotion(i % 90 < 20 ? Vec2{9, 0} : Vec2{0, 0});
    game.engine->Tick(0.022);
  };
  // Long enough for every list, pool and path buffer to reach its size.
  for (int i = 0; i < 600; ++i) frame(i);

  CountedAllocations counted;
  for (int i = 0; i < 300; ++i) frame(i);
  EXPECT_EQ(counted.Stop(), 0) << "heap allocations in 300 steady frames of the station";
  InputState::InjectKey(KeyCode::W, false);
}

}  // namespace
