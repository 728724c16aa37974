// The menu as a player meets it, in the real game process (headless, --fixed-dt, driven by
// --script), judged from what the process prints: its state dumps, its log and the
// analytics it stored. The house ad runs on the scripted clock there, so its five
// seconds before the skip and fifteen of a rewarded ad are frames, not waiting.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "run_game.h"

namespace {

// Matches on part of a line, so callers leave out whatever the log prints before or after the text
// they look for. No lines at all gives false.
bool HasLine(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// Joins the offending lines into one string rather than counting them, so that a failed
// EXPECT_EQ(Bad(run), "") prints the warnings themselves. Only a tag at the very start of a line
// counts.
std::string Bad(const GameRun& run) {
  std::string bad;
  for (const auto& l : run.ErrLines())
    if (l.starts_with("[warn]") || l.starts_with("[error]")) bad += l + "\n";
  return bad;
}

// The consent prompt of a first run, answered; the menu is there when it ends.
const char* kFirstRun = R"js(
  {"expect_log": "SCENE: loaded 'Loading'"},
  {"click": "ConsentCanvas/ConsentWindow/Panel/AgreeButton"},
  {"expect_log": "SCENE: loaded 'Menu'", "timeout": 10},
  {"expect": "house_ad.initialized", "equals": true},)js";
// For a data directory where an earlier run has already answered the consent prompt: waiting for
// it here would hang the script. Like kFirstRun this ends in a comma, because Run joins it with
// the steps in one JSON array, so at least one step has to follow.
const char* kLaterRun = R"js(
  {"expect_log": "SCENE: loaded 'Menu'", "timeout": 10},
  {"expect": "house_ad.initialized", "equals": true},)js";

// The data directory is chosen once per test and handed to every Run, so a second Run in the same
// test is the player starting the game again on what the first one saved.
class MenuFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir("menu");
    data = dir + "/data";
  }
  // The name becomes the script's file name, so runs of one test take different names to keep each
  // script on disk. With --fixed-dt 0.02 a frame is a fiftieth of a second of game time: {"wait":
  // 4.5} is about 225 frames, however fast the machine is. The prefix may be empty when a test
  // writes its own way into the menu.
  GameRun Run(const std::string& name, const std::string& prefix, const std::string& steps) {
    const std::string file = WriteFile(dir, name + ".json", "[" + prefix + steps + "]");
    return RunGame({"--headless", "--data-dir", data, "--fixed-dt", "0.02", "--seed", "3", "--script", file});
  }
  // A process of its own that prints the events from the test's data directory, so it is called
  // after the Run whose events are wanted.
  std::string Analytics() { return RunGame({"--analytics", "--data-dir", data}).out; }

  std::string dir, data;
};

TEST_F(MenuFlow, AFirstRunReachesTheFirstMatchThroughItsInterstitial) {
  // The wait of 4.5 stops just short of the five seconds before the skip, so the dump catches the
  // ad while it still refuses to close. The canClose step then waits out the rest, and only after
  // it is the close button clicked.
  const GameRun run = Run("first", kFirstRun, R"js(
    {"click": "Canvas/UI/StartButton"},
    {"click": "Canvas/GameModeWindow/Panel/GameModes/DefaultCard/PlayDefModeButton"},
    {"click": "Canvas/GameModeWindow/Panel/Bonuses/PlayButton"},
    {"expect": "house_ad.showing", "equals": true},
    {"wait": 4.5}, {"dump": ["house_ad", "scene", "prefs"]},
    {"expect": "house_ad.canClose", "equals": true},
    {"click": "HouseAd/Card/CloseButton"},
    {"expect_log": "SCENE: loaded 'GameMode' (build index 2)", "timeout": 10},
    {"dump": ["prefs"]}
  )js");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const auto out = run.OutLines();
  // One line for each dump and one more at the end, hence 3 for two dumps; the other tests count
  // the same way. It is an ASSERT because the checks below index into the lines.
  ASSERT_EQ(out.size(), 3u) << run.out;
  // Four and a half seconds in: the ad is up, it cannot be closed yet, the match waits.
  EXPECT_NE(out[0].find(R"js("canClose":false)js"), std::string::npos) << out[0];
  EXPECT_NE(out[0].find(R"js("showing":true)js"), std::string::npos) << out[0];
  EXPECT_NE(out[0].find(R"js("name":"Menu")js"), std::string::npos) << out[0];
  EXPECT_NE(out[0].find(R"js("FirstAd":1)js"), std::string::npos) << "marked when the ad is asked for: " << out[0];
  EXPECT_NE(out[1].find(R"js("FirstAd":1)js"), std::string::npos) << out[1];
  EXPECT_NE(out[1].find(R"js("MenuCount":1)js"), std::string::npos) << out[1];
  EXPECT_TRUE(HasLine(run.ErrLines(), "ADS: 'video' skipped")) << run.err;
  // Covers the whole run, from the consent to the loaded match: a single warning anywhere fails
  // the test.
  EXPECT_EQ(Bad(run), "");
  const std::string events = Analytics();
  EXPECT_NE(events.find(R"js("FirstAd")js"), std::string::npos) << events;
  EXPECT_NE(events.find(R"js("Start")js"), std::string::npos) << events;
}

