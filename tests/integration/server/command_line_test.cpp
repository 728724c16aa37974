// spooker-server's command line: every bad flag is exit code 2 and one line that names
// it, never CLI11's own codes or a second line of help.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What one run left behind. The code stays -1 unless the process exited normally, so a shell that
// could not start or died from a signal matches neither 0 nor 2.
struct Outcome {
  int code = -1;
  std::vector<std::string> lines;  // of stderr
};

// Goes through the shell, which splits args at spaces: "--port abc" reaches the server as two
// words. Quotes and shell characters in args would be interpreted too.
Outcome RunServer(const std::string& args) {
  // Its own file: the other test of this file may run at the same time.
  static int runs = 0;
  // The pid separates test processes running side by side, and the counter separates calls within
  // one process.
  const std::string err =
      ::testing::TempDir() + "/spooker_server_cli_" + std::to_string(getpid()) + "_" + std::to_string(runs++) + ".txt";
  const std::string command =
      std::string(SPOOKER_BINARY_DIR) + "/server/spooker-server " + args + " >/dev/null 2>" + err;
  const int status = std::system(command.c_str());
  Outcome out;
  out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err);
  // A blank line counts as a line too, so a stray one after the message breaks the one-line check.
  for (std::string line; std::getline(in, line);) out.lines.push_back(line);
  std::remove(err.c_str());
  return out;
}

TEST(ServerCommandLine, EveryBadFlagIsExitTwoWithOneLineNamingIt) {
  struct Case {
    const char* args;
    // A substring of the line, so a case may give just the part that matters.
    const char* says;
  } const cases[] = {
      {"--port abc", "--port: \"abc\" is not a whole number"},
      {"--port 70000", "--port: \"70000\" is out of range (0 to 65535)"},
      {"--port 99999999999999999999999", "--port: \"99999999999999999999999\" is out of range"},
      {"--port -1", "--port: \"-1\" is out of range"},
      {"--port 12x", "is not a whole number"},
      {"--port", "--port"},
      {"--max-ccu 0", "--max-ccu: \"0\" is out of range (1 to 4000)"},
      {"--max-rooms 1e9", "--max-rooms: \"1e9\" is not a whole number"},
      {"--player-ttl-ms -5", "--player-ttl-ms"},
      {"--coalesce-tick-us 5001", "--coalesce-tick-us: \"5001\" is out of range (0 to 5000)"},
      {"--max-per-address many", "--max-per-address"},
      {"--log-level loud", "--log-level: \"loud\" is not one of"},
      {"--bind ::1", "--bind: \"::1\" is an IPv6 address, and this server's ENet speaks IPv4 only"},
      {"--bind no.such.host.invalid", "--bind: \"no.such.host.invalid\" is neither an IPv4 address"},
      {"--nope", "nope"},
      {"stray", "stray"},
  };
  for (const auto& c : cases) {
    const Outcome out = RunServer(c.args);
    EXPECT_EQ(out.code, 2) << c.args;
    // ASSERT, because lines[0] is read next and an empty vector has none.
    ASSERT_EQ(out.lines.size(), 1u) << c.args;
    EXPECT_NE(out.lines[0].find(c.says), std::string::npos) << c.args << " said: " << out.lines[0];
    // Searching backwards from position 0 can match only at the start, so the result is 0 or npos.
    EXPECT_EQ(out.lines[0].rfind("spooker-server: ", 0), 0u) << out.lines[0];
  }
}

// Standard output is discarded, so this checks that help writes nothing to stderr, not what it
// says.
TEST(ServerCommandLine, HelpIsNoError) {
  const Outcome out = RunServer("--help");
  EXPECT_EQ(out.code, 0);
  EXPECT_TRUE(out.lines.empty());
}

}  // namespace
