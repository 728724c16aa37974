// Area triggers: a switch in a trigger volume turns a group of lights on or opens a
// group of doors for a while, then undoes it by itself; in the numbered levels it does
// nothing at all.

#include <string>
#include <vector>

#include "engine/runtime/input_state.h"
#include "platform/physics.h"
#include "platform/ui.h"
#include "player/first_person_controller.h"
#include "tests/fixtures/game_engine_fixture.h"
#include "world/area_trigger.h"
#include "world/door.h"

namespace {

class AreaTriggerTest : public GameEngineTest {
 protected:
  AreaTriggerTest() {
    i18n.Add("English", "TurnOnLight", "Turn on the light");
    i18n.Add("English", "Doors", "Open the doors");
  }

  // A switch volume with a prompt panel, a light group of two and two doors; the player
  // (a mover with its controller) is put outside it.
  AreaTrigger& Build(AreaTriggerType type) {
    GameObject& canvas = CreateUiObject("Canvas");
    canvas.AddComponent<Canvas>();
    prompt = &CreateUiObject("PickUpUI", &canvas.transform());
    promptText = &CreateUiObject("Text", &prompt->transform()).AddComponent<Text>();
    prompt->SetActive(false);

    GameObject& floor = GameObject::Create("Floor");
    floor.transform().SetPosition({0, -1, 0});
    floor.AddComponent<BoxCollider>().SetSize({200, 2, 200});

    GameObject& volume = GameObject::Create("Switch");
    auto& box = volume.AddComponent<BoxCollider>();
    box.SetIsTrigger(true);
    box.SetSize({20, 20, 20});
    box.SetCenter({0, 10, 0});
    AreaTrigger& trigger = volume.AddComponent<AreaTrigger>();
    trigger.Type = type;
    trigger.pickUpUI = *prompt;
    for (int i = 0; i < 2; ++i) {
      GameObject& light = GameObject::Create("Lamp " + std::to_string(i));
      trigger.Lights.push_back(light);
      lights.push_back(&light);
      GameObject& panel = GameObject::Create("Panel " + std::to_string(i));
      Door& door = panel.AddComponent<Door>();
      door.Open = true;  // as a scene may leave it
      trigger.Doors.push_back(door);
      doors.push_back(&door);
    }

    player = &GameObject::Create("Player");
    player->SetTag("Player");
    player->transform().SetPosition({60, 6, 0});
    player->transform().SetLocalScale({6, 6, 6});
    player->AddComponent<CharacterController>();
    controller = &player->AddComponent<FirstPersonController>();
    trigger.FPSController = *controller;
    return trigger;
  }

  void MovePlayer(Vec3 p) {
    player->transform().SetPosition(p);
    Physics::SyncTransforms();
  }
  void PressE() {
    InputState::InjectKey(KeyCode::E, true);
    Frame();
    InputState::InjectKey(KeyCode::E, false);
    Frame();
  }
  bool LightsOn() const { return lights[0]->activeSelf() && lights[1]->activeSelf(); }

  GameObject* prompt = nullptr;
  Text* promptText = nullptr;
  GameObject* player = nullptr;
  FirstPersonController* controller = nullptr;
  std::vector<GameObject*> lights;
  std::vector<Door*> doors;
};

TEST_F(AreaTriggerTest, ALightSwitchLightsItsGroupForFifteenSecondsWhetherThePlayerStaysOrNot) {
  AreaTrigger& trigger = Build(AreaTriggerType::Light);
  Frames(3);
  EXPECT_FALSE(lights[0]->activeSelf()) << "the group starts dark";
  EXPECT_FALSE(LightsOn());
  EXPECT_FALSE(prompt->activeSelf());

  MovePlayer({0, 6, 0});
  Frames(2);
  EXPECT_TRUE(prompt->activeSelf());
  EXPECT_EQ(promptText->text, "Turn on the light");

  PressE();
  EXPECT_TRUE(LightsOn());
  EXPECT_TRUE(trigger.isActivated());
  EXPECT_FALSE(prompt->activeSelf());

  // 15 s after the press, with the player still inside: dark again, no prompt until
  // the player leaves and comes back, though E works again meanwhile.
  Frames(15 * 50 - 5);
  EXPECT_TRUE(LightsOn());
  Frames(10);
  EXPECT_FALSE(LightsOn());
  EXPECT_FALSE(trigger.isActivated());
  EXPECT_FALSE(prompt->activeSelf());
  PressE();
  EXPECT_TRUE(LightsOn());

  MovePlayer({60, 6, 0});
  Frames(2);
  EXPECT_FALSE(prompt->activeSelf());
}

TEST_F(AreaTriggerTest, ADoorSwitchOpensItsDoorsWithTheInteractButtonUntilTheResetShutsThem) {
  AreaTrigger& trigger = Build(AreaTriggerType::Doors);
  trigger.TimeToReset = 2;
  Frames(2);
  EXPECT_FALSE(doors[0]->Open) << "the first frame shuts the group";
  MovePlayer({0, 6, 0});
  Frames(2);
  EXPECT_EQ(promptText->text, "Open the doors");

  controller->m_Interact = true;
  Frame();
  EXPECT_FALSE(controller->m_Interact) << "the interaction takes the flag";
  EXPECT_TRUE(doors[0]->Open);
  EXPECT_TRUE(doors[1]->Open);
  Frames(2 * 50 + 2);
  EXPECT_FALSE(doors[0]->Open);
  EXPECT_FALSE(doors[1]->Open);
}

TEST_F(AreaTriggerTest, InANumberedLevelItLeavesEverythingAsTheSceneHasIt) {
  AreaTrigger* trigger = nullptr;
  engine->SetBuildList({{"Level 2", [&](Scene&) { trigger = &Build(AreaTriggerType::Doors); }}});
  ASSERT_TRUE(engine->StartAt(0));
  Frames(2);
  MovePlayer({0, 6, 0});
  Frames(2);
  PressE();
  EXPECT_TRUE(doors[0]->Open);
  EXPECT_TRUE(lights[0]->activeSelf());
  EXPECT_FALSE(prompt->activeSelf());
  EXPECT_TRUE(FindObjectsOfType<AreaTrigger>().empty()) << "it removed itself";
}

}  // namespace