// No pointer at all: the consent, the menu, the window, the ad's close and the match,
// with Tab, Return and Escape. A player on the keys finds the focus on Play as the menu
// appears.
TEST_F(MenuFlow, TheKeysAloneTakeAFirstRunToItsFirstMatch) {
  // The prefix is empty because kFirstRun clicks the consent button; its steps are repeated here
  // with keys. The waits of 0.1 give the game about five frames between presses to move the focus
  // on.
  const GameRun run = Run("keys", "", R"js(
    {"expect_log": "SCENE: loaded 'Loading'"}, {"wait": 0.1},
    {"key": "Tab", "action": "press"}, {"wait": 0.1},
    {"key": "Return", "action": "press"},
    {"expect_log": "SCENE: loaded 'Menu'", "timeout": 10},
    {"expect": "house_ad.initialized", "equals": true},
    {"wait": 0.1},
    {"dump": ["menu"]},
    {"key": "Return", "action": "press"}, {"wait": 0.1},
    {"key": "Return", "action": "press"}, {"wait": 0.1},
    {"dump": ["menu"]},
    {"key": "Return", "action": "press"},
    {"expect": "house_ad.canClose", "equals": true, "timeout": 10},
    {"key": "Escape", "action": "press"},
    {"expect_log": "SCENE: loaded 'GameMode'", "timeout": 10}
  )js");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const auto out = run.OutLines();
  ASSERT_EQ(out.size(), 3u) << run.out;
  // Dumped before any key is pressed in the menu, so the focus was put there by the menu itself.
  EXPECT_NE(out[0].find(R"js("focus":"Canvas/UI/StartButton")js"), std::string::npos) << out[0];
  EXPECT_NE(out[0].find(R"js("ring":true)js"), std::string::npos) << out[0];
  EXPECT_NE(out[1].find(R"js("focus":"Canvas/GameModeWindow/Panel/Bonuses/PlayButton")js"), std::string::npos)
      << out[1];
  // A skip, not a finish: this shows that Escape closed the ad and that it did not simply run out.
  EXPECT_TRUE(HasLine(run.ErrLines(), "ADS: 'video' skipped")) << run.err;
}

