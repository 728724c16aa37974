// A settings file in the data folder that the game cannot take stops it before anything
// starts: exit status 2 and one line naming the file and what is wrong, never an abort
// or a file read as if the bad part were not there.

#include <gtest/gtest.h>

#include <string>

#include "../boot/run_game.h"

namespace {

TEST(SettingsExit, ABadSettingsFileIsOneLineAndExitStatus2) {
  const struct {
    const char* what;
    std::string json;
    const char* mentions;
  } cases[] = {
      {"a number beyond a double", "{\"serverPort\": 1e400}", "\"serverPort\""},
      {"a member given twice", "{\"serverPort\": 5056, \"serverPort\": 5057}", "\"serverPort\""},
      {"a byte-order mark", "\xEF\xBB\xBF{\"serverPort\": 5056}", "byte-order mark"},
      {"bytes after the object", std::string("{\"serverPort\": 5056}\0\0junk", 26), "bytes after"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = MakeTempDir("settings-exit");
    const std::string file = WriteFile(dir, "settings.json", c.json);
    const GameRun run = RunGame({"--headless", "--data-dir", dir, "--frames", "5"});
    EXPECT_EQ(run.exitCode, 2);
    const auto lines = run.ErrLines();
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find(file), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.mentions), std::string::npos) << lines[0];
  }
}

}  // namespace
