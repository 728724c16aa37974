// The station's acoustics in small headless scenes: the reverb follows the zones the
// player stands in, walls muffle the sources behind them, the heartbeat rises as the
// monster nears, and distant noises come now and then from far off.

#include <gtest/gtest.h>

#include "platform/audio.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "player/player_behaviour.h"
#include "tests/fixtures/headless_game.h"
#include "world/heartbeat.h"
#include "world/zone.h"
#include "world/zone_reverb.h"

namespace {

// Builds zones, a player and sources by hand and steps the engine in ticks of 0.02 s, so results
// depend on frame counts and not on the real clock.
class AcousticsTest : public ::testing::Test {
 protected:
  void Frame() { game.engine->Tick(0.02); }
  void Seconds(float s) {
    // 1.5 s is 75 frames; a part of a frame is dropped.
    for (int i = 0; i < static_cast<int>(s / 0.02f); ++i) Frame();
  }

  // A zone's trigger volume of `size` (x, z) at `at`, as the map builder makes them.
  Zone& MakeZone(Vec3 at, Vec3 size) {
    GameObject& go = GameObject::Create("Zone");
    go.transform().SetPosition(at);
    go.SetLayer(11);
    auto& box = go.AddComponent<BoxCollider>();
    box.SetIsTrigger(true);
    // The height is fixed at 40 and size.y is ignored. Centred at y 20, the box reaches from 0 to
    // 40, around a player standing at y 2.
    box.SetSize({size.x, 40, size.z});
    return go.AddComponent<Zone>();
  }

  // The camera hangs under the player at no offset, so the ears and the body share one position.
  ZoneReverb& MakePlayer(Vec3 at) {
    GameObject& eyes = GameObject::Create("Main Camera");
    eyes.SetTag("MainCamera");
    eyes.AddComponent<Camera>();
    GameObject& go = GameObject::Create("Player");
    go.SetTag("Player");
    go.transform().SetPosition(at);
    auto& cc = go.AddComponent<CharacterController>();
    cc.SetRadius(1);
    cc.SetHeight(4);
    eyes.transform().SetParent(&go.transform(), false);
    return go.AddComponent<ZoneReverb>();
  }

