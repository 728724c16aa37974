// The small menu widgets, on the menu scene where it has them and in small scenes.

#include <gtest/gtest.h>

#include "core/preference_keys.h"
#include "menu_fixture.h"
#include "menus/menu_widgets.h"
#include "scenes/prefabs_ui.h"

namespace {

// The language requests are recorded by the i18n double, so the test can check both the translated
// captions and how often a language was asked for.
TEST_F(MenuSceneTest, ALanguageButtonSwitchesEveryTextByReloadingTheMenu) {
  i18n.Add("English", "Play", "Play");
  i18n.Add("Russian", "Play", "Играть");
  i18n.Add("Russian", "Options", "Настройки");
  OpenMenu();
  EXPECT_EQ(Caption("Canvas/UI/StartButton"), "Play");
  Click("Canvas/UI/RussianButton");
  Frames(2);
  EXPECT_EQ(i18n.CurrentLanguage(), "Russian");
  EXPECT_EQ(Caption("Canvas/UI/StartButton"), "Играть");
  EXPECT_EQ(Caption("Canvas/UI/OptionsButton"), "Настройки");

  // The same language again still reloads: the menu is a fresh copy.
  const Ref<GameObject> before(Find("Canvas/UI/StartButton"));
  Click("Canvas/UI/RussianButton");
  Frames(2);
  // The Ref tests false once its object is gone. Finding the button by path again could not tell a
  // rebuilt menu from the old one.
  EXPECT_FALSE(before) << "the old menu is gone";
  EXPECT_NE(Find("Canvas/UI/StartButton"), nullptr);
  EXPECT_EQ(i18n.languageRequests, (std::vector<std::string>{"Russian", "Russian"}));
}

// Four presses change neither the counter nor the stored value, and the fifth flips both. The
// count then starts over, so the next change takes five more.
TEST_F(MenuSceneTest, TheFrameCounterSwitchNeedsExactlyItsPressesPerChange) {
  OpenMenu();
  EXPECT_FALSE(Shown("Canvas/FPSCounter"));
  for (int i = 0; i < 4; ++i) Click("Canvas/UI/Title");
  EXPECT_FALSE(Shown("Canvas/FPSCounter"));
  EXPECT_EQ(ReadPref(keys::kFps, 0), 0);
  Click("Canvas/UI/Title");
  EXPECT_TRUE(Shown("Canvas/FPSCounter"));
  EXPECT_EQ(ReadPref(keys::kFps, 0), 1);
  for (int i = 0; i < 5; ++i) Click("Canvas/UI/Title");
  EXPECT_FALSE(Shown("Canvas/FPSCounter"));
  // The fallback of 1 is the opposite of the expected value, so a missing key fails here; only a
  // stored 0 passes.
  EXPECT_EQ(ReadPref(keys::kFps, 1), 0);
}

// The menu's title and the options panel's title are two switches of the one counter.
TEST_F(MenuSceneTest, TheOptionsTitleSwitchesTheMenusCounterAndBothSwitchesShareItsState) {
  OpenMenu();
  const auto fivePresses = [this](const std::string& title) {
    for (int i = 0; i < 5; ++i) Click(title);
  };
  fivePresses("Canvas/UI/Title");
  ASSERT_TRUE(Shown("Canvas/FPSCounter"));
  Click("Canvas/UI/OptionsButton");
  // A switch with its own state, starting from off, would leave the counter shown after these five
  // presses. Hiding it proves that the state is shared.
  fivePresses("Canvas/OptionsPanel/Window/Title");
  EXPECT_FALSE(Shown("Canvas/FPSCounter")) << "off, as the menu's title left it on";
  EXPECT_EQ(ReadPref(keys::kFps, 1), 0);
  fivePresses("Canvas/OptionsPanel/Window/Title");
  EXPECT_TRUE(Shown("Canvas/FPSCounter"));
  EXPECT_EQ(ReadPref(keys::kFps, 0), 1);
}

TEST_F(MenuSceneTest, TheCounterRefreshesTwiceASecondWithTheRateAndTheHeap) {
  // Stored before the menu opens, so the counter is on from the start without any title presses.
  WritePref(keys::kFps, 1);
  OpenMenu();
  Text& text = At<Text>("Canvas/FPSCounter");
  EXPECT_EQ(text.text, "") << "nothing before the first half second";
  // At the 50 frames a second the text reports, OpenMenu's 3 frames last 0.06 s. These 30 bring
  // the total to 0.66 s, past the refresh at 0.5 s and short of the one at 1 s.
  Frames(30);
  // Searching from position 0 and expecting 0 makes this a prefix check, which leaves the changing
  // heap figure out of the comparison.
  EXPECT_EQ(text.text.rfind("50 FPS\nHeap: ", 0), 0u) << text.text;
}

TEST_F(MenuSceneTest, OnAFirstRunTheMusicIsSwitchedOnAndThenFollowsTheToggle) {
  OpenMenu();
  EXPECT_EQ(ReadPref(keys::kFirstSetup, 0), 1);
  EXPECT_EQ(ReadPref(keys::kMusic, 0), 1);
  EXPECT_TRUE(At<Toggle>("Canvas/UI/MusicToggle").isOn());
  Click("Canvas/UI/MusicToggle");
  EXPECT_EQ(ReadPref(keys::kMusic, 1), 0);
  // The first-run mark is already stored, so this second load must not switch the music on again.
  SceneManager::LoadScene(scenes::kMenu);
  Frames(3);
  EXPECT_FALSE(At<Toggle>("Canvas/UI/MusicToggle").isOn()) << "the stored choice, not the first run's";
  EXPECT_EQ(ReadPref(keys::kMusic, 1), 0);
}

TEST_F(MenuSceneTest, TheVersionLabelsNameTheGameAndTheMatchmakingVersions) {
  OpenMenu();
  EXPECT_EQ(At<Text>("Canvas/UI/GameVersion").text.rfind("Game version: ", 0), 0u);
  EXPECT_EQ(At<Text>("Canvas/UI/OnlineVersion").text, "Online version: 4");
}

// Small scenes for the widgets the menu scene does not carry.
class WidgetTest : public GameEngineTest {
 protected:
  // The builder runs and two frames pass before this returns, so pointers a test fills inside its
  // lambda can be used right after the call.
  void Build(std::function<void()> build) {
    engine->SetBuildList({{"Menu", [build](Scene&) { build(); }}});
    ASSERT_TRUE(engine->StartAt(0));
    Frames(2);
  }
};

TEST_F(WidgetTest, TheSensitivitySliderShowsItsOwnDefaultAndStoresWhatTheSliderSays) {
  SensSettings* sens = nullptr;
  Build([&] {
    GameObject& canvas = MakeCanvas("Canvas");
    Slider& slider = MakeBar("Sens", canvas.transform(), {0.5f, 0.5f}, {400, 40});
    slider.interactable = true;
    sens = &slider.gameObject().AddComponent<SensSettings>();
    sens->Slider = Ref<Slider>(&slider);
  });
  EXPECT_FLOAT_EQ(sens->Slider->value(), 0.15f);
  EXPECT_FALSE(prefs.HasKey("Sens")) << "showing the default stores nothing";
  sens->Slider->SetValue(0.6f);
  // No frame runs between the change and this read, so the value must be stored as part of the
  // change itself.
  EXPECT_FLOAT_EQ(ReadPref(keys::kSens, 0), 0.6f);
}

TEST_F(WidgetTest, MutingFollowsOnlyAChangeOfTheStoredMusicSwitch) {
  // Stored before the scene is built, so the switcher starts from music on and the later 0 counts
  // as a change.
  WritePref(keys::kMusic, 1);
  MusicSwitcher* switcher = nullptr;
  AudioSource* source = nullptr;
  Build([&] {
    GameObject& go = GameObject::Create("Map Sound");
    source = &go.AddComponent<AudioSource>();
    switcher = &go.AddComponent<MusicSwitcher>();
    switcher->AudioSources = {Ref<AudioSource>(source)};
  });
  EXPECT_FALSE(source->mute());
  WritePref(keys::kMusic, 0);
  Frame();
  EXPECT_TRUE(source->mute());
  source->SetMute(false);  // by other means
  Frames(3);
  EXPECT_FALSE(source->mute()) << "not undone until the switch changes again";
  WritePref(keys::kMusic, 1);
  // The switcher last saw 0 and finds 0 again on the next frame. The 1 in between goes unseen, so
  // the source stays audible although the stored switch is off.
  WritePref(keys::kMusic, 0);
  Frame();
  EXPECT_FALSE(source->mute()) << "two writes between frames are no change";
}

TEST_F(WidgetTest, TheScaryModeMarkerHidesItsObjectWhileScaryModeIsOn) {
  WritePref(keys::kScaryMode, 1);
  GameObject* marker = nullptr;
  Build([&] {
    marker = &GameObject::Create("Hint");
    marker->AddComponent<ScaryModeToggle>();
  });
  // The object is switched off, not destroyed, so the pointer kept from the builder can still be
  // read.
  EXPECT_FALSE(marker->activeSelf());
}

}  // namespace
