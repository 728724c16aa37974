// The service registry and Application.

#include <regex>

#include "engine/runtime/services.h"
#include "platform/application.h"
#include "runtime_fixture.h"

namespace {

// Checks that the global accessors reach the services installed in the engine, and that
// Application mirrors the engine's state. The first test installs two small doubles and calls them
// through SystemBrowser, Tr and Application. The last test builds its own Engine, because it needs
// a configuration of its own.
class RecordingBrowser : public Browser {
 public:
  bool OpenURL(std::string_view url) override {
    opened.emplace_back(url);
    return true;
  }
  std::vector<std::string> opened;
};

class EchoLocalization : public Localization {
 public:
  std::string_view CurrentLanguage() const override { return "English"; }
  bool SetCurrentLanguage(std::string_view) override { return false; }
  std::span<const std::string> Languages() const override { return {}; }
  // The brackets mark the text as coming from this object, so Tr cannot pass by returning the key
  // unchanged.
  std::string Translate(std::string_view key) const override { return "<" + std::string(key) + ">"; }
};

TEST_F(RuntimeTest, TheAccessorsReturnTheInstalledServices) {
  RecordingBrowser browser;
  EchoLocalization i18n;
  ServiceSet set;
  // The set is given addresses of locals, so the test keeps ownership of both services.
  set.browser = &browser;
  set.i18n = &i18n;
  set.settings.storePageUrl = "https://example.org/store";
  engine.InstallServices(set);

  EXPECT_EQ(&SystemBrowser(), &browser);
  EXPECT_EQ(Tr("Interact"), "<Interact>");
  EXPECT_EQ(Settings().storePageUrl, "https://example.org/store");
  Application::OpenURL("https://example.org/privacy");
  EXPECT_EQ(browser.opened, std::vector<std::string>{"https://example.org/privacy"});
}

TEST_F(RuntimeTest, AMissingServiceIsABug) {
  // Each death check runs its statement in a child process, so the first abort does not keep the
  // second from being tried.
  EXPECT_DEATH(Prefs(), "not installed");
  EXPECT_DEATH(Ads(), "not installed");
}

TEST(ApplicationState, ComesFromTheEngine) {
  LogCapture log;
  EngineConfig config;
  config.dataDirectory = "/tmp/spooker-test-data";
  config.headless = true;
  Engine engine(config);
  EXPECT_EQ(Application::persistentDataPath(), "/tmp/spooker-test-data");
  EXPECT_TRUE(Application::isHeadless());
  // regex_match needs the whole string to fit: 1.2.3 passes, 1.2 or 1.2.3-beta does not.
  EXPECT_TRUE(std::regex_match(std::string(Application::version()), std::regex(R"(\d+\.\d+\.\d+)")));
  EXPECT_EQ(Application::targetFrameRate(), -1);
  Application::SetTargetFrameRate(60);
  EXPECT_EQ(Application::targetFrameRate(), 60);
  EXPECT_FALSE(engine.quitRequested());
  Application::Quit();
  EXPECT_TRUE(engine.quitRequested());
  EXPECT_TRUE(Application::isQuitting());
}

}  // namespace
