// The single-player monster in the small room of tests/fixtures/match_fixture.h: what it
// sees, how it chases and gives up, forced trips, the hunt's flight and death, the
// music it swaps, the pause, and the practice rule.

#include <string>
#include <vector>

#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/navigation.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "player/enemy_behaviour.h"
#include "tests/fixtures/match_fixture.h"
#include "world/door_trigger.h"
#include "world/sound_caption.h"
#include "world/spooker_presence.h"
#include "world/spooker_skin.h"

namespace {

class MonsterTest : public MatchTest {
 protected:
  // The monster in the open middle of the room facing east (+x), the player `degrees`
  // round from its forward, `distance` away.
  void Around(float degrees, float distance) {
    const Vec3 centre = Cell(5, 6);
    PutMonster(centre, 90);
    const float r = degrees * Mathf::Deg2Rad;
    PutPlayer(centre + Vec3{std::cos(r) * distance, 0, -std::sin(r) * distance});
  }
};

TEST_F(MonsterTest, IsBuiltWithItsBodySoundsAndTuning) {
  Load(2);
  ASSERT_TRUE(monster);
  GameObject& go = monster->gameObject();
  EXPECT_EQ(go.tag(), "Spooker");
  ASSERT_NE(go.GetComponent<NavMeshAgent>(), nullptr);
  EXPECT_FLOAT_EQ(monster->defSpeed(), 20) << "the map's monsterSpeed";
  EXPECT_FLOAT_EQ(monster->_viewRadius, 300);
  EXPECT_FLOAT_EQ(monster->distanceToPoint, 15);
  EXPECT_EQ(monster->walkPoints.size(), 2u);
  const SphereCollider* contact = go.GetComponent<SphereCollider>();
  ASSERT_NE(contact, nullptr);
  EXPECT_TRUE(contact->isTrigger());
  ASSERT_NE(go.GetComponent<Rigidbody>(), nullptr);
  EXPECT_TRUE(go.GetComponent<Rigidbody>()->isKinematic()) << "so it sets off door volumes";
  EXPECT_NE(go.GetComponent<EnemyBehaviour>(), nullptr);
  const Animation* animation = go.GetComponent<Animation>();
  ASSERT_NE(animation, nullptr);
  for (const char* clip : {"Run", "Idle", "Death"}) EXPECT_NE(animation->GetClip(clip), nullptr) << clip;
  // Heard before seen: two captioned 3D sources on the monster, the breath always on.
  std::vector<std::string> captions;
  for (SoundCaption* caption : go.GetComponentsInChildren<SoundCaption>()) {
    captions.push_back(caption->key);
    const AudioSource* source = caption->GetComponent<AudioSource>();
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->spatial());
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"Footsteps", "Breathing"}));
  EXPECT_TRUE(Find("Spooker/Breathing")->GetComponent<AudioSource>()->isPlaying());
  EXPECT_TRUE(monster->ChasingMusic);
  EXPECT_FALSE(monster->ChasingMusic->enabled()) << "off until a chase";
  EXPECT_TRUE(monster->MapAudio);
  // The scary look unless the friendly one was chosen.
  Frame();
  EXPECT_NE(go.transform().Find("ScarySkin"), nullptr);
  EXPECT_EQ(go.transform().Find("FriendlySkin"), nullptr);
}

TEST_F(MonsterTest, TheFriendlyLookWhenChosen) {
  prefs.SetInt("IsScary", 0);
  Load(2);
  Frame();
  EXPECT_EQ(monster->transform().Find("ScarySkin"), nullptr);
  EXPECT_NE(monster->transform().Find("FriendlySkin"), nullptr);
}

struct SightCase {
  float degrees;
  float distance;
  bool seen;
};

TEST_F(MonsterTest, SeesInsideItsAngleAndRadiusOnly) {
  Load(2);
  monster->SetPause(true);
  monster->_viewAngle = 110;
  monster->_viewRadius = 80;
  for (const SightCase c : {SightCase{0, 40, true}, SightCase{100, 40, true}, SightCase{-100, 40, true},
                            SightCase{120, 40, false}, SightCase{180, 40, false}, SightCase{0, 95, false}}) {
    SCOPED_TRACE(testing::Message() << c.degrees << " degrees, " << c.distance << " away");
    Around(c.degrees, c.distance);
    Frame();
    EXPECT_EQ(monster->CanSee(player->gameObject()), c.seen);
  }
}

