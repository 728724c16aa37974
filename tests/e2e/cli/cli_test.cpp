// The game program's command line as a user meets it: every bad input is refused with
// exit status 2 and one "spooker: ..." line naming it (no abort, no hang, no silent
// skip), --frame-stats writes a line per frame, and a script's waits count frames, so
// they end after the same number of frames on a loaded machine as on a quiet one.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_game.h"

namespace {

std::vector<std::string> SpookerLines(const GameRun& run) {
  std::vector<std::string> lines;
  for (const auto& l : run.ErrLines())
    if (l.rfind("spooker: ", 0) == 0) lines.push_back(l);
  return lines;
}

TEST(CommandLine, EveryBadInputIsOneLineAndExitStatusTwo) {
  const std::string dir = MakeTempDir("cli");
  const std::string data = dir + "/data";
  const std::string empty = WriteFile(dir, "empty.json", "  \n");
  const std::string shot = WriteFile(dir, "shot.json", R"([{"wait": 0.1}, {"screenshot": "x.png"}])");
  struct Case {
    std::vector<std::string> args;
    std::string names;  // what the line must name
  };
  const std::vector<Case> cases = {
      {{"--scene", "99999999999"}, "99999999999"},
      {{"--scene", "15"}, "'15'"},
      {{"--script", empty}, empty},
      {{"--script", dir}, dir},
      {{"--script", dir + "/missing.json"}, "missing.json"},
      {{"--script", shot}, "screenshot"},
      {{"--fixed-dt", "nan"}, "'nan'"},
      {{"--fixed-dt", "1e308"}, "'1e308'"},
      {{"--fixed-dt", "0"}, "'0'"},
      {{"--frames", "0"}, "'0'"},
      {{"--frames", std::string(300, '9')}, "--frames"},
      {{"--seed", "-1"}, "'-1'"},
      {{"--seed", "18446744073709551616"}, "'18446744073709551616'"},
      {{"--data-dir", ""}, "--data-dir"},
      {{"--frame-stats", dir + "/no/such/dir/stats.tsv"}, "stats.tsv"},
      {{"--no-such-flag"}, "--no-such-flag"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--headless", "--data-dir", data};
    if (c.args.front() != "--frames") args.insert(args.end(), {"--frames", "30"});
    // A later --data-dir wins, so the empty one is what the game sees.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const GameRun run = RunGame(args);
    const std::string what = c.args.front() + " " + (c.args.size() > 1 ? c.args[1].substr(0, 40) : "");
    EXPECT_EQ(run.exitCode, 2) << what << "\n" << run.err;
    const auto lines = SpookerLines(run);
    ASSERT_EQ(lines.size(), 1u) << what << "\n" << run.err;
    EXPECT_NE(lines[0].find(c.names), std::string::npos) << what << "\n" << lines[0];
    EXPECT_LT(lines[0].size(), 400u) << "no limit of hundreds of digits: " << lines[0];
  }
}

TEST(CommandLine, FrameStatsWriteOneLinePerFrame) {
  const std::string dir = MakeTempDir("frame-stats");
  const std::string stats = dir + "/stats.tsv";
  const GameRun run = RunGame(
      {"--headless", "--data-dir", dir + "/data", "--fixed-dt", "0.02", "--frames", "40", "--frame-stats", stats});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::ifstream in(stats);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "# frame\tframe_ms\tcpu_ms\tdraws");
  int frames = 0;
  while (std::getline(in, line)) {
    ++frames;
    std::istringstream fields(line);
    long frame = 0;
    double frameMs = -1, cpuMs = -1;
    int draws = -1;
    ASSERT_TRUE(fields >> frame >> frameMs >> cpuMs >> draws) << line;
    EXPECT_EQ(frame, frames) << line;
    EXPECT_GE(frameMs, 0) << line;
    EXPECT_GE(cpuMs, 0) << line;
    EXPECT_EQ(draws, 0) << "a headless run draws nothing: " << line;
  }
  EXPECT_EQ(frames, 40);
}

TEST(CommandLine, ScriptWaitsCountFramesNotRealTime) {
  // Both waits run out on the frame clock: 0.5 s at 0.02 s a frame is 25 frames, and the
  // value is the reason, however long the frames took in real time.
  struct Case {
    const char* step;
    const char* reason;
  };
  const Case cases[] = {
      {R"({"expect_log": "a line nobody writes", "timeout": 0.5})", "within 0.5 s of game time"},
      {R"({"expect": "time.frame", "at_least": 1000000, "timeout": 0.5})", "within 0.5 s of game time"},
  };
  for (const auto& c : cases) {
    const std::string dir = MakeTempDir("expect-frames");
    const std::string script = WriteFile(dir, "s.json", std::string("[{\"wait\": 0.2}, ") + c.step + "]");
    const GameRun run = RunGame({"--headless", "--data-dir", dir + "/data", "--fixed-dt", "0.02", "--script", script});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const auto out = run.OutLines();
    ASSERT_FALSE(out.empty()) << run.err;
    const std::string& summary = out.back();
    EXPECT_NE(summary.find(c.reason), std::string::npos) << summary;
    // 10 frames of waiting, then 25 frames for the expectation (and the one that sees it
    // run out); the same on every machine.
    const auto at = summary.find("\"frames\":");
    ASSERT_NE(at, std::string::npos) << summary;
    const int frames = std::stoi(summary.substr(at + 9));
    EXPECT_GE(frames, 35) << summary;
    EXPECT_LE(frames, 38) << summary;
  }
}

}  // namespace
