// The real game process, headless, driven by scripts.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "run_game.h"

namespace {

bool HasLine(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// Only a prefix at the very start of a stderr line counts, so a line that merely quotes "[warn]"
// further in is left out. The lines themselves are returned so that a failed comparison prints
// them.
std::vector<std::string> WarningsAndErrors(const GameRun& run) {
  std::vector<std::string> bad;
  for (const auto& l : run.ErrLines())
    if (l.starts_with("[warn]") || l.starts_with("[error]")) bad.push_back(l);
  return bad;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// Every run gets its own fresh directory, with the game's data in a "data" subdirectory apart from
// the script. The fixed step makes script times countable in frames: a wait of 0.1 s is 5 frames
// of 0.02 s. `extra` goes last, after the common arguments.
GameRun RunScript(const std::string& tag, const std::string& script, std::vector<std::string> extra = {}) {
  const std::string dir = MakeTempDir(tag);
  const std::string file = WriteFile(dir, "script.json", script);
  std::vector<std::string> args{"--headless", "--data-dir", dir + "/data", "--fixed-dt", "0.02",
                                "--seed",     "7",          "--script",    file};
  args.insert(args.end(), extra.begin(), extra.end());
  return RunGame(args);
}

}  // namespace

TEST(Boot, HeadlessRunStartsAtTheLoadingSceneAndEndsCleanly) {
  const std::string dir = MakeTempDir("boot");
  // 400 frames of 0.02 s are 8 s of game time. The data directory is new, so no consent answer
  // from an earlier run is stored in it.
  const GameRun run = RunGame({"--headless", "--data-dir", dir, "--frames", "400", "--fixed-dt", "0.02"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(HasLine(run.ErrLines(), "SCENE: loaded 'Loading' (build index 0)")) << run.err;
  EXPECT_EQ(WarningsAndErrors(run), std::vector<std::string>{}) << run.err;
}

TEST(Boot, StateTrackingFollowsEveryLoad) {
  const GameRun run = RunScript("track", R"([
    {"wait": 0.1},
    {"load_scene": "Menu"}, {"wait": 0.1},
    {"load_scene": "Level 3"}, {"wait": 0.1},
    {"dump": ["scene", "game_manager"]},
    {"load_scene": 1}, {"wait": 0.1},
    {"dump": ["scene", "game_manager"]},
    {"load_scene": 2}, {"wait": 0.1},
    {"load_scene": "Menu"}, {"wait": 0.1},
    {"dump": ["game_manager"]}
  ])");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const auto out = run.OutLines();
  // Three dump steps give one line each, and the summary comes last as the fourth.
  ASSERT_EQ(out.size(), 4u) << run.out;
  // The dumps are matched as raw text, so these checks depend on compact JSON with the members in
  // this order. "Level 3" is loaded by name but reported with its build index, 7, while the game
  // manager's state for it is just "Level".
  EXPECT_NE(out[0].find(R"("scene":{"buildIndex":7,"name":"Level 3"})"), std::string::npos) << out[0];
  EXPECT_NE(out[0].find(R"("game_manager":{"current":"Level","old":"Menu"})"), std::string::npos) << out[0];
  // Back from a numbered level: the menu knows it came from a level.
  EXPECT_NE(out[1].find(R"("game_manager":{"current":"Menu","old":"Level"})"), std::string::npos) << out[1];
  // Back from the default game: old is Game, never Level.
  EXPECT_NE(out[2].find(R"("game_manager":{"current":"Menu","old":"Game"})"), std::string::npos) << out[2];
  EXPECT_NE(out[3].find(R"("ok":true)"), std::string::npos) << out[3];
  // Menu and GameMode are also loaded by number in the script (1 and 2), so this ties those
  // indices to their names.
  for (const char* name : {"'Menu' (build index 1)", "'Level 3' (build index 7)", "'GameMode' (build index 2)"})
    EXPECT_TRUE(HasLine(run.ErrLines(), std::string("SCENE: loaded ") + name)) << name;
}

TEST(Boot, FailedExpectationNamesTheStepAndExitsNonZero) {
  // This script is an object with a "steps" member, where the other tests pass a bare array. The
  // last step can't succeed: its 0.5 s run out after 25 frames of 0.02 s.
  const GameRun run = RunScript("fail", R"({"steps": [
    {"expect_log": "SCENE: loaded 'Loading'", "timeout": 1},
    {"key": "E", "action": "press"},
    {"expect_log": "a line nobody writes", "timeout": 0.5}
  ]})");
  // A script that runs and fails ends with 1; one that is refused up front ends with 2, as the
  // malformed cases below expect.
  EXPECT_EQ(run.exitCode, 1);
  const auto out = run.OutLines();
  ASSERT_FALSE(out.empty());
  EXPECT_NE(out.back().find(R"("ok":false)"), std::string::npos) << out.back();
  EXPECT_NE(out.back().find("a line nobody writes"), std::string::npos) << out.back();
  // Step indices count from 0, so the third step is reported as 2.
  EXPECT_NE(out.back().find(R"("index":2)"), std::string::npos) << out.back();
}

TEST(Boot, MalformedScriptIsRefusedBeforeTheGameStarts) {
  struct Case {
    const char* script;
    const char* mentions;
  };
  // One case per kind of mistake: broken JSON, an unknown step, an unknown key name in a valid
  // step, and a value of the wrong type. Except for the broken JSON, the message has to name the
  // offending word.
  const Case cases[] = {
      {"[{\"wait\": }]", "script"},
      {R"([{"jump": 3}])", "jump"},
      {R"([{"key": "NoSuchKey", "action": "down"}])", "NoSuchKey"},
      {R"([{"wait": "long"}])", "wait"},
  };
  for (const auto& c : cases) {
    const GameRun run = RunScript("bad", c.script);
    EXPECT_EQ(run.exitCode, 2) << c.script;
    EXPECT_NE(run.err.find(c.mentions), std::string::npos) << c.script << "\n" << run.err;
  }
}

TEST(Boot, MalformedSettingsFileStopsWithAClearMessage) {
  const std::string dir = MakeTempDir("settings");
  // The file goes directly into the directory passed as --data-dir, where it is read as the
  // override layer. A number stands where an address string is required, and the message must name
  // both the file and the member.
  WriteFile(dir, "settings.json", "{\"pingAddress\": 5}");
  const GameRun run = RunGame({"--headless", "--data-dir", dir, "--frames", "5"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("settings.json"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("pingAddress"), std::string::npos) << run.err;
}

// Every scene of the build list loads and runs a few hundred frames without a warning.
class SceneSmoke : public ::testing::TestWithParam<int> {};

TEST_P(SceneSmoke, RunsWithoutWarnings) {
  const std::string dir = MakeTempDir("smoke");
  const GameRun run = RunGame({"--headless", "--data-dir", dir, "--frames", "300", "--fixed-dt", "0.02", "--scene",
                               std::to_string(GetParam())});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The closing parenthesis is part of the search, so index 1 is not satisfied by a line for index
  // 10 or 14.
  EXPECT_TRUE(HasLine(run.ErrLines(), "(build index " + std::to_string(GetParam()) + ")")) << run.err;
  // Comparing the joined text with "" puts the offending log lines into the failure output.
  EXPECT_EQ(Joined(WarningsAndErrors(run)), "");
}

// The end of the range is exclusive: the scenes run are 0 to 14. A scene added to the build list
// needs this bound raised.
INSTANTIATE_TEST_SUITE_P(AllScenes, SceneSmoke, ::testing::Range(0, 15));

// First run asks for consent and waits; the answer is kept, so the next run goes
// straight to the menu three seconds after start.
TEST(Boot, ConsentIsAskedOnceThenTheMenuFollowsAfterThreeSeconds) {
  const std::string dir = MakeTempDir("consent");
  // Both runs share this directory; that is how the second one finds the answer given in the
  // first.
  const std::string data = dir + "/data";
  // The 5 s wait is longer than the three-second delay, so still being in Loading shows that the
  // delay hasn't begun without an answer. After the click, 2.9 s is just short of it, and the menu
  // must then follow.
  const std::string first = WriteFile(dir, "first.json", R"([
    {"wait": 5},
    {"dump": ["scene"]},
    {"click": "ConsentCanvas/ConsentWindow/Panel/DeclineButton"},
    {"wait": 2.9}, {"dump": ["scene"]},
    {"expect_log": "SCENE: loaded 'Menu'", "timeout": 5}
  ])");
  GameRun run = RunGame({"--headless", "--data-dir", data, "--fixed-dt", "0.02", "--script", first});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  auto out = run.OutLines();
  ASSERT_EQ(out.size(), 3u) << run.out;
  EXPECT_NE(out[0].find(R"("name":"Loading")"), std::string::npos) << "nothing loads before an answer: " << out[0];
  EXPECT_NE(out[1].find(R"("name":"Loading")"), std::string::npos) << "the menu waits 3 s: " << out[1];
  EXPECT_TRUE(HasLine(run.ErrLines(), "ADS: metadata gdpr consent=false")) << run.err;

  // No click this time. The dumps fall at about 2.9 s and 3.1 s, or 145 and 155 frames, on either
  // side of the 150 frames that make three seconds.
  const std::string later = WriteFile(dir, "later.json", R"([
    {"wait": 2.9}, {"dump": ["scene"]},
    {"wait": 0.2}, {"dump": ["scene"]}
  ])");
  run = RunGame({"--headless", "--data-dir", data, "--fixed-dt", "0.02", "--script", later});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  out = run.OutLines();
  ASSERT_EQ(out.size(), 3u) << run.out;
  EXPECT_NE(out[0].find(R"("name":"Loading")"), std::string::npos) << out[0];
  EXPECT_NE(out[1].find(R"("name":"Menu")"), std::string::npos) << out[1];
  EXPECT_TRUE(HasLine(run.ErrLines(), "ADS: metadata gdpr consent=false")) << "the stored answer reaches the ads";
}
