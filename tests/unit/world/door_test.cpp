// Doors, the single-player door trigger and its screamers, in a doorway built the way a
// map builds one: a trigger volume with the trigger and its sound, sliding panels as its
// children, and a player standing on a floor.

#include <memory>
#include <string>
#include <vector>

#include "core/preference_keys.h"
#include "engine/runtime/input_state.h"
#include "platform/audio.h"
#include "platform/physics.h"
#include "platform/random.h"
#include "platform/ui.h"
#include "player/first_person_controller.h"
#include "player/player_behaviour.h"
#include "tests/fixtures/game_engine_fixture.h"
#include "world/door.h"
#include "world/door_trigger.h"
#include "world/random_screamer.h"

namespace {

// Frames of 0.02 s at the default speed of 40: 0.8 a frame, so 39 units take 49 frames.
constexpr int kFramesToOpen = 49;

std::unique_ptr<AudioClip> SilentClip(const char* name) {
  return std::make_unique<AudioClip>(name, 8000, 1, std::vector<int16_t>(8000 * 5));
}

class DoorTest : public GameEngineTest {};

TEST_F(DoorTest, SlidesToItsOpenHeightAndBackThroughThreeStates) {
  GameObject& frame = GameObject::Create("Frame");
  frame.transform().SetPosition({100, 5, 0});
  GameObject& panel = GameObject::Create("Panel", &frame.transform());
  panel.transform().SetLocalPosition({3, 0, -1});
  Door& door = panel.AddComponent<Door>();
  door.Open = true;  // as a scene may leave it

  Frames(kFramesToOpen - 1);
  EXPECT_EQ(door._startPosition, Vec3(3, 0, -1));
  EXPECT_EQ(door._finalPosition, Vec3(3, 39, -1));
  EXPECT_TRUE(door.IsBlocked);
  EXPECT_FALSE(door.IsOpened);
  EXPECT_LT(panel.transform().localPosition().y, 39.0f);

  Frame();  // 39/40 s after the start
  EXPECT_EQ(panel.transform().localPosition().y, 39.0f);
  EXPECT_EQ(panel.transform().localPosition().x, 3.0f);
  EXPECT_EQ(panel.transform().localPosition().z, -1.0f);
  EXPECT_TRUE(door.IsOpened);
  EXPECT_FALSE(door.IsBlocked);

  // On its way back it still counts as open until it arrives.
  door.Open = false;
  Frames(10);
  EXPECT_TRUE(door.IsBlocked);
  EXPECT_TRUE(door.IsOpened);
  EXPECT_NEAR(panel.transform().localPosition().y, 39 - 8.0f, 1e-3f);

  // Reversed mid-travel it goes back up from where it is.
  door.Open = true;
  Frames(9);
  EXPECT_TRUE(door.IsBlocked);
  Frame();
  EXPECT_EQ(panel.transform().localPosition().y, 39.0f);
  EXPECT_TRUE(door.IsOpened);
  EXPECT_FALSE(door.IsBlocked);

  door.Open = false;
  Frames(kFramesToOpen);
  EXPECT_EQ(panel.transform().localPosition(), Vec3(3, 0, -1));
  EXPECT_FALSE(door.IsOpened);
  EXPECT_FALSE(door.IsBlocked);
}

TEST_F(DoorTest, AClosedDoorRestsWhereTheScenePutIt) {
  GameObject& panel = GameObject::Create("Panel");
  panel.transform().SetLocalPosition({0, 4, 2});
  Door& door = panel.AddComponent<Door>();
  door.EndDoorPosition = 12;
  Frames(5);
  EXPECT_EQ(panel.transform().localPosition(), Vec3(0, 4, 2));
  EXPECT_EQ(door._finalPosition, Vec3(0, 12, 2));
  EXPECT_FALSE(door.IsOpened);
  EXPECT_FALSE(door.IsBlocked);
}

// A doorway: the trigger volume at the origin, panels at its sides, the player on a
// floor inside the volume (or outside, at kOutside), a monster's sphere off to one side.
class DoorTriggerTest : public GameEngineTest {
 protected:
  static constexpr Vec3 kInside{0, 1, 3};
  static constexpr Vec3 kOutside{0, 1, 40};
  static constexpr Vec3 kMonsterInside{0, 1, -3};
  static constexpr Vec3 kMonsterOutside{0, 1, -60};

  DoorTriggerTest() {
    i18n.Add("English", "Interact", "Open the door");
    i18n.Add("English", "CloseDoor", "Close the door");
    i18n.Add("Russian", "Interact", "Открыть дверь");
    i18n.Add("Russian", "CloseDoor", "Закрыть дверь");
  }

