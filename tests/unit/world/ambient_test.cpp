// The ambient components of the levels, each in a small scene on the headless engine.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "core/scene_list.h"
#include "platform/audio.h"
#include "platform/physics.h"
#include "platform/random.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "tests/fixtures/game_engine_fixture.h"
#include "world/crewmate.h"
#include "world/disable_on_awake.h"
#include "world/floating_component.h"
#include "world/follow_component.h"
#include "world/light_fade_component.h"
#include "world/map.h"
#include "world/sound_manager.h"
#include "world/spooker_skin.h"
#include "world/vent.h"
#include "world/walk_point.h"
#include "world/zone.h"

namespace {

// Each ambient component is put on a few hand-made objects, the headless engine is stepped frame
// by frame, and public fields, transforms and active flags are read back. Fields are set between
// AddComponent and the first frame, because the components do their setup during that frame. The
// random stream, the stored preferences and the build list are shared by a whole test, so loops
// over cases seed again, order their cases or destroy their objects before the next pass. The two
// derived fixtures add scenes loaded by build index and trigger zones with walkers.
class AmbientTest : public GameEngineTest {
 protected:
  // Leaves the component's own light reference unset and runs no frame, so a test can still change
  // the light or seed the random stream before the first update.
  LightFadeComponent& MakeFadingLight(float minIntensity, float maxIntensity, int smoothing) {
    GameObject& go = GameObject::Create("Lamp");
    go.AddComponent<Light>();
    auto& fade = go.AddComponent<LightFadeComponent>();
    fade.minIntensity = minIntensity;
    fade.maxIntensity = maxIntensity;
    fade.smoothing = smoothing;
    return fade;
  }
};

// ---------------------------------------------------------------------------
// LightFadeComponent

TEST_F(AmbientTest, EqualBoundsHoldTheLightExactlyFromTheFirstFrame) {
  LightFadeComponent& fade = MakeFadingLight(2, 2, 5);
  Light& light = *fade.GetComponent<Light>();
  // 0.3 lies outside the bounds, so a first frame that left the light alone would fail the check.
  light.intensity = 0.3f;
  for (int frame = 0; frame < 12; ++frame) {
    Frame();
    // Exact comparison works because sums of twos, at most 10 for five draws, and their division
    // by the count have no rounding in float.
    ASSERT_EQ(light.intensity, 2.0f) << "frame " << frame;
  }
  EXPECT_EQ(fade.light.get(), &light) << "the light on its own object is taken at the first frame";
}

// The light shows the mean of the last `smoothing` draws; replaying the seeded stream
// gives the draws themselves.
TEST_F(AmbientTest, TheLightShowsTheMeanOfTheLastDraws) {
  for (int smoothing : {1, 3, 5}) {
    SCOPED_TRACE("smoothing " + std::to_string(smoothing));
    LightFadeComponent& fade = MakeFadingLight(0.5f, 3.0f, smoothing);
    Light& light = *fade.GetComponent<Light>();
    constexpr uint64_t kSeed = 4242;
    // Seeded right before the frames: the replay below matches only if the component takes exactly
    // one draw a frame, with the same bounds, and nothing else uses the stream in between.
    Random::InitState(kSeed);
    std::vector<float> shown;
    for (int frame = 0; frame < 12; ++frame) {
      Frame();
      shown.push_back(light.intensity);
      if (frame == 7) fade.Reset();  // the next frame starts a new window
    }

    Random::InitState(kSeed);
    std::deque<float> window;
    for (int frame = 0; frame < 12; ++frame) {
      // Mirrors the Reset after frame 7. With smoothing 3, frame 7 shows the mean of draws 5, 6
      // and 7, frame 8 shows draw 8 alone, and frame 9 the mean of 8 and 9.
      if (frame == 8) window.clear();
      if (static_cast<int>(window.size()) == smoothing) window.pop_front();
      window.push_back(Random::Range(0.5f, 3.0f));
      float sum = 0;
      for (float v : window) sum += v;
      // Divides by the draws held so far, not by the smoothing, so a window that is still filling
      // is not pulled towards zero.
      EXPECT_NEAR(shown[frame], sum / static_cast<float>(window.size()), 1e-5f) << "frame " << frame;
      EXPECT_GE(shown[frame], 0.5f);
      EXPECT_LE(shown[frame], 3.0f);
    }
    // Only frames 8 to 11 follow the reset, so smoothing 5 has collected just 4 draws, while 1 and
    // 3 are full.
    EXPECT_EQ(fade.windowSize(), static_cast<size_t>(std::min(smoothing, 4)));
    // The old lamp must be gone before the next pass seeds again, since its draws would shift the
    // stream the new lamp is compared with.
    Destroy(fade.gameObject());
    Frame();
  }
}

TEST_F(AmbientTest, RaisingTheSmoothingLaterWidensTheWindowWithoutLosingDraws) {
  LightFadeComponent& fade = MakeFadingLight(0, 1, 2);
  Frames(5);
  EXPECT_EQ(fade.windowSize(), 2u);
  fade.smoothing = 6;
  // Four frames would fill the window from 2 to 6; the rest show that it stops growing there.
  Frames(10);
  EXPECT_EQ(fade.windowSize(), 6u);
  fade.smoothing = 3;
  // A single frame has to bring 6 draws down to 3, so dropping one old draw for each new one is
  // not enough.
  Frame();
  EXPECT_EQ(fade.windowSize(), 3u);
}

// ---------------------------------------------------------------------------
// FloatingComponent

TEST_F(AmbientTest, AFloaterDriftsToMaxZAndBackWithOneStepAhead) {
  GameObject& go = GameObject::Create("Ghost");
  go.transform().SetLocalPosition({3, 4, 0.5f});
  auto& floater = go.AddComponent<FloatingComponent>();
  floater.MinZ = 0;
  floater.MaxZ = 1;
  floater.Speed = 10;  // 0.2 per 0.02 s frame

  // _currentZ goes 0.7 0.9 1.1 (turns) 0.9 0.7 0.5 0.3 0.1 -0.1 (turns) 0.1; the object
  // shows each one step further on.
  const float expected[] = {0.9f, 1.1f, 1.3f, 1.1f, 0.9f, 0.7f, 0.5f, 0.3f, 0.1f, 0.3f};
  // The extra step is added towards +z in both directions: on the way down a stored 0.9 still
  // shows as 1.1. So the stored value runs from -0.1 to 1.1 while the object is seen from 0.1 to
  // 1.3.
  for (float z : expected) {
    Frame();
    const Vec3 p = go.transform().localPosition();
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, 4);
    EXPECT_NEAR(p.z, z, 1e-4f);
  }
}