TEST_F(MenuFlow, TheHuntModeUnlocksOnlyWhenItsAdIsWatchedToTheEndAndStaysUnlocked) {
  // The three runs share one data directory and depend on their order: the skipped ad must leave
  // the mode locked for the second run to unlock, and the third looks for what the second saved.
  GameRun run = Run("skip", kFirstRun, R"js(
    {"click": "Canvas/UI/StartButton"},
    {"click": "Canvas/GameModeWindow/Panel/GameModes/HuntCard/HuntModeButton"},
    {"expect": "house_ad.showing", "equals": true},
    {"wait": 3},
    {"click": "HouseAd/Card/CloseButton"},
    {"expect": "house_ad.showing", "equals": false},
    {"wait": 0.2}, {"dump": ["menu", "prefs"]}
  )js");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  auto out = run.OutLines();
  ASSERT_EQ(out.size(), 2u) << run.out;
  EXPECT_NE(out[0].find(R"js("hunt":"Play (ad)")js"), std::string::npos) << "skipped: still locked: " << out[0];
  EXPECT_NE(out[0].find(R"js("NewGameMode":-1)js"), std::string::npos) << out[0];
  EXPECT_NE(out[0].find(R"js("page":"GameModes")js"), std::string::npos) << out[0];
  EXPECT_TRUE(HasLine(run.ErrLines(), "ADS: 'rewardedVideo' skipped")) << run.err;

  // Nothing clicks the close button this time, so showing turns false when the ad ends by itself.
  // The timeout of 30 leaves room for its fifteen seconds.
  run = Run("watch", kLaterRun, R"js(
    {"click": "Canvas/UI/StartButton"},
    {"click": "Canvas/GameModeWindow/Panel/GameModes/HuntCard/HuntModeButton"},
    {"expect": "house_ad.showing", "equals": true},
    {"expect": "house_ad.showing", "equals": false, "timeout": 30},
    {"wait": 0.2}, {"dump": ["menu", "prefs"]}
  )js");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  out = run.OutLines();
  ASSERT_EQ(out.size(), 2u) << run.out;
  // The closing quote matters: without it the locked label "Play (ad)" would match too.
  EXPECT_NE(out[0].find(R"js("hunt":"Play")js"), std::string::npos) << out[0];
  EXPECT_NE(out[0].find(R"js("NewGameMode":1)js"), std::string::npos) << out[0];
  EXPECT_TRUE(HasLine(run.ErrLines(), "ADS: 'rewardedVideo' finished")) << run.err;
  EXPECT_TRUE(HasLine(run.ErrLines(), "MENU: the hunt mode is unlocked")) << run.err;

  // The next start of the game remembers it: the hunt button goes straight to its page.
  run = Run("later", kLaterRun, R"js(
    {"click": "Canvas/UI/StartButton"}, {"wait": 0.1},
    {"dump": ["menu"]},
    {"click": "Canvas/GameModeWindow/Panel/GameModes/HuntCard/HuntModeButton"},
    {"dump": ["menu", "house_ad"]}
  )js");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  out = run.OutLines();
  ASSERT_EQ(out.size(), 3u) << run.out;
  EXPECT_NE(out[0].find(R"js("hunt":"Play")js"), std::string::npos) << out[0];
  // The same click that brought up an ad in the first two runs now changes the page.
  EXPECT_NE(out[1].find(R"js("page":"Bonuses")js"), std::string::npos) << out[1];
  EXPECT_NE(out[1].find(R"js("showing":false)js"), std::string::npos) << "no ad for an unlocked mode: " << out[1];
  const std::string events = Analytics();
  EXPECT_NE(events.find(R"js("ModeUnlock")js"), std::string::npos) << events;
}

// The map's ad skipped, then the options' Apply and its interstitial watched to the end:
// that ad was not the map's, and the map stays locked.
TEST_F(MenuFlow, AnotherAdWatchedAfterTheMapsAdWasSkippedUnlocksNothing) {
  const GameRun run = Run("other-ad", kFirstRun, R"js(
    {"click": "Canvas/UI/StartButton"},
    {"click": "Canvas/GameModeWindow/Panel/GameModes/DefaultCard/PlayDefModeButton"},
    {"click": "Canvas/GameModeWindow/Panel/Bonuses/Extras/MapButton"},
    {"expect": "house_ad.showing", "equals": true},
    {"wait": 3},
    {"click": "HouseAd/Card/CloseButton"},
    {"expect": "house_ad.showing", "equals": false},
    {"click": "Canvas/GameModeWindow/Panel/CloseButton"},
    {"click": "Canvas/UI/OptionsButton"},
    {"click": "Canvas/OptionsPanel/Window/ApplyBtn"},
    {"expect": "house_ad.showing", "equals": true},
    {"expect": "house_ad.showing", "equals": false, "timeout": 30},
    {"wait": 0.2}, {"dump": ["menu", "prefs"]}
  )js");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const auto out = run.OutLines();
  ASSERT_EQ(out.size(), 2u) << run.out;
  // These two lines prove that the situation came about, one ad skipped and another finished.
  // Without them a locked map would say nothing about who got the reward.
  EXPECT_TRUE(HasLine(run.ErrLines(), "ADS: 'rewardedVideo' skipped")) << run.err;
  EXPECT_TRUE(HasLine(run.ErrLines(), "ADS: 'video' finished")) << run.err;
  EXPECT_NE(out[0].find(R"js("map":-1)js"), std::string::npos) << "still locked: " << out[0];
  EXPECT_FALSE(HasLine(run.ErrLines(), "MENU: the map is unlocked")) << run.err;
}