  void Build(int doorCount = 1, bool withAudio = true) {
    GameObject& floor = GameObject::Create("Floor");
    floor.transform().SetPosition({0, -1, 0});
    floor.AddComponent<BoxCollider>().SetSize({400, 1, 400});

    GameObject& doorway = GameObject::Create("Doorway");
    auto& volume = doorway.AddComponent<BoxCollider>();
    volume.SetSize({10, 20, 10});
    volume.SetIsTrigger(true);
    trigger = &doorway.AddComponent<DoorTrigger>();
    if (withAudio) {
      doorAudio = &doorway.AddComponent<AudioSource>();
      doorAudio->SetClip(doorClip.get());
    }
    for (int i = 0; i < doorCount; ++i) {
      GameObject& panel = GameObject::Create("Door" + std::to_string(i), &doorway.transform());
      panel.transform().SetLocalPosition({i == 0 ? -3.0f : 3.0f, 0, 0});
      panel.AddComponent<BoxCollider>().SetSize({2, 8, 1});
      doors.push_back(&panel.AddComponent<Door>());
      trigger->Doors.push_back(doors.back());
    }

    GameObject& canvas = CreateUiObject("Canvas");
    canvas.AddComponent<Canvas>();
    prompt = &CreateUiObject("PickUp", &canvas.transform());
    label = &CreateUiObject("Label", &prompt->transform()).AddComponent<Text>();
    prompt->SetActive(false);

    player = &GameObject::Create("Player");
    player->SetTag("Player");
    player->transform().SetPosition(kOutside);
    player->AddComponent<CharacterController>();
    fpc = &player->AddComponent<FirstPersonController>();
    auto& behaviour = player->AddComponent<PlayerBehaviour>();
    behaviour.pickUpUI = prompt;
    trigger->Player = &behaviour;
    trigger->PlayerFPC = fpc;

    monster = &GameObject::Create("Monster");
    monster->SetTag("Spooker");
    monster->transform().SetPosition(kMonsterOutside);
    auto& sphere = monster->AddComponent<SphereCollider>();
    sphere.SetRadius(1);
    sphere.SetIsTrigger(true);
    monster->AddComponent<Rigidbody>().SetIsKinematic(true);
  }

  RandomScreamer& AddScreamer(bool armed) {
    GameObject& scare = GameObject::Create("Scare" + std::to_string(trigger->TriggeredObjects.size()));
    scare.transform().SetPosition({50, 0, 50});
    auto& audio = scare.AddComponent<AudioSource>();
    audio.SetClip(scareClip.get());
    audio.SetLoop(true);
    audio.SetEnabled(false);
    auto& screamer = scare.AddComponent<RandomScreamer>();
    screamer.IsActive = armed;
    trigger->TriggeredObjects.push_back(&screamer);
    return screamer;
  }

  void MovePlayer(Vec3 p) { player->transform().SetPosition(p); }
  void MoveMonster(Vec3 p) { monster->transform().SetPosition(p); }

  // E goes down for one frame.
  void PressE(double dt = 0.02) {
    InputState::InjectKey(KeyCode::E, true);
    Frame(dt);
    InputState::InjectKey(KeyCode::E, false);
  }

  bool AllOpen() const {
    for (const Door* d : doors)
      if (!d->Open) return false;
    return true;
  }
  bool NoneOpen() const {
    for (const Door* d : doors)
      if (d->Open) return false;
    return true;
  }
  // Whether the door sound started since the last call.
  bool DoorSoundStarted() {
    const bool playing = doorAudio->isPlaying();
    doorAudio->Stop();
    return playing;
  }