TEST_F(AmbientTest, AFloaterIsPutAtMinZAtCreationAndOneAboveMaxZStays) {
  GameObject& resting = GameObject::Create("Resting");
  resting.transform().SetLocalPosition({1, 2, 0.5f});
  auto& still = resting.AddComponent<FloatingComponent>();
  still.MinZ = -2;
  still.MaxZ = 1;
  still.SetEnabled(false);  // made, but never moved

  GameObject& high = GameObject::Create("High");
  // Starts beyond MaxZ, where the floater neither advances nor turns round.
  high.transform().SetLocalPosition({0, 0, 5});
  auto& stuck = high.AddComponent<FloatingComponent>();
  stuck.MinZ = 0;
  stuck.MaxZ = 1;
  stuck.Speed = 10;

  for (int frame = 0; frame < 20; ++frame) {
    Frame();
    // 5.2 is the start at 5 plus one step of 10 × 0.02. Twenty frames show that the step is not
    // added up from frame to frame.
    EXPECT_NEAR(high.transform().localPosition().z, 5.2f, 1e-5f) << "frame " << frame;
  }
  // Even a disabled floater is moved to MinZ, with x and y kept. The -2 was assigned after
  // AddComponent, so the placement happens later than that call.
  EXPECT_EQ(resting.transform().localPosition(), (Vec3{1, 2, -2}));
  EXPECT_FALSE(stuck._revert);
}

