// The script runner on the real game: what it reports of the settings file and how a run
// that --frames cuts short in the middle of a walk ends.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "run_game.h"

using nlohmann::json;

namespace {

// The summary line the runner prints last.
json Summary(const GameRun& run) {
  const std::vector<std::string> lines = run.OutLines();
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const json j = json::parse(*it, nullptr, false);
    if (j.is_object() && j.contains("summary")) return j["summary"];
  }
  return nullptr;
}

}  // namespace

// The game writes its six members in one order that also happens to be alphabetical, so
// only a file written in another order shows whether the state keeps the file's.
TEST(ScriptRunner, SettingsFileMembersAreListedInTheFilesOwnOrder) {
  const std::string dir = MakeTempDir("settings-order");
  std::filesystem::create_directories(dir + "/data/Assets/GameKit");
  WriteFile(dir + "/data/Assets/GameKit", "gamesettings.json",
            R"({"vSync": 1, "antialiasing": 2, "textureQuality": 0, "fullscren": false})");
  const std::string script = WriteFile(dir, "order.json", R"([{"dump": ["options"]}])");
  const GameRun run = RunGame({"--headless", "--data-dir", dir + "/data", "--scene", "GameMode", "--fixed-dt", "0.02",
                               "--frames", "200", "--script", script});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::vector<json> dumps = run.Dumps();
  ASSERT_EQ(dumps.size(), 1u) << run.out;
  EXPECT_EQ(dumps[0]["options"]["settingsFileMembers"],
            json::array({"vSync", "antialiasing", "textureQuality", "fullscren"}));
}

// A walking step holds W until it is done; when the frame limit ends the run first, the
// step lets go as the runner goes, which must happen while the engine still runs.
TEST(ScriptRunner, FrameLimitDuringAWalkEndsTheRunAsAFailureNotAnAbort) {
  const std::string dir = MakeTempDir("frames-walk");
  for (const char* step : {R"({"walk_to": "monster", "reach": 1, "timeout": 600})",
                           R"({"collect_pages": 8, "walk": true, "timeout": 600})"}) {
    SCOPED_TRACE(step);
    const std::string script = WriteFile(dir, "walk.json", std::string("[{\"wait\": 0.2}, ") + step + "]");
    const GameRun run = RunGame({"--headless", "--data-dir", dir + "/data", "--scene", "GameMode", "--seed", "3",
                                 "--fixed-dt", "0.02", "--frames", "60", "--script", script});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const json summary = Summary(run);
    ASSERT_TRUE(summary.is_object()) << run.out;
    EXPECT_EQ(summary["ok"], false);
    EXPECT_EQ(summary["failed"]["index"], 1);
    EXPECT_EQ(summary["failed"]["reason"], "the frame limit ended the run before the script did");
  }
}
