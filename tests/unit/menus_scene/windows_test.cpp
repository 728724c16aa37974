// The menu's other windows and the keys: the level list locked by stored progress, the
// review window and its store-page fallback, the briefing over a level, and a match
// started with the keyboard alone.

#include <gtest/gtest.h>

#include "core/lobby_window_sink.h"
#include "core/preference_keys.h"
#include "menu_fixture.h"
#include "menus/briefing_window.h"
#include "menus/game_mode_window.h"
#include "menus/menu_in_game.h"
#include "platform/time.h"
#include "player/player_behaviour.h"
#include "scenes/prefabs_briefing.h"
#include "scenes/prefabs_ui.h"
#include "tests/unit/network/fake_network_service.h"

namespace {

using namespace menu_paths;

// One case of stored progress. Both lists hold level indices counted from 0, and `open` must name
// the whole set: the test expects a level missing from it to be locked.
struct Progress {
  std::vector<int> finished;  // levels whose crewmate was rescued
  std::vector<int> open;      // the buttons that take clicks
};

class LevelListTest : public MenuSceneTest, public ::testing::WithParamInterface<Progress> {};

TEST_P(LevelListTest, ALevelOpensOnceTheOneBeforeIsFinished) {
  // Stored before the menu opens, under the level's scene name, so the list already finds it when
  // it is first shown.
  for (int level : GetParam().finished) prefs.SetInt(scenes::LevelSceneName(level), 1);
  OpenMenu();
  Click(kStart);
  Click(kPanel + "/LevelsButton");
  for (int level = 0; level < scenes::kLevelCount; ++level) {
    // Indices count from 0 but button names and captions from 1: index 3 is the button `Level4`
    // with the caption 4.
    const std::string path = kLevels + "/Level" + std::to_string(level + 1);
    const bool open = std::find(GetParam().open.begin(), GetParam().open.end(), level) != GetParam().open.end();
    EXPECT_EQ(At<Button>(path).interactable, open) << path;
    EXPECT_EQ(Shown(path + "/Lock"), !open) << path;
    EXPECT_EQ(Caption(path), std::to_string(level + 1));
  }
}

// Level 0 is open in each case; another level n needs n - 1 finished, so {0, 1, 5} gives 0, 1, 2
// and 6. The last case checks that finishing 9 alone does not open 9 itself.
INSTANTIATE_TEST_SUITE_P(Cases, LevelListTest,
                         ::testing::Values(Progress{{}, {0}}, Progress{{0}, {0, 1}},
                                           // A gap: level 5 done without 4 opens 6 only.
                                           Progress{{0, 1, 5}, {0, 1, 2, 6}}, Progress{{9}, {0}}));

// Finishing index 2 opens index 3, whose button is `Level4`. The scene that loads carries the
// index, so it is "Level 3" and not "Level 4".
TEST_F(MenuSceneTest, ALevelButtonLoadsItsLevelByName) {
  prefs.SetInt("Level 2", 1);
  OpenMenu();
  Click(kStart);
  Click(kPanel + "/LevelsButton");
  Click(kLevels + "/Level4");
  Frames(2);
  EXPECT_EQ(SceneName(), "Level 3");
}

TEST_F(MenuSceneTest, TheReviewWindowShowsOnlyWhenARatingIsDueAndItsFallbackIsTheStorePage) {
  OpenMenu();
  EXPECT_FALSE(Shown("Canvas/ReviewWindow")) << "no match started from the window yet";

  // The menu is already up with the window hidden, so the count is changed and the scene loaded
  // again to make it decide afresh.
  WritePref(keys::kMenuCount, keys::kMenuCountReviewDue);
  SceneManager::LoadScene(scenes::kMenu);
  Frames(3);
  ASSERT_TRUE(Shown("Canvas/ReviewWindow"));
  Click("Canvas/ReviewWindow/Panel/YesButton");
  // Checked before the request is completed: the press itself marks the question answered, so a
  // failure later in the flow does not bring it back.
  EXPECT_EQ(ReadPref(keys::kMenuCount, 0), keys::kMenuCountReviewAnswered);
  ASSERT_EQ(review.requestCount(), 1);
  // The id 7 is arbitrary. Finding it in the launch below shows that the launch was given the
  // result of this request.
  ASSERT_TRUE(review.CompleteRequest(ReviewErrorCode::NoError, ReviewInfo{7}));
  Frames(2);
  ASSERT_EQ(review.launches().size(), 1u);
  EXPECT_EQ(review.launches()[0].id, 7u);
  // The request went well and only the launch fails, so the store page that follows comes from the
  // second step of the flow. The next test fails the first step.
  ASSERT_TRUE(review.CompleteLaunch(ReviewErrorCode::ErrorLaunchingFlow));
  Frames(2);
  EXPECT_EQ(browser.urls, (std::vector<std::string>{"https://example.org/store"}));
  EXPECT_TRUE(Shown("Canvas/ReviewWindow")) << "Yes leaves the window open";
  Click("Canvas/ReviewWindow/Panel/CloseButton");
  EXPECT_FALSE(Shown("Canvas/ReviewWindow"));

  SceneManager::LoadScene(scenes::kMenu);
  Frames(3);
  EXPECT_FALSE(Shown("Canvas/ReviewWindow")) << "answered: not asked again until the next Play";
}

TEST_F(MenuSceneTest, AFailedReviewRequestOpensTheStorePageAtOnce) {
  WritePref(keys::kMenuCount, keys::kMenuCountReviewDue);
  OpenMenu();
  Click("Canvas/ReviewWindow/Panel/YesButton");
  ASSERT_TRUE(review.CompleteRequest(ReviewErrorCode::NotSupported));
  Frames(2);
  EXPECT_EQ(browser.urls, (std::vector<std::string>{"https://example.org/store"}));
  // With no review info there is nothing to launch, so the fallback must come straight from the
  // failed request.
  EXPECT_TRUE(review.launches().empty());
}

TEST_F(MenuSceneTest, TheLinkButtonsOpenTheirPages) {
  OpenMenu();
  Click("Canvas/UI/PrivacyButton");
  Click("Canvas/UI/StoreButton");
  Click("Canvas/UI/DeveloperButton");
  // The list grows with each opened page, so comparing it whole also checks the order and that no
  // button opened a second page.
  EXPECT_EQ(browser.urls, (std::vector<std::string>{"https://example.org/privacy", "https://example.org/store",
                                                    "https://example.org/developer"}));
}

// The keys alone: Tab and the arrows move the focus, Return presses, Escape goes back.
TEST_F(MenuSceneTest, TheKeysAloneReachAMatch) {
  WritePref(keys::kFirstAd, 1);
  OpenMenu();
  Key(KeyCode::DownArrow);
  ASSERT_NE(UiFocus::current(), nullptr);
  EXPECT_EQ(UiFocus::current()->gameObject().name(), "StartButton") << "the first key lands on Play";
  EXPECT_TRUE(UiFocus::ringVisible());
  Key(KeyCode::DownArrow);
  EXPECT_EQ(UiFocus::current()->gameObject().name(), "OptionsButton");
  // Goes back from OptionsButton to StartButton, otherwise Return would press the options.
  Key(KeyCode::UpArrow);
  Key(KeyCode::Return);
  ASSERT_TRUE(Shown(kModes));
  EXPECT_EQ(UiFocus::current()->gameObject().name(), "PlayDefModeButton") << "the focus moves into the window";

  Key(KeyCode::Escape);
  Frame();
  EXPECT_FALSE(Shown(kWindow)) << "Escape closes the window";
  EXPECT_EQ(UiFocus::current()->gameObject().name(), "StartButton") << "and the focus goes back where it was";

  // This Return presses StartButton, which got the focus back; the next one presses the mode
  // button that takes the focus as the window opens.
  Key(KeyCode::Return);
  Key(KeyCode::Return);  // the default mode
  ASSERT_TRUE(Shown(kBonuses));
  EXPECT_EQ(UiFocus::current()->gameObject().name(), "PlayButton");
  Key(KeyCode::Escape);
  EXPECT_TRUE(Shown(kModes)) << "back from the pre-play page to the modes";
  // The first Return picks the default mode again and the second presses PlayButton on the
  // pre-play page. Both rely on the focus landing on those buttons by itself.
  Key(KeyCode::Return);
  Key(KeyCode::Return);
  Frames(2);
  EXPECT_EQ(SceneName(), "GameMode");
}

// The gamepad alone: the d-pad moves, A presses, B (bound to the back button) goes back.
TEST_F(MenuSceneTest, TheGamepadAloneOpensAndClosesTheWindow) {
  OpenMenu();
  ControlsSystem& pad = *ControlsSystem::current();
  // The button is held for one frame and up for the next, so that presses in a row stay separate.
  // The last frame gives the menu time to react before the checks.
  const auto press = [&](GamepadButton b) {
    pad.SetButton(b, true);
    Frame();
    pad.SetButton(b, false);
    Frame();
    Frame();
  };
  press(GamepadButton::DPadDown);
  ASSERT_NE(UiFocus::current(), nullptr);
  EXPECT_EQ(UiFocus::current()->gameObject().name(), "StartButton");
  press(GamepadButton::A);
  ASSERT_TRUE(Shown(kModes));
  press(GamepadButton::DPadRight);
  EXPECT_EQ(UiFocus::current()->gameObject().name(), "HuntModeButton");
  // B leaves from the modes page, the window's first, so one press closes the window. From the
  // pre-play page a step back leads to the modes, as the keys show above.
  press(GamepadButton::B);
  EXPECT_FALSE(Shown(kWindow));
}

// Focus and ring are separate states: the pointer press hides the ring yet still moves the focus,
// so that the next Tab has a place to go on from.
TEST_F(MenuSceneTest, APointerPressMovesTheFocusAndHidesTheRing) {
  OpenMenu();
  Key(KeyCode::Tab);
  ASSERT_TRUE(UiFocus::ringVisible());
  // A button that opens nothing: the news button now opens its window, which takes the
  // focus.
  Click("Canvas/UI/MusicToggle");
  EXPECT_FALSE(UiFocus::ringVisible());
  ASSERT_NE(UiFocus::current(), nullptr);
  EXPECT_EQ(UiFocus::current()->gameObject().name(), "MusicToggle");
  Key(KeyCode::Tab);
  EXPECT_TRUE(UiFocus::ringVisible());
  ASSERT_NE(UiFocus::current(), nullptr);
  EXPECT_EQ(UiFocus::current()->gameObject().name(), "PrivacyButton") << "Tab goes on from the pressed button";
}

TEST_F(MenuSceneTest, TheHiddenFrameCounterSwitchIsPassedByTheKeys) {
  OpenMenu();
  for (int i = 0; i < 20; ++i) {
    Key(KeyCode::Tab);
    ASSERT_NE(UiFocus::current(), nullptr);
    EXPECT_NE(UiFocus::current()->gameObject().name(), "Title");
  }
}

// A lobby window as the mode window sees it: it counts what it is asked and is in a
// room until the test lets it out.
class StandInLobby final : public Component, public LobbyWindowSink, public LobbyWindowControl {
 public:
  // Passed twice because the one object fills both roles, the sink and the control.
  void Awake() override { LobbyWindowSink::Register(*this, *this); }
  void OnConnectedToMaster() override {}
  void OnJoinedLobby() override {}
  void OnLeftLobby() override {}
  void OnRoomListUpdate(std::span<const RoomInfo>) override {}
  void OnJoinRoom() override {}
  void OnJoinRoomFailed() override {}
  void OnCreateRoomFailed() override {}
  void OnJoinedRoom() override {}
  void OnLeftRoom() override {}
  void OnDisconnected(DisconnectCause) override {}
  std::string RoomNameText() const override { return {}; }
  void Open() override { ++opens; }
  // Counts the request but leaves `room` true, so the time between asking to leave and having left
  // lasts as long as the test wants.
  void Exit() override { ++exits; }
  bool inRoom() const override { return room; }
  int opens = 0, exits = 0;
  bool room = true;
};

TEST_F(MenuSceneTest, ClosingTheWindowWhileConnectedWaitsForTheLobbyToLeaveItsRoom) {
  FakeNetworkService network;
  network.connected = true;
  // A copy of the installed set with just the network replaced, so the other services stay as they
  // were. It is used again at the end to take the fake out.
  ServiceSet services = engine->services();
  services.network = &network;
  engine->InstallServices(services);
  OpenMenu();
  StandInLobby& lobby = GameObject::Create("Lobby").AddComponent<StandInLobby>();
  Frame();
  Click(kStart);
  Click(kPanel + "/MultiplayerButton");
  EXPECT_EQ(lobby.opens, 1);
  EXPECT_TRUE(Shown(kPanel + "/Online"));
  EXPECT_FALSE(At<Button>(kPanel + "/MultiplayerButton").interactable) << "the current page's button";

  const int exitsBefore = lobby.exits;  // the modes page, shown first, also sends the lobby out
  Click(kPanel + "/CloseButton");
  EXPECT_EQ(lobby.exits, exitsBefore + 1);
  Frames(5);
  EXPECT_TRUE(Shown(kWindow)) << "still in a room: the window waits";
  EXPECT_FALSE(Shown("Canvas/UI"));
  // The close button is not pressed again: the closing asked for above must still be pending and
  // finish once the room is left.
  lobby.room = false;
  Frames(2);
  EXPECT_FALSE(Shown(kWindow));
  EXPECT_TRUE(Shown("Canvas/UI"));
  // The fake goes with this test; the engine outlives it.
  SceneManager::LoadScene(scenes::kLoading);
  // The menu scene is replaced before the network pointer is cleared, and the pointer is cleared
  // before `network` goes out of scope.
  Frames(2);
  services.network = nullptr;
  engine->InstallServices(services);
}

// The briefing, in a small level-like scene of its own prefab.
class BriefingTest : public GameEngineTest {
 protected:
  void SetUp() override {
    // The builder runs as the scene loads and stores pointers in the fixture, hence the captured
    // `this`.
    engine->SetBuildList({{"Level 0", [this](Scene&) { Build(); }}});
    Time::SetTimeScale(0);  // as a rescue in the scene before leaves it
    ASSERT_TRUE(engine->StartAt(0));
  }
  void Build() {
    GameObject& player = GameObject::Create("Player");
    playerBehaviour = &player.AddComponent<PlayerBehaviour>();
    GameObject& canvas = MakeCanvas("Canvas");
    hud = &CreateUiObject("UI", &canvas.transform());
    BriefingWindow& w = MakeBriefingWindow(canvas.transform(), "BriefingLevel");
    // The window hides what is listed here while it is up and shows it again afterwards, so `hud`
    // has to exist first.
    w.OtherUI = {Ref<GameObject>(hud)};
  }
  // Both are null until `Build` runs and point to objects of the loaded scene, which the fixture
  // does not own.
  PlayerBehaviour* playerBehaviour = nullptr;
  GameObject* hud = nullptr;
};

TEST_F(BriefingTest, HoldsThePlayerForItsTimeThenFadesAndGivesTheScreenBack) {
  Frames(2);
  EXPECT_EQ(Time::timeScale(), 1) << "the level starts at normal speed";
  int frames = 0;
  // The limit of 400 frames, 8 s, ends the loop if the window never goes away; the checks below
  // then fail instead of the test hanging.
  while (Find("Canvas/BriefingWindow") && frames < 400) {
    EXPECT_TRUE(playerBehaviour->paused);
    EXPECT_FALSE(hud->activeSelf());
    Frame();
    ++frames;
  }
  Frame();
  EXPECT_EQ(Find("Canvas/BriefingWindow"), nullptr);
  // 2 s shown, then about 1 s of fading, at 0.02 s a frame.
  EXPECT_GE(frames, 145);
  // Three seconds are 150 frames, and two ran before the count began, so about 148 are expected.
  // The bounds leave a few frames on either side.
  EXPECT_LE(frames, 156);
  EXPECT_FALSE(playerBehaviour->paused);
  EXPECT_TRUE(hud->activeSelf());
}

}  // namespace
