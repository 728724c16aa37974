// The HUD and player prefabs: what the game's components look up by name must be there,
// in the state they expect, and the few links the prefabs make themselves must work.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/input_state.h"
#include "menus/menu_in_game.h"
#include "platform/input.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "player/first_person_controller.h"
#include "player/fixed_touch_field.h"
#include "player/player_behaviour.h"
#include "scenes/map_format.h"
#include "scenes/minimap.h"
#include "scenes/prefabs_hud.h"
#include "scenes/prefabs_player.h"
#include "tests/fixtures/game_engine_fixture.h"
#include "world/heartbeat.h"
#include "world/zone_reverb.h"

namespace {

// 6 × 4 cells of 10 units: an L of floor (a corridor along the top row, a room below
// its east end) in void.
MapData SmallMap() {
  // The grid is 4 rows by 6 columns, so 24 tiles; the two rectangles cover 6 + 9 = 15 of them and
  // do not overlap.
  MapData map;
  map.file = "small.map";
  map.settings.scale = 10;
  map.rows = 4;
  map.cols = 6;
  // Sized and filled with void before the loops below, which write by index and add no elements.
  map.tiles.assign(static_cast<size_t>(map.rows * map.cols), MapTile::Void);
  // The order matters to the minimap test: index 0 is the corridor, index 1 the room over rows 1
  // to 3 and columns 3 to 5.
  map.floorRects = {{0, 0, 1, 6}, {1, 3, 3, 3}};
  // Marks the cells of each rectangle in the row-by-row tile list, so that tiles and floorRects
  // agree. Row 1, column 3 is index 1 * 6 + 3 = 9.
  for (const MapRect& r : map.floorRects)
    for (int row = r.row; row < r.row + r.rows; ++row)
      for (int col = r.col; col < r.col + r.cols; ++col)
        map.tiles[static_cast<size_t>(row * map.cols + col)] = MapTile::Floor;
  map.playerStart = {0, 0};
  return map;
}

// Holds the HUD and player a test works on. Nothing is built in advance: a test calls Build, or
// fills the members itself when it needs another starting point.
class PrefabsTest : public GameEngineTest {
 protected:
  // Takes a null map for tests that need no floor plan. It returns void because ASSERT_NE can only
  // be used in such a function.
  void Build(const MapData* map) {
    // The HUD comes first because MakePlayer is handed its references.
    hud = MakeHud(map);
    player = &MakePlayer(hud, {15, 6.5f, 35}, 90);
    controller = player->GetComponent<FirstPersonController>();
    ASSERT_NE(controller, nullptr);
  }

  // Press and release go into separate frames, so the UI gets to process the button both down and
  // up. The pointer is placed before the press so that the press lands at p.
  void Click(Vec2 p) {
    InputState::InjectMousePosition(p);
    InputState::InjectMouseButton(0, true);
    Frame();
    InputState::InjectMouseButton(0, false);
    Frame();
  }

