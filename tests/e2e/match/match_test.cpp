// Whole matches of the real game on the station, headless at the game's 45 frames a
// second: a script plays, the game's output says what it saw, and `spooker --analytics`
// says what was reported, in order.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "run_game.h"

using nlohmann::json;

namespace {

// Holds what one scripted run leaves behind for assertions. Dumps are indexed by the order of the
// script's dump steps, so adding or moving such a step in a script shifts the indexes its test
// reads.
struct Match {
  GameRun run;
  std::vector<json> dumps;          // the "dump" objects, in order
  std::vector<std::string> events;  // analytics event names, in order
  std::string dir;
};

// Plays the script in one process, then starts a second one on the same data directory to read
// back the events the first recorded. Neither exit code is checked here: each test asserts
// run.exitCode itself, and a failed analytics run shows up only as missing events.
Match Play(const std::string& tag, const std::string& scene, const std::string& script, const std::string& seed = "3") {
  Match m;
  m.dir = MakeTempDir(tag);
  const std::string path = WriteFile(m.dir, "script.json", script);
  // The fixed step ties script seconds to frames whatever the machine's speed: 40000 frames of
  // 0.022 s are 880 s of game time, well above the longest single timeout used below, 300 s.
  m.run = RunGame({"--headless", "--data-dir", m.dir + "/data", "--scene", scene, "--fixed-dt", "0.022", "--seed", seed,
                   "--frames", "40000", "--script", path});
  m.dumps = m.run.Dumps();
  const GameRun analytics = RunGame({"--data-dir", m.dir + "/data", "--analytics"});
  for (const auto& line : analytics.OutLines()) {
    // With exceptions turned off, a line that is not JSON parses to a discarded value, which is no
    // object, so the next line skips it instead of ending the test.
    const json j = json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("name")) m.events.push_back(j["name"].get<std::string>());
  }
  return m;
}

// Counts error-stream lines that contain the text, not occurrences: a line holding it twice adds
// one.
int CountLines(const GameRun& run, const std::string& part) {
  int n = 0;
  for (const auto& l : run.ErrLines()) n += l.find(part) != std::string::npos ? 1 : 0;
  return n;
}

// Uses EXPECT so that every offending line is reported, not just the first. The tag must open the
// line; one further along does not count.
void ExpectNoWarnings(const GameRun& run) {
  for (const auto& l : run.ErrLines()) EXPECT_FALSE(l.starts_with("[warn]") || l.starts_with("[error]")) << l;
}

using Events = std::vector<std::string>;

// The second dump is taken a second, about 45 frames, after the panel appears, so an advert
// requested on each frame would push the count far above 1.
TEST(Match, EightPagesWinWithTheWinPanelAndItsEventsInOrder) {
  const Match m = Play("match-win", "GameMode", R"([
    {"wait": 0.5},
    {"dump": ["match"]},
    {"collect_pages": 8, "walk": false, "timeout": 120},
    {"expect": "match.menus.finished", "equals": true, "timeout": 5},
    {"wait": 1},
    {"dump": ["match", "player"]}
  ])");
  ASSERT_EQ(m.run.exitCode, 0) << m.run.out << m.run.err;
  ExpectNoWarnings(m.run);
  // This has to be an ASSERT, since indexing the vector past its end is undefined.
  ASSERT_EQ(m.dumps.size(), 2u);
  // The dumps are const here, so [] on a missing key is undefined rather than an insertion. Keep
  // the sections a script dumps in step with the keys read from them.
  const json& before = m.dumps[0]["match"];
  EXPECT_EQ(before["pages"].size(), 8u);
  EXPECT_EQ(before["monster"]["active"], true) << "the default game has its monster";
  EXPECT_EQ(before["screamers"]["armed"], 4) << "the spawner armed ScreamersCount of them";

  const json& after = m.dumps[1]["match"];
  EXPECT_EQ(after["player"]["pages"], 8);
  EXPECT_EQ(after["menus"]["header"], "You survived!");
  EXPECT_EQ(after["menus"]["pause"], false);
  EXPECT_EQ(after["monster"]["paused"], true) << "the win pauses the monster";
  EXPECT_EQ(after["ads"]["requested"], 1) << "one interstitial, however many frames the panel stays";
  EXPECT_EQ(m.dumps[1]["player"]["enabled"], false) << "the controller is off";
  EXPECT_EQ(CountLines(m.run, "You get this page: Page "), 8);
  EXPECT_EQ(m.events, (Events{"Win", "Win AD"}));
}