  HeadlessGame game{5};
};

TEST_F(AcousticsTest, TheReverbIsTheRoomsInsideAZoneAndTheCorridorsOutside) {
  GameObject::Create("ZoneText").AddComponent<Text>();
  MakeZone({0, 20, 0}, {40, 0, 40});      // a small room: 1,600 square units
  // 120 by 100 is 12,000 square units, over seven times the first, so the two zones get different
  // presets.
  MakeZone({500, 20, 0}, {120, 0, 100});  // a large one
  ZoneReverb& ears = MakePlayer({250, 2, 0});
  // Cleared first, so that the corridor preset seen after one frame must come from the component.
  AudioListener::SetReverb(ReverbPreset::None);
  Frame();
  EXPECT_EQ(AudioListener::reverb(), ReverbPreset::Corridor) << "the game starts in the corridors";

  struct Step {
    Vec3 at;
    ReverbPreset expected;
  };
  // The corridor lies between the two rooms, so both entering and leaving are tried for each size.
  for (const Step& s : {Step{{0, 2, 0}, ReverbPreset::SmallRoom}, Step{{250, 2, 0}, ReverbPreset::Corridor},
                        Step{{500, 2, 0}, ReverbPreset::Room}, Step{{250, 2, 0}, ReverbPreset::Corridor}}) {
    ears.transform().SetPosition(s.at);
    Frame();
    Frame();
    EXPECT_EQ(AudioListener::reverb(), s.expected) << "at x " << s.at.x;
  }
  // Every entry must be matched by an exit; a leftover count would keep the player in a room for
  // good.
  EXPECT_EQ(ears.zonesInside(), 0);

  // Two zones of one room overlap at their seam: leaving one of them is not leaving.
  MakeZone({520, 20, 60}, {40, 0, 40});
  // The large zone covers z -50 to 50 and the new one z 40 to 80, so z 45 is in both. Going back
  // to z 0 leaves the small one alone, and the large room's preset must hold.
  ears.transform().SetPosition({520, 2, 45});
  Frame();
  Frame();
  EXPECT_EQ(ears.zonesInside(), 2);
  ears.transform().SetPosition({500, 2, 0});
  Frame();
  Frame();
  EXPECT_EQ(AudioListener::reverb(), ReverbPreset::Room);
  Destroy(ears.gameObject());
  Frame();
  EXPECT_EQ(AudioListener::reverb(), ReverbPreset::None) << "the next scene starts dry";
}

TEST_F(AcousticsTest, AWallBetweenMufflesASourceAndOpeningItClearsTheSound) {
  MakePlayer({0, 2, 0});
  GameObject& door = GameObject::Create("Door");
  door.transform().SetPosition({0, 5, 30});
  // The slab spans x -20 to 20 and y -5 to 15 at z 30. The line from the ears to the source behind
  // crosses it at y 3.5, while the line to the one beside runs along x and misses it.
  door.AddComponent<BoxCollider>().SetSize({40, 20, 2});
  GameObject& behind = GameObject::Create("Behind");
  behind.transform().SetPosition({0, 5, 60});
  AudioSource& muffled = behind.AddComponent<AudioSource>();
  GameObject& beside = GameObject::Create("Beside");
  beside.transform().SetPosition({50, 5, 0});
  AudioSource& open = beside.AddComponent<AudioSource>();
  for (AudioSource* s : {&muffled, &open}) {
    s->SetClip(AudioClips::Get(ClipId::AmbientDrone));
    s->SetSpatial(true);
    s->SetLoop(true);
    s->Play();
  }
  Seconds(3);
  EXPECT_FLOAT_EQ(muffled.occlusion(), 1.0f);
  EXPECT_FLOAT_EQ(open.occlusion(), 0.0f);

  // An inactive object takes its collider out of the way, and one second must be enough for the
  // sound to clear completely.
  door.SetActive(false);  // the door slides open
  Seconds(1);
  EXPECT_FLOAT_EQ(muffled.occlusion(), 0.0f) << "heard clearly through the open door";
}

TEST_F(AcousticsTest, TheHeartbeatQuickensAsTheMonsterNearsAndLowHealthShowsOnTheScreen) {
  GameObject& eyes = GameObject::Create("Main Camera");
  PostProcessing& post = eyes.AddComponent<PostProcessing>();
  Heartbeat& heart = eyes.AddComponent<Heartbeat>();
  GameObject& player = GameObject::Create("Player");
  PlayerBehaviour& vitals = player.AddComponent<PlayerBehaviour>();
  heart.vitals = vitals;
  Seconds(1.5f);
  EXPECT_FLOAT_EQ(heart.fear(), 0.0f) << "no monster, nothing to fear";

  GameObject& monster = GameObject::Create("Monster");
  // A bare object with a tag: no monster behaviour is needed for the heart to react to it.
  monster.SetTag("Spooker");
  std::vector<float> rates;
  // Ordered from far to near, because the loop below compares each rate with the one before. Each
  // distance is held for 75 frames before the rate is read.
  for (float distance : {400.0f, 200.0f, 100.0f, 20.0f}) {
    monster.transform().SetPosition({distance, 0, 0});
    Seconds(1.5f);
    rates.push_back(heart.rate());
  }
  EXPECT_LE(rates[0], heart.restRate + 0.1f) << "out of hearing, the resting rate";
  for (size_t i = 1; i < rates.size(); ++i) EXPECT_GT(rates[i], rates[i - 1] + 5) << "step " << i;
  EXPECT_GT(rates.back(), 130);

  // The beats pulse the low-health edge; in good health there is none to see.
  float strongest = 0;
  // The pulse rises and falls with the beat, so the peak over 1.2 s is kept; a single reading
  // could fall between beats.
  for (int i = 0; i < 60; ++i) {
    Frame();
    strongest = std::max(strongest, post.pulse);
  }
  EXPECT_GT(strongest, 0.7f);
  EXPECT_FLOAT_EQ(post.lowHealth, 0.0f);
  vitals.health = 10;
  Frame();
  EXPECT_GT(post.lowHealth, 0.8f);
  // Health is still 10 here, so the flag alone must clear the edge.
  vitals.isDeath = true;
  Frame();
  EXPECT_FLOAT_EQ(post.lowHealth, 0.0f) << "the dead see the death panel, not the pulse";
}

TEST_F(AcousticsTest, DistantNoisesComeNowAndThenFromFarOff) {
  ZoneReverb& ears = MakePlayer({0, 2, 0});
  // Short intervals, so that one simulated minute holds enough noises to count.
  ears.noiseIntervalMin = 5;
  ears.noiseIntervalMax = 10;
  Frame();
  const Transform* noise = ears.transform().Find("DistantNoise");
  ASSERT_NE(noise, nullptr);
  const AudioSource* source = noise->gameObject().GetComponent<AudioSource>();
  int starts = 0;
  bool was = false;
  // 3000 frames of 0.02 s make 60 s.
  for (int i = 0; i < 60 * 50; ++i) {
    Frame();
    const bool playing = source->isPlaying();
    // Counts the change from silent to playing, so a noise lasting many frames is one start, and
    // its place and clip are checked at that moment.
    if (playing && !was) {
      ++starts;
      EXPECT_GT(Vec3::Distance(noise->position(), ears.transform().position()), 100);
      EXPECT_TRUE(source->clip() == AudioClips::Get(ClipId::DistantClank) ||
                  source->clip() == AudioClips::Get(ClipId::DistantGroan) ||
                  source->clip() == AudioClips::Get(ClipId::DistantKnock));
    }
    was = playing;
  }
  // Waits of 5 s fit 60 / 5 = 12 times and waits of 10 s fit 6 times. The lower bound is 5, which
  // leaves room for one that falls past the end.
  EXPECT_GE(starts, 5) << "a minute with one every 5 to 10 seconds";
  EXPECT_LE(starts, 12);
}

}  // namespace
