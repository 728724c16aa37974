// The studio's settings: shipped defaults, the data folder's file, the environment, and
// the errors a bad file gives.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "services/settings/settings_loader.h"
#include "tests/unit/services/test_support.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// Holds every member, since a defaults file with one missing is refused. The values differ from
// those the tests write later, so a result shows which source it came from.
constexpr const char* kDefaults = R"({
  "privacyPolicyUrl": "https://example.test/privacy",
  "storePageUrl": "https://example.test/store",
  "developerPageUrl": "https://example.test/dev",
  "adGameId": "game-1",
  "pingAddress": "8.8.8.8",
  "server": "",
  "serverPort": 5056,
  "graphics": "gl"
})";

// Stands in for the process environment, so variables set on the machine cannot change a result.
// The returned function owns its map and can outlive the argument.
EnvironmentLookup Env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    // A std::map with std::string keys and the default ordering cannot be searched by string_view,
    // hence the temporary string.
    const auto it = vars.find(std::string(name));
    // Unset gives nullopt, while a variable set to "" gives an empty string; the override test
    // below uses both.
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

class Settings : public ::testing::Test {
 protected:
  // Writes the defaults alone. The data folder's file does not exist until a test writes it.
  void SetUp() override { WriteBytes(defaults(), kDefaults); }
  fs::path defaults() const { return dir / "defaults.json"; }
  fs::path overrides() const { return dir / "settings.json"; }
  // Reads both files anew on each call, so a test can rewrite one and load again.
  SettingsResult Load(std::map<std::string, std::string> env = {}) {
    return LoadGameSettings(defaults(), overrides(), Env(std::move(env)));
  }
  TempDir dir;
};

TEST_F(Settings, TheShippedFileLoads) {
  const fs::path shipped = fs::path(SPOOKER_ASSETS_DIR) / "config" / "settings.json";
  // The shipped file takes the place of the defaults, so it must be complete by itself; the
  // override path does not exist and the environment is empty.
  const SettingsResult r = LoadGameSettings(shipped, dir / "absent.json", Env({}));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_THAT(r.config.privacyPolicyUrl, ::testing::StartsWith("https://"));
  EXPECT_THAT(r.config.storePageUrl, ::testing::StartsWith("https://"));
  EXPECT_THAT(r.config.developerPageUrl, ::testing::StartsWith("https://"));
  EXPECT_FALSE(r.config.adGameId.empty());
  EXPECT_EQ(r.config.pingAddress, "8.8.8.8");
  EXPECT_EQ(r.config.server, "");
  EXPECT_EQ(r.config.serverPort, 5056);
  EXPECT_EQ(r.config.graphics, "gl");
}

TEST_F(Settings, DataFolderFileOverridesDefaultsAndTheEnvironmentOverridesBoth) {
  SettingsResult r = Load();
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.config.pingAddress, "8.8.8.8") << "no data-folder file: defaults";
  EXPECT_EQ(r.config.adGameId, "game-1");

  // Sets four members and leaves out the rest. The port inside `server` differs from serverPort to
  // show that the two are separate settings.
  WriteBytes(overrides(), R"({"pingAddress": "10.0.0.1", "server": "rooms.example.test:6000", "serverPort": 7000,
                             "graphics": "gles"})");
  r = Load();
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.config.graphics, "gles");
  EXPECT_EQ(r.config.pingAddress, "10.0.0.1");
  EXPECT_EQ(r.config.server, "rooms.example.test:6000");
  EXPECT_EQ(r.config.serverPort, 7000);
  EXPECT_EQ(r.config.storePageUrl, "https://example.test/store") << "members the file leaves out keep the defaults";

  r = Load({{"SPOOKER_PING_ADDRESS", "127.0.0.1"}, {"SPOOKER_SERVER", "127.0.0.1:5999"}});
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.config.pingAddress, "127.0.0.1");
  EXPECT_EQ(r.config.server, "127.0.0.1:5999");
  // Port 5999 in SPOOKER_SERVER does not carry over to serverPort, which keeps the file's 7000.
  EXPECT_EQ(r.config.serverPort, 7000);

  r = Load({{"SPOOKER_PING_ADDRESS", ""}, {"SPOOKER_SERVER", ""}});
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.config.pingAddress, "10.0.0.1") << "an empty variable counts as unset";
  EXPECT_EQ(r.config.server, "rooms.example.test:6000");
}

