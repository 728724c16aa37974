// The house-ad service's contract: notifications only between frames and in order,
// initialisation that takes a moment and can fail, and skip/watch results.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/log_sink.h"
#include "services/desktop/house_ads.h"

namespace {

// Runs the ad service on a hand-set clock, with one double that records what listeners hear and
// another that stands in for the overlay on screen. Update() looks at the clock and puts
// notifications in the queue; Pump() delivers them, so nothing is heard until both have run. The
// listener turns each notification into a line of text, which lets a test compare content and
// order in one go.
class RecordingListener final : public AdListener {
 public:
  void OnAdReady(std::string_view p) override { heard.push_back("ready " + std::string(p)); }
  void OnAdError(std::string_view m) override { heard.push_back("error " + std::string(m)); }
  void OnAdStart(std::string_view p) override { heard.push_back("start " + std::string(p)); }
  void OnAdFinish(std::string_view p, ShowResult r) override {
    heard.push_back("finish " + std::string(p) + " " + std::to_string(static_cast<int>(r)));
  }
  std::vector<std::string> heard;
};

// Keeps the latest view and the close callback the service hands over in Open(), so a test can
// press the button whenever it likes, even while the view says closing is not allowed.
class RecordingOverlay final : public HouseAdOverlay {
 public:
  void Open(const HouseAdView& view, std::function<void()> close) override {
    ++opens;
    last = view;
    pressClose = std::move(close);
  }
  void Update(const HouseAdView& view) override { last = view; }
  void Close() override { ++closes; }
  int opens = 0, closes = 0;
  HouseAdView last;
  // Empty until the first Open(); calling it before then would throw std::bad_function_call.
  std::function<void()> pressClose;
};

// Results as the listener writes them, by number, so they can be joined straight onto an expected
// line.
const std::string kSkipped = std::to_string(static_cast<int>(ShowResult::Skipped));
const std::string kFinished = std::to_string(static_cast<int>(ShowResult::Finished));
const std::string kFailed = std::to_string(static_cast<int>(ShowResult::Failed));

class HouseAdsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ads.SetOverlay(&overlay);
    ads.AddListener(&listener);
  }
  // One frame at `t` seconds.
  void At(double t) {
    now = t;
    ads.Update();
    queue.Pump();
  }
  // Drops the two "ready" lines at the end, so a test's own notifications start at index 0.
  void Initialise() {
    ads.Initialize("game-1", false);
    At(now + HouseAdService::kInitializeDelay);
    ASSERT_TRUE(ads.isInitialized());
    listener.heard.clear();
  }

  LogCapture log;
  double now = 100;
  ServiceQueue queue;
  // Built from the queue and reading `now` through `this`, so both are declared above it.
  HouseAdService ads{queue, [this] { return now; }};
  RecordingOverlay overlay;
  RecordingListener listener;
};

TEST_F(HouseAdsTest, InitialisationTakesAMomentThenReportsBothPlacementsReady) {
  ads.Initialize("game-1", false);
  At(100.5);
  EXPECT_FALSE(ads.isInitialized());
  EXPECT_TRUE(listener.heard.empty());
  now = 101;
  ads.Update();
  EXPECT_TRUE(listener.heard.empty()) << "notifications wait for the pump between frames";
  queue.Pump();
  EXPECT_TRUE(ads.isInitialized());
  EXPECT_EQ(listener.heard, (std::vector<std::string>{"ready video", "ready rewardedVideo"}));
}

TEST_F(HouseAdsTest, InitialisationWithoutGameIdFailsAndIsReported) {
  ads.Initialize("", false);
  At(102);
  EXPECT_FALSE(ads.isInitialized());
  ASSERT_EQ(listener.heard.size(), 1u);
  EXPECT_TRUE(listener.heard[0].starts_with("error ")) << listener.heard[0];
  // Requests keep working as failures.
  ads.Show();
  // The failure is a notification like the others and is heard only after a pump, without the
  // overlay having opened.
  At(103);
  EXPECT_EQ(listener.heard.back(), "finish video " + kFailed);
  EXPECT_EQ(overlay.opens, 0);
}

TEST_F(HouseAdsTest, ConsentMetadataIsKeptAndLogged) {
  AdMetaData meta;
  meta.category = "gdpr";
  meta.Set("consent", "false");
  ads.SetMetaData(meta);
  EXPECT_EQ(ads.consent(), "false");
  ASSERT_EQ(ads.metaData().size(), 1u);
  EXPECT_EQ(ads.metaData()[0].entries[0].second, "false");
  EXPECT_TRUE(log.Contains("ADS: metadata gdpr consent=false"));
}