// Seed 4 once woke the monster with two presses of back on the win panel, and it killed
// the player standing there.
TEST(Match, BackDoesNothingOnTheWinPanelWhichTakesThePointerAndTheKeys) {
  // The 20 s after the second Escape give a woken monster time to reach the player before the
  // first dump. The page count then has to fall from 8 to 0, which shows that Return started a new
  // match.
  const Match m = Play("match-win-back", "GameMode", R"([
    {"wait": 0.5},
    {"collect_pages": 8, "walk": false, "timeout": 120},
    {"expect": "match.menus.finished", "equals": true, "timeout": 5},
    {"key": "Escape", "action": "press"},
    {"wait": 0.5},
    {"key": "Escape", "action": "press"},
    {"wait": 20},
    {"dump": ["match", "pause"]},
    {"key": "DownArrow", "action": "press"},
    {"key": "Return", "action": "press"},
    {"expect": "match.player.pages", "equals": 0, "timeout": 5},
    {"dump": ["match"]}
  ])",
                       "4");
  ASSERT_EQ(m.run.exitCode, 0) << m.run.out << m.run.err;
  ExpectNoWarnings(m.run);
  ASSERT_EQ(m.dumps.size(), 2u);
  const json& after = m.dumps[0]["match"];
  EXPECT_EQ(after["menus"]["finished"], true);
  EXPECT_EQ(after["menus"]["pause"], false) << "back opened nothing";
  EXPECT_EQ(after["monster"]["paused"], true);
  EXPECT_EQ(after["player"]["dead"], false);
  const json& pause = m.dumps[0]["pause"];
  EXPECT_EQ(pause["pointerCaptured"], false);
  EXPECT_EQ(pause["controllerEnabled"], false);
  // The keys went to the panel's play again: a new match.
  EXPECT_EQ(m.dumps[1]["match"]["menus"]["finished"], false);
  // The restart adds nothing to the list: the events are still those of the one win.
  EXPECT_EQ(m.events, (Events{"Win", "Win AD"}));
}

// The dump comes before the menu keys, so the values below describe the dead player. No dump
// follows the restart, which leaves the exit code as the only check here that can report a failure
// in it.
TEST(Match, WalkingIntoTheMonsterEndsInTheDeathMenu) {
  // Build index 2: a death there reports "LoseHunt", as the event table has it.
  const Match m = Play("match-death", "GameMode", R"([
    {"wait": 0.5},
    {"walk_to": "monster", "until": "dead", "timeout": 200},
    {"wait": 1},
    {"dump": ["match", "player", "pause"]},
    {"key": "DownArrow", "action": "press"},
    {"key": "Return", "action": "press"},
    {"expect": "match.player.dead", "equals": false, "timeout": 5}
  ])");
  ASSERT_EQ(m.run.exitCode, 0) << m.run.out << m.run.err;
  ExpectNoWarnings(m.run);
  ASSERT_EQ(m.dumps.size(), 1u);
  EXPECT_EQ(m.dumps[0]["pause"]["pointerCaptured"], false);
  EXPECT_EQ(m.dumps[0]["pause"]["controllerEnabled"], false) << "the controller is off";
  const json& after = m.dumps[0]["match"];
  EXPECT_EQ(after["player"]["dead"], true);
  EXPECT_EQ(after["player"]["health"], 0);
  EXPECT_EQ(after["menus"]["pause"], true) << "the death menu is the pause panel";
  EXPECT_EQ(after["menus"]["finished"], false);
  EXPECT_EQ(after["paused"], true);
  EXPECT_LT(after["monster"]["distance"].get<double>(), 40) << "killed by its touch";
  EXPECT_EQ(after["ads"]["requested"], 1);
  EXPECT_EQ(m.dumps[0]["player"]["canMove"], false);
  EXPECT_EQ(m.events, (Events{"LoseHunt", "Lose AD"}));
}