TEST_F(MenuFlow, TheRussianButtonSwitchesTheMenuAndTheChoiceIsKept) {
  GameRun run = Run("ru", kFirstRun, R"js(
    {"dump": ["menu", "language"]},
    {"click": "Canvas/UI/RussianButton"},
    {"wait": 0.2}, {"dump": ["menu", "language"]}
  )js");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  auto out = run.OutLines();
  ASSERT_EQ(out.size(), 3u) << run.out;
  // The starting point: the label is English before the click, so the Russian text in the second
  // dump comes from the button.
  EXPECT_NE(out[0].find(R"js("start":"Play")js"), std::string::npos) << out[0];
  // Compared byte for byte, so this source file has to stay in the encoding of the game's dumps.
  EXPECT_NE(out[1].find(R"js("start":"Играть")js"), std::string::npos) << out[1];
  EXPECT_NE(out[1].find(R"js("options":"Настройки")js"), std::string::npos) << out[1];
  EXPECT_NE(out[1].find(R"js("language":"Russian")js"), std::string::npos) << out[1];

  // No click on the language button here: the Russian label can only come from the choice saved by
  // the first run.
  run = Run("ru-later", kLaterRun, R"js({"dump": ["menu"]})js");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  out = run.OutLines();
  ASSERT_EQ(out.size(), 2u) << run.out;
  EXPECT_NE(out[0].find(R"js("start":"Играть")js"), std::string::npos) << out[0];
  EXPECT_EQ(Bad(run), "");
}

// The desktop has no in-app review: Yes ends in the store page, opened by the desktop's
// opener, here a stand-in on the PATH that writes down what it was given.
TEST_F(MenuFlow, TheReviewWindowShowsOnTheNextVisitAfterAMatchAndItsFallbackOpensTheStorePage) {
  const std::string bin = dir + "/bin";
  std::filesystem::create_directories(bin);
  const std::string opened = dir + "/opened.txt";
  // Appends its first argument as a line to opened.txt. The path stands in single quotes inside
  // the script, so the directory name must not contain one.
  const std::string opener = WriteFile(bin, "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened + "'\n");
  // The lookup on the PATH runs only files with the execute permission.
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  // Copied into a string before setenv, which may invalidate the pointer getenv returned.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin + ":" + path).c_str(), 1);

  GameRun run = Run("play", kFirstRun, R"js(
    {"dump": ["menu"]},
    {"click": "Canvas/UI/StartButton"},
    {"click": "Canvas/GameModeWindow/Panel/GameModes/DefaultCard/PlayDefModeButton"},
    {"click": "Canvas/GameModeWindow/Panel/Bonuses/PlayButton"},
    {"expect": "house_ad.showing", "equals": false, "timeout": 10},
    {"expect_log": "SCENE: loaded 'GameMode'", "timeout": 10},
    {"load_scene": "Menu"}, {"wait": 0.2},
    {"dump": ["menu"]},
    {"click": "Canvas/ReviewWindow/Panel/YesButton"},
    {"expect_log": "BROWSER: opened", "timeout": 5},
    {"wait": 0.2}, {"dump": ["menu", "prefs"]}
  )js");
  // Put back before the assertions: a failed ASSERT leaves the function at once, and later tests
  // in this process would inherit the changed PATH.
  setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const auto out = run.OutLines();
  ASSERT_EQ(out.size(), 4u) << run.out;
  EXPECT_NE(out[0].find(R"js("review":false)js"), std::string::npos) << "not before a match: " << out[0];
  EXPECT_NE(out[1].find(R"js("review":true)js"), std::string::npos) << out[1];
  EXPECT_NE(out[2].find(R"js("review":true)js"), std::string::npos) << "Yes leaves it open: " << out[2];
  // The first test finds MenuCount at 1 after a single visit; after this second visit and a Yes it
  // must read 10.
  EXPECT_NE(out[2].find(R"js("MenuCount":10)js"), std::string::npos) << out[2];

  // The expected address is read from the settings in the source tree, so a new store page needs
  // no change here.
  std::ifstream in(SPOOKER_SOURCE_DIR "/assets/config/settings.json");
  std::stringstream settings;
  settings << in.rdbuf();
  // Searched as plain text, including the one space after the colon; a settings file formatted
  // differently stops at the ASSERT below.
  const std::string key = "\"storePageUrl\": \"";
  const size_t at = settings.str().find(key);
  ASSERT_NE(at, std::string::npos);
  // Takes what lies between the key and the next quote. The key is 17 characters long, so with at
  // = 100 the value starts at 117, and a closing quote at 140 gives 140 - 100 - 17 = 23
  // characters.
  const std::string url =
      settings.str().substr(at + key.size(), settings.str().find('"', at + key.size()) - at - key.size());
  // The opener runs beside the game and may finish after it.
  std::string got;
  // At most 500 rounds of 20 ms, about ten seconds of real time. The file is opened anew each
  // round since it may not exist yet; a failed open leaves got empty and the loop goes on.
  for (int i = 0; i < 500 && got.empty(); ++i) {
    std::ifstream f(opened);
    std::getline(f, got);
    if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // If the opener never wrote, got is still empty and the comparison fails here.
  EXPECT_EQ(got, url);
}

}  // namespace
