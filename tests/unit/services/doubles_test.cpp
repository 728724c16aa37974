// The service doubles other tests lean on: where they could quietly differ from the real
// services or drop a call, they are checked here. (MemoryPreferenceStore runs the
// PreferenceStore contract in prefs_test.cpp.)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/fixtures/service_doubles.h"

using ::testing::ElementsAre;

namespace {

TEST(MemoryPreferenceStoreCounts, WritesAndReadsPerKey) {
  MemoryPreferenceStore prefs;
  prefs.SetInt("Music", 1);
  // Writing the same value again still counts. Music has two writes and the nickname one, which
  // gives the total of three below.
  prefs.SetInt("Music", 1);
  prefs.SetString("OnlineNickname", "x");
  // The results are dropped because only the counters matter here. HasKey counts as a read as
  // well: it is the nickname's only one.
  prefs.GetInt("Music");
  prefs.HasKey("OnlineNickname");
  EXPECT_EQ(prefs.writeCount(), 3);
  EXPECT_EQ(prefs.writeCount("Music"), 2);
  EXPECT_EQ(prefs.readCount("Music"), 1);
  EXPECT_EQ(prefs.readCount("OnlineNickname"), 1);
  EXPECT_THAT(prefs.keys(), ElementsAre("Music", "OnlineNickname"));
  // Clear removes the values and also sets the write counter back to zero.
  prefs.Clear();
  EXPECT_FALSE(prefs.HasKey("Music"));
  EXPECT_EQ(prefs.writeCount(), 0);
}

TEST(MemoryLocalizationDouble, FallsBackToTheKeyAndRefusesUnknownLanguages) {
  MemoryLocalization i18n;
  i18n.Add("English", "Play", "Play");
  i18n.Add("Russian", "Play", "Играть");
  // An empty text counts as no translation, so Spanish gives the key "Play" further down and not a
  // blank.
  i18n.Add("Spanish", "Play", "");
  EXPECT_EQ(i18n.Translate("Play"), "Play");
  EXPECT_TRUE(i18n.SetCurrentLanguage("Russian"));
  EXPECT_EQ(i18n.Translate("Play"), "Играть");
  EXPECT_EQ(i18n.Translate("Exit"), "Exit");
  // A refused language leaves the current one alone, which the next line checks.
  EXPECT_FALSE(i18n.SetCurrentLanguage("German"));
  EXPECT_EQ(i18n.CurrentLanguage(), "Russian");
  EXPECT_TRUE(i18n.SetCurrentLanguage("Spanish"));
  EXPECT_EQ(i18n.Translate("Play"), "Play");
  // The refused "German" is in the list too: the double records what was asked for, whatever the
  // answer.
  EXPECT_THAT(i18n.languageRequests, ElementsAre("Russian", "German", "Spanish"));
}

// Turns each callback into one line of text, so a test can compare what was heard and in which
// order. Given a service, it removes itself from inside OnAdFinish, while the service is still
// telling its listeners. The service is not owned and must outlive that call.
class RecordingListener : public AdListener {
 public:
  explicit RecordingListener(AdService* removeFrom = nullptr) : removeFrom_(removeFrom) {}
  void OnAdReady(std::string_view id) override { heard.push_back("ready " + std::string(id)); }
  void OnAdError(std::string_view message) override { heard.push_back("error " + std::string(message)); }
  void OnAdStart(std::string_view id) override { heard.push_back("start " + std::string(id)); }
  void OnAdFinish(std::string_view id, ShowResult result) override {
    // The result is written as its number, so ShowResult::Finished appears as 2 in the expected
    // text.
    heard.push_back("finish " + std::string(id) + " " + std::to_string(static_cast<int>(result)));
    if (removeFrom_) removeFrom_->RemoveListener(this);
  }
  std::vector<std::string> heard;