// ---------------------------------------------------------------------------
// FollowComponent

TEST_F(AmbientTest, APlayerMarkerFollowsInThePlaneAndStaysHiddenOnceHidden) {
  GameObject& player = GameObject::Create("Player");
  player.transform().SetPosition({10, 5, -20});
  GameObject& marker = GameObject::Create("Marker");
  marker.transform().SetPosition({0, 100, 0});
  auto& follow = marker.AddComponent<FollowComponent>();
  follow.target = &player.transform();
  // Makes the marker follow the active state of the target itself; the monster test below leaves
  // this unset and the state of a nested model counts instead.
  follow.IsPlayer = true;
  const Quat rotationBefore = marker.transform().rotation();

  Frame();
  // x and z come from the target, while the marker keeps its own height of 100.
  EXPECT_EQ(marker.transform().position(), (Vec3{10, 100, -20}));
  EXPECT_EQ(marker.transform().rotation(), rotationBefore) << "a marker without a parent keeps its rotation";
  player.transform().SetPosition({-7, 50, 3});
  Frame();
  EXPECT_EQ(marker.transform().position(), (Vec3{-7, 100, 3}));
  EXPECT_TRUE(marker.activeSelf());

  player.SetActive(false);
  Frame();
  EXPECT_FALSE(marker.activeSelf());
  // Hidden, it no longer runs, so it does not come back with the player.
  player.SetActive(true);
  player.transform().SetPosition({1, 1, 1});
  // The player is active and has moved again, so a marker that still updated would have left (-7,
  // 100, 3).
  Frames(3);
  EXPECT_FALSE(marker.activeSelf());
  EXPECT_EQ(marker.transform().position(), (Vec3{-7, 100, 3}));
}

TEST_F(AmbientTest, AMonsterMarkerWatchesTheModelAndTiltsWithItsParent) {
  GameObject& monster = GameObject::Create("Spooker");
  GameObject& body = GameObject::Create("Body", &monster.transform());
  // The marker's visibility depends on this object two levels below the target, so both levels
  // have to be built.
  GameObject& model = GameObject::Create("Model", &body.transform());
  monster.transform().SetPosition({4, 0, 8});

  GameObject& map = GameObject::Create("MapRoot");
  map.transform().SetRotation(Quat::Euler(0, 0, 40));
  GameObject& marker = GameObject::Create("Marker", &map.transform());
  auto& follow = marker.AddComponent<FollowComponent>();
  follow.target = &monster.transform();

  Frame();
  EXPECT_EQ(follow.parent.get(), &map.transform());
  EXPECT_TRUE(marker.activeSelf());
  const float q = map.transform().rotation().z;  // sin(20°), not an angle
  EXPECT_NEAR(q, std::sin(20 * Mathf::Deg2Rad), 1e-5f);
  // The negated quaternion component is passed on as degrees: for a parent turned by 40° the
  // marker's z angle is about -0.34°, not -40°.
  EXPECT_EQ(marker.transform().rotation(), Quat::Euler(90, 155, -q));
  // The marker sits under a turned parent, so its world position goes through a conversion and is
  // compared with a tolerance.
  EXPECT_NEAR(marker.transform().position().x, 4, 1e-4f);
  EXPECT_NEAR(marker.transform().position().z, 8, 1e-4f);

  // The body itself is not what counts: only the model's own state.
  model.SetActive(false);
  Frame();
  EXPECT_FALSE(marker.activeSelf());
}

// ---------------------------------------------------------------------------
// Vent

