// The loading scene: the first-run consent question, the ad service started with the
// stored answer, and the menu three seconds later, with the real SQLite preferences.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "core/loading_script.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "engine/ui/ui_system.h"
#include "platform/ui.h"
#include "scenes/scene_builders.h"
#include "services/prefs/sqlite_preference_store.h"
#include "tests/fixtures/service_doubles.h"

namespace fs = std::filesystem;

namespace {

constexpr double kFrame = 0.05;

class LoadingSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests in parallel processes out of each other's
    // directory.
    dir = fs::temp_directory_path() / ("spooker-loading-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    prefs = std::make_unique<SqlitePreferenceStore>(dir / "prefs.sqlite");
  }
  // The engine goes first because it was given a raw pointer to the store, and the store goes
  // before its file is deleted. Some tests call this by hand and gtest calls it again at the end;
  // resetting an empty pointer does nothing.
  void TearDown() override {
    engine.reset();
    prefs.reset();
    fs::remove_all(dir);
  }

  void Start() {
    engine = std::make_unique<Engine>();
    ServiceSet services;
    services.prefs = prefs.get();
    services.i18n = &i18n;
    services.ads = &ads;
    services.browser = &browser;
    services.settings.adGameId = "test-game";
    services.settings.privacyPolicyUrl = "https://example.com/privacy";
    engine->InstallServices(services);
    ui::InstallUi(*engine);
    engine->SetBuildList({{"Loading", BuildLoadingScene}, {"MenuPlaceholder", [](Scene&) {}}});
    engine->StartAt(0);
    Run(kFrame);
    script = FindObjectOfType<LoadingScript>();
    ASSERT_NE(script, nullptr);
  }
  // Frames of kFrame for `seconds`.
  void Run(double seconds) {
    // The 1e-9 absorbs rounding in the summed t, so Run(0.05) is one tick and Run(2.8) is 56.
    for (double t = 0; t < seconds - 1e-9; t += kFrame) engine->Tick(kFrame);
  }
  int scene() const { return SceneManager::GetActiveScene().buildIndex(); }
  bool consentShown() const {
    GameObject* window = Find("ConsentCanvas/ConsentWindow");
    return window && window->activeInHierarchy();
  }
  Button& ButtonAt(const char* path) {
    GameObject* go = Find(path);
    EXPECT_NE(go, nullptr) << path;
    return *go->GetComponent<Button>();
  }

  LogCapture log;
  fs::path dir;
  std::unique_ptr<SqlitePreferenceStore> prefs;
  MemoryLocalization i18n;
  FakeAdService ads;
  FakeBrowser browser;
  std::unique_ptr<Engine> engine;
  Ref<LoadingScript> script;
};