 private:
  AdService* removeFrom_;
};

TEST(FakeAdServiceDouble, RecordsCallsAndTellsListeners) {
  FakeAdService ads;
  AdMetaData consent;
  consent.category = "gdpr";
  consent.Set("consent", "false");
  ads.SetMetaData(consent);
  // The failure stays switched on until FailInitialize(false) is called. Both Initialize calls are
  // recorded, the failed one included.
  ads.FailInitialize();
  ads.Initialize("game-1", false);
  EXPECT_FALSE(ads.isInitialized());
  ads.FailInitialize(false);
  ads.Initialize("game-1", false);
  EXPECT_TRUE(ads.isInitialized());
  // A call without a placement is recorded as an empty string, which keeps it apart from the
  // rewarded one.
  ads.Show();
  ads.Show(kRewardedPlacement);
  ASSERT_EQ(ads.metaData().size(), 1u);
  EXPECT_EQ(ads.metaData()[0].entries[0].second, "false");
  EXPECT_EQ(ads.initializeCalls().size(), 2u);
  EXPECT_THAT(ads.shows(), ElementsAre("", "rewardedVideo"));

  RecordingListener selfRemoving(&ads);
  RecordingListener staying;
  // The listener that removes itself is added first on purpose. Its removal during the finish call
  // is what could make the loop skip the one behind it.
  ads.AddListener(&selfRemoving);
  ads.AddListener(&staying);
  ads.FireReady("rewardedVideo");
  ads.FireError("no fill");
  ads.FireStart("rewardedVideo");
  ads.FireFinish("rewardedVideo", ShowResult::Finished);
  // The second finish reaches only the staying listener: it hears five events, the other four.
  ads.FireFinish("", ShowResult::Skipped);
  EXPECT_THAT(selfRemoving.heard,
              ElementsAre("ready rewardedVideo", "error no fill", "start rewardedVideo", "finish rewardedVideo 2"));
  EXPECT_EQ(staying.heard.size(), 5u) << "a listener removing itself does not cost the next one its call";
  EXPECT_EQ(ads.listenerCount(), 1u);
  ads.RemoveListener(&staying);
}

TEST(FakeReviewServiceDouble, CompletesInOrderAndAllowsChaining) {
  FakeReviewService review;
  std::vector<std::string> steps;
  // The launch is requested from inside the request's callback, as a caller that chains the two
  // steps would do. The double must allow a new call while it is completing an old one.
  review.RequestReviewFlow([&](ReviewErrorCode code, ReviewInfo info) {
    steps.push_back("requested " + std::to_string(static_cast<int>(code)));
    review.LaunchReviewFlow(info, [&](ReviewErrorCode launched) {
      steps.push_back("launched " + std::to_string(static_cast<int>(launched)));
    });
  });
  EXPECT_FALSE(review.CompleteLaunch(ReviewErrorCode::NoError)) << "nothing launched yet";
  // Completing the request runs its callback before returning, so the launch is already recorded
  // on the next line, with the id 42 passed through.
  EXPECT_TRUE(review.CompleteRequest(ReviewErrorCode::NoError, ReviewInfo{42}));
  ASSERT_EQ(review.launches().size(), 1u);
  EXPECT_EQ(review.launches()[0].id, 42u);
  EXPECT_TRUE(review.CompleteLaunch(ReviewErrorCode::ErrorLaunchingFlow));
  EXPECT_THAT(steps, ElementsAre("requested 0", "launched 3"));
  EXPECT_EQ(review.requestCount(), 1);
  // Both counts are unsigned, so a sum of zero means that each of them is zero.
  EXPECT_EQ(review.pendingRequests() + review.pendingLaunches(), 0u);
}

TEST(FakeBrowserAndReachability, RecordWhatWasAsked) {
  FakeBrowser browser;
  EXPECT_TRUE(browser.OpenURL("https://example.test/store"));
  // This URL is turned down, yet it is recorded like the other, so a test can also see refused
  // attempts.
  EXPECT_FALSE(browser.OpenURL("file:///etc/passwd"));
  EXPECT_THAT(browser.urls, ElementsAre("https://example.test/store", "file:///etc/passwd"));

  FakeReachability net;
  auto first = net.Ping("8.8.8.8");
  auto second = net.Ping("127.0.0.1");
  EXPECT_FALSE(first->isDone());
  // Pings are numbered from 0 in the order they were made, so 1 completes the second and leaves
  // the first waiting.
  net.CompletePing(1, 12);
  EXPECT_FALSE(first->isDone());
  EXPECT_TRUE(second->isDone());
  EXPECT_EQ(second->time(), 12);
  // The caller lets go of its ping before it completes, so the double has to cope with a request
  // that nobody holds any more.
  first.reset();
  net.CompleteAllPings(-1);  // the dropped request is not a problem
  // From here on a new ping is already done when it is returned, with this time.
  net.CompletePingsAtOnce(30);
  auto third = net.Ping("8.8.8.8");
  EXPECT_TRUE(third->isDone());
  EXPECT_EQ(third->time(), 30);
  EXPECT_THAT(net.pingedAddresses(), ElementsAre("8.8.8.8", "127.0.0.1", "8.8.8.8"));
  net.reachability = NetworkReachability::NotReachable;
  EXPECT_EQ(net.internetReachability(), NetworkReachability::NotReachable);
}

}  // namespace