TEST_F(MonsterTest, AWallBlocksItsSight) {
  Load(2);
  monster->SetPause(true);
  // Either side of the wall stub in the south half, looking at each other.
  PutMonster(Cell(8, 16), 270);
  PutPlayer(Cell(8, 10));
  Frame();
  EXPECT_FALSE(monster->CanSee(player->gameObject()));
  PutPlayer(Cell(3, 16));
  Frame();
  EXPECT_TRUE(monster->CanSee(player->gameObject()));
}

// The sight test looks at what it is given: a second body in front is seen while the
// tagged player stands behind the monster, and the ray goes to that body, not to the
// player.
TEST_F(MonsterTest, LooksAtTheTargetItIsGivenNotAtThePlayer) {
  Load(2);
  monster->SetPause(true);
  monster->_viewAngle = 110;
  monster->_viewRadius = 80;
  GameObject& other = GameObject::Create("Other player");
  other.SetTag("Crewmate");
  other.AddComponent<BoxCollider>().SetSize({6, 12, 6});
  struct Case {
    float playerDegrees;
    float otherDegrees;
    bool otherSeen;
    bool playerSeen;
  };
  for (const Case c : {Case{180, 0, true, false}, Case{0, 180, false, true}}) {
    SCOPED_TRACE(testing::Message() << "player at " << c.playerDegrees << ", the other at " << c.otherDegrees);
    Around(c.playerDegrees, 40);
    const Vec3 centre = monster->transform().position();
    const float r = c.otherDegrees * Mathf::Deg2Rad;
    other.transform().SetPosition(centre + Vec3{std::cos(r) * 40, 0, -std::sin(r) * 40});
    Frame();
    EXPECT_EQ(monster->CanSee(other), c.otherSeen);
    EXPECT_EQ(monster->CanSee(player->gameObject()), c.playerSeen);
  }
}

TEST_F(MonsterTest, ChasesWhatItSeesAndGivesUpAfterTheTimeout) {
  Load(2);
  Around(0, 60);
  Frame();
  EXPECT_EQ(monster->state(), SpookerState::Chase);
  EXPECT_TRUE(monster->ChasingMusic->enabled());
  // Out of sight behind the stub: ChasingTimeot (2 s) later it is lost, and the monster
  // goes to where it last saw the player, at 1.4 times its speed.
  PutPlayer(Cell(9, 20));
  monster->_viewRadius = 0;  // nothing more to see
  Seconds(1.5f);
  EXPECT_EQ(monster->state(), SpookerState::Chase);
  Seconds(0.6f);
  EXPECT_EQ(monster->state(), SpookerState::Patrol);
  EXPECT_TRUE(monster->forcePatrol());
  EXPECT_NEAR(monster->forcePatrolPoint().x, Cell(9, 20).x, 0.01f);
  EXPECT_FLOAT_EQ(monster->NavAgent->speed(), 20 * 1.4f);
}

TEST_F(MonsterTest, AHiddenPlayerIsLostAtOnce) {
  Load(2);
  Around(0, 60);
  Frame();
  ASSERT_EQ(monster->state(), SpookerState::Chase);
  monster->_viewRadius = 0;
  player->IsVisible = false;
  Frame();
  EXPECT_EQ(monster->state(), SpookerState::Patrol) << "lost on the first frame without sight";
}

TEST_F(MonsterTest, AVentHidesThePlayerEvenInPlainView) {
  Load(2);
  // The monster looks straight at the vent the player stands by.
  PutMonster(Cell(8, 6), 270);
  PutPlayer(Cell(8, 1) + Vec3{4, 0, 0});
  Frame();
  ASSERT_EQ(monster->state(), SpookerState::Chase);
  monster->SetPause(true);  // it stays where it is
  Interact();
  ASSERT_FALSE(player->IsVisible);
  EXPECT_FALSE(monster->CanSee(player->gameObject())) << "nobody is seen inside a vent";
  monster->SetPause(false);
  Frame();
  EXPECT_EQ(monster->state(), SpookerState::Patrol) << "lost at once";
  Interact();
  ASSERT_TRUE(player->IsVisible);
  Frame();
  EXPECT_TRUE(monster->CanSee(player->gameObject())) << "out again, and seen";
}

TEST_F(MonsterTest, APausedMonsterStandsAndNeverLosesThePlayer) {
  Load(2);
  Around(0, 60);
  Frame();
  monster->SetPause(true);
  EXPECT_TRUE(monster->NavAgent->isStopped());
  monster->_viewRadius = 0;
  const Vec3 at = monster->transform().position();
  Seconds(4);
  EXPECT_EQ(monster->state(), SpookerState::Chase);
  EXPECT_NEAR(Vec3::Distance(monster->transform().position(), at), 0, 0.01f);
  monster->SetPause(false);
  EXPECT_FALSE(monster->NavAgent->isStopped());
}