TEST_F(LoadingSceneTest, FirstRunWaitsForAnAnswerThenLoadsTheMenuThreeSecondsLater) {
  struct Case {
    const char* button;
    int stored;
    const char* consent;
  };
  for (const Case c : {Case{"AgreeButton", 1, "true"}, Case{"DeclineButton", 0, "false"}}) {
    SCOPED_TRACE(c.button);
    // Each answer needs a first run of its own: an empty directory holds no earlier consent.
    TearDown();
    SetUp();
    // The doubles are fixture members that outlive TearDown, so the calls of the previous pass
    // must be cleared here.
    ads = FakeAdService();
    Start();
    EXPECT_TRUE(consentShown());
    Run(10);
    EXPECT_EQ(scene(), 0) << "nothing loads before an answer";
    EXPECT_TRUE(ads.initializeCalls().empty());
    EXPECT_TRUE(ads.metaData().empty());
    EXPECT_FALSE(script->_isLoading);
    EXPECT_FLOAT_EQ(script->Slider->value(), 0);

    ButtonAt((std::string("ConsentCanvas/ConsentWindow/Panel/") + c.button).c_str()).Press();
    EXPECT_FALSE(consentShown());
    EXPECT_EQ(script->hasConsent, c.stored == 1);
    ASSERT_EQ(ads.metaData().size(), 1u);
    EXPECT_EQ(ads.metaData()[0].category, "gdpr");
    ASSERT_EQ(ads.metaData()[0].entries.size(), 1u);
    EXPECT_EQ(ads.metaData()[0].entries[0], (std::pair<std::string, std::string>{"consent", c.consent}));
    ASSERT_EQ(ads.initializeCalls().size(), 1u);
    EXPECT_EQ(ads.initializeCalls()[0].gameId, "test-game");
    EXPECT_FALSE(ads.initializeCalls()[0].testMode);

    // Durable at once: a second store on the same file reads the answer.
    SqlitePreferenceStore reread(dir / "prefs.sqlite");
    EXPECT_EQ(reread.GetInt("consent", 0), 1);
    // The fallback -1 is neither answer, so a missing key cannot pass for a stored "declined".
    EXPECT_EQ(reread.GetInt("consentResult", -1), c.stored);

    Run(2.8);
    EXPECT_EQ(scene(), 0);
    // The slider counts seconds since the answer; 0.15 allows for three frames of difference.
    EXPECT_NEAR(script->Slider->value(), 2.8, 0.15);
    // Still waiting at 2.8 s and done by 3.2 s, which brackets the three-second delay.
    Run(0.4);
    EXPECT_EQ(scene(), 1);
  }
}

TEST_F(LoadingSceneTest, LaterRunsStartTheAdsAtOnceWithTheStoredAnswer) {
  for (int stored : {1, 0}) {
    SCOPED_TRACE(stored);
    TearDown();
    SetUp();
    ads = FakeAdService();
    prefs->SetInt("consent", 1);
    prefs->SetInt("consentResult", stored);
    Start();
    EXPECT_FALSE(consentShown());
    EXPECT_EQ(script->hasConsent, stored == 1);
    ASSERT_EQ(ads.metaData().size(), 1u);
    EXPECT_EQ(ads.metaData()[0].entries[0].second, stored == 1 ? "true" : "false");
    EXPECT_EQ(ads.initializeCalls().size(), 1u);
    Run(2.8);
    EXPECT_EQ(scene(), 0);
    EXPECT_FALSE(consentShown());
    Run(0.4);
    EXPECT_EQ(scene(), 1);
    EXPECT_EQ(ads.initializeCalls().size(), 1u) << "initialised once per run";
  }
}

TEST_F(LoadingSceneTest, AnyOtherStoredAnswerCountsAsDeclined) {
  prefs->SetInt("consent", 1);
  // The buttons store 1 or 0; 2 is neither, and only 1 may count as consent.
  prefs->SetInt("consentResult", 2);
  Start();
  ASSERT_EQ(ads.metaData().size(), 1u);
  EXPECT_EQ(ads.metaData()[0].entries[0].second, "false");
}

TEST_F(LoadingSceneTest, AFailedAdStartStillReachesTheMenu) {
  ads.FailInitialize();
  prefs->SetInt("consent", 1);
  prefs->SetInt("consentResult", 1);
  Start();
  EXPECT_FALSE(ads.isInitialized());
  Run(3.2);
  EXPECT_EQ(scene(), 1);
}

TEST_F(LoadingSceneTest, MoreInfoOpensThePrivacyPageAndKeepsTheQuestion) {
  Start();
  ButtonAt("ConsentCanvas/ConsentWindow/Panel/MoreInfoButton").Press();
  EXPECT_EQ(browser.urls, (std::vector<std::string>{"https://example.com/privacy"}));
  // Longer than the three-second wait, so a countdown started by this button would show up as
  // scene 1.
  Run(4);
  EXPECT_TRUE(consentShown());
  EXPECT_EQ(scene(), 0);
  EXPECT_FALSE(prefs->HasKey("consent"));
}

}  // namespace
