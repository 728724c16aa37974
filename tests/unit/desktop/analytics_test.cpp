// Analytics on this machine: events appended to SQLite with their parameters in order
// and with their types, and printed back as JSON lines.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "engine/runtime/log_sink.h"
#include "services/desktop/desktop_analytics.h"

namespace fs = std::filesystem;

namespace {

// Writes events through the SQLite store, then reads them back through the printing function, so
// the tests see stored data only as its JSON lines. Each test works in a temporary folder of its
// own. A store is normally closed by leaving its scope before the printing starts, which shows
// that the events outlive the object that wrote them.
class AnalyticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests running side by side out of each other's files.
    dir = fs::temp_directory_path() / ("spooker-analytics-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Takes the folder, not the file, as the printing function does. json::parse throws on a
  // malformed line, so bad output fails the test without a check of its own.
  std::vector<nlohmann::json> Printed(int* code = nullptr) {
    std::ostringstream out;
    const int rc = PrintStoredAnalytics(dir, out);
    if (code) *code = rc;
    std::vector<nlohmann::json> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }

  LogCapture log;
  fs::path dir;
};

TEST_F(AnalyticsTest, ParametersKeepTheirOrderAndTypes) {
  {
    SqliteAnalytics analytics(dir / SqliteAnalytics::kFileName);
    ASSERT_TRUE(analytics.isOpen());
    analytics.CustomEvent("FirstAd");
    // Keys out of alphabetical order, and a byte next to an int of the same value.
    analytics.CustomEvent("StartOnlineGame", {{"RoomName", std::string("Крипта ‹1›")},
                                              {"IsPrivate", true},
                                              {"PlayersCount", uint8_t{3}},
                                              {"ImposterCount", int32_t{3}},
                                              {"PlayerNickname", std::string("a\"b")}});
    // An empty parameter list is not the same as none: FirstAd above must print null, this one an
    // empty array.
    analytics.CustomEvent("Empty", {});
  }
  // Starts at a value the checks do not accept, so the 0 below must come from the call.
  int code = -1;
  const auto lines = Printed(&code);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["name"], "FirstAd");
  EXPECT_TRUE(lines[0]["params"].is_null());
  EXPECT_FALSE(lines[0]["time"].get<std::string>().empty());

  const auto& params = lines[1]["params"];
  // Parameters come back as an array of key, type and value entries. A plain nlohmann::json object
  // would sort its keys and put ImposterCount first.
  ASSERT_EQ(params.size(), 5u);
  const std::vector<std::pair<std::string, std::string>> expected = {{"RoomName", "string"},
                                                                     {"IsPrivate", "bool"},
                                                                     {"PlayersCount", "byte"},
                                                                     {"ImposterCount", "int"},
                                                                     {"PlayerNickname", "string"}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(params[i]["key"], expected[i].first);
    EXPECT_EQ(params[i]["type"], expected[i].second);
  }
  EXPECT_EQ(params[0]["value"], "Крипта ‹1›");
  EXPECT_EQ(params[1]["value"], true);
  // A uint8_t is a character type in C++; the value has to come back as the number 3, with only
  // the type field telling it from the int.
  EXPECT_EQ(params[2]["value"], 3);
  EXPECT_EQ(params[4]["value"], "a\"b");

  EXPECT_TRUE(lines[2]["params"].is_array());
  EXPECT_TRUE(lines[2]["params"].empty());
  // Ids grow in the order the events were sent.
  EXPECT_LT(lines[0]["id"].get<int>(), lines[1]["id"].get<int>());
}

TEST_F(AnalyticsTest, LaterRunsAppend) {
  // Each pass opens and closes its own store on the same file. If opening emptied the file, only
  // the event with Index 1 would be left.
  for (int run = 0; run < 2; ++run) {
    SqliteAnalytics analytics(dir / SqliteAnalytics::kFileName);
    analytics.CustomEvent("Run", {{"Index", int32_t{run}}});
  }
  const auto lines = Printed();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["params"][0]["value"], 0);
  EXPECT_EQ(lines[1]["params"][0]["value"], 1);
}

TEST_F(AnalyticsTest, NothingStoredPrintsNothing) {
  int code = -1;
  // The folder exists but holds no file; that counts as an empty result, code 0, not as an error.
  EXPECT_TRUE(Printed(&code).empty());
  EXPECT_EQ(code, 0);
}

TEST_F(AnalyticsTest, UnusableFilesAreLoggedNotFatal) {
  // A folder where the file should be: events are dropped with a warning.
  fs::create_directories(dir / SqliteAnalytics::kFileName);
  SqliteAnalytics analytics(dir / SqliteAnalytics::kFileName);
  EXPECT_FALSE(analytics.isOpen());
  // The store did not open, yet the call must return normally.
  analytics.CustomEvent("Lost");
  EXPECT_TRUE(log.Contains("ANALYTICS: cannot open"));

  // The folder has to go first, or the stream below could not create a file of that name.
  fs::remove_all(dir / SqliteAnalytics::kFileName);
  {
    std::ofstream junk(dir / SqliteAnalytics::kFileName);
    junk << "not a database at all, not even close........................................";
  }
  // Starts at 0 so that the 1 expected below can only have been set by the call.
  int code = 0;
  EXPECT_TRUE(Printed(&code).empty());
  EXPECT_EQ(code, 1);
  EXPECT_GT(log.Count(LogLevel::Error), 0u);
}

}  // namespace
