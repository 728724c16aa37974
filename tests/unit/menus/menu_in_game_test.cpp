// The in-game menu on the player of a small scene built from the HUD and player prefabs:
// the back and pause buttons, the monster's pause, the pointer, the options panel's
// handlers, leaving, and the settings file.

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "engine/input/gamepad_state.h"
#include "engine/runtime/input_state.h"
#include "engine/runtime/log_sink.h"
#include "menus/game_settings.h"
#include "menus/key_rebind_button.h"
#include "menus/menu_in_game.h"
#include "platform/application.h"
#include "platform/audio.h"
#include "platform/controls.h"
#include "platform/render.h"
#include "platform/settings.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "player/first_person_controller.h"
#include "player/player_behaviour.h"
#include "scenes/prefabs_hud.h"
#include "scenes/prefabs_options.h"
#include "scenes/prefabs_player.h"
#include "tests/fixtures/headless_game.h"
#include "world/ai_controller.h"

namespace fs = std::filesystem;

namespace {

// Runs the in-game menu inside a headless engine and checks it through injected input, button
// presses and widget changes. The fixture's constructor installs the services, loads the scene
// made by BuildMatch, runs one frame and stores pointers to the player, the menu and the monster.
// Those pointers belong to the loaded scene, so a test that loads another must call Find again
// before using them. The tests after the fixture's build their own game or call the settings
// functions directly. Data directories carry a tag and the process id, so parallel runs do not
// share files.
fs::path FreshDir(const std::string& tag) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("menus_" + tag + "_" + std::to_string(::getpid()));
  std::error_code ec;
  // Clears what an earlier process with the same id may have left. Errors from this call are
  // ignored, while create_directories throws if the directory cannot be made.
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  return dir;
}

// Binary mode keeps the bytes as written, so texts compare exactly. A file that cannot be opened
// gives an empty string, which then shows up as a failed comparison in the test.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The level as the map builder makes it, reduced to what the menu meets: the map's
// music, the HUD, the player with its menu and options panel, and a monster.
void BuildMatch(Scene&) {
  GameObject& mapSound = GameObject::Create("Map Sound");
  AudioSource& drone = mapSound.AddComponent<AudioSource>();
  drone.SetClip(AudioClips::Get(ClipId::AmbientDrone));
  drone.SetLoop(true);
  // The music test expects the volume slider to start at this 0.6, so the two must change
  // together.
  drone.SetVolume(0.6f);
  const HudRefs hud = MakeHud(nullptr);
  MakePlayer(hud, {0, 6.5f, 0}, 0);
  GameObject& monster = GameObject::Create("Spooker");
  monster.SetTag("Spooker");
  monster.AddComponent<AiController>();
  // Play starts with the look holding the pointer; the tests then expect the menu to release it
  // and to hand it back.
  Controls::SetLookCaptured(true);
}