TEST_F(AmbientTest, AVentHidesAndShowsItsCoverAndOtherSpotsHaveNone) {
  GameObject& vent = GameObject::Create("Vent");
  GameObject& cover = GameObject::Create("Cover", &vent.transform());
  auto& v = vent.AddComponent<Vent>();

  GameObject& locker = GameObject::Create("Locker");
  GameObject& door = GameObject::Create("Door", &locker.transform());
  auto& spot = locker.AddComponent<Vent>();
  // Has to be cleared before the first frame, because that is when a vent takes its first child as
  // cover, and this locker has a child too.
  spot.IsVent = false;
  Frame();

  EXPECT_EQ(v.VentObject.get(), &cover) << "a vent's cover is its first child";
  v.Hide();
  EXPECT_FALSE(cover.activeSelf());
  v.Show();
  EXPECT_TRUE(cover.activeSelf());

  EXPECT_FALSE(spot.VentObject) << "another kind of spot takes no cover";
  spot.VentObject = &door;  // even when given one, it is left alone
  spot.Hide();
  EXPECT_TRUE(door.activeSelf());
}

// ---------------------------------------------------------------------------
// SoundManager

TEST_F(AmbientTest, TheFirstSoundManagerStaysAndTheNextLevelsTakesOver) {
  GameObject& first = GameObject::Create("Sounds");
  auto& a = first.AddComponent<SoundManager>();
  GameObject& second = GameObject::Create("MoreSounds");
  second.AddComponent<SoundManager>();
  // One frame is enough for the first manager to claim the instance and for the second to find it
  // taken and go.
  Frame();
  EXPECT_EQ(SoundManager::instance.get(), &a);
  EXPECT_EQ(second.GetComponent<SoundManager>(), nullptr) << "the second copy removes itself";
  EXPECT_TRUE(second.activeSelf()) << "only the component goes, not its object";

  Destroy(first);
  Frame();
  EXPECT_FALSE(SoundManager::instance) << "gone with its object, nothing to clear";
  GameObject& next = GameObject::Create("NextLevelSounds");
  auto& c = next.AddComponent<SoundManager>();
  Frame();
  EXPECT_EQ(SoundManager::instance.get(), &c);
}

TEST_F(AmbientTest, PlaySoundPlaysTheSourceOfEachSound) {
  GameObject& go = GameObject::Create("Sounds");
  auto& manager = go.AddComponent<SoundManager>();
  AudioSource* sources[3];
  for (int i = 0; i < 3; ++i) {
    GameObject& child = GameObject::Create("Source", &go.transform());
    sources[i] = &child.AddComponent<AudioSource>();
    // All three share one clip, so the cases can be told apart only by which source is playing.
    sources[i]->SetClip(AudioClips::Get(ClipId::CrewmateCry));
  }
  manager.BabySound = sources[0];
  manager.VentSound = sources[1];
  manager.HideSound = sources[2];
  Frame();

  struct Case {
    int sound;
    int playing;  // index of the source that plays, -1 none
  };
  // The values 3 and -1 belong to none of the three sources, and a playing index of -1 makes the
  // comparison below expect silence from each of them.
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, -1}, Case{-1, -1}}) {
    // A source still playing from the case before would be counted as started by this one.
    for (AudioSource* s : sources) s->Stop();
    manager.PlaySound(static_cast<Sound>(c.sound));
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(sources[i]->isPlaying(), i == c.playing) << "sound " << c.sound << ", source " << i;
  }

  // A level without one of the sources just stays quiet.
  manager.VentSound = nullptr;
  for (AudioSource* s : sources) s->Stop();
  manager.PlaySound(Sound::Vent);
  // The other two sources are still assigned, so this also shows that none of them steps in for
  // the missing one.
  for (AudioSource* s : sources) EXPECT_FALSE(s->isPlaying());
}

// ---------------------------------------------------------------------------
// SpookerSkin