// The script keeps following the monster at 35 units, then tries back twice and stays for 30 s, so
// the last dump covers both the kill and what happens after it.
TEST(Match, HuntTheFlashlightWearsTheMonsterDownUntilItFleesAndDies) {
  const Match m = Play("match-hunt", "GameModeHunt", R"([
    {"wait": 0.5},
    {"dump": ["match"]},
    {"follow": "monster", "distance": 35, "seconds": 150},
    {"expect": "match.monster.dead", "equals": true, "timeout": 5},
    {"key": "Escape", "action": "press"},
    {"wait": 0.5},
    {"key": "Escape", "action": "press"},
    {"wait": 30},
    {"dump": ["match", "player", "pause"]}
  ])");
  ASSERT_EQ(m.run.exitCode, 0) << m.run.out << m.run.err;
  ExpectNoWarnings(m.run);
  ASSERT_EQ(m.dumps.size(), 2u);
  EXPECT_EQ(m.dumps[0]["match"]["monster"]["health"], 30) << "the hunt's health in station.map";
  const json& after = m.dumps[1]["match"];
  // At most zero rather than exactly zero: a last hit that overshoots still counts as a kill.
  EXPECT_LE(after["monster"]["health"].get<double>(), 0);
  EXPECT_EQ(after["monster"]["scale"], 0) << "shrunk to nothing";
  EXPECT_EQ(after["menus"]["finished"], true);
  EXPECT_EQ(after["menus"]["header"], "The Spooker is dead!");
  EXPECT_EQ(after["player"]["dead"], false) << "30 s beside the dead body";
  EXPECT_EQ(after["menus"]["pause"], false) << "back opened nothing";
  EXPECT_EQ(m.dumps[1]["player"]["enabled"], false);
  EXPECT_EQ(m.dumps[1]["pause"]["pointerCaptured"], false);
  // The exact list also rules out a late death of the player, which in this scene would add "Lose"
  // and "Lose AD".
  EXPECT_EQ(m.events, (Events{"Imposter death AD"}));
}

// The same walk into the monster as in the GameMode death test, but this scene reports "Lose"
// where that one reports "LoseHunt".
TEST(Match, HuntDeathReportsLose) {
  const Match m = Play("match-hunt-death", "GameModeHunt", R"([
    {"wait": 0.5},
    {"walk_to": "monster", "until": "dead", "timeout": 300}
  ])");
  ASSERT_EQ(m.run.exitCode, 0) << m.run.out << m.run.err;
  EXPECT_EQ(m.events, (Events{"Lose", "Lose AD"}));
}