class MenuInGameTest : public ::testing::Test, protected HeadlessGame {
 protected:
  // The base class needs the directory before any member of the fixture exists, so the test's name
  // is taken from gtest, which has set the current test before it constructs the fixture.
  MenuInGameTest() : HeadlessGame(5, FreshDir(::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    ServiceSet services;
    services.prefs = &prefs;
    services.i18n = &i18n;
    services.ads = &ads;
    services.analytics = &analytics;
    services.browser = &browser;
    services.settings.developerPageUrl = "https://developer.example/games";
    // Installed before StartAt, so that the services are in place when the scene is built and its
    // components first run.
    engine->InstallServices(services);
    engine->SetBuildList({{"GameMode", BuildMatch}});
    engine->StartAt(0);
    Frame();
    Find();
  }

  // ASSERT macros return from the function they stand in and cannot be used in a constructor,
  // hence this separate method. If one fails during construction, gtest skips the test body; if
  // one fails in a call from a body, only Find is left early.
  void Find() {
    player = FindObjectOfType<PlayerBehaviour>();
    menu = FindObjectOfType<MenuInGame>();
    monster = FindObjectOfType<AiController>();
    ASSERT_NE(player, nullptr);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(monster, nullptr);
  }

  void Frame() { engine->Tick(0.02); }
  // Holds Escape for one frame and releases it for another, so the next call is a new press and
  // not a key still held down. Checks after it see the state two frames after the key went down.
  void PressBack() {
    InputState::InjectKey(KeyCode::Escape, true);
    Frame();
    InputState::InjectKey(KeyCode::Escape, false);
    Frame();
  }
  // The leading :: picks the engine's lookup, since plain Find would mean the fixture's own
  // method. The lookup also has to find hidden objects, because Shown asks about panels that are
  // not active. The object must exist: the result is returned as a reference.
  static GameObject& Object(const char* path) {
    GameObject* go = ::Find(path);
    EXPECT_NE(go, nullptr) << path;
    return *go;
  }
  static bool Shown(const char* path) { return Object(path).activeSelf(); }
  // Presses the button component directly, with no pointer position involved, so it tests the
  // handler and not the layout. The effects that components apply in their frame step need a Frame
  // afterwards.
  static void Click(const char* path) {
    Button* b = Object(path).GetComponent<Button>();
    ASSERT_NE(b, nullptr) << path;
    b->Press();
  }

  FakeBrowser browser;
  PlayerBehaviour* player = nullptr;
  MenuInGame* menu = nullptr;
  AiController* monster = nullptr;
};

TEST_F(MenuInGameTest, BackButtonTogglesPanelPauseAndMonsterTogetherWhileAlive) {
  ASSERT_FALSE(Shown("InGameMenuPanel"));
  // Three presses open, close and open again; the last pass shows that closing left nothing behind
  // that stops the menu from opening a second time.
  for (const bool expected : {true, false, true}) {
    PressBack();
    EXPECT_EQ(Shown("InGameMenuPanel"), expected);
    EXPECT_EQ(player->paused, expected);
    EXPECT_EQ(monster->paused(), expected);
    // The controller mirrors the flag every frame; the time scale is not the pause.
    EXPECT_EQ(player->GetComponent<FirstPersonController>()->enabled(), !expected);
    EXPECT_FLOAT_EQ(Time::timeScale(), 1.0f);
    // The pointer is the menu's while it shows, the look's while playing.
    EXPECT_EQ(Controls::lookCaptured(), !expected);
    EXPECT_EQ(Shown("Canvas/UI/PauseBtn"), !expected);
  }
}

TEST_F(MenuInGameTest, TheGamepadsBackButtonPausesToo) {
  // PressBack sends only Escape, so the pad's button gets its own frame down and frame up here.
  GamepadState::InjectButton(GamepadButton::B, true);
  Frame();
  GamepadState::InjectButton(GamepadButton::B, false);
  Frame();
  EXPECT_TRUE(Shown("Canvas/InGameMenuPanel"));
  EXPECT_TRUE(player->paused);
  EXPECT_TRUE(monster->paused());
}

TEST_F(MenuInGameTest, BackButtonWhileDeadOrAfterTheWinDoesNothing) {
  player->health = 0;
  Frame();  // the player's death step shows the death menu and pauses
  ASSERT_TRUE(Shown("InGameMenuPanel"));
  ASSERT_TRUE(player->paused);
  // The test takes no view on whether death pauses the monster. It notes the flag and requires
  // only that the back button leaves it as it was.
  const bool monsterPaused = monster->paused();
  PressBack();
  EXPECT_TRUE(Shown("InGameMenuPanel")) << "the death menu stays";
  EXPECT_TRUE(player->paused);
  EXPECT_EQ(monster->paused(), monsterPaused);
  // A dead player needs the pointer for the death menu's buttons.
  EXPECT_FALSE(Controls::lookCaptured());
}

TEST_F(MenuInGameTest, BackButtonAfterTheWinDoesNothing) {
  // After a win the usual link between the flag and the controller does not hold: the player is
  // not paused, yet the controller is off. Code that derives one from the other would break this
  // case.
  player->isWin = true;
  Frame();  // the win step shows the win panel
  PressBack();
  EXPECT_FALSE(Shown("InGameMenuPanel"));
  EXPECT_FALSE(player->paused) << "a won match is not unpaused or paused by the back button";
  EXPECT_FALSE(player->FPSController->enabled()) << "the controller stays off on the win panel";
}

// Goes through the two buttons' handlers instead of the back key and checks the same five things
// on the way in and out: panel, player, monster, pause button and pointer.
TEST_F(MenuInGameTest, PauseButtonAndContinueStopAndRestartTheMonster) {
  Click("Canvas/UI/PauseBtn");
  Frame();
  EXPECT_TRUE(Shown("InGameMenuPanel"));
  EXPECT_TRUE(player->paused);
  EXPECT_TRUE(monster->paused());
  EXPECT_FALSE(Shown("Canvas/UI/PauseBtn"));
  EXPECT_FALSE(Controls::lookCaptured());

  Click("Canvas/InGameMenuPanel/ContinueBtn");
  Frame();
  EXPECT_FALSE(Shown("InGameMenuPanel"));
  EXPECT_FALSE(player->paused);
  EXPECT_FALSE(monster->paused());
  EXPECT_TRUE(Shown("Canvas/UI/PauseBtn"));
  EXPECT_TRUE(Controls::lookCaptured());
}

// The menus form two levels above the match. The options replace the pause menu on screen, and one
// press of back climbs one level, so it must not resume the match from here.
TEST_F(MenuInGameTest, OptionsFromThePauseMenuAndBackWithTheBackButton) {
  PressBack();
  Click("Canvas/InGameMenuPanel/OptionsBtn");
  Frame();
  EXPECT_TRUE(Shown("OptionsPanel"));
  EXPECT_FALSE(Shown("InGameMenuPanel"));
  EXPECT_TRUE(player->paused);

  // Back leaves the options for the pause menu; the match stays paused.
  PressBack();
  EXPECT_FALSE(Shown("OptionsPanel"));
  EXPECT_TRUE(Shown("InGameMenuPanel"));
  EXPECT_TRUE(player->paused);
  EXPECT_TRUE(monster->paused());
}

TEST_F(MenuInGameTest, EscapeWhileAKeyCellWaitsOnlyCancelsTheCell) {
  PressBack();
  Click("Canvas/InGameMenuPanel/OptionsBtn");
  Click("Canvas/OptionsPanel/Window/TabKeys");
  Frame();
  Click("Canvas/OptionsPanel/Window/Pages/Keys/interact_1");
  Frame();
  // An ASSERT, because without a waiting cell the next Escape would close the options, and the
  // checks below would describe another situation.
  ASSERT_TRUE(KeyRebindButton::AnyWaiting());
  PressBack();
  EXPECT_FALSE(Object("Canvas/OptionsPanel/Window/Pages/Keys/interact_1").GetComponent<KeyRebindButton>()->waiting());
  EXPECT_TRUE(Shown("Canvas/OptionsPanel"));
  // With the cell no longer waiting, the same key is free to close the panel. The first press must
  // therefore not reach the menu as well, or the panel would already be gone.
  PressBack();
  EXPECT_FALSE(Shown("Canvas/OptionsPanel"));
  EXPECT_TRUE(Shown("Canvas/InGameMenuPanel"));
}

TEST_F(MenuInGameTest, TheMusicSwitchMutesTheMapsMusicAndItsFirstRunLeavesItOn) {
  AudioSource* drone = ::Find("Map Sound")->GetComponent<AudioSource>();
  // First run: the hidden panel's switch has already stored "Music" on.
  EXPECT_EQ(prefs.GetInt("Music", 0), 1);
  EXPECT_FALSE(drone->mute());
  PressBack();
  Click("Canvas/InGameMenuPanel/OptionsBtn");
  Object("Canvas/OptionsPanel/Window/Pages/Sound/Music").GetComponent<Toggle>()->SetIsOn(false);
  Frame();
  Frame();
  // The default passed to GetInt is the opposite of the expected value, so a key that was never
  // stored fails the check instead of passing by its default.
  EXPECT_EQ(prefs.GetInt("Music", 1), 0);
  EXPECT_TRUE(drone->mute());

  // The volume slider drives the same source and the record reads it back.
  Slider* volume = Object("Canvas/OptionsPanel/Window/Pages/Sound/MusicVolume").GetComponent<Slider>();
  EXPECT_FLOAT_EQ(volume->value(), 0.6f);
  // No Frame follows: the slider's change handler has to set both the source and the record before
  // SetValue returns.
  volume->SetValue(0.25f);
  EXPECT_FLOAT_EQ(drone->volume(), 0.25f);
  EXPECT_FLOAT_EQ(menu->gameSettings.musicVolume, 0.25f);
}

TEST_F(MenuInGameTest, ApplySavesTheRecordSendsSupportAdShowsTheInterstitialAndCloses) {
  PressBack();
  Click("Canvas/InGameMenuPanel/OptionsBtn");
  Frame();
  Dropdown* aa = Object("Canvas/OptionsPanel/Window/Pages/Graphics/AntiAliasing").GetComponent<Dropdown>();
  ASSERT_NE(aa, nullptr);
  aa->SetValue(3);  // the fourth entry: 8 samples
  // The record holds the sample count and not the dropdown's index: entry 0 gives 1, entry 2 gives
  // 4 and entry 3 gives 8, a doubling per entry.
  EXPECT_EQ(menu->gameSettings.antialiasing, 8);
  EXPECT_EQ(QualitySettings::antiAliasing(), 8);

  // One click does four things: it saves the file, sends the event, shows one ad and swaps the
  // options for the pause menu.
  Click("Canvas/OptionsPanel/Window/ApplyBtn");
  Frame();
  EXPECT_EQ(analytics.Count("SupportAd"), 1);
  EXPECT_EQ(ads.shows(), std::vector<std::string>{""});
  EXPECT_FALSE(Shown("OptionsPanel"));
  EXPECT_TRUE(Shown("InGameMenuPanel"));
  const std::string text = ReadAll(Application::persistentDataPath() / kGameSettingsRelativePath);
  // The comma in the searched text keeps 8 from matching a longer number such as 80. It is there
  // because antialiasing is not the last member of the file.
  EXPECT_NE(text.find("\"antialiasing\": 8,"), std::string::npos) << text;
}

TEST_F(MenuInGameTest, OptionHandlersSetTheEngineAndTheRecord) {
  // Each row names a dropdown, the entry to choose, and two places where the result must appear: a
  // record field, reached through a pointer to member, and an engine getter. One expected number
  // serves for both.
  struct Case {
    const char* path;
    int entry;
    int GameSettings::*member;
    int recorded;
    int (*engineValue)();
  };
  const Case cases[] = {
      {"Canvas/OptionsPanel/Window/Pages/Graphics/AntiAliasing", 0, &GameSettings::antialiasing, 1,
       &QualitySettings::antiAliasing},
      {"Canvas/OptionsPanel/Window/Pages/Graphics/AntiAliasing", 2, &GameSettings::antialiasing, 4,
       &QualitySettings::antiAliasing},
      {"Canvas/OptionsPanel/Window/Pages/Graphics/VSync", 1, &GameSettings::vSync, 1, &QualitySettings::vSyncCount},
      {"Canvas/OptionsPanel/Window/Pages/Graphics/TextureQuality", 2, &GameSettings::textureQuality, 2,
       &QualitySettings::masterTextureLimit},
  };
  for (const Case& c : cases) {
    Dropdown* d = Object(c.path).GetComponent<Dropdown>();
    ASSERT_NE(d, nullptr) << c.path;
    // Moves the dropdown silently to another entry first, so that the SetValue below is a real
    // change even when the entry is already selected. Entry 0 starts from 1, and other entries
    // start from 0.
    d->SetValueWithoutNotify(c.entry == 0 ? 1 : 0);
    d->SetValue(c.entry);
    EXPECT_EQ(menu->gameSettings.*c.member, c.recorded) << c.path << " " << c.entry;
    EXPECT_EQ(c.engineValue(), c.recorded) << c.path << " " << c.entry;
  }

  // The resolution list is the display's, one entry per mode.
  Dropdown* resolution = Object("Canvas/OptionsPanel/Window/Pages/Graphics/Resolution").GetComponent<Dropdown>();
  ASSERT_EQ(resolution->options.size(), Screen::resolutions().size());
  ASSERT_EQ(menu->resolutions, Screen::resolutions());
  resolution->SetValue(0);
  // Index 2 needs a display list of at least three modes. Selecting 0 first makes this a change
  // whatever entry was selected before.
  resolution->SetValue(2);
  EXPECT_EQ(menu->gameSettings.resolutionsIndex, 2);
  EXPECT_EQ(Screen::width(), menu->resolutions[2].width);
  EXPECT_EQ(Screen::height(), menu->resolutions[2].height);

  Toggle* fullscreen = Object("Canvas/OptionsPanel/Window/Pages/Graphics/Fullscreen").GetComponent<Toggle>();
  fullscreen->SetIsOn(true);
  EXPECT_TRUE(Screen::fullScreen());
  // The member is spelled like the key in the settings file, so renaming it means deciding what
  // happens to that key.
  EXPECT_TRUE(menu->gameSettings.fullscren);
}

TEST_F(MenuInGameTest, EveryEnableLeavesFullScreenAndStartsANewRecord) {
  Screen::SetFullScreen(true);
  // A marker value: a fresh record has 0 here, so finding 0 after the enable shows that the old
  // record was replaced.
  menu->gameSettings.antialiasing = 4;
  menu->SetEnabled(false);
  // Disabling alone must not touch the screen mode; it is the enable that leaves full screen.
  EXPECT_TRUE(Screen::fullScreen());
  menu->SetEnabled(true);
  EXPECT_FALSE(Screen::fullScreen());
  EXPECT_EQ(menu->gameSettings.antialiasing, 0);

  // A new scene's menu does the same.
  Screen::SetFullScreen(true);
  menu->PlayAgain();
  Frame();
  EXPECT_FALSE(Screen::fullScreen());
}

// The HUD's buttons outlive the menu that bound them: a click after it is gone reaches
// nothing (a handler holding the menu's address would call into freed memory).
TEST_F(MenuInGameTest, TheMenusButtonsDoNothingOnceTheMenuIsGone) {
  const GameObject* playerObject = &player->gameObject();
  Destroy(*menu);
  Frame();
  menu = nullptr;
  Click("Canvas/UI/PauseBtn");
  Frame();
  EXPECT_FALSE(Shown("InGameMenuPanel"));
  EXPECT_FALSE(player->paused);

  // The pause menu as it would be if the menu went while it was open.
  Object("Canvas/InGameMenuPanel").SetActive(true);
  for (const char* path : {"Canvas/InGameMenuPanel/ContinueBtn", "Canvas/InGameMenuPanel/OptionsBtn",
                           "Canvas/InGameMenuPanel/ExitBtn", "Canvas/InGameMenuPanel/QuitBtn"}) {
    Click(path);
    Frame();
    EXPECT_TRUE(Shown("InGameMenuPanel")) << path;
    EXPECT_FALSE(Shown("OptionsPanel")) << path;
  }
  EXPECT_EQ(FindObjectOfType<PlayerBehaviour>(), player) << "no scene change";
  EXPECT_EQ(&player->gameObject(), playerObject);
}

TEST_F(MenuInGameTest, PlayAgainFromAPauseRestoresNormalSpeed) {
  PressBack();
  Time::SetTimeScale(0);  // as a rescue step leaves it
  // Kept only to compare addresses after the reload; the old object must not be used through it.
  const GameObject* before = &player->gameObject();
  menu->PlayAgain();
  Frame();
  EXPECT_FLOAT_EQ(Time::timeScale(), 1.0f);
  // PlayAgain has replaced the scene, so the fixture's pointers must be fetched again before the
  // player is read.
  Find();
  EXPECT_NE(&player->gameObject(), before);
  EXPECT_FALSE(player->paused);
  EXPECT_FALSE(Shown("InGameMenuPanel"));
}

TEST_F(MenuInGameTest, MoreGamesOpensTheDevelopersPage) {
  PressBack();
  Click("Canvas/InGameMenuPanel/OptionsBtn");
  Click("Canvas/OptionsPanel/Window/MoreGamesBtn");
  EXPECT_EQ(browser.urls, std::vector<std::string>{"https://developer.example/games"});
}

TEST_F(MenuInGameTest, ExitAndQuitGoBackToTheMenuAtNormalSpeed) {
  // The menu scene must sit at index 1, because that is where both ways out are expected to land.
  // The match moves from index 0 to 2, so the scene has to be started again and its objects found
  // again.
  engine->SetBuildList({{"Loading", [](Scene&) {}}, {"Menu", [](Scene&) {}}, {"GameMode", BuildMatch}});
  engine->StartAt(2);
  Frame();
  Find();
  // Plain functions rather than pointers to members: under the sanitizers a call through a
  // member pointer taken from a braced list crashed (GCC 12).
  using Leave = void (*)(MenuInGame&);
  const Leave leaves[] = {[](MenuInGame& m) { m.Exit(); }, [](MenuInGame& m) { m.QuitGame(); }};
  for (const Leave leave : leaves) {
    Time::SetTimeScale(0);
    leave(*menu);
    Frame();
    EXPECT_EQ(SceneManager::GetActiveScene().buildIndex(), 1);
    EXPECT_FLOAT_EQ(Time::timeScale(), 1.0f);
    // Leaving has replaced the match, so the next pass needs a new one and a menu pointer into it.
    engine->StartAt(2);
    Frame();
    Find();
  }
}

// ---------------------------------------------------------------------------
// The options panel on a menu object, as the menu scene uses it.

TEST(OptionsPanelOnAMenuObject, OpensClosesAndSavesWithoutAPlayer) {
  HeadlessGame game(3, FreshDir("menu_object"));
  game.engine->SetBuildList(
      {{"Loading", [](Scene&) {}}, {"Menu", [](Scene&) {
                                      GameObject& canvas = CreateUiObject("Canvas");
                                      canvas.AddComponent<Canvas>();
                                      MenuInGame& menu = GameObject::Create("MenuObject").AddComponent<MenuInGame>();
                                      // Building the panel also fills the menu's references, which
                                      // is why OptionsUI and antialiasingDropdown can be used
                                      // below without being set here.
                                      MakeOptionsPanel(canvas.transform(), menu);
                                    }}});
  game.engine->StartAt(1);
  game.engine->Tick(0.02);
  MenuInGame* menu = FindObjectOfType<MenuInGame>();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(menu->OptionsUI);
  menu->Options();
  EXPECT_TRUE(menu->OptionsUI->activeSelf());
  menu->antialiasingDropdown->SetValue(3);
  EXPECT_EQ(menu->gameSettings.antialiasing, 8);
  EXPECT_TRUE(menu->SaveSettings());
  menu->CloseOptions();
  EXPECT_FALSE(menu->OptionsUI->activeSelf());
  // The menu's frame step must also run in a scene with no player, after the panel has been
  // closed.
  game.engine->Tick(0.02);
}

// ---------------------------------------------------------------------------
// The settings file

TEST(GameSettingsFile, SixMembersInOrderPrettyPrinted) {
  GameSettings s;
  EXPECT_EQ(GameSettingsJson(s),
            "{\n  \"antialiasing\": 0,\n  \"fullscren\": false,\n  \"musicVolume\": 0.0,\n"
            "  \"resolutionsIndex\": 0,\n  \"textureQuality\": 0,\n  \"vSync\": 0\n}\n");
  // The initialiser follows the order of the members in the file: 8 samples, full screen on,
  // volume 0.6, then 3, 1 and 2. The last three differ, so two swapped members would show. The
  // volume must print as 0.6, without the float's extra digits.
  s = {8, true, 0.6f, 3, 1, 2};
  EXPECT_EQ(GameSettingsJson(s),
            "{\n  \"antialiasing\": 8,\n  \"fullscren\": true,\n  \"musicVolume\": 0.6,\n"
            "  \"resolutionsIndex\": 3,\n  \"textureQuality\": 1,\n  \"vSync\": 2\n}\n");
}

TEST(GameSettingsFile, ReplacedWholeThroughARename) {
  const fs::path dir = FreshDir("atomic");
  const fs::path file = dir / kGameSettingsRelativePath;
  std::string error;
  // The directory is empty at this point, so the writer has to create the folders in the relative
  // path itself.
  ASSERT_TRUE(WriteGameSettings(GameSettings{2, false, 1, 0, 0, 0}, file, error)) << error;
  const std::string first = ReadAll(file);

  // A reader holding the old file keeps reading the whole old file: the new text went
  // to a new file that took the old one's name.
  std::ifstream held(file, std::ios::binary);
  ASSERT_TRUE(WriteGameSettings(GameSettings{4, true, 0.5f, 1, 1, 1}, file, error)) << error;
  std::ostringstream oldText;
  // The stream was opened before the second write and is read only now. Writing into the file in
  // place would show it the new text.
  oldText << held.rdbuf();
  EXPECT_EQ(oldText.str(), first);
  EXPECT_EQ(ReadAll(file), GameSettingsJson(GameSettings{4, true, 0.5f, 1, 1, 1}));
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

  // When the new text cannot be written, the file stays as it was.
  fs::create_directories(file.string() + ".tmp");
  // A directory now occupies the temporary file's name, so the write fails before the rename and
  // the previous record must survive.
  EXPECT_FALSE(WriteGameSettings(GameSettings{}, file, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadAll(file), GameSettingsJson(GameSettings{4, true, 0.5f, 1, 1, 1}));
}

TEST(GameSettingsFile, AnUnwritableDataDirectoryIsOneLogLineAndTheGameGoesOn) {
  const fs::path dir = FreshDir("readonly");
  HeadlessGame game(3, dir);
  game.engine->SetBuildList({{"GameMode", BuildMatch}});
  game.engine->StartAt(0);
  game.engine->Tick(0.02);
  MenuInGame* menu = FindObjectOfType<MenuInGame>();
  ASSERT_NE(menu, nullptr);

  // Root may write anywhere, so the folder the file needs is blocked by a file instead
  // where permissions cannot stop it.
  const bool root = ::geteuid() == 0;
  if (root) {
    std::ofstream(dir / "Assets") << "in the way";
  } else {
    // Read and execute remain so the directory can still be listed and entered; only creating
    // entries in it is refused.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  }
  // Capture starts after the scene is up, so lines logged during loading do not count towards the
  // single one expected.
  LogCapture log;
  menu->gameSettings.vSync = 1;
  EXPECT_FALSE(menu->SaveSettings());
  // Warnings and errors are added together, so the test fixes the number of lines but not their
  // level.
  EXPECT_EQ(log.Count(LogLevel::Warning) + log.Count(LogLevel::Error), 1u);
  EXPECT_TRUE(log.Contains("MENU: the settings file was not written"));
  EXPECT_EQ(menu->gameSettings.vSync, 1);
  game.engine->Tick(0.02);
  EXPECT_FALSE(game.engine->quitRequested());
  // Gives write permission back, so that the directory can be cleaned up later.
  if (!root) fs::permissions(dir, fs::perms::owner_all);
}

}  // namespace