TEST_F(AmbientTest, TheMonsterKeepsTheLookThePlayerChose) {
  struct Case {
    const char* name;
    int stored;  // -1: never written
    bool scary;
  };
  // The "never chosen" case has to come first: the preferences last through the loop, and once a
  // value is written the key is no longer absent.
  for (const Case& c : {Case{"never chosen", -1, true}, Case{"scary", 1, true}, Case{"friendly", 0, false},
                        Case{"anything else", 2, false}}) {
    SCOPED_TRACE(c.name);
    if (c.stored >= 0) prefs.SetInt("IsScary", c.stored);
    GameObject& monster = GameObject::Create("Spooker");
    GameObject& friendly = GameObject::Create("Friendly", &monster.transform());
    GameObject& scary = GameObject::Create("Scary", &monster.transform());
    auto& skin = monster.AddComponent<SpookerSkin>();
    skin.FriendlySkin = &friendly;
    skin.ScarySkin = &scary;
    Frame();
    // The reference to the look that was not kept reads as empty after the first frame. A missing
    // value and 1 both keep the scary look; 0 and 2 keep the friendly one.
    EXPECT_EQ(static_cast<bool>(skin.ScarySkin), c.scary);
    EXPECT_EQ(static_cast<bool>(skin.FriendlySkin), !c.scary);
    Destroy(monster);
    Frame();
  }
}

// ---------------------------------------------------------------------------
// DisableOnAwake and Map, in scenes loaded from a build list

class AmbientSceneTest : public AmbientTest {
 protected:
  // Gives every index up to and including the online level the same content, so a difference
  // between two loaded scenes can come only from the build index or the preferences.
  AmbientSceneTest() {
    std::vector<SceneEntry> list;
    for (int i = 0; i <= scenes::kOnlineGame; ++i)
      list.push_back({"Scene " + std::to_string(i), [this](Scene&) { Build(); }});
    engine->SetBuildList(std::move(list));
  }

  void Build() {
    GameObject& hidden = GameObject::Create("OfflineOnly");
    hidden.AddComponent<DisableOnAwake>().Enabled = true;
    GameObject& kept = GameObject::Create("Kept");
    kept.AddComponent<DisableOnAwake>().Enabled = false;
    GameObject& canvas = GameObject::Create("Canvas");
    GameObject& map = GameObject::Create("Map", &canvas.transform());
    map.AddComponent<Map>();
  }

  // The frame after the request lets the new scene's components do their setup before a test looks
  // at them.
  void Load(int buildIndex) {
    SceneManager::LoadScene(buildIndex);
    Frame();
  }
  // Tests look up hidden objects as well, so this relies on Find returning inactive ones.
  static GameObject& Object(std::string_view path) {
    GameObject* go = Find(path);
    EXPECT_NE(go, nullptr) << path;
    return *go;
  }
};

TEST_F(AmbientSceneTest, MarkedObjectsHideThemselvesOutsideTheOnlineLevelOnly) {
  ASSERT_TRUE(engine->StartAt(scenes::kGameMode));
  Frame();
  EXPECT_FALSE(Object("OfflineOnly").activeSelf());
  EXPECT_TRUE(Object("Kept").activeSelf());

  // The load builds new objects, so the hidden state from the scene before does not carry over.
  Load(scenes::kOnlineGame);
  EXPECT_TRUE(Object("OfflineOnly").activeSelf()) << "the online menu hides them there";
  EXPECT_TRUE(Object("Kept").activeSelf());
  // Called by hand on both components; "Kept" stays visible because Disable also heeds the Enabled
  // flag.
  for (auto* d : FindObjectsOfType<DisableOnAwake>()) d->Disable();
  EXPECT_FALSE(Object("OfflineOnly").activeSelf());
  EXPECT_TRUE(Object("Kept").activeSelf());
}

TEST_F(AmbientSceneTest, TheMinimapShowsInTheNextLevelOnceThePlayerSwitchesItOn) {
  ASSERT_TRUE(engine->StartAt(scenes::kGameMode));
  Frame();
  EXPECT_FALSE(Object("Canvas/Map").activeSelf()) << "off unless switched on";

  // Written before the load, because the map in the new scene decides during its first frame
  // whether to show.
  prefs.SetInt("mapEnabled", 1);  // the map button in the game mode window
  Load(scenes::kFirstLevel);
  EXPECT_TRUE(Object("Canvas/Map").activeSelf());

  prefs.SetInt("mapEnabled", 2);  // only exactly 1 means on
  Load(scenes::kGameMode);
  EXPECT_FALSE(Object("Canvas/Map").activeSelf());
}