  HudRefs hud;
  GameObject* player = nullptr;
  FirstPersonController* controller = nullptr;
};

// Looks up the parent by path and then the child below it. A missing parent, child or component
// gives nullptr in the same way, so a caller needs one comparison.
template <class T>
T* Child(const char* parent, const char* child) {
  GameObject* p = Find(parent);
  if (!p) return nullptr;
  Transform* c = p->transform().Find(child);
  return c ? c->gameObject().GetComponent<T>() : nullptr;
}

TEST_F(PrefabsTest, EveryNamedPathTheGameLooksUpResolves) {
  const MapData map = SmallMap();
  Build(&map);
  Frame();

  // The result is stored beside its path, so one loop can check the lookups and name the ones that
  // failed.
  struct Lookup {
    const char* path;
    bool found;
  };
  // Each Find is tested before GetComponent is called on its result, so a missing object becomes a
  // false entry and not a null dereference. The table is filled after the first frame.
  const std::vector<Lookup> lookups = {
      {"Canvas/UI/Battery System",
       Find("Canvas/UI/Battery System") && Find("Canvas/UI/Battery System")->GetComponent<Slider>()},
      {"UI", Find("UI") != nullptr},
      {"PagesQty", Find("PagesQty") && Find("PagesQty")->GetComponent<Text>()},
      {"MoveJoy", Find("MoveJoy") && Find("MoveJoy")->GetComponent<Joystick>()},
      {"Canvas/Panel", Find("Canvas/Panel") && Find("Canvas/Panel")->GetComponent<FixedTouchField>()},
      {"Canvas/UI/PauseBtn", Find("Canvas/UI/PauseBtn") && Find("Canvas/UI/PauseBtn")->GetComponent<Button>()},
      {"InGameMenuPanel/ContinueBtn", Child<Button>("InGameMenuPanel", "ContinueBtn") != nullptr},
      {"InGameMenuPanel/PlayAgainBtn", Child<Button>("InGameMenuPanel", "PlayAgainBtn") != nullptr},
      {"InGameMenuPanel/ExitBtn", Child<Button>("InGameMenuPanel", "ExitBtn") != nullptr},
      {"InGameMenuPanel/QuitBtn", Child<Button>("InGameMenuPanel", "QuitBtn") != nullptr},
      {"FinishedGameMenu/HeaderTxt", Child<Text>("FinishedGameMenu", "HeaderTxt") != nullptr},
      {"FinishedGameMenu/PlayAgainBtn", Child<Button>("FinishedGameMenu", "PlayAgainBtn") != nullptr},
      {"FinishedGameMenu/QuitBtn", Child<Button>("FinishedGameMenu", "QuitBtn") != nullptr},
      {"Player/Main Camera", Find("Player/Main Camera") && Find("Player/Main Camera")->GetComponent<Camera>()},
      {"Player/Main Camera/Flashlight/Spotlight",
       Child<Light>("Player/Main Camera/Flashlight", "Spotlight") != nullptr},
      {"ZoneText", Find("ZoneText") && Find("ZoneText")->GetComponent<Text>()},
      {"InteractBtn", Find("InteractBtn") && Find("InteractBtn")->GetComponent<InteractButton>()},
      {"FlashlightBtn", Find("FlashlightBtn") && Find("FlashlightBtn")->GetComponent<Button>()},
  };
  // EXPECT and not ASSERT, so one run reports every path that does not resolve.
  for (const Lookup& l : lookups) EXPECT_TRUE(l.found) << l.path;

  // The look panel is drawn first, under every control.
  EXPECT_EQ(&hud.canvas->transform().GetChild(0).gameObject(), hud.panel.get());
  // The stick moves its first child.
  ASSERT_GT(hud.joystick->transform().childCount(), 0);
  EXPECT_NE(hud.joystick->transform().GetChild(0).gameObject().GetComponent<RectTransform>(), nullptr);
  EXPECT_FLOAT_EQ(hud.batterySlider->maxValue, 100.0f);

  EXPECT_TRUE(player->CompareTag("Player"));
  EXPECT_EQ(player->transform().localScale(), (Vec3{6, 6, 6}));
  const Light* spot = Child<Light>("Player/Main Camera/Flashlight", "Spotlight");
  ASSERT_NE(spot, nullptr);
  EXPECT_EQ(spot->type, LightType::Spot);
  EXPECT_GE(controller->m_FootstepSounds.size(), 2u);
  auto* mover = player->GetComponent<CharacterController>();
  ASSERT_NE(mover, nullptr);
  // The controller's sizes are local and the player is scaled by 6: a radius of 0.5 becomes 3
  // world units and a height of 2 becomes 12.
  EXPECT_FLOAT_EQ(mover->radius() * 6, 3);
  EXPECT_FLOAT_EQ(mover->height() * 6, 12);
}

TEST_F(PrefabsTest, StartsWithPromptVentAndMenusHiddenAndThePlayersCameraAsMain) {
  Build(nullptr);
  Frame();

  struct State {
    const GameObject* object;
    bool active;
  };
  // zoneText is a component, so its object is reached only after a null check; a null entry is
  // then caught by the assertion in the loop.
  const std::vector<State> states = {
      {hud.panel.get(), true},       {hud.ui.get(), true},
      {hud.mapPanel.get(), true},    {hud.zoneText ? &hud.zoneText->gameObject() : nullptr, true},
      {hud.pickUpUI.get(), false},   {hud.ventScreen.get(), false},
      {hud.inGameMenu.get(), false}, {hud.finishedMenu.get(), false},
  };
  for (size_t i = 0; i < states.size(); ++i) {
    // Reports the index, because a null object has no name to print.
    ASSERT_NE(states[i].object, nullptr) << i;
    EXPECT_EQ(states[i].object->activeSelf(), states[i].active) << states[i].object->name();
  }
  // The zone label's object is active from the start, so what keeps it blank is its empty text.
  EXPECT_TRUE(hud.zoneText->text.empty());

  // The prompts write into the first child of the prompt panel.
  ASSERT_GT(hud.pickUpUI->transform().childCount(), 0);
  EXPECT_NE(hud.pickUpUI->transform().GetChild(0).gameObject().GetComponent<Text>(), nullptr);

  Camera* main = Camera::main();
  ASSERT_NE(main, nullptr);
  // Compares addresses: the main camera must be this player's own object, not merely one with the
  // same name.
  EXPECT_EQ(&main->gameObject(), &player->transform().Find("Main Camera")->gameObject());
  // Eye height: 4.5 world units above the capsule's centre.
  EXPECT_NEAR(main->transform().position().y - player->transform().position().y, 4.5f, 1e-3f);
}

TEST_F(PrefabsTest, InteractButtonTakesTheClickBeforeTheLookPanelAndSetsTheFlag) {
  Build(nullptr);
  Frame();
  ASSERT_FALSE(controller->m_Interact);

  Click(hud.interactButton->GetComponent<RectTransform>()->screenRect().center());
  // The flag is still set after the release frame that ends Click, so the test clears it by hand
  // before the next press.
  EXPECT_TRUE(controller->m_Interact);

  // Anywhere without a control goes to the look panel.
  controller->m_Interact = false;
  const UiRect screen = hud.panel->GetComponent<RectTransform>()->screenRect();
  // The steps of Click are written out here because Pressed has to be read while the button is
  // still down; Click returns after the release.
  InputState::InjectMousePosition(screen.center());
  InputState::InjectMouseButton(0, true);
  Frame();
  EXPECT_TRUE(hud.touchField->Pressed);
  InputState::InjectMouseButton(0, false);
  Frame();
  EXPECT_FALSE(hud.touchField->Pressed);
  // Still false, so the press on the panel did not reach the interact button as well.
  EXPECT_FALSE(controller->m_Interact);
}

TEST_F(PrefabsTest, MinimapDrawsOneImagePerFloorRectAndTheDotFollowsThePlayer) {
  const MapData map = SmallMap();
  Build(&map);
  Frame();

  Transform* plan = hud.mapPanel->transform().Find("Plan");
  ASSERT_NE(plan, nullptr);
  std::vector<const RectTransform*> floors;
  // Children are filtered by name and Image, so anything else under the plan is not counted. The
  // order of the children is kept, and the checks below rely on it matching floorRects.
  for (int i = 0; i < plan->childCount(); ++i) {
    const GameObject& go = plan->GetChild(i).gameObject();
    if (go.name() == "Floor" && go.GetComponent<Image>()) floors.push_back(go.GetComponent<RectTransform>());
  }
  ASSERT_EQ(floors.size(), map.floorRects.size());

  // The dot sits on the floor image of the rectangle the player stands in.
  auto inside = [](const RectTransform& floor, Vec2 p) {
    // Treats anchoredPosition as the lower left corner and sizeDelta as the size. The comparisons
    // are strict, so a dot exactly on an edge counts as outside.
    const Vec2 lo = floor.anchoredPosition;
    const Vec2 hi = lo + floor.sizeDelta;
    return p.x > lo.x && p.x < hi.x && p.y > lo.y && p.y < hi.y;
  };
  // A reference, so each read below sees the position the latest frame gave the dot.
  const RectTransform& dot = *hud.marker->GetComponent<RectTransform>();
  struct Stand {
    MapCell cell;
    size_t floor;
  };
  // Cell (0, 1) lies in the corridor, floor 0; cells (3, 4) and (2, 5) lie in the room, floor 1.
  for (const Stand s : {Stand{{0, 1}, 0}, Stand{{3, 4}, 1}, Stand{{2, 5}, 1}}) {
    Vec3 at = map.CellCenter(s.cell);
    at.y = 6.5f;
    player->transform().SetPosition(at);
    // The dot is updated during a frame, so it has to run between moving the player and reading
    // the dot.
    Frame();
    EXPECT_TRUE(inside(*floors[s.floor], dot.anchoredPosition)) << s.cell.row << "," << s.cell.col;
    // With two floors, 1 - s.floor is the other one, so images that overlapped or filled the whole
    // plan would fail here.
    EXPECT_FALSE(inside(*floors[1 - s.floor], dot.anchoredPosition)) << s.cell.row << "," << s.cell.col;
  }

  // North is up and east is right on the plan.
  const Vec2 before = dot.anchoredPosition;
  // Starts from the last stand, cell (2, 5), and moves one cell length along +z. Only the dot's y
  // may change.
  player->transform().SetPosition(player->transform().position() + Vec3{0, 0, 10});
  Frame();
  EXPECT_GT(dot.anchoredPosition.y, before.y);
  EXPECT_FLOAT_EQ(dot.anchoredPosition.x, before.x);
  // The step north left x as it was, so `before` still serves for the step west.
  player->transform().SetPosition(player->transform().position() + Vec3{-10, 0, 0});
  Frame();
  EXPECT_LT(dot.anchoredPosition.x, before.x);
}

// A copy of another player is built from the same body: this player's camera sees it,
// and it brings no second pair of ears, heartbeat, reverb, menu or options panel.
TEST_F(PrefabsTest, AnotherPlayersBodyIsSeenAndLeavesThisPlayersSoundAndMenusAlone) {
  Build(nullptr);
  // Built after the full player, so whatever it added would show as a second instance in the
  // counts below.
  const PlayerBody other = MakePlayerBody({60, 6.5f, 35}, 0);
  Frames(3);
  EXPECT_EQ(FindObjectsOfType<AudioListener>().size(), 1u);
  EXPECT_EQ(FindObjectsOfType<Heartbeat>().size(), 1u);
  EXPECT_EQ(FindObjectsOfType<ZoneReverb>().size(), 1u);
  EXPECT_EQ(FindObjectsOfType<MenuInGame>().size(), 1u);
  EXPECT_EQ(FindObjectsOfType<PlayerBehaviour>().size(), 1u);
  EXPECT_EQ(FindObjectsOfType<FirstPersonController>().size(), 1u);
  int optionsPanels = 0;
  const Transform& canvas = hud.canvas->transform();
  // Counts direct children of the canvas by name; the one expected belongs to this player.
  for (int i = 0; i < canvas.childCount(); ++i)
    if (canvas.GetChild(i).gameObject().name() == "OptionsPanel") ++optionsPanels;
  EXPECT_EQ(optionsPanels, 1);

  const Camera* mine = controller->camera();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(&mine->gameObject(), &FindObjectOfType<AudioListener>()->gameObject());
  ASSERT_TRUE(other.figure);
  // Visibility is decided by layer: the other figure must be on a layer this camera draws, the
  // player's own on one it leaves out.
  EXPECT_TRUE(mine->DrawsLayer(other.figure->gameObject().layer())) << "the other player is seen";
  const Transform* ownFigure = player->transform().Find("Body/Figure");
  ASSERT_NE(ownFigure, nullptr);
  EXPECT_FALSE(mine->DrawsLayer(ownFigure->gameObject().layer())) << "but not this player's own figure";
  EXPECT_TRUE(other.camera);
  EXPECT_TRUE(other.flashlight);
}

// The tuning, measured: on a floor under the maps' gravity the player settles, walks at
// about 27 units a second and steps about every 0.45 s.
TEST_F(PrefabsTest, PlayerFallsToTheFloorAndWalksAtTheTunedPace) {
  Physics::SetGravity({0, -65, 0});
  GameObject& floor = GameObject::Create("Floor");
  // The box is 2 units thick and centred at -1, so its top is at y = 0.
  floor.transform().SetPosition({0, -1, 0});
  floor.AddComponent<BoxCollider>().SetSize({2000, 2, 2000});
  hud = MakeHud(nullptr);
  // Build is not used because the start differs. With the pivot at 10 the capsule's bottom is 10 -
  // 6 = 4 units above the floor, and facing 0 makes forward +z.
  player = &MakePlayer(hud, {0, 10, 0}, 0);
  controller = player->GetComponent<FirstPersonController>();
  auto* mover = player->GetComponent<CharacterController>();
  // One second at 50 frames a second; a free fall of 4 units at 65 takes about 0.35 s.
  Frames(50);
  ASSERT_TRUE(mover->isGrounded());
  // The pivot is the capsule's centre: half its 12 units above the floor.
  EXPECT_NEAR(player->transform().position().y, 6, 0.5f);

  InputState::InjectKey(KeyCode::W, true);
  Frames(25);  // up to speed
  const Vec3 start = player->transform().position();
  int steps = 0;
  float next = controller->nextStep();
  for (int i = 0; i < 150; ++i) {  // 3 s
    Frame();
    // A change in nextStep marks a step taken, so an exact float comparison is enough.
    if (controller->nextStep() != next) ++steps;
    next = controller->nextStep();
  }
  InputState::InjectKey(KeyCode::W, false);
  const Vec3 walked = player->transform().position() - start;
  EXPECT_NEAR(walked.z / 3, player_tuning::kWalkSpeed, 1.5f);
  EXPECT_NEAR(walked.x, 0, 0.5f);
  // 3 s / 0.45 s is about 6.7, so 6 or 7 steps fit, depending on where in a stride the count
  // begins.
  EXPECT_GE(steps, 6);
  EXPECT_LE(steps, 7);
  EXPECT_TRUE(mover->isGrounded());
}

TEST_F(PrefabsTest, WithoutAMapTheMinimapHasNoPlan) {
  Build(nullptr);
  Frame();
  Transform* plan = hud.mapPanel->transform().Find("Plan");
  // The Plan object exists even without a map; it just has no floor images, and the marker is
  // still made.
  ASSERT_NE(plan, nullptr);
  for (int i = 0; i < plan->childCount(); ++i) EXPECT_NE(plan->GetChild(i).gameObject().name(), "Floor");
  EXPECT_TRUE(hud.marker);
}

}  // namespace