TEST(Match, PracticeHasNoMonsterNoScaresAndOneAdvertAtFourPages) {
  // The door positions come from a first look at the map; practice then uses every
  // door with the scary mode on: no screamer may fire.
  const Match look = Play("match-doors", "GameMode", R"([{"wait": 0.1}, {"dump": ["doors"]}])");
  ASSERT_EQ(look.run.exitCode, 0) << look.run.err;
  ASSERT_EQ(look.dumps.size(), 1u);
  // Builds the tour as JSON steps. Both preferences are set before load_scene, so the match under
  // test is the one loaded afterwards, not the one the process started in. Each tour yields two
  // dumps, before the first door and after the last.
  const auto useEveryDoor = [&](int practice) {
    json steps = json::array({{{"set_pref", "Practice"}, {"value", practice}},
                              {{"set_pref", "ScaryMode"}, {"value", 1}},
                              {{"load_scene", "GameMode"}},
                              {{"wait", 0.5}},
                              {{"dump", {"match"}}}});
    for (const json& door : look.dumps[0]["doors"]) {
      const json& p = door["position"];
      // Takes only x and z from the door and puts the player at a fixed height: a door at x 235, z
      // 390 gives [235, 6.5, 390].
      steps.push_back({{"teleport", {p[0], 6.5, p[2]}}});
      steps.push_back({{"wait", 0.1}});
      steps.push_back({{"key", "E"}, {"action", "press"}});
      // About 77 frames for the door and any scare to play out before the next teleport.
      steps.push_back({{"wait", 1.7}});
    }
    steps.push_back({{"dump", {"match"}}});
    return steps;
  };
  // The same tour outside practice sets off every armed screamer: the tour reaches them.
  const Match scary = Play("match-scary", "GameMode", useEveryDoor(0).dump());
  ASSERT_EQ(scary.run.exitCode, 0) << scary.run.out << scary.run.err;
  ASSERT_EQ(scary.dumps.size(), 2u);
  EXPECT_EQ(scary.dumps[1]["match"]["screamers"]["fired"], scary.dumps[0]["match"]["screamers"]["armed"]);
  // Keeps the equality above from passing as 0 against 0.
  EXPECT_GT(scary.dumps[1]["match"]["screamers"]["fired"].get<int>(), 0);

  json steps = useEveryDoor(1);
  // The number is a total, not an increment: the later step with 5 brings the player from four
  // pages to five.
  steps.push_back({{"collect_pages", 4}, {"walk", false}, {"timeout", 60}});
  steps.push_back({{"wait", 1}});
  steps.push_back({{"dump", {"match"}}});
  steps.push_back({{"collect_pages", 5}, {"walk", false}, {"timeout", 60}});
  steps.push_back({{"wait", 1}});
  steps.push_back({{"dump", {"match"}}});
  const Match m = Play("match-practice", "GameMode", steps.dump());
  ASSERT_EQ(m.run.exitCode, 0) << m.run.out << m.run.err;
  ExpectNoWarnings(m.run);
  // Two dumps from the tour and two from the page steps: start, after the doors, at four pages, at
  // five.
  ASSERT_EQ(m.dumps.size(), 4u);

  const json& start = m.dumps[0]["match"];
  EXPECT_EQ(start["monster"]["active"], false) << "practice has no monster";
  EXPECT_EQ(start["screamers"]["armed"], 0);
  // The screamers exist in practice too, so armed being 0 means they were left unarmed, not that
  // the map has none.
  EXPECT_GT(start["screamers"]["total"].get<int>(), 0);
  const json& afterDoors = m.dumps[1]["match"];
  EXPECT_EQ(afterDoors["screamers"]["fired"], 0);
  EXPECT_EQ(afterDoors["ads"]["requested"], 0);

  EXPECT_EQ(m.dumps[2]["match"]["player"]["pages"], 4);
  EXPECT_EQ(m.dumps[2]["match"]["ads"]["requested"], 1) << "the practice interstitial at four pages";
  EXPECT_EQ(m.dumps[3]["match"]["player"]["pages"], 5);
  EXPECT_EQ(m.dumps[3]["match"]["ads"]["requested"], 1) << "once per match";
  EXPECT_EQ(m.events, (Events{"Practice4PagesAd"}));
}

}  // namespace

namespace {

TEST(Match, TheSameSeedHidesThePagesTheSameWay) {
  constexpr const char* kLook = R"([{"wait": 2}, {"dump": ["match"]}])";
  // Plays one short match and returns the page places and the monster's position after two
  // seconds. ASSERT cannot be used in a lambda that returns a value, so a run without dumps gives
  // a null JSON instead; if all the runs did so, the nulls would be equal and the last check would
  // fail.
  const auto places = [&](const std::string& seed) {
    const Match m = Play("match-seed-" + seed, "GameMode", kLook, seed);
    EXPECT_EQ(m.run.exitCode, 0) << m.run.err;
    if (m.dumps.empty()) return json();
    const json& match = m.dumps[0]["match"];
    return json{{"pages", match["pages"]}, {"monster", match["monster"]["position"]}};
  };
  const json first = places("7");
  EXPECT_EQ(places("7"), first) << "--seed repeats the match";
  // Guards against a seed that is ignored, which would satisfy the repeat check as well.
  EXPECT_NE(places("8"), first);
}

}  // namespace