// ---------------------------------------------------------------------------
// Zone

class ZoneTest : public AmbientTest {
 protected:
  // The entry ends in a colon and a space, so the label is this text directly followed by the
  // zone's name.
  ZoneTest() { i18n.Add("English", "Location", "Location: "); }

  Zone& MakeZone(std::string name, Vec3 position) {
    GameObject& go = GameObject::Create("Zone " + name);
    go.transform().SetPosition(position);
    auto& box = go.AddComponent<BoxCollider>();
    box.SetIsTrigger(true);
    // Reaches 10 units from the zone's position on each axis, so a walker at x = 100 is well
    // outside and one at the origin is inside.
    box.SetSize({20, 20, 20});
    auto& zone = go.AddComponent<Zone>();
    zone.ZoneName = std::move(name);
    return zone;
  }

  CharacterController& MakeWalker(std::string tag, Vec3 position) {
    GameObject& go = GameObject::Create(tag);
    // Create has already used the tag for the object's name, so it can be moved from here.
    go.SetTag(std::move(tag));
    go.transform().SetPosition(position);
    auto& cc = go.AddComponent<CharacterController>();
    cc.SetRadius(1);
    cc.SetHeight(4);
    return cc;
  }

  Text& MakeLabel() {
    // Zones find the label by this object name, so it has to exist before a zone's first frame.
    GameObject& go = GameObject::Create("ZoneText");
    return go.AddComponent<Text>();
  }
};

TEST_F(ZoneTest, ThePlayerSeesTheZoneInsideAndTheCorridorOutsideWhateverTheName) {
  Text& label = MakeLabel();
  // The empty name leaves the bare prefix inside the zone, and "Corridor 2" begins with the word
  // shown outside, so neither may be treated as a special case.
  for (const char* name : {"Reactor", "", "Corridor 2"}) {
    SCOPED_TRACE(std::string("zone \"") + name + "\"");
    Zone& zone = MakeZone(name, {0, 0, 0});
    CharacterController& player = MakeWalker("Player", {100, 0, 0});
    label.text = "before";
    Frames(2);
    EXPECT_EQ(zone.ZoneText.get(), &label) << "found by name";
    // Two frames outside leave the label alone: the corridor text comes from leaving a zone, not
    // from merely being outside one.
    EXPECT_EQ(label.text, "before");

    player.transform().SetPosition({0, 0, 0});
    Frame();
    EXPECT_EQ(label.text, std::string("Location: ") + name);
    // Overwriting the label while the player stands still tells a write on each step apart from a
    // single write on entry.
    label.text = "written by another zone";
    Frame();
    EXPECT_EQ(label.text, std::string("Location: ") + name) << "every step while inside";

    player.transform().SetPosition({100, 0, 0});
    Frame();
    EXPECT_EQ(label.text, "Location: Corridor");
    Frames(2);
    EXPECT_EQ(label.text, "Location: Corridor");
    // A zone left at the origin would write its own name over the next pass's label.
    Destroy(zone.gameObject());
    Destroy(player.gameObject());
    Frame();
  }
}

TEST_F(ZoneTest, OnlyThePlayerMovesTheLabel) {
  Text& label = MakeLabel();
  MakeZone("Storage", {0, 0, 0});
  // Has the same controller and size as the player in the test above, so the tag and name are all
  // that set it apart.
  CharacterController& monster = MakeWalker("Spooker", {100, 0, 0});
  label.text = "untouched";
  Frame();
  monster.transform().SetPosition({0, 0, 0});
  Frames(2);
  // Going out again covers leaving as well as entering and staying; any of the three would have
  // replaced the text.
  monster.transform().SetPosition({100, 0, 0});
  Frames(2);
  EXPECT_EQ(label.text, "untouched");
}

}  // namespace
