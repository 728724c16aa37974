// The game mode window in the menu scene: its state from the stored unlocks, the three
// rewarded unlocks (only an ad watched to the end unlocks), the notice when the ad
// service is not up, the first-play interstitial and the matches Play starts.

#include <gtest/gtest.h>

#include "core/preference_keys.h"
#include "menu_fixture.h"
#include "menus/game_mode_window.h"

namespace {

using namespace menu_paths;

// Shared steps for reaching the window's pages. Tests that need the ad service down open the menu
// themselves instead of calling OpenWindow.
class ModeWindowTest : public MenuSceneTest {
 protected:
  // The menu with the window open on its modes page, the ad service up.
  void OpenWindow() {
    ads.SetInitialized(true);
    OpenMenu();
    Click(kStart);
    Frame();  // the window's first frame: it listens to the ads from here on
    ASSERT_TRUE(Shown(kModes));
  }
  // Works only from the modes page, because Click requires its target to be active.
  void ToBonuses() {
    Click(kDefault);
    ASSERT_TRUE(Shown(kBonuses));
  }
};

TEST_F(ModeWindowTest, StartOpensTheWindowOnTheModesPageAndHidesTheRestOfTheMenu) {
  OpenWindow();
  EXPECT_FALSE(Shown("Canvas/UI"));
  EXPECT_FALSE(Shown(kLevels));
  EXPECT_EQ(Colour(kPanel + "/GameModesButton"), mode_colors::kSelectedPage);
  EXPECT_EQ(Colour(kPanel + "/LevelsButton"), mode_colors::kPlain);

  Click(kPanel + "/LevelsButton");
  EXPECT_TRUE(Shown(kLevels));
  EXPECT_FALSE(Shown(kModes));
  EXPECT_EQ(Colour(kPanel + "/LevelsButton"), mode_colors::kSelectedPage);

  Click(kPanel + "/CloseButton");
  // Closing takes effect a frame after the click, and the menu returns with it.
  Frame();
  EXPECT_FALSE(Shown(kWindow));
  EXPECT_TRUE(Shown("Canvas/UI/StartButton")) << "the menu comes back when the window closes";
}

// What the first frame shows for the stored unlocks and choices.
struct Stored {
  const char* what;
  // A value of -1 leaves the key unwritten, which is not the same as storing 0: a missing key
  // takes the default of whichever read asks for it.
  int newGameMode, isScaryUnlocked, isScary, map, mapEnabled;
  const char* hunt;
  Color huntColour;
  const char* friendly;
  Color friendlyColour;
  const char* scary;
  const char* mapLabel;
};

class ModeWindowStoredTest : public ModeWindowTest, public ::testing::WithParamInterface<Stored> {};

// The preferences are written before the window opens, since its first frame turns them into
// captions and colours.
TEST_P(ModeWindowStoredTest, TheFirstFrameShowsTheStoredUnlocks) {
  const Stored& s = GetParam();
  if (s.newGameMode >= 0) WritePref(keys::kNewGameMode, s.newGameMode);
  if (s.isScaryUnlocked >= 0) WritePref(keys::kIsScaryUnlocked, s.isScaryUnlocked);
  if (s.isScary >= 0) WritePref(keys::kIsScary, s.isScary);
  if (s.map >= 0) WritePref(keys::kMap, s.map);
  if (s.mapEnabled >= 0) WritePref(keys::kMapEnabled, s.mapEnabled);
  OpenWindow();
  EXPECT_EQ(Caption(kHunt), s.hunt);
  EXPECT_EQ(Colour(kHunt), s.huntColour);
  EXPECT_EQ(Caption(kFriendly), s.friendly);
  EXPECT_EQ(Colour(kFriendly), s.friendlyColour);
  EXPECT_EQ(Caption(kScarySkin), s.scary);
  // The map caption depends on two keys. With kMap missing it is "skinUnlock"; with kMap 1 it
  // names what a press would do, so kMapEnabled 1 gives "desable" and 0 gives "enable".
  EXPECT_EQ(Caption(kMap), s.mapLabel);
}

// The captions are the translation keys themselves: the double's table is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModeWindowStoredTest,
    ::testing::Values(Stored{"first run", -1, -1, -1, -1, -1, "playad", mode_colors::kLocked, "skinUnlock",
                             mode_colors::kLocked, "Current", "skinUnlock"},
                      Stored{"all unlocked, friendly chosen, map on", 1, 1, 0, 1, 1, "Play", mode_colors::kPlain,
                             "Current", mode_colors::kChosen, "Choose", "desable"},
                      // The second read of the unlock takes 1 for a missing key: friendly is marked
                      // current though it was never unlocked.
                      Stored{"friendly chosen by a hand-edit, never unlocked", 0, -1, 0, 1, 0, "playad",
                             mode_colors::kLocked, "Current", mode_colors::kChosen, "Choose", "enable"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The three rewarded unlocks: the request names its event and the rewarded placement; a
// skipped or failed ad changes nothing; only the finished one unlocks and stores it.
struct Unlock {
  const char* button;  // on the bonuses page unless it is the hunt button
  const char* event;
  // The preference that must stay 0 after a skipped or failed ad and become 1 after a finished
  // one.
  PrefKey<int> key;
  const char* unlockedLabel;
};

class RewardedUnlockTest : public ModeWindowTest, public ::testing::WithParamInterface<Unlock> {};

// Each unlock goes through three requests: skipped, failed, then finished. The first two must
// leave the preference, caption and colour as they were, and must not stop the button from asking
// again.
TEST_P(RewardedUnlockTest, OnlyAnAdWatchedToTheEndUnlocks) {
  const Unlock& u = GetParam();
  OpenWindow();
  // "hunt" is a marker and not an object name: that button sits on the modes page. The other names
  // are completed under Extras, so "MapButton" becomes the same path as kMap.
  const bool hunt = std::string(u.button) == "hunt";
  const std::string path = hunt ? kHunt : kBonuses + "/Extras/" + u.button;
  if (!hunt) ToBonuses();
  const std::string lockedLabel = Caption(path);

  for (ShowResult result : {ShowResult::Skipped, ShowResult::Failed}) {
    Click(path);
    ASSERT_EQ(ads.shows().back(), "rewardedVideo");
    ads.FireFinish("rewardedVideo", result);
    Frame();
    EXPECT_EQ(ReadPref(u.key, 0), 0) << "result " << static_cast<int>(result);
    EXPECT_EQ(Caption(path), lockedLabel);
    // A locked map button has the plain colour, unlike the locked hunt and friendly skin buttons,
    // so for the map the caption alone shows the lock.
    EXPECT_EQ(Colour(path),
              hunt || std::string(u.button) == "FriendlySkin" ? mode_colors::kLocked : mode_colors::kPlain);
  }
  // The event is counted per request and not per unlock: two ads were asked for and neither
  // unlocked anything.
  EXPECT_EQ(analytics.Count(u.event), 2);
  if (hunt) {
    EXPECT_TRUE(Shown(kModes)) << "a locked hunt mode stays on the modes page";
  }

  Click(path);
  ads.FireFinish("rewardedVideo", ShowResult::Finished);
  Frame();
  EXPECT_EQ(ReadPref(u.key, 0), 1);
  // Unlocking is not choosing. The skin now offers "Choose" and the map "enable", and both stay
  // plain until pressed again.
  EXPECT_EQ(Caption(path), u.unlockedLabel);
  EXPECT_EQ(Colour(path), mode_colors::kPlain);
  // Two unsuccessful requests and the finished one.
  EXPECT_EQ(ads.shows().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RewardedUnlockTest,
                         ::testing::Values(Unlock{"hunt", "ModeUnlock", keys::kNewGameMode, "Play"},
                                           Unlock{"FriendlySkin", "SkinUnlock", keys::kIsScaryUnlocked, "Choose"},
                                           Unlock{"MapButton", "MapUnlock", keys::kMap, "enable"}),
                         [](const auto& info) { return std::string(info.param.event); });

TEST_F(ModeWindowTest, AnUnlockedMapStartsSwitchedOffAndTheNextPressSwitchesItOn) {
  OpenWindow();
  ToBonuses();
  Click(kMap);
  ads.FireFinish("rewardedVideo", ShowResult::Finished);
  Frame();
  EXPECT_EQ(ReadPref(keys::kMap, 0), 1);
  // Reading with a fallback of 1 shows that the unlock itself wrote the 0.
  EXPECT_EQ(ReadPref(keys::kMapEnabled, 1), 0);
  Click(kMap);
  EXPECT_EQ(ReadPref(keys::kMapEnabled, 0), 1);
  EXPECT_EQ(Caption(kMap), "desable");
  EXPECT_EQ(Colour(kMap), mode_colors::kChosen);
  EXPECT_EQ(ads.shows().size(), 1u) << "an unlocked map asks for no ad";
}

// OpenWindow is avoided because it brings the ad service up. Here each locked button must open the
// notice without asking for an ad or reporting an event.
TEST_F(ModeWindowTest, WithTheAdServiceDownTheUnlockButtonsShowTheNoticeAndUnlockNothing) {
  OpenMenu();
  Click(kStart);
  Click(kHunt);
  EXPECT_TRUE(Shown(kAdWindow));
  Click(kAdWindow + "/Panel/OkButton");
  EXPECT_FALSE(Shown(kAdWindow));
  // This also shows that dismissing the notice left the window on its modes page, where the
  // default card can be clicked.
  ToBonuses();
  for (const char* b : {"FriendlySkin", "MapButton"}) {
    Click(kBonuses + "/Extras/" + b);
    EXPECT_TRUE(Shown(kAdWindow)) << b;
    Key(KeyCode::Escape);  // the back button closes the notice, not the window
    EXPECT_FALSE(Shown(kAdWindow)) << b;
    EXPECT_TRUE(Shown(kBonuses));
  }
  EXPECT_TRUE(ads.shows().empty());
  // Counts cannot be negative, so a sum of 0 means that none of the three events was sent.
  EXPECT_EQ(analytics.Count("ModeUnlock") + analytics.Count("SkinUnlock") + analytics.Count("MapUnlock"), 0);
}

// Every listener hears of every ad: the end of one the window did not ask for, or of
// one after the window's own had ended, unlocks nothing.
TEST_F(ModeWindowTest, OnlyTheEndOfTheAdTheWindowAskedForUnlocks) {
  OpenWindow();
  ads.FireFinish("video", ShowResult::Finished);
  Frame();
  EXPECT_EQ(ReadPref(keys::kNewGameMode, 0), 0) << "nothing asked for yet";

  // The map's ad skipped, then the options' Apply and its interstitial watched out.
  ToBonuses();
  Click(kMap);
  ads.FireFinish("rewardedVideo", ShowResult::Skipped);
  Frame();
  Click(kPanel + "/CloseButton");
  Frames(2);
  Click("Canvas/UI/OptionsButton");
  Click("Canvas/OptionsPanel/Window/ApplyBtn");
  ASSERT_EQ(ads.shows().back(), "") << "Apply's interstitial";
  ads.FireFinish("video", ShowResult::Finished);
  Frame();
  EXPECT_EQ(ReadPref(keys::kMap, 0), 0);

  // While the window waits for its rewarded ad, another placement's end is not it.
  Click(kStart);
  ToBonuses();
  Click(kFriendly);
  ads.FireFinish("video", ShowResult::Finished);
  Frame();
  EXPECT_EQ(ReadPref(keys::kIsScaryUnlocked, 0), 0);
  ads.FireFinish("rewardedVideo", ShowResult::Finished);
  Frame();
  EXPECT_EQ(ReadPref(keys::kIsScaryUnlocked, 0), 1);
}

// kFirstAd is not stored, so Play asks for the interstitial and holds the match back until a
// result arrives. Everything Play stores is written at the click, before the ad ends.
TEST_F(ModeWindowTest, TheFirstDefaultMatchWaitsForItsInterstitialThenStartsWhateverTheResult) {
  OpenWindow();
  ToBonuses();
  Click(kPlay);
  // The request carries an empty placement, while its result comes back below under the name
  // "video"; the two strings are not expected to match.
  EXPECT_EQ(ads.shows(), (std::vector<std::string>{""})) << "the interstitial, the default placement";
  EXPECT_EQ(ReadPref(keys::kFirstAd, 0), 1) << "marked at once";
  // This value makes the review window appear the next time the menu loads.
  EXPECT_EQ(ReadPref(keys::kMenuCount, 0), keys::kMenuCountReviewDue);
  EXPECT_EQ(analytics.Count("FirstAd"), 1);
  Frames(5);
  EXPECT_EQ(SceneName(), "Menu") << "no match before the ad ends";
  // Unlike the rewarded unlocks, a skipped ad is enough here: the match waits for the ad to end,
  // not for it to be watched.
  ads.FireFinish("video", ShowResult::Skipped);
  Frames(2);
  EXPECT_EQ(SceneName(), "GameMode");
  EXPECT_EQ(analytics.Count("Start"), 1);
}

TEST_F(ModeWindowTest, AfterTheFirstAdPlayStartsAtOnceAndPracticeIsReportedAsSuch) {
  // With the first ad marked as shown, Play goes straight to the match.
  WritePref(keys::kFirstAd, 1);
  OpenWindow();
  ToBonuses();
  Click(kPractice);
  EXPECT_EQ(ReadPref(keys::kPractice, 0), 1);
  Click(kPlay);
  Frames(2);
  EXPECT_EQ(SceneName(), "GameMode");
  EXPECT_TRUE(ads.shows().empty());
  EXPECT_EQ(analytics.Count("StartPractice"), 1);
}

// The hunt card skips the ad when its mode is unlocked. The stored practice choice still shows on
// the toggle and is cleared only when Play starts the hunt match.
TEST_F(ModeWindowTest, AnUnlockedHuntGoesStraightToItsPageAndItsMatchIsNeverPractice) {
  WritePref(keys::kNewGameMode, 1);
  WritePref(keys::kPractice, 1);
  OpenWindow();
  Click(kHunt);
  ASSERT_TRUE(Shown(kBonuses));
  EXPECT_TRUE(At<Toggle>(kPractice).isOn()) << "the stored practice choice shows";
  EXPECT_FALSE(Shown(kPanel + "/GameModesButton")) << "the page buttons hide on the pre-play page";
  Click(kPlay);
  Frames(2);
  EXPECT_EQ(SceneName(), "GameModeHunt");
  // The fallback of 1 makes this fail unless Play really stored 0.
  EXPECT_EQ(ReadPref(keys::kPractice, 1), 0);
  EXPECT_EQ(analytics.Count("StartHuntMode"), 1);
  // kFirstAd was not written in this test either, so the first-play interstitial belongs to the
  // default mode and not to the hunt.
  EXPECT_TRUE(ads.shows().empty());
}

// With the unlock stored, a press on the friendly skin selects it instead of asking for an ad. The
// two buttons exclude each other: choosing one returns the other to "Choose" and the plain colour.
TEST_F(ModeWindowTest, TheSkinButtonsStoreTheChoiceOnceTheFriendlySkinIsUnlocked) {
  WritePref(keys::kIsScaryUnlocked, 1);
  OpenWindow();
  ToBonuses();
  Click(kFriendly);
  EXPECT_EQ(ReadPref(keys::kIsScary, 1), 0);
  EXPECT_EQ(Caption(kFriendly), "Current");
  EXPECT_EQ(Caption(kScarySkin), "Choose");
  EXPECT_EQ(Colour(kFriendly), mode_colors::kChosen);
  Click(kScarySkin);
  EXPECT_EQ(ReadPref(keys::kIsScary, 0), 1);
  EXPECT_EQ(Colour(kScarySkin), mode_colors::kChosen);
  EXPECT_EQ(Colour(kFriendly), mode_colors::kPlain);
}

}  // namespace