TEST_F(MonsterTest, ForcedTripsGoAtOnePointFourTimesAndNeverInterruptAChase) {
  Load(2);
  monster->_viewRadius = 0;
  PutMonster(Cell(1, 24), 0);
  Frame();
  monster->SetForcePatrol(Cell(5, 5), false);
  monster->SetForcePatrol(Cell(5, 6), true);
  EXPECT_FLOAT_EQ(monster->NavAgent->speed(), 28) << "1.4 times, not 1.96";
  EXPECT_EQ(monster->forcePatrolPoint(), Cell(5, 6));
  // Arrival is judged on the floor's axes: a door 80 off in z alone still draws it,
  // a point that differs only in height is where it stands.
  const Vec3 here = monster->transform().position();
  monster->SetForcePatrol({here.x, here.y, here.z - 80}, false);
  Frame();
  EXPECT_TRUE(monster->forcePatrol()) << "80 away in z";
  monster->SetForcePatrol({here.x, here.y + 80, here.z}, false);
  Frame();
  EXPECT_FALSE(monster->forcePatrol());
  EXPECT_FLOAT_EQ(monster->NavAgent->speed(), 20);

  monster->_viewRadius = 300;
  Around(0, 60);
  Frame();
  ASSERT_EQ(monster->state(), SpookerState::Chase);
  monster->SetForcePatrol(Cell(1, 1), true);
  EXPECT_EQ(monster->state(), SpookerState::Chase);
  EXPECT_FALSE(monster->forcePatrol());
}

TEST_F(MonsterTest, PatrolsItsWalkPoints) {
  Load(2);
  monster->_viewRadius = 0;
  Seconds(0.1f);
  ASSERT_TRUE(monster->walkPointSet());
  const Vec3 first = monster->currentWalkPoint();
  // Walks there and picks another when it arrives.
  for (int i = 0; i < 1000 && monster->currentWalkPoint() == first; ++i) Frame();
  EXPECT_NE(monster->currentWalkPoint(), first);
  EXPECT_LT(std::abs(monster->transform().position().x - first.x), 15.0f);
}

TEST_F(MonsterTest, HitsMakeItFleeAndTheLastOneKillsIt) {
  Load(3);
  monster->_viewRadius = 0;
  PutPlayer(Cell(9, 2));
  PutMonster(Cell(3, 20), 0);
  Frame();
  monster->GetDamage(10);
  EXPECT_TRUE(monster->runScheduled());
  monster->GetDamage(10);  // no second flight
  Seconds(1.52f);
  EXPECT_FALSE(monster->runScheduled());
  EXPECT_EQ(monster->state(), SpookerState::Patrol);
  EXPECT_TRUE(monster->forcePatrol());
  EXPECT_FLOAT_EQ(monster->NavAgent->speed(), 100);
  EXPECT_FALSE(monster->GetComponent<SphereCollider>()->enabled()) << "it does not hurt while it flees";
  EXPECT_TRUE(NavMesh::SamplePosition(monster->forcePatrolPoint(), 2).hit) << "a reachable point";

  // A hit that leaves exactly 0 kills without a flight.
  monster->GetDamage(30);
  EXPECT_LE(monster->Health, 0);
  EXPECT_TRUE(monster->isDeath());
  EXPECT_FALSE(monster->runScheduled());
  Frame();
  Transform* header = player->finishedGameUI->transform().Find("HeaderTxt");
  EXPECT_TRUE(player->finishedGameUI->activeSelf());
  EXPECT_EQ(header->gameObject().GetComponent<Text>()->text, "The Spooker is dead!");
  EXPECT_FALSE(fpc->enabled());
  // It shrinks a tenth a frame and not past nothing.
  Frames(15);
  EXPECT_EQ(monster->transform().localScale(), Vec3(0, 0, 0));
  monster->GetDamage(5);
  Frames(3);
  EXPECT_EQ(analytics.names(), (std::vector<std::string>{"Imposter death AD"}));
  EXPECT_EQ(ads.shows().size(), 1u);
}

TEST_F(MonsterTest, GetRandomPointGivesUpOnAnImpossibleDistanceWithAReachablePoint) {
  Load(2);
  // The room is 240 wide: nothing lies 5000 away. The search ends and falls back.
  const Vec3 from = monster->transform().position();
  const Vec3 p = monster->GetRandomPoint(from, 200, 5000);
  EXPECT_TRUE(NavMesh::SamplePosition(p, 3).hit);
  EXPECT_GT(Vec3::Distance(p, from), 50) << "as far as it could find";
  EXPECT_EQ(monster->GetRandomPoint(from, 200, 0), Vec3(0, 0, 0)) << "no sampling without a minimum";
}

