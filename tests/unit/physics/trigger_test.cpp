// Trigger events: when they come, to whom, in which order, and how disabling ends them.

#include <algorithm>

#include "physics_fixture.h"

namespace {

// Walks its controller a fixed distance along x every fixed step.
class Walker : public Component {
 public:
  explicit Walker(float step) : step_(step) {}
  void FixedUpdate() override { GetComponent<CharacterController>()->Move({step_, 0, 0}); }

 private:
  float step_;
};

// Writes every hook it gets into a shared journal, tagged with its object's name.
class Journal : public Component {
 public:
  explicit Journal(std::vector<std::string>& out) : out_(out) {}
  void FixedUpdate() override { out_.push_back(gameObject().name() + ":FixedUpdate"); }
  void OnTriggerEnter(Collider& other) override {
    out_.push_back(gameObject().name() + ":Enter:" + other.gameObject().name());
  }
  void OnTriggerExit(Collider& other) override {
    out_.push_back(gameObject().name() + ":Exit:" + other.gameObject().name());
  }

 private:
  std::vector<std::string>& out_;
};

// Turns the other side off on its first stay, as a page does once it is collected.
class DisableOtherOnStay : public Component {
 public:
  void OnTriggerStay(Collider& other) override { other.SetEnabled(false); }
};

TEST_F(PhysicsTest, AMoverWalkingThroughAVolumeEntersOnceStaysThenExitsOnce) {
  // Box half-width 5 and capsule radius 2: they overlap while |x| < 7. Starting at
  // -30.5 and walking 1 a step, that is the 14 steps from x = -6.5 to 6.5.
  GameObject& volume = Box("Volume", {0, 0, 0}, {10, 20, 10}, true);
  auto& volumeLog = volume.AddComponent<TriggerLog>();
  CharacterController& cc = Mover("Player", {-30.5f, 0, 0});
  cc.gameObject().AddComponent<Walker>(1.0f);
  auto& playerLog = cc.gameObject().AddComponent<TriggerLog>();

  Step(60);

  for (const TriggerLog* log : {&volumeLog, &playerLog}) {
    EXPECT_EQ(log->Count("Enter"), 1);
    EXPECT_EQ(log->Count("Stay"), 13);
    EXPECT_EQ(log->Count("Exit"), 1);
  }
  EXPECT_EQ(volumeLog.events.front(), "Enter:Player");
  EXPECT_EQ(playerLog.events.front(), "Enter:Volume");
  EXPECT_EQ(playerLog.events.back(), "Exit:Volume");
}

TEST_F(PhysicsTest, EventsNeedAMoverOrABodyOnOneSide) {
  // A plain collider swept through a trigger by its transform is scenery: no events.
  GameObject& volume = Box("Volume", {0, 0, 0}, {10, 10, 10}, true);
  auto& log = volume.AddComponent<TriggerLog>();
  GameObject& crate = Box("Crate", {-20, 0, 0}, {2, 2, 2});
  Step();
  for (int i = 0; i < 40; ++i) {
    crate.transform().Translate({1, 0, 0});
    Step();
  }
  EXPECT_TRUE(log.events.empty());

  // With a kinematic body the same motion counts, also for two triggers (the
  // monster's sphere meeting a door's volume).
  auto& body = crate.AddComponent<Rigidbody>();
  body.SetIsKinematic(true);
  crate.GetComponent<BoxCollider>()->SetIsTrigger(true);
  for (int i = 0; i < 40; ++i) {
    crate.transform().Translate({-1, 0, 0});
    Step();
  }
  EXPECT_EQ(log.Count("Enter"), 1);
  EXPECT_EQ(log.Count("Exit"), 1);
}

TEST_F(PhysicsTest, ATriggerOnAMovingDoorPassesOverAStandingMover) {
  // The panel slides up 39 at 40 a second, as the game's doors do, carrying its trigger.
  CharacterController& cc = Mover("Player", {0, 6, 0});
  auto& playerLog = cc.gameObject().AddComponent<TriggerLog>();
  GameObject& door = GameObject::Create("Door");
  door.transform().SetPosition({0, -20, 0});
  GameObject& panel = Box("DoorVolume", {0, 0, 0}, {20, 10, 20}, true);
  panel.transform().SetParent(&door.transform(), false);

  for (int i = 0; i < 100; ++i) {
    door.transform().SetPosition(Vec3::MoveTowards(door.transform().position(), {0, 40, 0}, 40 * 0.02f));
    Step();
  }
  EXPECT_EQ(playerLog.Count("Enter"), 1);
  EXPECT_GT(playerLog.Count("Stay"), 10);
  EXPECT_EQ(playerLog.Count("Exit"), 1);
  EXPECT_EQ(playerLog.events.front(), "Enter:DoorVolume");
}

TEST_F(PhysicsTest, ADisabledColliderEndsItsOverlapsWithoutAnExitAndIsNotEnteredAgain) {
  GameObject& page = Box("Page", {0, 0, 0}, {10, 20, 10}, true);
  auto& pageLog = page.AddComponent<TriggerLog>();
  CharacterController& cc = Mover("Player", {0, 0, 0});
  cc.gameObject().AddComponent<DisableOtherOnStay>();
  auto& playerLog = cc.gameObject().AddComponent<TriggerLog>();

  Step(10);
  EXPECT_FALSE(page.GetComponent<BoxCollider>()->enabled());
  // The page (enabled first) heard the stay before the player turned it off; the rest
  // of the player's components did not, and nothing came after: no exit, no new enter.
  EXPECT_EQ(pageLog.events, (std::vector<std::string>{"Enter:Player", "Stay:Player"}));
  EXPECT_EQ(playerLog.events, (std::vector<std::string>{"Enter:Page"}));
  // Out of casts at once as well.
  std::vector<RaycastHit> hits;
  Physics::RaycastAll({0, 30, 0}, Vec3::down(), hits, 60, Physics::kAllLayers, QueryTriggerInteraction::Collide);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].gameObject().name(), "Player");
}