TEST_F(HouseAdsTest, InterstitialCanBeSkippedOnlyAfterFiveSeconds) {
  Initialise();
  ads.Show();
  At(now);
  EXPECT_EQ(listener.heard, (std::vector<std::string>{"start video"}));
  ASSERT_EQ(overlay.opens, 1);
  EXPECT_FALSE(overlay.last.canClose);

  const double shown = now;
  At(shown + 4.9);
  // The recorder does not check canClose, so the refusal has to come from the service itself.
  overlay.pressClose();
  At(now);
  EXPECT_TRUE(ads.isShowing()) << "closing before the skip time is refused";
  EXPECT_FALSE(overlay.last.canClose);

  At(shown + HouseAdService::kSkipAfter);
  EXPECT_TRUE(overlay.last.canClose);
  overlay.pressClose();
  At(now);
  EXPECT_FALSE(ads.isShowing());
  EXPECT_EQ(overlay.closes, 1);
  EXPECT_EQ(listener.heard.back(), "finish video " + kSkipped);
  // Only start and finish: the refused press at 4.9 s left no notification behind.
  EXPECT_EQ(listener.heard.size(), 2u);
}

TEST_F(HouseAdsTest, ResultsOfWatchingAndClosing) {
  struct Case {
    const char* placement;  // "" for the default one
    double closeAt;         // < 0: watched to the end
    std::string result;
  };
  const Case cases[] = {
      {"", -1, kFinished},
      {"rewardedVideo", -1, kFinished},
      {"rewardedVideo", 1, kSkipped},
      {"rewardedVideo", HouseAdService::kRewardedLength - 0.5, kSkipped},
  };
  Initialise();
  // All cases share one service, which shows one ad at a time, so each has to finish before the
  // next Show().
  for (const Case& c : cases) {
    listener.heard.clear();
    const std::string name = *c.placement ? c.placement : "video";
    if (*c.placement) ads.Show(c.placement);
    else ads.Show();
    const double shown = now;
    if (c.closeAt >= 0) {
      At(shown + c.closeAt);
      // Close() is called on the service, not through the overlay's button. It ends the rewarded
      // ad after 1 s, and even half a second before the end the result is Skipped.
      ads.Close();
    } else {
      At(shown + (name == "video" ? HouseAdService::kInterstitialLength : HouseAdService::kRewardedLength) - 0.01);
      EXPECT_TRUE(ads.isShowing()) << name;
      // From 0.01 s before the end to 0.01 s after it, which pins the length from both sides.
      At(now + 0.02);
    }
    // Close() comes after that moment's pump, so its finish needs another one to be heard.
    At(now);
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"start " + name, "finish " + name + " " + c.result}))
        << name << " closed at " << c.closeAt;
  }
}

TEST_F(HouseAdsTest, RefusedRequestsReportAnErrorThenAFailedFinish) {
  ads.Show("rewardedVideo");  // not initialised yet
  At(now);
  ASSERT_EQ(listener.heard.size(), 2u);
  EXPECT_TRUE(listener.heard[0].starts_with("error "));
  EXPECT_EQ(listener.heard[1], "finish rewardedVideo " + kFailed);

  Initialise();
  ads.Show();
  ads.Show("rewardedVideo");  // one at a time
  ads.Show("banner");         // no such placement
  // Each refusal adds two lines, an error and then a failed finish: index 0 is the start, 1 and 2
  // belong to the rewarded request, 3 and 4 to the banner.
  At(now);
  EXPECT_EQ(listener.heard[0], "start video");
  EXPECT_EQ(listener.heard[2], "finish rewardedVideo " + kFailed);
  EXPECT_EQ(listener.heard[4], "finish banner " + kFailed);
  EXPECT_TRUE(ads.isShowing());
}

TEST_F(HouseAdsTest, ListenersRemovedWhileBeingToldHearNothingMore) {
  class SelfRemoving final : public AdListener {
   public:
    explicit SelfRemoving(AdService& s) : service(s) {}
    void OnAdReady(std::string_view) override {
      ++count;
      // Changes the listener list while the service is in the middle of telling it.
      service.RemoveListener(this);
    }
    AdService& service;
    int count = 0;
  };
  SelfRemoving once(ads);
  ads.AddListener(&once);
  ads.AddListener(&once);  // twice is once
  Initialise();
  // Two placements become ready, so a listener that stayed would count 2. A second registration
  // kept by mistake would also outlast the single removal and be told again.
  EXPECT_EQ(once.count, 1);
}

}  // namespace