TEST_F(MonsterTest, TheChaseMusicFadesInAndTheMapAudioComesBack) {
  Load(2);
  AudioSource* music = monster->ChasingMusic.get();
  AudioSource* drone = monster->MapAudio.get();
  // The music option turned the map's music down.
  const float droneVolume = 0.4f;
  drone->SetVolume(droneVolume);
  Around(0, 60);
  Frame();
  ASSERT_EQ(monster->state(), SpookerState::Chase);
  monster->SetPause(true);  // it stays in the chase
  Seconds(2.5f);
  EXPECT_NEAR(music->volume(), 0.5f, 0.03f) << "0.2 a second";
  EXPECT_FALSE(drone->enabled()) << "the map audio faded out in about a second";
  EXPECT_FLOAT_EQ(drone->volume(), droneVolume) << "its volume put back for later";
  Seconds(3);
  EXPECT_FLOAT_EQ(music->volume(), 1);

  monster->SetPause(false);
  monster->_viewRadius = 0;
  Seconds(2.1f);
  ASSERT_EQ(monster->state(), SpookerState::Patrol);
  EXPECT_TRUE(drone->enabled());
  EXPECT_TRUE(drone->isPlaying());
  Seconds(2.5f);
  EXPECT_FALSE(music->enabled()) << "faded out and stopped";
  Seconds(2);
  EXPECT_FLOAT_EQ(drone->volume(), droneVolume) << "back to the option's volume, not to full";
}

TEST_F(MonsterTest, PracticeHasNoMonsterButTheHuntKeepsIts) {
  prefs.SetInt("Practice", 1);
  Load(2);
  EXPECT_FALSE(built.monster->gameObject().activeSelf());
  // The practice rule of the contact damage on its body is for the map's leaks.
  Load(3);
  Frames(2);
  EXPECT_TRUE(built.monster->gameObject().activeSelf()) << "the hunt keeps its monster";
  prefs.SetInt("Practice", 0);
  Load(2);
  EXPECT_TRUE(built.monster->gameObject().activeSelf());
}

// No leave event comes when the contact sphere goes off, with the player still inside.
TEST_F(MonsterTest, ItsTouchEndsWhenItFleesAndWhenItIsDead) {
  for (const bool dies : {false, true}) {
    SCOPED_TRACE(dies ? "dead" : "fleeing");
    Load(3);
    player->AiController = {};  // only the hits below
    monster->_viewRadius = 0;
    monster->SetPause(true);  // it stays on the player
    PutMonster(Cell(5, 6));
    PutPlayer(Cell(5, 6));
    Seconds(1.1f);
    ASSERT_LT(player->health, 100) << "its touch hurts";
    monster->GetDamage(dies ? 50 : 10);
    Seconds(1.6f);
    ASSERT_FALSE(monster->GetComponent<SphereCollider>()->enabled());
    const float health = player->health;
    Seconds(4);
    EXPECT_FLOAT_EQ(player->health, health);
    if (!dies) continue;
    // Dead, it walks on shrunk, and its touch stays off at every trip's end.
    monster->SetPause(false);
    PutPlayer(Cell(1, 1));
    Seconds(20);
    EXPECT_FALSE(monster->GetComponent<SphereCollider>()->enabled());
    EXPECT_FALSE(player->isDeath);
  }
}

TEST_F(MonsterTest, DoorsCallItMostOfTheTime) {
  constexpr const char* kTwoRooms = R"(
[settings]
name = Doors
_viewRadius = 0
distanceToPoint = 1

[structure]
##########
#........#
#........#
####D#####
#........#
#........#
##########

[items]
..........
.W.....M..
..........
..........
..@.......
)";
  MapBuildOptions noPages;
  noPages.pageCount = 0;
  Load(2, kTwoRooms, noPages);
  ASSERT_TRUE(monster);
  ASSERT_EQ(built.doorways.size(), 1u);
  const Vec3 door = built.doorways[0].trigger->transform().position();
  PutPlayer(door + Vec3{0, 0, -12});
  Frame();
  int called = 0;
  for (int i = 0; i < 20; ++i) {
    Interact();
    if (monster->forcePatrol() && monster->forcePatrolPoint() == door) ++called;
    // Back to its own patrol for the next try.
    monster->SetForcePatrol(monster->transform().position(), false);
    Seconds(1.2f);  // the panel on its way takes no hand
  }
  EXPECT_GT(called, 8);
  EXPECT_LT(called, 20);
}

}  // namespace