TEST_F(PhysicsTest, DeactivatingOrDestroyingEndsOverlapsSilently) {
  GameObject& a = Box("A", {0, 0, 0}, {10, 20, 10}, true);
  GameObject& b = Box("B", {100, 0, 0}, {10, 20, 10}, true);
  CharacterController& cc = Mover("Player", {0, 0, 0});
  auto& log = cc.gameObject().AddComponent<TriggerLog>();
  Step(3);
  a.SetActive(false);
  EXPECT_FALSE(Physics::Raycast({4, 30, 0}, Vec3::down(), 60, Physics::kAllLayers, QueryTriggerInteraction::Collide)
                   .has_value());
  Step(3);
  cc.transform().SetPosition({100, 0, 0});
  Step(3);
  Destroy(b);
  Step(3);
  // Destroy waits for the end of the frame, so B still had its stay in that frame.
  EXPECT_EQ(log.events,
            (std::vector<std::string>{"Enter:A", "Stay:A", "Stay:A", "Enter:B", "Stay:B", "Stay:B", "Stay:B"}));
  // Back on, a collider is new: entered again on the next step.
  cc.transform().SetPosition({0, 0, 0});
  a.SetActive(true);
  Step();
  EXPECT_EQ(log.events.back(), "Enter:A");
}

TEST_F(PhysicsTest, TwoCollidersOfOneObjectEachCountAndNeverMeetEachOther) {
  // A doorway with two trigger volumes on one object; the player carries a trigger
  // sphere of its own besides the capsule.
  std::vector<std::string> journal;
  GameObject& doorway = GameObject::Create("Doorway");
  auto& near = doorway.AddComponent<BoxCollider>();
  near.SetIsTrigger(true);
  near.SetSize({4, 20, 20});
  near.SetCenter({-10, 0, 0});
  auto& far = doorway.AddComponent<BoxCollider>();
  far.SetIsTrigger(true);
  far.SetSize({4, 20, 20});
  far.SetCenter({10, 0, 0});
  doorway.AddComponent<Journal>(journal);

  CharacterController& cc = Mover("Player", {-30.5f, 0, 0});
  auto& aura = cc.gameObject().AddComponent<SphereCollider>();
  aura.SetIsTrigger(true);
  aura.SetRadius(1);
  cc.gameObject().AddComponent<Walker>(1.0f);
  cc.gameObject().AddComponent<Journal>(journal);

  Step(60);
  const auto count = [&](const std::string& line) { return std::count(journal.begin(), journal.end(), line); };
  // Capsule and sphere each enter and leave each volume: four pairs, both sides told.
  EXPECT_EQ(count("Doorway:Enter:Player"), 4);
  EXPECT_EQ(count("Player:Enter:Doorway"), 4);
  EXPECT_EQ(count("Player:Exit:Doorway"), 4);
  EXPECT_EQ(count("Player:Enter:Player"), 0);

  // Within a step: FixedUpdate hooks first, then the events, the older collider's
  // object first (the doorway was enabled before the player).
  const auto firstEnter = std::find(journal.begin(), journal.end(), "Doorway:Enter:Player");
  ASSERT_NE(firstEnter, journal.end());
  EXPECT_EQ(*(firstEnter - 1), "Player:FixedUpdate");
  EXPECT_EQ(*(firstEnter + 1), "Player:Enter:Doorway");
}

}  // namespace
