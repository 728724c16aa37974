// The random choices made as a match starts: the pick itself in its two forms, the
// page placer and the screamer spawner.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/random.h"
#include "tests/fixtures/game_engine_fixture.h"
#include "world/pages_random_spawn.h"
#include "world/random_screamer.h"
#include "world/random_screamer_spawner.h"

namespace {

// Checks the random picking directly on lists of integers, then through the two components that
// use it, which take their lists as fields and do their work on the next frame. Each test
// therefore builds its objects, fills the component, calls Frame() once and reads the result back
// from the same transforms or screamers. The draws come from one shared random state, so tests
// either seed it or assert only what holds for every draw. Positions double as identity: x tells
// which spot a page is on, and z, where it differs, whether the page moved.
class PlacementTest : public GameEngineTest {
 protected:
  // Object i stands at x = i * 10 and is turned i * 10 degrees about y, so spot 3 is at x 30 with
  // a yaw of 30. The caller's z keeps two rows apart.
  std::vector<Ref<Transform>> Objects(const std::string& prefix, int n, float z = 0) {
    std::vector<Ref<Transform>> out;
    for (int i = 0; i < n; ++i) {
      GameObject& go = GameObject::Create(prefix + std::to_string(i));
      go.transform().SetPosition({static_cast<float>(i) * 10, 0, z});
      go.transform().SetRotation(Quat::Euler(0, static_cast<float>(i) * 10, 0));
      out.push_back(go.transform());
    }
    return out;
  }
  std::vector<Ref<RandomScreamer>> Screamers(int n, bool armed) {
    std::vector<Ref<RandomScreamer>> out;
    for (int i = 0; i < n; ++i) {
      auto& s = GameObject::Create("Screamer").AddComponent<RandomScreamer>();
      s.IsActive = armed;
      out.push_back(s);
    }
    return out;
  }
  // Reads the live components through their refs, so the count is right only after the frame in
  // which the spawner ran.
  static int Armed(const std::vector<Ref<RandomScreamer>>& all) {
    return static_cast<int>(std::count_if(all.begin(), all.end(), [](const auto& s) { return s->IsActive; }));
  }
};

// For a list of n the screamers' form gives min(asked, n) and the pages' form min(asked, n - 1),
// neither going below 0. With 3 values and 4 asked that is 3 and 2.
struct PickCase {
  int length;
  int asked;
  int screamerForm;  // how many the screamers' form gives
  int pageForm;      // how many the pages' form gives
};

TEST_F(PlacementTest, PickRandomGivesDistinctElementsAndItsTwoFormsDifferAtTheTop) {
  for (const PickCase c : {PickCase{20, 8, 8, 8}, PickCase{8, 8, 8, 7}, PickCase{3, 4, 3, 2}, PickCase{4, 4, 4, 3},
                           PickCase{5, 0, 0, 0}, PickCase{5, -2, 0, 0}, PickCase{0, 3, 0, 0}, PickCase{1, 1, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << c.length << " values, " << c.asked << " asked");
    std::vector<int> values(static_cast<size_t>(c.length));
    // Each value is its own index, so a repeated element shows up as a set smaller than the pick.
    for (int i = 0; i < c.length; ++i) values[static_cast<size_t>(i)] = i;
    const auto screamers = RandomScreamerSpawner::PickRandom(std::span<const int>(values), c.asked);
    const auto pages = PagesRandomSpawn::PickRandom(std::span<const int>(values), c.asked);
    EXPECT_EQ(static_cast<int>(screamers.size()), c.screamerForm);
    EXPECT_EQ(static_cast<int>(pages.size()), c.pageForm);
    EXPECT_EQ(std::set<int>(screamers.begin(), screamers.end()).size(), screamers.size()) << "distinct";
    EXPECT_EQ(std::set<int>(pages.begin(), pages.end()).size(), pages.size());
  }
}

TEST_F(PlacementTest, TheSameSeedPicksTheSameAndEverySubsetCanComeUp) {
  const std::vector<int> values{0, 1, 2, 3, 4, 5};
  Random::InitState(42);
  const auto a = RandomScreamerSpawner::PickRandom(std::span<const int>(values), 3);
  Random::InitState(42);
  const auto b = RandomScreamerSpawner::PickRandom(std::span<const int>(values), 3);
  EXPECT_EQ(a, b) << "--seed repeats a match";
  std::set<int> firsts;
  // The draws run on from the seed above. An upper bound one too low would leave 5 out, and the
  // set would stop at five values.
  for (int i = 0; i < 200; ++i) firsts.insert(RandomScreamerSpawner::PickRandom(std::span<const int>(values), 1)[0]);
  EXPECT_EQ(firsts.size(), values.size()) << "the last element too";
}

TEST_F(PlacementTest, PagesGoToDistinctSpotsAndOneKeepsItsPlaceWhenSpotsAreNoMore) {
  struct Case {
    int spots, pages, moved;
  };
  for (const Case c : {Case{20, 8, 8}, Case{8, 8, 7}, Case{0, 8, 0}}) {
    SCOPED_TRACE(testing::Message() << c.spots << " spots, " << c.pages << " pages");
    GameObject& go = GameObject::Create("Placer");
    auto& placer = go.AddComponent<PagesRandomSpawn>();
    placer.Positions = Objects("Spot", c.spots, 500);
    placer.Pages = Objects("Page", c.pages, -500);
    Frame();  // placed at creation
    std::set<float> places;
    int moved = 0;
    for (const Ref<Transform>& page : placer.Pages) {
      // Pages start at z -500 and spots lie at 500, so z alone tells a moved page.
      if (page->position().z == 500) {
        ++moved;
        places.insert(page->position().x);
      }
    }
    EXPECT_EQ(moved, c.moved);
    EXPECT_EQ(static_cast<int>(places.size()), moved) << "each to a spot of its own";
    if (c.spots == 8) {
      EXPECT_EQ(placer.Pages[7]->position().z, -500) << "the last page keeps its scene place";
    }
  }
}

// The map builder stands page i on spot i; with as many spots as pages the last page
// stays there, so the others must not be sent to its spot.
TEST_F(PlacementTest, APageThatStaysOnASpotKeepsItToItself) {
  // Seven spots drawn from all eight would leave out spot 7 only one time in eight, so 40 seeds
  // would surely expose a clash with the page that stays.
  for (int seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Random::InitState(seed);
    GameObject& go = GameObject::Create("Placer");
    auto& placer = go.AddComponent<PagesRandomSpawn>();
    placer.Positions = Objects("Spot", 8, 500);
    placer.Pages = Objects("Page", 8, 500);
    Frame();
    std::set<float> places;
    // Pages and spots share z 500 here, so only x can tell them apart. Eight different values mean
    // the seven moved pages fill spots 0 to 6.
    for (const Ref<Transform>& page : placer.Pages) places.insert(page->position().x);
    EXPECT_EQ(places.size(), 8u) << "no two pages on one spot";
    EXPECT_EQ(placer.Pages[7]->position().x, 70) << "the last page keeps its scene place";
    Destroy(go);
  }
}

TEST_F(PlacementTest, WithoutTheFullTransformAPageKeepsItsHeightButTakesTheRotation) {
  GameObject& go = GameObject::Create("Placer");
  auto& placer = go.AddComponent<PagesRandomSpawn>();
  placer.FullTransform = false;
  placer.Positions = Objects("Spot", 3, 500);
  // Raised to 40 while the page is at 7, so a copied height would show.
  for (const Ref<Transform>& spot : placer.Positions) spot->SetPosition(spot->position() + Vec3{0, 40, 0});
  placer.Pages = Objects("Page", 1, -500);
  placer.Pages[0]->SetPosition({0, 7, -500});
  Frame();
  const Transform& page = *placer.Pages[0];
  EXPECT_EQ(page.position().y, 7);
  EXPECT_EQ(page.position().z, 500);
  // The pick is random, so the spot is recognised by its x, which is unique in the row.
  const auto spot = std::find_if(placer.Positions.begin(), placer.Positions.end(),
                                 [&](const Ref<Transform>& s) { return s->position().x == page.position().x; });
  ASSERT_NE(spot, placer.Positions.end());
  EXPECT_LT(Quat::Angle(page.rotation(), (*spot)->rotation()), 0.01f);
}

// Outside practice the armed count is min(screamers, count); with practice on it is 0 whatever the
// count.
struct SpawnerCase {
  int screamers;
  int count;
  int practice;
  int armed;
};

TEST_F(PlacementTest, TheSpawnerArmsItsCountAndPracticeArmsNone) {
  for (const SpawnerCase c : {SpawnerCase{6, 4, 0, 4}, SpawnerCase{3, 4, 0, 3}, SpawnerCase{4, 4, 0, 4},
                              SpawnerCase{5, 0, 0, 0}, SpawnerCase{5, 4, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << c.screamers << " screamers, count " << c.count << ", practice " << c.practice);
    // Set for every case, before the spawner exists, so no case inherits the previous one's
    // setting.
    prefs.SetInt("Practice", c.practice);
    // Built armed, as an older scene left them: the spawner decides.
    const std::vector<Ref<RandomScreamer>> all = Screamers(c.screamers, true);
    auto& spawner = GameObject::Create("Spawner").AddComponent<RandomScreamerSpawner>();
    spawner.Screamers = all;
    spawner.ScreamersCount = c.count;
    Frame();
    // All start armed, so this also proves disarming: with six screamers and a count of 4, two
    // must have been switched off.
    EXPECT_EQ(Armed(all), c.armed);
  }
}

}  // namespace