  std::unique_ptr<AudioClip> doorClip = SilentClip("door");
  std::unique_ptr<AudioClip> scareClip = SilentClip("scare");
  DoorTrigger* trigger = nullptr;
  AudioSource* doorAudio = nullptr;
  std::vector<Door*> doors;
  GameObject* prompt = nullptr;
  Text* label = nullptr;
  GameObject* player = nullptr;
  FirstPersonController* fpc = nullptr;
  GameObject* monster = nullptr;
};

TEST_F(DoorTriggerTest, PromptOffersTheDoorAndHidesWhileItMoves) {
  Build();
  Frames(3);
  EXPECT_FALSE(prompt->activeSelf());

  MovePlayer(kInside);
  Frame();
  EXPECT_TRUE(prompt->activeSelf());
  EXPECT_EQ(label->text, "Open the door");

  PressE();
  EXPECT_TRUE(doors[0]->Open);
  EXPECT_TRUE(DoorSoundStarted());
  Frame();
  EXPECT_TRUE(doors[0]->IsBlocked);
  EXPECT_FALSE(prompt->activeSelf());

  // Mid-travel the key does nothing.
  Frames(10);
  PressE();
  EXPECT_TRUE(doors[0]->Open);
  EXPECT_FALSE(DoorSoundStarted());
  EXPECT_FALSE(prompt->activeSelf());

  Frames(kFramesToOpen);
  ASSERT_TRUE(doors[0]->IsOpened);
  EXPECT_TRUE(prompt->activeSelf());
  EXPECT_EQ(label->text, "Close the door");

  // The language can change while the player stands in the doorway (the pause menu).
  ASSERT_TRUE(i18n.SetCurrentLanguage("Russian"));
  Frame();
  EXPECT_EQ(label->text, "Закрыть дверь");

  PressE();
  EXPECT_FALSE(doors[0]->Open);
  Frames(kFramesToOpen + 1);
  EXPECT_FALSE(doors[0]->IsOpened);
  EXPECT_EQ(label->text, "Открыть дверь");

  MovePlayer(kOutside);
  Frame();
  EXPECT_FALSE(prompt->activeSelf());
  // Outside the volume the key is not the door's.
  PressE();
  EXPECT_FALSE(doors[0]->Open);
}

TEST_F(DoorTriggerTest, InteractButtonWorksTheDoorAndIsCleared) {
  Build();
  MovePlayer(kInside);
  Frames(2);
  // The interaction draws the monster's chance to come, one number, monster or not.
  Random::InitState(5);
  Random::Range(0.0f, 0.99f);
  const float afterOneDraw = Random::value();
  Random::InitState(5);
  fpc->m_Interact = true;
  Frame();
  EXPECT_TRUE(doors[0]->Open);
  EXPECT_FALSE(fpc->m_Interact);
  EXPECT_EQ(Random::value(), afterOneDraw);
  EXPECT_TRUE(DoorSoundStarted());
  Frames(kFramesToOpen + 1);
  EXPECT_TRUE(doors[0]->IsOpened);  // toggled once, not on every step
}

TEST_F(DoorTriggerTest, OnePressInAFrameOfTwoStepsTogglesOnce) {
  Build();
  MovePlayer(kInside);
  Frames(2);
  PressE(0.04);
  EXPECT_TRUE(doors[0]->Open);
}

TEST_F(DoorTriggerTest, FirstDoorDecidesForAll) {
  Build(2);
  doors[1]->Open = true;  // the scene left only the second one open
  MovePlayer(kInside);
  Frames(kFramesToOpen + 1);
  ASSERT_TRUE(doors[1]->IsOpened);
  ASSERT_FALSE(doors[0]->IsOpened);
  EXPECT_EQ(label->text, "Open the door");

  PressE();
  EXPECT_TRUE(AllOpen());
  Frames(kFramesToOpen + 1);

  PressE();
  EXPECT_TRUE(NoneOpen());
}

TEST_F(DoorTriggerTest, WhileTheFirstDoorMovesTheOthersCannotBeUsed) {
  Build(2);
  doors[0]->Speed = 10;  // a slow first panel: about four seconds to open
  MovePlayer(kInside);
  Frames(2);
  PressE();
  ASSERT_TRUE(AllOpen());
  Frames(kFramesToOpen + 1);
  ASSERT_TRUE(doors[1]->IsOpened);
  ASSERT_TRUE(doors[0]->IsBlocked);

  EXPECT_FALSE(prompt->activeSelf());
  fpc->m_Interact = true;
  PressE();
  EXPECT_TRUE(AllOpen());
}

TEST_F(DoorTriggerTest, MonsterOpensTheDoorsAndClosesThemBehindIt) {
  Build(2);
  MovePlayer(kInside);
  Frames(2);

  MoveMonster(kMonsterInside);
  Frame();
  EXPECT_TRUE(AllOpen());
  EXPECT_TRUE(DoorSoundStarted());
  Frames(kFramesToOpen + 1);
  ASSERT_TRUE(doors[0]->IsOpened);
  EXPECT_FALSE(DoorSoundStarted());  // staying inside is silent

  // The player shuts them in the monster's face; the next step opens them again.
  PressE();
  EXPECT_TRUE(DoorSoundStarted());
  Frame();
  EXPECT_TRUE(AllOpen());

  // Leaving closes them whatever the player did.
  Frames(kFramesToOpen + 1);
  fpc->m_Interact = true;
  Frame();
  MoveMonster(kMonsterOutside);
  Frame();
  EXPECT_TRUE(NoneOpen());
  EXPECT_TRUE(DoorSoundStarted());
  Frames(kFramesToOpen + 1);
  EXPECT_FALSE(doors[0]->IsOpened);
  EXPECT_FALSE(doors[1]->IsOpened);
}

TEST_F(DoorTriggerTest, SecondMonsterTagCountsAsTheMonster) {
  Build();
  monster->SetTag("Spooker2");
  Frames(2);
  MoveMonster(kMonsterInside);
  Frame();
  EXPECT_TRUE(doors[0]->Open);
  MoveMonster(kMonsterOutside);
  Frame();
  EXPECT_FALSE(doors[0]->Open);

  monster->SetTag("Page");
  MoveMonster(kMonsterInside);
  Frame();
  EXPECT_FALSE(doors[0]->Open);
}

TEST_F(DoorTriggerTest, FirstFrameHidesTheScreamersAndTakesTheTriggersOwnSound) {
  Build();
  AudioSource& elsewhere = GameObject::Create("Elsewhere").AddComponent<AudioSource>();
  trigger->DoorAudio = &elsewhere;
  RandomScreamer& armed = AddScreamer(true);
  RandomScreamer& idle = AddScreamer(false);
  Frame();
  EXPECT_FALSE(armed.gameObject().activeSelf());
  EXPECT_FALSE(idle.gameObject().activeSelf());
  EXPECT_TRUE(trigger->DoorAudio == doorAudio);
}

TEST_F(DoorTriggerTest, WithoutASoundOfItsOwnTheDoorWorksSilently) {
  Build(1, /*withAudio=*/false);
  trigger->DoorAudio = &GameObject::Create("Elsewhere").AddComponent<AudioSource>();
  MovePlayer(kInside);
  Frames(2);
  EXPECT_FALSE(trigger->DoorAudio);
  PressE();
  EXPECT_TRUE(doors[0]->Open);
  MoveMonster(kMonsterInside);
  Frames(kFramesToOpen + 1);
  MoveMonster(kMonsterOutside);
  Frame();
  EXPECT_FALSE(doors[0]->Open);
}

struct ScaryCase {
  int scaryMode;
  bool fires;
  int fewerScares = 0;
};

class ScreamerTest : public DoorTriggerTest, public ::testing::WithParamInterface<ScaryCase> {};

TEST_P(ScreamerTest, ArmedScreamersFireOnceAfterTheDelay) {
  const ScaryCase c = GetParam();
  WritePref(keys::kScaryMode, c.scaryMode);
  WritePref(keys::kFewerScares, c.fewerScares);
  Build();
  trigger->DelayToTrigger = 0.5f;
  RandomScreamer& armed = AddScreamer(true);
  RandomScreamer& idle = AddScreamer(false);
  AudioSource& scream = *armed.GetComponent<AudioSource>();
  MovePlayer(kInside);
  Frames(2);

  PressE();
  Frames(20);  // 0.42 s after the press
  EXPECT_FALSE(armed.gameObject().activeSelf());
  Frames(5);
  EXPECT_EQ(armed.gameObject().activeSelf(), c.fires);
  EXPECT_EQ(scream.enabled(), c.fires);
  EXPECT_EQ(scream.isPlaying(), c.fires);
  EXPECT_EQ(scream.loop(), !c.fires);
  EXPECT_EQ(armed.IsActive, !c.fires);
  EXPECT_FALSE(idle.gameObject().activeSelf());
  EXPECT_FALSE(idle.GetComponent<AudioSource>()->enabled());

  // Later uses of the door only move it.
  scream.Stop();
  Frames(kFramesToOpen + 1);
  PressE();
  Frames(30);
  EXPECT_FALSE(doors[0]->Open);
  EXPECT_FALSE(scream.isPlaying());
  EXPECT_EQ(armed.gameObject().activeSelf(), c.fires);  // a spent scare stays out
}

// Only "ScaryMode" 1 sets scares off; 0 is the default for a player who never chose. The
// options' "fewer scares" keeps them off even then.
INSTANTIATE_TEST_SUITE_P(ScaryMode, ScreamerTest,
                         ::testing::Values(ScaryCase{1, true}, ScaryCase{0, false}, ScaryCase{2, false},
                                           ScaryCase{1, false, 1}),
                         [](const auto& info) {
                           return "Mode" + std::to_string(info.param.scaryMode) +
                                  (info.param.fewerScares ? "FewerScares" : "");
                         });

}  // namespace