TEST_F(Settings, AMalformedDataFolderFileNamesTheFileAndWhatIsWrong) {
  const struct {
    // A std::string, because some cases contain zero bytes. Those pass their length, as a plain
    // literal would end at the first zero: 20 bytes of object, a newline, the zero and 17 more
    // bytes make 39.
    std::string json;
    // Each of these must appear somewhere in the message; the rest of the wording is free.
    std::vector<std::string> mentions;
  } cases[] = {
      {"{\"pingAddress\": 5}", {"pingAddress", "string", "number"}},
      {"{\"pingAddress\": \"8.8.8\"}", {"pingAddress", "IPv4"}},
      {"{\"pingAddress\": \"256.1.1.1\"}", {"pingAddress", "IPv4"}},
      {"{\"serverPort\": \"5056\"}", {"serverPort", "integer"}},
      {"{\"serverPort\": 70000}", {"serverPort", "70000"}},
      {"{\"serverPort\": 0}", {"serverPort"}},
      {"{\"serverPort\": 5056.5}", {"serverPort", "integer"}},
      {"{\"server\": \"localhost\"}", {"server", "host:port"}},
      {"{\"graphics\": \"vulkan\"}", {"graphics", "gles", "vulkan"}},
      {"{\"server\": \"localhost:99999\"}", {"server", "host:port"}},
      {"{\"privacyPolicyUrl\": \"ftp://example.test\"}", {"privacyPolicyUrl", "https"}},
      {"{\"storePageUrl\": \"https://\"}", {"storePageUrl"}},
      {"{\"adGameId\": null}", {"adGameId", "null"}},
      {"{\"pingadress\": \"1.1.1.1\"}", {"unknown member", "pingadress"}},
      {"[1, 2]", {"object", "array"}},
      {"{\"pingAddress\": \"1.1.1.1\",\n  \"server\": \"\",\n}", {"not valid JSON", "line 3, column 1"}},
      {"{\"pingAddress\": ", {"not valid JSON", "line 1"}},
      {"", {"not valid JSON"}},
      // Numbers beyond a double, members given twice, a byte-order mark and bytes after
      // the object were an uncaught exception or went through unseen.
      {"{\"serverPort\": 1e400}", {"member \"serverPort\"", "too large", "1e400"}},
      {"{\"adGameId\": -1e999}", {"member \"adGameId\"", "too large"}},
      {"{\"serverPort\": 5056, \"serverPort\": 5057}", {"member \"serverPort\"", "more than once"}},
      {"{\"server\": \"\",\n \"pingAddress\": \"1.1.1.1\",\n \"server\": \"\"}",
       {"member \"server\"", "more than once"}},
      {"\xEF\xBB\xBF{\"serverPort\": 5056}", {"byte-order mark"}},
      {std::string("{\"serverPort\": 5056}\n\0{\"serverPort\": 1}", 39),
       {"bytes after the settings object", "line 2, column 1"}},
      {std::string("{\"adGameId\": \"a\0b\"}", 19), {"zero byte", "line 1, column 16"}},
      {"{\"serverPort\": 5056} {\"serverPort\": 1}", {"not valid JSON", "expected end of input"}},
      {"{\"serverPort\": 5056} trailing", {"not valid JSON", "expected end of input"}},
  };
  for (const auto& c : cases) {
    // Replaces the previous case's file. The defaults stay valid throughout, so a failure can only
    // come from this one.
    WriteBytes(overrides(), c.json);
    const SettingsResult r = Load();
    EXPECT_FALSE(r.ok) << c.json;
    // The full path must be in the message, so a user knows which of the two files to mend.
    EXPECT_THAT(r.message, HasSubstr(overrides().string())) << c.json;
    for (const auto& m : c.mentions) EXPECT_THAT(r.message, HasSubstr(m)) << c.json;
  }
}

TEST_F(Settings, TheDefaultsFileMustBeCompleteAndPresent) {
  // Replaces the complete file from SetUp. A single member is enough for the data folder's file
  // but not for the defaults.
  WriteBytes(defaults(), R"({"pingAddress": "8.8.8.8"})");
  SettingsResult r = Load();
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r.message, HasSubstr(defaults().string()));
  EXPECT_THAT(r.message, HasSubstr("privacyPolicyUrl"));
  EXPECT_THAT(r.message, HasSubstr("missing"));

  // Unlike the data folder's file, which may be absent, the defaults must exist.
  fs::remove(defaults());
  r = Load();
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r.message, HasSubstr(defaults().string()));
}

TEST_F(Settings, BadEnvironmentValuesNameTheVariable) {
  const struct {
    const char* name;
    const char* value;
  } cases[] = {
      {"SPOOKER_PING_ADDRESS", "localhost"}, {"SPOOKER_PING_ADDRESS", "1.2.3.4.5"}, {"SPOOKER_SERVER", "127.0.0.1"},
      {"SPOOKER_SERVER", ":5056"},           {"SPOOKER_SERVER", "127.0.0.1:port"},
  };
  for (const auto& c : cases) {
    // One variable at a time over good defaults, so the error can only be about that variable.
    const SettingsResult r = Load({{c.name, c.value}});
    EXPECT_FALSE(r.ok) << c.name << "=" << c.value;
    EXPECT_THAT(r.message, HasSubstr(c.name));
    EXPECT_THAT(r.message, HasSubstr(c.value));
  }
}

// Calls the two checks directly, so it needs no files and no fixture.
TEST(SettingsChecks, Ipv4AndHostPort) {
  // 0 and 255 are the ends of the range for each part.
  for (const char* good : {"8.8.8.8", "0.0.0.0", "255.255.255.255", "127.0.0.1"})
    EXPECT_TRUE(IsIpv4Address(good)) << good;
  // Covers too few parts, empty parts, 256 as the first value out of range, a part of four digits,
  // and a leading space, which is not trimmed.
  for (const char* bad :
       {"", "1.2.3", "1.2.3.4.", ".1.2.3", "1..2.3", "1.2.3.256", "1.2.3.0004", "a.b.c.d", " 1.2.3.4"})
    EXPECT_FALSE(IsIpv4Address(bad)) << bad;
  // Ports 1 and 65535 are the lowest and highest accepted. An IPv6 host is in brackets, which set
  // its colons apart from the one before the port.
  for (const char* good : {"localhost:5056", "127.0.0.1:1", "rooms.example.test:65535", "[::1]:5056"})
    EXPECT_TRUE(IsHostAndPort(good)) << good;
  // Ports 0 and 65536 lie just outside the range. An empty host, a space in the host and a URL
  // scheme are refused too.
  for (const char* bad :
       {"localhost", "localhost:", ":5056", "localhost:0", "localhost:65536", "local host:5056", "http://x:5056"})
    EXPECT_FALSE(IsHostAndPort(bad)) << bad;
}

}  // namespace
